/*
 * Runs book lookups against a loopback HTTP server and checks the request sent, the texts cut from
 * the answer, the stored record and the messages shown. A test registers an answer for ApiPath,
 * puts BOOK into Insert where a record may be filled, and calls rakuten. The outcome is then read
 * from dm.BookData, from the current BOOK record and from the messages collected in answers.
 * Rounds of a table-driven test share these objects, so each round resets what it is about to
 * compare. The last test builds the service from separate parts instead of going through TDM.
 */
#include "DataFolder.h"
#include "LoopbackHttpServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/AppSettings.h"
#include "data/TDM.h"
#include "lookup/BookDataStore.h"
#include "lookup/BookstoreService.h"
#include "platform/Http.h"

#include <QFile>
#include <gtest/gtest.h>

#include <optional>

using Response = LoopbackHttpServer::Response;

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QByteArray fixture(const char* name) {
    return readFixture(QStringLiteral("rakuten/") + QString::fromUtf8(name));
}

// Registered without a query string; the server still answers requests that carry one, so one
// registration serves every ISBN.
const QByteArray ApiPath = "/services/api/BooksBook/Search/20170404";
// Expected when the download itself fails. FailedB is for an answer that arrived but holds no
// book.
const QString FailedA = q("A.楽天からの引当が出来ませんでした。");
const QString FailedB = q("B.楽天からの引当が出来ませんでした。");

Response json(const char* utf8) {
    return Response::ok(QByteArray(utf8), "application/json;charset=UTF-8");
}

struct RakutenTest : ::testing::Test {
    // Declared first because dm refers into it: members are built in this order and destroyed in
    // reverse.
    DataFolder folder;
    TDM& dm = folder.dm();
    // Optional so that a test can destroy the server halfway and look up against an address where
    // nothing listens.
    std::optional<LoopbackHttpServer> server{std::in_place};
    ScriptedInteraction answers;

    void SetUp() override {
        openLibraryTables(dm, folder.file(QStringLiteral("lib.db3")));
        // Must come before the first lookup, or the request would go to the default address
        // instead of the loopback server.
        dm.settings().setValue(AppSettings::RakutenBaseUrl, server->baseUrl());
        dm.BookData = TBookData{};
    }
    void TearDown() override {
        dm.BookData = TBookData{};
        // Undoes the 1 set by the quiet tests; with 1 left in place the failure messages would not
        // appear.
        dm.QuietMode = -1;
    }

    // Reads the current BOOK record, which can differ from dm.BookData: the ISBN column, for one,
    // holds a shorter text.
    QString book(const char* field) const { return dm.BOOK.fieldByName(q(field)).asString(); }
};

TEST_F(RakutenTest, RequestAddressCarriesTheIsbn13AndTheApplicationId) {
    struct Case {
        const char* isbn;
        const char* appId; // nullptr: the default setting
        const char* target;
    } cases[] = {
        {"4-00-310101-4", nullptr,
         "/services/api/BooksBook/Search/20170404?format=json&isbn=9784003101018"
         "&booksGenreId=001&applicationId=5281937164029517846"},
        // Not an ISBN: sent as it stands, only percent-encoded where it would break the query.
        {"12345", nullptr,
         "/services/api/BooksBook/Search/20170404?format=json&isbn=12345"
         "&booksGenreId=001&applicationId=5281937164029517846"},
        {" 12 a&b=3#", nullptr,
         "/services/api/BooksBook/Search/20170404?format=json&isbn=%2012%20a%26b%3D3%23"
         "&booksGenreId=001&applicationId=5281937164029517846"},
        // The application id is a setting; this case changes it for good.
        {"978-4-10-101001-4", "1234567890123456789",
         "/services/api/BooksBook/Search/20170404?format=json&isbn=9784101010014"
         "&booksGenreId=001&applicationId=1234567890123456789"},
    };
    // An empty list is enough here, since only the request is examined and no record has been
    // opened to receive a book.
    server->on(ApiPath, json(R"({"count":0,"Items":[]})"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.isbn);
        server->clearRequests();
        // A null appId leaves the setting as it is, so cases that expect the default must stand
        // before the one that changes it.
        if (c.appId)
            dm.settings().setValue(AppSettings::RakutenApplicationId, q(c.appId));
        dm.rakuten(q(c.isbn), QStringLiteral("Book"));
        // Asserted rather than expected because the next checks index the first request. The list
        // was cleared above, so 1 means one request per lookup.
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_EQ(server->requests()[0].method, "GET");
        // The whole target is compared, so parameter order counts too. In the third case both
        // spaces, the ampersand, the equals sign and the hash arrive percent-encoded, and the text
        // stays one isbn value.
        EXPECT_EQ(server->requests()[0].target, QByteArray(c.target));
    }
    // Read through defaultValue because SetUp has already replaced the current setting.
    EXPECT_EQ(AppSettings::defaultValue(AppSettings::RakutenBaseUrl),
              QStringLiteral("https://app.rakuten.co.jp"));
}

TEST_F(RakutenTest, TheFirstBookOfTheAnswerIsStored) {
    // Compact keys with "ItemPrice", and the service's own layout: spaces after the colons,
    // escaped slashes, "itemPrice".
    for (const char* answer : {"book.json", "book_spaced.json"}) {
        SCOPED_TRACE(answer);
        server->on(ApiPath, Response::ok(fixture(answer), "application/json;charset=UTF-8"));
        dm.BookData = TBookData{};
        // This and the next three fields are not supplied by the answer. They are filled
        // beforehand to show that a lookup empties them; a leftover NDC would also classify the
        // new book.
        dm.BookData.volume = q("2");
        dm.BookData.syomei1 = q("前のシリーズ");
        dm.BookData.key1 = q("マエノヨミ");
        dm.BookData.NDC = q("913");
        // Taken anew in each round, because the book stored by the first answer is still in the
        // table during the second.
        const int before = dm.BOOK.recordCount();
        dm.BOOK.append();
        dm.rakuten(QStringLiteral("4101010013"), QStringLiteral("Book"));

        EXPECT_TRUE(answers.shown.empty()) << answers.texts().join(u'\n').toStdString();
        EXPECT_EQ(dm.BookData.syomei2, q("坊っちゃん  草枕")); // the comma became a space
        EXPECT_EQ(dm.BookData.syomei3, q("名作二篇"));
        EXPECT_EQ(dm.BookData.key2, q("ナツメ ソウセキ/ホカ"));
        EXPECT_EQ(dm.BookData.cyosya1, q("夏目漱石"));
        EXPECT_EQ(dm.BookData.cyosya2, q("著者B"));
        EXPECT_EQ(dm.BookData.cyosya3, q("著者C"));
        EXPECT_EQ(dm.BookData.cyosya4, QString());
        EXPECT_EQ(dm.BookData.syuppansya, q("新潮社"));
        EXPECT_EQ(dm.BookData.syuppannen, q("2003年05月"));
        EXPECT_EQ(dm.BookData.kenmei1, q("教師として赴任した青年の痛快な物語。"));
        EXPECT_EQ(dm.BookData.URL, q("https://books.example.invalid/rb/1234/"));
        EXPECT_EQ(dm.BookData.kakaku,
                  q("1650")); // "1650 " and the line break, reduced by the store
        // The ISBN-10 passed in ends in 3. As ISBN-13 its check digit is recomputed: the weighted
        // sum of 978410101001 is 56, and 4 more make 60.
        EXPECT_EQ(dm.BookData.ISBN, q("9784101010014"));
        EXPECT_EQ(dm.BookData.volume, QString());
        EXPECT_EQ(dm.BookData.syomei1, QString());
        EXPECT_EQ(dm.BookData.key1, QString());
        EXPECT_EQ(dm.BookData.NDC, QString());

        EXPECT_EQ(dm.BOOK.recordCount(), before + 1);
        EXPECT_EQ(book("syomei2"), q("坊っちゃん  草枕"));
        EXPECT_EQ(book("cyosya3"), q("著者C"));
        EXPECT_EQ(book("kakaku"), q("1650"));
        EXPECT_EQ(book("URL"), q("https://books.example.invalid/rb/1234/"));
        // The column takes the first twelve characters, so the check digit 4 is missing here but
        // present in dm.BookData.
        EXPECT_EQ(book("ISBN"), q("978410101001"));
        // A successful download leaves this file in the data folder; the failing download further
        // down must not.
        EXPECT_TRUE(QFile::exists(folder.file(QStringLiteral("$$RAKU"))));
    }
}

// Keys are found by their position in the text, not by JSON structure. Authors are searched from
// the reading onwards: in the second case the first book's A stands before its reading and is
// passed over, so B/C of the next book is taken. Without a reading the search covers the whole
// text. The fourth author field takes all that is left, so A/B/C/D/E ends in D/E.
TEST_F(RakutenTest, ValuesAreCutFromTheTextAsTheKeysStand) {
    struct Case {
        const char* name;
        const char* answer;
        const char* title;
        const char* authors; // cyosya1..4 joined by "|"
        const char* reading;
        // The price as cut, which may end in a space where a comma stood; it is trimmed before the
        // comparison with the column.
        const char* price;
    } cases[] = {
        {"author only before the reading gives no authors",
         R"({"Items":[{"Item":{"author":"A/B","authorKana":"エー","title":"T"}}]})", "T", "|||",
         "エー", ""},
        {"authors of the next book follow a reading without them",
         R"({"Items":[{"Item":{"author":"A","authorKana":"エー","title":"T"}},)"
         R"({"Item":{"authorKana":"ビー","author":"B/C"}}]})",
         "T", "B|C||", "エー", ""},
        {"no reading: authors from the whole text",
         R"({"Items":[{"Item":{"title":"T","author":"A/B/C/D/E"}}]})", "T", "A|B|C|D/E", "", ""},
        {"the service's lower-case price key",
         R"({"Items":[{"Item":{"title":"T","itemPrice":500,"itemUrl":"u"}}]})", "T", "|||", "",
         "500"},
        {"price runs to the next quote", R"({"ItemPrice":720,"title":"T"})", "T", "|||", "",
         "720 "},
        {"the first book's price under either spelling",
         R"({"Items":[{"Item":{"ItemPrice":1,"title":"T"}},{"Item":{"itemPrice":2}}]})", "T", "|||",
         "", "1"},
        {"laid out with spaces and line breaks",
         "{\n  \"Items\" : [ {\"Item\": {\r\n \"title\": \"T\",\t\"authorKana\" : \"エー\", "
         "\"author\": \"A / B\", \"itemPrice\" : 800 ,\n \"itemUrl\": \"u\" } } ]\n}",
         "T", "A | B||", "エー", "800"},
        {"escapes JSON requires stay, an escaped slash is a slash",
         R"({"title":"a\"b","author":"x\/y"})", "a\\", "x|y||", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->on(ApiPath, json(c.answer));
        dm.BookData = TBookData{};
        // The previous round's record has been posted, so each case needs a new one, with an empty
        // price column to fill.
        dm.BOOK.append();
        dm.rakuten(QStringLiteral("9784101010014"), QStringLiteral("Book"));
        // A value ends at the next quote, even an escaped one: from a\"b only the a and the
        // backslash remain.
        EXPECT_EQ(dm.BookData.syomei2, q(c.title));
        EXPECT_EQ(QStringList({dm.BookData.cyosya1, dm.BookData.cyosya2, dm.BookData.cyosya3,
                               dm.BookData.cyosya4})
                      .join(u'|'),
                  q(c.authors));
        EXPECT_EQ(dm.BookData.key2, q(c.reading));
        EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("kakaku")).asString(),
                  QString(q(c.price)).trimmed());
        EXPECT_TRUE(answers.shown.empty());
    }
}

// All of these answers arrive with a success status, so they pass the download step and fail only
// when no title is found. The HTML page contains the word title, but not as a quoted key.
TEST_F(RakutenTest, NoBookIsReportedAndNothingStored) {
    struct Case {
        const char* name;
        Response answer;
    } cases[] = {
        {"empty list", json(R"({"count":0,"page":0,"Items":[]})")},
        {"error answer", Response::ok(R"({"error":"wrong_parameter"})")},
        {"empty answer", Response::ok(QByteArray())},
        {"not JSON", Response::ok("<html>title</html>", "text/html")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server->on(ApiPath, c.answer);
        // Messages pile up across rounds; without this the list would hold more than the one text
        // expected.
        answers.clear();
        dm.BookData = TBookData{};
        // Old values in dm.BookData are cleared even though no book is found, while the text typed
        // into the record below must survive.
        dm.BookData.cyosya2 = q("前の著者");
        dm.BookData.kenmei1 = q("前の件名");
        dm.BOOK.append();
        dm.BOOK.fieldByName(QStringLiteral("syomei2")).setAsString(q("入力中"));
        dm.rakuten(QStringLiteral("9784101010014"), QStringLiteral("Book"));
        EXPECT_EQ(answers.texts(), QStringList{FailedB});
        EXPECT_EQ(answers.shown[0].icon, UserInteraction::Icon::Information);
        EXPECT_EQ(answers.shown[0].caption, QString());
        EXPECT_EQ(dm.BookData.cyosya2, QString());
        EXPECT_EQ(dm.BookData.kenmei1, QString());
        // Still in Insert means that nothing was posted and the user can go on typing.
        EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
        EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("syomei2")).asString(), q("入力中"));
        // Drops the unfinished record so that the next round can append again and the final count
        // stays 0.
        dm.BOOK.cancel();
    }
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(RakutenTest, AFailedDownloadIsReportedUnlessQuiet) {
    // The body is a complete book, so it is the status 500 that makes this lookup fail.
    server->on(ApiPath, Response::withStatus(500, fixture("book.json")));
    dm.BOOK.append();
    dm.BookData.syomei2 = q("前の書名");
    dm.rakuten(QStringLiteral("9784101010014"), QStringLiteral("Book"));
    EXPECT_EQ(answers.texts(), QStringList{FailedA});
    EXPECT_EQ(answers.shown[0].icon, UserInteraction::Icon::Information);
    EXPECT_EQ(dm.BookData.syomei2, q("前の書名")); // the lookup ended before clearing
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("$$RAKU"))));

    // Quiet, with no server at all: no message, nothing stored, the title emptied.
    const QString base = server->baseUrl();
    // The address was copied first, since the server cannot be asked for it once destroyed. From
    // here on the connection itself fails.
    server.reset();
    dm.settings().setValue(AppSettings::RakutenBaseUrl, base);
    dm.QuietMode = 1;
    answers.clear();
    dm.rakuten(QStringLiteral("9784101010014"), QStringLiteral("Book"));
    EXPECT_TRUE(answers.shown.empty());
    // Unlike the run with a message, the quiet run goes on past the failed download to the
    // clearing step, so the old title is gone.
    EXPECT_EQ(dm.BookData.syomei2, QString());
    EXPECT_EQ(dm.BookData.ISBN, q("9784101010014"));
    // The record appended before the first lookup is still open after both failures.
    EXPECT_EQ(dm.BOOK.state(), Table::State::Insert);
    dm.BOOK.cancel();
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

TEST_F(RakutenTest, QuietModeAlsoSilencesNoBook) {
    server->on(ApiPath, json(R"({"count":0,"Items":[]})"));
    dm.QuietMode = 1;
    dm.BOOK.append();
    dm.rakuten(QStringLiteral("9784101010014"), QStringLiteral("Book"));
    EXPECT_TRUE(answers.shown.empty());
    dm.BOOK.cancel();
    EXPECT_EQ(dm.BOOK.recordCount(), 0);
}

// The service is given its few parts and needs no data module.
TEST(BookstoreServiceAlone, LooksUpWithItsOwnStateAndSettings) {
    // Locals are destroyed in reverse order, so the connection goes before the folder that holds
    // its database file.
    DataFolder folder(false);
    LoopbackHttpServer server;
    ScriptedInteraction answers;
    server.on(ApiPath, json(R"({"count":0,"Items":[]})"));
    Connection hm(QStringLiteral("hm"), QStringLiteral("SQLite"),
                  {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    hm.setDatabase(folder.file(QStringLiteral("HM.db3")));
    AppSettings settings(hm);
    settings.setValue(AppSettings::RakutenBaseUrl, server.baseUrl());
    // Neither table is opened in this test, so the answer served has to be one without a book to
    // store.
    Table book(hm, QStringLiteral("BOOK")), book2(hm, QStringLiteral("Book2"));
    LookupState state;
    BookDataStore store(book, book2, state);
    // Http is passed as a function that returns a reference, so the service is not handed an
    // object to own.
    BookstoreService service({state, store, settings, []() -> Http& { return defaultHttp(); }});

    // Placed in the state given to the service; its disappearance below shows that the lookup
    // works on this state and not on one of its own.
    state.BookData.cyosya1 = q("前の著者");
    service.rakuten(q("4-00-310101-4"), QStringLiteral("Book"));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].target.contains("isbn=9784003101018"));
    EXPECT_EQ(answers.texts(), QStringList{FailedB});
    EXPECT_EQ(state.BookData.ISBN, q("9784003101018"));
    EXPECT_EQ(state.BookData.cyosya1, QString());
}

} // namespace
