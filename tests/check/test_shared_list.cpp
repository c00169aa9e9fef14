// The check list shared by several PCs on a MariaDB server (database kind 2): following the
// other PCs' scans and their clearing, the CSV exchange of the shared list, the queue of scans
// that could not reach the server, and real processes scanning at once, also while the server
// stops and starts again. A real server (Debian's mariadbd) on loopback.
#include "DataFolder.h"
#include "FileBytes.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/CodeFileImport.h"
#include "check/ScanQueue.h"
#include "check/ServerListStore.h"
#include "data/DbError.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace {

// "SNo:Book_ID" of every row of the shared list, in SNo order; "-" for no number.
QStringList rowsOf(Connection& c) {
    Query q(c, QStringLiteral("rows"));
    q.setSql(QStringLiteral("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo"));
    q.open();
    QStringList rows;
    for (q.first(); !q.eof(); q.next()) {
        const QVariant book = q.value(QStringLiteral("Book_ID"));
        rows << q.value(QStringLiteral("SNo")).toString() + u':' +
                    (book.isNull() ? QStringLiteral("-") : book.toString());
    }
    return rows;
}

// "SNo:Book_ID" of the rows the list keeps for its views, in their order.
QStringList shownRows(const CheckList& list) {
    QStringList rows;
    for (int r = 0; r < list.rowCount(); ++r) {
        const ListRow& row = list.row(r);
        rows << QString::number(row.SNo) + u':' +
                    (row.bookId ? QString::number(*row.bookId) : QStringLiteral("-"));
    }
    return rows;
}

using SharedList = SharedListCase;

TEST_F(SharedList, FollowsTheOtherPcsScansAndTheirClearing) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    ASSERT_TRUE(list.lookupReady()); // the server's library
    int resets = 0;
    QObject::connect(&list, &CheckList::rowsReset, [&] { ++resets; });

    ScanOutcome mine;
    QObject::connect(&list, &CheckList::scanRecorded, [&](const ScanOutcome& o) { mine = o; });
    list.scan(QStringLiteral("5"));
    EXPECT_TRUE(mine.queued) << "a scan goes through the queue, never waiting for the server";
    EXPECT_EQ(mine.title, QStringLiteral("サンプル図書 5"));
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 1; }));

    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (7),(5),(999)"));
    followOnce(list);
    EXPECT_EQ(shownRows(list), (QStringList{QStringLiteral("1:5"), QStringLiteral("2:7"),
                                            QStringLiteral("3:5"), QStringLiteral("4:999")}));
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.progress().confirmed, 2);
    EXPECT_EQ(list.progress().held, 100);
    EXPECT_TRUE(list.rowMark(2).repeat);
    EXPECT_TRUE(list.rowMark(3).unknown);
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (6)"));
    followOnce(list);

    // A scan of mine after theirs knows of them; it lands after them.
    list.scan(QStringLiteral("7"));
    EXPECT_EQ(mine.scanNumber, 2);
    EXPECT_EQ(mine.firstSNo, 2);
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 6; }));
    EXPECT_EQ(shownRows(list).last(), QStringLiteral("6:7"));
    for (int i = 0; i < 20; ++i)
        followOnce(list); // nothing new
    EXPECT_EQ(resets, 0) << "the list was read again without rows going away";

    // Another PC deletes a row, then clears the list: read again, numbering from 1.
    otherPc.execute(QStringLiteral("DELETE FROM chkTBL WHERE SNo = 2"));
    EXPECT_TRUE(followUntil(list, [&] { return list.count() == 5; }));
    EXPECT_EQ(list.progress().confirmed, 3); // 5, 6 and 7 are still there
    otherPc.execute(QStringLiteral("TRUNCATE TABLE chkTBL"));
    followOnce(list);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.progress().confirmed, 0);
    list.scan(QStringLiteral("8"));
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 1; }));
    EXPECT_EQ(rowsOf(otherPc), QStringList{QStringLiteral("1:8")});

    // 全削除 here clears it for every PC.
    user.answers.push_back(UserInteraction::Answer::Yes);
    EXPECT_TRUE(list.askAndClear());
    EXPECT_TRUE(processUntil([&] { return !list.working(); }));
    EXPECT_TRUE(rowsOf(otherPc).isEmpty());
    EXPECT_EQ(list.count(), 0);
}

// What other PCs change besides adding scans reaches this PC within a few follows: a 全削除
// followed by more scans than were shown, a row committed late with a lower number than rows
// committed before it, an edit and a delete in the middle of the list.
TEST_F(SharedList, OtherPcsChangesShowWithinAFewFollows) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    for (const char* code : {"5", "6", "7"})
        list.scan(QString::fromLatin1(code));
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 3; }));

    // Another PC clears the list with its own 全削除, then four scans arrive.
    {
        CheckList other(dm);
        ASSERT_TRUE(openAndWait(other));
        other.clear();
        ASSERT_TRUE(processUntil([&] { return !other.working(); }));
    }
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (1),(2),(3),(4)"));
    followOnce(list);
    EXPECT_EQ(shownRows(list), (QStringList{QStringLiteral("1:1"), QStringLiteral("2:2"),
                                            QStringLiteral("3:3"), QStringLiteral("4:4")}));
    EXPECT_EQ(list.scan(QStringLiteral("5")).scanNumber, 1) << "5 went with the clearing";
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 5; }));

    // A row whose transaction was still open while a later one committed.
    Connection slowPc(QStringLiteral("slowPc"));
    server.configure(slowPc, database);
    slowPc.startTransaction();
    slowPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (8)"));  // SNo 6
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (9)")); // SNo 7
    followOnce(list);
    EXPECT_EQ(list.count(), 6);
    slowPc.commit();
    followOnce(list);
    EXPECT_EQ(list.count(), 7) << "the late row shows at the next follow";
    EXPECT_EQ(shownRows(list).at(5), QStringLiteral("6:8"));
    EXPECT_EQ(list.scan(QStringLiteral("8")).scanNumber, 2) << "its repeat is seen";
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 8; }));

    // An edit and a delete below the rows already read: seen within one sweep of the list's
    // stretches.
    otherPc.execute(QStringLiteral("UPDATE chkTBL SET Book_ID = 777 WHERE SNo = 2"));
    otherPc.execute(QStringLiteral("DELETE FROM chkTBL WHERE SNo = 3"));
    for (int i = 0; i < ServerListStore::ChunkEvery; ++i)
        followOnce(list);
    const QStringList shown = shownRows(list);
    EXPECT_EQ(shown.mid(0, 3),
              (QStringList{QStringLiteral("1:1"), QStringLiteral("2:777"), QStringLiteral("4:4")}));
    EXPECT_EQ(list.count(), 7);
    EXPECT_TRUE(list.rowMark(1).unknown);
}

// A row deleted or edited in another PC's window shows here at the next round, wherever it is
// in the list; the PC that made the change reads nothing again for it.
TEST_F(SharedList, AnEditOrDeletionOnAnotherPcShowsAtTheNextRound) {
    CheckList here(dm), there(dm);
    ASSERT_TRUE(openAndWait(here));
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) SELECT 1 + seq FROM seq_0_to_199"));
    ASSERT_TRUE(followUntil(here, [&] { return here.count() == 200; }));
    ASSERT_TRUE(openAndWait(there));
    // Still the same stock-take after the changes: its history compares it with an earlier one.
    const QByteArray signature = here.reader()->signature();
    int readAgainThere = 0;
    QObject::connect(&there, &CheckList::rowsReset, [&] { ++readAgainThere; });
    ASSERT_TRUE(there.remove(3));
    there.edit(5, 555);
    ASSERT_TRUE(processUntil([&] { return !there.working(); }));
    followOnce(there);
    EXPECT_EQ(readAgainThere, 0);
    followOnce(here);
    const QStringList shown = shownRows(here);
    EXPECT_EQ(shown.mid(0, 4), (QStringList{QStringLiteral("1:1"), QStringLiteral("2:2"),
                                            QStringLiteral("4:4"), QStringLiteral("5:555")}));
    EXPECT_EQ(here.count(), 199);
    EXPECT_EQ(shownRows(there), shown);
    EXPECT_EQ(here.reader()->signature(), signature);
}

// An import into the shared list appends: the sequence numbers of the file belong to whichever
// PC made them, so another PC's rows stay as they are.
TEST_F(SharedList, ImportAppends) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (11),(12)"));
    const QString csv = folder.file(QStringLiteral("in.CSV"));
    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n1,100\r\n2,200\r\n7,\r\n");
    list.importFrom(csv);
    ASSERT_TRUE(processUntil([&] { return !list.working(); }));
    EXPECT_EQ(rowsOf(otherPc),
              (QStringList{QStringLiteral("1:11"), QStringLiteral("2:12"), QStringLiteral("3:100"),
                           QStringLiteral("4:200"), QStringLiteral("5:-")}));
    EXPECT_EQ(list.count(), 5);
    EXPECT_EQ(shownRows(list), rowsOf(otherPc));
}

// Importing and clearing work on the server from another thread: the window's own thread
// goes on meanwhile (here it is what wakes a server that hangs), and the list is read again.
// A scan's own row comes back from the server as soon as the sender delivered it, without
// anybody calling follow().
TEST_F(SharedList, AScansRowComesBackOnceDelivered) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    EXPECT_TRUE(list.scan(QStringLiteral("5")).queued);
    QDeadlineTimer deadline(10000);
    while (list.count() == 0 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(shownRows(list), QStringList{QStringLiteral("1:5")});
    EXPECT_EQ(list.waiting(), 0);
}

// A server that answers but refuses the opening (a login that may not make the list's
// tables) is named with its reason, on the waiting line and on the library's: it is not out
// of reach.
TEST_F(SharedList, AnOpeningTheServerRefusesIsNamedWithItsReason) {
    server.adminExec(QStringLiteral("CREATE USER 'ro_%1'@'%' IDENTIFIED BY 'Reader-8x!pw';"
                                    "GRANT SELECT ON %1.* TO 'ro_%1'@'%'")
                         .arg(database));
    Connection hm(QStringLiteral("hm"));
    hm.setDatabase(folder.file(QStringLiteral("HM.db3")));
    hm.execute(QStringLiteral("UPDATE head SET UserName = :u, UserPW = 'Reader-8x!pw'"),
               {{QStringLiteral("u"), QVariant(QStringLiteral("ro_") + database)}});
    hm.close();
    CheckList list(dm);
    list.open();
    ASSERT_TRUE(serverOf(list));
    ASSERT_TRUE(processUntil([&] { return !serverOf(list)->online(); }));
    EXPECT_TRUE(user.serverDialogs.empty()) << "the login works: no settings to mend";
    const QString problem = list.statusText();
    EXPECT_TRUE(problem.startsWith(QStringLiteral("サーバーの点検リストを開けません：")))
        << problem.toStdString();
    EXPECT_TRUE(problem.contains(QStringLiteral("CREATE command denied"))) << problem.toStdString();
    const QString library = list.libraryState().text();
    EXPECT_TRUE(library.contains(QStringLiteral("CREATE command denied"))) << library.toStdString();
    EXPECT_FALSE(library.contains(QStringLiteral("接続できず"))) << library.toStdString();
}

TEST_F(SharedList, ChangingTheListLeavesTheWindowsThreadFree) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    const QString csv = folder.file(QStringLiteral("in.CSV"));
    writeBytes(csv, "\"SNo\",\"Book_ID\"\r\n1,100\r\n2,200\r\n");
    // The change is asked for while the server hangs: the call returns at once, and the
    // window's thread goes on (its timer is what wakes the server); the list follows once the
    // server has done it.
    const auto whileFrozen = [&](const std::function<void()>& work) {
        server.freeze();
        const auto thaw = qScopeGuard([&] { server.thaw(); });
        QObject waking; // the timer goes with the change it was set for
        QTimer::singleShot(300, &waking, [&] { server.thaw(); });
        QElapsedTimer asked;
        asked.start();
        work();
        EXPECT_LT(asked.elapsed(), 250) << "the change waited for the server";
        EXPECT_TRUE(list.working());
        EXPECT_TRUE(processUntil([&] { return !list.working(); }));
    };
    whileFrozen([&] { list.importFrom(csv); });
    EXPECT_EQ(rowsOf(otherPc), (QStringList{QStringLiteral("1:100"), QStringLiteral("2:200")}));
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.rowCount(), 2);

    // An edit and a deletion in the grid: sent by another thread, and the rows and the tally
    // follow once the server has them.
    whileFrozen([&] { list.edit(1, 200); });
    EXPECT_EQ(rowsOf(otherPc), (QStringList{QStringLiteral("1:200"), QStringLiteral("2:200")}));
    EXPECT_EQ(shownRows(list), (QStringList{QStringLiteral("1:200"), QStringLiteral("2:200")}));
    EXPECT_TRUE(list.rowMark(1).repeat);
    whileFrozen([&] { EXPECT_TRUE(list.remove(2)); });
    EXPECT_EQ(rowsOf(otherPc), QStringList{QStringLiteral("1:200")});
    EXPECT_EQ(shownRows(list), QStringList{QStringLiteral("1:200")});
    EXPECT_EQ(list.count(), 1);
    EXPECT_FALSE(list.rowMark(0).repeat);

    whileFrozen([&] { list.clear(); });
    EXPECT_EQ(rowsOf(otherPc), QStringList());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(SharedList, CsvOfTheSharedListIsTheFilesByteForByte) {
    const QStringList scans = {QStringLiteral("3"), QStringLiteral("0004"), QString(),
                               QStringLiteral("123456789012"), QStringLiteral("3")};
    auto scanAndExport = [&](const QString& csv) {
        CheckList list(dm);
        openAndWait(list);
        for (const QString& code : scans)
            list.scan(code);
        followUntil(list, [&] { return list.waiting() == 0 && list.count() == scans.size(); });
        list.exportTo(csv);
        processUntil([&] { return !list.working(); });
        return serverOf(list) != nullptr;
    };
    const QString fromServer = folder.file(QStringLiteral("server.csv"));
    ASSERT_TRUE(scanAndExport(fromServer));
    // The same scans into the file of a PC alone.
    Connection hm(QStringLiteral("hm"));
    hm.setDatabase(folder.file(QStringLiteral("HM.db3")));
    hm.execute(QStringLiteral("UPDATE head SET PM2 = 0"));
    const QString fromFile = folder.file(QStringLiteral("file.csv"));
    ASSERT_FALSE(scanAndExport(fromFile));
    EXPECT_EQ(readBytes(fromServer), readBytes(fromFile));

    // The file's list imported into the cleared shared list comes out the same again.
    hm.execute(QStringLiteral("UPDATE head SET PM2 = 2"));
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    list.clear();
    list.importFrom(fromFile);
    const QString again = folder.file(QStringLiteral("again.csv"));
    list.exportTo(again);
    ASSERT_TRUE(processUntil([&] { return !list.working(); }));
    EXPECT_EQ(readBytes(again), readBytes(fromFile));
    EXPECT_EQ(list.count(), scans.size());
}

TEST_F(SharedList, AQueueLeftByAnEarlierRunIsSentOnceInOrder) {
    {
        CheckList list(dm); // makes the tables
        openAndWait(list);
    }
    const QString file = folder.file(CheckList::QueueFileName);
    {
        ScanQueue queue(file);
        for (const ScanQueue::Entry& e :
             {ScanQueue::Entry{"aa01", 1, 11}, ScanQueue::Entry{"aa01", 2, 12},
              ScanQueue::Entry{"bb02", 1, std::nullopt}, ScanQueue::Entry{"aa01", 3, 13}})
            queue.add(e);
    }
    // The server had the first two before the program ended: the answer to the second never
    // came. (A session's scans reach the server in order; its mark is the last one.)
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (11), (12)"));
    otherPc.execute(QStringLiteral("INSERT INTO chkSent(client, seq) VALUES ('aa01', 2)"));
    // A line cut short by a crash.
    QFile torn(file);
    ASSERT_TRUE(torn.open(QIODevice::Append));
    torn.write("S aa01 4 1");
    torn.close();
    EXPECT_EQ(CheckList::waitingIn(folder.path() + u'/'), 4);

    CheckList list(dm);
    openAndWait(list);
    ASSERT_TRUE(followUntil(list, [&] { return list.waiting() == 0 && list.count() == 4; }))
        << list.waiting() << " waiting, " << list.count() << " rows, "
        << readBytes(file).toStdString();
    EXPECT_EQ(rowsOf(otherPc), (QStringList{QStringLiteral("1:11"), QStringLiteral("2:12"),
                                            QStringLiteral("3:-"), QStringLiteral("4:13")}));
    EXPECT_EQ(shownRows(list), rowsOf(otherPc));
    EXPECT_EQ(QFileInfo(file).size(), 0);
}

// ---- several PCs at once, as processes ----

// One PC: its own data folder pointing at the server, and the scanning program running in it.
struct Pc {
    QTemporaryDir dir;
    QProcess process;
    Pc(const MariaDbServer& server, const QString& database, int first, int count) {
        pointSettingsAtServer(dir.filePath(QStringLiteral("HM.db3")), server, database);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(SCAN_CLIENT_BINARY),
                      {dir.path(), QString::number(first), QString::number(count)});
    }
    // Waits for the end; the program's output when it failed.
    QString finish() {
        if (!process.waitForFinished(240000))
            return QStringLiteral("still running");
        const QString out = QString::fromLocal8Bit(process.readAll());
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0
                   ? QString()
                   : QStringLiteral("exit %1: %2").arg(process.exitCode()).arg(out);
    }
    qint64 queueSize() const { return QFileInfo(dir.filePath(CheckList::QueueFileName)).size(); }
};

// Every number first..first+count-1 once, in the order of the list.
void expectEachOnceInOrder(const QStringList& rows, int first, int count) {
    std::vector<int> seen;
    for (const QString& row : rows) {
        const int book = row.section(u':', 1).toInt();
        if (book >= first && book < first + count)
            seen.push_back(book);
    }
    ASSERT_EQ(int(seen.size()), count);
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(seen[size_t(i)], first + i) << "at " << i;
}

void expectTwoPcsComplete(Connection& c) {
    const QStringList rows = rowsOf(c);
    ASSERT_EQ(rows.size(), 2000);
    std::set<int> numbers;
    for (const QString& row : rows)
        numbers.insert(row.section(u':', 0, 0).toInt());
    EXPECT_EQ(numbers.size(), 2000u); // unique sequence numbers
    expectEachOnceInOrder(rows, 1, 1000);
    expectEachOnceInOrder(rows, 1001, 1000);
}

TEST_F(SharedList, TwoPcsScanAThousandEachAtOnce) {
    Pc a(server, database, 1, 1000);
    Pc b(server, database, 1001, 1000);
    EXPECT_EQ(a.finish(), QString());
    EXPECT_EQ(b.finish(), QString());
    expectTwoPcsComplete(otherPc);
    EXPECT_EQ(a.queueSize(), 0);
    EXPECT_EQ(b.queueSize(), 0);
}

TEST(SharedListOutage, EveryScanArrivesOnceWhenTheServerStopsInTheMiddle) {
    MariaDbServer server(MariaDbServer::Options{});
    const QString database = makeServerLibrary(server, 2000);
    Connection admin(QStringLiteral("admin"));
    server.configure(admin, database);
    Pc a(server, database, 1, 1000);
    Pc b(server, database, 1001, 1000);

    // Stopped once the burst is well under way, started again a moment later.
    QDeadlineTimer deadline(120000);
    for (;;) {
        try {
            Query q(admin, QStringLiteral("count"));
            q.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM chkTBL"));
            q.open();
            if (q.value(QStringLiteral("n")).toInt() >= 300)
                break;
        } catch (const DbError&) {
            // the list is not made yet
        }
        ASSERT_FALSE(deadline.hasExpired());
        QThread::msleep(20);
    }
    server.stop();
    admin.close();
    QThread::msleep(1500);
    server.start();

    EXPECT_EQ(a.finish(), QString());
    EXPECT_EQ(b.finish(), QString());
    expectTwoPcsComplete(admin);
    EXPECT_EQ(a.queueSize(), 0);
    EXPECT_EQ(b.queueSize(), 0);
}

// A server whose process hangs keeps taking connections and answers nothing. Scans go to the
// queue at once, with their repeats and unknown numbers told from what is in memory; following
// finds out without holding the caller and takes the list offline; closing returns at once.
// The queue file keeps the scans, and the server gets each once when it answers again.
TEST(SharedListSilentServer, NothingWaitsForAServerThatStoppedAnswering) {
    MariaDbServer server(MariaDbServer::Options{});
    const QString database = makeServerLibrary(server, 10);
    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction user;
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    auto list = std::make_unique<CheckList>(dm);
    ASSERT_TRUE(openAndWait(*list));
    ASSERT_TRUE(serverOf(*list));
    list->scan(QStringLiteral("5"));
    // Then the worker's session is open when the server hangs.
    ASSERT_TRUE(followUntil(*list, [&] { return list->count() == 1; }));

    server.freeze();
    const auto thaw = qScopeGuard([&] { server.thaw(); });
    QElapsedTimer scanning;
    scanning.start();
    const ScanOutcome repeat = list->scan(QStringLiteral("5"));
    const ScanOutcome unknown = list->scan(QStringLiteral("999"));
    EXPECT_LT(scanning.elapsed(), 1000) << "a scan waited for the server";
    EXPECT_TRUE(repeat.recorded && repeat.queued);
    EXPECT_EQ(repeat.scanNumber, 2);
    EXPECT_EQ(repeat.firstSNo, 1);
    EXPECT_EQ(repeat.title, QStringLiteral("サンプル図書 5"));
    EXPECT_EQ(unknown.check, ScanOutcome::Check::Unknown);
    EXPECT_FALSE(unknown.alert.isEmpty());
    // The store follows by itself: a reading left unanswered takes the list offline, and no
    // turn of the window's thread waits for it.
    qint64 longest = 0;
    QDeadlineTimer deadline(30000);
    while (serverOf(*list)->online() && !deadline.hasExpired()) {
        QElapsedTimer turn;
        turn.start();
        QCoreApplication::processEvents();
        longest = std::max(longest, turn.elapsed());
        QThread::msleep(20);
    }
    EXPECT_FALSE(serverOf(*list)->online()) << "a follow left unanswered takes the list offline";
    EXPECT_LT(longest, 1000) << "the window's thread waited for the server";

    QElapsedTimer closing;
    closing.start();
    const ScanOutcome queued = list->scan(QStringLiteral("6"));
    EXPECT_TRUE(queued.recorded && queued.queued);
    EXPECT_EQ(list->waiting(), 3);
    list->close();
    list.reset();
    EXPECT_LT(closing.elapsed(), 1000) << "scanning or closing waited for the server";

    {
        // The first connection of a session while the server hangs: opening returns at once,
        // the window goes on (a timer of its thread keeps firing), scans go to the queue, and
        // the server dialog comes after the failure. While it is up, an activation opens no
        // second one and what the dialog holds is not overwritten; its next try gets through
        // once the window's thread (a timer) wakes the server.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(50);
        CheckList connecting(dm);
        user.serverAnswers.push_back({UserInteraction::ServerDialogResult::Closed,
                                      {server.host(), MariaDbServer::user(),
                                       MariaDbServer::password(), server.port(), database}});
        user.duringServerDialog = [&] {
            connecting.open(); // the window activated again meanwhile
            EXPECT_EQ(user.serverDialogs.size(), 1u);
            QTimer::singleShot(500, &connecting, [&] { server.thaw(); });
        };
        QElapsedTimer opening;
        opening.start();
        connecting.open();
        EXPECT_LT(opening.elapsed(), 1000);
        EXPECT_TRUE(connecting.scan(QStringLiteral("7")).queued);
        ASSERT_TRUE(processUntil([&] { return !user.serverDialogs.empty(); }));
        user.duringServerDialog = {};
        EXPECT_GT(ticks, 20) << "the window's thread waited for the server";
        EXPECT_EQ(user.serverDialogs.size(), 1u);
        EXPECT_FALSE(user.serverDialogs[0].reason.isEmpty());
        EXPECT_TRUE(followUntil(connecting, [&] {
            return serverOf(connecting)->online() && connecting.store()->isOpen();
        }));
        EXPECT_EQ(user.serverDialogs.size(), 1u);
    }

    server.thaw();
    CheckList again(dm);
    openAndWait(again);
    ASSERT_TRUE(followUntil(again, [&] { return again.waiting() == 0 && again.count() == 5; }));
    Connection admin(QStringLiteral("admin"));
    server.configure(admin, database);
    // In order, once each; a send cut short by the hang may have used up a number of SNo.
    QStringList books;
    for (const QString& row : rowsOf(admin))
        books << row.section(u':', 1);
    EXPECT_EQ(books, (QStringList{QStringLiteral("5"), QStringLiteral("5"), QStringLiteral("999"),
                                  QStringLiteral("6"), QStringLiteral("7")}));
}

// Cancel in the server dialog of a first connection asks for the end of the program at once,
// and closing does not wait for the worker that still waits for the hanging server.
TEST(SharedListSilentServer, CancelInTheServerDialogNeverHangs) {
    MariaDbServer server(MariaDbServer::Options{});
    const QString database = makeServerLibrary(server, 1);
    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction user; // no answer queued: Cancel
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    server.freeze();
    const auto thaw = qScopeGuard([&] { server.thaw(); });
    QElapsedTimer ending;
    {
        CheckList list(dm);
        bool abandoned = false;
        QObject::connect(&list, &CheckList::abandoned, [&] { abandoned = true; });
        list.open();
        ASSERT_TRUE(processUntil([&] { return !user.serverDialogs.empty(); }));
        ending.start();
        EXPECT_TRUE(processUntil([&] { return abandoned; }, 2000));
    }
    EXPECT_LT(ending.elapsed(), 3000) << "closing waited for the server";
}

// A handheld reader's file on the shared list goes into the queue as one batch, and its scans
// reach the server once each, in the file's order.
TEST_F(SharedList, AFileOfCodesGoesToTheQueueAsOneBatch) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    list.scan(QStringLiteral("5"));
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 1; }));
    const std::vector<ScanOutcome> outcomes =
        list.scanAll({QStringLiteral("6"), QStringLiteral("777"), QStringLiteral("5")});
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].queued);
    EXPECT_EQ(outcomes[1].check, ScanOutcome::Check::Unknown);
    ASSERT_TRUE(followUntil(list, [&] { return list.waiting() == 0 && list.count() == 4; }));
    EXPECT_EQ(rowsOf(otherPc), (QStringList{QStringLiteral("1:5"), QStringLiteral("2:6"),
                                            QStringLiteral("3:777"), QStringLiteral("4:5")}));
    EXPECT_TRUE(list.rowMark(3).repeat);
}

// Where schools with several scanners need it most: a handheld reader's file of 5,000 codes on
// the shared list. Every code reaches the server once, in the file's order, with the time its
// line says, as one walk of its own.
TEST_F(SharedList, AHandheldFileOf5000CodesReachesTheServerOnceInOrderWithItsTimes) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    const QDateTime start(QDate(2026, 12, 19), QTime(9, 0));
    QByteArray bytes;
    QStringList expected;
    for (int i = 0; i < 5000; ++i) {
        const int book = i % 3000 + 1;
        bytes += QByteArray::number(book) + ',' +
                 start.addSecs(i).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toLatin1() +
                 "\r\n";
        expected << QStringLiteral("%1:%2").arg(i + 1).arg(book);
    }
    const QString file = folder.file(QStringLiteral("handheld.txt"));
    writeBytes(file, bytes);
    const CodeFileImport done = CodeFileImport::run(list, file);
    EXPECT_EQ(done.recorded, 5000);
    ASSERT_TRUE(followUntil(list, [&] { return list.waiting() == 0 && list.count() == 5000; }));
    EXPECT_EQ(rowsOf(otherPc), expected);
    Query marks(otherPc, QStringLiteral("marks"));
    marks.setSql(QStringLiteral("SELECT COUNT(*) AS n, COUNT(DISTINCT LEFT(client, 16)) AS walks, "
                                "SUM(at = :start + (SNo - 1) * 1000) AS timed FROM chkScan"));
    marks.setParam(QStringLiteral("start"), start.toMSecsSinceEpoch());
    marks.open();
    EXPECT_EQ(marks.value(QStringLiteral("n")).toInt(), 5000);
    EXPECT_EQ(marks.value(QStringLiteral("walks")).toInt(), 1);
    EXPECT_EQ(marks.value(QStringLiteral("timed")).toInt(), 5000);
}

} // namespace

int main(int argc, char** argv) {
    return MariaDbServer::runTests(argc, argv);
}
