// Faults of this PC while the shared list loses the server: a queue file that cannot be
// written (a full disk) after an answer that got lost; a server that is up but refuses the
// scans. A real server on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SharedListSetup.h"
#include "check/SharedList.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

TEST(SharedListFaults, AFullDiskAfterALostAnswerStillTakesTheListOffline) {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    const QString database = makeServerLibrary(server, 0);
    Connection main(QStringLiteral("main")), list(QStringLiteral("list")),
        library(QStringLiteral("library"));
    server.configure(main, database);
    // /dev/full takes the file open but no byte written: the disk is full.
    ::SharedList shared(list, library, main, QStringLiteral("/dev/full"));
    shared.createTables();
    ASSERT_GT(shared.send(5), 0);

    Query id(list, QStringLiteral("id"));
    id.setSql(QStringLiteral("SELECT CONNECTION_ID() AS id"));
    id.open();
    server.adminExec(QStringLiteral("KILL ") + id.value(QStringLiteral("id")).toString());
    id.close();

    QString message;
    try {
        shared.send(6);
    } catch (const DbError& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("サーバーに届いたかどうかは分かりません")))
        << message.toStdString();
    EXPECT_FALSE(shared.online()) << "the lost connection is not used for the next scan";

    // Had the lost scan been stored all the same, scanning the number again (what the
    // message asks for) must not store it twice: it goes under the same id.
    list.close();
    list.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (6)"));
    list.execute(QStringLiteral("UPDATE chkSent SET seq = seq + 1"));
    shared.backOnline();
    shared.send(6);
    Query rows(list, QStringLiteral("rows"));
    rows.setSql(QStringLiteral("SELECT GROUP_CONCAT(Book_ID ORDER BY SNo) AS ids FROM chkTBL"));
    rows.open();
    EXPECT_EQ(rows.value(QStringLiteral("ids")).toString(), QStringLiteral("5,6"));
}

// A server that is up but will not take the scans (here: a login without the right to add
// rows) keeps them in the queue, and the window is told the server's reason, not that the
// server is out of reach. Once the right is granted, the next scan sends them all, in order.
TEST(SharedListFaults, ARefusingServerIsNamedAndTheQueueDrainsOnceItAccepts) {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    const QString database = makeServerLibrary(server, 0);
    const QString clerk = QStringLiteral("'clerk_%1'@'%'").arg(database);
    server.adminExec(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'Clerk-8x!pw';"
                                    "GRANT SELECT, CREATE ON %2.* TO %1")
                         .arg(clerk, database));
    Connection main(QStringLiteral("main")), list(QStringLiteral("list")),
        library(QStringLiteral("library"));
    server.configure(main, database);
    main.userName = QStringLiteral("clerk_") + database;
    main.password = QStringLiteral("Clerk-8x!pw");
    ::SharedList shared(list, library, main, folder.file(QStringLiteral("chkQueue.txt")));
    shared.createTables();
    EXPECT_EQ(shared.send(5), 0);
    EXPECT_EQ(shared.send(6), 0);
    EXPECT_TRUE(shared.online()) << "the list is still read";
    const QString problem = shared.problem();
    EXPECT_TRUE(problem.startsWith(
        QStringLiteral("サーバーが読み取りを受け付けません：INSERT command denied")))
        << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral("（送信待ち 2 件）"))) << problem.toStdString();

    server.adminExec(QStringLiteral("GRANT INSERT, DELETE ON %1.* TO %2").arg(database, clerk));
    shared.send(7);
    QDeadlineTimer deadline(30000);
    while (shared.waiting() > 0 && !deadline.hasExpired())
        QThread::msleep(20);
    EXPECT_EQ(shared.waiting(), 0);
    EXPECT_EQ(shared.problem(), QString());
    Query rows(list, QStringLiteral("rows"));
    rows.setSql(QStringLiteral("SELECT GROUP_CONCAT(Book_ID ORDER BY SNo) AS ids FROM chkTBL"));
    rows.open();
    EXPECT_EQ(rows.value(QStringLiteral("ids")).toString(), QStringLiteral("5,6,7"));
}

// Scans queued for another server or database (last year's list) are never sent to this one,
// and the window says so.
TEST(SharedListFaults, AQueueForAnotherListIsNamedAndKept) {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    const QString database = makeServerLibrary(server, 0);
    const QString file = folder.file(QStringLiteral("chkQueue.txt"));
    ScanQueue(file, ScanQueue::targetOf(server.host(), server.port(), QStringLiteral("lastyear")))
        .add({"bb02", 1, 31});
    Connection main(QStringLiteral("main")), list(QStringLiteral("list")),
        library(QStringLiteral("library"));
    server.configure(main, database);
    ::SharedList shared(list, library, main, file);
    shared.createTables();
    EXPECT_GT(shared.send(5), 0) << "this list's scans go as ever";
    EXPECT_EQ(shared.waiting(), 0);
    EXPECT_EQ(shared.problem(), QString());
    EXPECT_EQ(shared.queuedElsewhere(),
              QStringLiteral("送信待ちの読み取り 1 件は別のサーバー（127.0.0.1:%1/lastyear）"
                             "あてのため送りません")
                  .arg(server.port()));
    EXPECT_EQ(ScanQueue(file).count(), 1);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return result;
}
