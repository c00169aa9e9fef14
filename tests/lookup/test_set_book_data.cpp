/*
 * Checks how SetBookData carries the texts of dm.BookData into the current record of BOOK or
 * Book2. A test fills dm.BookData, opens a new record with append or prepares a stored one, and
 * makes the call, which fills empty columns, posts the record and writes the reduced price, ISBN
 * and class back into dm.BookData. Since those rewrites stay, table-driven tests set their inputs
 * again in each round. The last test is separate: it runs the scripts that recreate the work
 * tables for search hits and compares their columns.
 */
#include "DataFolder.h"
#include "SampleDatabases.h"

#include "data/DbError.h"
#include "data/TDM.h"

#include <gtest/gtest.h>

namespace {

// Sits in an unnamed namespace, so another test source can define the same helper without a clash
// at link time.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

struct SetBookDataTest : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();

    void SetUp() override {
        openLibraryTables(dm, folder.file(QStringLiteral("lib.db3")));
        // Cleared before and after each test, because any text left here would be written into the
        // next record.
        dm.BookData = TBookData{};
    }
    void TearDown() override { dm.BookData = TBookData{}; }

    // Gives an empty text for a column that was never filled, so a test that must tell null from
    // empty asks isNull instead.
    QString book(const char* field) { return dm.BOOK.fieldByName(q(field)).asString(); }
    void setBook(const char* field, const QVariant& v) {
        dm.BOOK.fieldByName(q(field)).setValue(v);
    }
    // A stored book with the given fields, current in BOOK.
    void storedBook(std::initializer_list<std::pair<const char*, QVariant>> fields) {
        // The append and post pair leaves the record in Browse, so SetBookData meets an existing
        // book and not one being entered.
        dm.BOOK.append();
        for (const auto& [name, value] : fields)
            setBook(name, value);
        dm.BOOK.post();
    }
    // What the database file holds, read past the table object.
    QVariant stored(const QString& sql) {
        // A second connection to the same file sees only what has been written to the database,
        // not edits still held by the table object.
        Connection c(QStringLiteral("check"));
        c.setDatabase(dm.FDConnectionMain.database());
        Statement st(c.handle(), sql.toUtf8());
        // Only the first row is read, so a query without a condition suits tests that keep a
        // single book. No row gives an invalid QVariant.
        return st.step() ? st.column(0) : QVariant();
    }
};

TEST_F(SetBookDataTest, FillsANewRecordAndRewritesPriceIsbnAndClass) {
    dm.BookData.syomei1 = q("新潮文庫");
    dm.BookData.syomei2 = q("坊っちゃん");
    dm.BookData.syomei3 = q("改版");
    dm.BookData.cyosya1 = q("夏目漱石 著");
    dm.BookData.cyosya2 = q("某 解説");
    dm.BookData.key1 = q("ボッチャン");
    dm.BookData.key2 = q("ナツメ　ソウセキ");
    dm.BookData.syuppansya = q("新潮社");
    dm.BookData.syuppannen = q("２００３．５");
    dm.BookData.ookisa = q("１６");
    dm.BookData.pageSuu = q("２０７ｐ");
    dm.BookData.kakaku = q("1,650円");
    dm.BookData.kenmei1 = q("小説");
    dm.BookData.URL = q("https://example.invalid/books/R1");
    dm.BookData.NDC = q("913.6");
    dm.BookData.ISBN = q("4101010013");

    // A new record has empty columns, so every text set above can be taken over.
    dm.BOOK.append();
    dm.SetBookData(QStringLiteral("Book"));

    // Browse shows that SetBookData posted the record itself; the test makes no post call.
    EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
    EXPECT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(book("syomei1"), q("新潮文庫"));
    EXPECT_EQ(book("syomei2"), q("坊っちゃん"));
    EXPECT_EQ(book("syomei3"), q("改版"));
    EXPECT_EQ(book("cyosya1"), q("夏目漱石 著"));
    EXPECT_EQ(book("cyosya2"), q("某 解説"));
    EXPECT_EQ(book("cyosya3"), QString());
    // Readings are stored in half-width kana, where a voiced sound takes two characters: ボ becomes
    // ﾎ and ﾞ. Column widths are therefore used up faster than the original text suggests.
    EXPECT_EQ(book("key1"), q("ﾎﾞｯﾁｬﾝ"));
    EXPECT_EQ(book("key2"), q("ﾅﾂﾒ ｿｳｾｷ"));
    EXPECT_EQ(book("syuppansya"), q("新潮社"));
    // Full-width digits and the full-width point are converted for this column, unlike in the
    // price, where full-width digits are dropped.
    EXPECT_EQ(book("syuppannen"), q("2003.5"));
    EXPECT_EQ(book("ookisa"), q("16"));
    EXPECT_EQ(book("pageSuu"), q("207p"));
    EXPECT_EQ(book("kenmei1"), q("小説"));
    EXPECT_EQ(book("URL"), q("https://example.invalid/books/R1"));
    EXPECT_EQ(stored(QStringLiteral("SELECT kakaku FROM BOOK")).toDouble(), 1650.0);
    EXPECT_EQ(stored(QStringLiteral("SELECT ISBN FROM BOOK")).toString(), q("978410101001"));
    // Carries the check digit that fits the twelve stored characters: 978410101001 has the
    // weighted sum 56, so the digit is 4.
    EXPECT_EQ(book("isbn2"), q("9784101010014"));
    // The first two characters of the class followed by a 0: 913.6 gives 91 and then 910.
    EXPECT_EQ(stored(QStringLiteral("SELECT NDC_ID FROM BOOK")).toDouble(), 910.0);
    EXPECT_EQ(stored(QStringLiteral("SELECT yobi1_ID FROM BOOK")).toInt(), 9);
    // The author mark is taken from the reading as looked up, before half-width conversion.
    EXPECT_EQ(book("seikyu"), q("913-ナ-"));
    EXPECT_EQ(book("biko"), q("913.6"));

    // dm.BookData keeps its texts, except the three rewrites.
    EXPECT_EQ(dm.BookData.kakaku, q("1650"));
    // A ten-character ISBN gets 978 in front and keeps its own last digit, 3 here. The column
    // holds twelve characters, so that digit does not reach the record.
    EXPECT_EQ(dm.BookData.ISBN, q("9784101010013"));
    EXPECT_EQ(dm.BookData.NDC, q("913.6"));
    EXPECT_EQ(dm.BookData.key2, q("ナツメ　ソウセキ"));
    EXPECT_EQ(dm.BookData.syuppannen, q("２００３．５"));
}

// Null and empty text both count as empty, so syomei3 is filled while the title, the price of 900
// and the remark stay. ISBN is the exception and is overwritten.
TEST_F(SetBookDataTest, FillsOnlyEmptyFieldsOfAStoredRecord) {
    storedBook({{"syomei2", q("既存の書名")},
                {"syomei3", q("")},
                {"kakaku", 900},
                {"ISBN", q("978000000000")},
                {"HKN_ID", 3},
                {"biko", q("寄贈")}});
    dm.BookData.syomei2 = q("新しい書名");
    dm.BookData.syomei3 = q("副題");
    dm.BookData.kakaku = q("1200");
    dm.BookData.ISBN = q("9784003101018");
    dm.BookData.NDC = q("913.6");

    dm.SetBookData(QStringLiteral("Book"));

    EXPECT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(book("syomei2"), q("既存の書名"));
    EXPECT_EQ(book("syomei3"), q("副題"));
    EXPECT_EQ(dm.BOOK.fieldByName(q("kakaku")).asFloat(), 900.0);
    EXPECT_EQ(book("ISBN"), q("978400310101")); // replaced whatever it held
    EXPECT_EQ(dm.BOOK.fieldByName(q("HKN_ID")).asInteger(), 3);
    EXPECT_EQ(book("biko"), q("寄贈"));
    EXPECT_EQ(book("NDC_ID"), q("910"));
    // Read from the file to show that the change to an existing record was posted too.
    EXPECT_EQ(stored(QStringLiteral("SELECT syomei3 FROM BOOK")).toString(), q("副題"));
}

TEST_F(SetBookDataTest, PriceKeepsOnlyAsciiDigits) {
    const struct {
        const char* in;
        const char* reduced;
        // An invalid QVariant stands for a null column: a price without ASCII digits is stored as
        // null, not as 0.
        QVariant field;
    } cases[] = {
        {"1,650円", "1650", 1650.0},
        {"￥１，６５０", "", QVariant()}, // full-width digits are dropped, not converted
        {"価格未定", "", QVariant()},
        {"本体 2000円+税", "2000", 2000.0},
    };
    for (const auto& c : cases) {
        dm.BookData.kakaku = q(c.in);
        // Needs a fresh record each time, because a price already in the column would be kept and
        // the case would test nothing.
        dm.BOOK.append();
        dm.SetBookData(QStringLiteral("Book"));
        EXPECT_EQ(dm.BookData.kakaku, q(c.reduced)) << c.in;
        EXPECT_EQ(dm.BOOK.fieldByName(q("kakaku")).value(), c.field) << c.in;
    }
}

// Length decides, not validity. Ten characters get the 978 prefix and are then cut to twelve. The
// hyphenated number has thirteen characters, so it gets no prefix and loses only its last one.
TEST_F(SetBookDataTest, IsbnIsStoredAsItsFirstTwelveCharacters) {
    const struct {
        const char* in;
        const char* field;
        const char* bookDataAfter;
    } cases[] = {
        {"4003101014", "978400310101", "9784003101014"},
        {"9784003101018", "978400310101", "9784003101018"},
        {"4-00-310101-4", "4-00-310101-", "4-00-310101-4"}, // no cleaning
        {"12345", "12345", "12345"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        // Starts with another ISBN in the column to show that it is replaced in every case, even
        // by an empty text.
        storedBook({{"ISBN", q("999999999999")}});
        dm.BookData.ISBN = q(c.in);
        dm.SetBookData(QStringLiteral("Book"));
        EXPECT_EQ(book("ISBN"), q(c.field)) << c.in;
        EXPECT_EQ(dm.BookData.ISBN, q(c.bookDataAfter)) << c.in;
    }
}

// The class is first reduced to ASCII digits and points, so NDC:007.6 becomes 007.6. A class that
// is just E or Y, in either width, is treated as 913 or 933 with its own class code and its own
// word in the call number.
TEST_F(SetBookDataTest, ClassificationOfAnEmptyClassField) {
    const struct {
        const char* ndc;
        const char* key2;
        const char* volume;
        QVariant ndcId;
        int classCode;
        const char* seikyu;
        const char* biko;
    } cases[] = {
        {"913.6", "ナツメ", "", 910.0, 9, "913-ナ-", "913.6"},
        {"913.6", "", "1", 910.0, 9, "913--1", "913.6"},
        {"7", "ア", "2", 70.0, 7, "7-ア-2", "7"},
        {"NDC:007.6", "イ", "", 0.0, 0, "007-イ-", "007.6"}, // letters and colon dropped
        {".5", "ウ", "", 0.5, 0, ".5-ウ-", ".5"},            // class code 0 for a point
        {"Ｅ", "ア", "", 910.0, 11, "絵本-ア-", "913"},
        {"E", "ア", "", 910.0, 11, "絵本-ア-", "913"},
        {"Ｙ", "ス", "3", 930.0, 12, "洋書-ス-3", "933"},
        {"Y", "ス", "", 930.0, 12, "洋書-ス-", "933"},
        {"913", "𠮷田", "", 910.0, 9, "913-𠮷-", "913"}, // the author mark is one character
    };
    for (const auto& c : cases) {
        // All three inputs are set in each round, since the call before has rewritten NDC and the
        // others would carry over.
        dm.BookData.NDC = q(c.ndc);
        dm.BookData.key2 = q(c.key2);
        dm.BookData.volume = q(c.volume);
        dm.BOOK.append();
        dm.SetBookData(QStringLiteral("Book"));
        // The same two-characters-and-0 rule covers short classes: 7 becomes 70, 007.6 becomes 0,
        // and .5 becomes .50, which is 0.5.
        EXPECT_EQ(dm.BOOK.fieldByName(q("NDC_ID")).value(), c.ndcId) << c.ndc;
        // The first character as a digit, except for 11 with E and 12 with Y.
        EXPECT_EQ(dm.BOOK.fieldByName(q("yobi1_ID")).asInteger(), c.classCode) << c.ndc;
        // Up to three characters of the class, the first character of the reading and the volume,
        // joined by hyphens. Class 7, reading ア and volume 2 give 7-ア-2. Empty parts keep their
        // hyphens, as in 913--1.
        EXPECT_EQ(book("seikyu"), q(c.seikyu)) << c.ndc;
        EXPECT_EQ(book("biko"), q(c.biko)) << c.ndc;
    }
}

TEST_F(SetBookDataTest, ClassFieldsAlreadySetAreKeptButAnEmptyRemarkIsFilled) {
    // The 0 in NDC_ID is a real value and not an empty column, so it must survive the call.
    storedBook({{"NDC_ID", 0}, {"yobi1_ID", 4}, {"seikyu", q("000-ア-")}});
    dm.BookData.NDC = q("913.6");
    dm.BookData.key2 = q("ナツメ");
    dm.SetBookData(QStringLiteral("Book"));
    EXPECT_EQ(book("NDC_ID"), q("0"));
    EXPECT_EQ(book("yobi1_ID"), q("4"));
    EXPECT_EQ(book("seikyu"), q("000-ア-"));
    EXPECT_EQ(book("biko"), q("913.6"));
}

TEST_F(SetBookDataTest, NoClassificationWithoutDigitsOrPoints) {
    // Full-width digits are not converted for the class, so ９１３ is reduced to nothing just like a
    // text without digits.
    for (const char* ndc : {"", "分類なし", "９１３"}) {
        storedBook({{"yobi1_ID", 5}});
        dm.BookData.NDC = q(ndc);
        dm.SetBookData(QStringLiteral("Book"));
        EXPECT_TRUE(dm.BOOK.fieldByName(q("NDC_ID")).isNull()) << ndc;
        EXPECT_EQ(book("yobi1_ID"), q("5")) << ndc;
        EXPECT_TRUE(dm.BOOK.fieldByName(q("seikyu")).isNull()) << ndc;
        EXPECT_TRUE(book("biko").isEmpty()) << ndc;
        // The reduced text is written back even when nothing remains of it.
        EXPECT_EQ(dm.BookData.NDC, QString()) << ndc;
    }
}

// Points survive the reduction, so two of them count as a class, but with a 0 added they form no
// number and the store throws. The title, price and ISBN have been handled by then and keep their
// new values; nothing is undone.
TEST_F(SetBookDataTest, AClassThatIsNotANumberFailsAndLeavesTheRecordInEditing) {
    dm.BookData.NDC = q("..");
    dm.BookData.kakaku = q("1,000");
    dm.BookData.ISBN = q("4003101014");
    dm.BookData.syomei2 = q("書名");
    dm.BOOK.append();
    EXPECT_THROW(dm.SetBookData(QStringLiteral("Book")), DbError);
    EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
    EXPECT_EQ(book("syomei2"), q("書名"));
    EXPECT_EQ(dm.BookData.kakaku, q("1000"));
    EXPECT_EQ(dm.BookData.ISBN, q("9784003101014"));
    EXPECT_EQ(dm.BookData.NDC, q(".."));
    // After the exception the record is still open, and it is left to the caller to cancel it.
    dm.BOOK.cancel();
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(SetBookDataTest, Book2UsesItsOwnIsbnAndClassCodeFields) {
    const struct {
        const char* ndc;
        const char* classCode;
        const char* ndcId;
        const char* seikyu;
        const char* biko;
    } cases[] = {
        {"913.6", "9", "910", "913-ナ-", "913.6"},
        {"Ｅ", "11", "910", "絵本-ナ-", "913"},
        {"Y", "12", "930", "洋書-ナ-", "933"},
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ndc);
        // Set again in each round because both calls below work on the same dm.BookData and
        // rewrite parts of it.
        dm.BookData.syomei2 = q("書名");
        dm.BookData.ISBN = q("4003101014");
        dm.BookData.NDC = q(c.ndc);
        dm.BookData.key2 = q("ナツメ");
        dm.BookData.kakaku = q("1,650円");

        dm.BOOK.append();
        dm.SetBookData(QStringLiteral("Book"));
        dm.Book2.append();
        // Book2 gets its key by hand, a different one per round; BOOK is filled without one.
        dm.Book2.fieldByName(q("BOOK2_ID")).setValue(++id);
        dm.SetBookData(QStringLiteral("Book2"));

        // The second call sees the rewritten dm.BookData and stores the same values.
        const auto b2 = [&](const char* f) { return dm.Book2.fieldByName(q(f)).asString(); };
        // After the first call the ISBN has thirteen characters, so the second call adds no
        // further 978.
        EXPECT_EQ(b2("ISBN2"), q("978400310101"));
        // For E the second call must still give 11. Had the first call left 913 in
        // dm.BookData.NDC, this would be 9 and the call number would start with 913.
        EXPECT_EQ(b2("yobi1"), q(c.classCode));
        EXPECT_EQ(book("yobi1_ID"), q(c.classCode));
        EXPECT_EQ(b2("NDC_ID"), q(c.ndcId));
        EXPECT_EQ(book("NDC_ID"), q(c.ndcId));
        EXPECT_EQ(b2("seikyu"), q(c.seikyu));
        EXPECT_EQ(book("seikyu"), q(c.seikyu));
        EXPECT_EQ(b2("biko"), q(c.biko));
        EXPECT_EQ(book("biko"), q(c.biko));
        EXPECT_EQ(b2("kakaku"), q("1650"));
        EXPECT_EQ(b2("syomei2"), q("書名"));
        EXPECT_EQ(book("ISBN"), b2("ISBN2"));
    }
    EXPECT_EQ(dm.Book2.recordCount(), 3);
}

TEST_F(SetBookDataTest, TextsAreCutToTheWidthOfTheirColumn) {
    // One character made of two UTF-16 units, so a cut that counts units can fall in its middle.
    const QString pair = q("𠮷");
    dm.BookData.syomei2 = QString(70, u'書');
    dm.BookData.key1 = QString(49, u'ア');                  // a reading of 49 into 30 characters
    dm.BookData.key2 = QString(29, u'ア') + pair + q("イ"); // the pair would be parted at 30
    dm.BookData.cyosya1 = QString(29, u'著') + pair;
    dm.BookData.NDC = q("913.6");
    dm.BookData.volume = q("第一二三四五六七八九十巻"); // the call number runs over its 14
    dm.BookData.URL = q("https://example.invalid/") + QString(100, u'x');

    dm.BOOK.append();
    dm.SetBookData(QStringLiteral("Book"));

    EXPECT_EQ(stored(QStringLiteral("SELECT syomei2 FROM BOOK")).toString(), QString(60, u'書'));
    EXPECT_EQ(book("key1"), QString(30, u'ｱ'));
    // The pair takes units 30 and 31. A cut at 30 would leave half of it, so the whole character
    // is dropped and 29 remain.
    EXPECT_EQ(book("key2"), QString(29, u'ｱ'));
    EXPECT_EQ(book("cyosya1"), QString(29, u'著'));
    // The class and the mark with their hyphens take 6 of the 14 characters, leaving 8 of the 12
    // in the volume.
    EXPECT_EQ(book("seikyu"), q("913-ア-第一二三四五六七"));
    // The address was 124 characters long: 24 before the run of x and 100 after.
    EXPECT_EQ(book("URL").size(), 100);
    // dm.BookData keeps the texts as they came.
    EXPECT_EQ(dm.BookData.key1, QString(49, u'ア'));
}

TEST_F(SetBookDataTest, AnyOtherTableNameDoesNothing) {
    storedBook({{"syomei2", q("")}});
    dm.BookData.syomei2 = q("書名");
    dm.BookData.kakaku = q("1,650円");
    dm.BookData.ISBN = q("4003101014");
    // Names are compared exactly: another case or a trailing space is enough for the call to do
    // nothing, without an error.
    for (const char* name : {"book", "BOOK", "Book ", "book2", ""}) {
        dm.SetBookData(q(name));
        EXPECT_EQ(dm.BOOK.state(), Table::State::Browse) << name;
        EXPECT_EQ(book("syomei2"), QString()) << name;
        // The rewrites are skipped as well, so the price keeps its comma and the ISBN stays at ten
        // characters.
        EXPECT_EQ(dm.BookData.kakaku, q("1,650円")) << name;
        EXPECT_EQ(dm.BookData.ISBN, q("4003101014")) << name;
    }
    EXPECT_EQ(dm.Book2.recordCount(), 0);
}

TEST_F(SetBookDataTest, AClosedTargetFails) {
    // Even with dm.BookData empty, the call needs an open table.
    dm.BOOK.close();
    EXPECT_THROW(dm.SetBookData(QStringLiteral("Book")), DbError);
}

TEST(WorkTables, ScriptsRecreateEmptyHitLists) {
    DataFolder folder;
    TDM& dm = folder.dm();
    // Each script runs twice, as it must work both when its table is absent and when it already
    // exists.
    for (Query* script : {&dm.NDLMKQry, &dm.mkMKQry}) {
        script->execSql();
        script->execSql(); // drops what the previous run made
    }
    dm.NDLTB.open();
    QStringList wk;
    for (int i = 0; i < dm.NDLTB.fieldCount(); ++i)
        wk << dm.NDLTB.field(i).fieldName();
    EXPECT_EQ(wk.join(u','), q("syomei,cyosya,publisher,URL,ISBN,token,publicDate,memo,ksno"));
    // This row gives the next run of the script something to remove, so the count of 0 below
    // proves the table was made anew.
    dm.NDLTB.append();
    dm.NDLTB.fieldByName(q("memo")).setValue(q("<item>…</item>"));
    dm.NDLTB.post();
    // Closed before the script drops the table under it, then opened again to read the new one.
    dm.NDLTB.close();
    dm.NDLMKQry.execSql();
    dm.NDLTB.open();
    EXPECT_EQ(dm.NDLTB.recordCount(), 0);
    dm.NDLTB.close();

    dm.mkTB.open(); // declared fields must all exist in the table the script made
    // One fewer than the nine columns above, because this table has no memo.
    EXPECT_EQ(dm.mkTB.fieldCount(), 8);
    EXPECT_EQ(
        dm.mkMKQry.sqlLines(),
        (QStringList{q("Drop Table if exists wk_mk;"), q("Create Table wk_MK("),
                     q("syomei Char(100),"), q("cyosya Char(100),"), q("publisher Char(100),"),
                     q("URL Char(100),"), q("ISBN Char(100),"), q("token Char(100),"),
                     q("publicDate,"), q("ksno Char(20)"), q(");"), q(" ")}));
    // Builds the expected second script from the first: two lines name the other table, and memo
    // goes in at index 9, between publicDate and ksno. A column changed in one script must
    // therefore be changed in the other.
    QStringList wkScript = dm.mkMKQry.sqlLines();
    wkScript[0] = q("Drop Table if exists wk;");
    wkScript[1] = q("Create Table wk(");
    wkScript.insert(9, q("memo TEXT,  /* 追加 */"));
    EXPECT_EQ(dm.NDLMKQry.sqlLines(), wkScript); // the same lines and the memo column
    dm.mkTB.close();
}

} // namespace
