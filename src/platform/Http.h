#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

struct HttpResponse {
    int status = 0;         // HTTP status; 0 when no answer came
    QByteArray body;
    QByteArray contentType; // as the server sent it
    QDateTime lastModified; // UTC; invalid when the header is missing or unreadable
    QString error;          // transport failure (no connection, timeout, too large); empty otherwise
    bool ok() const { return error.isEmpty() && status >= 200 && status < 300; }
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// The HTTP client of the program. Synchronous; every call ends within the timeouts, so a dead
// service never holds the window for long. TLS certificates are verified.
class Http {
public:
    struct Options {
        int connectTimeoutSec = 10;
        int timeoutSec = 60;
        qint64 maxBodyBytes = 64ll * 1024 * 1024; // larger answers fail instead of filling memory
    };

    virtual ~Http() = default;
    virtual HttpResponse get(const QString& url, const HttpHeaders& headers = {}) = 0;
    // POSTs `body` as application/x-www-form-urlencoded, exactly as given (no encoding added).
    virtual HttpResponse postForm(const QString& url, const QByteArray& body,
                                  const HttpHeaders& headers = {}) = 0;
    // Asks for the resource and returns its headers; the body is not kept.
    virtual HttpResponse head(const QString& url) = 0;
    // Writes the body of a successful answer to `fileName`; true exactly when the whole body of
    // a 2xx answer was written. On failure the file is not left half-written.
    virtual bool downloadToFile(const QString& url, const QString& fileName) = 0;

    Options options;
};

// The libcurl implementation.
std::unique_ptr<Http> makeCurlHttp();

// The client the shared routines use (DownloadFile). Timeouts come from the program's settings.
Http& defaultHttp();
