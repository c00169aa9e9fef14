#include "platform/Http.h"

#include <QSaveFile>

#include <curl/curl.h>

namespace {

// Enough for the hops a web server or load balancer puts in front of a file; more is a loop.
constexpr long MaxRedirects = 5;

bool curlReady() {
    // curl_global_init is not thread-safe; a function-local static runs it exactly once.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

// The stop of the thread's transfers, if one is installed.
thread_local const std::atomic<bool>* threadStop = nullptr;

// Runs the transfer; with a stop on this thread, in steps of at most a tenth of a second, so
// that setting it ends the transfer at once, whatever the server does.
CURLcode performTransfer(CURL* c) {
    if (!threadStop)
        return curl_easy_perform(c);
    CURLM* multi = curl_multi_init();
    if (!multi || curl_multi_add_handle(multi, c) != CURLM_OK) {
        if (multi)
            curl_multi_cleanup(multi);
        return CURLE_FAILED_INIT;
    }
    CURLcode rc = CURLE_OK;
    for (int running = 1; running;) {
        if (*threadStop) {
            rc = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            rc = CURLE_FAILED_INIT;
            break;
        }
        if (running)
            curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE && m->easy_handle == c && rc == CURLE_OK)
            rc = m->data.result;
    curl_multi_remove_handle(multi, c);
    curl_multi_cleanup(multi);
    return rc;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

void appendHeader(HeaderList& list, const QByteArray& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.constData());
    if (!grown)
        throw std::bad_alloc();
    if (!list)
        list.reset(grown); // later appends keep the same head
}

QByteArray headerLine(const QByteArray& name, const QByteArray& value) {
    // "Name;" is curl's way of sending a header with an empty value.
    if (value.isEmpty())
        return name + ';';
    return name + ": " + value;
}

QDateTime parseHttpDate(const QByteArray& value) {
    if (value.trimmed().isEmpty())
        return QDateTime();
    const time_t t = curl_getdate(value.constData(), nullptr);
    if (t == -1)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(t), Qt::UTC);
}

// Where the body of one transfer goes, and why it was cut short.
struct Transfer {
    CURL* curl = nullptr;
    qint64 maxBody = 0;
    qint64 received = 0;
    QByteArray* memory = nullptr;
    QSaveFile* file = nullptr;
    bool stopAtBody = false;

    bool stoppedAtBody = false;
    bool tooLarge = false;
    bool notSuccess = false;
    bool writeFailed = false;
    HttpHeaders headers;
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new answer (after a redirect or an interim 100): only the last one's headers count.
        t->headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        t->headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return n;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->stopAtBody) {
        t->stoppedAtBody = true;
        return 0;
    }
    t->received += static_cast<qint64>(n);
    if (t->maxBody > 0 && t->received > t->maxBody) {
        t->tooLarge = true;
        return 0;
    }
    if (t->file) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status >= 300) {
            // An error page must never become the downloaded file.
            t->notSuccess = true;
            return 0;
        }
        if (t->file->write(data, static_cast<qint64>(n)) != static_cast<qint64>(n)) {
            t->writeFailed = true;
            return 0;
        }
    } else if (t->memory) {
        t->memory->append(data, static_cast<qsizetype>(n));
    }
    return n;
}

class CurlHttp final : public Http {
public:
    HttpResponse get(const QString& url, const HttpHeaders& headers) override {
        QByteArray body;
        Transfer t;
        t.memory = &body;
        HttpResponse r = perform(url, nullptr, headers, t);
        if (r.error.isEmpty())
            r.body = std::move(body);
        return r;
    }

    HttpResponse postForm(const QString& url, const QByteArray& body,
                          const HttpHeaders& headers) override {
        QByteArray answer;
        Transfer t;
        t.memory = &answer;
        HttpResponse r = perform(url, &body, headers, t);
        if (r.error.isEmpty())
            r.body = std::move(answer);
        return r;
    }

    HttpResponse head(const QString& url) override {
        Transfer t;
        t.stopAtBody = true;
        return perform(url, nullptr, {}, t);
    }

    bool downloadToFile(const QString& url, const QString& fileName) override {
        // QSaveFile writes beside the target and renames on commit, so a failed transfer
        // leaves whatever was there before.
        // Unbuffered, so that a write the disk refuses fails the download: QSaveFile would
        // commit over a buffered write that failed.
        QSaveFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        Transfer t;
        t.file = &file;
        const HttpResponse r = perform(url, nullptr, {}, t);
        if (!r.ok() || t.notSuccess || t.writeFailed) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    }

private:
    HttpResponse perform(const QString& url, const QByteArray* postBody, const HttpHeaders& headers,
                         Transfer& t) {
        HttpResponse r;
        if (!curlReady()) {
            r.error = QStringLiteral("libcurl could not be initialised");
            return r;
        }
        EasyHandle easy(curl_easy_init());
        if (!easy) {
            r.error = QStringLiteral("libcurl could not be initialised");
            return r;
        }
        CURL* c = easy.get();
        t.curl = c;
        t.maxBody = options.maxBodyBytes;

        char errorText[CURL_ERROR_SIZE] = {};
        const QByteArray urlBytes = url.toUtf8();
        curl_easy_setopt(c, CURLOPT_URL, urlBytes.constData());
        curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
        // Settings and redirects may name any scheme; only the web ones are ever fetched.
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, MaxRedirects);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        // Timeouts must not raise signals in a program that may have other threads.
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // libcurl takes 0 as "no limit"; here it means the default, so nothing waits for ever.
        const auto limit = [](int seconds, int fallback) {
            return static_cast<long>(seconds > 0 ? seconds : fallback);
        };
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT,
                         limit(options.connectTimeoutSec, Options{}.connectTimeoutSec));
        curl_easy_setopt(c, CURLOPT_TIMEOUT, limit(options.timeoutSec, Options{}.timeoutSec));
        if (options.maxBodyBytes > 0 && !t.stopAtBody)
            curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE,
                             static_cast<curl_off_t>(options.maxBodyBytes));
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);

        HeaderList list;
        bool callerContentType = false;
        for (const auto& h : headers) {
            callerContentType |= h.first.compare("Content-Type", Qt::CaseInsensitive) == 0;
            appendHeader(list, headerLine(h.first, h.second));
        }
        if (postBody) {
            if (!callerContentType)
                appendHeader(list, "Content-Type: application/x-www-form-urlencoded");
            // No "Expect: 100-continue" round trip: small forms, and servers that ignore it
            // would cost a second per request.
            appendHeader(list, "Expect:");
            curl_easy_setopt(c, CURLOPT_POST, 1L);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(postBody->size()));
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, postBody->constData());
        }
        if (list)
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

        const CURLcode rc = performTransfer(c);

        long status = 0;
        curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        r.status = static_cast<int>(status);
        r.headers = std::move(t.headers);
        r.contentType = r.header("Content-Type");
        r.lastModified = parseHttpDate(r.header("Last-Modified"));

        const bool deliberateStop = t.stopAtBody && t.stoppedAtBody;
        if (rc != CURLE_OK && !deliberateStop) {
            if (t.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
                r.error =
                    QStringLiteral("the answer is larger than %1 bytes").arg(options.maxBodyBytes);
            else if (t.notSuccess)
                r.error = QString(); // a plain HTTP error status; ok() is false by the status
            else if (errorText[0])
                r.error = QString::fromUtf8(errorText);
            else
                r.error = QString::fromUtf8(curl_easy_strerror(rc));
        }
        return r;
    }
};

} // namespace

HttpStopOnThisThread::HttpStopOnThisThread(const std::atomic<bool>& stop) {
    threadStop = &stop;
}

HttpStopOnThisThread::~HttpStopOnThisThread() {
    threadStop = nullptr;
}

bool HttpStopOnThisThread::stopped() {
    return threadStop && *threadStop;
}

std::unique_ptr<Http> makeCurlHttp() {
    return std::make_unique<CurlHttp>();
}

Http& defaultHttp() {
    static const std::unique_ptr<Http> http = makeCurlHttp();
    return *http;
}
