#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <atomic>
#include <memory>

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpResponse {
    int status = 0;         // HTTP status; 0 when no answer came
    QByteArray body;
    HttpHeaders headers;    // of the final answer (after redirects), names as the server sent them
    QByteArray contentType; // as the server sent it
    QDateTime lastModified; // UTC; invalid when the header is missing or unreadable
    QString error;          // transport failure (no connection, timeout, too large); empty otherwise
    bool ok() const { return error.isEmpty() && status >= 200 && status < 300; }
    // The value of the first header called `name` (case-insensitive); null when absent.
    QByteArray header(const QByteArray& name) const {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return QByteArray();
    }
};

// The HTTP client of the program. Synchronous; every call ends within the timeouts, so a dead
// service never holds the window for long. TLS certificates are verified.
class Http {
public:
    struct Options {
        int connectTimeoutSec = 10; // 0 or less: this default
        int timeoutSec = 60;        // the whole transfer; 0 or less: this default
        // Larger answers fail instead of filling memory or disk; downloads to a file included.
        qint64 maxBodyBytes = 64ll * 1024 * 1024;
    };

    virtual ~Http() = default;
    virtual HttpResponse get(const QString& url, const HttpHeaders& headers = {}) = 0;
    // POSTs `body` as application/x-www-form-urlencoded, exactly as given (no encoding added).
    virtual HttpResponse postForm(const QString& url, const QByteArray& body,
                                  const HttpHeaders& headers = {}) = 0;
    // Asks for the resource (a GET that stops at the body) and returns status and headers; the
    // body is not kept.
    virtual HttpResponse head(const QString& url) = 0;
    // Writes the body of a successful answer to `fileName`; true exactly when the whole body of
    // a 2xx answer was written. On failure the file is not left half-written.
    virtual bool downloadToFile(const QString& url, const QString& fileName) = 0;

    Options options;
};

// The libcurl implementation.
std::unique_ptr<Http> makeCurlHttp();

// The process-wide client the shared routines use (DownloadFile). Its options start at the
// defaults of Options, which are also the defaults of the timeout settings; code that holds the
// settings applies the stored timeouts to it before use.
Http& defaultHttp();

// While one lives on a thread, every transfer made on that thread ends, with an error, as soon
// as `stop` is set (within about a tenth of a second), so a program that is closing does not
// wait for a server that does not answer. One at a time per thread.
class HttpStopOnThisThread {
public:
    explicit HttpStopOnThisThread(const std::atomic<bool>& stop);
    ~HttpStopOnThisThread();
    HttpStopOnThisThread(const HttpStopOnThisThread&) = delete;
    HttpStopOnThisThread& operator=(const HttpStopOnThisThread&) = delete;
    // True when the stop of this thread is set.
    static bool stopped();
};
