#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <mutex>
#include <thread>

// A hostile database server on a loopback port: it greets like MariaDB (offering TLS on a
// throw-away self-signed certificate when asked to), takes whatever login the client sends
// and then asks for the password in clear text (an authentication switch to
// "mysql_clear_password"). Everything clients send, TLS removed, is kept for the test to read.
class FakeMariaDbServer {
public:
    explicit FakeMariaDbServer(bool tls);
    ~FakeMariaDbServer();
    FakeMariaDbServer(const FakeMariaDbServer&) = delete;
    FakeMariaDbServer& operator=(const FakeMariaDbServer&) = delete;

    int port() const { return port_; }
    QString certificate() const { return dir_.filePath(QStringLiteral("cert.pem")); }

    // Every byte clients sent, in the clear.
    QByteArray received() const;
    // How many clients got as far as the request for the clear-text password.
    int clearTextRequests() const { return clearTextRequests_; }

private:
    void serve();

    bool tls_;
    QTemporaryDir dir_;
    int listener_ = -1;
    int port_ = 0;
    mutable std::mutex mutex_;
    QByteArray received_;
    std::atomic<int> clearTextRequests_ = 0;
    std::atomic<bool> stop_ = false;
    std::thread thread_;
};
