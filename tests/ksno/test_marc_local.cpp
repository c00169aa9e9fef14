#include "DataFolder.h"
#include "MarcFixtures.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/DbError.h"
#include "data/TDM.h"
#include "ksno/ksno_TLB.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// Compared whole, with its line breaks, so a change to a single character of the text shown by the
// lookup fails the tests that use it.
const QString ConnectionMessage =
    q("日書連MARCのデータに接続できません。原因は次のようなことが考えられます。\r\n"
      "　①　司書ツールがインストールされていますか。\r\n"
      "　②　司書ツールのバージョンが2006年以前の場合は別紙説明書のような操作を行ってください。");
const QString NoBook = q("該当する図書がありませんでした。");

// n counts repeats. It equals the length in UTF-16 units only while piece is one character of one
// unit, as in the calls below.
QString times(const char* piece, int n) {
    return q(piece).repeated(n);
}

// Members are built in this order and destroyed in reverse. folder must stand before dm, which is
// a reference obtained from it, and marcFile goes away first, while the folder that holds its file
// is still there.
struct MarcLookupTest : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction ui;
    std::unique_ptr<MarcFile> marcFile;

    // The order matters: the library file must exist with its tables before the connection is
    // pointed at it, and the connection must be set before BOOK opens.
    void SetUp() override {
        const QString lib = folder.file(q("lib.db3"));
        createLibraryDatabase(lib);
        dm.FDConnectionMain.setDatabase(lib);
        dm.BOOK.open();
        dm.BookData = TBookData{};
    }
    // Emptied here as well as in SetUp, so that nothing a lookup leaves in BookData is carried
    // past the test.
    void TearDown() override { dm.BookData = TBookData{}; }

    // The database the stand-in server reads for "C:\jbox\ksno.mdb".
    MarcFile& marc() {
        // Made on first use. A test that never calls marc() gets no ksno.mdb from the fixture and
        // can leave the file missing or write its own; later calls add to the same file.
        if (!marcFile)
            marcFile = std::make_unique<MarcFile>(folder.file(q("drive_c/jbox/ksno.mdb")));
        return *marcFile;
    }
    QString book(const char* field) { return dm.BOOK.fieldByName(q(field)).asString(); }
    // Leaves a posted record as the current one, so the next dm.MARC updates it. Tests that call
    // BOOK.append() instead let the lookup fill a record still in insert, which gets its title and
    // HKN_ID from the lookup.
    void storedBook(std::initializer_list<std::pair<const char*, QVariant>> fields) {
        dm.BOOK.append();
        for (const auto& [name, value] : fields)
            dm.BOOK.fieldByName(q(name)).setValue(value);
        dm.BOOK.post();
    }
};

TEST_F(MarcLookupTest, AHitFillsANewRecordThroughTheLocalServer) {
    marc().add({{"g001", q("J0001")},
                {"g010a", q("4003101014")},
                {"g251a", q("こころ")},
                {"g251b", q("改版")},
                {"g251f", q("夏目漱石 著")},
                {"g270b", q("岩波書店")},
                {"g270d", q("１９８９．５")},
                {"g275a", q("３２０ｐ")},
                {"g275b", q("１５ｃｍ")},
                {"g281a", q("岩波文庫")},
                {"g360c", q("500円")},
                {"g551a", q("ココロ")},
                {"g677a", q("913.6")},
                {"g751a", q("ナツメ ソウセキ")}});
    // Leftovers of an earlier lookup. The record added above has no value for either, so both must
    // come out empty and not survive into this book.
    dm.BookData.kenmei1 = q("前の件名");
    dm.BookData.URL = q("https://example.invalid/old");
    dm.BOOK.append();

    // The final 9 is not the right check digit, and it is not used. The nine digits 400310101 give
    // the weighted sum 73, 73 mod 11 is 7 and 11 - 7 is 4, hence the key 4003101014. isbn2 gets a
    // newly computed 8, while ISBN keeps the twelve digits without any check digit.
    dm.MARC(q("978-4-00-310101-9"));

    EXPECT_TRUE(ui.shown.empty()) << ui.texts().join(u'|').toStdString();
    EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
    EXPECT_EQ(dm.BOOK.recordCount(), 1);
    // g281a lands in syomei1, ahead of the title g251a in syomei2 and g251b in syomei3.
    EXPECT_EQ(book("syomei1"), q("岩波文庫"));
    EXPECT_EQ(book("syomei2"), q("こころ"));
    EXPECT_EQ(book("syomei3"), q("改版"));
    EXPECT_EQ(book("cyosya1"), q("夏目漱石 著"));
    EXPECT_EQ(book("cyosya2"), QString());
    EXPECT_EQ(book("key1"), q("ｺｺﾛ"));
    EXPECT_EQ(book("key2"), q("ﾅﾂﾒ ｿｳｾｷ"));
    EXPECT_EQ(book("syuppansya"), q("岩波書店"));
    // Full-width digits, points and letters come out half-width, and the price loses its 円.
    EXPECT_EQ(book("syuppannen"), q("1989.5"));
    EXPECT_EQ(book("pageSuu"), q("320p"));
    EXPECT_EQ(book("ookisa"), q("15cm"));
    EXPECT_EQ(book("kakaku"), q("500"));
    EXPECT_EQ(book("ISBN"), q("978400310101"));
    EXPECT_EQ(book("isbn2"), q("9784003101018"));
    // The call number joins class, first kana of g751a and volume with hyphens: 913.6 gives 913,
    // ナツメ gives ナ, and without g251d nothing follows the last hyphen. The same 913 gives NDC_ID
    // 910 (its tens) and yobi1_ID 9 (its hundreds).
    EXPECT_EQ(book("seikyu"), q("913-ナ-"));
    EXPECT_EQ(book("biko"), q("913"));
    EXPECT_EQ(book("NDC_ID"), q("910"));
    EXPECT_EQ(book("yobi1_ID"), q("9"));
    EXPECT_EQ(book("HKN_ID"), q("1"));
    EXPECT_EQ(dm.BookData.kenmei1, QString());
    EXPECT_EQ(dm.BookData.URL, QString());

    // The record is in the file, not only in the table object.
    dm.BOOK.close();
    dm.BOOK.open();
    ASSERT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(book("seikyu"), q("913-ナ-"));
}

// ---- the search key ----

struct KeyCase {
    const char* input;
    const char* key;
};
// GoogleTest finds this function through the namespace of KeyCase, so the two must stay together;
// without it a failing case is printed as raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.input;
}

class MarcSearchKey : public MarcLookupTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MarcSearchKey, IsTheIsbn10OfTheInput) {
    auto server = std::make_shared<ScriptedMarcServer>();
    server->recordCount = 0;
    ServerRegistration registration(server);
    dm.BOOK.append();

    dm.MARC(q(GetParam().input));

    EXPECT_TRUE(server->calls.contains(q("setg010a ") + q(GetParam().key)))
        << server->calls.join(u'|').toStdString();
    EXPECT_EQ(dm.BookData.ISBN, q(GetParam().key));
    EXPECT_EQ(ui.texts(), QStringList{NoBook});
}

// The check digit is worked out anew with the weights 10 down to 2 over nine digits. 123456789
// sums to 210, which leaves 1 on division by 11 and gives X; 480631067 sums to 209, a multiple of
// 11, and gives 0; 109063607 sums to 171, leaves 6 and gives 5.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MarcSearchKey,
    ::testing::Values(KeyCase{"978-4-00-310101-9", "4003101014"}, // ISBN-13
                      KeyCase{"4-00-310101-4", "4003101014"},     // its ISBN-10
                      KeyCase{"400310101", "4003101014"},         // nine digits
                      KeyCase{" ISBN4-00-310101-X ", "4003101014"},
                      KeyCase{"9781234567897", "123456789X"}, // remainder 1: X
                      KeyCase{"9784806310679", "4806310670"}, // remainder 0: "0"
                      KeyCase{"9780000000002", "0000000000"},
                      KeyCase{"979-10-90636-07-1", "1090636075"}, // 979: nine digits after it
                      KeyCase{"9791234567896", "123456789X"}));

// The ten-digit key has no place for the prefix, so 979 must be remembered apart from it. The
// search uses 1090636075, yet the record gets 979109063607, and isbn2 adds the check digit 1: 21 +
// 3 * 36 = 129, one short of 130.
TEST_F(MarcLookupTest, A979IsbnKeepsItsPrefixInTheRecord) {
    marc().add({{"g010a", q("1090636075")}, {"g251a", q("Livre")}});
    dm.BOOK.append();

    dm.MARC(q("979-10-90636-07-1"));

    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(book("syomei2"), q("Livre"));
    EXPECT_EQ(book("ISBN"), q("979109063607"));
    EXPECT_EQ(book("isbn2"), q("9791090636071"));
}

// ---- classification, call number and class fields ----

struct ClassCase {
    const char* name;
    // A QVariant and not text, so that a case such as NoClass can leave the value out altogether.
    QVariant g677a;
    const char* g751a;
    const char* g251d;
    const char* seikyu;
    const char* ndc;
    const char* yobi1;
    const char* biko;
};
void PrintTo(const ClassCase& c, std::ostream* os) {
    *os << c.name;
}

class MarcClassification : public MarcLookupTest,
                           public ::testing::WithParamInterface<ClassCase> {};

TEST_P(MarcClassification, GivesCallNumberAndClassFields) {
    const ClassCase& c = GetParam();
    marc().add({{"g010a", q("4003101014")},
                {"g677a", c.g677a},
                {"g751a", q(c.g751a)},
                {"g251d", q(c.g251d)}});
    dm.BookData.NDC = q("123.4"); // left from an earlier lookup: must not reach the record
    // In the cases with an empty g251d this 9 would appear at the end of seikyu if the lookup did
    // not overwrite it.
    dm.BookData.volume = q("9");
    dm.BOOK.append();

    dm.MARC(q("4003101014"));

    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
    EXPECT_EQ(book("seikyu"), q(c.seikyu));
    EXPECT_EQ(book("NDC_ID"), q(c.ndc));
    EXPECT_EQ(book("yobi1_ID"), q(c.yobi1));
    EXPECT_EQ(book("biko"), q(c.biko));
}

// The class is cut to its whole part and padded to three digits in seikyu only: 7.5 gives 007
// there, 7 in biko, and 0 in NDC_ID and yobi1_ID. E and Y put a word in place of the number and
// bring fixed class fields. A missing class and the full-width Ｅ count as 0, 1.2.3 becomes 990,
// and NDC:[291.08] still yields 291.
INSTANTIATE_TEST_SUITE_P(
    Classes, MarcClassification,
    ::testing::Values(
        ClassCase{"Decimal", QVariant(q("913.6")), "ナツメ ソウセキ", "2", "913-ナ-2", "910", "9",
                  "913"},
        ClassCase{"PictureBook", QVariant(q("E")), "ヤマダ", "", "絵本-ヤ-", "910", "11", "913"},
        ClassCase{"ForeignBook", QVariant(q("Y")), "スミス", "1", "洋書-ス-1", "930", "12", "933"},
        ClassCase{"OneDigitClass", QVariant(q("7.5")), "アベ", "", "007-ア-", "0", "0", "7"},
        ClassCase{"NoClass", QVariant(), "アベ", "", "000-ア-", "0", "0", "0"},
        ClassCase{"NotANumber", QVariant(q("1.2.3")), "アベ", "", "990-ア-", "990", "9", "990"},
        ClassCase{"FullWidthMarkIsNoMark", QVariant(q("Ｅ")), "アベ", "", "000-ア-", "0", "0", "0"},
        ClassCase{"MarksAroundTheNumber", QVariant(q("NDC:[291.08]")), "", "", "291--", "290", "2",
                  "291"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- texts cut and split ----

struct AuthorCase {
    const char* name;
    QString statement;
    QStringList authors;
};

// A name over 30 UTF-16 units runs on into the next field, empty names take no field, and whatever
// follows the fourth piece is dropped. In the pair case 29 units plus a two-unit character make
// 31, so the cut falls before the pair, which opens the next field together with x. A first half
// without its second is discarded, and 山田 moves up to the first field.
TEST_F(MarcLookupTest, AuthorsAreSplitAtDoubleSlashesIntoPiecesOf30) {
    const QString kanji29 = times("山", 29);
    const QString pair = q("𠮷"); // one character, two UTF-16 units
    const AuthorCase cases[] = {
        {"three names",
         q("夏目漱石//山田太郎//鈴木花子"),
         {q("夏目漱石"), q("山田太郎"), q("鈴木花子")}},
        {"70 characters",
         times("あ", 30) + times("い", 30) + times("う", 10),
         {times("あ", 30), times("い", 30), times("う", 10)}},
        {"empty names", q("//山田////鈴木//"), {q("山田"), q("鈴木")}},
        {"only four kept", q("a//b//c//d//e"), {q("a"), q("b"), q("c"), q("d")}},
        {"29 before the separator", times("か", 29) + q("//b"), {times("か", 29), q("b")}},
        {"30 before the separator", times("か", 30) + q("//b"), {times("か", 30), q("b")}},
        {"pair at the cut", kanji29 + pair + q("x"), {kanji29, pair + q("x")}},
        {"lone first half", QString(QChar(0xD842)) + q("//山田"), {q("山田")}},
        {"nothing", QString(), {}},
    };
    for (const AuthorCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = std::make_shared<ScriptedMarcServer>();
        server->fields[q("g251f")] = c.statement;
        ServerRegistration registration(server);
        // Each pass stores a further record. Emptying BookData first keeps names of the previous
        // case from passing for results of this one.
        dm.BookData = TBookData{};
        dm.BOOK.append();

        dm.MARC(q("4003101014"));

        const QStringList got{dm.BookData.cyosya1, dm.BookData.cyosya2, dm.BookData.cyosya3,
                              dm.BookData.cyosya4};
        QStringList want = c.authors;
        // Fields without an author must be empty, so the shorter expectations are filled up to the
        // four fields compared.
        while (want.size() < 4)
            want << QString();
        EXPECT_EQ(got, want);
        EXPECT_EQ(book("cyosya1"), want[0]);
        EXPECT_EQ(book("cyosya4"), want[3]);
    }
}

TEST_F(MarcLookupTest, TitlesAreCutTo60CharactersWithoutSplittingAPair) {
    auto server = std::make_shared<ScriptedMarcServer>();
    // 59 units plus the pair make 61, so a cut at 60 would fall inside the pair; the text ends at
    // 59 instead. Exactly 60 units, as in g251b below, pass uncut.
    server->fields[q("g281a")] = QString(times("し", 59) + q("𠮷") + q("end"));
    server->fields[q("g251a")] = times("あ", 70);
    server->fields[q("g251b")] = times("う", 60);
    ServerRegistration registration(server);
    dm.BOOK.append();

    dm.MARC(q("4003101014"));

    EXPECT_EQ(dm.BookData.syomei1, times("し", 59));
    EXPECT_EQ(dm.BookData.syomei2, times("あ", 60));
    EXPECT_EQ(dm.BookData.syomei3, times("う", 60));
    EXPECT_EQ(book("syomei1"), times("し", 59));
    EXPECT_EQ(book("syomei2"), times("あ", 60));
    EXPECT_EQ(book("syomei3"), times("う", 60));
}

// ---- an existing record ----

TEST_F(MarcLookupTest, AnExistingRecordGetsTheSubtitleReplacedAndKeepsItsTitleAndPlace) {
    // The second pass shows that an empty subtitle also overwrites the old one. Call number and
    // class fields are derived again from 210 and イ, while the title and HKN_ID 5 stay; a new
    // record would get HKN_ID 1.
    for (const char* subtitle : {"新しい副題", ""}) {
        SCOPED_TRACE(subtitle);
        auto server = std::make_shared<ScriptedMarcServer>();
        server->fields[q("g251a")] = q("サーバーの書名");
        server->fields[q("g251b")] = q(subtitle);
        server->fields[q("g677a")] = q("210");
        server->fields[q("g751a")] = q("イシイ");
        ServerRegistration registration(server);
        storedBook({{"syomei2", q("既存の書名")},
                    {"syomei3", q("古い副題")},
                    {"HKN_ID", 5},
                    {"seikyu", q("999-X-9")},
                    {"NDC_ID", 120},
                    {"yobi1_ID", 1},
                    {"biko", q("古い")}});

        dm.MARC(q("4003101014"));

        EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
        EXPECT_EQ(book("syomei2"), q("既存の書名"));
        EXPECT_EQ(book("syomei3"), q(subtitle));
        EXPECT_EQ(book("HKN_ID"), q("5"));
        EXPECT_EQ(book("seikyu"), q("210-イ-"));
        EXPECT_EQ(book("NDC_ID"), q("210"));
        EXPECT_EQ(book("yobi1_ID"), q("2"));
        EXPECT_EQ(book("biko"), q("210"));
    }
}

// ---- what the lookup asks the server, and when it lets it go ----

TEST_F(MarcLookupTest, AsksTheServerInOrderAndReleasesIt) {
    auto server = std::make_shared<ScriptedMarcServer>();
    ServerRegistration registration(server);
    dm.BOOK.append();

    dm.MARC(q("4003101014"));

    // The whole log is compared, so an added, missing or moved call fails the test. g751a is asked
    // for twice, the second time just before g251d, and CloseMARC must come after the last value
    // is read.
    const QStringList expected{q("setConStrMDB C:\\jbox\\ksno.mdb"),
                               q("ConnectionMARC"),
                               q("setg010a 4003101014"),
                               q("RecordsetMARC"),
                               q("getg677a"),
                               q("getg251f"),
                               q("getg281a"),
                               q("getg251a"),
                               q("getg251b"),
                               q("getg551a"),
                               q("getg751a"),
                               q("getg270b"),
                               q("getg270d"),
                               q("getg275b"),
                               q("getg275a"),
                               q("getg360c"),
                               q("getg751a"),
                               q("getg251d"),
                               q("CloseMARC")};
    EXPECT_EQ(server->calls, expected);
    // Only the test's own pointer is left, so the lookup has dropped its reference by the time it
    // returns.
    EXPECT_EQ(server.use_count(), 1);
}

TEST_F(MarcLookupTest, NoHitOrTwoHitsTouchNoRecord) {
    // Two rows share this key, so the first ISBN below finds two records; the second has the key
    // 4003101014 and finds none. Only a single hit counts, and both passes end alike.
    marc().add({{"g010a", q("4806310670")}, {"g251a", q("一")}});
    marc().add({{"g010a", q("4806310670")}, {"g251a", q("二")}});
    for (const char* isbn : {"9784806310679", "9784003101018"}) {
        SCOPED_TRACE(isbn);
        ui.clear();
        dm.BOOK.append();

        dm.MARC(q(isbn));

        EXPECT_EQ(ui.texts(), QStringList{NoBook});
        EXPECT_EQ(ui.shown[0].icon, UserInteraction::Icon::None);
        EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
        EXPECT_EQ(book("syomei2"), QString());
        EXPECT_EQ(book("seikyu"), QString());
        // Ends the insert that the lookup left open, so that the next pass can start its own and
        // the final count is 0.
        dm.BOOK.cancel();
    }
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(MarcLookupTest, AServerThatCannotBeReachedGivesTheConnectionMessage) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        SearchMarcFactory factory; // empty: the registered stand-in
    };
    // The path marc() would use, handled directly because the cases need the file absent,
    // unreadable or without its table. Their order matters: the first expects that no file has
    // been written yet, and the third removes what the second wrote.
    const QString file = folder.file(q("drive_c/jbox/ksno.mdb"));
    auto writeFile = [file](const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).path());
        // f closes when the lambda returns, so the bytes are in the file before the lookup opens
        // it.
        QFile f(file);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
    };
    const Case cases[] = {
        {"no database", [] {}, {}},
        {"not a database", [&] { writeFile(QByteArray(2048, 'z')); }, {}},
        {"no marc table",
         [&] {
             QFile::remove(file);
             Connection c(q("c"), q("SQLite"), {q("SQLite.ForceCreateDatabase=True")});
             c.setDatabase(file);
             c.execute(q("CREATE TABLE books (g010a TEXT)"));
         },
         {}},
        {"server gives no object", [] {}, [] { return std::shared_ptr<_SearchMARC>(); }},
        {"server fails to connect", [] {},
         [] {
             auto s = std::make_shared<ScriptedMarcServer>();
             s->failConnection = true;
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        std::optional<ServerRegistration> registration;
        if (c.factory)
            registration.emplace(c.factory);
        ui.clear();
        dm.BookData.kenmei1 = q("件名");
        dm.BookData.URL = q("u");
        dm.BOOK.append();

        dm.MARC(q("4-00-310101-4"));

        EXPECT_EQ(ui.texts(), QStringList{ConnectionMessage});
        // The ISBN is already brought to thirteen digits, and the old subject and URL are gone,
        // even though the connection fails; the record in insert is not filled.
        EXPECT_EQ(dm.BookData.ISBN, q("9784003101018"));
        EXPECT_EQ(dm.BookData.kenmei1, QString());
        EXPECT_EQ(dm.BookData.URL, QString());
        EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
        EXPECT_EQ(book("seikyu"), QString());
        dm.BOOK.cancel();
    }
    {
        SCOPED_TRACE("class not registered");
        // The braces are needed: with parentheses this line would declare a function named none
        // and register nothing.
        ServerRegistration none{SearchMarcFactory()};
        ui.clear();
        dm.MARC(q("4-00-310101-4"));
        EXPECT_EQ(ui.texts(), QStringList{ConnectionMessage});
    }
}

TEST_F(MarcLookupTest, ASearchErrorShowsTheServersDescription) {
    // The stand-in fails the search on a table without the key column.
    QDir().mkpath(folder.file(q("drive_c/jbox")));
    {
        // The inner block closes this connection before the lookup opens the same file.
        Connection c(q("c"), q("SQLite"), {q("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(folder.file(q("drive_c/jbox/ksno.mdb")));
        c.execute(q("CREATE TABLE marc (isbn TEXT)"));
    }
    dm.BOOK.append();
    dm.MARC(q("4003101014"));
    EXPECT_EQ(ui.texts(),
              QStringList{q("検索中にエラーが発生しました。\r\nno such column: g010a")});
    EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);

    auto server = std::make_shared<ScriptedMarcServer>();
    server->errorNumber = -2147217865;
    server->errorDescription = q("テーブル 'marc' が見つかりません。");
    ServerRegistration registration(server);
    ui.clear();
    // No second append(): the failed lookup above left the same record in insert.
    dm.MARC(q("4003101014"));
    EXPECT_EQ(
        ui.texts(),
        QStringList{q("検索中にエラーが発生しました。\r\nテーブル 'marc' が見つかりません。")});
    // After an error the server is still closed, but no title is asked for.
    EXPECT_EQ(server->calls.last(), q("CloseMARC"));
    EXPECT_FALSE(server->calls.contains(q("getg251a")));
    EXPECT_EQ(server.use_count(), 1);
    EXPECT_EQ(book("seikyu"), QString());
}

TEST_F(MarcLookupTest, AnInputThatIsNoIsbnEndsQuietlyOrFailsOnItsDigits) {
    auto server = std::make_shared<ScriptedMarcServer>();
    ServerRegistration registration(server);
    dm.BOOK.append();

    // The first three characters are taken off whatever they are, which leaves 45. That is too
    // short for a key, so the lookup stops after connecting, without a message or a search, and
    // lets the server go.
    dm.MARC(q("12345"));
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(dm.BookData.ISBN, q("45"));
    EXPECT_EQ(server->calls,
              QStringList({q("setConStrMDB C:\\jbox\\ksno.mdb"), q("ConnectionMARC")}));
    EXPECT_EQ(server.use_count(), 1);

    // Nine characters that are not digits: the check-digit arithmetic cannot read them.
    server->calls.clear();
    EXPECT_THROW(dm.MARC(q("abcdefghijklm")), ConvertError);
    EXPECT_FALSE(server->calls.contains(q("RecordsetMARC")));
    // The exception leaves dm.MARC, yet the reference to the server is released on the way out.
    EXPECT_EQ(server.use_count(), 1);
    EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
}

TEST_F(MarcLookupTest, ANullAnswerFailsAndLeavesTheRecordInEditing) {
    auto server = std::make_shared<ScriptedMarcServer>();
    server->fields[q("g251a")] = oleNull();
    ServerRegistration registration(server);
    storedBook({{"syomei2", q("既存")}});

    // The null title cannot be cast to text. By then the stored record is already in edit, and
    // neither a post nor a cancel follows, so a caller that catches this error still has an open
    // edit to end.
    EXPECT_THROW(dm.MARC(q("4003101014")), VariantCastError);
    EXPECT_EQ(dm.BOOK.state(), Table::State::Edit);
    EXPECT_TRUE(ui.shown.empty());
    EXPECT_EQ(server.use_count(), 1);
}

} // namespace
