// The holdings rule: the SQL and the C++ forms agree on every way a flag is stored.
#include "check/Holdings.h"
#include "data/Sqlite.h"

#include <gtest/gtest.h>

namespace {

// One way of writing a flag and the answer expected for it in each kind of column. The same
// literal goes into both columns.
struct Stored {
    const char* literal; // as SQL writes it
    bool plain;          // set, in a column without type
    bool boolean;        // set, in a BOOLEAN column (numeric texts become numbers there)
};

// Only a value of one or the word true counts, so 2 and -1 are not set. The text '1.0' differs by
// column: without a type it stays text and is not set, while BOOLEAN has numeric affinity and
// turns it into 1. A blob is never converted, so x'01' is not set in either.
const Stored Values[] = {
    {"NULL", false, false}, {"1", true, true},       {"0", false, false},
    {"'1'", true, true},    {"'0'", false, false},   {"'True'", true, true},
    {"'true'", true, true}, {"'TRUE'", true, true},  {"'False'", false, false},
    {"''", false, false},   {"'yes'", false, false}, {"2", false, false},
    {"-1", false, false},   {"1.0", true, true},     {"'1.0'", false, true},
    {"' 1'", false, true},  {"x'01'", false, false},
};

SqliteHandle memoryDatabase() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    return SqliteHandle(db);
}

TEST(Holdings, FlagIsSetTheSameWayInSqlAndCpp) {
    const SqliteHandle db = memoryDatabase();
    sqlite3_exec(db.get(), "CREATE TABLE t(v, b BOOLEAN)", nullptr, nullptr, nullptr);
    for (const Stored& s : Values) {
        SCOPED_TRACE(s.literal);
        // The literal is spliced into the SQL so that SQLite itself picks the storage class. The
        // DELETE keeps a single row in the table, so the one step below reads the value just
        // inserted.
        const QByteArray insert = QByteArray("DELETE FROM t; INSERT INTO t VALUES (") + s.literal +
                                  ", " + s.literal + ")";
        ASSERT_EQ(sqlite3_exec(db.get(), insert.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        // Columns 0 and 2 are the raw values for the C++ form; 1 and 3 are the SQL form's answers
        // for the same values.
        Statement st(db.get(),
                     QStringLiteral("SELECT v, %1, b, %2 FROM t")
                         .arg(FlagSetSql(QStringLiteral("v")), FlagSetSql(QStringLiteral("b")))
                         .toUtf8());
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.columnInt64(1), s.plain ? 1 : 0);
        EXPECT_EQ(IsFlagSet(st.column(0)), s.plain);
        EXPECT_EQ(st.columnInt64(3), s.boolean ? 1 : 0);
        EXPECT_EQ(IsFlagSet(st.column(2)), s.boolean);
    }
    EXPECT_TRUE(IsFlagSet(QVariant(true)));
    EXPECT_FALSE(IsFlagSet(QVariant(false)));
}

TEST(Holdings, HeldMeansNeitherFlagSet) {
    const SqliteHandle db = memoryDatabase();
    // Books 1 and 2 are held, the second with flags stored as 'False' and 0. Book 3 has the first
    // flag set, book 4 the second and book 5 both.
    sqlite3_exec(db.get(),
                 "CREATE TABLE BOOK(BOOK_ID INTEGER PRIMARY KEY, haikiF BOOLEAN, sakujoF BOOLEAN);"
                 "INSERT INTO BOOK VALUES (1, NULL, NULL), (2, 'False', 0), (3, 1, NULL),"
                 "(4, NULL, 'True'), (5, 'true', 1)",
                 nullptr, nullptr, nullptr);
    Statement st(db.get(), (QStringLiteral("SELECT BOOK_ID, haikiF, sakujoF, ") + HeldSql() +
                            QStringLiteral(" FROM BOOK ORDER BY BOOK_ID"))
                               .toUtf8());
    QList<qint64> held;
    while (st.step()) {
        EXPECT_EQ(st.columnInt64(3) != 0, IsHeld(st.column(1), st.column(2)));
        if (st.columnInt64(3))
            held << st.columnInt64(0);
    }
    EXPECT_EQ(held, (QList<qint64>{1, 2}));
}

} // namespace
