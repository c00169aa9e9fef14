/*
 * Speaks just enough of the MariaDB protocol to obtain a server's certificate digests, and helps
 * to compare fingerprints and to word the question about them. The probe gets a connected socket
 * with time limits, reads the greeting in the clear, sends the request for TLS and lets OpenSSL do
 * the handshake on the same descriptor. Network failures leave through unreachable() as
 * ConnectionLost, while a server that answers but cannot be used gives a plain DbError.
 */
#include "data/ServerCertificate.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mariadb_version.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Capability bits of the client/server protocol.
constexpr quint32 LongPassword = 1u, Protocol41 = 0x200u, Ssl = 0x800u, SecureConnection = 0x8000u,
                  PluginAuth = 0x80000u;

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice, the second time perhaps hitting a descriptor opened since.
class Socket {
public:
    explicit Socket(int fd = -1) : fd(fd) {}
    ~Socket() {
        if (fd >= 0)
            ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd;
};

// One deleter with an overload per OpenSSL type, so the same name serves every unique_ptr below.
struct SslFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
    void operator()(SSL* s) const { SSL_free(s); }
    void operator()(X509* x) const { X509_free(x); }
};

// The name used in messages, with the defaults filled in: an empty host and port 0 give
// "localhost:3306".
QString serverName(const QString& host, int port) {
    return (host.isEmpty() ? QStringLiteral("localhost") : host) + u':' +
           QString::number(port > 0 ? port : 3306);
}

// The exception's type matters as well as its text: failureOf() turns ConnectionLost into
// ServerFailure::Lost, which means trying again soon.
[[noreturn]] void unreachable(const QString& server, const QString& why) {
    throw ConnectionLost(QStringLiteral("サーバー '%1' に接続できません。\r\n%2").arg(server, why));
}

// Connects within `timeoutMs`; -1 with errno set when it cannot.
int connectWithin(const sockaddr* address, socklen_t length, int family, int timeoutMs) {
    Socket s(socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (s.fd < 0)
        return -1;
    // On a non-blocking socket EINPROGRESS only says that the attempt has begun; poll() then waits
    // for its outcome. A timeout leaves errno unset, so ETIMEDOUT is put there for the caller's
    // message.
    if (::connect(s.fd, address, length) != 0) {
        if (errno != EINPROGRESS)
            return -1;
        pollfd p{s.fd, POLLOUT, 0};
        const int ready = poll(&p, 1, timeoutMs);
        if (ready == 0)
            errno = ETIMEDOUT;
        if (ready <= 0)
            return -1;
        // A refused connection makes the socket writable too, so only SO_ERROR tells success from
        // failure.
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) {
            errno = error;
            return -1;
        }
    }
    // Blocking from here on, each read and write bounded by the same time.
    fcntl(s.fd, F_SETFL, fcntl(s.fd, F_GETFL) & ~O_NONBLOCK);
    // Split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const int fd = s.fd;
    // Gives up ownership, since the destructor would otherwise close the descriptor being
    // returned. The caller must close it.
    s.fd = -1;
    return fd;
}

// Returns a connected descriptor that the caller owns, or throws. The local socket ignores the
// port. For other hosts each resolved address gets the full timeout in turn, so three silent
// addresses at 10 s each can take 30 s.
int connectTo(const QString& host, int port, int timeoutMs, const QString& server) {
    if (host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0) {
        // The connector reaches "localhost" through the server's socket.
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // Copying one byte less than the field holds keeps the terminating zero of the cleared
        // structure.
        std::strncpy(a.sun_path, MARIADB_UNIX_ADDR, sizeof a.sun_path - 1);
        const int fd = connectWithin(reinterpret_cast<sockaddr*>(&a), sizeof a, AF_UNIX, timeoutMs);
        if (fd < 0)
            unreachable(server, QString::fromLocal8Bit(std::strerror(errno)));
        return fd;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray service = QByteArray::number(port > 0 ? port : 3306);
    if (const int rc = getaddrinfo(host.toUtf8().constData(), service.constData(), &hints, &found))
        unreachable(server, QString::fromLocal8Bit(gai_strerror(rc)));
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    int error = 0;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = connectWithin(a->ai_addr, a->ai_addrlen, a->ai_family, timeoutMs);
        if (fd >= 0)
            return fd;
        // Kept at once because later calls may change errno; the message then names the cause for
        // the last address tried.
        error = errno;
    }
    unreachable(server, QString::fromLocal8Bit(std::strerror(error)));
}

// A stream may deliver a packet in pieces, so reading goes on until `size` bytes are there. False
// means that the peer closed early, an error occurred or the socket's receive timeout ran out; an
// interrupted read is repeated.
bool readFully(int fd, char* to, size_t size) {
    while (size > 0) {
        const ssize_t n = ::read(fd, to, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        to += n;
        size -= size_t(n);
    }
    return true;
}

QByteArray digest(X509* certificate, const EVP_MD* kind) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (X509_digest(certificate, kind, out, &length) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

// Reduces a fingerprint to its bare digits for comparison: "AB:CD" and "ab cd" both become "abcd".
QByteArray hexDigits(const QString& fingerprint) {
    QByteArray out;
    for (const QChar c : fingerprint)
        if (c.isLetterOrNumber())
            out += char(c.toLower().toLatin1());
    return out;
}

} // namespace

QString ServerCertificate::sha256Text() const {
    return QString::fromLatin1(sha256.toHex(':').toUpper());
}

bool isThisMachine(const QString& host) {
    if (host.isEmpty() || host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray name = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, name.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, name.constData(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6) || (IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127);
    return false;
}

bool sameFingerprint(const QString& a, const QString& b) {
    const QByteArray x = hexDigits(a);
    // Two empty fingerprints do not match, so a missing one cannot pass for an accepted one.
    return !x.isEmpty() && x == hexDigits(b);
}

QString certificateQuestion(const QString& server, const QString& fingerprint,
                            const QString& pinned) {
    if (pinned.isEmpty())
        return QStringLiteral("サーバー %1 の証明書を初めて受け取りました。\n\n"
                              "SHA-256 フィンガープリント:\n%2\n\n"
                              "サーバーの管理者に確かめた値と同じときだけ「はい」を押してください。"
                              "この証明書を信頼して接続しますか？")
            .arg(server, fingerprint);
    // The old fingerprint comes before the new one, hence the argument order. Passing all three to
    // one arg() call keeps a "%2" inside a value from being replaced in turn.
    return QStringLiteral("サーバー %1 の証明書が、以前に受け入れたものと違います。"
                          "別のコンピューターがサーバーになりすましている恐れがあるため、"
                          "接続しませんでした。\n\n"
                          "以前の SHA-256 フィンガープリント:\n%2\n"
                          "今回の SHA-256 フィンガープリント:\n%3\n\n"
                          "サーバーの証明書を入れ替えたことを管理者に確かめたときだけ「はい」を"
                          "押してください。新しい証明書を受け入れて接続しますか？")
        .arg(server, pinned, fingerprint);
}

ServerCertificate probeServerCertificate(const QString& host, int port, int timeoutSec) {
    const QString server = serverName(host, port);
    const int timeoutMs = (timeoutSec > 0 ? timeoutSec : 10) * 1000;
    const Socket s(connectTo(host, port, timeoutMs, server));

    // The server's greeting: its capabilities say whether it speaks TLS.
    char header[4];
    if (!readFully(s.fd, header, 4))
        unreachable(server, QStringLiteral("サーバーが応答しません。"));
    // The packet length is three bytes, lowest first: 4A 00 00 is 74. It cannot exceed 16777215,
    // which bounds the buffer below.
    const size_t length = size_t(quint8(header[0])) | size_t(quint8(header[1])) << 8 |
                          size_t(quint8(header[2])) << 16;
    QByteArray greeting(qsizetype(length), '\0');
    if (length == 0 || !readFully(s.fd, greeting.data(), length))
        unreachable(server, QStringLiteral("サーバーが応答しません。"));
    if (quint8(greeting[0]) == 0xff) // the server refuses this PC before any login
        throw DbError(
            QStringLiteral("サーバー '%1' に接続できません。\r\n%2")
                .arg(server, QString::fromUtf8(greeting.mid(greeting.size() > 9 ? 9 : 3))));
    // The version text starts at byte 1 and ends with a zero. With 10 characters the zero is at 11
    // and the capabilities at 11 + 1 + 4 + 8 + 1 = 25, so the greeting needs at least 27 bytes. A
    // missing zero gives -1, which the check below rejects before the offset is used.
    const qsizetype versionEnd = greeting.indexOf('\0', 1);
    // After the version: connection id (4), scramble (8), filler (1), capabilities (2).
    const qsizetype capabilities = versionEnd + 1 + 4 + 8 + 1;
    if (quint8(greeting[0]) != 10 || versionEnd < 0 || greeting.size() < capabilities + 2)
        throw DbError(
            QStringLiteral("サーバー '%1' は MariaDB のサーバーとして応答しません。").arg(server));
    // Only the low 16 bits of the capabilities are read here, lowest byte first; the Ssl bit lies
    // within them.
    const quint32 offered = quint8(greeting[capabilities]) | quint8(greeting[capabilities + 1])
                                                                 << 8;
    if (!(offered & Ssl))
        throw DbError(
            QStringLiteral("サーバー '%1' は暗号化 (TLS) に対応していないため、接続しません"
                           "でした。パスワードを暗号化せずに送ることはありません。")
                .arg(server));

    // The request to switch to TLS: capabilities, largest packet, character set, 23 zeros.
    const quint32 asked = LongPassword | Protocol41 | Ssl | SecureConnection | PluginAuth;
    QByteArray request(4 + 32, '\0');
    request[0] = 32;
    request[3] = 1; // the packet's sequence number
    // Lowest byte first: the flags add up to 0x88A01 and go out as 01 8A 08 00.
    for (int i = 0; i < 4; ++i)
        request[4 + i] = char((asked >> (8 * i)) & 0xff);
    request[4 + 4 + 3] = 1; // 16 MiB
    request[4 + 8] = 45;    // utf8mb4
    if (::write(s.fd, request.constData(), size_t(request.size())) != request.size())
        unreachable(server, QString::fromLocal8Bit(std::strerror(errno)));

    const std::unique_ptr<SSL_CTX, SslFree> context(SSL_CTX_new(TLS_client_method()));
    if (!context)
        throw DbError(QStringLiteral("TLS を準備できません。"));
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    // Nothing is checked here: the certificate is what the user is asked about.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_NONE, nullptr);
    // SSL_set_fd() only borrows the descriptor; `s` closes it, and being declared earlier it is
    // destroyed after the TLS objects.
    const std::unique_ptr<SSL, SslFree> tls(SSL_new(context.get()));
    if (!tls || SSL_set_fd(tls.get(), s.fd) != 1)
        throw DbError(QStringLiteral("TLS を準備できません。"));
    // Server name indication is for DNS names, so addresses and local names send none. `numeric`
    // is scratch space for inet_pton(), whose result alone counts, and is large enough for both
    // address families.
    in6_addr numeric{};
    const QByteArray name = host.toUtf8();
    if (!isThisMachine(host) && inet_pton(AF_INET, name.constData(), &numeric) != 1 &&
        inet_pton(AF_INET6, name.constData(), &numeric) != 1)
        SSL_set_tlsext_host_name(tls.get(), name.constData());
    if (SSL_connect(tls.get()) != 1) {
        char why[256] = {};
        ERR_error_string_n(ERR_get_error(), why, sizeof why);
        // OpenSSL's error queue belongs to the thread, so leftovers could be taken for the cause
        // of a later failure.
        ERR_clear_error();
        throw DbError(QStringLiteral("サーバー '%1' と暗号化 (TLS) の接続を始められません。\r\n%2")
                          .arg(server, QString::fromLatin1(why)));
    }
    const std::unique_ptr<X509, SslFree> certificate(SSL_get1_peer_certificate(tls.get()));
    if (!certificate)
        throw DbError(QStringLiteral("サーバー '%1' は証明書を示しません。").arg(server));
    // The order must follow the fields of ServerCertificate: SHA-256 first, then SHA-1.
    ServerCertificate out{digest(certificate.get(), EVP_sha256()),
                          digest(certificate.get(), EVP_sha1())};
    SSL_shutdown(tls.get());
    return out;
}
