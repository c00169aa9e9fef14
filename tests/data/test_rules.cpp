/*
 * Exercises the rules TDM applies to library data: completing ISBNs, calculated fields, the row
 * limit of the code tables, the finders, the reservation query, dropping tables and waiting.
 * RulesTest creates a library database and points FDConnectionMain at it; its sql() writes rows
 * through that connection, and the tables and queries of the module then read them back.
 * FinderTest adds a fixed set of rows on top. The Delay test stands outside the fixtures and
 * builds its own application object, because it needs Qt to deliver timer events.
 */
#include "DataFolder.h"
#include "FinderCases.h"
#include "SampleDatabases.h"
#include "data/DbError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this overload by argument-dependent lookup, so it has to stand in the global
// namespace beside QString; inside the unnamed namespace below it would be missed and failures
// would not show the text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString s(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct RulesTest : ::testing::Test {
    // Must stay the first member: dm and library are initialised from it, and members are
    // initialised in the order of their declaration.
    DataFolder folder;
    TDM& dm = folder.dm();
    QString library = folder.file(QStringLiteral("VelNData.db3"));

    void SetUp() override {
        createLibraryDatabase(library);
        dm.FDConnectionMain.setDatabase(library);
    }
    // Takes several statements separated by semicolons, which the code table test uses to wrap its
    // inserts in one transaction.
    void sql(const QString& text) { dm.FDConnectionMain.execute(text); }
};

// Only the digits count. Nine get 978 in front, ten lose their old check digit first, and from
// twelve on the first twelve are used. The check digit is then computed with weights 1 and 3:
// 978400310101 sums to 62, so 8 is added to reach 70. Fewer than nine digits, or eleven, return
// the input as it came, spaces included.
TEST_F(RulesTest, CalcISBN13CompletesNineTenTwelveOrMoreDigits) {
    const std::pair<const char*, const char*> cases[] = {
        {"4-00-310101-4", "9784003101018"},
        {"400310101", "9784003101018"},
        {" ISBN4-00-310101-X ", "9784003101018"},
        {"978-4-00-310101-9", "9784003101018"},
        {"978400310101", "9784003101018"},
        {"9784003101011234", "9784003101018"}, // 16 digits: first 12, check recomputed
        {"\t400310101\r\n", "9784003101018"},  // control characters trimmed
        {"978000000004", "9780000000040"},     // weighted sum 50: check digit 0
        {"９７８－４－００－３１０１０１－９", "9784003101018"}, // full-width digits count
        {"4-00-31010１-4", "9784003101018"}, // one full-width digit among ASCII ones
        {"", ""},
        {"abc", "abc"},
        {"12345678", "12345678"},           // too few digits: unchanged
        {" 12345678901 ", " 12345678901 "}, // 11 digits: unchanged, untrimmed
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(dm.CalcISBN13(s(in)), s(out)) << in;
}

// Unlike CalcISBN13, this field counts characters and not digits. 978-4-00-310 has twelve
// characters, and with each hyphen as 0 in its place the weighted sum is 52, so the check digit is
// 8. Any other length leaves the field empty.
TEST_F(RulesTest, Isbn2CompletesExactlyTwelveStoredCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {"978400310101", "9784003101018"},
        {"978-4-00-310", "978-4-00-3108"}, // hyphens count as 0
        {"978000000004", "9780000000040"},
        {"978・40031010", ""}, // katakana middle dot after 978
        {"9784003101018", ""}, // 13 characters
        {"97840031010", ""},   // 11 characters
        {"", ""},
    };
    // Rows go in by the order of the cases, since the loop below steps through the table and the
    // array side by side.
    for (const auto& [isbn, expected] : cases)
        sql(QStringLiteral("INSERT INTO BOOK(ISBN) VALUES ('%1')").arg(s(isbn)));
    // Comes last, so it accounts for the one extra record and is the row the cursor rests on after
    // the inner loop.
    sql(QStringLiteral("INSERT INTO BOOK(ISBN) VALUES (NULL)"));

    dm.SQLiteConnection.setDatabase(library);
    for (Table* t : {&dm.BOOK, &dm.UniTable1}) {
        t->open();
        ASSERT_EQ(t->recordCount(), int(std::size(cases)) + 1);
        for (const auto& [isbn, expected] : cases) {
            EXPECT_EQ(t->fieldByName(QStringLiteral("isbn2")).asString(), s(expected))
                << t->name().toStdString() << " " << isbn;
            EXPECT_TRUE(t->fieldByName(QStringLiteral("Phaiki")).asString().isEmpty());
            t->next();
        }
        EXPECT_TRUE(t->fieldByName(QStringLiteral("isbn2")).asString().isEmpty());
    }
    // BOOK_My is not opened here; only the presence of its calculation handler is checked.
    EXPECT_TRUE(bool(dm.BOOK_My.onCalcFields));

    // A record being edited shows the completed ISBN as soon as the ISBN is typed.
    dm.BOOK.append();
    dm.BOOK.fieldByName(QStringLiteral("ISBN")).setValue(QStringLiteral("978400310101"));
    EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("isbn2")).asString(),
              QStringLiteral("9784003101018"));
    dm.BOOK.fieldByName(QStringLiteral("ISBN")).setValue(QStringLiteral("9784003101018"));
    // A changed ISBN is calculated anew: thirteen characters are not completed, so the earlier
    // result has to disappear.
    EXPECT_TRUE(dm.BOOK.fieldByName(QStringLiteral("isbn2")).asString().isEmpty());
    dm.BOOK.cancel();
}

// Mode 4 shows seito_No and mode 5 shows NAME_ID; 0 and 3 leave the number blank. The value is
// text, so 00123 keeps its zeros.
TEST_F(RulesTest, PatronNumberFollowsTheMode) {
    sql(QStringLiteral("INSERT INTO name(NAME_ID, seito_No) VALUES ('123456', '00123')"));
    const std::pair<int, const char*> cases[] = {{0, ""}, {4, "00123"}, {5, "123456"}, {3, ""}};
    for (const auto& [mode, expected] : cases) {
        dm.patronNumberMode = mode;
        // Reopened so that the number is calculated under the mode just set.
        dm.NAME.close();
        dm.NAME.open();
        EXPECT_EQ(dm.NAME.fieldByName(s("利用者番号")).asString(), s(expected)) << mode;
    }
}

TEST_F(RulesTest, CodeTablesTakeTwentyRowsAndRefuseTheNextSilently) {
    struct Case {
        Table* table;
        const char* tableName;
        bool limited;
    };
    // HKN and HKNxxx work on the same database table, yet only HKN is limited: the limit belongs
    // to the component and not to the stored table.
    const Case cases[] = {{&dm.HKN, "HKN", true},
                          {&dm.UKEIRE, "UKEIRE", true},
                          {&dm.ZAIGEN, "ZAIGEN", true},
                          {&dm.HKNxxx, "HKN", false},
                          {&dm.Syozoku, "SYOZOKU", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table->name().toStdString());
        Table& t = *c.table;
        const QString name = s(c.tableName);
        // The DELETE gives each case exactly 19 rows. Without it HKNxxx would meet the 20 rows
        // left by the HKN case, and the inserted IDs could clash.
        QString rows = QStringLiteral("BEGIN; DELETE FROM ") + name + u';';
        for (int id = 1; id <= 19; ++id)
            rows += QStringLiteral("INSERT INTO %1 VALUES (%2, 'x');").arg(name).arg(id);
        sql(rows + QStringLiteral("COMMIT;"));
        t.open();
        t.append(); // the 20th
        t.field(0).setValue(20);
        t.post();
        EXPECT_EQ(t.recordCount(), 20);
        if (c.limited) {
            // The refusal comes from append() itself, before a new record exists, so the table is
            // still in Browse and there is nothing to cancel.
            EXPECT_THROW(t.append(), SilentAbort);
            EXPECT_EQ(t.state(), Table::State::Browse);
        } else {
            t.append();
            t.field(0).setValue(21);
            t.post();
        }
        EXPECT_EQ(t.recordCount(), c.limited ? 20 : 21);
        t.close();
    }
}

struct FinderTest : RulesTest {
    void SetUp() override {
        // The base set-up has to run first, because the rows need the tables it creates.
        RulesTest::SetUp();
        sql(QString::fromUtf8(FinderRows));
    }
};

TEST_F(FinderTest, FindersTellWhetherARowExistsAndKeepTheRowsOpen) {
    // Each case holds a pointer to a member function of TDM, so one loop can call all the finders
    // listed.
    for (const FinderCase& c : finderCases())
        EXPECT_EQ(std::invoke(c.finder, folder.dm(), s(c.argument)), c.found) << c.what;

    EXPECT_TRUE(dm.BookFind(QStringLiteral("2")));
    ASSERT_TRUE(dm.bookFQry.active());
    EXPECT_EQ(dm.bookFQry.value(QStringLiteral("syomei2")).toString(), s("サンプル図書 2"));
    EXPECT_EQ(dm.bookFQry.sqlText(), QStringLiteral("SELECT * FROM Book WHERE book_ID=:ID"));

    EXPECT_TRUE(dm.yoyakuBook(QStringLiteral("3")));
    ASSERT_EQ(dm.yoyakuAddQry.recordCount(), 2);
    EXPECT_EQ(dm.yoyakuAddQry.value(QStringLiteral("yoyaku_No")).toInt(), 1);

    // For this argument the statement left in the query does not contain the number at all; it
    // asks for a fixed name_ID that finds no row.
    EXPECT_FALSE(dm.nameFind(QStringLiteral("1234567")));
    EXPECT_EQ(dm.nameFQry.sqlText(),
              QStringLiteral("SELECT * FROM name WHERE name_ID='xxxxxxxxxxxxxxx'"));
}

TEST_F(FinderTest, AnArgumentThatIsNoNumberFailsAndLeavesTheQueryClosed) {
    // Opens the query first, so that the first failing call below shows it closes a query that was
    // open.
    ASSERT_TRUE(dm.BookFind(QStringLiteral("1")));
    for (const char* argument : {"", "abc", "book_ID", "1 OR 1=1", "0; DROP TABLE BOOK"}) {
        EXPECT_THROW(dm.BookFind(s(argument)), DbError) << argument;
        EXPECT_FALSE(dm.bookFQry.active()) << argument;
    }
    EXPECT_THROW(dm.kashiFind(QStringLiteral("1 OR kashiFlg=0")), DbError);
    EXPECT_THROW(dm.ndcFind(QString()), DbError);
    // A refused argument must not spoil the query for the next valid call.
    EXPECT_TRUE(dm.BookFind(QStringLiteral("3")));
}

TEST_F(FinderTest, ReservationListQueryIsSetUpAndRunsOnTheOpenDatabase) {
    Query& q = dm.YoyakuFindQry;
    EXPECT_EQ(
        q.sqlLines(),
        QStringList({QStringLiteral("Select yoyakuDTime, Book_ID,Name_ID From yoyaku"),
                     QStringLiteral(" where Book_ID=:PM1 or (ISBN_ID=:PM2 AND (ISBN_ID<>'' AND "
                                    "ISBN_ID is NOT NULL) )"),
                     QStringLiteral(" Order By YoyakuDTime")}));
    EXPECT_EQ(q.paramType(QStringLiteral("PM1")), QMetaType::Int);
    EXPECT_EQ(q.param(QStringLiteral("PM1")), QVariant(1));
    EXPECT_EQ(q.paramType(QStringLiteral("PM2")), QMetaType::QString);
    EXPECT_TRUE(q.param(QStringLiteral("PM2")).toString().isEmpty());

    q.prepare();
    EXPECT_TRUE(q.prepared());
    q.setParam(QStringLiteral("PM1"), 3);
    q.setParam(QStringLiteral("PM2"), QStringLiteral("978400310101"));
    q.open();
    QStringList order;
    for (q.first(); !q.eof(); q.next())
        order << q.value(QStringLiteral("Book_ID")).toString() + u'/' +
                     q.value(QStringLiteral("yoyakuDTime")).toString().left(10);
    // PM1 is 3, so the row of book 1 can only have come in through the ISBN condition. The rows of
    // both conditions are merged and sorted by date.
    EXPECT_EQ(order, QStringList({QStringLiteral("1/2024-05-01"), QStringLiteral("3/2024-05-02"),
                                  QStringLiteral("3/2024-05-03")}));

    // An empty ISBN matches no reservation, not even those stored with an empty one.
    q.setParam(QStringLiteral("PM1"), 0);
    q.setParam(QStringLiteral("PM2"), QStringLiteral(""));
    // The query is still open from the run before; opening it again has to apply the new
    // parameters, or the three old rows would remain.
    q.open();
    EXPECT_EQ(q.recordCount(), 0);
}

// The argument is taken as one whole table name, whatever characters it holds. "t1; DROP TABLE
// head" therefore matches nothing and gives false, while the table really called "x; DROP TABLE
// head" goes and head stays. A table already dropped and a null name give false too.
TEST_F(RulesTest, DropTableDropsExactlyTheNamedTable) {
    Connection& hm = dm.FDConnectionHM;
    hm.execute(QStringLiteral("CREATE TABLE head (ID INTEGER); CREATE TABLE t1 (x);"
                              "CREATE TABLE \"x; DROP TABLE head\" (y);"));
    // Asks SQLite's own catalogue, so the outcome does not rest on what DropTable returns.
    auto tables = [&] {
        Query q(hm, QStringLiteral("q"));
        q.setSql(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        q.open();
        QStringList names;
        for (q.first(); !q.eof(); q.next())
            names << q.value(QStringLiteral("name")).toString();
        return names;
    };
    EXPECT_TRUE(dm.DropTable(QStringLiteral("t1")));
    EXPECT_FALSE(dm.DropTable(QStringLiteral("t1")));
    EXPECT_FALSE(dm.DropTable(QStringLiteral("t1; DROP TABLE head")));
    EXPECT_TRUE(dm.DropTable(QStringLiteral("x; DROP TABLE head")));
    EXPECT_EQ(tables(), QStringList({QStringLiteral("head")}));
    EXPECT_FALSE(dm.DropTable(QString()));
}

TEST(Delay, ZeroReturnsAtOnceAndAWaitKeepsHandlingEvents) {
    // QCoreApplication refers to argc and argv for its whole life, so they are declared before it
    // and outlive it.
    int argc = 1;
    char name[] = "test_rules";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    DataFolder folder;

    bool handled = false;
    // A zero timer fires only once events are processed. It stays pending through Delay(0), which
    // returns without handling events, and fires during Delay(30).
    QTimer::singleShot(0, &app, [&] { handled = true; });
    folder.dm().Delay(0);
    EXPECT_FALSE(handled);

    QElapsedTimer clock;
    clock.start();
    folder.dm().Delay(30);
    EXPECT_TRUE(handled);
    EXPECT_GE(clock.elapsed(), 30);
}

} // namespace
