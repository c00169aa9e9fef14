/*
 * Runs the HTTPS service: start() loads the page, sets up TLS, registers the handlers, takes the
 * port and starts the listening thread. A pairing request goes through the shared rate and the
 * parser to the session registry; a scan must also pass its tablet's session and rate before it
 * waits on the desk for the window's answer. What the handlers use lives in one Running block,
 * which stop() hands to a detached thread, so it outlives the requests still under way even when
 * the TabletServer is gone.
 */
#include "tablet/TabletServer.h"

#include "tablet/TabletDesk.h"
#include "tablet/TabletError.h"
#include "tablet/TabletProtocol.h"
#include "tablet/TabletSessions.h"

#include <QFile>
#include <httplib.h>
#include <map>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <string>
#include <sys/socket.h>
#include <thread>

namespace {

struct StaticFile {
    std::string body;
    std::string type;
};

// The page's files, from the program's resources: nothing is read from disk or fetched.
std::map<std::string, StaticFile> pageFiles() {
    // A name added here must also go into the route pattern in start(), which decides what paths
    // are served.
    const std::pair<const char*, const char*> files[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"app.js", "text/javascript; charset=utf-8"},
        {"style.css", "text/css; charset=utf-8"},
        {"zxing.min.js", "text/javascript; charset=utf-8"},
    };
    std::map<std::string, StaticFile> page;
    for (const auto& [name, type] : files) {
        QFile f(QStringLiteral(":/tablet/") + QString::fromLatin1(name));
        // Tested while starting, so a missing resource stops the service with a message instead of
        // failing at a tablet's first request.
        if (!f.open(QIODevice::ReadOnly))
            throw TabletError(QStringLiteral("タブレット用のページ「%1」がプログラムにありません。"
                                             "プログラムを作り直してください。")
                                  .arg(QString::fromLatin1(name)));
        const QByteArray bytes = f.readAll();
        page[std::string("/") + name] = {bytes.toStdString(), type};
    }
    // The route also matches a bare "/", and the handler looks up the request path as it stands,
    // so the start page needs an entry under both names.
    page["/"] = page["/index.html"];
    return page;
}

void replyJson(httplib::Response& res, int status, const QByteArray& json) {
    res.status = status;
    res.set_content(json.toStdString(), "application/json; charset=utf-8");
}

void refuse(httplib::Response& res, int status, const QString& message) {
    replyJson(res, status, TabletProtocol::errorJson(message));
}

// Compares only the start of the header, so "application/json; charset=utf-8" passes as well. A
// missing header reads as empty and fails.
bool isJson(const httplib::Request& req) {
    const std::string type = req.get_header_value("Content-Type");
    return type.rfind("application/json", 0) == 0;
}

// Gives an empty array when the header is missing, names another scheme or has nothing after
// "Bearer "; the scan handler takes empty to mean no session.
QByteArray bearerOf(const httplib::Request& req) {
    const std::string value = req.get_header_value("Authorization");
    static const std::string scheme = "Bearer ";
    if (value.size() <= scheme.size() || value.compare(0, scheme.size(), scheme) != 0)
        return {};
    return QByteArray::fromStdString(value.substr(scheme.size()));
}

const QString tooFast = QStringLiteral("読み取りが速すぎます。少し待ってからもう一度送ります。");

} // namespace

// The handlers hold plain pointers into this block, so it must not be destroyed before the
// server's threads have ended. The thread has to be joined first as well: destroying a joinable
// std::thread terminates the program.
struct TabletServer::Running {
    std::unique_ptr<httplib::SSLServer> http;
    std::thread thread;
    std::map<std::string, StaticFile> page;
    std::shared_ptr<TabletSessions> sessions;
    std::shared_ptr<TabletDesk> desk;
};

TabletServer::TabletServer(const TabletCertificate& certificate,
                           std::shared_ptr<TabletSessions> sessions,
                           std::shared_ptr<TabletDesk> desk, Options options)
    : certificate_(certificate), sessions_(std::move(sessions)), desk_(std::move(desk)),
      options_(std::move(options)) {}

// Does not block: stop() leaves the waiting to a detached thread.
TabletServer::~TabletServer() {
    stop();
}

// Everything is built in a local block and becomes running_ only at the end, so an exception on
// the way leaves the object stopped and start() can be called again.
void TabletServer::start() {
    if (running_)
        return;
    auto r = std::make_shared<Running>();
    r->page = pageFiles();
    r->sessions = sessions_;
    r->desk = desk_;
    const QByteArray certPem = certificate_.certificatePem(), keyPem = certificate_.keyPem();
    // The SSLServer constructor calls this to fill its TLS context; returning false makes
    // is_valid() false below. The memory BIOs read the PEM bytes in place, so the lambda holds its
    // own copies of the arrays.
    r->http = std::make_unique<httplib::SSLServer>([certPem, keyPem](SSL_CTX& ctx) {
        BIO* c = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
        BIO* k = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
        X509* x = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
        // The order matters: the key check compares the certificate and key already loaded into
        // the context. A failed parse gives null and ends the chain early.
        const bool ok = x && key && SSL_CTX_use_certificate(&ctx, x) == 1 &&
                        SSL_CTX_use_PrivateKey(&ctx, key) == 1 &&
                        SSL_CTX_check_private_key(&ctx) == 1 &&
                        SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) == 1;
        SSL_CTX_set_options(&ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
        // The context keeps its own references to the certificate and key, so these are released
        // on success and failure alike; the free functions accept null.
        X509_free(x);
        EVP_PKEY_free(key);
        BIO_free(c);
        BIO_free(k);
        return ok;
    });
    httplib::SSLServer& http = *r->http;
    if (!http.is_valid())
        throw TabletError(QStringLiteral("タブレット用の暗号化 (TLS) を用意できません。"));

    const int threads = options_.maxConnections;
    // A pool thread stays with one connection until it closes, so this is the number of
    // connections served at once; further ones wait in the queue. The default of 48 leaves some
    // room above the default limit of 40 tablets. The server deletes the pool itself.
    http.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http.set_payload_max_length(TabletProtocol::MaxBody);
    http.set_read_timeout(5);
    http.set_write_timeout(5);
    http.set_keep_alive_timeout(5); // an idle tablet's connection holds a thread meanwhile
    http.set_keep_alive_max_count(1000);
    http.set_tcp_nodelay(true);
    // SO_REUSEADDR alone: cpp-httplib's default adds SO_REUSEPORT, with which a second program
    // (another check window, or anything of the same user) could take the same port and be
    // handed some of the tablets' connections.
    http.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_default_headers({
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "media-src 'self' blob: mediastream:; connect-src 'self'; frame-ancestors 'none'; "
         "base-uri 'none'; form-action 'none'"},
    });
    // Bodies of refusals the handlers did not write (an unknown path, a body too large).
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // The library calls this for every status from 400 up, including refusals a handler has
        // already worded. Without the test for an empty body those messages would be replaced by
        // the general one.
        if (res.body.empty())
            refuse(res, res.status,
                   res.status == 413 ? QStringLiteral("送られたデータが大きすぎます。")
                                     : QStringLiteral("この要求には応えられません。"));
    });
    // Catches what a handler throws, such as the TabletError of randomToken() during pairing, so
    // the tablet still gets JSON it can show.
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            refuse(res, 500, QStringLiteral("PCの側で問題が起きました。もう一度送ります。"));
        });

    // Plain pointers on purpose: a handler holding the shared block would make the server own
    // itself through its handlers, and it would never be freed.
    TabletSessions* sessions = r->sessions.get();
    TabletDesk* desk = r->desk.get();
    const auto* page = &r->page;
    http.Get(R"(/(|index\.html|app\.js|style\.css|zxing\.min\.js))",
             [page](const httplib::Request& req, httplib::Response& res) {
                 // Not counted against the rate of requests without a session: a class opening
                 // the page at once must get it whole, and it tells nothing of the library.
                 const StaticFile& f = page->at(req.path);
                 res.set_content(f.body, f.type.c_str());
             });
    http.Post("/api/pair", [sessions](const httplib::Request& req, httplib::Response& res) {
        // Charged before the body is parsed, so unreadable requests count too.
        // TabletSessions::pair() then applies its own, tighter rate.
        if (!sessions->admitAnonymous())
            return refuse(res, 429, tooFast);
        const auto pair = isJson(req)
                              ? TabletProtocol::parsePair(QByteArray::fromStdString(req.body))
                              : std::nullopt;
        if (!pair)
            return refuse(res, 400, QStringLiteral("接続の申し込みが読めません。"));
        const TabletSessions::PairResult p = sessions->pair(pair->token, pair->device, pair->agent);
        switch (p.result) {
        case TabletSessions::Pairing::Paired:
            return replyJson(res, 200, TabletProtocol::pairedJson(p.session, p.number));
        case TabletSessions::Pairing::BadToken:
            return refuse(res, 403,
                          QStringLiteral("このQRコードは使えません（一度使ったか、古いものです）。"
                                         "PCの画面に出ている新しいQRコードを読み取ってください。"));
        case TabletSessions::Pairing::TooManyDevices:
            return refuse(res, 403,
                          QStringLiteral("つなげるタブレットは %1 台までです。PCの画面で使わない"
                                         "タブレットを外してから、もう一度読み取ってください。")
                              .arg(sessions->limits().maxDevices));
        case TabletSessions::Pairing::Throttled:
            return refuse(res, 429, tooFast);
        }
    });
    http.Post("/api/scan", [sessions, desk](const httplib::Request& req, httplib::Response& res) {
        const QByteArray session = bearerOf(req);
        const auto scan = isJson(req)
                              ? TabletProtocol::parseScan(QByteArray::fromStdString(req.body))
                              : std::nullopt;
        // No tablet can be charged for such a request, so it counts against the shared rate. A
        // missing session is answered 401, an unreadable body 400.
        if (session.isEmpty() || !scan || !TabletProtocol::validDevice(scan->device)) {
            if (!sessions->admitAnonymous())
                return refuse(res, 429, tooFast);
            return session.isEmpty()
                       ? refuse(res, 401,
                                QStringLiteral("このタブレットはPCにつながっていません。"))
                       : refuse(res, 400, QStringLiteral("読み取りのデータが読めません。"));
        }
        // Comes before the desk, so a scan without a current session never takes up the window's
        // thread.
        switch (sessions->admit(scan->device, session)) {
        case TabletSessions::Access::NoSession:
            return refuse(
                res, 401,
                QStringLiteral("このタブレットの接続は終わっています。PCの画面のQRコードを"
                               "読み取り直してください（読み取ったコードは残っています）。"));
        case TabletSessions::Access::Throttled:
            return refuse(res, 429, tooFast);
        case TabletSessions::Access::Allowed:
            break;
        }
        // Holds this pool thread for up to DeskWaitMs, 5 seconds. No answer in that time becomes a
        // 503, and the tablet sends the scan again under the same sequence number.
        const auto answer = desk->submit(*scan, std::chrono::milliseconds(DeskWaitMs));
        if (!answer)
            return refuse(
                res, 503,
                QStringLiteral("PCがまだ受け付けられません。少し待ってもう一度送ります。"));
        // The whole answer goes out with the 503, so the page gets the reason in "error".
        if (!answer->recorded)
            return replyJson(res, 503, TabletProtocol::answerJson(*answer));
        replyJson(res, 200, TabletProtocol::answerJson(*answer));
    });

    const std::string host = options_.listen.toStdString();
    // Binding happens on the caller's thread so that a failure can be thrown from here. Port 0
    // lets the system choose and port_ takes its choice; with 8443 already taken, port_ becomes -1
    // and the check below throws.
    if (options_.port == 0)
        port_ = http.bind_to_any_port(host);
    else
        port_ = http.bind_to_port(host, options_.port) ? options_.port : -1;
    if (port_ <= 0)
        throw TabletError(
            QStringLiteral("タブレット用のポート %1（%2）を開けません。ほかのプログラムが"
                           "使っているか、このPCにないアドレスです。\n"
                           "設定 tablet.port または tablet.listen を変えてください。")
                .arg(options_.port)
                .arg(options_.listen));
    // listen_after_bind() blocks until the server is stopped, hence the thread. The reference
    // stays good when `r` is moved, since the server itself sits on the heap. The wait below lasts
    // at most 500 times 2 ms, one second.
    r->thread = std::thread([&http] { http.listen_after_bind(); });
    // stop() before the server runs would not reach it.
    for (int i = 0; i < 500 && !http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    running_ = std::move(r);
}

void TabletServer::stop() {
    if (!running_)
        return;
    // Emptying running_ first makes running() false at once and a second stop() do nothing.
    std::shared_ptr<Running> r = std::move(running_);
    r->http->stop();
    // Connections under way (a slow tablet's request) end within the read timeout; nothing
    // of the window waits for them.
    std::thread([r = std::move(r)]() mutable {
        // The listening call returns only after the pool's threads have finished, so after the
        // join no handler uses the page, the sessions or the desk, and the block can go.
        if (r->thread.joinable())
            r->thread.join();
        r.reset();
    }).detach();
}
