#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class Connection;

// A MariaDB server of the test's own: Debian's mariadbd on a temporary data folder, on a
// loopback port and a socket of its own, with a user that logs in with a password and TLS on
// a throw-away certificate. Stopped when destroyed, and killed with the test process if that
// dies first. Table names are stored in lower case unless the options say otherwise.
class MariaDbServer {
public:
    struct Options {
        bool durable = false; // every commit on disk before it returns, as a real server does
        // 0: names stored and compared as written, a Linux server's default; 1: lower case.
        int lowerCaseTableNames = 1;
        // Small for the tests; benchmarks take the distribution's 128 MB.
        int bufferPoolMb = 32;
    };
    explicit MariaDbServer(Options options);
    ~MariaDbServer();
    MariaDbServer(const MariaDbServer&) = delete;
    MariaDbServer& operator=(const MariaDbServer&) = delete;

    // One server per test program, started on first use; releaseShared() stops it (at the
    // latest, the end of the program does).
    static MariaDbServer& shared();
    static void releaseShared();

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int port() const { return port_; }
    // The server's process (0 while it is not running), for what it costs.
    qint64 processId() const { return process_.processId(); }
    static QString user() { return QStringLiteral("bookcheck"); }
    static QString password() { return QStringLiteral("Pw-7qZ!tst"); }
    // The server's certificate, its own authority.
    QString certificate() const { return dir_.filePath(QStringLiteral("cert.pem")); }

    // A database name not used before in this run (the database is not created).
    QString newDatabaseName();
    // Points `c` at this server and `database` (empty: the server alone), as the user, over TLS
    // verified against certificate().
    void configure(Connection& c, const QString& database) const;
    // Runs `sql` as the server's root, through the socket.
    void adminExec(const QString& sql) const;

    // Stops the server and starts it again on the same data and port.
    void stop();
    void start();
    // Halts the server's process, and lets it go on: it keeps taking connections (the system
    // does) and answers nothing meanwhile, as a server that hangs. stop() lets it go on first.
    void freeze();
    void thaw();
    // A new certificate (and key) in place of certificate(), the server restarted with it.
    void renewCertificate();

private:
    void install();
    void makeCertificate();
    QStringList serverArgs() const;
    QString socketPath() const { return dir_.filePath(QStringLiteral("sock")); }
    int freePort() const;

    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    int port_ = 0;
    int databases_ = 0;
};
