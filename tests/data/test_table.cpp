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

} // namespace
