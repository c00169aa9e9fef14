/*
 * Carries a server login as a plain value between the stored settings and connections. of() and
 * fromSettings() build it, and apply() writes it onto another connection, going through
 * applyServerOnly() for everything but the database.
 */
#include "data/ServerLogin.h"

#include "data/AppSettings.h"
#include "data/Connection.h"

#include <algorithm>

ServerLogin ServerLogin::of(const Connection& c) {
    ServerLogin login{c.server, c.userName, c.password, c.database(), c.port, {}};
    // Only options with the "MySQL." prefix are taken over; others set on the connection stay
    // behind.
    for (const QString& o : c.options())
        if (o.startsWith(QStringLiteral("MySQL."), Qt::CaseInsensitive))
            login.options << o;
    return login;
}

ServerLogin ServerLogin::fromSettings(const UserInteraction::ServerSettings& s,
                                      const AppSettings& settings) {
    ServerLogin login{s.hostName, s.userName, s.password, s.databaseName, s.port, {}};
    const bool tls = settings.switchValue(AppSettings::ServerTlsVerify);
    login.setOption(QStringLiteral("MySQL.UseUnicode"), QStringLiteral("True"));
    login.setOption(QStringLiteral("MySQL.TLSVerify"),
                    tls ? QStringLiteral("True") : QStringLiteral("False"));
    login.setOption(QStringLiteral("MySQL.TLSCA"), settings.value(AppSettings::ServerTlsCa));
    login.setOption(QStringLiteral("MySQL.TLSFingerprint"),
                    settings.value(AppSettings::serverFingerprintKey(s.hostName, s.port)));
    return login;
}

void ServerLogin::applyServerOnly(Connection& c, int ioTimeoutSec, int connectTimeoutSec) const {
    c.useServer(host, port, user, password);
    // Splits at the first "=" only, so a value may contain more of them: "MySQL.TLSCA=/a=b.pem"
    // gives the value "/a=b.pem".
    for (const QString& o : options)
        c.setOption(o.section(u'=', 0, 0), o.section(u'=', 1));
    if (ioTimeoutSec > 0)
        c.setOption(QStringLiteral("MySQL.ReadTimeout"), QString::number(ioTimeoutSec));
    if (connectTimeoutSec > 0)
        c.setOption(QStringLiteral("MySQL.ConnectionTimeout"), QString::number(connectTimeoutSec));
    c.setDatabase(QString());
}

void ServerLogin::apply(Connection& c, int ioTimeoutSec, int connectTimeoutSec) const {
    applyServerOnly(c, ioTimeoutSec, connectTimeoutSec);
    // Has to come after applyServerOnly(), which clears the database name.
    c.setDatabase(database);
}

void ServerLogin::setOption(const QString& key, const QString& value) {
    // With the "=" in the prefix, setting "MySQL.TLSCA" leaves an option whose name merely begins
    // that way alone. Removing before appending keeps one entry per key.
    const QString prefix = key + u'=';
    options.erase(
        std::remove_if(options.begin(), options.end(),
                       [&](const QString& o) { return o.startsWith(prefix, Qt::CaseInsensitive); }),
        options.end());
    options << prefix + value;
}

// Leaves out the user and password, and the port when it is 0.
QString ServerLogin::describe() const {
    const QString shownHost = host.isEmpty() ? QStringLiteral("localhost") : host;
    const QString shownPort = port > 0 ? u':' + QString::number(port) : QString();
    return QStringLiteral("サーバー %1%2 のデータベース %3").arg(shownHost, shownPort, database);
}
