#include "data/TDM.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/MariaSession.h"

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
}

void TDM::connectServer(const ServerSettings& s) {
    Connection& c = FDConnectionMain;
    c.useServer(s.hostName, s.port, s.userName, s.password);
    c.setOption(QStringLiteral("MySQL.UseUnicode"), QStringLiteral("True"));
    c.setOption(QStringLiteral("MySQL.TLSVerify"), settings().value(AppSettings::ServerTlsVerify));
    c.setOption(QStringLiteral("MySQL.TLSCA"), settings().value(AppSettings::ServerTlsCa));

    // The server alone first: a failure here is the server or the login, not the database.
    c.setDatabase(QString());
    c.open();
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
