// Faults of this PC on the shared list: a queue file that cannot be written (a full disk), a
// server that is up but refuses the scans, a queue for another list, a server that takes the
// connection and never answers. A real server on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SharedListSetup.h"
#include "check/ScanQueue.h"
#include "check/ServerListStore.h"
#include "check/ServerWorker.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const ScanMark Mark{"0123456789abcdef0123456789abcdef", 0};

// Waits with the event loop running until `done` holds; false after 30 seconds.
bool waitFor(const std::function<bool()>& done) {
    return processUntil(done, 30000);
}

// Every scan goes through the queue file: one that cannot be kept there is refused (the
// librarian scans it again), and nothing of it reaches the server.
TEST(SharedListFaults, AScanTheQueueCannotKeepIsRefusedAndNeverSent) {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    const QString database = makeServerLibrary(server, 0);
    Connection main(QStringLiteral("main")), list(QStringLiteral("list"));
    server.configure(main, database);
    server.configure(list, database);
    // /dev/full takes the file open but no byte written: the disk is full.
    ServerListStore shared(ServerLogin::of(main), QStringLiteral("/dev/full"));
    shared.open();
    EXPECT_THROW(shared.store(5, Mark), DbError);
    QThread::msleep(500); // the worker, woken or not, has nothing to send
    QCoreApplication::processEvents();

    Query rows(list, QStringLiteral("rows"));
    rows.setSql(QStringLiteral("SELECT COUNT(*) AS n FROM chkTBL"));
    rows.open();
    EXPECT_EQ(rows.value(QStringLiteral("n")).toInt(), 0);
}

// Takes connections (the system completes them) and never says a word, as a hung server.
struct SilentListener {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentListener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && ::listen(fd, 16) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
            port = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd); }
};

// The sender waits for the server's greeting, which never comes; closing does not wait for it,
// and the queue file keeps the scan.
TEST(SharedListFaults, TheSenderStopsAtOnceWhileASilentServerHoldsItsLogin) {
    SilentListener silent;
    ASSERT_GT(silent.port, 0);
    DataFolder folder;
    const QString file = folder.file(QStringLiteral("chkQueue.txt"));
    ScanQueue(file).add({"aa01", 1, 5});
    QElapsedTimer closing;
    {
        ServerWorker sender(std::make_shared<ScanQueue>(file), [port = silent.port](Connection& c) {
            c.useServer(QStringLiteral("127.0.0.1"), port, QStringLiteral("u"),
                        QStringLiteral("p"));
            c.setOption(QStringLiteral("MySQL.TLSVerify"), QStringLiteral("False"));
            c.setOption(QStringLiteral("MySQL.ConnectionTimeout"), QStringLiteral("10"));
            c.setOption(QStringLiteral("MySQL.ReadTimeout"), QStringLiteral("10"));
            c.setDatabase(QStringLiteral("db"));
        });
        QThread::msleep(300); // connected, waiting for the greeting
        closing.start();
    }
    EXPECT_LT(closing.elapsed(), 1000) << "closing waited for the server";
    EXPECT_FALSE(ScanQueue(file).waiting().empty());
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
    Connection main(QStringLiteral("main")), list(QStringLiteral("list"));
    server.configure(main, database);
    server.configure(list, database);
    main.userName = QStringLiteral("clerk_") + database;
    main.password = QStringLiteral("Clerk-8x!pw");
    ServerListStore shared(ServerLogin::of(main), folder.file(QStringLiteral("chkQueue.txt")));
    shared.open();
    EXPECT_EQ(shared.store(5, Mark).SNo, 0);
    EXPECT_EQ(shared.store(6, Mark).SNo, 0);
    EXPECT_TRUE(shared.online()) << "the list is still read";
    const auto refusal = [&] {
        return shared.statusText().startsWith(QStringLiteral("サーバーが読み取りを受け付けません"));
    };
    EXPECT_TRUE(waitFor(refusal));
    const QString problem = shared.statusText();
    EXPECT_TRUE(problem.startsWith(
        QStringLiteral("サーバーが読み取りを受け付けません：INSERT command denied")))
        << problem.toStdString();
    EXPECT_TRUE(problem.endsWith(QStringLiteral("（送信待ち 2 件）"))) << problem.toStdString();

    server.adminExec(QStringLiteral("GRANT INSERT, DELETE ON %1.* TO %2").arg(database, clerk));
    shared.store(7, Mark);
    EXPECT_TRUE(waitFor([&] { return shared.waitingCount() == 0; }));
    EXPECT_TRUE(waitFor([&] { return shared.statusText().isEmpty(); }))
        << shared.statusText().toStdString();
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
    Connection main(QStringLiteral("main"));
    server.configure(main, database);
    ServerListStore shared(ServerLogin::of(main), file);
    shared.open();
    shared.store(5, Mark);
    EXPECT_TRUE(waitFor([&] { return shared.waitingCount() == 0; }))
        << "this list's scans go as ever";
    EXPECT_TRUE(waitFor([&] { return !shared.working(); }));
    EXPECT_EQ(shared.statusText(),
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
