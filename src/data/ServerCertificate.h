#pragma once

#include "data/DbError.h"

#include <QByteArray>
#include <QString>

// The certificate a MariaDB server presents, fetched before any login: the probe reads the
// server's greeting, asks for TLS and stops after the TLS handshake, so neither the user name
// nor anything derived from the password leaves this PC. The connector 3.3 on Debian 12 can
// only pin a SHA-1 fingerprint; the SHA-256 one is what the user sees and what is kept, the
// SHA-1 one ties the login that follows to the very certificate probed.
struct ServerCertificate {
    QByteArray sha256; // raw digests of the DER certificate
    QByteArray sha1;

    // "AB:CD:…", as certificate viewers show it.
    QString sha256Text() const;
};

// A server certificate the user has not accepted: never seen before (`pinned` empty), or not
// the one accepted before for this server.
class UntrustedCertificate : public DbError {
public:
    UntrustedCertificate(const QString& message, QString server, QString fingerprint,
                         QString pinned)
        : DbError(message), server(std::move(server)), fingerprint(std::move(fingerprint)),
          pinned(std::move(pinned)) {}
    QString server;      // "host:port"
    QString fingerprint; // the SHA-256 fingerprint presented now
    QString pinned;      // the one accepted before, empty on first use
};

// The question that shows the user a certificate to accept for `server` ("host:port"): its
// SHA-256 fingerprint, and the one accepted before when it changed.
QString certificateQuestion(const QString& server, const QString& fingerprint,
                            const QString& pinned);

// Fetches the certificate of the server on `host` (empty or "localhost": the local socket)
// and `port` (0: 3306). Throws ConnectionLost when the server cannot be reached, DbError
// when it does not speak TLS.
ServerCertificate probeServerCertificate(const QString& host, int port, int timeoutSec);

// True for a name that always means this PC: empty, "localhost", 127.0.0.0/8 and ::1.
bool isThisMachine(const QString& host);

// Two fingerprints compared as hex digits, whatever their case and separators.
bool sameFingerprint(const QString& a, const QString& b);
