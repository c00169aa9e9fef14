#pragma once

#include "data/TableLayout.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

struct st_mysql;

// One session on a MariaDB server through MariaDB Connector/C. Logins are challenge-response
// only: a server that asks for the password in clear text is refused. TLS is required, with
// the server's certificate verified against a certificate authority or pinned by its
// fingerprint; only a server on this PC may be used without. No error text it produces
// carries the password.
class MariaSession {
public:
    struct Settings {
        QString host; // empty: "localhost", the server's local socket
        int port = 0; // 0: the connector's default (3306)
        QString user;
        QString password;
        QString database;          // empty: the server alone
        int connectTimeoutSec = 0; // 0: the connector's default
        // How long one read or write may wait for the server; 0: for ever. A network that
        // drops without a word would otherwise hold the caller until TCP gives up.
        int ioTimeoutSec = 0;
        // False: no TLS at all, accepted only for a server on this PC.
        bool tls = true;
        QString tlsCa; // certificate authority the server's certificate must verify against
        // Without an authority: the SHA-256 fingerprint the user accepted for this server.
        // Empty, or another certificate, ends in UntrustedCertificate before any login.
        QString tlsFingerprint;
        bool autoCommit = true;
    };

    // Connects; throws ConnectionLost when the server cannot be reached, UntrustedCertificate
    // for a certificate not accepted yet, DbError otherwise.
    explicit MariaSession(const Settings& settings);
    ~MariaSession();
    MariaSession(const MariaSession&) = delete;
    MariaSession& operator=(const MariaSession&) = delete;

    st_mysql* get() const { return mysql_; }
    // Safe from another thread while this one waits for the server: shuts the session's
    // socket, so the waiting call fails at once, and so does every later one.
    void cancel() noexcept;

    // The error `code` with `text` as the data layer throws it: the password removed, and
    // ConnectionLost when the code says the server is out of reach (which marks the session).
    [[noreturn]] void fail(unsigned code, const char* text);
    [[noreturn]] void failLast(); // the session's own last error
    QString scrub(const QString& text) const;
    // True once an error said the server is gone: the session cannot be used any more.
    bool lost() const { return lost_; }

    // Runs statements through the text protocol, for what the server cannot prepare;
    // results are discarded.
    void query(const QByteArray& sql);
    // Columns and row identity of `table`; no columns when there is no such table.
    TableLayout layout(const QString& table);

    // What the last statement that changed rows reported.
    qint64 lastInsertId = 0;
    qint64 changes = 0;

private:
    // One attempt at the login; `pin` is the SHA-1 fingerprint the certificate must have
    // (hex), empty when an authority checks it or there is no TLS.
    void connect(const Settings& s, const QString& serverName, const QByteArray& pin);
    std::vector<QStringList> rows(const QByteArray& sql);

    st_mysql* mysql_ = nullptr;
    QString password_;
    bool lost_ = false;
    bool certificateRefused_ = false; // the last attempt failed on the server's certificate
};

// `name` as a MariaDB identifier in backticks, inner backticks doubled: it can only ever name
// itself, whatever the session's SQL mode.
QString backtickIdentifier(const QString& name);
