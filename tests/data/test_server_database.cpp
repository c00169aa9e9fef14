// The main library database on a MariaDB server: the choice of the database on kind 2, and the
// data module's tables and finders on the server behaving as on the SQLite file. A real server
// (Debian's mariadbd) runs for the whole program.
#include "DataFolder.h"
#include "FinderCases.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/ServerCertificate.h"

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// Checks that the data module behaves alike on two engines by running the same assertions twice,
// each time against a fresh database filled with the same rows, once as an SQLite file and once on
// the server. A second group of tests covers what only the server has: it writes a settings row,
// calls SetDatabase and compares the connection, the dialogs shown and the row left behind. Dialog
// answers are scripted, so those tests run without a user. The server process is shared by both
// groups, so a test that needs a database there takes a new name for it. The printing overloads
// stand outside the unnamed namespace because gtest finds them through the argument's type.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Prints a fixed word where the password belongs, so a failed comparison does not put it in the
// test log. Two settings that differ only in the password therefore print alike.
void PrintTo(const UserInteraction::ServerSettings& st, std::ostream* os) {
    *os << QString(st.hostName + u' ' + st.userName + QStringLiteral(" (password) ") +
                   QString::number(st.port) + u' ' + st.databaseName)
               .toStdString();
}

namespace {

using Settings = UserInteraction::ServerSettings;
using Result = UserInteraction::ServerDialogResult;

QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Gives the first column of the first record. No record gives an invalid QVariant, which reads as
// 0 or as empty text, so a caller that expects such a value cannot tell it from a missing row.
QVariant one(Connection& c, const QString& sql) {
    Query q(c, QStringLiteral("one"));
    q.setSql(sql);
    q.open();
    return q.isEmpty() ? QVariant() : q.value(q.columnNames().value(0));
}

// ---- the same behaviour on both engines ----

enum class Engine { File, Server };

// The result becomes the last part of the test's name, where gtest accepts only letters, digits
// and underscores and needs a different name for each parameter.
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
    return info.param == Engine::File ? "SQLiteFile" : "MariaDbServer";
}

// gtest builds a new fixture for each test and engine, so changes made by one test do not reach
// the next. folder has to be declared first: dm and main are references obtained through it, and
// members are initialized in order of declaration.
struct BothEngines : ::testing::TestWithParam<Engine> {
    DataFolder folder;
    TDM& dm = folder.dm();
    Connection& main = dm.FDConnectionMain;

    void SetUp() override {
        if (GetParam() == Engine::File) {
            const QString file = folder.file(QStringLiteral("VelNData.db3"));
            createLibraryDatabase(file);
            main.setDatabase(file);
        } else {
            MariaDbServer& server = MariaDbServer::shared();
            const QString database = server.newDatabaseName();
            // The database has to exist before the connection is pointed at it and the layout
            // script runs in it.
            server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
            server.configure(main, database);
            main.execute(schemaScript(QStringLiteral("library-schema-mariadb.sql")));
        }
        // Both engines get the same rows from the same text, so the expected values in the tests
        // need no case for the engine.
        main.execute(QString::fromUtf8(FinderRows));
    }

    // The values of `field` of every record of `t`, in its order, separated by commas.
    static QString column(Table& t, const char* field) {
        // Walks the table's own cursor and leaves it at the end, so a caller has to position the
        // table again, for example with findKey, before it reads a field.
        QStringList out;
        for (t.first(); !t.eof(); t.next())
            out << t.fieldByName(s(field)).asString();
        return out.join(u',');
    }
};

INSTANTIATE_TEST_SUITE_P(Engines, BothEngines, ::testing::Values(Engine::File, Engine::Server),
                         engineName);

TEST_P(BothEngines, EveryMainComponentOpensOnTheLayout) {
    for (Table* t :
         {&dm.BOOK, &dm.Book2, &dm.NAME, &dm.KASHIBO, &dm.YOYAKU, &dm.NDC, &dm.NDC2, &dm.HKN,
          &dm.HKNxxx, &dm.ZAIGEN, &dm.UKEIRE, &dm.Syozoku, &dm.RegTB, &dm.colorTbl}) {
        EXPECT_NO_THROW(t->open()) << t->name().toStdString();
        EXPECT_TRUE(t->active()) << t->name().toStdString();
    }
    // A component without declarations presents the table's columns, and only those.
    ASSERT_EQ(dm.NDC2.fieldCount(), 2);
    // Names are compared in upper case because only their spelling matters here, not the case in
    // which a layout declares them.
    EXPECT_EQ(dm.NDC2.field(0).fieldName().toUpper(), QStringLiteral("NDC_ID"));
    EXPECT_EQ(dm.NDC2.field(1).fieldName().toUpper(), QStringLiteral("NDC"));
    // The family's dormant server components stay closed.
    EXPECT_FALSE(dm.MariaConnection.connected());
    EXPECT_FALSE(dm.BOOK_My.active());
}

TEST_P(BothEngines, FindersTellWhetherARowExistsAndKeepTheRowsOpen) {
    for (const FinderCase& c : finderCases())
        EXPECT_EQ(std::invoke(c.finder, dm, s(c.argument)), c.found) << c.what;
    // The argument is text but has to be a number. Put into the statement unchecked, it would
    // match each row and report a book as found; instead the finder has to throw.
    EXPECT_THROW(dm.BookFind(QStringLiteral("1 OR 1=1")), DbError);

    EXPECT_TRUE(dm.BookFind(QStringLiteral("2")));
    EXPECT_EQ(dm.bookFQry.value(QStringLiteral("syomei2")).toString(), s("サンプル図書 2"));
    EXPECT_TRUE(dm.yoyakuBook(QStringLiteral("3")));
    // An assertion that stops the test, since the values below are read from the first of these
    // two records.
    ASSERT_EQ(dm.yoyakuAddQry.recordCount(), 2);
    EXPECT_EQ(dm.yoyakuAddQry.value(QStringLiteral("yoyaku_No")).toInt(), 1);
    // A stored date reads as the same text from both engines.
    EXPECT_EQ(dm.yoyakuAddQry.value(QStringLiteral("yoyakuDTime")).toString(),
              QStringLiteral("2024-05-03 10:00:00"));
}

TEST_P(BothEngines, RowsComeInIndexOrderAndAreFoundByKey) {
    dm.YOYAKU.open();
    // Read together, the two columns give the key pairs (1,1), (3,1), (3,2): ordered by book first
    // and by reservation number within the book.
    EXPECT_EQ(column(dm.YOYAKU, "Book_ID"), s("1,3,3"));
    EXPECT_EQ(column(dm.YOYAKU, "yoyaku_No"), s("1,1,2"));
    // The values go in the order of the key's columns, so this is book 3, reservation 2.
    EXPECT_TRUE(dm.YOYAKU.findKey({3, 2}));
    EXPECT_EQ(dm.YOYAKU.fieldByName(QStringLiteral("ISBN_ID")).asString(),
              QStringLiteral("978400310101"));

    dm.NAME.open();
    EXPECT_EQ(column(dm.NAME, "NAME_ID"), s("123456,654321"));
    EXPECT_TRUE(dm.NAME.findKey({QStringLiteral("654321")}));
    EXPECT_EQ(dm.NAME.fieldByName(QStringLiteral("seito_No")).asString(), QStringLiteral("00999"));

    dm.NDC.open();
    EXPECT_EQ(column(dm.NDC, "NDC"), s("総記,日本文学"));
    // A fractional key has to match exactly: 913.6 is found and the neighbouring 913.5 is not, so
    // findKey does not settle for the nearest record.
    EXPECT_TRUE(dm.NDC.findKey({913.6}));
    EXPECT_FALSE(dm.NDC.findKey({913.5}));

    dm.BOOK.open();
    EXPECT_TRUE(dm.BOOK.findKey({2}));
    EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("syomei2")).asString(), s("サンプル図書 2"));
    EXPECT_FALSE(dm.BOOK.findKey({99}));
}

TEST_P(BothEngines, RecordsAreAppendedEditedAndDeletedAlike) {
    const QDateTime registered(QDate(2024, 4, 1), QTime(9, 30));
    // Two characters repeated 400 times make 800 characters, which are 2400 bytes in UTF-8.
    const QString subject = QString(s("件名")).repeated(400); // beyond any first buffer
    Table& book = dm.BOOK;
    book.open();
    book.append();
    book.fieldByName(QStringLiteral("syomei2")).setValue(s("新しい本"));
    book.fieldByName(QStringLiteral("tourokubi")).setValue(registered);
    book.fieldByName(QStringLiteral("kakaku")).setValue(1234.5);
    book.fieldByName(QStringLiteral("kashidashiF")).setValue(true);
    book.fieldByName(QStringLiteral("kenmei1")).setValue(subject);
    book.fieldByName(QStringLiteral("ISBN")).setValue(QStringLiteral("978400310101"));
    book.post();
    // The test never sets BOOK_ID. The key given by the database has to be read back into the
    // record after post: books 1 to 3 exist, so it is 4.
    EXPECT_EQ(book.fieldByName(QStringLiteral("BOOK_ID")).asInteger(), 4); // the next number
    // recNo counts from 0, so the fourth record is number 3.
    EXPECT_EQ(book.recNo(), 3);

    // Reopening makes the checks below read what the database stored and not what the record still
    // held in memory.
    book.close();
    book.open();
    ASSERT_EQ(book.recordCount(), 4);
    ASSERT_TRUE(book.findKey({4}));
    EXPECT_EQ(book.fieldByName(QStringLiteral("tourokubi")).value().toDateTime(), registered);
    EXPECT_EQ(book.fieldByName(QStringLiteral("kakaku")).asFloat(), 1234.5);
    EXPECT_EQ(book.fieldByName(QStringLiteral("kashidashiF")).value(), QVariant(true));
    EXPECT_EQ(book.fieldByName(QStringLiteral("kenmei1")).asString(), subject);
    // Only ISBN was set, to 12 digits. The 13-digit form ends in the check digit: with weights 1
    // and 3 in turn the digits add up to 62, and 8 more make 70.
    EXPECT_EQ(book.fieldByName(QStringLiteral("isbn2")).asString(),
              QStringLiteral("9784003101018"));
    EXPECT_TRUE(book.fieldByName(QStringLiteral("haiki_date")).isNull());

    ASSERT_TRUE(book.findKey({2}));
    book.edit();
    book.fieldByName(QStringLiteral("syomei2")).setValue(s("書名を直した"));
    book.post();
    // Read by a separate query, so the change has to be in the database and not just in the
    // table's own record.
    EXPECT_EQ(one(main, QStringLiteral("SELECT syomei2 FROM BOOK WHERE BOOK_ID=2")).toString(),
              s("書名を直した"));

    ASSERT_TRUE(book.findKey({1}));
    book.deleteRecord();
    EXPECT_EQ(column(book, "BOOK_ID"), s("2,3,4"));
    EXPECT_FALSE(dm.BookFind(QStringLiteral("1")));

    // A text key: the row is found by the key, not by an integer.
    dm.NAME.open();
    ASSERT_TRUE(dm.NAME.findKey({QStringLiteral("123456")}));
    dm.NAME.edit();
    // Changing the key itself means that post has to look for the row under the old value, 123456,
    // while it writes the new one. The row then sorts last, as the next check shows.
    dm.NAME.fieldByName(QStringLiteral("NAME_ID")).setValue(QStringLiteral("999999"));
    dm.NAME.post();
    EXPECT_EQ(column(dm.NAME, "NAME_ID"), s("654321,999999"));

    // A record of defaults only still gets its own key.
    dm.Syozoku.open();
    // No field is set before post, so the insert has no values of its own to write and the key has
    // to come from the database.
    dm.Syozoku.append();
    dm.Syozoku.post();
    EXPECT_EQ(dm.Syozoku.recordCount(), 1);
    EXPECT_FALSE(dm.Syozoku.fieldByName(QStringLiteral("SYOZOKU_ID")).isNull());
}

TEST_P(BothEngines, APassThroughManyRowsReadsEveryRowInOrder) {
    // More rows than one read-ahead, in row-id order (BOOK) and in text-key order (name).
    QStringList books, patrons;
    // Books 1 to 3 and two patrons exist already. The loop adds 697 of each, which gives the 700
    // and 699 records expected below.
    for (int n = 4; n <= 700; ++n) {
        books << QStringLiteral("(%1, 'b%1')").arg(n);
        // The patron keys fall from 899996 to 899300 as n rises, so the rows are inserted in the
        // reverse of key order and insertion order cannot pass for index order.
        patrons << QStringLiteral("('%1', '%2')").arg(900000 - n).arg(n);
    }
    main.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2) VALUES ") + books.join(u',') +
                 QStringLiteral(";INSERT INTO name(NAME_ID, seito_No) VALUES ") +
                 patrons.join(u','));
    struct Case {
        Table* table;
        const char* key;
        const char* other;
    };
    for (const Case& c :
         {Case{&dm.BOOK, "BOOK_ID", "syomei2"}, Case{&dm.NAME, "NAME_ID", "seito_No"}}) {
        Table& t = *c.table;
        t.open();
        ASSERT_EQ(t.recordCount(), t.name() == u"BOOK" ? 700 : 699);
        QStringList walked, passed;
        for (t.first(); !t.eof(); t.next())
            walked << t.fieldByName(s(c.key)).asString() + u'=' +
                          t.fieldByName(s(c.other)).asString();
        // Positions count from 0 and forEachToEnd starts at the current record, so the pass has to
        // equal the walk without its first 10 entries.
        t.moveTo(10);
        // forEachToEnd hands over plain rows, so the positions of the two fields are looked up
        // once beforehand.
        const int key = t.fieldByName(s(c.key)).index(), other = t.fieldByName(s(c.other)).index();
        t.forEachToEnd([&](const std::vector<QVariant>& r) {
            passed << r[size_t(key)].toString() + u'=' + r[size_t(other)].toString();
        });
        EXPECT_EQ(passed, walked.mid(10)) << t.name().toStdString();
        QStringList sorted = walked;
        // Keys are padded to six digits so that comparing text gives number order: 000009 comes
        // before 000010, while 9 would come after 10. Patron keys have six digits already and are
        // not changed.
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.section(u'=', 0, 0).rightJustified(6, u'0') <
                   b.section(u'=', 0, 0).rightJustified(6, u'0');
        });
        EXPECT_EQ(walked, sorted) << t.name().toStdString();
    }
}

TEST_P(BothEngines, CachedChangesAndTransactionsAreAllOrNothing) {
    Table& ndc = dm.NDC;
    ndc.open();
    // From here on post only keeps a change in the table; applyUpdates sends the collected changes
    // to the database.
    ndc.setCachedUpdates(true);
    for (const double id : {100.0, 913.6}) { // the second is there already
        ndc.append();
        ndc.fieldByName(QStringLiteral("NDC_ID")).setValue(id);
        ndc.post();
    }
    // Record 100 is valid and comes first, and 913.6 then hits the existing key. The count of 2
    // below shows that 100 was not left behind.
    EXPECT_THROW(ndc.applyUpdates(), DbError);
    // Drops both refused records. Kept, the duplicate 913.6 would make the next applyUpdates fail
    // again.
    ndc.cancelUpdates();
    EXPECT_EQ(one(main, QStringLiteral("SELECT count(*) FROM NDC")).toInt(), 2);
    for (const double id : {100.0, 200.0}) {
        ndc.append();
        ndc.fieldByName(QStringLiteral("NDC_ID")).setValue(id);
        ndc.post();
    }
    ndc.applyUpdates();
    ndc.commitUpdates();
    EXPECT_EQ(column(ndc, "NDC_ID"), s("0,100,200,913.6"));

    main.startTransaction();
    main.execute(QStringLiteral("INSERT INTO HKN(HKN_ID, HKN) VALUES (2, 'a')"));
    main.rollback();
    EXPECT_FALSE(dm.hknFind(QStringLiteral("2")));
    main.startTransaction();
    // The same key is inserted again, which also needs the rolled back row to be really gone.
    main.execute(QStringLiteral("INSERT INTO HKN(HKN_ID, HKN) VALUES (2, 'a')"));
    main.commit();
    EXPECT_TRUE(dm.hknFind(QStringLiteral("2")));
}

TEST_P(BothEngines, ParametersAreBoundWhereverTheyStand) {
    // Colons, semicolons and quotes inside a literal are text, not parameters or ends.
    main.execute(
        QStringLiteral("INSERT INTO name(NAME_ID, NAME) VALUES (:id, ' :x ; ''y'' ') -- :z"),
        {{QStringLiteral("id"), QStringLiteral("777777")}});
    Query q(main, QStringLiteral("q"));
    q.setSql(QStringLiteral("SELECT NAME FROM name WHERE NAME_ID=:ID AND seito_No IS NULL"));
    q.setParam(QStringLiteral("ID"), QStringLiteral("777777"));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // The doubled quotes of the literal come back as single ones, and the colon and semicolon are
    // unchanged.
    EXPECT_EQ(q.value(QStringLiteral("NAME")).toString(), QStringLiteral(" :x ; 'y' "));
    // A value that looks like SQL is only ever a value.
    q.setParam(QStringLiteral("ID"), QStringLiteral("' OR ''='"));
    // Opening again runs the query with the new value. Pasted into the text, the value would turn
    // the condition into NAME_ID='' OR ''='' AND seito_No IS NULL, which matches the row 777777.
    q.open();
    EXPECT_TRUE(q.isEmpty());
}

// ---- what only the server kind has ----

struct ServerDatabase : ::testing::Test {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction user;

    void SetUp() override {
        // The settings database has to exist first, because both the stored options and the head
        // row are kept in it.
        createSettingsDatabase(folder.file(QStringLiteral("HM.db3")));
        // TLS verified against the test server's own certificate.
        dm.settings().setValue(AppSettings::ServerTlsCa, server.certificate());
    }

    Settings good(const QString& database) const {
        return {server.host(), server.user(), server.password(), server.port(), database};
    }
    // Only adds a row. storedHead expects exactly one, so a test that stores settings repeatedly
    // has to empty head in between.
    void storeHead(int kind, const Settings& st) {
        dm.FDConnectionHM.execute(
            QStringLiteral("INSERT INTO head(PM2, HostName, UserName, UserPW, portNo, DataBaseName,"
                           " PathName1) VALUES (:k, :h, :u, :p, :n, :d, 'C:\\Varov\\')"),
            {{QStringLiteral("k"), kind},
             {QStringLiteral("h"), st.hostName},
             {QStringLiteral("u"), st.userName},
             {QStringLiteral("p"), st.password},
             {QStringLiteral("n"), st.port},
             {QStringLiteral("d"), st.databaseName}});
    }
    Settings storedHead() {
        Query q(dm.FDConnectionHM, QStringLiteral("q"));
        q.setSql(QStringLiteral("SELECT * FROM head"));
        q.open();
        EXPECT_EQ(q.recordCount(), 1);
        return {q.value(QStringLiteral("HostName")).toString(),
                q.value(QStringLiteral("UserName")).toString(),
                q.value(QStringLiteral("UserPW")).toString(),
                q.value(QStringLiteral("portNo")).toInt(),
                q.value(QStringLiteral("DataBaseName")).toString()};
    }
};

TEST_F(ServerDatabase, KindTwoCreatesAMissingDatabaseThenOpensItWithoutCreatingAgain) {
    // A name that has to be quoted, backtick included.
    const QString name = server.newDatabaseName() + s(" 蔵書`x");
    storeHead(TDM::ServerKindMySQL, good(name));

    EXPECT_TRUE(dm.SetDatabase());
    EXPECT_TRUE(user.serverDialogs.empty());
    EXPECT_EQ(user.pathDialogs, 0);
    Connection& main = dm.FDConnectionMain;
    EXPECT_TRUE(main.connected());
    EXPECT_EQ(main.provider(), QStringLiteral("MySQL"));
    EXPECT_EQ(main.option(QStringLiteral("MySQL.UseUnicode")), QStringLiteral("True"));
    // AQry still holds the statement that created the database, with the backtick inside the name
    // doubled so that it does not end the quoted name.
    EXPECT_EQ(dm.AQry.sqlText(),
              QStringLiteral("CREATE DATABASE IF NOT EXISTS `") +
                  QString(name).replace(u'`', QStringLiteral("``")) +
                  QStringLiteral("` CHARSET utf8mb4 COLLATE utf8mb4_unicode_ci;"));
    // The server reports the name in lower case, so the expected name is lowered too.
    EXPECT_EQ(one(main, QStringLiteral("SELECT DATABASE()")).toString(), name.toLower());
    EXPECT_EQ(one(main, QStringLiteral("SELECT @@collation_database")).toString(),
              QStringLiteral("utf8mb4_unicode_ci"));
    main.execute(schemaScript(QStringLiteral("library-schema-mariadb.sql")));
    dm.BOOK.open();
    EXPECT_EQ(dm.BOOK.recordCount(), 0);

    // Emptied so that a second creation would leave its text here, and closed below so that
    // SetDatabase has to connect anew.
    dm.AQry.setSql(QString());
    main.close();
    EXPECT_TRUE(dm.SetDatabase());
    EXPECT_TRUE(dm.AQry.sqlText().isEmpty()); // there already: nothing created
    EXPECT_TRUE(user.serverDialogs.empty());
    EXPECT_FALSE(dm.MariaConnection.connected());
}

TEST_F(ServerDatabase, AWrongPasswordBringsTheDialogWithTheStoredSettings) {
    const QString wrongPassword = QStringLiteral("Wrong-pw-93x");
    // This database is named but not created by the test, so the successful second attempt has to
    // create it as well.
    Settings stored = good(server.newDatabaseName());
    stored.password = wrongPassword;
    storeHead(TDM::ServerKindMySQL, stored);
    const Settings typed = good(stored.databaseName);
    user.serverAnswers = {{Result::Stored, typed}};

    EXPECT_TRUE(dm.SetDatabase());
    ASSERT_EQ(user.serverDialogs.size(), 1u);
    EXPECT_EQ(user.serverDialogs[0].shown, stored);
    const QString reason = user.serverDialogs[0].reason;
    EXPECT_TRUE(reason.contains(QStringLiteral("Access denied"))) << reason.toStdString();
    // The server's reason is shown to the user, so it must not carry the password that was tried.
    EXPECT_FALSE(reason.contains(wrongPassword, Qt::CaseInsensitive)) << reason.toStdString();
    EXPECT_EQ(storedHead(), typed);
    EXPECT_TRUE(dm.FDConnectionMain.connected());
}

TEST_F(ServerDatabase, TheDialogStoresWhatItHoldsAndCancelEndsForGood) {
    Settings unreachable = good(server.newDatabaseName());
    unreachable.port = 1; // nothing listens there
    storeHead(TDM::ServerKindMySQL, unreachable);
    // The ports 1, 2 and 3 mark which settings are in use. Port 1 fails, the closed dialog stores
    // 2, the attempt with 2 fails and shows 2, and Cancel stores 3 and ends with SilentAbort.
    Settings closedWith = unreachable, cancelledWith = unreachable;
    closedWith.port = 2;
    cancelledWith.port = 3;
    user.serverAnswers = {{Result::Closed, closedWith}, {Result::Cancelled, cancelledWith}};

    EXPECT_THROW(dm.SetDatabase(), SilentAbort);
    ASSERT_EQ(user.serverDialogs.size(), 2u);
    EXPECT_EQ(user.serverDialogs[1].shown.port, 2); // the second attempt used what was stored
    EXPECT_TRUE(dm.cancelFlag);
    EXPECT_EQ(storedHead(), cancelledWith); // stored on Cancel too
    EXPECT_FALSE(dm.FDConnectionMain.connected());

    // After a cancel the next call has to end the same way before it tries the server or asks
    // again; the script holds no third answer.
    EXPECT_THROW(dm.SetDatabase(), SilentAbort);
    EXPECT_EQ(user.serverDialogs.size(), 2u); // no further attempt
}

TEST_F(ServerDatabase, OtherKindsKeepTheSqliteFile) {
    QDir().mkpath(folder.file(QStringLiteral("drive_c/Varov")));
    for (const int kind : {0, 1, 3}) {
        dm.FDConnectionHM.execute(QStringLiteral("DELETE FROM head"));
        storeHead(kind, good(QStringLiteral("unused")));
        EXPECT_TRUE(dm.SetDatabase()) << kind;
        EXPECT_EQ(dm.FDConnectionMain.provider(), QStringLiteral("SQLite")) << kind;
        EXPECT_TRUE(dm.FDConnectionMain.databaseFile().endsWith(QStringLiteral("VelNData.db3")));
    }
    EXPECT_TRUE(user.serverDialogs.empty());
}

TEST_F(ServerDatabase, ThePasswordIsInNoErrorText) {
    const QString password = server.password();
    Connection c(QStringLiteral("c"), QStringLiteral("MySQL"));
    struct Case {
        const char* what;
        std::function<void()> act;
    };
    const Case cases[] = {
        {"login refused",
         [&] {
             server.configure(c, QString());
             // The wrong password contains the right one, so a message that repeats what was typed
             // is caught by the check below.
             c.password = password + u'x';
             c.open();
         }},
        {"unknown database named like it",
         [&] {
             // Uses the password as the database name, because the server's message for an unknown
             // database quotes that name.
             server.configure(c, password);
             c.open();
         }},
        {"table named like it",
         [&] {
             server.configure(c, QString());
             c.execute(QStringLiteral("SELECT * FROM mysql.\"") + password + u'"');
         }},
        {"syntax error near it",
         [&] {
             server.configure(c, QString());
             c.execute(QStringLiteral("SELEC '") + password + u'\'');
         }},
    };
    for (const Case& k : cases) {
        // Stays empty when nothing is thrown, so a case that unexpectedly succeeds fails the first
        // check instead of passing unnoticed.
        QString message;
        try {
            k.act();
        } catch (const DbError& e) {
            message = e.message();
        }
        EXPECT_FALSE(message.isEmpty()) << k.what;
        // Case is ignored because the server may return a name in lower case, which would hide the
        // password from an exact search.
        EXPECT_FALSE(message.contains(password, Qt::CaseInsensitive)) << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("7qZ!t"), Qt::CaseInsensitive)) << k.what;
    }
}

TEST_F(ServerDatabase, ConnectionsUseTlsWithTheCertificateCheckedOrPinned) {
    Connection c(QStringLiteral("c"), QStringLiteral("MySQL"));
    server.configure(c, QString()); // the server's certificate as the authority
    // The server leaves this status value empty for a session without encryption, so any text in
    // it shows that TLS is in use.
    const QString cipher =
        QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
                       "VARIABLE_NAME='SSL_CIPHER'");
    EXPECT_FALSE(one(c, cipher).toString().isEmpty());

    // Another authority: refused.
    c.close();
    // The system's list of public authorities does not vouch for the test server's certificate, so
    // the open has to fail.
    c.setOption(QStringLiteral("MySQL.TLSCA"),
                QStringLiteral("/etc/ssl/certs/ca-certificates.crt"));
    EXPECT_THROW(c.open(), DbError);

    // No authority: the certificate has to be the one accepted before.
    c.setOption(QStringLiteral("MySQL.TLSCA"), QString());
    QString presented;
    try {
        c.open();
    } catch (const UntrustedCertificate& e) {
        presented = e.fingerprint;
        EXPECT_TRUE(e.pinned.isEmpty());
    }
    // A SHA-256 value has 32 bytes. Two hex digits each and a separator between them make 95
    // characters. An open that raised no UntrustedCertificate leaves the text empty and stops the
    // test here.
    ASSERT_EQ(presented.size(), 32 * 3 - 1);
    c.setOption(QStringLiteral("MySQL.TLSFingerprint"), presented);
    // The open above threw, so the query has to connect by itself, now with the accepted
    // fingerprint.
    EXPECT_FALSE(one(c, cipher).toString().isEmpty());
}

TEST_F(ServerDatabase, ALostSessionClosesItsDataSetsOnceAndThenReconnects) {
    const QString database = server.newDatabaseName();
    server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
    Connection& c = dm.FDConnectionMain;
    server.configure(c, database);
    c.execute(schemaScript(QStringLiteral("library-schema-mariadb.sql")));
    c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID) VALUES (1)"));
    dm.BOOK.open();

    // The session's own number is asked for through c, and the administrator's connection then
    // ends that session, so c learns of the loss only at its next statement.
    server.adminExec(QStringLiteral("KILL ") +
                     one(c, QStringLiteral("SELECT CONNECTION_ID()")).toString());
    EXPECT_THROW(one(c, QStringLiteral("SELECT 1")), ConnectionLost);
    EXPECT_TRUE(dm.BOOK.active());
    // The loss is reported a second time, and only now is BOOK closed. The call after that
    // reconnects and finds the book, but BOOK stays closed until it is opened again.
    EXPECT_THROW(dm.BookFind(QStringLiteral("1")), ConnectionLost);
    EXPECT_FALSE(dm.BOOK.active());
    EXPECT_TRUE(dm.BookFind(QStringLiteral("1")));
    dm.BOOK.open();
    EXPECT_EQ(dm.BOOK.recordCount(), 1);
}

} // namespace

// Takes the place of gtest's own main, so runTests has to run the tests, and its result becomes
// the exit code.
int main(int argc, char** argv) {
    return MariaDbServer::runTests(argc, argv);
}
