/*
 * Checks the field declarations of the module's tables, and what happens when they meet a database
 * that fits or does not fit them. Opening a table compares its declared fields with the columns
 * found; on a mismatch it throws DbError and the table stays closed. SchemaTest creates no
 * database by itself: a test that opens tables first writes the library file, then calls
 * useLibrary(), then opens. The test of the declarations needs no library file, since it reads
 * only what the components declare.
 */
#include "DataFolder.h"
#include "SampleDatabases.h"
#include "data/DbError.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

struct SchemaTest : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();
    QString library = folder.file(QStringLiteral("VelNData.db3"));

    // Kept out of the set-up so that each test can write its own file layout before the module is
    // pointed at it.
    void useLibrary() { dm.FDConnectionMain.setDatabase(library); }

    // The message of opening `table`; empty when it opened.
    static QString openError(Table& table) {
        try {
            table.open();
        } catch (const DbError& e) {
            return e.message();
        }
        return QString();
    }

    // Works through a connection of its own that ends with the call, so the module's connection
    // plays no part in preparing the file. It creates the file when missing and otherwise adds to
    // it, which the index order test relies on.
    void createWith(const QString& sql) {
        Connection c(QStringLiteral("c"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(library);
        c.execute(sql);
    }
};

TEST_F(SchemaTest, EveryComponentOpensOnTheFamilyLayoutAndStartsClosed) {
    createLibraryDatabase(library);
    createSettingsDatabase(folder.file(QStringLiteral("HM.db3")));
    useLibrary();
    // Not all of the tables run on FDConnectionMain, so this connection needs the same file before
    // the loop opens them.
    dm.SQLiteConnection.setDatabase(library);
    std::vector<Table*> tables = {&dm.BOOK,   &dm.Book2,   &dm.NAME,    &dm.KASHIBO,  &dm.YOYAKU,
                                  &dm.NDC,    &dm.NDC2,    &dm.HKN,     &dm.HKNxxx,   &dm.ZAIGEN,
                                  &dm.UKEIRE, &dm.Syozoku, &dm.RegTB,   &dm.colorTbl, &dm.UniTable1,
                                  &dm.Head,   &dm.WTBL,    &dm.RegistTB};
    // A separate pass before the first open, so that every table is seen in its starting state.
    for (Table* t : tables)
        EXPECT_FALSE(t->active()) << t->name().toStdString();
    for (Table* t : tables) {
        EXPECT_EQ(openError(*t), QString()) << t->name().toStdString();
        EXPECT_TRUE(t->active()) << t->name().toStdString();
    }
    // Undeclared components present the columns the table has.
    EXPECT_NE(dm.NDC2.findField(QStringLiteral("NDC")), nullptr);
    EXPECT_NE(dm.Head.findField(QStringLiteral("PathName1")), nullptr);
    // Head declares no fields of its own, so these 32 come from the columns of the stored table.
    EXPECT_EQ(dm.Head.fieldCount(), 32);
}

TEST_F(SchemaTest, ColumnNamesCompareWithoutRegardToCase) {
    // Lowercasing the whole script turns a column such as BOOK_ID into book_id, while the
    // declarations keep their capitals; opening must still match the two.
    createWith(schemaScript(QStringLiteral("library-schema.sql")).toLower());
    useLibrary();
    for (Table* t : {&dm.BOOK, &dm.Book2, &dm.NAME, &dm.KASHIBO, &dm.YOYAKU, &dm.HKN, &dm.Syozoku})
        EXPECT_EQ(openError(*t), QString()) << t->name().toStdString();
}

TEST_F(SchemaTest, DeclarationsCarryTypeWidthKeyAndLabel) {
    // A size of 0 goes with the types that have no text length. In these rows the display width of
    // a text field equals its size, and a number shows 10 wide unless the declaration says
    // otherwise, as with sex at 6. A field without a label of its own shows its name, like isbn2.
    // Two components may declare one column differently: HKN_ID is required and 5 wide in HKN, but
    // optional and 10 wide in HKNxxx.
    struct Row {
        Table* table;
        const char* field;
        FieldType type;
        int size;
        const char* label; // display label
        bool key, required, calculated;
        int displayWidth;
    };
    const Row rows[] = {
        {&dm.BOOK, "BOOK_ID", FieldType::AutoInc, 0, "図書番号", true, false, false, 10},
        {&dm.BOOK, "kenmei1", FieldType::WideMemo, 0, "検索件名", false, false, false, 10},
        {&dm.BOOK, "seikyu", FieldType::String, 14, "請求記号", false, false, false, 14},
        {&dm.BOOK, "key1", FieldType::String, 30, "ﾌﾘｶﾅ", false, false, false, 30},
        {&dm.BOOK, "isbn2", FieldType::String, 20, "isbn2", false, false, true, 20},
        {&dm.BOOK, "Pkintai", FieldType::String, 20, "襟帯", false, false, true, 20},
        {&dm.Book2, "BOOK2_ID", FieldType::Integer, 0, "BOOK2_ID", true, true, false, 10},
        {&dm.Book2, "seikyu", FieldType::String, 20, "seikyu", false, false, false, 20},
        {&dm.NAME, "sex", FieldType::SmallInt, 0, "性別", false, false, false, 6},
        {&dm.NAME, "利用者番号", FieldType::String, 20, "利用者番号", false, false, true, 20},
        {&dm.KASHIBO, "AutoID", FieldType::AutoInc, 0, "AutoID", true, false, false, 10},
        {&dm.KASHIBO, "kashiFlg", FieldType::String, 1, "貸出", false, false, false, 1},
        {&dm.YOYAKU, "yoyaku_No", FieldType::Integer, 0, "yoyaku_No", true, false, false, 10},
        {&dm.NDC, "NDC_ID", FieldType::Float, 0, "NDC_ID", true, true, false, 10},
        {&dm.HKN, "HKN_ID", FieldType::Integer, 0, "ID", true, true, false, 5},
        {&dm.HKNxxx, "HKN_ID", FieldType::Integer, 0, "保管ID", true, false, false, 10},
        {&dm.UKEIRE, "UKEIRE", FieldType::String, 20, "受入先", false, false, false, 20},
        {&dm.Syozoku, "SYOZOKU_ID", FieldType::Integer, 0, "ID", true, false, false, 5},
        {&dm.mkTB, "publicDate", FieldType::String, 32767, "publicDate", false, false, false,
         32767},
        {&dm.BOOK_My, "isbn2", FieldType::String, 20, "isbn2", false, false, true, 20},
        {&dm.NDC_My, "NDC", FieldType::String, 24, "NDC", false, false, false, 24},
        {&dm.YOYAKU_My, "Seito_No", FieldType::String, 5, "Seito_No", false, false, false, 5},
        {&dm.FDTable2, "Book_ID", FieldType::Integer, 0, "Book_ID", false, true, false, 10},
        {&dm.FDTable2, "Seito_No", FieldType::String, 6, "Seito_No", false, false, false, 6},
        {&dm.FDTable2, "Name", FieldType::String, 40, "Name", false, false, false, 40},
    };
    for (const Row& r : rows) {
        const QString where = r.table->name() + u'.' + QString::fromUtf8(r.field);
        SCOPED_TRACE(where.toStdString());
        const Field* f = r.table->findField(QString::fromUtf8(r.field));
        // Asserted because the checks below dereference the field; a missing one ends the test
        // here, with the trace naming table and field.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->dataType(), r.type);
        EXPECT_EQ(f->size(), r.size);
        EXPECT_EQ(f->displayLabel(), QString::fromUtf8(r.label));
        EXPECT_EQ(f->def().key, r.key);
        EXPECT_EQ(f->def().required, r.required);
        EXPECT_EQ(f->isCalculated(), r.calculated);
        EXPECT_EQ(f->displayWidth(), r.displayWidth);
    }

    // The rows above are only a sample, so the totals catch a field that was added or lost
    // elsewhere in a declaration.
    EXPECT_EQ(dm.BOOK.fieldCount(), 42);
    EXPECT_EQ(dm.UniTable1.fieldCount(), 42);
    EXPECT_EQ(dm.Book2.fieldCount(), 38);
    EXPECT_EQ(dm.Book2.findField(QStringLiteral("haikiF")), nullptr);
    EXPECT_EQ(dm.mkTB.fieldCount(), 8);
    // Tables without declared fields take whatever columns the stored table has, so they have no
    // layout that could fail to match on opening.
    for (Table* none : {&dm.NDC2, &dm.RegTB, &dm.colorTbl, &dm.ATable1, &dm.ATable2, &dm.Head,
                        &dm.WTBL, &dm.RegistTB, &dm.NDLTB})
        EXPECT_FALSE(none->hasDeclaredFields()) << none->name().toStdString();
    EXPECT_TRUE(dm.ATable1.tableName().isEmpty());
    // Book_ID ranks before yoyaku_No; the next test shows the effect on real rows.
    EXPECT_EQ(dm.YOYAKU.indexFieldNames(), QStringLiteral("Book_ID;yoyaku_No"));
}

TEST_F(SchemaTest, RowsComeInIndexOrder) {
    createLibraryDatabase(library);
    // Stored out of order on purpose. Book 3 comes first although its yoyaku_No of 9 is the
    // highest, and within book 7 number 1 precedes number 2, which gives a, b, c.
    createWith(QStringLiteral("INSERT INTO yoyaku(Book_ID, yoyaku_No, Name) VALUES "
                              "(7, 2, 'c'), (3, 9, 'a'), (7, 1, 'b');"));
    useLibrary();
    dm.YOYAKU.open();
    QStringList names;
    for (dm.YOYAKU.first(); !dm.YOYAKU.eof(); dm.YOYAKU.next())
        names << dm.YOYAKU.fieldByName(QStringLiteral("Name")).asString();
    EXPECT_EQ(names, QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
}

TEST_F(SchemaTest, SampleBooksAreNumberedFromOne) {
    createLibraryDatabase(library);
    addBooks(library, 250);
    useLibrary();
    dm.BOOK.open();
    EXPECT_EQ(dm.BOOK.recordCount(), 250);
    dm.BOOK.last();
    // With 250 records and a last ID of 250, the numbers run from 1 without a gap, and the title
    // of each book can be derived from its ID.
    EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("BOOK_ID")).asInteger(), 250);
    EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("syomei2")).asString(),
              QStringLiteral("サンプル図書 250"));
}

TEST_F(SchemaTest, OpeningFailsNamingTheFieldAndStaysClosed) {
    struct Case {
        const char* what;
        Table* table;
        const char* sql;
        const char* named; // must appear in the message
    };
    // Each case makes a database with a single table that breaks one expectation: a column is
    // absent, a type does not fit the declared one, or the table itself is absent. In the last
    // case the message has to name the table, as there is no field to blame.
    const Case cases[] = {
        {"column missing", &dm.NDC, "CREATE TABLE NDC (NDC_ID FLOAT)", "NDC"},
        {"text where a number is declared", &dm.HKN,
         "CREATE TABLE HKN (HKN_ID VARCHAR(5), HKN VARCHAR(24))", "HKN_ID"},
        {"blob where a text is declared", &dm.ZAIGEN,
         "CREATE TABLE ZAIGEN (ZAIGEN_ID INTEGER, ZAIGEN BLOB)", "ZAIGEN"},
        {"table missing", &dm.UKEIRE, "CREATE TABLE other (x)", "UKEIRE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        createWith(QString::fromUtf8(c.sql));
        useLibrary();
        const QString message = openError(*c.table);
        // The quotes are part of the search, so a message that mentions only 'NDC_ID' does not
        // pass for 'NDC'.
        EXPECT_TRUE(message.contains(u'\'' + QString::fromUtf8(c.named) + u'\''))
            << message.toStdString();
        EXPECT_FALSE(c.table->active());
        // Closed before the removal, so that the next case opens the new file and does not go on
        // with the old one. The file has to go because createWith() adds to an existing one: the
        // table named other is created again after the loop and would clash.
        dm.FDConnectionMain.close();
        QFile::remove(library);
    }
    // Nothing is created in place of a missing table.
    createWith(QStringLiteral("CREATE TABLE other (x)"));
    useLibrary();
    EXPECT_FALSE(openError(dm.BOOK).isEmpty());
    Query q(dm.FDConnectionMain, QStringLiteral("q"));
    q.setSql(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
    q.open();
    // The one table is other, made just above; a BOOK table created by the failed open would raise
    // the count to 2.
    EXPECT_EQ(q.recordCount(), 1);
}

} // namespace
