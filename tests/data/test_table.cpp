/*
 * Exercises Table against a real SQLite file with one small table, chkTBL: navigation and key
 * search, posting, cached updates, observer notices, the check of declared fields, and the state
 * machine. The fixture creates the table, checkList() builds a closed Table over it, and each test
 * opens that and drives it as a form would. What the Table shows is then compared with what the
 * database holds, read by countRows on the same connection or by storedRows on a second one. With
 * cached updates the two differ until applyUpdates, and the changes count as pending until
 * commitUpdates.
 */
#include "DataFolder.h"
#include "data/DbError.h"
#include "data/Table.h"

#include <gtest/gtest.h>

namespace {

// Members are destroyed in reverse order, so the connection goes before the folder that holds its
// file.
struct TableTest : ::testing::Test {
    DataFolder folder{false};
    Connection conn{QStringLiteral("c"), QStringLiteral("SQLite"),
                    {QStringLiteral("SQLite.ForceCreateDatabase=True")}};
    void SetUp() override {
        conn.setDatabase(folder.file(QStringLiteral("t.db3")));
        // AUTOINCREMENT keeps SQLite from giving out the key of a deleted last row again; the key
        // expected after a delete below depends on it.
        conn.execute(QStringLiteral(
            "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)"));
    }
    // The table is returned closed, so that a test can add observers or try operations before
    // open(). SNo is named as the key, which is what findKey searches.
    std::unique_ptr<Table> checkList() {
        auto t = std::make_unique<Table>(conn, QStringLiteral("FDTable1"), QStringLiteral("chkTBL"),
                                         QStringLiteral("SNo"));
        t->addField({QStringLiteral("SNo"), FieldType::AutoInc});
        t->addField({QStringLiteral("Book_ID"), FieldType::Integer});
        return t;
    }
};

TEST_F(TableTest, AppendPostAssignsIncreasingKeysAndKeepsOrder) {
    auto t = checkList();
    t->open();
    for (int id : {5, 7, 9}) {
        t->append();
        t->fieldByName(QStringLiteral("Book_ID")).setValue(id);
        t->post();
    }
    EXPECT_EQ(t->recordCount(), 3);
    // recNo counts from 0, so the third and last row is 2.
    EXPECT_EQ(t->recNo(), 2);
    t->first();
    EXPECT_EQ(t->fieldByName(QStringLiteral("SNo")).asInteger(), 1);
    EXPECT_EQ(t->fieldByName(QStringLiteral("Book_ID")).asInteger(), 5);
    t->last();
    // This removes SNo 3. The next append gets 4, not 3 again, and being posted without a value it
    // leaves Book_ID null.
    t->deleteRecord();
    t->append();
    t->post();
    EXPECT_EQ(t->fieldByName(QStringLiteral("SNo")).asInteger(), 4);
    EXPECT_TRUE(t->fieldByName(QStringLiteral("Book_ID")).isNull());
    // Keys are passed as text. Key 2 belongs to the second row appended, the one with Book_ID 7.
    EXPECT_TRUE(t->findKey({QStringLiteral("2")}));
    EXPECT_EQ(t->fieldByName(QStringLiteral("Book_ID")).asInteger(), 7);
    // Text that is no number is simply not found; it raises no error.
    EXPECT_FALSE(t->findKey({QStringLiteral("abc")}));
}

// The condition is pasted into the SQL as it stands, so pass only fixed text. The default "1" is
// true for each row and counts the whole table.
int countRows(Connection& conn, const QString& where = QStringLiteral("1")) {
    Statement st(conn.handle(), (QStringLiteral("SELECT count(*) FROM chkTBL WHERE ") + where).toUtf8());
    // An aggregate without GROUP BY yields exactly one row, even for an empty table, so one step
    // is enough.
    st.step();
    return int(st.columnInt64(0));
}

TEST_F(TableTest, CachedChangesReachTheFileOnlyWhenAppliedAndAllOrNothing) {
    auto t = checkList();
    t->open();
    for (int id : {1, 2}) {
        t->append();
        t->fieldByName(QStringLiteral("Book_ID")).setValue(id);
        t->post();
    }
    // Switched on only now, so the two rows above are already in the file and the changes below
    // stay in memory.
    t->setCachedUpdates(true);
    ASSERT_TRUE(t->findKey({QStringLiteral("1")}));
    t->edit();
    t->fieldByName(QStringLiteral("Book_ID")).setValue(100);
    t->post();
    t->append();
    t->fieldByName(QStringLiteral("Book_ID")).setValue(200);
    t->post();
    // The table shows the new row and the changed one, while the file still holds two rows and no
    // 100.
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_EQ(countRows(conn), 2);
    EXPECT_EQ(countRows(conn, QStringLiteral("Book_ID=100")), 0);

    // A change the database refuses undoes the whole batch.
    conn.execute(QStringLiteral("CREATE TRIGGER no200 BEFORE INSERT ON chkTBL WHEN NEW.Book_ID=200 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The edit of row 1 comes first in the batch and would succeed by itself; the insert of 200 is
    // what the trigger refuses. That no 100 is found afterwards proves that the edit was rolled
    // back as well.
    EXPECT_THROW(t->applyUpdates(), DbError);
    EXPECT_EQ(countRows(conn, QStringLiteral("Book_ID=100")), 0);
    conn.execute(QStringLiteral("DROP TRIGGER no200"));

    // The failed attempt has kept the cached changes, so they can be applied again once the
    // trigger is gone.
    t->applyUpdates();
    t->commitUpdates();
    t->setCachedUpdates(false);
    EXPECT_EQ(countRows(conn), 3);
    EXPECT_EQ(countRows(conn, QStringLiteral("SNo=1 AND Book_ID=100")), 1);
    // The new row gets key 3, so the refused insert used up no number.
    EXPECT_EQ(countRows(conn, QStringLiteral("SNo=3 AND Book_ID=200")), 1);
}

// Counts the two notices separately, to tell one full refresh from a series of single insertions.
struct CountingObserver : TableObserver {
    int resets = 0, inserts = 0;
    void tableReset(Table&) override { ++resets; }
    void rowInserted(Table&, int) override { ++inserts; }
};

TEST_F(TableTest, DisabledControlsHearOneResetAtTheEnd) {
    auto t = checkList();
    CountingObserver seen;
    t->addObserver(&seen);
    t->open();
    // Opening may send notices of its own; clearing the counts leaves just those of the appends.
    // The object stays at the same address, so it remains registered.
    seen = {};
    t->disableControls();
    for (int i = 0; i < 5; ++i) {
        t->append();
        t->post();
    }
    // Both counts are zero or more, so a sum of 0 means that neither notice was sent.
    EXPECT_EQ(seen.inserts + seen.resets, 0);
    t->enableControls();
    // Five rows were inserted, yet the observers get one reset in place of five insertions.
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(seen.inserts, 0);
    // Needed before the test ends: seen was declared after t and is destroyed first, which would
    // leave the table with a pointer to a dead observer.
    t->removeObserver(&seen);
}

TEST_F(TableTest, OpeningChecksDeclaredFieldsAgainstColumns) {
    auto t = std::make_unique<Table>(conn, QStringLiteral("T"), QStringLiteral("chkTBL"));
    t->addField({QStringLiteral("book_id"), FieldType::Integer}); // case does not matter
    EXPECT_NO_THROW(t->open());
    t->close();
    t->addField({QStringLiteral("Title"), FieldType::String, 60});
    // Written as try and catch because the message is examined too: it has to name the missing
    // column.
    try {
        t->open();
        FAIL() << "opened without the column";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'Title'")));
    }
    // A failed open must leave the table closed, not half open.
    EXPECT_FALSE(t->active());
}

} // namespace

// ---- the state machine: browse, edit and insert, post and cancel, cached updates ----

namespace {

// "SNo:Book_ID" of the stored rows, read on a connection of their own.
QString storedRows(const QString& file) {
    // Another connection sees only committed data, so changes left in an open transaction would
    // not show up here.
    Connection reader(QStringLiteral("reader"), QStringLiteral("SQLite"));
    reader.setDatabase(file);
    // A null Book_ID is written as "-", so a row without one still has both parts, as in "3:-".
    Statement st(reader.handle(), "SELECT SNo, ifnull(Book_ID, '-') FROM chkTBL ORDER BY SNo");
    QStringList rows;
    while (st.step())
        rows << QString::number(st.columnInt64(0)) + u':' + st.column(1).toString();
    return rows.join(u' ');
}

// Lets a failed comparison print the state by name. There is no default label, so a compiler can
// warn when a new state is not handled here.
const char* stateName(Table::State s) {
    switch (s) {
    case Table::State::Inactive:
        return "inactive";
    case Table::State::Browse:
        return "browse";
    case Table::State::Edit:
        return "edit";
    case Table::State::Insert:
        return "insert";
    }
    return "?";
}

} // namespace

TEST_F(TableTest, StateMachineCases) {
    // Each case starts from a stored list "1:5 2:7" with the last row current. Steps: "append",
    // "edit", "set N" (Book_ID), "post", "cancel", "delete", "first", "cached", "apply",
    // "commit", "drop" (cancelUpdates). What is checked after the last step: the state, the
    // rows the table shows, the current Book_ID, what is stored, and whether changes wait.
    struct Case {
        const char* name;
        const char* steps;
        const char* state;
        int shown;
        // Book_ID of the current row as text, "-" when it is null.
        const char* current;
        const char* stored;
        // Stays true after "apply"; only "commit" or "drop" clears it.
        bool pending;
    };
    // An example, "cached;append;set 9;post;first;delete": from 1:5 2:7 the append makes three
    // shown rows, and deleting the first leaves two with 7 current, while the file still reads 1:5
    // 2:7. With "apply" added the file becomes 2:7 3:9, but the changes are still pending.
    const Case cases[] = {
        {"an append posted is stored and current", "append;set 9;post", "browse", 3, "9",
         "1:5 2:7 3:9", false},
        {"an append cancelled leaves the former current row", "append;set 9;cancel", "browse", 2,
         "7", "1:5 2:7", false},
        {"an edit cancelled restores its values", "first;edit;set 6;cancel", "browse", 2, "5",
         "1:5 2:7", false},
        {"an edit posted changes only its row", "first;edit;set 6;post", "browse", 2, "6",
         "1:6 2:7", false},
        {"a second append posts the first", "append;set 8;append;set 9;post", "browse", 4, "9",
         "1:5 2:7 3:8 4:9", false},
        {"deleting during an insert only cancels it", "append;set 9;delete", "browse", 2, "7",
         "1:5 2:7", false},
        {"a post in browse does nothing", "post", "browse", 2, "7", "1:5 2:7", false},
        {"a delete removes the current row", "first;delete", "browse", 1, "7", "2:7", false},
        {"cached changes stay in memory", "cached;append;set 9;post;first;delete", "browse", 2,
         "7", "1:5 2:7", true},
        {"applied cached changes are stored in order", "cached;append;set 9;post;first;delete;apply",
         "browse", 2, "7", "2:7 3:9", true},
        {"committed changes wait no more; the rows are read again from the first",
         "cached;append;set 9;post;apply;commit", "browse", 3, "5", "1:5 2:7 3:9", false},
        {"dropped cached changes leave the table as stored", "cached;append;set 9;post;first;edit;"
                                                             "set 1;post;drop",
         "browse", 2, "5", "1:5 2:7", false},
        {"apply posts an open insert first", "cached;append;set 9;apply", "browse", 3, "9",
         "1:5 2:7 3:9", true},
    };
    const QString file = folder.file(QStringLiteral("t.db3"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying sqlite_sequence makes the keys start at 1 again; otherwise the rows of later
        // cases would get higher numbers than the expected texts say.
        conn.execute(QStringLiteral("DELETE FROM chkTBL; DELETE FROM sqlite_sequence; "
                                    "INSERT INTO chkTBL (Book_ID) VALUES (5), (7)"));
        // A new Table for each case, so neither the cached mode nor waiting changes carry over.
        auto t = checkList();
        t->open();
        // Makes 7 the current row, which the cases without "first" rely on.
        t->last();
        for (const QString& step : QString::fromUtf8(c.steps).split(u';')) {
            // "set 9" is read by skipping its first four characters, which leaves "9". A step that
            // matches no branch ends the test at once, so a misspelt step cannot pass unnoticed.
            if (step == QStringLiteral("append"))
                t->append();
            else if (step == QStringLiteral("edit"))
                t->edit();
            else if (step.startsWith(QStringLiteral("set ")))
                t->fieldByName(QStringLiteral("Book_ID")).setValue(step.mid(4).toInt());
            else if (step == QStringLiteral("post"))
                t->post();
            else if (step == QStringLiteral("cancel"))
                t->cancel();
            else if (step == QStringLiteral("delete"))
                t->deleteRecord();
            else if (step == QStringLiteral("first"))
                t->first();
            else if (step == QStringLiteral("cached"))
                t->setCachedUpdates(true);
            else if (step == QStringLiteral("apply"))
                t->applyUpdates();
            else if (step == QStringLiteral("commit"))
                t->commitUpdates();
            else if (step == QStringLiteral("drop"))
                t->cancelUpdates();
            else
                FAIL() << "unknown step " << qPrintable(step);
        }
        EXPECT_STREQ(stateName(t->state()), c.state);
        EXPECT_EQ(t->recordCount(), c.shown);
        const Field& bookId = t->fieldByName(QStringLiteral("Book_ID"));
        EXPECT_EQ(bookId.isNull() ? QStringLiteral("-") : bookId.asString(),
                  QString::fromUtf8(c.current));
        // Read while t is still open, so a case also shows that posted changes are already
        // committed.
        EXPECT_EQ(storedRows(file), QString::fromUtf8(c.stored));
        EXPECT_EQ(t->updatesPending(), c.pending);
    }
}

TEST_F(TableTest, OperationsOnAClosedTableOrWithoutARowAreRefused) {
    auto t = checkList();
    EXPECT_THROW(t->append(), DbError);
    EXPECT_THROW(t->post(), DbError);
    t->open();
    EXPECT_THROW(t->deleteRecord(), DbError); // an empty list has no current row
    t->edit(); // editing an empty table begins a new record
    // The edit was turned into an insert, as if append had been called.
    EXPECT_EQ(t->state(), Table::State::Insert);
}
