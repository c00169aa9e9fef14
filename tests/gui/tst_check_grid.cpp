// The check window's grid as a view of the list's model: the rows with their marks as roles,
// what a screen reader is told of the current row, editing and deleting through the grid, and
// a shared list whose server goes away: the rows stay and the waiting scans show after them.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/ServerListStore.h"
#include "gui/CheckListModel.h"
#include "gui/ScanFeedback.h"
#include "gui/TBookchk.h"
#include "gui/XDBGrid.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDeadlineTimer>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// "SNo|Book_ID|marks" of every row the grid shows; marks u (unknown), r (repeat), w (waiting).
QStringList gridRows(const TBookchk& w) {
    // Texts are taken from the grid and marks from the model, which works because row r is the
    // same row in both.
    const QAbstractItemModel& m = w.XDBGrid1->model();
    QStringList rows;
    for (int r = 0; r < w.XDBGrid1->rowCount(); ++r) {
        const QModelIndex i = m.index(r, 0);
        QString marks;
        if (m.data(i, CheckListModel::UnknownRole).toBool())
            marks += u'u';
        if (m.data(i, CheckListModel::RepeatRole).toBool())
            marks += u'r';
        if (m.data(i, CheckListModel::WaitingRole).toBool())
            marks += u'w';
        // Marks are added in the fixed order u, r, w, so an unknown waiting scan reads "uw"; a row
        // without marks ends in the bar, as in "1|3|".
        rows << w.XDBGrid1->cellText(r, 0) + u'|' + w.XDBGrid1->cellText(r, 1) + u'|' + marks;
    }
    return rows;
}

} // namespace

// Each test declares the window after the data folder and the script, and the model tester after
// the window. Locals go in reverse order, so the tester leaves before the model it watches and the
// window before its data.
class CheckGridTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rowsCarryTheirMarksAndAreReadToAScreenReader() {
        DataFolder folder;
        ScriptedInteraction script;
        // The directory has to exist before a database file can be created in it.
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createLibraryDatabase(folder.file(QStringLiteral("Varov/VelNdata.db3")));
        addBooks(folder.file(QStringLiteral("Varov/VelNdata.db3")), 10);
        auto w = openCheckWindow();
        // Watches the model from here on and reports a breach of the item model rules, such as a
        // wrong row count around an insert, as a failure of this test.
        QAbstractItemModelTester tester(w->GridModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const char* code : {"3", "3", "77"})
            typeScan(*w, QString::fromLatin1(code));
        // The second 3 repeats the first, and 77 is not in the library of 10 books.
        QCOMPARE(gridRows(*w), (QStringList{QStringLiteral("1|3|"), QStringLiteral("2|3|r"),
                                            QStringLiteral("3|77|u")}));
        QCOMPARE(w->XDBGrid1->rowColor(2), ScanFeedback::background(ScanFeedback::Tone::Problem));
        // The newest scan is the current row; the accessible value and the selected state below
        // follow from it.
        QCOMPARE(w->XDBGrid1->currentRow(), 2);

        // Qt keeps this interface in its own cache, so the test must not delete it.
        QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(w->XDBGrid1);
        QVERIFY(grid);
        QCOMPARE(grid->role(), QAccessible::Table);
        QCOMPARE(grid->text(QAccessible::Name), QStringLiteral("点検リスト"));
        // Position and row count come first, counted from 1, then the number, the Book_ID and the
        // mark in words.
        QCOMPARE(grid->text(QAccessible::Value),
                 QStringLiteral("3 / 3 行目、連番 3、Book_ID 77、未登録"));
        // The children are whole rows and not cells, counted from 0: child(1) is the row with
        // number 2.
        QCOMPARE(grid->childCount(), 3);
        QCOMPARE(grid->child(1)->text(QAccessible::Name),
                 QStringLiteral("連番 2、Book_ID 3、重複"));
        QVERIFY(grid->child(2)->state().selected);
        QVERIFY(!grid->child(1)->state().selected);

        // The pointer moved with the keyboard is the focused row.
        w->XDBGrid1->setFocus();
        // The window system may grant focus late, and the key below needs it, hence the wait.
        QTRY_VERIFY(w->XDBGrid1->hasFocus());
        // Up moves the pointer from row 2 to row 1, so the focused child must be the repeated 3.
        QTest::keyClick(w->XDBGrid1, Qt::Key_Up);
        QAccessibleInterface* focused = grid->focusChild();
        QVERIFY(focused);
        QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("連番 2、Book_ID 3、重複"));
        // The way back from child to index must agree with child(), or a screen reader would lose
        // its place.
        QCOMPARE(grid->indexOfChild(focused), 1);
        w->reject();
    }

    // A cell edited in the grid and a row deleted through the navigator reach the list file,
    // and the grid shows the list read again with its marks.
    void editingAndDeletingGoThroughTheList() {
        DataFolder folder;
        ScriptedInteraction script;
        auto w = openCheckWindow();
        QAbstractItemModelTester tester(w->GridModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        for (const char* code : {"4", "4", "8"})
            typeScan(*w, QString::fromLatin1(code));
        // Row 1 is the second scan and column 1 its Book_ID, the same column gridRows() reads.
        w->XDBGrid1->setCurrentRow(1);
        w->XDBGrid1->editCell(1);
        // The editor is looked up by its object name once editCell() has opened it.
        auto* editor = w->XDBGrid1->findChild<QLineEdit*>(QStringLiteral("gridEditor"));
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("4"));
        editor->setText(QStringLiteral("9"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Read from the file itself, so an edit that changed the grid alone would fail here.
        QCOMPARE(
            storedCheckList(DM->dataFolder() + QStringLiteral("chkData.db3")),
            (QStringList{QStringLiteral("1:4"), QStringLiteral("2:9"), QStringLiteral("3:8")}));
        // Changed from 4 to 9, the second row no longer repeats the first and carries no r.
        QCOMPARE(gridRows(*w), (QStringList{QStringLiteral("1|4|"), QStringLiteral("2|9|"),
                                            QStringLiteral("3|8|")}));

        // The answer must be queued before the click, because the question is asked while the
        // click is being handled.
        script.answers.push_back(UserInteraction::Answer::Yes);
        QTest::mouseClick(w->DBNavigator1->findChild<QToolButton*>(QStringLiteral("nbDelete")),
                          Qt::LeftButton);
        // The edited row was still the current one and is gone. The others keep their numbers: 1
        // and 3, not 1 and 2.
        QCOMPARE(gridRows(*w), (QStringList{QStringLiteral("1|4|"), QStringLiteral("3|8|")}));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：2"));
        w->reject();
    }

    // What the grid's model tells of a scan, on either kind of list: its row is inserted once,
    // and nothing is reset; on the shared list the waiting row becomes the list's row in place.
    void aScanIsOneInsertedRowOnEitherKind_data() {
        QTest::addColumn<bool>("shared");
        QTest::newRow("list file") << false;
        QTest::newRow("shared list") << true;
    }
    void aScanIsOneInsertedRowOnEitherKind() {
        QFETCH(bool, shared);
        DataFolder folder;
        ScriptedInteraction script;
        std::unique_ptr<MariaDbServer> server;
        // Either kind of list is set up before the window opens. For the shared list the settings
        // in HM.db3 must already name the server and its database by then.
        if (shared) {
            server = std::make_unique<MariaDbServer>(MariaDbServer::Options{});
            pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), *server,
                                  makeServerLibrary(*server, 10));
        } else {
            QDir().mkpath(folder.file(QStringLiteral("Varov")));
            createLibraryDatabase(folder.file(QStringLiteral("Varov/VelNdata.db3")));
            addBooks(folder.file(QStringLiteral("Varov/VelNdata.db3")), 10);
        }
        auto w = openCheckWindow();
        QAbstractItemModelTester tester(w->GridModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        typeScan(*w, QStringLiteral("3"));
        // On the shared list the scan has to travel to the server and back before it counts, hence
        // the long limit.
        QTRY_COMPARE_WITH_TIMEOUT(w->checkList.count(), 1, 30000);
        QCOMPARE(gridRows(*w), QStringList{QStringLiteral("1|3|")});

        // The spies start after the first scan has settled, so they count the signals of the
        // second scan alone.
        QSignalSpy inserted(w->GridModel, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(w->GridModel, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(w->GridModel, &QAbstractItemModel::modelReset);
        QSignalSpy changed(w->GridModel, &QAbstractItemModel::dataChanged);
        typeScan(*w, QStringLiteral("3"));
        // Checked without waiting: the row has to appear with the scan itself, on the shared list
        // too, where the server has yet to take it.
        QCOMPARE(inserted.size(), 1);
        // rowsInserted carries parent, first and last; first and last both 1 mean a single row at
        // index 1, after the existing one.
        QCOMPARE(inserted.at(0).at(1).toInt(), 1);
        QCOMPARE(inserted.at(0).at(2).toInt(), 1);
        QCOMPARE(w->XDBGrid1->currentRow(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(*w),
                                  (QStringList{QStringLiteral("1|3|"), QStringLiteral("2|3|r")}),
                                  30000);
        // Still one insert after the server's row has come back. Removing the waiting row and
        // inserting another would show up in these counts.
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(resets.size(), 0);
        // For the list file no dataChanged may come; for the shared list at least one must.
        QCOMPARE(changed.isEmpty(), !shared); // the waiting row became the row in place
        w->reject();
    }

    void offlineTheRowsStayAndWaitingScansFollowThem() {
        // Declared before the window, so the server object outlives everything that talks to it.
        MariaDbServer server(MariaDbServer::Options{});
        DataFolder folder;
        ScriptedInteraction script;
        const QString database = makeServerLibrary(server, 10);
        pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
        auto w = openCheckWindow();
        QAbstractItemModelTester tester(w->GridModel,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        typeScan(*w, QStringLiteral("5"));
        typeScan(*w, QStringLiteral("5"));
        // Sent from the queue, then followed back by the window's own timer.
        QTRY_COMPARE_WITH_TIMEOUT(gridRows(*w),
                                  (QStringList{QStringLiteral("1|5|"), QStringLiteral("2|5|r")}),
                                  30000);

        // The two scans that follow find no server and have to wait in the queue.
        server.stop();
        typeScan(*w, QStringLiteral("6"));
        typeScan(*w, QStringLiteral("77"));
        // The loss of the connection is noticed some time after the stop, so the test waits for it
        // before it looks at the rows.
        QTRY_VERIFY_WITH_TIMEOUT(!serverOf(w->checkList)->online(), 30000);
        // Waiting rows show 送信待ち in place of a number. 77 is marked unknown even offline, so its
        // marks are "uw", while 6 is known and has w alone.
        QTRY_COMPARE(gridRows(*w),
                 (QStringList{QStringLiteral("1|5|"), QStringLiteral("2|5|r"),
                              QStringLiteral("送信待ち|6|w"), QStringLiteral("送信待ち|77|uw")}));
        QCOMPARE(w->XDBGrid1->rowColor(2), CheckListModel::waitingBackground());
        QCOMPARE(w->XDBGrid1->currentRow(), 3); // the newest scan
        // The waiting text replaces the number here as well; the unknown mark is still read out
        // last.
        QCOMPARE(QAccessible::queryAccessibleInterface(w->XDBGrid1)->text(QAccessible::Value),
                 QStringLiteral("4 / 4 行目、送信待ち、Book_ID 77、未登録"));

        server.start();
        QDeadlineTimer deadline(30000);
        // The loop only gives the window time, up to 30 seconds; if the count never reaches 4, the
        // checks below report it.
        while (w->Label4->text() != QStringLiteral("レコード件数：4") && !deadline.hasExpired())
            QTest::qWait(100); // the window's own timer follows
        QTRY_COMPARE(w->Waiting->text(), QString());
        // The waiting scans got their numbers in the order scanned, 3 for 6 and 4 for 77. The w is
        // gone and the u of 77 stays.
        QCOMPARE(gridRows(*w), (QStringList{QStringLiteral("1|5|"), QStringLiteral("2|5|r"),
                                            QStringLiteral("3|6|"), QStringLiteral("4|77|u")}));
        // The pointer is still on the newest scan after its waiting row became a row of the list.
        QCOMPARE(w->XDBGrid1->currentRow(), 3);
        w->reject();
    }
};

QTEST_MAIN(CheckGridTest)
#include "tst_check_grid.moc"
