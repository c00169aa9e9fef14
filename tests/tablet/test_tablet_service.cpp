// The tablet service against a real check list, through its real HTTPS server on loopback:
// pairing and the one-time token, scans answered once stored and in order, a resend stored
// nothing, and every request the rules refuse (no session, a used token, too many tablets,
// too fast, oversized or malformed) refused with nothing stored and the server still serving.
#include "DataFolder.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "check/CheckList.h"
#include "data/TDM.h"
#include "tablet/CheckListTablets.h"
#include "tablet/TabletCertificate.h"
#include "tablet/TabletDesk.h"
#include "tablet/TabletError.h"
#include "tablet/TabletHub.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <future>
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/pem.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Runs `f` on another thread while this one serves the hub's events; what `f` returns.
template <typename F> auto whileServing(F f) {
    // std::launch::async forces a real thread; a deferred task would never become ready and the
    // loop would not end. The hub works in this thread's event loop, so a request made from here
    // directly would block the answer it waits for. get() also passes on an exception thrown by f.
    auto done = std::async(std::launch::async, std::move(f));
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done.get();
}

struct Reply {
    int status = 0; // 0: no HTTP answer at all
    QJsonObject body;
};

// Members are destroyed from the last to the first: the hub goes before the readers whose sink it
// was given, and they go before the list they were built on. Keep that order when adding members.
struct TabletService : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<CheckList> list;
    std::unique_ptr<CheckListTablets> readers;
    std::unique_ptr<TabletHub> hub;

    // The hub is not started here, so that a test can choose its limits. The library holds books 1
    // to 100, which makes 7 and 8 known codes and 5555 an unknown one.
    void SetUp() override {
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createLibraryDatabase(folder.file(QStringLiteral("Varov/VelNData.db3")));
        addBooks(folder.file(QStringLiteral("Varov/VelNData.db3")), 100);
        list = std::make_unique<CheckList>(*DM);
        list->open();
    }

    void startHub(TabletSessions::Limits limits = {}) {
        TabletHub::Settings s;
        s.listen = QStringLiteral("127.0.0.1");
        s.port = 0; // the system's choice
        s.limits = limits;
        readers = std::make_unique<CheckListTablets>(*list);
        hub = std::make_unique<TabletHub>(DM->dataFolder(), s, readers->sink());
        hub->start();
    }

    // A client that trusts the service's own certificate only, as a tablet that accepted it.
    std::unique_ptr<httplib::SSLClient> client() const {
        // startHub() has to come first: the port is taken from the hub and the certificate from
        // the data folder.
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", hub->port());
        QFile cert(folder.file(TabletCertificate::CertificateFile));
        EXPECT_TRUE(cert.open(QIODevice::ReadOnly));
        const QByteArray pem = cert.readAll();
        BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        X509_STORE* store = X509_STORE_new();
        // The store takes its own reference to the certificate, so x can be freed after it; the
        // store itself passes to the client below.
        X509_STORE_add_cert(store, x);
        X509_free(x);
        BIO_free(bio);
        c->set_ca_cert_store(store);
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(15);
        return c;
    }

    Reply post(const std::string& path, const std::string& body, const std::string& session = {},
               const std::string& type = "application/json") const {
        // Each call makes a new client and so a new TLS connection. A request without an answer
        // leaves status 0, which matches no expected code.
        return whileServing([&] {
            auto c = client();
            httplib::Headers headers;
            if (!session.empty())
                headers.emplace("Authorization", "Bearer " + session);
            const auto r = c->Post(path.c_str(), headers, body, type.c_str());
            Reply reply;
            if (r) {
                reply.status = r->status;
                reply.body = QJsonDocument::fromJson(QByteArray::fromStdString(r->body)).object();
            }
            return reply;
        });
    }

    static std::string pairBody(const QByteArray& token, const std::string& device) {
        return R"({"token":")" + token.toStdString() + R"(","device":")" + device + R"("})";
    }
    // The parts are pasted in without escaping, so a test can pass JSON escapes: the characters
    // 7\n8 arrive as a code with a line break.
    static std::string scanBody(const std::string& device, qint64 seq, const std::string& code) {
        return R"({"device":")" + device + R"(","seq":)" + std::to_string(seq) + R"(,"code":")" +
               code + R"("})";
    }
    // Pairs `device` with the current token; its session.
    std::string pair(const std::string& device) {
        // Pairing uses the token up, so the current one is asked from the hub each time.
        const Reply r = post("/api/pair", pairBody(hub->pairingToken(), device));
        EXPECT_EQ(r.status, 200) << r.body.value(QStringLiteral("error")).toString().toStdString();
        return r.body.value(QStringLiteral("session")).toString().toStdString();
    }
    QStringList stored() const {
        return storedCheckList(folder.file(QStringLiteral("chkData.db3")));
    }
};

// Sixteen lower-case hex digits each, the form that the refusal test departs from with a short and
// a capital id.
const std::string A = "0123456789abcdef", B = "fedcba9876543210", C = "00000000000000cc";

TEST_F(TabletService, ScansAreAnsweredOnceStoredInOrderAndAResendStoresNothing) {
    startHub();
    const std::string session = pair(A);
    // The letters around the number are dropped: A0007A is answered with digits 0007 and stored as
    // book 7.
    const Reply first = post("/api/scan", scanBody(A, 1, "A0007A"), session);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.body.value(QStringLiteral("kind")).toString(), QStringLiteral("known"));
    EXPECT_EQ(first.body.value(QStringLiteral("title")).toString(),
              QStringLiteral("サンプル図書 7"));
    EXPECT_EQ(first.body.value(QStringLiteral("digits")).toString(), QStringLiteral("0007"));
    const Reply unknown = post("/api/scan", scanBody(A, 2, "5555"), session);
    EXPECT_EQ(unknown.body.value(QStringLiteral("kind")).toString(), QStringLiteral("unknown"));
    EXPECT_FALSE(unknown.body.contains(QStringLiteral("title")));
    // A new seq with a known book is a new scan: book 7 now stands at SNo 1 and 3, so its
    // scanNumber is 2.
    const Reply repeat = post("/api/scan", scanBody(A, 3, "7"), session);
    EXPECT_EQ(repeat.body.value(QStringLiteral("scanNumber")).toInt(), 2);
    EXPECT_EQ(stored(), (QStringList{u"1:7"_s, u"2:5555"_s, u"3:7"_s}));

    // The answer of seq 3 was lost: sent again, it is answered as before and stored nothing;
    // an older one too.
    const Reply again = post("/api/scan", scanBody(A, 3, "7"), session);
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(again.body.value(QStringLiteral("duplicate")).toBool());
    // Still 2: counting the resend as a scan would give 3.
    EXPECT_EQ(again.body.value(QStringLiteral("scanNumber")).toInt(), 2);
    EXPECT_EQ(post("/api/scan", scanBody(A, 1, "A0007A"), session).status, 200);
    EXPECT_EQ(stored(), (QStringList{u"1:7"_s, u"2:5555"_s, u"3:7"_s}));

    // Another tablet's numbers are its own.
    const std::string other = pair(B);
    EXPECT_EQ(post("/api/scan", scanBody(B, 1, "8"), other).status, 200);
    EXPECT_EQ(stored(), (QStringList{u"1:7"_s, u"2:5555"_s, u"3:7"_s, u"4:8"_s}));
    const auto devices = hub->devices();
    // ASSERT, since the two lines after it index the list. The three scans of the first tablet
    // leave out its two resends.
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].scans, 3);
    EXPECT_EQ(devices[1].scans, 1);
}

TEST_F(TabletService, RequestsTheRulesRefuseAreRefusedAndStoreNothing) {
    TabletSessions::Limits limits;
    limits.maxDevices = 2;
    startHub(limits);
    // Fetched before pair(), since the hub hands out a new token once this one is used.
    const QByteArray firstToken = hub->pairingToken();
    const std::string session = pair(A);

    // The token of the QR code is good once; without the session nothing is taken.
    EXPECT_EQ(post("/api/pair", pairBody(firstToken, B)).status, 403);
    EXPECT_EQ(post("/api/pair", pairBody("wrongtoken", B)).status, 403);
    EXPECT_EQ(post("/api/scan", scanBody(A, 1, "7")).status, 401);
    EXPECT_EQ(post("/api/scan", scanBody(A, 1, "7"), "not-the-session").status, 401);
    EXPECT_EQ(post("/api/scan", scanBody(B, 1, "7"), session).status, 401); // another device's id

    // Each row is sent with a valid session, so the refusal comes from the body and not from a
    // missing pairing. From 2^53 on a double cannot tell all neighbouring whole numbers apart, and
    // that is the first seq refused here for its size.
    const struct {
        const char* what;
        std::string body;
        int status;
    } malformed[] = {
        {"not JSON", "seq=1&code=7", 400},
        {"an array", "[1,2]", 400},
        {"a key too many", R"({"device":")" + A + R"(","seq":1,"code":"7","x":1})", 400},
        {"no code", R"({"device":")" + A + R"(","seq":1})", 400},
        {"an empty code", scanBody(A, 1, ""), 400},
        {"seq 0", scanBody(A, 0, "7"), 400},
        {"seq not whole", R"({"device":")" + A + R"(","seq":1.5,"code":"7"})", 400},
        {"seq as text", R"({"device":")" + A + R"(","seq":"1","code":"7"})", 400},
        {"seq past 2^53", scanBody(A, (qint64(1) << 53), "7"), 400},
        {"a code too long", scanBody(A, 1, std::string(65, '7')), 400},
        {"a code of two lines", scanBody(A, 1, R"(7\n8)"), 400},
        {"a device of capitals", scanBody("0123456789ABCDEF", 1, "7"), 400},
        {"a short device", scanBody("0123", 1, "7"), 400},
        {"a body over a kilobyte", scanBody(A, 1, std::string(2000, '7')), 413},
    };
    for (const auto& m : malformed)
        EXPECT_EQ(post("/api/scan", m.body, session).status, m.status) << m.what;
    EXPECT_EQ(post("/api/scan", scanBody(A, 1, "7"), session, "text/plain").status, 400);
    EXPECT_EQ(post("/api/pair", R"({"token":"x"})").status, 400);

    // Two tablets at most: a third is refused, also with a good token.
    pair(B);
    // The token is fresh and unused, so this 403 comes from the limit of two devices.
    EXPECT_EQ(post("/api/pair", pairBody(hub->pairingToken(), C)).status, 403);
    EXPECT_EQ(hub->devices().size(), 2u);
    EXPECT_TRUE(stored().isEmpty());

    // A dropped tablet must pair again.
    hub->drop(QByteArray::fromStdString(B));
    EXPECT_EQ(post("/api/scan", scanBody(B, 1, "7"), session).status, 401);

    // Still serving, and the tablet with its session scans.
    EXPECT_EQ(post("/api/scan", scanBody(A, 1, "7"), session).status, 200);
    // Seq 1 went out in many refused requests above; none used it up, or this scan would be a
    // duplicate and not stored.
    EXPECT_EQ(stored(), QStringList{u"1:7"_s});
}

TEST_F(TabletService, ATabletSendingTooFastIsToldToWait) {
    TabletSessions::Limits limits;
    limits.scansPerSecond = 2; // four at once, then two a second
    startHub(limits);
    const std::string session = pair(A);
    // All eight scans are sent in one go from the other thread, with one client, so that they come
    // close together.
    const auto statuses = whileServing([&] {
        auto c = client();
        std::vector<int> s;
        for (int seq = 1; seq <= 8; ++seq) {
            httplib::Headers h{{"Authorization", "Bearer " + session}};
            const auto r =
                c->Post("/api/scan", h, scanBody(A, seq, std::to_string(seq)), "application/json");
            s.push_back(r ? r->status : 0);
        }
        return s;
    });
    const auto refused = std::count(statuses.begin(), statuses.end(), 429);
    // Sent at one instant, four of the eight would pass and four be refused; one less is allowed
    // for, as half a second of sending earns another scan.
    EXPECT_GE(refused, 3);
    // Each scan that was not refused has to be in the list, and a refused one must not be.
    EXPECT_EQ(stored().size(), statuses.size() - size_t(refused));
}

TEST_F(TabletService, OnlyTlsIsSpokenAndClosingTheServiceClosesThePort) {
    startHub();
    // Kept for the connection tried after the hub has stopped.
    const int port = hub->port();
    const auto plain = whileServing([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(3);
        return bool(c.Get("/"));
    });
    EXPECT_FALSE(plain);
    EXPECT_EQ(whileServing([&] { return client()->Get("/")->status; }), 200);

    // A second service on the taken port says so, naming the setting to change.
    TabletHub::Settings taken;
    taken.listen = QStringLiteral("127.0.0.1");
    taken.port = port;
    TabletHub second(DM->dataFolder(), taken, readers->sink());
    // A try block instead of EXPECT_THROW, because the message is checked too.
    try {
        second.start();
        ADD_FAILURE() << "a second service took the port";
    } catch (const TabletError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("tablet.port"))) << e.what();
    }
    EXPECT_EQ(whileServing([&] { return client()->Get("/")->status; }), 200);

    hub->stop();
    const auto after = whileServing([&] {
        httplib::SSLClient c("127.0.0.1", port);
        // With verification off a certificate cannot be the cause of the failure, which leaves the
        // closed port.
        c.enable_server_certificate_verification(false);
        c.set_connection_timeout(2);
        return bool(c.Get("/"));
    });
    EXPECT_FALSE(after);
}

TEST_F(TabletService, AScanWaitsWhileTheListIsBusyAndOneNotTakenInTimeIsNeverStored) {
    // The desk alone: a scan not taken within its wait is withdrawn; the window's thread
    // never records it afterwards.
    TabletDesk desk([] {});
    const auto none = desk.submit(TabletScan{QByteArray::fromStdString(A), 1, QStringLiteral("7")},
                                  std::chrono::milliseconds(30));
    EXPECT_FALSE(none);
    EXPECT_EQ(desk.take(), nullptr);

    // Through the hub: while the list is busy the scan waits, then goes in.
    bool busy = true;
    TabletHub::Settings s;
    s.listen = QStringLiteral("127.0.0.1");
    s.port = 0;
    readers = std::make_unique<CheckListTablets>(*list);
    TabletHub::Sink sink = readers->sink();
    // Replaces only this callback of the real sink; the rest still records into the list.
    sink.ready = [&busy] { return !busy; };
    hub = std::make_unique<TabletHub>(DM->dataFolder(), s, sink);
    hub->start();
    const std::string session = pair(A);
    // The timer fires in the event loop that whileServing() runs, so busy changes on this thread
    // while the post below waits on another.
    QTimer::singleShot(300, hub.get(), [&busy] { busy = false; });
    EXPECT_EQ(post("/api/scan", scanBody(A, 1, "7"), session).status, 200);
    EXPECT_EQ(stored(), QStringList{u"1:7"_s});
}

TEST_F(TabletService, TheCertificateIsKeptOwnerOnlyAndMadeAgainWhenUnusable) {
    const TabletCertificate made = TabletCertificate::loadOrMake(folder.path(), {u"192.0.2.7"_s});
    EXPECT_TRUE(made.made());
    EXPECT_GT(made.daysLeft(), 800);
    for (const QString& name : {TabletCertificate::CertificateFile, TabletCertificate::KeyFile}) {
        struct stat st {};
        ASSERT_EQ(stat(folder.file(name).toLocal8Bit().constData(), &st), 0);
        // The mask leaves the permission bits; 0600 is read and write for the owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name.toStdString();
    }
    // Called without the address that the first certificate was made with: the stored pair is kept
    // all the same.
    const TabletCertificate kept = TabletCertificate::loadOrMake(folder.path(), {});
    EXPECT_FALSE(kept.made());
    EXPECT_EQ(kept.fingerprint(), made.fingerprint());
    // 32 bytes of two digits with a separator between them: 64 + 31 = 95 characters.
    EXPECT_EQ(made.fingerprint().size(), 32 * 3 - 1);

    QFile key(folder.file(TabletCertificate::KeyFile));
    // The certificate file stays intact, so the unusable key alone has to lead to a new
    // certificate.
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("not a key");
    key.close();
    const TabletCertificate again = TabletCertificate::loadOrMake(folder.path(), {});
    EXPECT_TRUE(again.made());
    EXPECT_NE(again.fingerprint(), made.fingerprint());
}

} // namespace

int main(int argc, char** argv) {
    // processEvents() and the timer need an application object, so it exists before the first test
    // runs and outlives the last.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
