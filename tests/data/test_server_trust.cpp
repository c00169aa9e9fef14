// Whom the program gives its server login to: only challenge-response logins, TLS unless turned
// off for a server on this PC, and the server's certificate accepted by the user once (by its
// SHA-256 fingerprint) and refused when it changes. A fake server asks for the password in clear
// text; a real mariadbd shows its certificate.
#include "DataFolder.h"
#include "FakeMariaDbServer.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "data/AppSettings.h"
#include "data/DbError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using Answer = UserInteraction::Answer;
using Result = UserInteraction::ServerDialogResult;

const QString Password = QStringLiteral("Kx9-never-on-the-wire");

// The SHA-256 fingerprint of a PEM certificate file, as the program shows it.
QString fingerprintOf(const QString& pemFile) {
    QFile f(pemFile);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray base64;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.startsWith("-----"))
            base64 += line.trimmed();
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromBase64(base64), QCryptographicHash::Sha256)
            .toHex(':')
            .toUpper());
}

QString cipherOf(Connection& c) {
    Query q(c, QStringLiteral("q"));
    q.setSql(QStringLiteral("SELECT VARIABLE_VALUE FROM information_schema.SESSION_STATUS WHERE "
                            "VARIABLE_NAME='SSL_CIPHER'"));
    q.open();
    return q.value(q.columnNames().value(0)).toString();
}

struct ServerTrust : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction user;
    UserInteraction::ServerSettings head; // as stored

    void SetUp() override { createSettingsDatabase(folder.file(QStringLiteral("HM.db3"))); }
    TDM& dm() { return folder.dm(); }

    void storeHead(const QString& host, int port, const QString& user, const QString& password,
                   const QString& database) {
        head = {host, user, password, port, database};
        dm().FDConnectionHM.execute(QStringLiteral("DELETE FROM head"));
        dm().FDConnectionHM.execute(
            QStringLiteral("INSERT INTO head(PM2, HostName, UserName, UserPW, portNo, DataBaseName,"
                           " PathName1) VALUES (2, :h, :u, :p, :n, :d, 'C:\\Varov\\')"),
            {{QStringLiteral("h"), host},
             {QStringLiteral("u"), user},
             {QStringLiteral("p"), password},
             {QStringLiteral("n"), port},
             {QStringLiteral("d"), database}});
    }
    void set(const QString& key, const QString& value) { dm().settings().setValue(key, value); }

    // SetDatabase when it should open: why not, when it does not.
    ::testing::AssertionResult opens() {
        try {
            if (dm().SetDatabase())
                return ::testing::AssertionSuccess();
        } catch (const SilentAbort&) {
        }
        QStringList reasons;
        for (const auto& d : user.serverDialogs)
            reasons << d.reason;
        return ::testing::AssertionFailure() << reasons.join(u'|').toStdString();
    }

    // SetDatabase when it fails: the server dialog is cancelled, and its reason returned.
    QString failureReason() {
        user.serverAnswers.push_back({Result::Cancelled, head}); // the dialog changes nothing
        EXPECT_THROW(dm().SetDatabase(), SilentAbort);
        return user.serverDialogs.empty() ? QString() : user.serverDialogs.back().reason;
    }
};

TEST_F(ServerTrust, AServerThatAsksForTheClearTextPasswordNeverGetsIt) {
    struct Case {
        const char* what;
        bool serverTls;
        const char* tlsVerify; // AppSettings value, null: not stored
        bool caIsServers;      // server.tlsCa names the fake server's own certificate
        Answer certificateAnswer;
        const char* reason; // part of the server dialog's reason
        bool loginSent;     // the client got as far as the clear-text request
    };
    const Case cases[] = {
        {"no TLS, the default", false, nullptr, false, Answer::No, "暗号化 (TLS) に対応していない",
         false},
        {"no TLS, turned off for this PC", false, "off", false, Answer::No,
         "パスワードそのものを送らせるログイン方式", true},
        {"self-signed certificate accepted", true, nullptr, false, Answer::Yes,
         "パスワードそのものを送らせるログイン方式", true},
        {"self-signed certificate refused", true, nullptr, false, Answer::No,
         "証明書を受け入れなかった", false},
        {"certificate authority", true, "1", true, Answer::No,
         "パスワードそのものを送らせるログイン方式", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        FakeMariaDbServer fake(k.serverTls);
        folder.restartModule();
        user.clear();
        storeHead(QStringLiteral("127.0.0.1"), fake.port(), QStringLiteral("librarian"), Password,
                  QStringLiteral("library"));
        dm().FDConnectionHM.execute(QStringLiteral("DROP TABLE IF EXISTS AppSettings"));
        if (k.tlsVerify)
            set(AppSettings::ServerTlsVerify, QString::fromUtf8(k.tlsVerify));
        if (k.caIsServers)
            set(AppSettings::ServerTlsCa, fake.certificate());
        user.answers = {k.certificateAnswer};

        const QString reason = failureReason();
        EXPECT_TRUE(reason.contains(QString::fromUtf8(k.reason))) << reason.toStdString();
        EXPECT_FALSE(reason.contains(Password));
        EXPECT_FALSE(fake.received().contains(Password.toUtf8()));
        EXPECT_EQ(fake.clearTextRequests() > 0, k.loginSent);
        // Without an authority, a certificate is shown before any login, with its fingerprint.
        const bool asked = k.serverTls && !k.caIsServers;
        ASSERT_EQ(user.shown.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_TRUE(user.shown[0].text.contains(fingerprintOf(fake.certificate())));
        }
    }
}

TEST_F(ServerTrust, TheCertificateIsAcceptedOnceAndAChangedOneOnlyWhenTheUserSaysSo) {
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = server.newDatabaseName();
    server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
    storeHead(server.host(), server.port(), server.user(), server.password(), database);
    const QString key = AppSettings::serverFingerprintKey(server.host(), server.port());
    const QString first = fingerprintOf(server.certificate());

    // First use: shown with its fingerprint, kept when accepted, and the session is encrypted.
    user.answers = {Answer::Yes};
    ASSERT_TRUE(opens());
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_TRUE(user.shown[0].text.contains(first));
    EXPECT_EQ(dm().settings().value(key), first);
    EXPECT_FALSE(cipherOf(dm().FDConnectionMain).isEmpty());

    // Next start: no question.
    folder.restartModule();
    user.clear();
    ASSERT_TRUE(opens());
    EXPECT_TRUE(user.shown.empty());

    // The server shows another certificate: refused, with both fingerprints, until accepted.
    server.renewCertificate();
    const QString second = fingerprintOf(server.certificate());
    ASSERT_NE(first, second);
    folder.restartModule();
    user.clear();
    user.answers = {Answer::No};
    const QString reason = failureReason();
    EXPECT_TRUE(reason.contains(QStringLiteral("以前に受け入れたものと違う")))
        << reason.toStdString();
    ASSERT_EQ(user.shown.size(), 1u);
    EXPECT_TRUE(user.shown[0].text.contains(first));
    EXPECT_TRUE(user.shown[0].text.contains(second));
    EXPECT_EQ(dm().settings().value(key), first);
    EXPECT_FALSE(dm().FDConnectionMain.connected());

    folder.restartModule();
    user.clear();
    user.answers = {Answer::Yes};
    ASSERT_TRUE(opens());
    EXPECT_EQ(dm().settings().value(key), second);
}

TEST_F(ServerTrust, TheTlsSwitchTakesTheUsualWordsAndRefusesOthers) {
    MariaDbServer& server = MariaDbServer::shared();
    const QString database = server.newDatabaseName();
    server.adminExec(QStringLiteral("CREATE DATABASE ") + database);
    enum Outcome { AsksForCertificate, Unencrypted, Refused };
    struct Case {
        const char* value;
        const char* host; // null: the test server
        Outcome outcome;
        const char* reason;
    };
    const Case cases[] = {
        {"1", nullptr, AsksForCertificate, ""},
        {" Yes ", nullptr, AsksForCertificate, ""},
        {"True", nullptr, AsksForCertificate, ""},
        {"on", nullptr, AsksForCertificate, ""},
        {"0", nullptr, Unencrypted, ""},
        {"no", nullptr, Unencrypted, ""},
        {"FALSE", nullptr, Unencrypted, ""},
        {"off", nullptr, Unencrypted, ""},
        {"Ture", nullptr, Refused, "設定 server.tlsVerify の値「Ture」が分かりません"},
        {"2", nullptr, Refused, "設定 server.tlsVerify の値「2」が分かりません"},
        // Off only for this PC: a server elsewhere is refused before anything is sent.
        {"off", "192.0.2.1", Refused, "このPC上のサーバーだけ"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        user.clear();
        const QString host = k.host ? QString::fromUtf8(k.host) : server.host();
        storeHead(host, server.port(), server.user(), server.password(), database);
        dm().FDConnectionHM.execute(QStringLiteral("DROP TABLE IF EXISTS AppSettings"));
        set(AppSettings::ServerTlsVerify, QString::fromUtf8(k.value));
        switch (k.outcome) {
        case AsksForCertificate:
            user.answers = {Answer::No};
            failureReason();
            ASSERT_EQ(user.shown.size(), 1u);
            EXPECT_TRUE(user.shown[0].text.contains(fingerprintOf(server.certificate())));
            break;
        case Unencrypted:
            ASSERT_TRUE(opens());
            EXPECT_TRUE(user.shown.empty());
            EXPECT_TRUE(cipherOf(dm().FDConnectionMain).isEmpty());
            break;
        case Refused: {
            const QString reason = failureReason();
            EXPECT_TRUE(reason.contains(QString::fromUtf8(k.reason))) << reason.toStdString();
            EXPECT_TRUE(user.shown.empty());
            break;
        }
        }
        folder.restartModule();
    }
}

} // namespace

int main(int argc, char** argv) {
    return MariaDbServer::runTests(argc, argv);
}
