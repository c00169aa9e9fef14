/*
 * Checks the curl-backed Http client against a real server on the loopback interface. A test
 * registers answers by path, lets the client fetch them, and then looks at the response, the file
 * on disk or the requests the server recorded. One table of outcomes drives both get and
 * downloadToFile, so the two have to agree on what counts as success. The last test goes through
 * the DownloadFile routine, which resolves names against the working directory.
 */
#include "DataFolder.h"
#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "platform/Http.h"
#include "util/Download.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using Response = LoopbackHttpServer::Response;

namespace {

// 1048576 bytes. Payload, at 7 + 15 + 300000 = 300015 bytes, stays well below it, so only the rows
// made for the limit can reach it.
constexpr qint64 Limit = 1 << 20;

// The one-second timeouts keep the stalled-server row short; with long ones every run over the
// table would wait for them.
std::unique_ptr<Http> shortClient() {
    auto http = makeCurlHttp();
    http->options.connectTimeoutSec = 1;
    http->options.timeoutSec = 1;
    http->options.maxBodyBytes = Limit;
    return http;
}

// Binary bytes, NULs and UTF-8 must come through untouched.
const QByteArray Payload =
    QByteArray("MZ\0\x01\xff\r\n", 7) + "本のデータ" + QByteArray(300000, 'x');

// One server answer with what both ways of fetching must make of it. The status and the transport
// error are separate: a 404 has a status and no error, a body cut short has status 200 and an
// error.
struct OutcomeCase {
    const char* name;
    Response response; // served at "/r"
    bool ok;           // get() succeeds and downloadToFile() writes the file
    int status;        // 0: no answer (transport failure)
    bool transportError;
    QByteArray body; // of a successful answer
};

// The limit is inclusive: 1048576 bytes pass and one more fails. The loop row sends "/r" back to
// itself until the client gives up, so it ends with the status of the last redirect, 302, plus an
// error.
std::vector<OutcomeCase> outcomeCases() {
    const QByteArray atLimit(Limit, 'a');
    return {
        {"200 with a body", Response::ok(Payload), true, 200, false, Payload},
        {"empty 200", Response::ok(QByteArray()), true, 200, false, QByteArray()},
        {"body exactly at the limit", Response::ok(atLimit), true, 200, false, atLimit},
        {"redirect followed", Response::redirect("/final"), true, 200, false, Payload},
        {"404 is a failure", Response::withStatus(404, "not here"), false, 404, false, {}},
        {"500 is a failure", Response::withStatus(500, "broken"), false, 500, false, {}},
        {"redirect to a 404", Response::redirect("/missing"), false, 404, false, {}},
        {"redirect loop is cut", Response::redirect("/r"), false, 302, true, {}},
        {"redirect to another scheme refused",
         Response::redirect("file:///etc/passwd"),
         false,
         302,
         true,
         {}},
        {"stalled server times out", Response::stall(), false, 0, true, {}},
        {"connection reset", Response::reset(), false, 0, true, {}},
        {"declared body over the limit", Response::ok(atLimit + 'a'), false, 200, true, {}},
        {"undeclared body over the limit", Response::hugeBody(4 * Limit), false, 200, true, {}},
        {"connection closed mid-body", Response::closeMidBody(Payload), false, 200, true, {}},
    };
}

class HttpOutcome : public ::testing::Test {
protected:
    // Must run before each fetch, as every row puts its own answer on the same "/r". "/final" is
    // where the followed redirect lands; "/missing" is left unregistered, so that redirect ends in
    // a 404.
    void serve(const OutcomeCase& c) {
        server.on("/r", c.response);
        server.on("/final", Response::ok(Payload));
    }
    LoopbackHttpServer server;
    std::unique_ptr<Http> http = shortClient();
};

TEST_F(HttpOutcome, GetTellsSuccessStatusAndTransportFailureApart) {
    for (const OutcomeCase& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        serve(c);
        const HttpResponse r = http->get(server.url(QStringLiteral("/r")));
        EXPECT_EQ(r.ok(), c.ok);
        EXPECT_EQ(r.status, c.status);
        // The error text is for transport failures alone. A plain 404 or 500 must leave it empty,
        // or callers could not tell a refusal by the server from a broken connection.
        EXPECT_EQ(!r.error.isEmpty(), c.transportError) << r.error.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.body, c.body);
        }
        if (c.transportError) {
            EXPECT_TRUE(r.body.isEmpty()) << "a cut-off body must not look like an answer";
        }
    }
}

TEST_F(HttpOutcome, DownloadWritesOnlyWholeSuccessfulAnswersAndKeepsThePreviousFileOtherwise) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("dload.exe"));
    for (const OutcomeCase& c : outcomeCases()) {
        SCOPED_TRACE(c.name);
        serve(c);
        // Written anew for each row, because a successful row before it has replaced the contents.
        writeBytes(target, "previous");
        const bool written = http->downloadToFile(server.url(QStringLiteral("/r")), target);
        EXPECT_EQ(written, c.ok);
        // A failed row must leave "previous" byte for byte, also when part of the body had already
        // arrived, as in the row closed mid-body.
        EXPECT_EQ(readBytes(target), c.ok ? c.body : QByteArray("previous"));
        // Hidden files are listed too, since a leftover with a leading dot would otherwise go
        // unnoticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("dload.exe")})
            << "no temporary file may be left behind";
    }
}

// Covers the case the table cannot, as the table has an old file in place each time. Both a body
// cut short and a path the server does not know must leave the folder empty, without even a
// zero-length file.
TEST(HttpDownload, FailureWithoutAPreviousFileLeavesNoFile) {
    LoopbackHttpServer server;
    server.on("/half", Response::closeMidBody(Payload));
    QTemporaryDir dir;
    auto http = shortClient();
    EXPECT_FALSE(http->downloadToFile(server.url(QStringLiteral("/half")),
                                      dir.filePath(QStringLiteral("new.bin"))));
    EXPECT_FALSE(http->downloadToFile(server.url(QStringLiteral("/nothing")),
                                      dir.filePath(QStringLiteral("new.bin"))));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// The target lies in folders that do not exist. The empty request list proves that the client
// finds this out before it connects, not after fetching the body.
TEST(HttpDownload, UnwritableTargetFailsWithoutContactingTheServer) {
    LoopbackHttpServer server;
    server.on("/f", Response::ok("data"));
    QTemporaryDir dir;
    auto http = shortClient();
    EXPECT_FALSE(http->downloadToFile(server.url(QStringLiteral("/f")),
                                      dir.filePath(QStringLiteral("no/such/folder/f"))));
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpConnection, NoServerOnThePortIsATransportFailure) {
    quint16 port = 0;
    {
        // The server lives just long enough to be given a port. Once the block ends nothing
        // listens there, so the connection attempt is refused.
        LoopbackHttpServer gone;
        port = gone.port();
    }
    auto http = shortClient();
    const HttpResponse r = http->get(QStringLiteral("http://127.0.0.1:%1/x").arg(port));
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.isEmpty());
}

// The file URL names a file that Linux systems commonly have, so a client that allowed the scheme
// would return its contents. The body check catches that even if an error were reported as well.
TEST(HttpConnection, OnlyWebSchemesAreFetched) {
    auto http = shortClient();
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "dict://127.0.0.1/x"}) {
        SCOPED_TRACE(url);
        const HttpResponse r = http->get(QString::fromLatin1(url));
        EXPECT_FALSE(r.ok());
        EXPECT_FALSE(r.error.isEmpty());
        EXPECT_TRUE(r.body.isEmpty());
    }
}

// ---- Last-Modified ----

TEST(HttpHead, LastModifiedIsReadAsUtcInEveryHttpDateForm) {
    // The three readable headers name this same moment; the RFC 850 form has a two-digit year,
    // where 94 must become 1994.
    const QDateTime when(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    struct Case {
        const char* name;
        QByteArray header; // empty: not sent
        QDateTime expected;
    } cases[] = {
        {"IMF-fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", when},
        {"RFC 850", "Sunday, 06-Nov-94 08:49:37 GMT", when},
        {"asctime", "Sun Nov  6 08:49:37 1994", when},
        {"missing", "", QDateTime()},
        {"unreadable", "yesterday-ish", QDateTime()},
        {"blank", " ", QDateTime()},
    };
    LoopbackHttpServer server;
    auto http = shortClient();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "blank" row holds one space, so it is not empty and its header is sent; only the
        // "missing" row goes without.
        Response answer = Response::ok("body");
        if (!c.header.isEmpty())
            answer.withHeader("Last-Modified", c.header);
        server.on("/f", answer);
        // Both ways of asking must read the header alike, so each row is tried with HEAD and with
        // GET.
        for (const HttpResponse& r : {http->head(server.url(QStringLiteral("/f"))),
                                      http->get(server.url(QStringLiteral("/f")))}) {
            EXPECT_TRUE(r.ok()) << r.error.toStdString();
            EXPECT_EQ(r.lastModified, c.expected);
            if (c.expected.isValid()) {
                // QDateTime compares moments, so a value in local time could pass the check above.
                // The time spec has to be looked at separately.
                EXPECT_EQ(r.lastModified.timeSpec(), Qt::UTC);
            }
        }
    }
}

// A HEAD answer must keep the status and headers of the final address only. "/moved" carries a
// date of its own, so a client that kept the first Last-Modified it met would return the wrong
// one.
TEST(HttpHead, KeepsStatusAndHeadersWithoutReadingTheBody) {
    LoopbackHttpServer server;
    server.on("/big",
              Response::hugeBody().withHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT"));
    server.on("/moved", Response::redirect("/big").withHeader("Last-Modified",
                                                              "Mon, 01 Jan 2001 00:00:00 GMT"));
    server.on("/gone", Response::withStatus(404, "no"));
    auto http = shortClient();

    const HttpResponse big = http->head(server.url(QStringLiteral("/big")));
    EXPECT_TRUE(big.ok()) << big.error.toStdString();
    EXPECT_TRUE(big.body.isEmpty());
    // The header is sent as "Last-Modified" and asked for in small letters: the lookup must ignore
    // case, as HTTP header names do.
    EXPECT_EQ(big.header("last-modified"), "Sun, 06 Nov 1994 08:49:37 GMT");

    const HttpResponse moved = http->head(server.url(QStringLiteral("/moved")));
    EXPECT_EQ(moved.status, 200);
    EXPECT_EQ(moved.lastModified, QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC))
        << "the headers of the redirect must not stand for the file's";

    const HttpResponse gone = http->head(server.url(QStringLiteral("/gone")));
    EXPECT_EQ(gone.status, 404);
    EXPECT_FALSE(gone.ok());
    // The server did answer, so a 404 is a failure by its status and not a transport error.
    EXPECT_TRUE(gone.error.isEmpty());
}

// ---- requests as sent ----

TEST(HttpRequest, PostSendsTheBodyExactlyAsAFormWithTheCallersHeaders) {
    // Compares the request as the server saw it with what the caller passed. The body mixes
    // escapes, a plus sign, an empty field and raw UTF-8 bytes, so encoding it again would change
    // it: "%2B" would turn into "%252B".
    LoopbackHttpServer server;
    server.on("/api", Response::ok("{\"ok\":1}", "application/json"));
    auto http = shortClient();
    // Already encoded by the caller; the client must not encode again or add anything.
    const QByteArray body =
        "a=%E6%9C%AC+x&b=&c=1%2B1&d=" + QByteArray(5000, 'z') + "&raw=\xe6\x9c\xac";

    const HttpResponse r = http->postForm(server.url(QStringLiteral("/api?x=1")), body,
                                          {{"Accept", "application/json"}, {"User-Agent", "t/1"}});
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    EXPECT_EQ(r.body, "{\"ok\":1}");
    EXPECT_EQ(r.contentType, "application/json");

    // Stops the test here if nothing arrived, because front() needs at least one request.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto seen = server.requests().front();
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/api?x=1");
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(seen.header("Accept"), "application/json");
    EXPECT_EQ(seen.header("User-Agent"), "t/1");
    // libcurl can add an Expect header to larger POST bodies by itself and then wait for the
    // server's go-ahead, so the client has to suppress it.
    EXPECT_TRUE(seen.header("Expect").isNull());
}

// Both answers try to set a cookie. The followed redirect and the later call to the same host are
// the two places where a client that kept cookies would send one back.
TEST(HttpRequest, GetSendsTheTargetAndHeadersAndNeverACookie) {
    LoopbackHttpServer server;
    server.on("/start",
              Response::redirect("/end?q=%E6%9C%AC").withHeader("Set-Cookie", "s=1; Path=/"));
    server.on("/end?q=%E6%9C%AC", Response::ok("done").withHeader("Set-Cookie", "t=2; Path=/"));
    auto http = shortClient();

    const HttpResponse first =
        http->get(server.url(QStringLiteral("/start")), {{"Accept", "text/xml"}});
    const HttpResponse second = http->get(server.url(QStringLiteral("/end?q=%E6%9C%AC")));
    EXPECT_EQ(first.body, "done");
    EXPECT_EQ(second.body, "done");

    const auto seen = server.requests();
    // Two calls make three requests: "/start", the redirect it leads to, and the second call. The
    // indexes below rely on that order.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].header("Accept"), "text/xml");
    // The escapes of the redirect target must arrive unchanged, neither decoded nor escaped twice.
    EXPECT_EQ(seen[1].target, "/end?q=%E6%9C%AC");
    for (const auto& request : seen)
        EXPECT_TRUE(request.header("Cookie").isNull()) << request.target.constData();
}

// ---- the shared routine ----

TEST(DownloadFileRoutine, WritesTheAnswerUnderAWindowsStyleRelativeName) {
    // Makes a temporary folder the working directory without creating a data module. The relative
    // names given to DownloadFile below are resolved there.
    DataFolder folder(false);
    LoopbackHttpServer server;
    server.on("/data.xml", Response::ok(Payload, "text/xml"));
    QDir(folder.path()).mkdir(QStringLiteral("sub"));

    // The backslash has to act as a folder separator. On Linux it is an ordinary letter in a file
    // name, so without conversion the file would land beside "sub" and not in it.
    EXPECT_TRUE(
        DownloadFile(server.url(QStringLiteral("/data.xml")), QStringLiteral("sub\\$$NDLA")));
    EXPECT_EQ(readBytes(folder.file(QStringLiteral("sub/$$NDLA"))), Payload);

    // The failed download aims at the same name, to show that the earlier contents survive it.
    EXPECT_FALSE(
        DownloadFile(server.url(QStringLiteral("/missing")), QStringLiteral("sub\\$$NDLA")));
    EXPECT_EQ(readBytes(folder.file(QStringLiteral("sub/$$NDLA"))), Payload);
    EXPECT_FALSE(DownloadFile(QStringLiteral("not a url"), QStringLiteral("other")));
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("other"))));
}

} // namespace
