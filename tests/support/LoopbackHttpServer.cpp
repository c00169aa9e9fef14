/*
 * Answers HTTP requests on a loopback socket from one background thread, using replies that a test
 * has registered. The thread accepts a connection, reads one request, picks the reply, records the
 * request and then sends, stalls or resets. Routes, the fallback and the recorded requests are
 * shared with the test under one mutex, which is not held while sending. The destructor wakes the
 * thread's polls through a pipe before joining it.
 */
#include "LoopbackHttpServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A client that connects and sends nothing must not hold the server for ever.
constexpr int IdleMs = 10000;
// Checked before each read while the end of the headers is still missing, so the data can pass
// this limit by up to one 16384-byte buffer. Bodies are not held to it.
constexpr qsizetype MaxHeaderBytes = 1 << 20;

QByteArray reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// An absent name gives a null array, which is how serve() knows that it must add Content-Length
// itself.
QByteArray firstHeader(const HttpHeaders& headers, const QByteArray& name) {
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

} // namespace

// ---- Response ----

LoopbackHttpServer::Response LoopbackHttpServer::Response::ok(const QByteArray& body,
                                                              const QByteArray& contentType) {
    Response r;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::withStatus(int status,
                                                                      const QByteArray& body) {
    Response r;
    r.status = status;
    r.body = body;
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::redirect(const QByteArray& location,
                                                                    int status) {
    Response r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::stall() {
    Response r;
    r.mode = Mode::Stall;
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::reset() {
    Response r;
    r.mode = Mode::Reset;
    return r;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::hugeBody(qint64 bytes) {
    Response r;
    r.mode = Mode::HugeBody;
    r.hugeBytes = bytes;
    return r;
}

// Keeps the full body, because serve() announces its whole size and halves it only when sending:
// of 10 bytes announced, 5 go out.
LoopbackHttpServer::Response
LoopbackHttpServer::Response::closeMidBody(const QByteArray& fullBody) {
    Response r;
    r.mode = Mode::CloseMidBody;
    r.body = fullBody;
    return r;
}

// Appends without replacing, so a name given twice is sent twice, while firstHeader() sees only
// the earlier one.
LoopbackHttpServer::Response& LoopbackHttpServer::Response::withHeader(const QByteArray& name,
                                                                       const QByteArray& value) {
    headers.append({name, value});
    return *this;
}

// ---- Request ----

QByteArray LoopbackHttpServer::Request::header(const QByteArray& name) const {
    return firstHeader(headers, name);
}

// "/a?x=1" gives "/a"; a target without a question mark is returned whole.
QByteArray LoopbackHttpServer::Request::path() const {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// ---- server ----

LoopbackHttpServer::LoopbackHttpServer() {
    // Close-on-exec keeps programs started by the test process from inheriting the pipe; the
    // sockets are opened the same way.
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("LoopbackHttpServer: pipe failed");
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("LoopbackHttpServer: socket failed");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname() then writes back into addr.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The backlog of 16 lets further clients queue while one is being served. On failure the
    // descriptors are closed by hand, since no destructor runs for an object whose constructor
    // throws.
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        ::close(wakePipe_[0]);
        ::close(wakePipe_[1]);
        throw std::runtime_error("LoopbackHttpServer: cannot listen on 127.0.0.1");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the listening socket and the pipe without a lock.
    thread_ = std::thread([this] { run(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // The pipe stays readable from here on, so every wait of the server thread ends at once.
    const char byte = 1;
    (void)!::write(wakePipe_[1], &byte, 1);
    // The thread adds to stalled_ without a lock and polls the descriptors, so it must have ended
    // before they are walked and closed.
    if (thread_.joinable())
        thread_.join();
    for (int fd : stalled_)
        ::close(fd);
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
}

QString LoopbackHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void LoopbackHttpServer::on(const QByteArray& target, const Response& response) {
    std::lock_guard lock(mutex_);
    routes_[target] = response;
}

void LoopbackHttpServer::remove(const QByteArray& target) {
    std::lock_guard lock(mutex_);
    routes_.erase(target);
}

void LoopbackHttpServer::setFallback(const Response& response) {
    std::lock_guard lock(mutex_);
    fallback_ = response;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Returns a copy made under the lock, so a test can change the routes while this answer is still
// going out.
LoopbackHttpServer::Response LoopbackHttpServer::answerFor(const Request& request) const {
    std::lock_guard lock(mutex_);
    if (auto it = routes_.find(request.target); it != routes_.end())
        return it->second;
    if (auto it = routes_.find(request.path()); it != routes_.end())
        return it->second;
    return fallback_;
}

// True when `fd` is ready for `events`; false on stop, error or a long idle wait.
bool LoopbackHttpServer::waitFor(int fd, short events) const {
    pollfd fds[2] = {{fd, events, 0}, {wakePipe_[0], POLLIN, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, IdleMs);
        if (n < 0 && errno == EINTR)
            continue;
        // The pipe is checked before the socket, so a stop wins even when fd is ready as well. A
        // timeout makes n zero.
        if (n <= 0 || (fds[1].revents & POLLIN))
            return false;
        // A hang-up or an error counts as ready too, so that the caller's next recv() or send()
        // reports it.
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

bool LoopbackHttpServer::sendAll(int fd, const char* data, qint64 size) const {
    while (size > 0) {
        if (!waitFor(fd, POLLOUT))
            return false;
        // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
        // SIGPIPE, which would end the test process. Fewer bytes than asked may be taken, hence
        // the loop.
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

void LoopbackHttpServer::run() {
    for (;;) {
        if (!waitFor(listenFd_, POLLIN)) {
            // A false result can mean a stop or just ten quiet seconds. The wake byte is never
            // read, so a poll without waiting still finds it after a stop.
            pollfd wake{wakePipe_[0], POLLIN, 0};
            if (::poll(&wake, 1, 0) > 0)
                return; // stopping
            continue;   // merely idle
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            serve(fd);
    }
}

// Returns false on a hang-up, a silent client, a stop, oversized headers or a malformed first
// line. The descriptor stays open in either case; closing it is up to serve().
bool LoopbackHttpServer::readRequest(int fd, Request& request) {
    QByteArray data;
    qsizetype headerEnd = -1;
    char buffer[16384];
    auto readMore = [&]() {
        if (!waitFor(fd, POLLIN))
            return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        data.append(buffer, n);
        return true;
    };
    // The search covers all the data again after each read, so a blank line split between two
    // reads is still found.
    while ((headerEnd = data.indexOf("\r\n\r\n")) < 0) {
        if (data.size() > MaxHeaderBytes || !readMore())
            return false;
    }
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() removes. The first line needs
    // a method and a target; the version after them is not looked at.
    const QList<QByteArray> lines = data.left(headerEnd).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    if (start.size() < 2)
        return false;
    request.method = start[0];
    request.target = start[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    // A missing or unreadable length converts to 0, which means no body.
    const qint64 length = request.header("Content-Length").toLongLong();
    // Such a client holds its body back until told to go on. The interim answer is left out when
    // body bytes have already arrived with the headers.
    if (length > 0 && request.header("Expect").compare("100-continue", Qt::CaseInsensitive) == 0 &&
        data.size() == headerEnd + 4) {
        static const QByteArray cont = "HTTP/1.1 100 Continue\r\n\r\n";
        if (!sendAll(fd, cont.constData(), cont.size()))
            return false;
    }
    // The 4 is the blank line's "\r\n\r\n": with headerEnd at 60 and a length of 10, reading goes
    // on until 74 bytes are there.
    while (data.size() - (headerEnd + 4) < length) {
        if (!readMore())
            return false;
    }
    request.body = data.mid(headerEnd + 4, length);
    return true;
}

// Takes over fd: it is closed on the way out, except for a stalled connection, which waits for the
// destructor.
void LoopbackHttpServer::serve(int fd) {
    Request request;
    if (!readRequest(fd, request)) {
        ::close(fd);
        return;
    }
    const Response r = answerFor(request);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // The mutex is free here, so the callback can call on() or requests() without locking up.
    // Since r is a copy, a route changed now affects later requests only.
    if (r.beforeAnswer)
        r.beforeAnswer();

    switch (r.mode) {
    case Mode::Stall:
        stalled_.push_back(fd);
        return;
    case Mode::Reset: {
        // Lingering switched on with a time of zero makes close() send RST instead of ending the
        // connection in the normal way.
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
        return;
    }
    default:
        break;
    }

    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reason(r.status) + "\r\n";
    for (const auto& h : r.headers)
        head += h.first + ": " + h.second + "\r\n";
    // A length set by the test is left alone. A huge body gets none, so its end is marked only by
    // the connection closing.
    if (r.mode != Mode::HugeBody && firstHeader(r.headers, "Content-Length").isNull())
        head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";

    bool sent = sendAll(fd, head.constData(), head.size());
    if (sent && request.method != "HEAD") {
        switch (r.mode) {
        case Mode::HugeBody: {
            const QByteArray chunk(64 * 1024, '\0');
            // min() trims the last piece: 100000 bytes go out as 65536 and then 34464. A client
            // that hangs up makes sendAll() fail, which ends the loop early.
            for (qint64 left = r.hugeBytes; sent && left > 0; left -= chunk.size())
                sent = sendAll(fd, chunk.constData(), std::min<qint64>(left, chunk.size()));
            break;
        }
        case Mode::CloseMidBody:
            sendAll(fd, r.body.constData(), r.body.size() / 2);
            break;
        default:
            sendAll(fd, r.body.constData(), r.body.size());
            break;
        }
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}
