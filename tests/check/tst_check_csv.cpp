// The check window's CSV buttons driven offscreen: dialogs, the replace question, the merge and
// the recovery from a failed import.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "check/LocalListStore.h"
#include "gui/TBookchk.h"
#include "gui/XDBGrid.h"
#include "SharedListSetup.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

namespace {

using Answer = UserInteraction::Answer;

} // namespace

// Each test works on a data folder of its own: it types scans, queues the answers for the dialogs,
// clicks Button3 (export) or Button4 (import), then checks the file on disk, the boxes shown and
// the state of the window.
class CheckCsvTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    QString checkFile() const { return folder->file(QStringLiteral("chkData.db3")); }
    QString csvFile() const { return folder->file(QStringLiteral("ChkTBL.CSV")); }

    // The window shows the list again with its count, and nothing of an import is left over.
    void verifyListShown(TBookchk& w, int count) {
        // The cast is unchecked and holds only while the list is kept in the local file, so these
        // tests must not point the settings at a server. A failed check here returns from this
        // helper alone; the calling test runs on.
        auto& store = *static_cast<LocalListStore*>(w.checkList.store());
        QVERIFY(store.isOpen());
        QCOMPARE(w.checkList.rowCount(), count);
        QCOMPARE(w.XDBGrid1->rowCount(), count);
        QCOMPARE(w.Label4->text(), QStringLiteral("レコード件数：") + QString::number(count));
        QVERIFY(!store.csvTable().active());
        QVERIFY(!store.csvTable().cachedUpdates());
        QVERIFY(!store.connection().inTransaction());
    }

    void verifyDialog(int index) {
        // The size is checked first because a click that opened no dialog would leave nothing to
        // index.
        QVERIFY(int(script->fileDialogs.size()) > index);
        const auto& d = script->fileDialogs[size_t(index)];
        QCOMPARE(d.filter, QStringLiteral("CSVファイル|*.CSV"));
        QCOMPARE(d.defaultExt, QStringLiteral("CSV"));
        QCOMPARE(d.initialName, QStringLiteral("ChkTBL.CSV"));
    }

private Q_SLOTS:
    // Qt Test runs init before and cleanup after each test function, so no scan, CSV file or
    // queued answer passes from one test to the next.
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
    }
    void cleanup() {
        // The reverse of the order in init: the script goes while the folder still exists.
        script.reset();
        folder.reset();
    }

    void exportWritesTheListAndShowsItAgain() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("5"));
        // An empty scan still makes a row. It takes number 2 and has no book number, which the
        // export writes as "2," with nothing after the comma.
        typeScan(*w, QString());
        typeScan(*w, QStringLiteral("123456789"));
        // The answer has to be queued before the click, as the dialog is opened and answered while
        // the click is being handled.
        script->saveFiles = {csvFile()};
        QTest::mouseClick(w->Button3, Qt::LeftButton);
        verifyDialog(0);
        QCOMPARE(readBytes(csvFile()),
                 QByteArray("\"SNo\",\"Book_ID\"\r\n1,5\r\n2,\r\n3,123456789\r\n"));
        QVERIFY(script->shown.empty());
        verifyListShown(*w, 3);
    }

    void exportCancelledOrNotReplacedWritesNothing() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("5"));
        QTest::mouseClick(w->Button3, Qt::LeftButton); // dialog cancelled
        QVERIFY(!QFile::exists(csvFile()));
        verifyListShown(*w, 1);
        // Both refusals must leave the old bytes alone. Clearing the script each round keeps the
        // first round's question out of the texts compared in the second.
        for (Answer answer : {Answer::No, Answer::Cancel}) {
            writeBytes(csvFile(), "earlier");
            script->clear();
            script->saveFiles = {csvFile()};
            script->answers = {answer};
            QTest::mouseClick(w->Button3, Qt::LeftButton);
            QCOMPARE(script->texts(), QStringList{QStringLiteral(
                                          "同名のファイルがあります。上書をしてもよいですか？")});
            QCOMPARE(readBytes(csvFile()), QByteArray("earlier"));
            verifyListShown(*w, 1);
        }
    }

    void importMergesByNumberAndShowsTheNewCount() {
        auto w = openCheckWindow();
        for (const char* code : {"11", "12", "13"})
            typeScan(*w, QString::fromLatin1(code));
        // Number 1 is in the list, so its 11 becomes 100. Number 7 is not, so 200 is appended
        // under the next free number, 4, and not under 7. Rows 2 and 3 are missing from the file
        // and stay as they were.
        writeBytes(csvFile(), "\"SNo\",\"Book_ID\"\r\n1,100\r\n7,200\r\n");
        script->openFiles = {csvFile()};
        QTest::mouseClick(w->Button4, Qt::LeftButton);
        verifyDialog(0);
        QVERIFY(script->shown.empty());
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:100"), QStringLiteral("2:12"),
                              QStringLiteral("3:13"), QStringLiteral("4:200")}));
        verifyListShown(*w, 4);
    }

    void importOfANameWithoutFileDoesNothing() {
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("11"));
        // One name is queued for two clicks: the first click uses it up, and the second finds
        // none, which counts as a cancelled dialog.
        script->openFiles = {folder->file(QStringLiteral("nothing.CSV"))};
        QTest::mouseClick(w->Button4, Qt::LeftButton);
        QTest::mouseClick(w->Button4, Qt::LeftButton); // and a cancelled dialog
        QCOMPARE(script->fileDialogs.size(), size_t(2));
        QVERIFY(script->shown.empty());
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:11")});
        verifyListShown(*w, 1);
    }

    // Applying the changes fails halfway (a trigger refuses one number): the error box shows the
    // database's message, the list is exactly as before, and the window goes on working.
    void failedImportRollsBackAndTheWindowGoesOn() {
        auto w = openCheckWindow();
        for (const char* code : {"11", "12", "13"})
            typeScan(*w, QString::fromLatin1(code));
        // The trigger refuses only the insert of 666. The rows for 1 and 5 stand before it in the
        // file, so the rollback is tested with valid changes in the same import.
        listConnectionOf(w->checkList).execute(
            QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON chkTBL WHEN NEW.Book_ID = 666 "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        writeBytes(csvFile(), "\"SNo\",\"Book_ID\"\r\n1,100\r\n5,500\r\n6,666\r\n");
        script->openFiles = {csvFile()};
        QTest::mouseClick(w->Button4, Qt::LeftButton);
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(script->shown[0].kind, ScriptedInteraction::Shown::Error);
        QVERIFY2(script->shown[0].text.contains(QStringLiteral("refused")),
                 qPrintable(script->shown[0].text));
        const QStringList before{QStringLiteral("1:11"), QStringLiteral("2:12"),
                                 QStringLiteral("3:13")};
        QCOMPARE(storedCheckList(checkFile()), before);
        verifyListShown(*w, 3);

        script->clear();
        // The new scan gets number 4, so the failed import has used up no numbers. Clearing the
        // script first drops the error box, which the later check for no boxes would otherwise
        // find.
        typeScan(*w, QStringLiteral("14"));
        QCOMPARE(storedCheckList(checkFile()).last(), QStringLiteral("4:14"));
        verifyListShown(*w, 4);
        // The same file without the refused number goes in.
        writeBytes(csvFile(), "\"SNo\",\"Book_ID\"\r\n1,100\r\n5,500\r\n");
        script->openFiles = {csvFile()};
        // The trigger is still in place but has nothing to refuse. Number 5 is not in the list,
        // whose last number is now 4, so 500 is appended and gets 5 as the next number.
        QTest::mouseClick(w->Button4, Qt::LeftButton);
        QVERIFY(script->shown.empty());
        QCOMPARE(
            storedCheckList(checkFile()),
            (QStringList{QStringLiteral("1:100"), QStringLiteral("2:12"), QStringLiteral("3:13"),
                         QStringLiteral("4:14"), QStringLiteral("5:500")}));
        verifyListShown(*w, 5);
    }
};

// The class is declared in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(CheckCsvTest)
#include "tst_check_csv.moc"
