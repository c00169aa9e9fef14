#include "DataFolder.h"
#include "data/DbError.h"
#include "data/Table.h"

#include <gtest/gtest.h>

namespace {

struct TableTest : ::testing::Test {
    DataFolder folder{false};
    Connection conn{QStringLiteral("c"), QStringLiteral("SQLite"),
                    {QStringLiteral("SQLite.ForceCreateDatabase=True")}};
    void SetUp() override {
        conn.setDatabase(folder.file(QStringLiteral("t.db3")));
        conn.execute(QStringLiteral(
            "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)"));
    }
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
    EXPECT_EQ(t->recNo(), 2);
    t->first();
    EXPECT_EQ(t->fieldByName(QStringLiteral("SNo")).asInteger(), 1);
    EXPECT_EQ(t->fieldByName(QStringLiteral("Book_ID")).asInteger(), 5);
    t->last();
    t->deleteRecord();
    t->append();
    t->post();
    EXPECT_EQ(t->fieldByName(QStringLiteral("SNo")).asInteger(), 4);
    EXPECT_TRUE(t->fieldByName(QStringLiteral("Book_ID")).isNull());
    EXPECT_TRUE(t->findKey({QStringLiteral("2")}));
    EXPECT_EQ(t->fieldByName(QStringLiteral("Book_ID")).asInteger(), 7);
    EXPECT_FALSE(t->findKey({QStringLiteral("abc")}));
}

int countRows(Connection& conn, const QString& where = QStringLiteral("1")) {
    Statement st(conn.handle(), (QStringLiteral("SELECT count(*) FROM chkTBL WHERE ") + where).toUtf8());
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
    t->setCachedUpdates(true);
    ASSERT_TRUE(t->findKey({QStringLiteral("1")}));
    t->edit();
    t->fieldByName(QStringLiteral("Book_ID")).setValue(100);
    t->post();
    t->append();
    t->fieldByName(QStringLiteral("Book_ID")).setValue(200);
    t->post();
    EXPECT_EQ(t->recordCount(), 3);
    EXPECT_EQ(countRows(conn), 2);
    EXPECT_EQ(countRows(conn, QStringLiteral("Book_ID=100")), 0);

    // A change the database refuses undoes the whole batch.
    conn.execute(QStringLiteral("CREATE TRIGGER no200 BEFORE INSERT ON chkTBL WHEN NEW.Book_ID=200 "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(t->applyUpdates(), DbError);
    EXPECT_EQ(countRows(conn, QStringLiteral("Book_ID=100")), 0);
    conn.execute(QStringLiteral("DROP TRIGGER no200"));

    t->applyUpdates();
    t->commitUpdates();
    t->setCachedUpdates(false);
    EXPECT_EQ(countRows(conn), 3);
    EXPECT_EQ(countRows(conn, QStringLiteral("SNo=1 AND Book_ID=100")), 1);
    EXPECT_EQ(countRows(conn, QStringLiteral("SNo=3 AND Book_ID=200")), 1);
}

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
    seen = {};
    t->disableControls();
    for (int i = 0; i < 5; ++i) {
        t->append();
        t->post();
    }
    EXPECT_EQ(seen.inserts + seen.resets, 0);
    t->enableControls();
    EXPECT_EQ(seen.resets, 1);
    EXPECT_EQ(seen.inserts, 0);
    t->removeObserver(&seen);
}

TEST_F(TableTest, OpeningChecksDeclaredFieldsAgainstColumns) {
    auto t = std::make_unique<Table>(conn, QStringLiteral("T"), QStringLiteral("chkTBL"));
    t->addField({QStringLiteral("book_id"), FieldType::Integer}); // case does not matter
    EXPECT_NO_THROW(t->open());
    t->close();
    t->addField({QStringLiteral("Title"), FieldType::String, 60});
    try {
        t->open();
        FAIL() << "opened without the column";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("'Title'")));
    }
    EXPECT_FALSE(t->active());
}

} // namespace
