// The results window opened from the check window, offscreen: scope, sections, refresh while
// scanning goes on, and the exports of the missing list.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "StockFixture.h"
#include "data/Connection.h"
#include "gui/TBookchk.h"
#include "gui/TResults.h"
#include "gui/XDBGrid.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>
#include <memory>

// Opens the results window from the check window's button and checks its life, its sections, its
// layout and its exports. Each test first scans codes or alters the library, then opens the window
// and presses the compute button, because the results change only on that press. The results
// window is a child of the check window: it is reused on a second click, drops its data when
// closed and is destroyed with its parent. The fresh folder and script of each test keep one
// test's list and files out of the next.
class ResultsWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    // The family names the file with a capital D; the check window asks for "VelNdata.db3".
    QString library() const { return folder->file(QStringLiteral("Varov/VelNData.db3")); }

    // Returns the titles in tab order, including the counts in brackets that a computation adds.
    QStringList tabTexts(const TResults& r) const {
        QStringList out;
        for (int i = 0; i < r.Tabs->count(); ++i)
            out << r.Tabs->tabText(i);
        return out;
    }

    // Returns null if the click created no window. The pointer belongs to the check window and
    // must not be deleted or used after it.
    TResults* openResults(TBookchk& w) {
        QTest::mouseClick(w.Button5, Qt::LeftButton);
        return w.findChild<TResults*>();
    }

private Q_SLOTS:
    // The stock library has to exist before a test opens the check window; a test that wants it
    // missing removes it again.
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

    void buttonSitsInFreeSpaceOfTheCheckWindow() {
        auto w = openCheckWindow();
        QTest::mouseDClick(w->Label6, Qt::LeftButton); // reveal the hidden buttons too
        QCOMPARE(w->Button5->text(), QStringLiteral("点検結果"));
        QVERIFY(w->rect().contains(w->Button5->geometry()));
        // Only direct children are compared, since their geometries share the window's
        // coordinates.
        for (QWidget* other : w->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != w->Button5 && other->isVisible())
                QVERIFY2(!other->geometry().intersects(w->Button5->geometry()),
                         qPrintable(other->objectName()));
        }
    }

    void resultsOfTheListAndExportOfTheMissingList() {
        // Compared again at the end to show that scanning, computing and exporting leave the
        // library file unchanged.
        const QByteArray libraryBefore = readBytes(library());
        auto w = openCheckWindow();
        // Chosen to fill the sections: 5 is withdrawn, 8 is on loan, 7 stands in another place,
        // 9999 is not registered and 1 comes twice.
        for (const char* code : {"1", "5", "7", "8", "9999", "1"})
            typeScan(*w, QString::fromLatin1(code));
        script->clear();

        TResults* r = openResults(*w);
        QVERIFY(r);
        QVERIFY(r->isVisible());
        QVERIFY(r->isWindow());
        QVERIFY(!r->isModal());
        QVERIFY(!r->CsvButton->isEnabled()); // nothing to export before the first computation
        QCOMPARE(openResults(*w), r);        // one window per check window

        // Index 1 limits the results to one storage place and fills the second box with the places
        // to choose from.
        r->ScopeKind->setCurrentIndex(1);
        QCOMPARE(r->ScopeValue->count(), 2);
        QCOMPARE(r->ScopeValue->itemText(0), QStringLiteral("1：一般書架"));
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'\n')));
        // Within the first place, book 2 is missing, and 3 and 4 are on loan and not scanned.
        // mid() leaves out the tabs that come after the fixed sections.
        QCOMPARE(tabTexts(*r).mid(0, StockResults::SectionCount),
                 (QStringList{QStringLiteral("未確認 (1)"), QStringLiteral("貸出中 (2)"),
                              QStringLiteral("貸出中なのに棚にあった (1)"),
                              QStringLiteral("除籍済みなのに棚にあった (1)"),
                              QStringLiteral("範囲外 (1)"), QStringLiteral("登録外 (1)"),
                              QStringLiteral("重複 (1)"), QStringLiteral("配架違い (0)"),
                              QStringLiteral("読み直す範囲 (0)")}));
        QVERIFY(r->StatusLabel->text().startsWith(QStringLiteral("範囲：保管場所「一般書架」")));

        const QString csv = folder->file(QStringLiteral("未確認.CSV"));
        const QString pdf = folder->file(QStringLiteral("未確認図書一覧.pdf"));
        // The dialogs use the names in this order, so the CSV click must come before the PDF
        // click.
        script->saveFiles = {csv, pdf};
        r->Tabs->setCurrentIndex(0);
        QTest::mouseClick(r->CsvButton, Qt::LeftButton);
        QTest::mouseClick(r->PdfButton, Qt::LeftButton);
        // A notice after an export is allowed; only an error as the last box fails the test.
        QVERIFY2(script->texts().isEmpty() ||
                     script->shown.back().kind != ScriptedInteraction::Shown::Error,
                 qPrintable(script->texts().join(u'\n')));
        QCOMPARE(script->fileDialogs.at(0).initialName, QStringLiteral("未確認.CSV"));
        QCOMPARE(QStringDecoder("windows-31j").decode(readBytes(csv)),
                 QStringLiteral("\"図書番号\",\"書名\",\"著者\",\"請求記号\",\"保管場所\",\"理由\"\r\n"
                                "2,\"坊っちゃん\",\"夏目漱石\",\"913-ナ\",\"一般書架\",\"不明\"\r\n"));
        const QByteArray pdfBytes = readBytes(pdf);
        QVERIFY(pdfBytes.startsWith("%PDF-"));
        // Counts page objects without the /Pages node. A single missing book must fit on one page.
        QCOMPARE(QString::fromLatin1(pdfBytes).count(
                     QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))),
                 1);

        // Scanning goes on beside the results; they change when asked for.
        typeScan(*w, QStringLiteral("2"));
        // The count is still 1 although book 2 has just been scanned: an open results window does
        // not follow the scans by itself.
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (1)"));
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (0)"));

        // QPointer turns null when its object is destroyed, so the check below does not have to
        // touch the window.
        QPointer<TResults> guard(r);
        w.reset();
        QVERIFY(guard.isNull()); // it goes with the check window
        // Read only after both windows are gone, so that anything written while closing would show
        // up too.
        QCOMPARE(readBytes(library()), libraryBefore);
    }

    void closingTheWindowLetsGoOfTheResults() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("1"));
        script->clear();
        TResults* r = openResults(*w);
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY(r->results());
        // With no scope chosen the whole library counts, so both 2 and 7 are missing.
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (2)"));
        r->close();
        // Closing releases the results but not the window: the tab loses its count, the export is
        // disabled, and the next click brings back the same object.
        QVERIFY(!r->results());
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認"));
        QVERIFY(!r->CsvButton->isEnabled());
        QCOMPARE(r->StatusLabel->text(), QStringLiteral("範囲を選んで「集計」を押してください。"));
        // Opened again, it computes anew.
        QCOMPARE(openResults(*w), r);
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (2)"));
        QVERIFY(r->CsvButton->isEnabled());
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'\n')));
    }

    // Numbers, call numbers, places and where a book belongs are whole in every tab and on
    // paper; only titles are cut, on screen.
    void numbersPlacesAndCallNumbersAreNeverCut() {
        {
            Connection lib(QStringLiteral("lib"));
            // The inner block destroys this connection before the check window opens the library.
            lib.setDatabase(library());
            lib.execute(
                QStringLiteral("UPDATE HKN SET HKN = '郷土資料・調べ学習コーナー（二階の奥）' "
                               "WHERE HKN_ID = 2"));
        }
        auto w = openCheckWindow();
        // Book 2 is scanned after 3, which puts it on the list of misplaced books. The last code
        // is unregistered and has nine digits, the most a scan keeps.
        for (const char* code : {"1", "3", "2", "4", "101010014"})
            typeScan(*w, QString::fromLatin1(code));
        script->clear();
        TResults* r = openResults(*w);
        // A fixed size gives the columns the same room on each run.
        r->resize(1200, 740);
        QVERIFY(QTest::qWaitForWindowExposed(r));
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'\n')));
        int checked = 0;
        for (int tab = 0; tab < r->Tabs->count(); ++tab) {
            // A tab that holds no table, or a table without a model yet, has no cells to measure.
            auto* view = qobject_cast<QTableView*>(r->Tabs->widget(tab));
            if (!view || !view->model())
                continue;
            r->Tabs->setCurrentIndex(tab);
            const QAbstractItemModel* m = view->model();
            for (int c = 0; c < m->columnCount(); ++c) {
                // Titles may be shortened on screen, so their column is left out.
                if (m->headerData(c, Qt::Horizontal).toString() == QStringLiteral("書名"))
                    continue;
                for (int row = 0; row < m->rowCount(); ++row) {
                    const QString text = m->index(row, c).data().toString();
                    // The column must be at least four pixels wider than its text, measured in the
                    // font of the view.
                    QVERIFY2(view->columnWidth(c) >=
                                 view->fontMetrics().horizontalAdvance(text) + 4,
                             qPrintable(QStringLiteral("%1: %2").arg(r->Tabs->tabText(tab), text)));
                    ++checked;
                }
            }
        }
        // Guards against passing without having checked anything, for example when all the tabs
        // are empty.
        QVERIFY(checked > 20);

        const QString pdf = folder->file(QStringLiteral("list.pdf"));
        script->saveFiles = {pdf};
        QTest::mouseClick(r->PdfButton, Qt::LeftButton);
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")});
        // The test needs the pdftotext program. If it cannot be started, waitForFinished() returns
        // false and the test fails here.
        QVERIFY(text.waitForFinished());
        QString printed = QString::fromUtf8(text.readAllStandardOutput());
        // Long cells wrap on paper, so all white space is removed before searching. The expected
        // texts contain none either.
        printed.remove(QRegularExpression(QStringLiteral("\\s")));
        for (const QString& whole : {QStringLiteral("郷土資料・調べ学習コーナー（二階の奥）"),
                                     QStringLiteral("913-ダ(No.1)と913-ナ-2(No.3)の間")})
            QVERIFY2(printed.contains(whole), qPrintable(printed));
    }

    // The tab shown stands out from the others: a blue edge on top, on white.
    void theSelectedTabIsPlainToSee() {
        auto w = openCheckWindow();
        TResults* r = openResults(*w);
        QVERIFY(QTest::qWaitForWindowExposed(r));
        QTabBar* bar = r->Tabs->tabBar();
        // Two different tabs are selected in turn, so a look fixed to the first tab would not
        // pass.
        for (const int selected : {0, 3}) {
            r->Tabs->setCurrentIndex(selected);
            const QImage shot = bar->grab().toImage();
            for (int tab = 0; tab < 5; ++tab) {
                const QRect at = bar->tabRect(tab);
                // Samples one pixel just below the top edge and one just above the bottom, at the
                // middle of the tab. tabRect() is used directly as image coordinates, which
                // requires a device pixel ratio of 1.
                const QColor top = shot.pixelColor(at.center().x(), at.top() + 1);
                const QColor body = shot.pixelColor(at.center().x(), at.bottom() - 2);
                if (tab == selected) {
                    QVERIFY2(top.blue() > 150 && top.red() < 100, qPrintable(top.name()));
                    QCOMPARE(body, QColor(Qt::white));
                } else {
                    // The opposite of the condition for the selected tab: an unselected one must
                    // not show the blue edge, and its body must be visibly darker than white.
                    QVERIFY2(top.blue() < 150 || top.red() > 100, qPrintable(top.name()));
                    QVERIFY2(body.lightness() < 235, qPrintable(body.name()));
                }
            }
        }
    }

    void aMissingLibraryIsToldInTheErrorBox() {
        // Removed before the check window opens, so neither window ever sees the library.
        QFile::remove(library());
        auto w = openCheckWindow();
        TResults* r = openResults(*w);
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        // Exactly one box: opening both windows stays silent, and only the computation reports the
        // missing library.
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(script->shown[0].kind, ScriptedInteraction::Shown::Error);
        QVERIFY(script->shown[0].text.contains(QStringLiteral("図書館のデータベース")));
        // A failed computation leaves nothing to export, so the button stays disabled.
        QVERIFY(!r->CsvButton->isEnabled());
    }
};

QTEST_MAIN(ResultsWindowTest)
#include "tst_results_window.moc"
