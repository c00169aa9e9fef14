#include "check/ScanQueue.h"

#include "data/DbError.h"

#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An exclusive lock on the file for one operation, against other processes.
class FileLock {
public:
    explicit FileLock(int fd) : fd_(fd) {
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FileLock() { flock(fd_, LOCK_UN); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

QByteArray keyOf(const QByteArray& client, qint64 seq) {
    return client + ' ' + QByteArray::number(seq);
}

bool isClientId(const QByteArray& client) {
    if (client.isEmpty())
        return false;
    for (const char c : client)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The directory entry of a new file is on disk too, not only its contents.
void syncFolderOf(const QString& fileName) {
    const int dir = open(QFileInfo(fileName).absolutePath().toLocal8Bit().constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

} // namespace

ScanQueue::ScanQueue(QString fileName, QByteArray target)
    : fileName_(std::move(fileName)), target_(std::move(target)) {
    const QByteArray path = fileName_.toLocal8Bit();
    const bool existed = QFileInfo::exists(fileName_);
    fd_ = open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0)
        fail("開けません");
    if (!existed)
        syncFolderOf(fileName_);
}

ScanQueue::~ScanQueue() {
    if (fd_ >= 0)
        close(fd_);
}

QByteArray ScanQueue::targetOf(const QString& host, int port, const QString& database) {
    const QString h = host.isEmpty() ? QStringLiteral("localhost") : host.toLower();
    // Encoded, so that the line has no space and the parts no ':' or '/'.
    return h.toUtf8().toPercentEncoding() + ':' + QByteArray::number(port > 0 ? port : 3306) + '/' +
           database.toUtf8().toPercentEncoding();
}

QString ScanQueue::describe(const QByteArray& target) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(target));
}

int ScanQueue::syncData(int fd) {
    return fdatasync(fd);
}

void ScanQueue::fail(const char* what) const {
    throw DbError(
        QStringLiteral("送信待ちファイル「%1」を%2 (%3)。")
            .arg(fileName_, QString::fromUtf8(what), QString::fromLocal8Bit(std::strerror(errno))));
}

QByteArray ScanQueue::readAll() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail("読めません");
    QByteArray text(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = pread(fd_, text.data() + done, size_t(text.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail("読めません");
        if (n == 0)
            break;
        done += n;
    }
    text.truncate(done);
    return text;
}

bool ScanQueue::endsWithWholeLine() const {
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail("読めません");
    if (st.st_size == 0)
        return true;
    char last = 0;
    ssize_t n;
    while ((n = pread(fd_, &last, 1, st.st_size - 1)) < 0 && errno == EINTR) {
    }
    if (n < 0)
        fail("読めません");
    return n == 1 && last == '\n';
}

std::vector<ScanQueue::Entry> ScanQueue::parse(const QByteArray& text) const {
    std::vector<Entry> kept;
    std::set<QByteArray> sent;
    QByteArray target;
    std::vector<Entry> group; // the "T" lines of a group not closed yet
    qsizetype from = 0;
    // Only whole lines count: the last one may have been cut short by a crash.
    for (qsizetype nl = text.indexOf('\n'); nl >= 0; from = nl + 1, nl = text.indexOf('\n', from)) {
        const QList<QByteArray> parts = text.mid(from, nl - from).split(' ');
        const QByteArray kind = parts[0];
        if (kind == "E" && parts.size() == 2) {
            bool ok = false;
            if (parts[1].toLongLong(&ok) == qint64(group.size()) && ok)
                std::move(group.begin(), group.end(), std::back_inserter(kept));
            group.clear();
            continue;
        }
        if (kind != "T")
            group.clear(); // a group without its closing line counts for nothing
        if (kind == "B" && parts.size() == 2) {
            target = parts[1];
            continue;
        }
        bool seqOk = false;
        const qint64 seq = parts.size() >= 3 ? parts[2].toLongLong(&seqOk) : 0;
        if (!seqOk || !isClientId(parts[1]))
            continue;
        if (kind == "D" && parts.size() == 3) {
            sent.insert(keyOf(parts[1], seq));
        } else if ((kind == "S" || kind == "T") && (parts.size() == 4 || parts.size() == 5)) {
            bool bookOk = false, atOk = parts.size() == 4;
            const qint64 book = parts[3].toLongLong(&bookOk);
            const qint64 at = parts.size() == 5 ? parts[4].toLongLong(&atOk) : 0;
            if (!(bookOk || parts[3] == "-") || !atOk)
                continue;
            Entry e{parts[1], seq, bookOk ? std::optional<qint64>(book) : std::nullopt,
                    std::max<qint64>(at, 0), target};
            (kind == "T" ? group : kept).push_back(std::move(e));
        }
    }
    std::vector<Entry> waiting;
    for (Entry& e : kept)
        if (!sent.count(keyOf(e.client, e.seq)))
            waiting.push_back(std::move(e));
    return waiting;
}

void ScanQueue::append(QByteArray lines) {
    // A line cut short by a crash is closed first with a character no line holds, so that it
    // stays unreadable instead of becoming a shorter number. Only the last byte tells.
    if (!endsWithWholeLine())
        lines.prepend("#\n");
    struct stat before {};
    if (fstat(fd_, &before) != 0)
        fail("読めません");
    // What failed to reach the disk is taken back: lines the caller was told are not kept
    // must not be sent later all the same.
    const auto failAndTakeBack = [&] {
        const int why = errno;
        if (S_ISREG(before.st_mode) && ftruncate(fd_, before.st_size) == 0)
            syncData(fd_);
        errno = why;
        fail("書き込めません");
    };
    qsizetype done = 0;
    while (done < lines.size()) {
        const ssize_t n = write(fd_, lines.constData() + done, size_t(lines.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failAndTakeBack();
        done += n;
    }
    if (syncData(fd_) != 0)
        failAndTakeBack();
}

namespace {

QByteArray scanLine(char kind, const QByteArray& key, const ScanQueue::Entry& e) {
    QByteArray line = QByteArray(1, kind) + ' ' + key + ' ' +
                      (e.bookId ? QByteArray::number(*e.bookId) : QByteArray("-"));
    if (e.at > 0)
        line += ' ' + QByteArray::number(e.at);
    return line + '\n';
}

} // namespace

QByteArray ScanQueue::bindingFor() const {
    if (target_.isEmpty())
        return {};
    // The scans after the last "B" line are that line's; an empty file has none.
    struct stat st {};
    if (fstat(fd_, &st) != 0)
        fail("読めません");
    const QByteArray text = st.st_size > 0 ? readAll() : QByteArray();
    const qsizetype lastLine = text.lastIndexOf("\nB ");
    const qsizetype at = lastLine >= 0 ? lastLine + 1 : text.startsWith("B ") ? 0 : -1;
    const qsizetype end = at >= 0 ? text.indexOf('\n', at) : -1;
    const QByteArray last = end > at ? text.mid(at + 2, end - at - 2) : QByteArray();
    return last == target_ ? QByteArray() : "B " + target_ + '\n';
}

void ScanQueue::add(const Entry& entry) {
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    append(bindingFor() + scanLine('S', keyOf(entry.client, entry.seq), entry));
}

void ScanQueue::addAll(const std::vector<Entry>& entries) {
    if (entries.empty())
        return;
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    QByteArray lines = bindingFor();
    for (const Entry& e : entries)
        lines += scanLine('T', keyOf(e.client, e.seq), e);
    append(lines + "E " + QByteArray::number(qsizetype(entries.size())) + '\n');
}

std::vector<ScanQueue::Entry> ScanQueue::waiting() const {
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    std::vector<Entry> all = parse(readAll());
    std::vector<Entry> own;
    for (Entry& e : all)
        if (mine(e))
            own.push_back(std::move(e));
    return own;
}

std::vector<std::pair<QByteArray, int>> ScanQueue::elsewhere() const {
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    std::vector<std::pair<QByteArray, int>> counts;
    for (const Entry& e : parse(readAll())) {
        if (mine(e))
            continue;
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == e.target; });
        if (it == counts.end())
            counts.emplace_back(e.target, 1);
        else
            ++it->second;
    }
    return counts;
}

void ScanQueue::markSent(const std::vector<Entry>& sent) {
    if (sent.empty())
        return;
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    QByteArray lines;
    for (const Entry& e : sent)
        lines += "D " + keyOf(e.client, e.seq) + '\n';
    append(lines);
    // Emptied only once nothing waits: a crash before or after leaves a file that says the same.
    if (parse(readAll()).empty() && (ftruncate(fd_, 0) != 0 || syncData(fd_) != 0))
        fail("空にできません");
}
