// Faults of this PC on the shared list: a queue file that cannot be written (a full disk).
// A real server on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SharedListSetup.h"
#include "check/SharedList.h"
#include "data/DbError.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QThread>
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return result;
}
