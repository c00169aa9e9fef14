/*
 * Checks the two online lookups of TDM against a loopback HTTP server with scripted answers.
 * NewMarc posts an ISBN to /search/, takes token and ksno from the answer, posts them to /book/,
 * cuts the record into BookData and stores it in the table named by its last argument; given a
 * token and ksno, it skips the search. NewMarc2 posts title, author and publisher and writes the
 * hits to the work table wk_mk. Answers are set with server.on before the call; requests,
 * messages, BookData and tables are read after it.
 */
#include "DataFolder.h"
#include "LoopbackHttpServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/AppSettings.h"
#include "data/TDM.h"
#include "lookup/AuthorSplit.h"
#include "platform/Http.h"

#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

using Response = LoopbackHttpServer::Response;
using Icon = UserInteraction::Icon;

namespace {

// The literals here are UTF-8 bytes, so Japanese text has to pass through this before it is
// compared or stored.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QByteArray fixture(const char* name) {
    return readFixture(QStringLiteral("marc/") + QString::fromUtf8(name));
}

// The space at the start belongs to the message and is compared with it.
const QString ConnectionFailed = q(" ウエブサイトへの接続が出来ませんので処理を中断します。");
const QString NotFound = q("日書連マークからの引当は出来ませんでした。");

// The default type declares no charset, so the lookup has to settle the decoding itself; the
// charset test passes types of its own.
Response json(const QByteArray& body, const QByteArray& type = "application/json") {
    return Response::ok(body, type);
}

// A search answer with one hit, as the service sends it (escaped non-ASCII and "/").
const QByteArray OneHit =
    R"({"list":[{"token":"tok\/1","TG001":"K9","TG251A":"\u3053\u3053\u308d"}]})";

struct MarcTest : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();
    LoopbackHttpServer server;
    ScriptedInteraction answers;

    void SetUp() override {
        // The tables are opened first, then the service address is pointed at the loopback server,
        // whose address is known only at run time.
        openLibraryTables(dm, folder.file(QStringLiteral("lib.db3")));
        dm.settings().setValue(AppSettings::MarcBaseUrl, server.baseUrl());
        auto http = makeCurlHttp();
        // Five seconds keep a hanging answer from holding up the run. The limit of 1 << 20 bytes
        // (1 MiB) is what the 8 MiB answer in the failure test runs into. All three are set before
        // the move below, after which http is empty.
        http->options.connectTimeoutSec = 5;
        http->options.timeoutSec = 5;
        http->options.maxBodyBytes = 1 << 20;
        dm.setHttp(std::move(http));
        dm.BookData = TBookData{};
        dm.MarcUserID.clear();
        dm.MarcPassword.clear();
    }
    // Login values are cleared before and after each test; one left behind would change the
    // id=&pw= that most request bodies below are compared with.
    void TearDown() override {
        dm.BookData = TBookData{};
        dm.MarcUserID.clear();
        dm.MarcPassword.clear();
    }

    QString book(const char* field) const { return dm.BOOK.fieldByName(q(field)).asString(); }

    // Targets in order of arrival, so one comparison checks both which requests were made and
    // their sequence.
    std::vector<QByteArray> paths() const {
        std::vector<QByteArray> out;
        for (const auto& r : server.requests())
            out.push_back(r.target);
        return out;
    }

    // The rows of wk_mk in order, each as "token|ksno|ISBN|syomei|cyosya|publisher|publicDate|URL".
    QStringList hitList() {
        // Ordering by rowid gives the rows in the order they were inserted. A column without a
        // value becomes an empty piece, so each row has seven bars unless a value contains one.
        Query list(dm.FDConnectionHM, QStringLiteral("list"));
        list.setSql(QStringLiteral(
            "select token, ksno, ISBN, syomei, cyosya, publisher, publicDate, URL from wk_mk "
            "order by rowid"));
        list.open();
        QStringList rows;
        for (list.first(); !list.eof(); list.next()) {
            QStringList cols;
            for (const QString& c : list.columnNames())
                cols << list.value(c).toString();
            rows << cols.join(u'|');
        }
        return rows;
    }
};

TEST_F(MarcTest, ByIsbnSearchesThenFetchesTheRecordAndStoresIt) {
    dm.MarcUserID = QStringLiteral("lib01");
    dm.MarcPassword = q("p@ss w/1&");
    server.on("/search/", json(fixture("search_isbn.json")));
    server.on("/book/", json(fixture("record.json")));

    // Puts a new record into insert for NewMarc to fill; the checks at the end find it posted and
    // the table back in browse.
    dm.BOOK.append();
    dm.NewMarc(QStringLiteral("9784101010014"), QString(), QString(), QStringLiteral("Book"));

    EXPECT_TRUE(answers.shown.empty()) << answers.texts().join(u'\n').toStdString();
    const auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/search/");
    // Form encoding turns the space into +, / into %2F and & into %26, while @ stays. An unencoded
    // & in the password would end the pw field early.
    EXPECT_EQ(reqs[0].body, "id=lib01&pw=p@ss+w%2F1%26&isbn=9784101010014");
    // The token came as "ab+c\/d": unescaped by the rewrite, then encoded for the form.
    EXPECT_EQ(reqs[1].target, "/book/");
    EXPECT_EQ(reqs[1].body, "id=lib01&pw=p@ss+w%2F1%26&ksno=K000123&token=ab%2Bc%2Fd");
    for (const auto& r : reqs) {
        EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(r.header("Accept"),
                  "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
        EXPECT_EQ(r.header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    }
    // The bodies above are encoded exactly once; a second encoding by the client would turn %2F
    // into %252F.
    EXPECT_FALSE(dm.IdHTTP1.urlEncodeParams);

    EXPECT_EQ(dm.BookData.syomei2, q("坊っちゃん"));
    EXPECT_EQ(dm.BookData.syomei3, q("改版"));
    // The author statement is split at its slash, one name to a field, and the unused third field
    // stays empty.
    EXPECT_EQ(dm.BookData.cyosya1, q("夏目漱石 著"));
    EXPECT_EQ(dm.BookData.cyosya2, q("某 解説"));
    EXPECT_EQ(dm.BookData.cyosya3, QString());
    EXPECT_EQ(dm.BookData.volume, q("上"));
    EXPECT_EQ(dm.BookData.syuppansya, q("新潮社"));
    EXPECT_EQ(dm.BookData.syuppannen, q("2003.5"));
    EXPECT_EQ(dm.BookData.pageSuu, q("207p"));
    EXPECT_EQ(dm.BookData.ookisa, q("16cm"));
    EXPECT_EQ(dm.BookData.syomei1, q("新潮文庫"));
    EXPECT_EQ(dm.BookData.kakaku, q("1650")); // reduced by the store
    EXPECT_EQ(dm.BookData.kenmei1, q("小説（日本）"));
    EXPECT_EQ(dm.BookData.key1, q("ボッチャン"));
    EXPECT_EQ(dm.BookData.key2, q("ナツメ ソウセキ"));
    EXPECT_EQ(dm.BookData.NDC, q("913.6"));
    EXPECT_EQ(dm.BookData.URL, QString());

    EXPECT_EQ(dm.BOOK.state(), Table::State::Browse);
    EXPECT_EQ(dm.BOOK.recordCount(), 1);
    EXPECT_EQ(book("syomei2"), q("坊っちゃん"));
    EXPECT_EQ(book("cyosya2"), q("某 解説"));
    // The search used all thirteen digits; the table keeps the twelve without the check digit.
    EXPECT_EQ(book("ISBN"), q("978410101001"));
    EXPECT_EQ(book("NDC_ID"), q("910"));
    // Class 913 from 913.6, ナ from the start of key2, and the volume 上, joined by hyphens.
    EXPECT_EQ(book("seikyu"), q("913-ナ-上"));
}

TEST_F(MarcTest, SearchSendsTheIsbnWithOneAppendedOnlyToTwelveCharacters) {
    // Only a length of twelve is completed, by putting a plain 1 at the end and not a computed
    // check digit. Thirteen, ten and zero characters go out as given.
    struct Case {
        const char* given;
        const char* sent;
    } cases[] = {
        {"978410101001", "9784101010011"},
        {"9784101010014", "9784101010014"},
        {"4101010013", "4101010013"},
        {"", ""},
    };
    server.on("/search/", json(R"({"list":[]})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        server.clearRequests();
        answers.clear();
        dm.NewMarc(q(c.given), QString(), QString(), QStringLiteral("Book"));
        // An empty hit list does not end the lookup: the record is still requested. With no title
        // to be had, it is that second step which leads to the NotFound message.
        ASSERT_EQ(paths(), (std::vector<QByteArray>{"/search/", "/book/"}));
        EXPECT_EQ(server.requests()[0].body, "id=&pw=&isbn=" + QByteArray(c.sent));
        // No token in the answer: the record request goes out with empty values.
        EXPECT_EQ(server.requests()[1].body, "id=&pw=&ksno=&token=");
        EXPECT_EQ(dm.BookData.ISBN, q(c.sent));
        EXPECT_EQ(answers.texts(), QStringList{NotFound});
    }
}

TEST_F(MarcTest, AHitFromTheListIsFetchedWithoutASearch) {
    server.on("/book/", json(fixture("record.json")));
    dm.Book2.append();
    dm.Book2.fieldByName(QStringLiteral("BOOK2_ID")).setValue(7);
    // Token and ksno are given here, so there is no /search/ request, and the last argument sends
    // the result to Book2. BOOK must stay empty.
    dm.NewMarc(QStringLiteral("978410101001"), QStringLiteral("t-2"), QStringLiteral("K2"),
               QStringLiteral("Book2"));

    ASSERT_EQ(paths(), std::vector<QByteArray>{"/book/"});
    EXPECT_EQ(server.requests()[0].body, "id=&pw=&ksno=K2&token=t-2");
    EXPECT_TRUE(answers.shown.empty());
    EXPECT_EQ(dm.BookData.ISBN, q("978410101001")); // not completed when no search is made
    EXPECT_EQ(dm.Book2.fieldByName(QStringLiteral("syomei2")).asString(), q("坊っちゃん"));
    EXPECT_EQ(dm.Book2.fieldByName(QStringLiteral("ISBN2")).asString(), q("978410101001"));
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(MarcTest, TheServicesErrorTextIsShownAndNothingElseHappens) {
    // The answer carries a token besides errmsg. errmsg wins: no /book/ request follows, and the
    // JSON escapes in the text are resolved before it is shown.
    server.on("/search/",
              json(R"({"errmsg":"\u8a8d\u8a3c\u30a8\u30e9\u30fc: id\/pw","token":"x"})"));
    dm.BookData.syomei2 = q("前の検索");
    dm.BOOK.append();
    dm.NewMarc(QStringLiteral("9784101010014"), QString(), QString(), QStringLiteral("Book"));

    ASSERT_EQ(answers.shown.size(), 1u);
    EXPECT_EQ(answers.shown[0].text, q("認証エラー: id/pw"));
    EXPECT_EQ(answers.shown[0].icon, Icon::None);
    EXPECT_EQ(answers.shown[0].caption, QString());
    EXPECT_EQ(paths(), std::vector<QByteArray>{"/search/"});
    // The values of the earlier lookup are still there, so BookData is not cleared until the
    // search has succeeded.
    EXPECT_EQ(dm.BookData.syomei2, q("前の検索"));
    EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
}

// Every way a search can fail ends in the one connection message, for both operations, with
// nothing stored and the earlier hit list kept.
TEST_F(MarcTest, AFailedSearchShowsTheConnectionMessage) {
    // The brackets balance, so the answer is well-formed JSON and only its depth makes it fail.
    QByteArray deep(5000, '[');
    deep += QByteArray(5000, ']');
    struct Case {
        const char* name;
        Response answer;
        const char* baseUrl = nullptr; // null: the loopback server
    } cases[] = {
        {"server error status", Response::withStatus(500, R"({"token":"x"})")},
        {"not found status", Response::withStatus(404)},
        {"HTML instead of JSON", json("<html><body>maintenance</body></html>", "text/html")},
        {"empty answer", json("")},
        {"truncated JSON", json(R"({"list":[{"token":"t-1","TG001":"K)")},
        {"JSON followed by garbage", json(R"({"list":[]} trailing)")},
        {"nested deeper than the parser holds", json(deep)},
        {"answer larger than the client accepts", Response::hugeBody(8 << 20)},
        {"body cut off", Response::closeMidBody(fixture("search_list.json"))},
        {"connection reset", Response::reset()},
        {"no service host set", json(OneHit), ""},
        {"host of another scheme", json(OneHit), "ftp://127.0.0.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // false runs NewMarc and true runs NewMarc2, both with the same faulty answer.
        for (const bool list : {false, true}) {
            server.on("/search/", c.answer);
            // A usable record is on offer, so a lookup that went on after the failed search would
            // store a book and be noticed below.
            server.on("/book/", json(fixture("record.json")));
            // Set on each pass because the last two cases replace it. The test is for a null
            // pointer: an empty string is itself a setting to try out.
            dm.settings().setValue(AppSettings::MarcBaseUrl,
                                   c.baseUrl ? q(c.baseUrl) : server.baseUrl());
            server.clearRequests();
            answers.clear();
            // Puts back a list of one known row, which must outlast the failure. A NewMarc2 that
            // emptied or rebuilt the table before checking the answer would lose it.
            dm.FDConnectionHM.execute(
                QStringLiteral("create table if not exists wk_mk(token); delete from wk_mk; "
                               "insert into wk_mk(token) values('earlier')"));
            dm.BookData = TBookData{};
            if (list)
                dm.NewMarc2(q("こころ"), QString(), QString());
            else
                dm.NewMarc(QStringLiteral("9784101010014"), QString(), QString(),
                           QStringLiteral("Book"));
            ASSERT_EQ(answers.shown.size(), 1u);
            EXPECT_EQ(answers.shown[0].text, ConnectionFailed);
            EXPECT_EQ(answers.shown[0].caption, q("情報"));
            EXPECT_EQ(answers.shown[0].icon, Icon::Information);
            // With no usable address nothing is sent and this loop has nothing to check; otherwise
            // only the search may have gone out.
            for (const auto& r : server.requests())
                EXPECT_EQ(r.target, "/search/");
            EXPECT_EQ(dm.BookData.syomei2, QString());
            EXPECT_EQ(dm.BOOK.recordCount(), 0);
            Query earlier(dm.FDConnectionHM, QStringLiteral("earlier"));
            earlier.setSql(QStringLiteral("select token from wk_mk"));
            earlier.open();
            ASSERT_EQ(earlier.recordCount(), 1);
            EXPECT_EQ(earlier.value(QStringLiteral("token")).toString(), QStringLiteral("earlier"));
        }
    }
}

TEST_F(MarcTest, ARecordWithoutTitleIsReportedAndNotStored) {
    // The title key TG251A decides. A failed status or an unreadable body counts as a record
    // without a title, even where the text contains TG251A, and so does a record with other values
    // only.
    struct Case {
        const char* name;
        Response record;
    } cases[] = {
        {"no title key", json(R"({"TG251B":"\u526f","TG677A":"913"})")},
        {"record request fails", Response::withStatus(500, R"({"TG251A":"x"})")},
        {"record not JSON", json(R"(TG251A":"x")")},
        {"record nested deeper than the parser holds",
         json(QByteArray(3000, '[') + R"({"TG251A":"x"})" + QByteArray(3000, ']'))},
        {"errmsg in a record is not looked for", json(R"({"errmsg":"no such record"})")},
    };
    server.on("/search/", json(OneHit));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/book/", c.record);
        answers.clear();
        dm.BookData = TBookData{};
        // Values of an earlier lookup. Both must be gone afterwards although no book was found.
        dm.BookData.volume = q("3");
        dm.BookData.kenmei1 = q("前の件名");
        dm.BOOK.append();
        dm.NewMarc(QStringLiteral("9784101010014"), QString(), QString(), QStringLiteral("Book"));
        EXPECT_EQ(answers.texts(), QStringList{NotFound});
        EXPECT_EQ(answers.shown[0].icon, Icon::None);
        EXPECT_EQ(answers.shown[0].caption, QString());
        EXPECT_EQ(dm.BookData.kenmei1, QString()); // cleared before the cut
        EXPECT_EQ(dm.BookData.volume, QString());  // assigned, empty when absent
        EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
        // Ends the insert that was left open, so that the count shows whether a record had been
        // posted.
        dm.BOOK.cancel();
        EXPECT_EQ(dm.BOOK.recordCount(), 0);
    }
}

// Values are cut from the rewritten text in one pass, in a fixed key order.
TEST_F(MarcTest, RecordValuesAreCutInOrderFromTheRewrittenText) {
    // Each key is looked for from where the last find ended. In the first case TG281A lies before
    // the title and is passed over, so syomei1 stays empty. A key that is not found does not move
    // the position: without TG251B, TG251F is still read. For the same reason the first of two
    // TG270B values is taken.
    struct Case {
        const char* name;
        const char* record;
        // Fields not named in a case stay empty and are compared as such. The names must follow
        // the order of declaration in TBookData, as designated initializers require.
        TBookData expected; // only the fields compared below
    } cases[] = {
        {"series before title is not found",
         R"({"TG281A":"series","TG251A":"title","TG270B":"pub"})",
         {.syomei1 = {}, .syomei2 = q("title"), .syuppansya = q("pub")}},
        {"missing subtitle leaves the later keys found",
         R"({"TG251A":"title","TG251F":"a","TG281A":"series","TG751A":"kana"})",
         {.syomei1 = q("series"), .syomei2 = q("title"), .cyosya1 = q("a"), .key2 = q("kana")}},
        {"escaped quote ends the value with its backslash",
         R"({"TG251A":"say \"hi\" now","TG251B":"sub"})",
         {.syomei2 = q("say \\"), .syomei3 = q("sub")}},
        {"white space, escapes and duplicate keys as sent",
         "{ \"TG251A\" : \"a\\u0009b\\/c\\\\\" ,\n \"TG251B\":\"\\ud842\\udfb7\\u3042\", "
         "\"TG270B\":\"x\",\"TG270B\":\"y\" }",
         {.syomei2 = q("a\\tb/c\\\\"), .syomei3 = q("𠮷あ"), .syuppansya = q("x")}},
        {"value of another type ends at the next quote",
         R"({"TG251A":"t","TG251D":"2","TG270B":3,"TG270D":"1999"})",
         {.syomei2 = q("t"), .volume = q("2"), .syuppansya = {}, .syuppannen = q("1999")}},
        {"five authors leave the last two in cyosya4",
         R"({"TG251A":"t","TG251F":"A \/ B/C//D/E"})",
         {.syomei2 = q("t"),
          .cyosya1 = q("A "),
          .cyosya2 = q(" B"),
          .cyosya3 = q("C"),
          .cyosya4 = q("/D/E")}},
        {"keys nested in arrays are read all the same",
         R"([[{"TG251A":"deep"}],{"TG751A":"k"}])",
         {.syomei2 = q("deep"), .key2 = q("k")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/book/", json(c.record));
        dm.BookData = TBookData{};
        dm.BOOK.append();
        // A token and ksno are passed, so only the /book/ answer set above plays a part.
        dm.NewMarc(QString(), QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("Book"));
        const TBookData& e = c.expected;
        EXPECT_EQ(dm.BookData.syomei1, e.syomei1);
        EXPECT_EQ(dm.BookData.syomei2, e.syomei2);
        EXPECT_EQ(dm.BookData.syomei3, e.syomei3);
        EXPECT_EQ(dm.BookData.volume, e.volume);
        EXPECT_EQ(dm.BookData.cyosya1, e.cyosya1);
        EXPECT_EQ(dm.BookData.cyosya2, e.cyosya2);
        EXPECT_EQ(dm.BookData.cyosya3, e.cyosya3);
        EXPECT_EQ(dm.BookData.cyosya4, e.cyosya4);
        EXPECT_EQ(dm.BookData.syuppansya, e.syuppansya);
        EXPECT_EQ(dm.BookData.syuppannen, e.syuppannen);
        EXPECT_EQ(dm.BookData.key2, e.key2);
    }
}

TEST_F(MarcTest, AnswersAreDecodedByTheirDeclaredCharsetElseTheirDefault) {
    // Used to build a search answer in Shift_JIS that really differs in its bytes from the UTF-8
    // one.
    QStringEncoder sjis("Shift_JIS");
    const QByteArray cp932Record = fixture("record_cp932.json");
    const QByteArray utf8Record = q(R"({"TG251A":"こころ"})").toUtf8();
    const QByteArray utf8Hit = q(R"({"list":[{"token":"t","TG001":"こ"}]})").toUtf8();
    const QByteArray sjisHit = sjis.encode(q(R"({"list":[{"token":"t","TG001":"こ"}]})"));
    // A declared charset is followed, whether its name is quoted or the parameter is spelled
    // Charset. A record without one, or with one that is unknown, must be read correctly both in
    // the Windows code page and in UTF-8; a search answer without one is read as UTF-8.
    struct Case {
        const char* name;
        Response search;
        Response record;
        // Shows how the search answer was decoded: こ must come back as its UTF-8 bytes E3 81 93,
        // whichever charset it arrived in.
        QByteArray ksno; // as the record form carries it
    } cases[] = {
        {"record without charset in the Windows code page", json(OneHit), json(cp932Record),
         "ksno=K9"},
        {"record without charset in UTF-8", json(OneHit), json(utf8Record), "ksno=K9"},
        {"record declaring UTF-8", json(OneHit),
         json(utf8Record, "application/json; charset=\"UTF-8\""), "ksno=K9"},
        {"record declaring an unknown charset", json(OneHit),
         json(cp932Record, "application/json; charset=x-unknown"), "ksno=K9"},
        {"search without charset in UTF-8", json(utf8Hit),
         json(utf8Record, "text/plain; charset=utf-8"), "ksno=%E3%81%93"},
        {"search declaring Shift_JIS", json(sjisHit, "text/html; Charset=Shift_JIS"),
         json(cp932Record), "ksno=%E3%81%93"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("/search/", c.search);
        server.on("/book/", c.record);
        server.clearRequests();
        dm.BookData = TBookData{};
        dm.BOOK.append();
        dm.NewMarc(QStringLiteral("9784101010014"), QString(), QString(), QStringLiteral("Book"));
        EXPECT_EQ(dm.BookData.syomei2, q("こころ"));
        ASSERT_EQ(server.requests().size(), 2u);
        // The form is id, pw, ksno and token in this order, so index 2 is ksno.
        EXPECT_EQ(server.requests()[1].body.split('&').value(2), c.ksno);
    }
}

TEST_F(MarcTest, TitleSearchWritesOneRowPerHit) {
    server.on("/search/", json(fixture("search_list.json"), "application/json; charset=UTF-8"));
    dm.NewMarc2(q("こころ"), q("夏目 漱石"), q("岩波書店"));

    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/search/");
    // The parameter is spelled athor and has to be sent that way. The space in the author's name
    // becomes +, and the login fields go out empty.
    EXPECT_EQ(
        server.requests()[0].body,
        "id=&pw=&title=%E3%81%93%E3%81%93%E3%82%8D&athor=%E5%A4%8F%E7%9B%AE+%E6%BC%B1%E7%9F%B3"
        "&publish=%E5%B2%A9%E6%B3%A2%E6%9B%B8%E5%BA%97");
    EXPECT_TRUE(answers.shown.empty());
    // The author statement is kept whole in the list, slash included; it is divided only when a
    // record is fetched. URL, the last column, stays empty.
    EXPECT_EQ(hitList(), (QStringList{
                             q("t-1|K1|9784101010014|坊っちゃん|夏目漱石 著|新潮社|2003.5|"),
                             q("t-2|K2|9784003101018|こころ|夏目漱石 著/某 注|岩波書店|1989.1|"),
                         }));
    // The table object on the list must be closed when the search returns.
    EXPECT_FALSE(dm.mkTB.active());
}

TEST_F(MarcTest, TitleSearchReadsHitsInTextOrder) {
    // Hits are read by running forward through the text, not object by object. In the second case
    // the first hit has no TG010A, so isbn-b is taken from the second; the title after it is then
    // B, the date d, and no token is left for another row. In the third the title ends at its
    // first escaped quote, which leaves one backslash.
    struct Case {
        const char* name;
        const char* answer;
        QStringList rows;
    } cases[] = {
        {"no hit re-creates the list empty", R"({"count":0,"list":[]})", {}},
        {"a key missing in one hit is taken from the next",
         R"({"list":[{"token":"a","TG001":"1","TG251A":"A"},)"
         R"({"token":"b","TG001":"2","TG010A":"isbn-b","TG251A":"B","TG270D":"d"}]})",
         {q("a|1|isbn-b|B|||d|")}},
        {"escaped values as the service sent them",
         R"({"list":[{"token":"a\/b","TG001":"1","TG251A":"\"q\"","TG251F":"x\/y"}]})",
         {q("a/b|1||\\|x/y|||")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old table has a single column. hitList() selects eight, so it can succeed only if
        // the search made the table anew, even when there was no hit.
        dm.FDConnectionHM.execute(
            QStringLiteral("drop table if exists wk_mk; create table wk_mk(token); "
                           "insert into wk_mk(token) values('earlier')"));
        server.on("/search/", json(c.answer));
        dm.NewMarc2(QString(), QString(), QString());
        EXPECT_EQ(hitList(), c.rows);
    }
    // Empty search terms are sent as empty fields, not left out.
    EXPECT_EQ(server.requests().back().body, "id=&pw=&title=&athor=&publish=");
}

TEST_F(MarcTest, TitleSearchCutsValuesToTheWidthOfTheirColumn) {
    // 99 units, then a character of two and one more make 102. The pair takes units 100 and 101,
    // and the stored title stops at 99 instead of keeping half of it.
    const QString title = QString(99, u'本') + q("𠮷続");
    server.on("/search/", json((u"{\"list\":[{\"token\":\"t\",\"TG001\":\"" + QString(25, u'9') +
                                u"\",\"TG251A\":\"" + title + u"\"}]}")
                                   .toUtf8()));
    dm.NewMarc2(q("本"), QString(), QString());
    // Of the 25 digits in TG001, 20 are kept.
    EXPECT_EQ(hitList(),
              QStringList{u"t|" + QString(20, u'9') + u"||" + QString(99, u'本') + u"||||"});
}

TEST_F(MarcTest, TitleSearchErrorTextLeavesTheEarlierList) {
    server.on("/search/", json(fixture("search_list.json")));
    dm.NewMarc2(q("こころ"), QString(), QString());
    // Taken after a successful search, so that the second search has a filled list to lose.
    const QStringList before = hitList();
    ASSERT_EQ(before.size(), 2);

    // The answer also holds a list with a token. Because of errmsg it is ignored, and the table is
    // neither rebuilt nor added to.
    server.on("/search/", json(R"({"errmsg":"\u8a72\u5f53\u306a\u3057","list":[{"token":"x"}]})"));
    dm.NewMarc2(q("存在しない本"), QString(), QString());
    EXPECT_EQ(answers.texts(), QStringList{q("該当なし")});
    EXPECT_EQ(hitList(), before);
}

// A recording client: the address each form was posted to, without any network.
class AddressRecorder : public Http {
public:
    // Not owned: the vector must outlive the last request made through this client.
    std::vector<QString>* urls;
    explicit AddressRecorder(std::vector<QString>* out) : urls(out) {}
    HttpResponse get(const QString& url, const HttpHeaders&) override { return fail(url); }
    HttpResponse postForm(const QString& url, const QByteArray&, const HttpHeaders&) override {
        return fail(url);
    }
    HttpResponse head(const QString& url) override { return fail(url); }
    bool downloadToFile(const QString& url, const QString&) override {
        fail(url);
        return false;
    }

private:
    // Notes the address and answers with an error, so a lookup takes the same path as with a
    // failed connection.
    HttpResponse fail(const QString& url) {
        urls->push_back(url);
        HttpResponse r;
        r.error = QStringLiteral("recorded");
        return r;
    }
};

// The form carries the account's password: it goes over TLS except to this machine.
TEST_F(MarcTest, FormsGoOverHttpsExceptToThisMachine) {
    struct Case {
        const char* setting;
        const char* posted; // "" when nothing may be posted
    } cases[] = {
        {"https://marc.example.invalid", "https://marc.example.invalid/search/"},
        {"http://marc.example.invalid/", "https://marc.example.invalid/search/"},
        {"HTTP://marc.example.invalid:8080", "https://marc.example.invalid:8080/search/"},
        {" marc.example.invalid ", "https://marc.example.invalid/search/"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/search/"},
        {"http://localhost", "http://localhost/search/"},
        {"http://[::1]:81", "http://[::1]:81/search/"},
        {"http://127.0.0.2", "https://127.0.0.2/search/"},
        {"file:///etc/passwd", ""},
        {"", ""},
    };
    std::vector<QString> urls;
    // Replaces the client from SetUp; dm now owns the recorder, which writes to urls.
    dm.setHttp(std::make_unique<AddressRecorder>(&urls));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        urls.clear();
        answers.clear();
        dm.settings().setValue(AppSettings::MarcBaseUrl, q(c.setting));
        dm.NewMarc2(QString(), QString(), QString());
        // *c.posted is the first character of the text, zero for an empty one, in which case no
        // address may have been recorded.
        EXPECT_EQ(urls, *c.posted ? std::vector<QString>{q(c.posted)} : std::vector<QString>{});
        EXPECT_EQ(answers.texts(), QStringList{ConnectionFailed});
    }
    // The record request follows the same rule, and its failure alone gives no message.
    urls.clear();
    answers.clear();
    dm.settings().setValue(AppSettings::MarcBaseUrl, q("http://marc.example.invalid"));
    // With a token given, the only request is the one to /book/. When it fails, the user sees
    // NotFound and not ConnectionFailed.
    dm.NewMarc(QString(), QStringLiteral("t"), QStringLiteral("k"), QStringLiteral("Book"));
    EXPECT_EQ(urls, std::vector<QString>{q("https://marc.example.invalid/book/")});
    EXPECT_EQ(answers.texts(), QStringList{NotFound});
}

// Needs no fixture, since SplitAuthors works on the text and the TBookData passed to it alone.
TEST(AuthorSplitTest, SpreadsTheStatementOverFourFields) {
    struct Case {
        const char* statement;
        // nullptr and an empty text differ: "A / B/" sets the third field to empty because a slash
        // comes before it, but does not touch the fourth. Spaces around a slash are kept, and
        // everything after the third slash stays together, as in D/E.
        std::array<const char*, 4> fields; // nullptr: left as it was ("old")
    } cases[] = {
        {"著者A/著者B", {"著者A", "著者B", nullptr, nullptr}},
        {"著者A", {"著者A", nullptr, nullptr, nullptr}},
        {"", {"", nullptr, nullptr, nullptr}},
        {"A/B/C", {"A", "B", "C", nullptr}},
        {"A/B/C/D/E", {"A", "B", "C", "D/E"}},
        {"A / B/", {"A ", " B", "", nullptr}},
        {"//", {"", "", "", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        TBookData b;
        // Filled beforehand to tell an untouched field from one set to empty. As fields beyond the
        // last name keep their content, a caller that wants no old names there must empty them
        // first.
        b.cyosya1 = b.cyosya2 = b.cyosya3 = b.cyosya4 = QStringLiteral("old");
        SplitAuthors(q(c.statement), b);
        const QString got[] = {b.cyosya1, b.cyosya2, b.cyosya3, b.cyosya4};
        // The index is printed on failure, since the four checks share one trace text.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.fields[i] ? q(c.fields[i]) : QStringLiteral("old")) << i;
    }
}

} // namespace
