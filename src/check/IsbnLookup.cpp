#include "check/IsbnLookup.h"

#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Table.h"
#include "lookup/BookDataStore.h"
#include "lookup/BookstoreService.h"
#include "lookup/LookupContext.h"
#include "lookup/NdlService.h"
#include "platform/Http.h"
#include "platform/UserInteraction.h"
#include "platform/WinPath.h"
#include "util/Isbn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

const QString Ndl = QStringLiteral("国立国会図書館");
const QString Bookstore = QStringLiteral("書店");
// Where the bookstore lookup leaves its answer (beside the other lookups' answers).
const QString BookstoreAnswer = QStringLiteral("$$RAKU");

// The services' own messages would be boxes on a thread that must not open any; the result
// says what happened instead.
class SilentInteraction final : public UserInteraction {
public:
    Answer ask(const QString&, Icon, Buttons) override { return Answer::No; }
    void inform(const QString&, Icon, const QString&) override {}
    void showError(const QString&) override {}
    QString alertCapturingTypeAhead(const QString&) override { return QString(); }
    QString chooseOpenFile(const FileDialog&) override { return QString(); }
    QString chooseSaveFile(const FileDialog&) override { return QString(); }
    PathDialogResult editDataPath(QString&) override { return PathDialogResult::Cancelled; }
};

UserInteraction& silent() {
    static SilentInteraction interaction;
    return interaction;
}

// The client of one lookup. It remembers how the first request went, which is the search the
// rest depends on: a download reports only success, and the librarian is to hear why not.
class RecordingHttp final : public Http {
public:
    explicit RecordingHttp(std::unique_ptr<Http> inner) : inner_(std::move(inner)) {}

    Http& inner() { return *inner_; }
    bool asked() const { return asked_; }
    const HttpResponse& first() const { return first_; }

    HttpResponse get(const QString& url, const HttpHeaders& headers) override {
        return note(inner_->get(url, headers));
    }
    HttpResponse postForm(const QString& url, const QByteArray& body,
                          const HttpHeaders& headers) override {
        return note(inner_->postForm(url, body, headers));
    }
    HttpResponse head(const QString& url) override { return note(inner_->head(url)); }
    bool downloadToFile(const QString& url, const QString& fileName) override {
        const HttpResponse r = note(inner_->get(url));
        if (!r.ok())
            return false;
        // As a download: the file is replaced only by a whole answer. Unbuffered, so that a
        // write the disk refuses is seen (QSaveFile commits over a failed buffered write).
        QSaveFile file(fileName);
        if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
            file.write(r.body) == r.body.size() && file.commit())
            return true;
        if (unwritten_.isEmpty())
            unwritten_ = QFileInfo(fileName).absoluteFilePath();
        return false;
    }
    // The answer file that could not be written although the answer came; empty if none.
    const QString& unwritten() const { return unwritten_; }

private:
    HttpResponse note(HttpResponse r) {
        if (!asked_) {
            asked_ = true;
            first_.status = r.status;
            first_.error = r.error;
        }
        return r;
    }

    std::unique_ptr<Http> inner_;
    bool asked_ = false;
    HttpResponse first_;
    QString unwritten_;
};

// Why a service could not be asked, for the librarian; the client's own text goes to `detail`.
QString failureText(const HttpResponse& r, QString& detail) {
    if (!r.error.isEmpty()) {
        detail = r.error;
        if (r.error.contains(QStringLiteral("timed out"), Qt::CaseInsensitive) ||
            r.error.contains(QStringLiteral("timeout"), Qt::CaseInsensitive))
            return QStringLiteral("時間内に応答がありませんでした");
        return QStringLiteral("接続できませんでした");
    }
    return QStringLiteral("要求を断られました（HTTP %1）").arg(r.status);
}

// The host a service's setting names, to say which server did not answer.
QString hostOf(const LookupContext& cx, const QString& key) {
    const QString host = QUrl(cx.serviceBase(key)).host();
    return host.isEmpty() ? cx.serviceBase(key) : host;
}

IsbnLookupResult stopped(IsbnLookupResult result) {
    result.outcome = IsbnLookupResult::Outcome::Failed;
    result.message =
        QStringLiteral("ISBN【%1】の本を調べるのを、プログラムを閉じるため中止しました。")
            .arg(result.isbn);
    return result;
}

bool hasTitle(const TBookData& b) {
    return !b.syomei2.isEmpty() || !b.syomei1.isEmpty();
}

} // namespace

IsbnLookupResult LookUpIsbn(const QString& isbn, const QString& settingsFile) {
    IsbnLookupResult result;
    result.isbn = isbn::complete13(isbn.trimmed());

    // Without a settings file every setting has its default.
    Connection hm(QStringLiteral("LookupSettings"));
    hm.setDatabase(settingsFile);
    try {
        if (QFile::exists(settingsFile))
            hm.open();
    } catch (const std::exception&) {
        hm.close();
    }
    AppSettings settings(hm);

    LookupState state;
    state.QuietMode = 1;
    state.ISBNLen = 12;
    // No book table is named, so the store writes nothing: the book goes on our own list.
    Connection none(QStringLiteral("LookupNone"));
    Table book(none, QStringLiteral("BOOK")), book2(none, QStringLiteral("Book2"));
    BookDataStore store(book, book2, state);

    RecordingHttp ndlHttp(makeCurlHttp());
    settings.applyHttpTimeouts(ndlHttp.inner());
    LookupContext cx{state, store, settings, [&ndlHttp]() -> Http& { return ndlHttp; }, &silent};
    Table wk(none, QStringLiteral("NDLTB"));
    Query wkScript(none, QStringLiteral("NDLMKQry"));
    NdlService ndl(cx, {wk, wkScript, none}, QString());

    ndl.NDLN(result.isbn, QString(), QString());
    if (HttpStopOnThisThread::stopped())
        return stopped(result);
    if (hasTitle(state.BookData)) {
        result.outcome = IsbnLookupResult::Outcome::Found;
        result.book = state.BookData;
        result.source = Ndl;
        return result;
    }
    if (!ndlHttp.unwritten().isEmpty()) {
        // An answer came, but where it is kept could not be written: not "not found".
        result.outcome = IsbnLookupResult::Outcome::Failed;
        result.message =
            QStringLiteral("ISBN【%1】について国立国会図書館から答えがありましたが、"
                           "答えのファイル「%2」を書き込めませんでした。ディスクの空きを"
                           "確かめてから、もう一度調べてください。")
                .arg(result.isbn, QDir::toNativeSeparators(ndlHttp.unwritten()));
        return result;
    }
    const bool ndlAnswered = ndlHttp.asked() && ndlHttp.first().ok();
    QString detail;
    const QString ndlText =
        ndlAnswered ? QStringLiteral("見つかりませんでした") : failureText(ndlHttp.first(), detail);

    // The bookstore goes through the program's shared client, which has the stored timeouts
    // from the data module's start (set there, on the GUI thread, not here). Whether its answer
    // came is told by its answer file, which a failed download does not write.
    QFile::remove(winpath::toLocal(BookstoreAnswer));
    state.BookData = TBookData{};
    BookstoreService bookstore(cx);
    bookstore.rakuten(result.isbn, QString());
    if (HttpStopOnThisThread::stopped())
        return stopped(result);
    if (!state.BookData.syomei2.isEmpty()) {
        result.outcome = IsbnLookupResult::Outcome::Found;
        result.book = state.BookData;
        result.source = Bookstore;
        return result;
    }
    const bool storeAnswered = QFile::exists(winpath::toLocal(BookstoreAnswer));
    const QString storeText = storeAnswered ? QStringLiteral("見つかりませんでした")
                                            : QStringLiteral("接続できないか、要求を断られました");

    if (ndlAnswered && storeAnswered) {
        result.outcome = IsbnLookupResult::Outcome::NotFound;
        result.message =
            QStringLiteral("ISBN【%1】の本は、国立国会図書館にも書店にも見つかりませんでした。")
                .arg(result.isbn);
    } else {
        result.outcome = IsbnLookupResult::Outcome::Failed;
        result.message =
            QStringLiteral("ISBN【%1】の本の情報を調べられませんでした。\n"
                           "国立国会図書館（%2）: %3\n書店（%4）: %5\n"
                           "インターネットにつながっているかを確かめて、しばらくしてから"
                           "調べ直してください。")
                .arg(result.isbn, hostOf(cx, AppSettings::NdlBaseUrl), ndlText,
                     hostOf(cx, AppSettings::RakutenBaseUrl), storeText);
        if (!detail.isEmpty())
            result.message += QStringLiteral("\n詳細: ") + detail;
    }
    return result;
}

// The thread and its queue. Shared with the thread, so the runner's end only has to stop it.
struct IsbnLookupRunner::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<quint64, QString>> queue;
    bool stop = false;
    std::atomic<bool> cancel = false; // ends the transfer under way at once
    std::thread thread;
};

IsbnLookupRunner::IsbnLookupRunner(QString settingsFile, QObject* parent)
    : QObject(parent), worker_(std::make_shared<Worker>()), settingsFile_(std::move(settingsFile)) {
    Worker& w = *worker_;
    w.thread = std::thread([&w, this, file = settingsFile_] {
        const HttpStopOnThisThread stopHttp(w.cancel);
        while (true) {
            std::pair<quint64, QString> job;
            {
                std::unique_lock lock(w.mutex);
                w.wake.wait(lock, [&] { return w.stop || !w.queue.empty(); });
                if (w.stop)
                    return;
                job = w.queue.front();
                w.queue.pop_front();
            }
            IsbnLookupResult result;
            try {
                result = LookUpIsbn(job.second, file);
            } catch (...) {
                // Nothing may escape the thread; the librarian hears of it as of a failure.
                result.isbn = isbn::complete13(job.second.trimmed());
                QString why;
                try {
                    throw;
                } catch (const std::exception& e) {
                    why = QString::fromUtf8(e.what());
                } catch (...) {
                }
                result.message = QStringLiteral("ISBN【%1】の本の情報を調べられませんでした。"
                                                "しばらくしてから調べ直してください。\n詳細: %2")
                                     .arg(result.isbn, why);
            }
            if (w.cancel)
                return; // nobody is there to hear it
            // The runner outlives this thread (its end joins it), so it is there to post to.
            QMetaObject::invokeMethod(
                this,
                [this, ticket = job.first, result] {
                    --pending_;
                    Q_EMIT finished(ticket, result);
                },
                Qt::QueuedConnection);
        }
    });
}

IsbnLookupRunner::~IsbnLookupRunner() {
    {
        std::lock_guard lock(worker_->mutex);
        worker_->stop = true;
        worker_->cancel = true;
        worker_->queue.clear();
    }
    worker_->wake.notify_all();
    worker_->thread.join();
}

quint64 IsbnLookupRunner::start(const QString& isbn) {
    const quint64 ticket = nextTicket_++;
    ++pending_;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->queue.emplace_back(ticket, isbn);
    }
    worker_->wake.notify_one();
    return ticket;
}

int IsbnLookupRunner::pending() const {
    return pending_;
}
