// Offscreen: a handheld reader's file dropped on the check window or chosen with its button,
// and a stock-take closed in the results window and compared with the next one.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "StockFixture.h"
#include "check/StockHistory.h"
#include "gui/ResultsHistory.h"
#include "gui/StockHistoryChart.h"
#include "gui/StockHistoryDialog.h"
#include "gui/TBookchk.h"
#include "gui/TResults.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QUrl>
#include <QtTest>
#include <memory>

// Drives two longer workflows through the real widgets: reading a file of codes into the check
// list, and closing a stock-take so that the next one can be compared with it. Each test starts
// from a fresh data folder holding the stock library, and its state builds up from step to step,
// so the steps cannot be reordered. Questions and file dialogs take their replies from the script,
// which is loaded just before the click or drop that uses them. Results are read back from the
// check list file, the history file, the tabs and the exported files.
class HistoryWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    QString library() const { return folder->file(QStringLiteral("Varov/VelNData.db3")); }
    QString list() const { return folder->file(QStringLiteral("chkData.db3")); }
    // Gives the whole list as one string, such as "1:1 2:2", so that one comparison covers order,
    // numbering and codes.
    QString stored() const { return storedCheckList(list()).join(u' '); }

    // Drags the files onto `target` and drops them, as the window system delivers it.
    static bool drop(QWidget* target, const QStringList& files) {
        // The events keep only a pointer to this object, so it has to outlive both of them.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& f : files)
            urls << QUrl::fromLocalFile(f);
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // A window system sends no drop to a widget that refused the drag, so the helper stops
        // here as well.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &dropped);
        return dropped.isAccepted();
    }

    // Titles are found through the views, so the result follows the order of Views and not that of
    // the tabs. The const_cast is needed only because indexOf() takes a non-const widget.
    QStringList historyTabs(const TResults& r) const {
        QStringList out;
        for (const QTableView* v : r.History->Views)
            out << r.Tabs->tabText(r.Tabs->indexOf(const_cast<QTableView*>(v)));
        return out;
    }

    // The cells of a history tab, rows joined by " | ".
    static QString shown(QTableView* view) {
        QStringList rows;
        const QAbstractItemModel* m = view->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < m->columnCount(); ++c)
                cells << m->index(r, c).data().toString();
            rows << cells.join(u',');
        }
        return rows.join(QStringLiteral(" | "));
    }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
        QDir().mkpath(folder->file(QStringLiteral("Varov")));
        createStockLibrary(library());
    }
    void cleanup() {
        script.reset();
        folder.reset();
    }

    void aDroppedFileIsReadWithOneSummary() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        script->clear();
        const QString codes = folder->file(QStringLiteral("reader.txt"));
        // Four lines give three codes: 2, 9999 with the text after the comma cut off, and 7
        // without its zeros. The blank line is skipped and does not count as a line without a
        // code.
        writeBytes(codes, "2\r\n9999,10:00\r\n\r\n0007\r\n");
        QVERIFY(!w->Edit1->acceptDrops()); // the field would take the file's name as text
        // A drag without files must be refused, or a drop would have nothing to read.
        QVERIFY(!drop(w.get(), {}));
        script->answers = {UserInteraction::Answer::Yes};
        QVERIFY(drop(w.get(), {codes}));
        // QTRY_COMPARE keeps the event loop running until the list matches, so the reading may
        // finish after the drop event has returned.
        QTRY_COMPARE(stored(), QStringLiteral("1:1 2:2 3:9999 4:7"));
        // What the file holds is asked first, いいえ the default.
        QCOMPARE(
            script->texts(),
            (QStringList{QStringLiteral("ファイル「reader.txt」\r\n"
                                        "3 件のコードを記録します。登録外 1 件、コードでない"
                                        "行 0 行\r\n\r\n記録しますか？"),
                         QStringLiteral("ファイル「reader.txt」から 3 件を記録しました。\r\n\r\n"
                                        "登録外 1 件（番号：行）\r\n"
                                        "　9999：2行目\r\n"
                                        "この番号をメモして後で確認してください。")}));
        // The default button is No, so an Enter sent by a scanner cannot confirm the import.
        QCOMPARE(script->shown[0].buttons, UserInteraction::Buttons::YesNoDefaultNo);
        QVERIFY(w->Label4->text().endsWith(QStringLiteral("4")));
        // Books 1, 2 and 7 count out of six holdings; 9999 is stored but belongs to no book.
        QVERIFY(w->Progress->text().startsWith(QStringLiteral("点検済み 3 / 6 冊")));

        // The button asks for the file; the same reading follows.
        script->clear();
        writeBytes(codes, "8\n");
        script->openFiles = {codes};
        script->answers = {UserInteraction::Answer::Yes};
        QTest::mouseClick(w->ReadFileButton, Qt::LeftButton);
        QCOMPARE(stored(), QStringLiteral("1:1 2:2 3:9999 4:7 5:8"));
        QCOMPARE(script->texts().last(),
                 QStringLiteral("ファイル「reader.txt」から 1 件を記録しました。"));

        // いいえ records nothing; a file that is no reader's is refused before any question.
        script->clear();
        writeBytes(codes, "3\n4\n");
        script->openFiles = {codes};
        script->answers = {UserInteraction::Answer::No};
        QTest::mouseClick(w->ReadFileButton, Qt::LeftButton);
        // Only the question was shown. A summary would mean that something had been recorded.
        QCOMPARE(script->texts().size(), 1);
        QVERIFY(script->texts()[0].contains(QStringLiteral("2 件のコードを記録します")));
        const QString photo = folder->file(QStringLiteral("photo.jpg"));
        // The length is given because the literal contains NUL bytes, at which the constructor
        // would otherwise stop.
        QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 12);
        // Fills the file with the same bytes on each run, each between 0 and 250, so a failure can
        // be reproduced.
        for (int i = 0; i < 20000; ++i)
            jpeg += char(i * 7919 % 251);
        writeBytes(photo, jpeg);
        script->clear();
        script->openFiles = {photo};
        QTest::mouseClick(w->ReadFileButton, Qt::LeftButton);
        // One box, and it is the error: the file is refused before the user is asked anything.
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(script->shown[0].kind, ScriptedInteraction::Shown::Error);
        QVERIFY2(script->texts()[0].startsWith(
                     QStringLiteral("ファイル「%1」は読み取り機のファイルではないため")
                         .arg(QDir::toNativeSeparators(photo))),
                 qPrintable(script->texts()[0]));
        // Neither the refused question nor the refused file has changed the list.
        QCOMPARE(stored(), QStringLiteral("1:1 2:2 3:9999 4:7 5:8"));
        QVERIFY(w->rect().contains(w->ReadFileButton->geometry()));
        QVERIFY(!w->ReadFileButton->geometry().intersects(w->Button5->geometry()));
    }

    void aClosedStockTakeIsComparedWithTheNextOne() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1")); // missing: 2 and 7 (3, 4, 8 on loan)
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        TResults* r = w->findChild<TResults*>();
        QVERIFY(r);
        // There is nothing to close until the results have been computed once.
        QVERIFY(!r->History->CloseStockButton->isEnabled());
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY(r->StatusLabel->text().contains(QStringLiteral("締めた点検はまだありません")));

        // Kept to show below that closing a stock-take does not alter a byte of the check list.
        const QByteArray listBefore = readBytes(list());
        script->clear();
        // Used up in order: the first click is answered No, the second Yes.
        script->answers = {UserInteraction::Answer::No, UserInteraction::Answer::Yes};
        QTest::mouseClick(r->History->CloseStockButton, Qt::LeftButton); // No: nothing kept
        // A second reader on the history file, so the checks see what was really written and not
        // what the window holds in memory.
        StockHistory history(ResultsHistory::historyFile());
        QVERIFY(history.snapshots().empty());
        QTest::mouseClick(r->History->CloseStockButton, Qt::LeftButton);
        QCOMPARE(history.snapshots().size(), size_t(1));
        QVERIFY(script->texts().at(0).startsWith(QStringLiteral("点検を締めますか？")));
        // Index 0 is the question answered No, 1 the question answered Yes and 2 the notice that
        // follows it.
        QVERIFY(script->texts().at(2).startsWith(QStringLiteral("点検を締めました")));
        QCOMPARE(readBytes(list()), listBefore);

        // The next stock-take: the list emptied, 7 found, 2 missing again.
        w->checkList.clear();
        typeScan(*w, QStringLiteral("7"));
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        // Books 2 and 7 were missing in the closed stock-take. Now 2 is missing again and 7 has
        // been found, which gives one book in each tab.
        QCOMPARE(historyTabs(*r), (QStringList{QStringLiteral("2回連続未確認 (1)"),
                                               QStringLiteral("前回未確認→今回確認 (1)")}));
        const QString year = QString::number(QDate::currentDate().year());
        // A list of one scan walks no shelf: the book's shelf may have been skipped, twice.
        QCOMPARE(shown(r->History->Views[0]),
                 QStringLiteral("2,坊っちゃん,夏目漱石,913-ナ,一般書架,2,") + year +
                     QStringLiteral(",2回とも読み漏れの疑い"));
        QCOMPARE(shown(r->History->Views[1]),
                 QStringLiteral("7,理科図鑑,科学編集部,460-リ,参考図書,") +
                     QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
        // One closed stock-take plus the current one, which comes last and has a label in place of
        // a date.
        QCOMPARE(r->History->Chart->takes().size(), size_t(2));
        QCOMPARE(r->History->Chart->takes().back().label, QStringLiteral("今回"));

        // The exports of the history tab: CSV of the shown tab, the workbook, the PDF.
        const QString csv = folder->file(QStringLiteral("twice.CSV"));
        const QString xlsx = folder->file(QStringLiteral("results.xlsx"));
        const QString pdf = folder->file(QStringLiteral("history.pdf"));
        script->clear();
        // The save dialogs take these names in turn, so the three clicks below must keep this
        // order.
        script->saveFiles = {csv, xlsx, pdf};
        // The CSV holds the tab in front, so the tab is chosen before the click.
        r->Tabs->setCurrentWidget(r->History->Views[0]);
        QTest::mouseClick(r->CsvButton, Qt::LeftButton);
        QTest::mouseClick(r->XlsxButton, Qt::LeftButton);
        QTest::mouseClick(r->History->PdfButton, Qt::LeftButton);
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'\n')));
        // Text cells are quoted and numbers are not. The year is quoted because that column is
        // text.
        QCOMPARE(QStringDecoder("windows-31j").decode(readBytes(csv)),
                 QStringLiteral("\"図書番号\",\"書名\",\"著者\",\"請求記号\",\"保管場所\",\"回数\","
                                "\"未確認の年\",\"理由\"\r\n"
                                "2,\"坊っちゃん\",\"夏目漱石\",\"913-ナ\",\"一般書架\",2,\"") +
                     year + QStringLiteral("\",\"2回とも読み漏れの疑い\"\r\n"));
        // A workbook is a ZIP archive, and those begin with PK.
        QVERIFY(readBytes(xlsx).startsWith("PK"));
        const QByteArray pdfBytes = readBytes(pdf);
        QVERIFY(pdfBytes.startsWith("%PDF-"));
        // The pattern counts page objects; [^s] keeps the /Pages tree node out of the count.
        QCOMPARE(QString::fromLatin1(pdfBytes).count(
                     QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
                 2); // one page per section

        // The closed stock-takes: listed, exported, deleted after asking.
        StockHistoryDialog dialog(history, r);
        QCOMPARE(dialog.Table->rowCount(), 1);
        QCOMPARE(dialog.Table->item(0, 1)->text(), QStringLiteral("すべての所蔵"));
        // Six holdings, the same total as in the progress line of the check window.
        QCOMPARE(dialog.Table->item(0, 2)->text(), QStringLiteral("6"));
        const QString snapshot = folder->file(QStringLiteral("snapshot.CSV"));
        script->saveFiles = {snapshot};
        QTest::mouseClick(dialog.ExportButton, Qt::LeftButton);
        // 1 + 2 + 3 + 1 = 7 line ends, so the last line is terminated too.
        QCOMPARE(readBytes(snapshot).count("\r\n"), 7); // header, 2 missing, 3 on loan, 1 found
        script->answers = {UserInteraction::Answer::Yes};
        QTest::mouseClick(dialog.DeleteButton, Qt::LeftButton);
        QCOMPARE(dialog.Table->rowCount(), 0);
        QVERIFY(history.snapshots().empty());
    }
};

QTEST_MAIN(HistoryWindowTest)
#include "tst_history_window.moc"
