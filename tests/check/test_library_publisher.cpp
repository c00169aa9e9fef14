// The library sent from this PC's file to the shared list's server: the book table, storage
// places and loans as the file holds them; the server's copy whole and in use until the new
// one is complete; a cancelled run leaving it as it was; the stored names of a server that
// compares names exactly; one run at a time on a server; the command for a script. Real servers
// (Debian's mariadbd).
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/LibraryPublisher.h"
#include "check/PublishCommand.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <QCoreApplication>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Reads the first column of the first row as a number. A query without rows gives -1, which no
// count can equal, so it fails the caller's comparison.
qint64 number(Connection& c, const QString& sql) {
    Statement st = c.prepare(sql.toUtf8());
    return st.step() ? st.columnInt64(0) : -1;
}

// Names come back as the server stores them, from the connection's current database. They are
// sorted so that whole lists can be compared, which also reveals a working table left behind.
QStringList tablesOf(Connection& c) {
    QStringList names;
    Statement st = c.prepare(QByteArrayLiteral(
        "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() "
        "ORDER BY TABLE_NAME"));
    while (st.step())
        names << st.column(0).toString();
    return names;
}

// Debian's default: names stored and compared as written.
MariaDbServer& exactNames() {
    // Started by the first test that asks and then kept for the others, as starting a server is
    // slow. The name setting belongs to the server as a whole, so these tests need one of their
    // own instead of the shared one.
    static std::unique_ptr<MariaDbServer> server;
    if (!server) {
        MariaDbServer::Options o;
        o.lowerCaseTableNames = 0;
        server = std::make_unique<MariaDbServer>(o);
    }
    return *server;
}

// The file holds 2500 books, two storage places and two loans, 2504 rows in all, the total that
// the tests expect. Book 2 is discarded through a text flag, book 3 has a call number with a
// Japanese letter, and one loan has a null flag.
struct Publisher : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction user;
    QString file = folder.file(QStringLiteral("Varov/VelNData.db3"));
    Connection library{QStringLiteral("library")};

    void SetUp() override {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createLibraryDatabase(file);
        addBooks(file, 2500); // more than one batch
        library.setDatabase(file);
        library.execute(
            QStringLiteral("UPDATE BOOK SET haikiF = 'True' WHERE BOOK_ID = 2;"
                           "UPDATE BOOK SET seikyu = '913.6/ア' WHERE BOOK_ID = 3;"
                           "INSERT INTO HKN(HKN_ID, HKN) VALUES (1, '開架'), (2, '書庫');"
                           "INSERT INTO kashibo(BOOK_ID, kashiFlg) VALUES (4, '1'), (5, NULL)"));
    }
};

TEST_F(Publisher, TheServersCopyStaysWholeUntilTheNewOneIsSwappedIn) {
    MariaDbServer& server = exactNames();
    // The server's previous copy, in names of another case than the file's.
    const QString database = server.newDatabaseName();
    server.adminExec(QStringLiteral("CREATE DATABASE %1; USE %1;"
                                    "CREATE TABLE BOOK (BOOK_ID INT PRIMARY KEY, syomei2 TEXT);"
                                    "INSERT INTO BOOK VALUES (1, 'old'), (2, 'old'), (3, 'old');")
                         .arg(database));
    Connection target(QStringLiteral("target")), reader(QStringLiteral("reader"));
    // Publishing and looking on use two connections. The reader therefore sees what any other PC
    // would see during the run, not the state inside the publishing session.
    server.configure(target, database);
    server.configure(reader, database);

    int calls = 0;
    qint64 seenWhileLoading = -1;
    const LibraryPublisher::Result r =
        LibraryPublisher::publish(library, target, [&](const LibraryPublisher::Progress& p) {
            // Counts once, at the first report, when loading is under way and the swap has not
            // happened. The three old books must still be there; 0 or part of 2500 would mean that
            // the table in use was being refilled.
            if (++calls == 1)
                seenWhileLoading = number(reader, QStringLiteral("SELECT COUNT(*) FROM BOOK"));
            EXPECT_LE(p.done, p.total);
            return true;
        });
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(seenWhileLoading, 3) << "the old copy is in use while the new one loads";
    // Books, storage places and loans together, not books alone.
    EXPECT_EQ(r.rows, 2500 + 2 + 2);
    EXPECT_EQ(tablesOf(reader), (QStringList{QStringLiteral("BOOK"), QStringLiteral("HKN"),
                                             QStringLiteral("kashibo")}))
        << "the stored name kept, nothing left over";
    EXPECT_EQ(number(reader, QStringLiteral("SELECT COUNT(*) FROM BOOK")), 2500);

    // Values as the file holds them: text flags stay text, numbers numbers.
    Statement st = reader.prepare(QByteArrayLiteral(
        "SELECT syomei2, haikiF, seikyu FROM BOOK WHERE BOOK_ID IN (2, 3) ORDER BY BOOK_ID"));
    // The rows come in order of number, so the first is book 2 with its text flag and the second
    // is book 3 with its call number.
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toString(), QStringLiteral("サンプル図書 2"));
    EXPECT_EQ(st.column(1).toString(), QStringLiteral("True"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(2).toString(), QStringLiteral("913.6/ア"));
    EXPECT_EQ(number(reader, QStringLiteral("SELECT COUNT(*) FROM kashibo WHERE kashiFlg = '1'")),
              1);

    // The check window on that server reads the new library.
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    TDM& dm = folder.dm();
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(list.lookupReady());
    // 2500 less the one discarded book. The flag reaches the server as the text True and must
    // still count as set there, while book 4, out on loan, remains in the number.
    EXPECT_EQ(list.progress().held, 2499) << "book 2 is discarded";
}

TEST_F(Publisher, ACancelledOrFailedRunLeavesTheServerAsItWas) {
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = makeServerLibrary(server, 7);
    Connection target(QStringLiteral("target"));
    server.configure(target, database);
    const QStringList before = tablesOf(target);

    // A callback that returns false asks for the run to stop. That happens once 1000 is reached,
    // well short of the 2504 rows, so there is partly loaded data to clear away.
    const LibraryPublisher::Result r = LibraryPublisher::publish(
        library, target, [](const LibraryPublisher::Progress& p) { return p.done < 1000; });
    EXPECT_TRUE(r.cancelled);
    // The list of tables shows that the working tables are gone; the count after it shows that the
    // seven old books are untouched.
    EXPECT_EQ(tablesOf(target), before);
    EXPECT_EQ(number(target, QStringLiteral("SELECT COUNT(*) FROM Book")), 7);

    // A file without a book table: refused before anything is made.
    library.execute(QStringLiteral("DROP TABLE BOOK"));
    // A failure is thrown, while a cancelled run comes back as a result. Callers have to handle
    // both.
    EXPECT_THROW(LibraryPublisher::publish(library, target), DbError);
    EXPECT_EQ(tablesOf(target), before);
}

TEST_F(Publisher, ATableTheServerLacksIsMadeUnderTheFilesName) {
    MariaDbServer& server = exactNames();
    const QString database = server.newDatabaseName();
    // The database is empty, so there is no stored name to keep and the file's own has to be used.
    // This server takes BOOK and Book for two different tables, which is why the exact spelling
    // matters.
    server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
    Connection target(QStringLiteral("target"));
    server.configure(target, database);
    LibraryPublisher::publish(library, target);
    // As the file and the server's schema name them: a program that names BOOK finds it.
    Connection reader(QStringLiteral("reader"));
    server.configure(reader, database);
    EXPECT_EQ(tablesOf(reader), (QStringList{QStringLiteral("BOOK"), QStringLiteral("HKN"),
                                             QStringLiteral("kashibo")}));
    EXPECT_EQ(number(reader, QStringLiteral("SELECT COUNT(*) FROM BOOK")), 2500);
}

TEST_F(Publisher, OneRunAtATimeTheSecondToldWhoIsPublishing) {
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = makeServerLibrary(server, 7);
    // Another PC's library, smaller.
    const QString small = folder.file(QStringLiteral("small.db3"));
    createLibraryDatabase(small);
    addBooks(small, 30);
    Connection other(QStringLiteral("other"));
    other.setDatabase(small);

    // The first run waits half-way until the second has tried.
    std::promise<void> loading, tried;
    // The two promises fix the order: the first run reports that it is loading, the second tries,
    // and only then may the first go on. No sleeping is involved, so the overlap does not depend
    // on timing.
    std::shared_future<void> triedOnce = tried.get_future().share();
    // The async policy is needed: a deferred task would not start before get(), and the wait for
    // loading would never end. The target connection is made inside the task, so it is used by the
    // thread that created it.
    auto first = std::async(std::launch::async, [&] {
        Connection target(QStringLiteral("first"));
        server.configure(target, database);
        bool told = false;
        return LibraryPublisher::publish(library, target, [&](const LibraryPublisher::Progress&) {
            // The callback runs many times, and setting a promise a second time throws, so the
            // signal is sent at the first report only.
            if (!told) {
                told = true;
                loading.set_value();
                triedOnce.wait();
            }
            return true;
        });
    });
    // From here the first run is known to be inside publish, held in its callback, so the second
    // meets a run in progress.
    loading.get_future().wait();
    Connection second(QStringLiteral("second"));
    server.configure(second, database);
    try {
        // Has to be refused, not made to wait: the first run stands still until this attempt is
        // over, so a publish that queued behind it would hang the test.
        LibraryPublisher::publish(other, second);
        ADD_FAILURE() << "a second run went on while the first one loaded";
    } catch (const PublishFailed& e) {
        // Both runs come from this machine, so the other PC is named by the local address. The
        // message must also name the database and say that nothing was sent from here.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ほかのPC（127.0.0.1）が図書データを")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(database));
        EXPECT_TRUE(e.message().contains(QStringLiteral("このPCからは送っていません")));
    }
    // Lets the first run continue. It has to come before first.get(), which would otherwise wait
    // for a run that is itself waiting.
    tried.set_value();
    const LibraryPublisher::Result r = first.get();
    EXPECT_EQ(r.rows, 2500 + 2 + 2);
    Connection reader(QStringLiteral("reader"));
    server.configure(reader, database);
    EXPECT_EQ(number(reader, QStringLiteral("SELECT COUNT(*) FROM Book")), 2500)
        << "one library whole, nothing of the other";
    // Working tables carry _bc in their names, as in kashibo_bcnew, so neither the finished run
    // nor the refused one has left any.
    EXPECT_FALSE(tablesOf(reader).join(u' ').contains(QStringLiteral("_bc")));

    // Once the first is done, the second may run, and its library is the server's then.
    EXPECT_EQ(LibraryPublisher::publish(other, second).rows, 30);
    EXPECT_EQ(number(reader, QStringLiteral("SELECT COUNT(*) FROM Book")), 30);
}

TEST_F(Publisher, AFailedRunSaysInJapaneseThatTheServerKeptItsCopy) {
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = makeServerLibrary(server, 7);
    Connection target(QStringLiteral("target"));
    server.configure(target, database);
    // A table loaded beside the server's copy goes away before the swap.
    try {
        LibraryPublisher::publish(library, target, [&](const LibraryPublisher::Progress& p) {
            // Makes the run fail late, while the loans are being sent and other tables may already
            // be loaded. Case is ignored because the report may spell the table's name either way.
            if (p.table.compare(QStringLiteral("kashibo"), Qt::CaseInsensitive) == 0)
                server.adminExec(QStringLiteral("DROP TABLE %1.kashibo_bcnew").arg(database));
            // Keeps the run going, so that it ends through the missing table and not as a
            // cancelled one.
            return true;
        });
        ADD_FAILURE() << "no error";
    } catch (const PublishFailed& e) {
        // The first line is for the librarian: which server and database, and that the old data is
        // still in place. At least one more line has to follow it.
        const QStringList lines = e.message().split(QStringLiteral("\r\n"));
        EXPECT_TRUE(
            lines[0].startsWith(QStringLiteral("図書データをサーバー 127.0.0.1 のデータベース ")))
            << e.message().toStdString();
        EXPECT_TRUE(lines[0].contains(QStringLiteral("サーバーの図書データは前のままです。")));
        EXPECT_GE(lines.size(), 2);
    }
    // The message's promise is checked against the server itself: the seven old books are still
    // there.
    EXPECT_EQ(number(target, QStringLiteral("SELECT COUNT(*) FROM Book")), 7);
}

TEST_F(Publisher, TheCommandSaysWhatItDidAndEndsWithItsCode) {
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = server.newDatabaseName();
    server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
    const QString data = folder.path() + u'/';
    // Runs the command with its output going to a temporary file and returns the text, with the
    // exit code through the argument. The command writes through a handle of its own, which is
    // closed first so that buffered text reaches the file; the reading handle still stands at the
    // start.
    auto run = [&](int& code) {
        QTemporaryFile out;
        out.open();
        std::FILE* f = std::fopen(QFile::encodeName(out.fileName()).constData(), "w");
        code = PublishLibraryCommand(data, f);
        std::fclose(f);
        return QString::fromUtf8(out.readAll());
    };
    // Starts at a value that neither run is expected to give, so a code that was never set would
    // show.
    int code = -1;
    run(code);
    EXPECT_EQ(code, 1) << "this PC is not set up for a server";

    // The same call now succeeds with nothing changed but the settings, so the command reads them
    // on each run.
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    const QString said = run(code);
    EXPECT_EQ(code, 0) << said.toStdString();
    // The number reported is all rows sent, 2500 + 2 + 2, while the count on the server below is
    // of books alone.
    EXPECT_TRUE(said.contains(QStringLiteral("2504 件"))) << said.toStdString();
    Connection target(QStringLiteral("target"));
    server.configure(target, database);
    EXPECT_EQ(number(target, QStringLiteral("SELECT COUNT(*) FROM Book")), 2500);
}

} // namespace

// The shared list's answers come back through the event loop.
int main(int argc, char** argv) {
    // Has to exist before the first test runs, since the tests wait for answers that arrive as
    // events.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    // The shared server is let go while the application object still exists, and the result of the
    // tests is kept in rc for the exit code.
    MariaDbServer::releaseShared();
    return rc;
}
