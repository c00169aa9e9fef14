// Column widths of the tables of results, history and provisional list (ColumnFit): numbers,
// call numbers, places and dates whole, the titles taking the room left and cut with "…".
#include "gui/ColumnFit.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

class ColumnFitTest : public QObject {
    Q_OBJECT

    // Rows of a results section: number, title, place, where it belongs.
    static void fill(QStandardItemModel& m, int rows) {
        m.clear();
        m.setHorizontalHeaderLabels({QStringLiteral("図書番号"), QStringLiteral("書名"),
                                     QStringLiteral("保管場所"), QStringLiteral("正しい位置")});
        for (int r = 0; r < rows; ++r)
            m.appendRow(
                {new QStandardItem(QString::number(r == rows - 1 ? 101010014 : r + 1)),
                 new QStandardItem(QString(60, QChar(0x9577))),
                 new QStandardItem(r == rows / 2 ? QStringLiteral("郷土資料・調べ学習コーナー")
                                                 : QStringLiteral("一般")),
                 new QStandardItem(
                     QStringLiteral("913-ア-1 (No.4) と 913-ア-3 (No.%1) の間").arg(r))});
    }

    static int needs(const QTableView& v, const QString& text) {
        return v.fontMetrics().horizontalAdvance(text);
    }

    // `view` on `model`, `size` large, shown.
    static bool shown(QTableView& view, QStandardItemModel& model, QSize size) {
        view.setModel(&model);
        view.resize(size);
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

private Q_SLOTS:
    void everyColumnButTheTitleIsWhole() {
        QStandardItemModel model;
        fill(model, 300);
        QTableView view;
        QVERIFY(shown(view, model, {900, 400}));
        auto* fit = new ColumnFit(&view, 1);
        for (const auto& [column, text] :
             {std::pair{0, QStringLiteral("101010014")},
              {2, QStringLiteral("郷土資料・調べ学習コーナー")},
              {3, QStringLiteral("913-ア-1 (No.4) と 913-ア-3 (No.299) の間")}})
            QVERIFY2(view.columnWidth(column) >= needs(view, text) + 4, qPrintable(text));
        // The title takes the room left and is cut, whole in its tooltip.
        const int others = view.columnWidth(0) + view.columnWidth(2) + view.columnWidth(3);
        QCOMPARE(view.columnWidth(1), view.viewport()->width() - others);
        QVERIFY(view.columnWidth(1) < needs(view, model.item(0, 1)->text()));
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);

        view.resize(1200, 400); // a wider window gives it to the title
        QTRY_COMPARE(view.columnWidth(1), view.viewport()->width() - others);

        fill(model, 3); // cells changed: fitted again, to what they hold now
        fit->fit();
        QVERIFY(view.columnWidth(3) <
                needs(view, QStringLiteral("913-ア-1 (No.4) と 913-ア-3 (No.299) の間")));
        QVERIFY(view.columnWidth(3) >=
                needs(view, QStringLiteral("913-ア-1 (No.4) と 913-ア-3 (No.2) の間")));
    }

    // Without titles nothing is cut: the table scrolls.
    void withoutTitlesTheTableScrolls() {
        QStandardItemModel model;
        fill(model, 5);
        QTableView view;
        QVERIFY(shown(view, model, {300, 200}));
        ColumnFit fit(&view);
        QVERIFY(view.columnWidth(1) >= needs(view, model.item(0, 1)->text()));
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        QVERIFY(fit.neededWidth() > view.columnWidth(1) + view.columnWidth(3));
    }
};

QTEST_MAIN(ColumnFitTest)
#include "tst_column_fit.moc"
