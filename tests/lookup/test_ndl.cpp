/*
 * Runs the book lookups of TDM against a loopback HTTP server with canned answers and checks the
 * requests sent, the messages shown and what reaches the tables. An ISBN lookup through NDLN sends
 * a search request and, when the answer links to a book page under the configured address, a
 * second request for the full record; the merged result goes from BookData into the current BOOK
 * record. NDLNA and NDLNB are also driven directly, with BookData prepared by the test, while
 * NDLN2 fills the hit list NDLTB. BookData, NDLResponse and QuietMode live on the shared dm and
 * carry over between calls, so the fixture resets them around each test and several tests refill
 * them between calls.
 */
#include "DataFolder.h"
#include "LoopbackHttpServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/Sqlite.h"
#include "data/TDM.h"
#include "platform/Http.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Shown when an answer arrived but held no usable book, and by NDLN2 when its download fails.
// DownloadFailed differs just by the leading "A.", so comparing whole texts is what tells the two
// outcomes apart.
const QString NotFound = q("国会図書館からの引当が出来ませんでした。");
const QString DownloadFailed = q("A.国会図書館からの引当が出来ませんでした。");
const QString NoTitle = q("図書の引当が出来ませんでした。");

// The ISBN goes out as 13 digits without hyphens, whatever form the caller passed. The targets
// must match exactly, because a request for a target without a prepared answer gets 404.
const QByteArray IsbnTarget = "/api/opensearch?isbn=9784000000000";
// The identifier is built from the host without its port and the book key, which is the last part
// of the book-page link in the search answer.
const QByteArray RecordTarget = "/api/oaipmh?verb=GetRecord&metadataPrefix=dcndl"
                                "&identifier=oai:127.0.0.1:R100000002-I000000001-00";

// Members are initialised in the order declared, so folder must stay ahead of dm, which is a
// reference into it.
struct NdlTest : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();
    LoopbackHttpServer server;
    ScriptedInteraction user;

    // The tables and the base address must be in place before a lookup runs, as the tests'
    // requests have to reach the loopback server. The short timeouts keep tests with a silent
    // server brief. QuietMode -1 lets messages through; the tests use 1 to suppress them.
    void SetUp() override {
        openLibraryTables(dm, folder.file(QStringLiteral("lib.db3")));
        dm.settings().setValue(AppSettings::NdlBaseUrl, server.baseUrl());
        dm.http().options.connectTimeoutSec = 2;
        dm.http().options.timeoutSec = 2;
        dm.BookData = TBookData{};
        dm.NDLResponse.clear();
        dm.QuietMode = -1;
    }
    void TearDown() override {
        dm.BookData = TBookData{};
        dm.NDLResponse.clear();
        dm.QuietMode = -1;
    }

    // A fixture answer with the loopback server standing in for the service's address.
    QByteArray fixture(const char* name) {
        QFile f(QStringLiteral(TEST_DATA_DIR "/ndl/") + QString::fromLatin1(name));
        // A fatal ASSERT cannot be used in a function that returns a value, so a fixture that
        // cannot be opened marks the test as failed and the function goes on with an empty text.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        QByteArray text = f.readAll();
        // The links in the answer must begin with the configured base address including the port,
        // or no book key is recognised and the record request is not sent. The bare host is filled
        // in separately because identifiers carry no port.
        text.replace("{BASE}", server.baseUrl().toUtf8());
        text.replace("{HOST}", "127.0.0.1");
        return text;
    }
    // Tests also call this again for the same target to replace the earlier answer.
    void serve(const QByteArray& target, const QByteArray& body) {
        server.on(target, LoopbackHttpServer::Response::ok(body, "application/xml; charset=UTF-8"));
    }
    void serveFoundBook() {
        serve(IsbnTarget, fixture("opensearch-isbn.xml"));
        serve(RecordTarget, fixture("oaipmh-record.xml"));
    }
    // Lists the targets in the order received. Comparing the whole list proves both the order of
    // the requests and that no further one was sent.
    QStringList targets() const {
        QStringList out;
        for (const auto& r : server.requests())
            out << QString::fromUtf8(r.target);
        return out;
    }
    // Reads the current record, so it depends on where the lookup left BOOK. Values come back as
    // text: a stored number 2 is compared with "2".
    QString book(const char* field) { return dm.BOOK.fieldByName(q(field)).asString(); }
};

TEST_F(NdlTest, FoundBookIsStoredFromTheSearchAnswerOverlaidByTheFullRecord) {
    serveFoundBook();
    // The lookup fills the record that is pending here and posts it, which is why the count is 1
    // and the state Browse afterwards. The tests without append expect the count to stay 0.
    dm.BOOK.append();
    // The hyphens are removed before the request, so this asks for IsbnTarget. The second argument
    // leaves no trace in the requests or the stored fields.
    dm.NDLN(q("978-4-00-000000-0"), q("ignored"), q("Book"));

    EXPECT_EQ(user.texts(), QStringList());
    EXPECT_EQ(targets(),
              (QStringList{QString::fromUtf8(IsbnTarget), QString::fromUtf8(RecordTarget)}));
    ASSERT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
    // From the search answer: the title split at its colon.
    EXPECT_EQ(book("syomei2"), q("本の話 "));
    // The title part after the colon is joined to the volume with a blank. With no volume after
    // the title, "上" plus the blank plus nothing gives "上 ".
    EXPECT_EQ(book("syomei3"), q("上 "));
    EXPECT_EQ(book("key1"), q("ﾎﾝ ﾉ ﾊﾅｼ"));
    // From the full record, with its commas turned into spaces.
    EXPECT_EQ(book("syomei1"), q("架空文庫  特装版"));
    EXPECT_EQ(book("cyosya1"), q("山田太郎 著"));
    EXPECT_EQ(book("cyosya2"), q("鈴木花子 絵"));
    // QString treats null and empty as equal in comparisons, so this check does not tell them
    // apart; isNull on the field does.
    EXPECT_EQ(book("cyosya3"), QString());
    // Readings are stored as half-width katakana. The two blanks after ﾔﾏﾀﾞ are the replaced comma
    // and the blank that followed it; the two at the end are separators for absent third and
    // fourth readings.
    EXPECT_EQ(book("key2"), q("ﾔﾏﾀﾞ  ﾀﾛｳ ｽｽﾞｷ ﾊﾅｺ  "));
    EXPECT_EQ(book("syuppansya"), q("架空書房  東京"));
    EXPECT_EQ(book("syuppannen"), q("2020.4"));
    EXPECT_EQ(book("pageSuu"), q("207p "));
    EXPECT_EQ(book("ookisa"), q("22"));
    EXPECT_EQ(book("kakaku"), q("1600"));
    EXPECT_EQ(book("kenmei1"), q("山に住む本の話。"));
    EXPECT_EQ(book("ISBN"), q("978400000000"));
    // The class 913.7 is spread over several fields: the group 910 here, its first digit in
    // yobi1_ID, the part before the point in seikyu, and the whole class in biko. The ヤ in seikyu
    // matches the start of the author's reading in key2.
    EXPECT_EQ(book("NDC_ID"), q("910"));
    EXPECT_EQ(book("yobi1_ID"), q("9"));
    EXPECT_EQ(book("seikyu"), q("913-ヤ-"));
    EXPECT_EQ(book("biko"), q("913.7"));
    EXPECT_TRUE(book("URL").isEmpty());

    EXPECT_TRUE(dm.NDLResponse.isEmpty()); // the full record was stored
    EXPECT_TRUE(dm.BookData.volume.isEmpty());
    // The lookup leaves its work files in the data folder, and they are expected to be there after
    // it has finished.
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("$$NDLA"))));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("$$NDL2B"))));
}

TEST_F(NdlTest, FoundBookFillsOnlyTheEmptyFieldsOfARecordWithATitle) {
    serveFoundBook();
    dm.BOOK.append();
    // A title already in the record switches the store from overwriting to filling gaps: syomei2,
    // key1 and HKN_ID must survive while the empty syomei3 and cyosya1 are filled.
    dm.BOOK.fieldByName(q("syomei2")).setValue(q("既存の書名"));
    dm.BOOK.fieldByName(q("key1")).setValue(q("ｷｿﾞﾝ"));
    dm.BOOK.fieldByName(q("HKN_ID")).setValue(2);
    // The record is posted first, so the lookup has to bring an existing record back into editing
    // by itself. The count of 1 below shows that it did not add a second one.
    dm.BOOK.post();

    dm.NDLN(q("9784000000000"), QString(), q("Book"));

    EXPECT_EQ(user.texts(), QStringList());
    ASSERT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(book("syomei2"), q("既存の書名"));
    EXPECT_EQ(book("key1"), q("ｷｿﾞﾝ"));
    EXPECT_EQ(book("HKN_ID"), q("2"));
    EXPECT_EQ(book("syomei3"), q("上 "));
    EXPECT_EQ(book("cyosya1"), q("山田太郎 著"));
}

TEST_F(NdlTest, FullRecordMissingStoresWhatTheSearchAnswerGave) {
    serve(IsbnTarget, fixture("opensearch-isbn.xml")); // the record request gets 404
    dm.BOOK.append();
    dm.NDLN(q("9784000000000"), QString(), q("Book"));

    EXPECT_EQ(user.texts(), QStringList());
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(book("syomei1"), q("架空文庫"));
    EXPECT_EQ(book("cyosya1"), q("山田, 太郎 著")); // comma kept
    EXPECT_EQ(book("syuppansya"), q("架空書房, 東京"));
    EXPECT_EQ(book("key2"), q("ﾔﾏﾀﾞ, ﾀﾛｳ ｽｽﾞｷ, ﾊﾅｺ  "));
    // The two fixtures differ on purpose: size 21 and class 913.6 come from the search answer, 22
    // and 913.7 from the full record. These values therefore show which source was stored.
    EXPECT_EQ(book("ookisa"), q("21"));
    EXPECT_EQ(book("kakaku"), q("1600"));
    EXPECT_EQ(book("biko"), q("913.6"));
    // The search answer supplies no subject; in the test with both answers kenmei1 is filled by
    // the full record.
    EXPECT_EQ(book("kenmei1"), QString());
    EXPECT_FALSE(dm.NDLResponse.isEmpty()); // kept until a full record is stored
}

TEST_F(NdlTest, AnAnswerWithSeveralHitsStoresTheFirstHitAlone) {
    serve(IsbnTarget, fixture("opensearch-two-hits.xml")); // the record request gets 404
    dm.BOOK.append();
    dm.NDLN(q("9784000000000"), QString(), q("Book"));

    EXPECT_EQ(user.texts(), QStringList());
    // The full record asked for is the first hit's.
    EXPECT_EQ(targets(), (QStringList{QString::fromUtf8(IsbnTarget),
                                      q("/api/oaipmh?verb=GetRecord&metadataPrefix=dcndl"
                                        "&identifier=oai:127.0.0.1:R100000002-I000000011-00")}));
    EXPECT_EQ(book("syomei2"), q("本の話"));
    EXPECT_EQ(book("cyosya1"), q("山田, 太郎 著"));
    // What the first hit lacks stays empty instead of coming from the second book.
    EXPECT_EQ(book("cyosya2"), QString());
    EXPECT_EQ(book("syomei1"), QString());
    EXPECT_EQ(book("kakaku"), QString());
    // A book without a class leaves the field null, which an empty text from asString would not
    // prove.
    EXPECT_TRUE(dm.BOOK.fieldByName(q("NDC_ID")).isNull());
    // Four readings are joined by three blanks, so a single reading is followed by three of them.
    EXPECT_EQ(book("key2"), q("ﾔﾏﾀﾞ, ﾀﾛｳ   "));
    // The squared "㎝" is read as "cm".
    EXPECT_EQ(book("pageSuu"), q("207p "));
    EXPECT_EQ(book("ookisa"), q("19"));
}

TEST_F(NdlTest, NoHitShowsTheMessageUnlessQuietAndStoresNothing) {
    serve("/api/opensearch?isbn=9784000000017", fixture("opensearch-none.xml"));
    for (int quiet : {-1, 1}) {
        dm.QuietMode = quiet;
        user.clear();
        server.clearRequests();
        // A ten-digit ISBN is completed to thirteen: 978 goes in front, the old check digit is
        // dropped and a new one computed. For 978400000001 the weighted sum is 9+21+8+12+3 = 53,
        // so the check digit is 7.
        dm.NDLN(q("4000000017"), QString(), q("Book"));
        EXPECT_EQ(user.texts(), quiet == 1 ? QStringList() : QStringList{NotFound});
        if (quiet != 1) {
            EXPECT_EQ(user.shown.at(0).icon, UserInteraction::Icon::Information);
        }
        EXPECT_EQ(targets(), QStringList{q("/api/opensearch?isbn=9784000000017")});
        EXPECT_EQ(dm.BOOK.recordCount(), 0);
        EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
    }
}

// Each kind of failure runs once with messages and once quiet. The download has to succeed before
// the book fields in BookData are emptied, so the previous title and subject are still there
// afterwards.
TEST_F(NdlTest, DownloadFailureShowsItsMessageUnlessQuietAndKeepsBookData) {
    using R = LoopbackHttpServer::Response;
    const struct {
        const char* name;
        R answer;
    } failures[] = {
        {"404", R::withStatus(404, "<html>not found</html>")},
        {"server error", R::withStatus(503)},
        {"reset", R::reset()},
        {"cut off", R::closeMidBody(QByteArray(4000, 'x'))},
        {"no answer", R::stall()}, // ended by the client's timeout
    };
    // The stalled answer ends only through this timeout and is met twice, once for each quiet
    // value, so one second keeps the test short.
    dm.http().options.timeoutSec = 1;
    for (const auto& f : failures) {
        for (int quiet : {-1, 1}) {
            server.on(IsbnTarget, f.answer);
            dm.QuietMode = quiet;
            user.clear();
            // Refilled on each pass, so that a pass which emptied the fields could not hide behind
            // values left from an earlier one.
            dm.BookData.syomei2 = q("前の書名");
            dm.BookData.kenmei1 = q("前の件名");
            dm.NDLN(q("9784000000000"), QString(), q("Book"));
            EXPECT_EQ(user.texts(), quiet == 1 ? QStringList() : QStringList{DownloadFailed})
                << f.name;
            EXPECT_EQ(dm.BookData.syomei2, q("前の書名")) << f.name;
            EXPECT_EQ(dm.BookData.kenmei1, q("前の件名")) << f.name;
            EXPECT_EQ(dm.BOOK.recordCount(), 0) << f.name;
        }
    }
}

TEST_F(NdlTest, AnAnswerOutOfFormatEndsAsNoBookFound) {
    QByteArray truncated = fixture("opensearch-isbn.xml");
    // The cut keeps the start tag and the title text but drops the end tag. An element without its
    // end tag does not count, so there is no title to store.
    truncated.truncate(truncated.indexOf("</dc:title>"));
    // These bodies arrive complete, so they end in NotFound and not DownloadFailed, even the empty
    // one. The byte sample needs its explicit length because it contains NULs: 2 marker bytes plus
    // 10 characters of 2 bytes each make 22.
    const struct {
        const char* name;
        QByteArray body;
    } answers[] = {
        {"empty", QByteArray()},
        {"html", "<html><body><title>Service Unavailable</title></body></html>"},
        {"json", R"({"title":"本の話","dc:title":"x"})"},
        {"truncated inside the title", truncated},
        {"not UTF-8",
         QByteArray("\xff\xfe<\0d\0c\0:\0t\0i\0t\0l\0e\0>\0", 22) + "\x82\xa0\x93\xfa"},
        {"nul bytes", QByteArray(100000, '\0')},
        {"title without end tag", "<item><dc:title>本の話"},
    };
    for (const auto& a : answers) {
        serve(IsbnTarget, a.body);
        user.clear();
        dm.NDLN(q("9784000000000"), QString(), q("Book"));
        EXPECT_EQ(user.texts(), QStringList{NotFound}) << a.name;
        EXPECT_EQ(dm.BOOK.recordCount(), 0) << a.name;
    }
}

TEST_F(NdlTest, LargeAnswersAreReadWholeOrRefusedByTheSizeCap) {
    // 50 MiB pass under the default cap; the body is read to its end and then found to hold no
    // book, hence NotFound. Once the cap is lowered to 1 MiB the download itself is refused, hence
    // DownloadFailed.
    server.on(IsbnTarget, LoopbackHttpServer::Response::hugeBody(50ll * 1024 * 1024));
    dm.NDLN(q("9784000000000"), QString(), q("Book"));
    EXPECT_EQ(user.texts(), QStringList{NotFound});

    user.clear();
    dm.http().options.maxBodyBytes = 1024 * 1024;
    server.on(IsbnTarget, LoopbackHttpServer::Response::hugeBody());
    dm.NDLN(q("9784000000000"), QString(), q("Book"));
    EXPECT_EQ(user.texts(), QStringList{DownloadFailed});
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(NdlTest, AnswerFilesAreReadAsUtf8WithCrLfLineBreaks) {
    // Mixes a byte order mark with all three kinds of line break. The mark is dropped, a lone LF
    // or CR becomes CR LF, an existing CR LF is not doubled, and the last line gains a line break.
    const QByteArray body =
        "\xEF\xBB\xBF<item>\n<dc:title>一\r\n行</dc:title>\r<dcndl:volume>上\n</dcndl:volume>";
    serve(IsbnTarget, body);
    dm.BOOK.append();
    dm.NDLN(q("9784000000000"), QString(), q("Book"));
    EXPECT_EQ(
        dm.NDLResponse,
        q("<item>\r\n<dc:title>一\r\n行</dc:title>\r\n<dcndl:volume>上\r\n</dcndl:volume>\r\n"));
    // Line breaks inside an element belong to its value and are stored with it, not trimmed.
    EXPECT_EQ(book("syomei2"), q("一\r\n行"));
    EXPECT_EQ(book("syomei3"), q("上\r\n"));
}

// Input that cannot be turned into a 13-digit ISBN is sent as typed, leading blank included. The
// characters & = # must be encoded, or they would end the value and change the query. A blank
// becomes %20 here, while the title search sends a plus sign.
TEST_F(NdlTest, AnIsbnThatCannotBeCompletedIsSentPercentEncoded) {
    const struct {
        const char* isbn;
        const char* target;
    } cases[] = {
        {"abc", "/api/opensearch?isbn=abc"},
        {" 12 a&b=3#", "/api/opensearch?isbn=%2012%20a%26b%3D3%23"},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        dm.NDLN(q(c.isbn), QString(), q("Book"));
        EXPECT_EQ(targets(), QStringList{q(c.target)}) << c.isbn;
        // The ISBN is kept in BookData exactly as given although these requests get 404; a failed
        // download leaves the title and subject alone but not this field.
        EXPECT_EQ(dm.BookData.ISBN, q(c.isbn));
    }
}

// Calls NDLNA on bare fragments, without server or tables. Each call empties the fields it reads,
// so a row is not affected by the one before it.
TEST_F(NdlTest, SearchAnswerFieldsFollowTheCuttingRules) {
    // The title is split at its first ASCII colon. The blank before the colon stays, those after
    // it are removed, and the volume follows after one blank. Entities are decoded once: &amp;lt;
    // becomes the text &lt; and not a bracket.
    const struct {
        const char* name;
        const char* text;
        const char* syomei2;
        const char* syomei3;
    } titles[] = {
        {"colon, no volume", "<dc:title>本の話 : 上</dc:title>", "本の話 ", "上 "},
        {"colon and volume", "<dc:title>本の話:  続</dc:title><dcndl:volume>2</dcndl:volume>",
         "本の話", "続 2"},
        {"no colon", "<dc:title>本の話</dc:title><dcndl:volume>第3巻</dcndl:volume>", "本の話",
         "第3巻"},
        {"volume before the title is not taken",
         "<dcndl:volume>9</dcndl:volume><dc:title>本</dc:title>", "本", ""},
        {"second colon stays", "<dc:title>a:b:c</dc:title>", "a", "b:c "},
        {"full-width colon is no colon", "<dc:title>a：b</dc:title>", "a：b", ""},
        {"entities read as their characters",
         "<dc:title>&quot;A&amp;B&quot; : &lt;&#32154;&gt;&amp;lt;</dc:title>"
         "<dcndl:volume>&#x33;</dcndl:volume>",
         "\"A&B\" ", "<続>&lt; 3"},
    };
    for (const auto& t : titles) {
        // NDLNA takes its text by reference, so it needs a variable, and the last check of the
        // loop proves that the caller's text is not changed.
        QString m = q(t.text);
        dm.NDLNA(m);
        EXPECT_EQ(dm.BookData.syomei2, q(t.syomei2)) << t.name;
        EXPECT_EQ(dm.BookData.syomei3, q(t.syomei3)) << t.name;
        EXPECT_EQ(m, q(t.text)) << t.name; // the text is left as it was
    }

    // The part before ";" gives the pages and the rest, after one dropped character and cut before
    // "cm", gives the size. "1冊;30cm" thus loses the 3 and yields "0". Without ";" the whole text
    // counts as pages. Letters become half-width and lower case.
    const struct {
        const char* extent;
        const char* pageSuu;
        const char* ookisa;
    } extents[] = {
        {"２０７ｐ ; ２１ｃｍ", "207p ", "21"},
        {"２１ｃｍ", "21cm", ""},
        {"207P ; 21CM", "207p ", "21"},
        {"1冊;30cm", "1冊", "0"}, // the character after ";" is dropped whatever it is
        {"xii, 300p ; 19 cm", "xii, 300p ", "19 "},
        {"64p;", "64p", ""},
        {"２０７ｐ ; １９㎝", "207p ", "19"}, // a squared unit is read as its letters
    };
    for (const auto& e : extents) {
        QString m = u"<dc:extent>" + q(e.extent) + u"</dc:extent>";
        dm.NDLNA(m);
        EXPECT_EQ(dm.BookData.pageSuu, q(e.pageSuu)) << e.extent;
        EXPECT_EQ(dm.BookData.ookisa, q(e.ookisa)) << e.extent;
    }

    // An NDC10 class wins over an NDC, NDC8 or NDC9 one, even when it is empty. NDLC is a
    // different scheme and must not be taken for NDC. Full-width digits are narrowed, so ９１３．７
    // gives 913.7.
    const struct {
        const char* text;
        const char* ndc;
    } classes[] = {
        {R"(<dc:subject xsi:type="dcndl:NDC9">913.6</dc:subject>)", "913.6"},
        {R"(<dc:subject xsi:type="dcndl:NDC8">913</dc:subject><dc:subject xsi:type="dcndl:NDC10">９１３．７</dc:subject>)",
         "913.7"},
        // each class is looked for after the one before, on the same copy
        {R"(<dc:subject xsi:type="dcndl:NDC">4</dc:subject><dc:subject xsi:type="dcndl:NDC10">3</dc:subject>)",
         "3"},
        {R"(<dc:subject xsi:type="dcndl:NDC9">7</dc:subject><dc:subject xsi:type="dcndl:NDC10"></dc:subject>)",
         ""},
        {R"(<dc:subject xsi:type="dcndl:NDLC">KH1</dc:subject><dc:subject xsi:type="dcndl:NDC">5</dc:subject>)",
         "5"},
        {"<dc:subject>小説</dc:subject>", ""},
    };
    for (const auto& c : classes) {
        QString m = q(c.text);
        dm.NDLNA(m);
        EXPECT_EQ(dm.BookData.NDC, q(c.ndc)) << c.text;
    }
}

TEST_F(NdlTest, SearchAnswerReadsCreatorsAndTheirReadingsInTurn) {
    // Preset values show which fields the call empties: URL and kenmei1 lose theirs, while volume
    // and ISBN keep theirs.
    dm.BookData.volume = q("2");
    dm.BookData.ISBN = q("9784000000000");
    dm.BookData.URL = q("https://old.example/");
    dm.BookData.kenmei1 = q("旧件名");
    QString m = q(
        "<dc:creator>甲</dc:creator><dcndl:creatorTranscription>コウ </dcndl:creatorTranscription>"
        "<dc:creator>乙, "
        "丙</dc:creator><dcndl:creatorTranscription>オツ</dcndl:creatorTranscription>"
        "<dc:publisher>出版, 社</dc:publisher><dcndl:price>￥１，２００</dcndl:price>"
        "<dcterms:issued>２０２０</dcterms:issued>");
    dm.NDLNA(m);
    EXPECT_EQ(dm.BookData.cyosya1, q("甲"));
    EXPECT_EQ(dm.BookData.cyosya2, q("乙, 丙"));
    EXPECT_EQ(dm.BookData.cyosya3, QString());
    // "コウ " keeps its own trailing blank and the separator follows it, which gives two blanks.
    // "オツ" is followed by the separators of the two empty readings.
    EXPECT_EQ(dm.BookData.key2, q("コウ  オツ  "));
    EXPECT_EQ(dm.BookData.syuppansya, q("出版, 社"));
    // The price is only narrowed at this stage; currency sign and thousands comma stay until the
    // store reduces it to a number.
    EXPECT_EQ(dm.BookData.kakaku, q("¥1,200"));
    EXPECT_EQ(dm.BookData.syuppannen, q("2020"));
    // Left alone apart from the emptying.
    EXPECT_EQ(dm.BookData.volume, q("2"));
    EXPECT_EQ(dm.BookData.ISBN, q("9784000000000"));
    EXPECT_TRUE(dm.BookData.URL.isEmpty());
    EXPECT_TRUE(dm.BookData.kenmei1.isEmpty());

    // Only the first hit is read: an element it lacks is not taken from a later one.
    QString two = q("<item><dc:creator>A</dc:creator><dc:title>一</dc:title></item>"
                    "<item><dc:creator>B</dc:creator><dc:title>二</dc:title>"
                    "<dcndl:seriesTitle>叢書</dcndl:seriesTitle></item>");
    dm.NDLNA(two);
    EXPECT_EQ(dm.BookData.syomei2, q("一"));
    EXPECT_EQ(dm.BookData.cyosya1, q("A"));
    // The value 乙, 丙 from the previous call must be gone too, so this also checks that NDLNA
    // empties the creators before reading.
    EXPECT_EQ(dm.BookData.cyosya2, QString());
    EXPECT_EQ(dm.BookData.syomei1, QString());
    EXPECT_EQ(dm.BookData.key2, q("   "));
}

TEST_F(NdlTest, FullRecordOverlaysOnlyWhatItSupplies) {
    const QByteArray target =
        "/api/oaipmh?verb=GetRecord&metadataPrefix=dcndl&identifier=oai:127.0.0.1:K1";
    // Gives every overlaid field a recognisable earlier value, so a check can tell a kept value
    // from a supplied one. The title is needed as well: without it NDLNB stores nothing and shows
    // NoTitle.
    const auto run = [&](const char* record) {
        serve(target, QByteArray(record));
        dm.BookData = TBookData{};
        dm.BookData.syomei2 = q("書名");
        dm.BookData.syomei1 = q("前の叢書");
        dm.BookData.cyosya1 = q("前1");
        dm.BookData.cyosya2 = q("前2");
        dm.BookData.key2 = q("マエ");
        dm.BookData.pageSuu = q("１０ｐ");
        dm.BookData.ookisa = q("１５");
        dm.BookData.kakaku = q("５００円");
        dm.BookData.NDC = q("１");
        dm.BookData.kenmei1 = q("前の件名");
        dm.BookData.volume = q("3");
        dm.BOOK.append();
        dm.NDLNB(q("K1"), q("4000000001"), q("Book"));
    };

    run("<dcterms:extent>２１ｃｍ</dcterms:extent><dc:creator></dc:creator><dc:creator>X</"
        "dc:creator>");
    // This differs from NDLNA, which reads the same "２１ｃｍ" as the number of pages.
    EXPECT_EQ(dm.BookData.ookisa, q("21"));   // an extent without ";" is a size here
    EXPECT_EQ(dm.BookData.pageSuu, q("10p")); // kept, made half-width
    EXPECT_EQ(dm.BookData.syomei1, q("前の叢書"));
    EXPECT_EQ(dm.BookData.cyosya1, q("前1")); // the first creator is empty: all four stay
    EXPECT_EQ(dm.BookData.cyosya2, q("前2"));
    EXPECT_EQ(dm.BookData.key2, q("マエ"));
    EXPECT_EQ(dm.BookData.kakaku, q("500")); // made half-width, then reduced by the store
    EXPECT_EQ(dm.BookData.NDC, q("1"));
    EXPECT_EQ(dm.BookData.kenmei1, q("前の件名")); // only an empty subject is filled
    // The check digit is computed afresh: the given 4000000001 ends in 1, but the weighted sum for
    // 978400000000 is 50, so the completed number ends in 0.
    EXPECT_EQ(dm.BookData.ISBN, q("9784000000000"));
    EXPECT_TRUE(dm.BookData.volume.isEmpty());
    EXPECT_EQ(user.texts(), QStringList());

    // The record's texts as the XML says them.
    run("<dc:creator>A &amp; B</dc:creator><dcterms:abstract>&lt;b&gt;</dcterms:abstract>"
        "<dcterms:publisher><foaf:name>&quot;架空&quot;書房</foaf:name></dcterms:publisher>");
    EXPECT_EQ(dm.BookData.cyosya1, q("A & B"));
    EXPECT_EQ(dm.BookData.syuppansya, q("\"架空\"書房"));
    EXPECT_EQ(dm.BookData.kenmei1, q("前の件名"));
    // With the subject emptied, the same record now supplies it from the abstract. No append is
    // made, so this call works on the record left by the run before.
    dm.BookData.kenmei1.clear();
    dm.NDLNB(q("K1"), q("4000000001"), q("Book"));
    EXPECT_EQ(dm.BookData.kenmei1, q("<b>"));

    run("<dc:creator>Ａ</dc:creator><dc:creator></dc:creator><dc:creator>Ｃ</dc:creator>"
        "<dcterms:extent>ix, 120p ; 18 cm</dcterms:extent>"
        "<x NDC9\">913.6</x><dcterms:subject rdf:resource=\"http://x/ndc8/913\"/>");
    // Creator names keep their full-width letters, unlike sizes, classes and prices.
    EXPECT_EQ(dm.BookData.cyosya1, q("Ａ"));
    // Once the first creator has text, all four are replaced by position: the empty second one
    // erases the earlier value "前2" and the third does not move up.
    EXPECT_EQ(dm.BookData.cyosya2, QString());
    EXPECT_EQ(dm.BookData.cyosya3, q("Ｃ"));
    EXPECT_EQ(dm.BookData.cyosya4, QString());
    EXPECT_EQ(dm.BookData.pageSuu, q("ix  120p ")); // the comma became a space
    EXPECT_EQ(dm.BookData.ookisa, q("18 "));
    EXPECT_EQ(dm.BookData.NDC, q("913")); // attribute form before element form
}

TEST_F(NdlTest, FullRecordWithoutATitleSaysSoEvenWhenQuiet) {
    const QByteArray target =
        "/api/oaipmh?verb=GetRecord&metadataPrefix=dcndl&identifier=oai:127.0.0.1:K2";
    // The fixture supplies series, creators and other fields but no title for syomei2, and
    // BookData starts empty, so the title check fails after the overlay.
    serve(target, fixture("oaipmh-record.xml"));
    dm.QuietMode = 1;
    dm.BOOK.append();
    dm.NDLNB(q("K2"), q("9784000000000"), q("Book"));
    EXPECT_EQ(user.texts(), QStringList{NoTitle});
    EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);   // nothing stored
    EXPECT_EQ(dm.BookData.syomei1, q("架空文庫  特装版")); // the overlay happened all the same
    // Drops the pending record, so the count of 0 at the end speaks for the failed download alone.
    dm.BOOK.cancel();

    // A failed download is silent and changes nothing.
    user.clear();
    dm.BookData = TBookData{};
    dm.BookData.syomei1 = q("前");
    dm.NDLNB(q("nothing-here"), q("9784000000000"), q("Book"));
    EXPECT_EQ(user.texts(), QStringList());
    EXPECT_EQ(dm.BookData.syomei1, q("前"));
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(NdlTest, NoTitleInTheFullRecordStillStoresTheSeriesFromTheSearchAnswer) {
    // NDLNB complains about the missing title, then NDLN stores the series title it has.
    serve(IsbnTarget, "<item><link>" + server.baseUrl().toUtf8() +
                          "/books/R100000002-I000000001-00</link>"
                          "<dcndl:seriesTitle>叢書だけ</dcndl:seriesTitle></item>");
    serve(RecordTarget, "<dc:creator>著者</dc:creator>");
    dm.BOOK.append();
    dm.NDLN(q("9784000000000"), QString(), q("Book"));
    // A series title is enough for NDLN to treat the hit as found, so NotFound is not shown. The
    // store then takes the creator that the overlay had already put into BookData.
    EXPECT_EQ(user.texts(), QStringList{NoTitle});
    EXPECT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(book("syomei1"), q("叢書だけ"));
    EXPECT_EQ(book("cyosya1"), q("著者"));
}

struct NdlTitleSearchTest : NdlTest {
    // Values stay QVariant so that a test can tell a null column from an empty text.
    struct Row {
        QVariant syomei, cyosya, publisher, URL, ISBN, token, memo;
    };
    // Opens the list itself because NDLN2 leaves NDLTB closed, and closes it again so that the
    // next search starts from the same state.
    std::vector<Row> hitList() {
        dm.NDLTB.open();
        std::vector<Row> rows;
        for (dm.NDLTB.first(); !dm.NDLTB.eof(); dm.NDLTB.next()) {
            const auto v = [&](const char* f) { return dm.NDLTB.fieldByName(q(f)).value(); };
            rows.push_back({v("syomei"), v("cyosya"), v("publisher"), v("URL"), v("ISBN"),
                            v("token"), v("memo")});
        }
        dm.NDLTB.close();
        return rows;
    }
};

TEST_F(NdlTitleSearchTest, ListsEveryHitUpToOneWithoutATitle) {
    const QByteArray target = "/api/opensearch?&title=%E6%9C%AC%E3%81%AE%E8%A9%B1&cnt=100";
    serve(target, fixture("opensearch-title.xml"));
    dm.NDLN2(q("本の話"), QString(), QString());

    EXPECT_EQ(user.texts(), QStringList());
    EXPECT_EQ(targets(), QStringList{QString::fromUtf8(target)});
    EXPECT_FALSE(dm.NDLTB.active());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("$$NDL2"))));
    const auto rows = hitList();
    ASSERT_EQ(rows.size(), 3u);

    EXPECT_EQ(rows[0].syomei, q("本の話 : 上"));
    EXPECT_EQ(rows[0].URL, q("R100000002-I000000001-00")); // the book key alone
    EXPECT_EQ(rows[0].cyosya, q("山田, 太郎"));
    EXPECT_EQ(rows[0].publisher, q("架空書房, 東京"));
    EXPECT_EQ(rows[0].ISBN, q("9784000000000"));
    EXPECT_TRUE(rows[0].token.isNull());
    // The memo holds everything between the hit's item tags, with line breaks already turned into
    // CR LF. That is why it can be handed to NDLNA further down.
    EXPECT_TRUE(rows[0].memo.toString().startsWith(q("\r\n      <title>本の話 : 上</title>")));
    EXPECT_TRUE(rows[0].memo.toString().endsWith(q("</dc:identifier>\r\n    ")));

    // Values as the XML says them, not trimmed; a link elsewhere is no book key.
    EXPECT_EQ(rows[1].syomei, q("本の話 & 続き"));
    EXPECT_TRUE(rows[1].URL.isNull());
    EXPECT_TRUE(rows[1].cyosya.isNull());
    EXPECT_TRUE(rows[1].ISBN.isNull());

    EXPECT_EQ(rows[2].syomei, q(" 本の話 下 "));
    EXPECT_EQ(rows[2].URL, q("R100000002-I000000003-00"));
    EXPECT_EQ(rows[2].cyosya, q("鈴木花子"));
    EXPECT_EQ(rows[2].publisher, q("別の書房"));

    // A listed hit feeds the lookups by record.
    QString memo = rows[0].memo.toString();
    dm.NDLNA(memo);
    EXPECT_EQ(dm.BookData.syomei2, q("本の話 "));
    EXPECT_EQ(dm.BookData.key2, q("ヤマダ, タロウ   "));
}

// The limit cnt=100 is sent when the title is the sole key and is dropped as soon as a creator or
// publisher takes part. Each key brings its own leading &, and with no keys at all the request
// still goes out with an empty query.
TEST_F(NdlTitleSearchTest, QueryNamesOnlyTheGivenKeys) {
    const struct {
        const char* title;
        const char* creator;
        const char* publisher;
        const char* target;
    } cases[] = {
        {"本", "", "", "/api/opensearch?&title=%E6%9C%AC&cnt=100"},
        {"本", "山田 太郎", "",
         "/api/opensearch?&title=%E6%9C%AC&creator=%E5%B1%B1%E7%94%B0+%E5%A4%AA%E9%83%8E"},
        {"", "", "A&B=C", "/api/opensearch?&publisher=A%26B%3DC"},
        {"", "x", "y", "/api/opensearch?&creator=x&publisher=y"},
        {"", "", "", "/api/opensearch?"},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        dm.NDLN2(q(c.title), q(c.creator), q(c.publisher));
        EXPECT_EQ(targets(), QStringList{q(c.target)}) << c.target;
    }
}

TEST_F(NdlTitleSearchTest, AFailedSearchLeavesAnEmptyList) {
    // Fills the list first, so that the empty lists below show the old hits being removed rather
    // than a table that was empty all along.
    serve("/api/opensearch?&title=a&cnt=100", fixture("opensearch-title.xml"));
    dm.NDLN2(q("a"), QString(), QString());
    ASSERT_EQ(hitList().size(), 3u);

    for (int quiet : {-1, 1}) {
        dm.QuietMode = quiet;
        user.clear();
        // The old hits are removed even though the download fails, so a stale list cannot pass for
        // the result of the new search.
        dm.NDLN2(q("b"), QString(), QString()); // 404
        EXPECT_EQ(user.texts(), quiet == 1 ? QStringList() : QStringList{NotFound});
        EXPECT_EQ(hitList().size(), 0u);
    }

    // An answer without hits, or out of format, is an empty list without a message.
    for (const QByteArray& body : {fixture("opensearch-none.xml"), QByteArray("\xff\xfe garbage"),
                                   QByteArray("<item><title>x")}) {
        serve("/api/opensearch?&title=c&cnt=100", body);
        user.clear();
        dm.NDLN2(q("c"), QString(), QString());
        EXPECT_EQ(user.texts(), QStringList());
        EXPECT_EQ(hitList().size(), 0u);
    }
}

// The cnt=100 in the request is not enforced on the answer: all 2000 hits are listed. The final
// check makes sure the transaction around the inserts has been ended.
TEST_F(NdlTitleSearchTest, ManyHitsAreAllListed) {
    QByteArray body = "<rss><channel>";
    for (int i = 0; i < 2000; ++i)
        body += "<item><title>T" + QByteArray::number(i) + "</title><link>" +
                server.baseUrl().toUtf8() + "/books/K" + QByteArray::number(i) + "</link></item>";
    body += "</channel></rss>";
    serve("/api/opensearch?&title=many&cnt=100", body);
    dm.NDLN2(q("many"), QString(), QString());
    const auto rows = hitList();
    ASSERT_EQ(rows.size(), 2000u);
    EXPECT_EQ(rows.back().syomei, q("T1999"));
    EXPECT_EQ(rows.back().URL, q("K1999"));
    EXPECT_FALSE(dm.FDConnectionHM.inTransaction());
}

TEST_F(NdlTitleSearchTest, ValuesAreCutToTheWidthOfTheirColumn) {
    // 99 characters, a surrogate pair of two UTF-16 units and one more character make 102 units. A
    // cut at 100 would fall inside the pair, so the whole pair goes and 99 units remain.
    const QString title = QString(99, u'本') + q("𠮷") + q("続");
    const QString author = QString(120, u'著');
    serve("/api/opensearch?&title=long&cnt=100",
          (u"<item><title>" + title + u"</title><author>" + author + u"</author></item>").toUtf8());
    dm.NDLN2(q("long"), QString(), QString());
    const auto rows = hitList();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].syomei, QString(99, u'本')); // Char(100), the pair not parted
    EXPECT_EQ(rows[0].cyosya, QString(100, u'著'));
    EXPECT_TRUE(rows[0].memo.toString().contains(author)); // memo is TEXT: kept whole
}

TEST_F(NdlTitleSearchTest, AListThatCannotBeginLeavesNoOpenTableOrTransaction) {
    // Another program takes the write lock of HM.db3 while the answer is on its way.
    sqlite3* other = nullptr;
    // A second connection to the same database file is needed, because a lock held by dm's own
    // connection would not block it.
    ASSERT_EQ(sqlite3_open(folder.file(QStringLiteral("HM.db3")).toUtf8().constData(), &other),
              SQLITE_OK);
    SqliteHandle holder(other);
    const QByteArray target = "/api/opensearch?&title=a&cnt=100";
    auto answer = LoopbackHttpServer::Response::ok(fixture("opensearch-title.xml"));
    // Takes the lock while the request is being answered, so NDLN2 has already begun its search
    // and meets the lock when it starts writing the list.
    answer.beforeAnswer = [other] {
        sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    };
    server.on(target, answer);
    sqlite3_busy_timeout(dm.FDConnectionHM.handle(), 0); // fail at once instead of waiting

    EXPECT_THROW(dm.NDLN2(q("a"), QString(), QString()), DbError);
    // The exception must not leave the table open or a transaction pending, as either would get in
    // the way of the next search on this connection.
    EXPECT_FALSE(dm.NDLTB.active());
    EXPECT_FALSE(dm.FDConnectionHM.inTransaction());

    // Releases the write lock. The plain answer served next replaces the one with the hook, so the
    // lock is not taken again.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    serve(target, fixture("opensearch-title.xml"));
    dm.NDLN2(q("a"), QString(), QString()); // the next search works as ever
    EXPECT_EQ(hitList().size(), 3u);
}

TEST_F(NdlTest, TheServiceAddressIsASetting) {
    // The book-page prefix follows the configured address: a link to another host is no key.
    dm.settings().setValue(AppSettings::NdlBaseUrl, server.baseUrl() + u'/');
    serveFoundBook();
    dm.BOOK.append();
    dm.NDLN(q("9784000000000"), QString(), q("Book"));
    EXPECT_EQ(server.requests().size(), 2u);

    server.clearRequests();
    // Reaches the same server under another host name. The search still works, but the links no
    // longer begin with the configured address, so no key is found and no record request follows.
    dm.settings().setValue(AppSettings::NdlBaseUrl,
                           q("http://localhost:") + QString::number(server.port()));
    dm.BOOK.append();
    dm.NDLN(q("9784000000000"), QString(), q("Book"));
    EXPECT_EQ(server.requests().size(), 1u); // the answer's links name 127.0.0.1
    dm.BOOK.cancel();
    EXPECT_EQ(AppSettings::defaultValue(AppSettings::NdlBaseUrl), q("https://ndlsearch.ndl.go.jp"));
}

} // namespace
