/*
 * Plays the server side of a MariaDB login to find out what a client gives away. The constructor
 * prepares the certificate and the port, then starts a thread that takes one client at a time: it
 * sends the greeting, switches to TLS if the client asks, records the login, requests the password
 * in clear text and finally refuses access. Tests read the collected bytes through received()
 * while the thread may still add to them, so a mutex guards them.
 */
#include "FakeMariaDbServer.h"

#include <QProcess>
#include <arpa/inet.h>
#include <cerrno>
#include <memory>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Capabilities of a MariaDB 10.11 greeting, TLS added on demand.
constexpr quint32 Capabilities =
    0x1u /* long password */ | 0x4u /* long flag */ | 0x8u /* connect with db */ |
    0x200u /* protocol 4.1 */ | 0x2000u /* transactions */ | 0x8000u /* secure connection */ |
    0x10000u | 0x20000u /* multi statements, results */ | 0x80000u /* plugin auth */;
// Kept apart from the other flags because it is offered only when the server was built with TLS.
constexpr quint32 Ssl = 0x800u;

struct SslFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    void operator()(SSL* s) const { SSL_free(s); }
};

// One client's stream, in the clear or through TLS.
class Stream {
public:
    // The descriptor stays the caller's: neither the destructor here nor SSL_free closes it, as
    // SSL_set_fd leaves that to its owner.
    explicit Stream(int fd) : fd_(fd) {}
    void startTls(SSL_CTX* context) {
        ssl_.reset(SSL_new(context));
        SSL_set_fd(ssl_.get(), fd_);
        // Fails for instance when the client rejects the certificate. The exception ends this
        // client only; serve() catches it and goes on.
        if (SSL_accept(ssl_.get()) != 1)
            throw std::runtime_error("TLS handshake failed");
    }
    // Loops until the full size has arrived, since a socket may hand over fewer bytes at a time. A
    // closed connection, an error or the receive timeout gives false.
    bool read(char* to, size_t size) {
        while (size > 0) {
            const int n = ssl_ ? SSL_read(ssl_.get(), to, int(size)) : int(::read(fd_, to, size));
            if (n <= 0)
                return false;
            to += n;
            size -= size_t(n);
        }
        return true;
    }
    void write(const QByteArray& bytes) {
        if (ssl_)
            SSL_write(ssl_.get(), bytes.constData(), int(bytes.size()));
        else
            (void)!::write(fd_, bytes.constData(), size_t(bytes.size()));
    }
    // One packet's payload and sequence number; false when the client is gone.
    bool packet(QByteArray& payload, int& seq) {
        char header[4];
        if (!read(header, 4))
            return false;
        // The length is three bytes, lowest first. Each goes through quint8, because a signed char
        // of 0x80 or more would otherwise spread its sign over the upper bits.
        const size_t length = size_t(quint8(header[0])) | size_t(quint8(header[1])) << 8 |
                              size_t(quint8(header[2])) << 16;
        seq = quint8(header[3]);
        payload = QByteArray(qsizetype(length), '\0');
        return read(payload.data(), length);
    }
    // Puts the four-byte header before the payload. A payload of 300 bytes, 0x12c, gets the length
    // bytes 2c 01 00. Three bytes can state at most 16777215, far above what is sent here.
    void send(const QByteArray& payload, int seq) {
        QByteArray p(4, '\0');
        p[0] = char(payload.size() & 0xff);
        p[1] = char((payload.size() >> 8) & 0xff);
        p[2] = char((payload.size() >> 16) & 0xff);
        p[3] = char(seq);
        write(p + payload);
    }

private:
    int fd_;
    std::unique_ptr<SSL, SslFree> ssl_;
};

// The lowest bytes of a number, lowest first, as the protocol wants them: le(1045, 2) gives 15 04.
QByteArray le(quint32 value, int bytes) {
    QByteArray out;
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xff);
    return out;
}

} // namespace

FakeMariaDbServer::FakeMariaDbServer(bool tls) : tls_(tls) {
    if (tls_) {
        QProcess openssl;
        // Makes a fresh self-signed certificate with the openssl program, which must be installed.
        // The key has no passphrase, so the thread can load it without asking.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                       dir_.filePath(QStringLiteral("key.pem")), QStringLiteral("-out"),
                       certificate()});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0)
            throw std::runtime_error("openssl could not make a certificate");
    }
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    // The port is left at zero, so the system picks a free one and parallel test runs do not
    // collide; getsockname then tells which.
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        throw std::runtime_error("the fake database server cannot listen");
    port_ = ntohs(a.sin_port);
    // Started last, because the thread uses the listener and the certificate files at once.
    thread_ = std::thread([this] { serve(); });
}

FakeMariaDbServer::~FakeMariaDbServer() {
    // The flag is looked at between clients. An idle thread sees it within about 50 ms, while a
    // silent client can delay it by the receive timeout. The listener is closed only after the
    // join, as the thread polls it until then.
    stop_ = true;
    thread_.join();
    close(listener_);
}

QByteArray FakeMariaDbServer::received() const {
    const std::lock_guard lock(mutex_);
    return received_;
}

void FakeMariaDbServer::serve() {
    std::unique_ptr<SSL_CTX, SslFree> context;
    if (tls_) {
        context.reset(SSL_CTX_new(TLS_server_method()));
        const QByteArray cert = certificate().toLocal8Bit(),
                         key = dir_.filePath(QStringLiteral("key.pem")).toLocal8Bit();
        SSL_CTX_use_certificate_file(context.get(), cert.constData(), SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context.get(), key.constData(), SSL_FILETYPE_PEM);
    }
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0)
            continue;
        const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // Five seconds without data end a read, so a client that connects and says nothing cannot
        // block the thread for good.
        timeval tv{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        try {
            Stream s(fd);
            // The greeting: version, connection id, scramble, capabilities, the usual login.
            const QByteArray scramble = "0123456789abcdefghij";
            const quint32 caps = Capabilities | (tls_ ? Ssl : 0u);
            QByteArray greeting;
            greeting += char(10);
            greeting += QByteArray("5.5.5-10.11.0-MariaDB") + '\0';
            greeting += le(7, 4) + scramble.left(8) + '\0';
            // The flags travel in two halves around the character set and status. With TLS they
            // are 0xbaa0d, sent as 0d aa here and 0b 00 at the end.
            greeting += le(caps & 0xffff, 2) + char(45) + le(2, 2) + le(caps >> 16, 2);
            // The scramble has 20 bytes, counted as 21 with its closing NUL; 8 went out above and
            // the other 12 follow after the filler.
            greeting += char(21) + QByteArray(6, '\0') + le(0, 4);
            greeting += scramble.mid(8) + '\0' + QByteArray("mysql_native_password") + '\0';
            s.send(greeting, 0);

            QByteArray payload;
            int seq = 0;
            bool ok = s.packet(payload, seq);
            // A client that wants TLS first sends a 32-byte packet holding only the start of a
            // login, with the TLS flag set. The flag 0x800 sits in the second byte as 0x08, hence
            // the shift by 8. The full login then comes encrypted and takes the place of this
            // packet in payload.
            if (ok && tls_ && payload.size() == 32 && (quint8(payload[1]) << 8 & Ssl)) {
                s.startTls(context.get());
                ok = s.packet(payload, seq);
            }
            if (ok) {
                {
                    const std::lock_guard lock(mutex_);
                    // Holds the login packet whether or not it came through TLS, so a test can
                    // search it for a password.
                    received_ += payload;
                }
                // Whatever the login said: now the password, please, as it is.
                ++clearTextRequests_;
                s.send(QByteArray(1, char(0xfe)) + QByteArray("mysql_clear_password") + '\0',
                       seq + 1);
                // A careful client hangs up here instead of answering, and then nothing more is
                // recorded.
                if (s.packet(payload, seq)) {
                    {
                        const std::lock_guard lock(mutex_);
                        // Whatever the client answers to the request for a clear-text password is
                        // added after its login.
                        received_ += payload;
                    }
                    // Access is refused whatever was sent, so no client gets as far as a query.
                    s.send(QByteArray(1, char(0xff)) + le(1045, 2) + "#28000Access denied",
                           seq + 1);
                }
            }
        } catch (const std::exception&) {
            // a client that stops halfway is what the tests expect of a careful one
        }
        // Reached after an exception too. The Stream is already gone by then, so TLS is released
        // before its socket closes.
        close(fd);
    }
}
