#pragma once

#include "platform/Http.h" // HttpHeaders

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// A real HTTP/1.1 server on 127.0.0.1 (an ephemeral port) for tests of anything that talks HTTP.
// It listens from construction to destruction, serves one connection at a time on its own
// thread, and closes every connection after one answer ("Connection: close").
//
//     LoopbackHttpServer server;
//     server.on("/dload.exe", LoopbackHttpServer::Response::ok(bytes)
//                                 .withHeader("Last-Modified", "Tue, 15 Nov 1994 08:12:31 GMT"));
//     http.get(server.url("/dload.exe"));
//     EXPECT_EQ(server.requests().at(0).method, "GET");
//
// Routing: a request whose target (path and query, as sent) equals a route gets that route's
// answer; otherwise a route equal to its path alone (query dropped); otherwise the fallback,
// 404 with an empty body unless setFallback() says otherwise.
//
// Every request is recorded before it is answered, so after a synchronous client call returns
// (also by timeout) the request is in requests(). Request bodies are read by Content-Length.
class LoopbackHttpServer {
public:
    enum class Mode {
        Answer,       // status, headers, body (no body to HEAD)
        Stall,        // read the request and never answer; the connection stays open until stop
        Reset,        // read the request and reset the connection (RST) without a byte
        HugeBody,     // 200 and a body of zero bytes without Content-Length that runs to
                      // hugeBytes or until the client hangs up
        CloseMidBody, // announce the whole body by Content-Length, send half of it, close
    };

    struct Response {
        int status = 200;
        HttpHeaders headers; // sent as they stand; Content-Length and Connection are added
        QByteArray body;
        Mode mode = Mode::Answer;
        qint64 hugeBytes = 1ll << 30;
        // Runs on the server thread once the request is recorded, before the answer goes out:
        // a test can change the world while the client waits.
        std::function<void()> beforeAnswer;

        static Response ok(const QByteArray& body,
                           const QByteArray& contentType = "application/octet-stream");
        static Response withStatus(int status, const QByteArray& body = {});
        static Response redirect(const QByteArray& location, int status = 302);
        static Response stall();
        static Response reset();
        static Response hugeBody(qint64 bytes = 1ll << 30);
        static Response closeMidBody(const QByteArray& fullBody);
        Response& withHeader(const QByteArray& name, const QByteArray& value);
    };

    struct Request {
        QByteArray method;
        QByteArray target; // path and query, as sent
        HttpHeaders headers;
        QByteArray body;
        // The first header of that name (case-insensitive); null when absent.
        QByteArray header(const QByteArray& name) const;
        QByteArray path() const; // target without the query
    };

    LoopbackHttpServer(); // throws std::runtime_error when it cannot listen
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    quint16 port() const { return port_; }
    QString baseUrl() const; // "http://127.0.0.1:<port>", no closing slash
    QString url(const QString& target) const { return baseUrl() + target; }

    void on(const QByteArray& target, const Response& response);
    void remove(const QByteArray& target);
    void setFallback(const Response& response);

    std::vector<Request> requests() const;
    void clearRequests();

private:
    void run();
    void serve(int fd);
    bool readRequest(int fd, Request& request);
    Response answerFor(const Request& request) const;
    bool waitFor(int fd, short events) const;
    bool sendAll(int fd, const char* data, qint64 size) const;

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    quint16 port_ = 0;
    std::thread thread_;

    mutable std::mutex mutex_; // routes_, fallback_, requests_
    std::map<QByteArray, Response> routes_;
    Response fallback_ = Response::withStatus(404);
    std::vector<Request> requests_;
    std::vector<int> stalled_; // server thread only
};
