// Faults of this PC on the shared list: a queue file that cannot be written (a full disk), a
// server that takes the connection and never answers. A real server on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SharedListSetup.h"
#include "check/ScanQueue.h"
#include "check/ScanSender.h"
#include "check/SharedList.h"
#include "data/DbError.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>

namespace {

// Every scan goes through the queue file: one that cannot be kept there is refused (the
// librarian scans it again), and nothing of it reaches the server.
TEST(SharedListFaults, AScanTheQueueCannotKeepIsRefusedAndNeverSent) {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    const QString database = makeServerLibrary(server, 0);
    Connection main(QStringLiteral("main")), list(QStringLiteral("list")),
        library(QStringLiteral("library"));
    server.configure(main, database);
    // /dev/full takes the file open but no byte written: the disk is full.
    ::SharedList shared(list, library, main, QStringLiteral("/dev/full"));
    shared.createTables();
    EXPECT_THROW(shared.send(5), DbError);
    QThread::msleep(500); // the sender, woken or not, has nothing to send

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
        ScanSender sender(file, [port = silent.port](Connection& c) {
            c.useServer(QStringLiteral("127.0.0.1"), port, QStringLiteral("u"), QStringLiteral("p"));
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return result;
}
