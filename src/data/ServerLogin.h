#pragma once

#include "platform/UserInteraction.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class AppSettings;
class Connection;

// Where a server database is and how to log in to it, as one value: the server, the login,
// the database and the connection options (TLS among them). Every connection to the shared
// list's server is pointed there by apply(), so each one is made the same way; a copy may go
// to another thread and outlive whoever made it.
struct ServerLogin {
    QString host, user, password, database;
    int port = 0;
    QStringList options; // "MySQL.*" options, each "Name=Value"

    // The login of `c`, a connection pointed at a server (its options included).
    static ServerLogin of(const Connection& c);
    // The login of the settings the setup dialog stores, with TLS as the program's settings ask
    // for it (server.tlsVerify, server.tlsCa, the fingerprint accepted for the server). Throws
    // DbError when server.tlsVerify holds a value it does not know.
    static ServerLogin fromSettings(const UserInteraction::ServerSettings& server,
                                    const AppSettings& settings);

    // Points `c` at the server and database with this login; timeouts > 0 bound the
    // connection's making (the server's greeting included) and every read and write, so a
    // dropped network or a hung server cannot hold the caller for long.
    void apply(Connection& c, int ioTimeoutSec = 0, int connectTimeoutSec = 0) const;
    // The same, for the server alone (no database).
    void applyServerOnly(Connection& c, int ioTimeoutSec = 0, int connectTimeoutSec = 0) const;
    // Replaces (or adds) one option.
    void setOption(const QString& key, const QString& value);

    // 「サーバー host:port のデータベース name」
    QString describe() const;
};
