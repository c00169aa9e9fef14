#include "data/TDM.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/MariaSession.h"
#include "data/ServerCertificate.h"
#include "platform/OwnerOnly.h"
#include "platform/UserInteraction.h"

#include <system_error>

namespace {

using ServerSettings = UserInteraction::ServerSettings;

// Head's server fields, in the order the dialog shows them.
const char* const HostName = "HostName";
const char* const UserName = "UserName";
const char* const UserPW = "UserPW";
const char* const PortNo = "portNo";
const char* const DataBaseName = "DataBaseName";

Field& headField(Table& head, const char* name) {
    return head.fieldByName(QString::fromLatin1(name));
}

// Shows the certificate the server presents and asks whether to trust it; true when the user
// accepts it.
bool acceptCertificate(const UntrustedCertificate& c) {
    const QString text = certificateQuestion(c.server, c.fingerprint, c.pinned);
    return ui().ask(text,
                    c.pinned.isEmpty() ? UserInteraction::Icon::Question
                                       : UserInteraction::Icon::Warning,
                    UserInteraction::Buttons::YesNo) == UserInteraction::Answer::Yes;
}

// Opens `c`; a certificate the user has not accepted for the server yet is shown first, and
// kept under `key` when accepted.
void openTrusting(Connection& c, AppSettings& settings, const QString& key) {
    for (;;) {
        try {
            c.open();
            return;
        } catch (const UntrustedCertificate& e) {
            if (!acceptCertificate(e))
                throw DbError(e.pinned.isEmpty()
                                  ? QStringLiteral("サーバー %1 の証明書を受け入れなかったため、"
                                                   "接続しませんでした。")
                                        .arg(e.server)
                                  : e.message());
            settings.setValue(key, e.fingerprint);
            c.setOption(QStringLiteral("MySQL.TLSFingerprint"), e.fingerprint);
        }
    }
}

} // namespace

int TDM::databaseKind() {
    try {
        // The first row, as Head presents it; Head itself is left as it is.
        Statement st = FDConnectionHM.prepare(
            QByteArrayLiteral("SELECT \"PM2\" FROM \"head\" ORDER BY rowid LIMIT 1"));
        return st.step() ? int(st.columnInt64(0)) : 0;
    } catch (const DbError&) {
        return 0; // no settings table: the file, as always
    }
}

ServerSettings TDM::readServerSettings() {
    ServerSettings s;
    s.hostName = headField(Head, HostName).asString();
    s.userName = headField(Head, UserName).asString();
    s.password = headField(Head, UserPW).asString();
    if (!s.password.isEmpty())
        disableCoreDumps();
    s.port = int(headField(Head, PortNo).asInteger());
    s.databaseName = headField(Head, DataBaseName).asString();
    return s;
}

void TDM::storeServerSettings(const ServerSettings& s) {
    Head.open();
    try {
        Head.first();
        Head.edit();
        headField(Head, HostName).setValue(s.hostName);
        headField(Head, UserName).setValue(s.userName);
        headField(Head, UserPW).setValue(s.password);
        headField(Head, PortNo).setValue(s.port);
        headField(Head, DataBaseName).setValue(s.databaseName);
        Head.post();
    } catch (...) {
        Head.close();
        throw;
    }
    Head.close();
    if (!s.password.isEmpty()) {
        try {
            tightenToOwner(FDConnectionHM.databaseFile());
        } catch (const std::system_error&) {
            // told at the next start, when the file is checked again
        }
    }
}

void TDM::connectServer(const ServerSettings& s) {
    Connection& c = FDConnectionMain;
    c.useServer(s.hostName, s.port, s.userName, s.password);
    c.setOption(QStringLiteral("MySQL.UseUnicode"), QStringLiteral("True"));
    const bool tls = settings().switchValue(AppSettings::ServerTlsVerify);
    c.setOption(QStringLiteral("MySQL.TLSVerify"),
                tls ? QStringLiteral("True") : QStringLiteral("False"));
    c.setOption(QStringLiteral("MySQL.TLSCA"), settings().value(AppSettings::ServerTlsCa));
    const QString pinKey = AppSettings::serverFingerprintKey(s.hostName, s.port);
    c.setOption(QStringLiteral("MySQL.TLSFingerprint"), settings().value(pinKey));

    // The server alone first: a failure here is the server or the login, not the database.
    c.setDatabase(QString());
    openTrusting(c, settings(), pinKey);
    c.setDatabase(s.databaseName);
    try {
        c.open();
        return;
    } catch (const DbError&) {
        // most likely not there yet: created below
    }
    c.setDatabase(QString());
    AQry.setSql(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") +
                backtickIdentifier(s.databaseName) +
                QStringLiteral(" CHARSET utf8mb4 COLLATE utf8mb4_unicode_ci;"));
    AQry.execSql();
    c.setDatabase(s.databaseName);
    c.open();
}

bool TDM::openServerDatabase(const ServerSettings& settings) {
    QString reason;
    try {
        connectServer(settings);
        return true;
    } catch (const DbError& e) {
        reason = e.message(); // the session leaves the password out of every error text
    }
    FDConnectionMain.close();
    ServerSettings edited = settings;
    if (ui().editServerSettings(edited, reason) == UserInteraction::ServerDialogResult::Cancelled)
        cancelFlag = true;
    // Whatever the dialog holds is stored when it closes, Cancel included.
    storeServerSettings(edited);
    return false;
}
