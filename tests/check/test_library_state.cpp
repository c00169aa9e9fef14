// Why the library is not read, when it is not: each cause named, scans recorded all the same,
// and the state clearing by itself once the library reads again; on a file and on a server.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"

#include <QDir>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using Problem = LibraryState::Problem;

// Runs sql on the library file through a connection of its own that lasts only for this call. The
// file is created when it is not there, but SQLite makes no folders, so the folder has to exist
// already.
void onFile(const QString& file, const QString& sql) {
    Connection c(QStringLiteral("library"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    c.execute(sql);
}

// One library file passes through the causes in turn: no file, no Book table, Book without
// BOOK_ID, then a table that reads. The order matters, because each step builds on the file the
// step before left.
TEST(LibraryState, OnTheFileEachCauseIsNamedAndClearsOnceTheLibraryReads) {
    DataFolder folder;
    ScriptedInteraction user;
    TDM& dm = folder.dm();
    // The list has a file apart from the library, so a scan can be recorded while the library
    // cannot be read.
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    const QString file = folder.file(QStringLiteral("Varov/VelNData.db3"));
    CheckList list(dm);
    int changes = 0;
    QObject::connect(&list, &CheckList::stateChanged, [&] { ++changes; });

    list.open();
    EXPECT_EQ(list.libraryState().problem, Problem::NoDatabase);
    const QString text = list.libraryState().text();
    // contains() minds the case of letters: the text is expected with "VelNdata", whereas the file
    // made below is "VelNData".
    EXPECT_TRUE(text.contains(QStringLiteral("Varov/VelNdata.db3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("登録されていない番号を知らせることができません")));

    QDir().mkpath(folder.file(QStringLiteral("Varov")));
    onFile(file, QStringLiteral("CREATE TABLE Other(x INTEGER)"));
    EXPECT_FALSE(retryAndWait(list));
    EXPECT_EQ(list.libraryState().problem, Problem::NoTable);

    onFile(file, QStringLiteral("CREATE TABLE Book(Nummer INTEGER, syomei2 TEXT)"));
    EXPECT_FALSE(retryAndWait(list));
    EXPECT_EQ(list.libraryState().problem, Problem::NoKeyColumn);
    list.scan(QStringLiteral("123"));
    EXPECT_EQ(list.count(), 1) << "a scan is recorded all the same";

    // Book is still there from the step before, so it has to be dropped before it can be made
    // again with its key column.
    onFile(file, QStringLiteral("DROP TABLE Book; CREATE TABLE Book(BOOK_ID INTEGER PRIMARY KEY, "
                                "syomei2 TEXT); INSERT INTO Book VALUES (5, 'five')"));
    // Signals from the earlier failures are forgotten, so the count at the end speaks only for the
    // recovery.
    changes = 0;
    EXPECT_TRUE(retryAndWait(list));
    EXPECT_TRUE(list.libraryState().readable());
    EXPECT_EQ(list.libraryState().text(), QString());
    EXPECT_GE(changes, 1) << "the window hears that it cleared";
}

TEST(LibraryState, OnTheServerALoginWithoutRightsOnTheBookTableIsNamed) {
    MariaDbServer& server = MariaDbServer::shared();
    // Five books, the number the list must report as held once the login may read them.
    const QString database = makeServerLibrary(server, 5);
    // May keep the list, may not read the library.
    server.adminExec(QStringLiteral("CREATE USER 'norights'@'%' IDENTIFIED BY 'Nr-pw1';"
                                    "GRANT SELECT, INSERT, DELETE, CREATE, DROP ON %1.chkTBL "
                                    "TO 'norights'@'%';"
                                    "GRANT SELECT, INSERT, CREATE ON %1.chkSent TO 'norights'@'%';")
                         .arg(database));
    DataFolder folder;
    ScriptedInteraction user;
    TDM& dm = folder.dm();
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    Connection hm(QStringLiteral("hm"));
    hm.setDatabase(folder.file(QStringLiteral("HM.db3")));
    // The list logs in with what the settings file says, so the restricted login has to be there
    // before the list opens.
    hm.execute(QStringLiteral("UPDATE head SET UserName='norights', UserPW='Nr-pw1'"));
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));

    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    EXPECT_EQ(list.libraryState().problem, Problem::NoRights)
        << list.libraryState().text().toStdString();
    list.scan(QStringLiteral("3"));
    // Sent from the queue, then followed back into the list.
    EXPECT_TRUE(followUntil(list, [&] { return list.count() == 1; }));

    // The same open list has to recover by a retry; it is not built anew after the rights are
    // given.
    server.adminExec(QStringLiteral("GRANT SELECT ON %1.* TO 'norights'@'%';").arg(database));
    EXPECT_TRUE(retryAndWait(list)) << list.libraryState().text().toStdString();
    EXPECT_EQ(list.progress().held, 5);
}

} // namespace

// The shared list's answers come back through the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept so that the shared server can be released while the application object
    // still exists.
    const int rc = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return rc;
}
