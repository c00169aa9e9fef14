// Catalogue lookups against a loopback server that stalls, resets, cuts off, or sends a huge
// or malformed answer: each ends on its failure path within the client's limits, shows its
// message, and stores nothing it did not get.
#include "DataFolder.h"
#include "LoopbackHttpServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/AppSettings.h"
#include "data/TDM.h"
#include "platform/Http.h"

#include <QFile>
#include <gtest/gtest.h>

using Response = LoopbackHttpServer::Response;

namespace {

// Literals in this file are read as UTF-8, so the Japanese messages compare equal to what the
// program shows.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// A cap small enough that a run over it is quick; the rule is the same at any size.
constexpr qint64 Cap = 2 * 1024 * 1024;

// One way for a request to fail; the name is what SCOPED_TRACE prints, since the tests run the
// failures in a loop.
struct TransportFailure {
    const char* name;
    Response answer;
};

// The sizes are set against the fixture's limits: 64 MiB is 32 times Cap, while the 100000 bytes
// of the cut-off body stay far below it, so that case cannot end on the cap instead. The stall
// ends on the one-second timeout.
std::vector<TransportFailure> transportFailures() {
    return {
        {"server stalls", Response::stall()},
        {"connection reset", Response::reset()},
        {"body cut off", Response::closeMidBody(QByteArray(100000, 'x'))},
        {"answer over the size cap", Response::hugeBody(64ll * 1024 * 1024)},
        {"server error", Response::withStatus(503, R"({"title":"x"})")},
    };
}

// Order of members matters: dm refers into folder, so folder is built first, and savedDefault
// copies the options before SetUp() changes them.
struct LookupFaults : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();
    LoopbackHttpServer server;
    ScriptedInteraction user;
    Http::Options savedDefault = defaultHttp().options;

    void SetUp() override {
        const QString lib = folder.file(QStringLiteral("lib.db3"));
        createLibraryDatabase(lib);
        dm.FDConnectionMain.setDatabase(lib);
        dm.BOOK.open();
        // Both clients get the limits, so a lookup is bounded whichever of the two it uses.
        for (Http* http : {&dm.http(), &defaultHttp()}) {
            http->options.connectTimeoutSec = 2;
            http->options.timeoutSec = 1;
            http->options.maxBodyBytes = Cap;
        }
        // The three services share one loopback server, so the tests tell their requests apart by
        // path.
        for (const QString& key : {AppSettings::NdlBaseUrl, AppSettings::MarcBaseUrl,
                                   AppSettings::RakutenBaseUrl})
            dm.settings().setValue(key, server.baseUrl());
        // Results of a lookup stay in dm, so they are emptied here; what a test finds afterwards
        // came from its own lookup.
        dm.BookData = TBookData{};
        dm.NDLResponse.clear();
        dm.QuietMode = -1;
    }
    void TearDown() override {
        // defaultHttp() is not part of the fixture; without this, later tests in the same process
        // would keep the one-second timeout and the small cap.
        defaultHttp().options = savedDefault;
        dm.BookData = TBookData{};
        dm.NDLResponse.clear();
        dm.QuietMode = -1;
    }

    // Begins a new record the way a host does before a lookup, runs it, and tells whether the
    // record was stored; the record is dropped again when it was not.
    template <typename Lookup>
    bool lookupStores(Lookup&& lookup) {
        const int before = dm.BOOK.recordCount();
        dm.BOOK.append();
        lookup();
        // Any state but Browse means the appended record is still pending. Dropping it lets the
        // next pass of a loop append again.
        if (dm.BOOK.state() != Table::State::Browse)
            dm.BOOK.cancel();
        // Judged by the table and not by the lookup: 0 records before and 1 after gives true, a
        // cancelled append leaves the count as it was and gives false.
        return dm.BOOK.recordCount() != before;
    }
    // Counts with a query of its own, so the answer is what the table holds. The name is joined
    // into the SQL as it stands and must be a plain table name.
    int workRows(const char* table) {
        Query rows(dm.FDConnectionHM, QStringLiteral("rows"));
        rows.setSql(QStringLiteral("select count(*) as n from ") + QString::fromLatin1(table));
        rows.open();
        return rows.value(QStringLiteral("n")).toInt();
    }
};

const QByteArray RakutenPath = "/services/api/BooksBook/Search/20170404";

TEST_F(LookupFaults, BookstoreTransportFailuresEndInTheDownloadMessage) {
    for (const auto& f : transportFailures()) {
        SCOPED_TRACE(f.name);
        server.on(RakutenPath, f.answer);
        user.clear();
        EXPECT_FALSE(lookupStores([&] { dm.rakuten(q("9784101010014"), q("Book")); }));
        // The whole list is compared, so a second message would fail too. "A." is the message for
        // a failed download; an answer that arrives without a usable book gives "B." in the next
        // test.
        EXPECT_EQ(user.texts(), QStringList{q("A.楽天からの引当が出来ませんでした。")});
        EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("$$RAKU"))));
    }
}

TEST_F(LookupFaults, BookstoreAnswersOutOfFormEndInTheNoBookMessage) {
    // The nine characters of the key overwrite nine blanks, so the size stays 2097152 - 100 =
    // 2097052 bytes and the answer passes the cap.
    QByteArray nearCap(Cap - 100, ' ');
    nearCap.replace(0, 9, "{\"Items\":");
    // Nine characters 100000 times make 900000 bytes, less than Cap / 2 = 1048576, so left() hands
    // on the whole body.
    QByteArray manyQuotes = QByteArray("\"title\":\"").repeated(100000);
    const struct {
        const char* name;
        QByteArray body;
    } answers[] = {
        {"binary", QByteArray("\x00\xff\xfe\x01\"title\x00\":", 12).repeated(1000)},
        {"invalid UTF-8 around the key", "\xc3\x28\"title\":\xe2\x82"},
        {"value never closed", R"({"Items":[{"title":"坊っちゃん)"},
        {"key without a value", R"({"Items":[{"title":)"},
        {"just under the size cap, no key", nearCap},
        {"a key on every step, empty values", manyQuotes.left(Cap / 2)},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.name);
        // Sent as a successful JSON answer, so the body alone decides how the lookup ends.
        server.on(RakutenPath, Response::ok(a.body, "application/json"));
        user.clear();
        const bool stored = lookupStores([&] { dm.rakuten(q("9784101010014"), q("Book")); });
        // The repeated key gives an empty title; every other answer has none at all.
        EXPECT_FALSE(stored);
        EXPECT_EQ(user.texts(), QStringList{q("B.楽天からの引当が出来ませんでした。")});
    }
}

TEST_F(LookupFaults, MarcServiceFailuresOfTheSearchAndOfTheRecord) {
    const QString connectionFailed = q(" ウエブサイトへの接続が出来ませんので処理を中断します。");
    const QString notFound = q("日書連マークからの引当は出来ませんでした。");
    const QByteArray oneHit = R"({"list":[{"token":"t1","TG001":"K1"}]})";
    for (const auto& f : transportFailures()) {
        SCOPED_TRACE(f.name);
        // The search fails: the connection message, for the lookup and the title search.
        server.on("/search/", f.answer);
        // The record would be answered properly here, so the failure can come from the search
        // alone.
        server.on("/book/", Response::ok(R"({"TG251A":"x"})", "application/json"));
        user.clear();
        EXPECT_FALSE(lookupStores(
            [&] { dm.NewMarc(q("9784101010014"), QString(), QString(), q("Book")); }));
        dm.NewMarc2(q("こころ"), QString(), QString());
        // The list was not cleared between the two calls: one message is from NewMarc, the other
        // from NewMarc2.
        EXPECT_EQ(user.texts(), (QStringList{connectionFailed, connectionFailed}));

        // The search answers, the record fails: read as an empty record.
        server.on("/search/", Response::ok(oneHit, "application/json"));
        // Now the search works and the record fails. The different message shows which of the two
        // steps ended the lookup.
        server.on("/book/", f.answer);
        user.clear();
        EXPECT_FALSE(lookupStores(
            [&] { dm.NewMarc(q("9784101010014"), QString(), QString(), q("Book")); }));
        EXPECT_EQ(user.texts(), QStringList{notFound});
    }
}

TEST_F(LookupFaults, NationalLibraryFullRecordFailuresKeepWhatTheSearchGave) {
    QFile search(QStringLiteral(TEST_DATA_DIR "/ndl/opensearch-isbn.xml"));
    ASSERT_TRUE(search.open(QIODevice::ReadOnly));
    QByteArray answer = search.readAll();
    // The server's address is known only at run time, so the file holds placeholders that are
    // filled in before it is served.
    answer.replace("{BASE}", server.baseUrl().toUtf8());
    answer.replace("{HOST}", "127.0.0.1");
    // Registered once, with its query, so the search succeeds in every pass while other requests
    // get the fallback.
    server.on("/api/opensearch?isbn=9784000000000", Response::ok(answer, "application/xml"));
    for (const auto& f : transportFailures()) {
        SCOPED_TRACE(f.name);
        server.setFallback(f.answer); // the full-record request
        user.clear();
        // Each pass stores one more record for the same number; lookupStores() takes a fresh count
        // each time, so that does not disturb the result.
        EXPECT_TRUE(lookupStores([&] { dm.NDLN(q("9784000000000"), QString(), q("Book")); }));
        EXPECT_EQ(user.texts(), QStringList());
        EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("syomei1")).asString(), q("架空文庫"));
        // An empty kenmei1 beside a filled syomei1 shows the record was stored from the search
        // answer, with nothing made up for the failed request.
        EXPECT_EQ(dm.BOOK.fieldByName(QStringLiteral("kenmei1")).asString(), QString());
    }
}

TEST_F(LookupFaults, NationalLibraryTitleSearchFailuresLeaveAnEmptyList) {
    for (const auto& f : transportFailures()) {
        SCOPED_TRACE(f.name);
        server.setFallback(f.answer);
        user.clear();
        dm.NDLN2(q("こころ"), QString(), QString());
        EXPECT_EQ(user.texts(), QStringList{q("国会図書館からの引当が出来ませんでした。")});
        EXPECT_EQ(workRows("wk"), 0);
        // Checked in each pass, as a transaction left open by a failed search would carry over
        // into the next one.
        EXPECT_FALSE(dm.FDConnectionHM.inTransaction());
    }
}

} // namespace
