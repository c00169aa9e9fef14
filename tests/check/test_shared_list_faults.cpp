// Faults of this PC while the shared list loses the server: a queue file that cannot be
// written (a full disk) after an answer that got lost. A real server on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SharedListSetup.h"
#include "check/SharedList.h"
#include "data/DbError.h"

#include <QCoreApplication>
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
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return result;
}
