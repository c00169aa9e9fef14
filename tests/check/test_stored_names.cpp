// The library's tables and the shared list's tables are found whatever case the server stores
// their names in: on a server with its Linux defaults (names compared exactly) and on one that
// stores them in lower case. Real servers (Debian's mariadbd) on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One server per setting, started once for the program.
MariaDbServer& serverWith(int lowerCaseTableNames) {
    static std::unique_ptr<MariaDbServer> servers[2];
    std::unique_ptr<MariaDbServer>& s = servers[lowerCaseTableNames];
    if (!s) {
        MariaDbServer::Options o;
        o.lowerCaseTableNames = lowerCaseTableNames;
        s = std::make_unique<MariaDbServer>(o);
    }
    return *s;
}

struct Case {
    int lowerCaseTableNames;
    const char* bookTable; // as the library made it
    const char* listTable; // a list another PC made before
    const char* sentTable;
};

class StoredNames : public ::testing::TestWithParam<Case> {};

TEST_P(StoredNames, TheLibraryAndTheListAreFoundInAnyCase) {
    const Case c = GetParam();
    MariaDbServer& server = serverWith(c.lowerCaseTableNames);
    const QString database = server.newDatabaseName();
    // Column names in another case too: the server never compares those exactly.
    server.adminExec(
        QStringLiteral("CREATE DATABASE %1; USE %1;"
                       "CREATE TABLE %2 (book_id INT NOT NULL PRIMARY KEY, SYOMEI2 VARCHAR(60),"
                       " HAIKIF BOOLEAN, SakujoF BOOLEAN);"
                       "INSERT INTO %2 VALUES (1,'one',0,0),(2,'two',0,0),(3,'three',1,0);"
                       "CREATE TABLE %3 (SNo INT NOT NULL AUTO_INCREMENT PRIMARY KEY, Book_ID INT);"
                       "INSERT INTO %3(Book_ID) VALUES (1);"
                       "CREATE TABLE %4 (client CHAR(32) NOT NULL, seq BIGINT NOT NULL,"
                       " PRIMARY KEY (client, seq));")
            .arg(database, QString::fromLatin1(c.bookTable), QString::fromLatin1(c.listTable),
                 QString::fromLatin1(c.sentTable)));

    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction user;
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    {
        CheckList list(dm);
        ASSERT_TRUE(openAndWait(list));
        ASSERT_TRUE(serverOf(list));
        ASSERT_TRUE(list.lookupReady());
        EXPECT_EQ(list.progress().held, 2);
        EXPECT_EQ(list.count(), 1) << "the list the other PC made, not a new one";

        ScanOutcome last;
        QObject::connect(&list, &CheckList::scanRecorded, [&](const ScanOutcome& o) { last = o; });
        list.scan(QStringLiteral("2"));
        EXPECT_EQ(last.title, QStringLiteral("two"));
        // Sent from the queue, then followed back into the list.
        EXPECT_TRUE(followUntil(list, [&] { return list.count() == 2; }));
        QDeadlineTimer deadline(30000);
        EXPECT_EQ(list.progress().confirmed, 2);
        list.scan(QStringLiteral("77"));
        EXPECT_EQ(last.check, ScanOutcome::Check::Unknown);
        EXPECT_FALSE(last.alert.isEmpty()) << "the unknown number calls for its box";
        // The data module's own finders, on the same server.
        ASSERT_TRUE(dm.SetDatabase());
        EXPECT_TRUE(dm.BookFind(QStringLiteral("3")));
        // Closing does not wait for the sender: the scan is on the server first.
        while (list.waiting() > 0 && !deadline.hasExpired())
            QThread::msleep(20);
    }
    // Nothing was made beside what was there.
    Connection check(QStringLiteral("check"));
    server.configure(check, database);
    Statement st = check.prepare(QByteArrayLiteral(
        "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.columnInt64(0), 5)
        << "the three that were there, the list's generation and which PC made each row";
    EXPECT_EQ(check.tableName(QStringLiteral("chkTBL")).toLower(), QStringLiteral("chktbl"));
    Statement rows = check.prepare(
        (QStringLiteral("SELECT COUNT(*) FROM ") + check.sqlTable(QStringLiteral("chkTBL")))
            .toUtf8());
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt64(0), 3);
}

INSTANTIATE_TEST_SUITE_P(Servers, StoredNames,
                         ::testing::Values(Case{0, "book", "CHKTBL", "chksent"},
                                           Case{0, "BOOK", "chktbl", "ChkSent"},
                                           Case{1, "BOOK", "ChkTbl", "CHKSENT"}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return "lower_case_table_names_" +
                                    std::to_string(info.param.lowerCaseTableNames) + "_" +
                                    info.param.bookTable;
                         });

// Of two spellings of one name the exact one is taken; the choice among others is the same on
// every PC; a name not stored is given back as asked, and found once it is made.
TEST(TableNames, ExactFirstThenAnyCaseThenAsAsked) {
    QStringList stored{QStringLiteral("Book"), QStringLiteral("BOOK"), QStringLiteral("book")};
    int reads = 0;
    const TableNames::Reader read = [&] {
        ++reads;
        return stored;
    };
    TableNames names;
    EXPECT_EQ(names.resolve(QStringLiteral("BOOK"), read), QStringLiteral("BOOK"));
    EXPECT_EQ(names.resolve(QStringLiteral("bOOK"), read), QStringLiteral("BOOK"));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(names.resolve(QStringLiteral("chkTBL"), read), QStringLiteral("chkTBL"));
    EXPECT_EQ(reads, 2) << "a name not among them is looked for again";
    stored << QStringLiteral("CHKTBL");
    EXPECT_EQ(names.resolve(QStringLiteral("chkTBL"), read), QStringLiteral("CHKTBL"));
}

} // namespace

// The shared list's answers come back through the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return rc;
}
