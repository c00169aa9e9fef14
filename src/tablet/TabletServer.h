#pragma once

#include "tablet/TabletCertificate.h"

#include <QString>
#include <memory>

class TabletDesk;
class TabletSessions;

// The HTTPS server the tablets talk to (cpp-httplib with OpenSSL, TLS 1.2 or later only), on
// threads of its own. It serves the scanning page built into the program, pairs tablets and
// hands their scans to the desk, answering each once the window's thread has recorded it.
// Every request is checked before it reaches the desk: a body of at most a kilobyte, JSON of
// the expected shape, a current session, within the rates.
class TabletServer {
public:
    struct Options {
        QString listen = QStringLiteral("0.0.0.0"); // an address of this PC, or all of them
        int port = 8443;
        int maxConnections = 48; // threads that serve connections at once
    };

    TabletServer(const TabletCertificate& certificate, std::shared_ptr<TabletSessions> sessions,
                 std::shared_ptr<TabletDesk> desk, Options options);
    ~TabletServer();
    TabletServer(const TabletServer&) = delete;
    TabletServer& operator=(const TabletServer&) = delete;

    // Takes the port and serves. Throws TabletError (a port in use, an address this PC does
    // not have) with nothing left open.
    void start();
    // The port is closed at once; connections under way end on the server's threads, which
    // closing does not wait for.
    void stop();
    bool running() const { return bool(running_); }
    // The port served (the one asked for, or the one the system chose for port 0).
    int port() const { return port_; }

    // How long a scan waits for the window's thread before the tablet is told to send it again.
    static constexpr int DeskWaitMs = 5000;

private:
    struct Running;
    TabletCertificate certificate_;
    std::shared_ptr<TabletSessions> sessions_;
    std::shared_ptr<TabletDesk> desk_;
    Options options_;
    int port_ = 0;
    std::shared_ptr<Running> running_;
};
