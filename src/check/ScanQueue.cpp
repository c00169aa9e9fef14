#include "check/ScanQueue.h"

#include "data/DbError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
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

bool allDigits(const QByteArray& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// A session's id as the server keeps it: letters and digits, CHAR(32).
bool isClientId(const QByteArray& client) {
    return !client.isEmpty() && client.size() <= 32 &&
           std::all_of(client.begin(), client.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// A scan's number within its session: from 1, a BIGINT.
std::optional<qint64> seqOf(const QByteArray& field) {
    if (field.isEmpty() || field.size() > 18 || !allDigits(field))
        return std::nullopt;
    const qint64 seq = field.toLongLong();
    return seq > 0 ? std::optional<qint64>(seq) : std::nullopt;
}

// A scan's book number: the scan rule keeps at most nine digits, which the server's INT always
// holds; "-" for a scan without a digit.
constexpr qsizetype MaxBookDigits = 9;
bool isBookField(const QByteArray& field) {
    return field == "-" || (!field.isEmpty() && field.size() <= MaxBookDigits && allDigits(field));
}

// Writes `bytes` at the end of the file `name` (made for its owner only) and puts them on disk.
bool appendSynced(const QString& name, const QByteArray& bytes) {
    const int fd =
        open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    const bool ok = done == bytes.size() && fdatasync(fd) == 0;
    close(fd);
    return ok;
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
    const FileLock lock(fd_);
    setAsideLines(readAll());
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
    const int why = errno;
    const bool full = why == ENOSPC || why == EDQUOT || why == EFBIG;
    DbError e(
        full ? QStringLiteral("ディスクがいっぱいのため、送信待ちファイル「%1」に書き込めません。"
                              "不要なファイルを消して空きを作ってください。")
                   .arg(fileName_)
             : QStringLiteral("送信待ちファイル「%1」を%2 (%3)。")
                   .arg(fileName_, QString::fromUtf8(what),
                        QString::fromLocal8Bit(std::strerror(why))));
    e.diskFull = full;
    e.file = fileName_;
    throw e;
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

std::vector<ScanQueue::Entry> ScanQueue::parse(const QByteArray& text,
                                               std::vector<qsizetype>* unsent) const {
    std::vector<Entry> kept;
    std::set<QByteArray> sent;
    std::set<qsizetype> setAside, poisoned;
    QByteArray target;
    std::vector<Entry> group; // the "T" lines of a group not closed yet
    qint64 groupLines = 0;    // and how many it had, those set aside included
    qsizetype from = 0;
    // Only whole lines count: the last one may have been cut short by a crash.
    for (qsizetype nl = text.indexOf('\n'); nl >= 0; from = nl + 1, nl = text.indexOf('\n', from)) {
        const QByteArray line = text.mid(from, nl - from);
        const QList<QByteArray> parts = line.split(' ');
        const QByteArray& kind = parts[0];
        if (kind == "E" && parts.size() == 2) {
            if (allDigits(parts[1]) && parts[1].toLongLong() == groupLines)
                std::move(group.begin(), group.end(), std::back_inserter(kept));
            group.clear();
            groupLines = 0;
            continue;
        }
        // A group without its closing line counts for nothing: any other line ends it, and
        // so does a line cut short, after which a later append begins.
        if (kind != "T" || line.endsWith('#')) {
            group.clear();
            groupLines = 0;
        }
        if (parts.size() == 2 && kind == "B") {
            target = parts[1];
        } else if (parts.size() == 2 && kind == "X" && allDigits(parts[1])) {
            setAside.insert(parts[1].toLongLong());
        } else if (parts.size() == 3 && kind == "D") {
            if (const auto seq = seqOf(parts[2]); seq && isClientId(parts[1]))
                sent.insert(keyOf(parts[1], *seq));
        } else if ((kind == "S" || kind == "T") &&
                   !line.endsWith('#')) { // '#' closes a line cut short
            const bool sized = parts.size() == 4 || parts.size() == 5;
            const auto seq = sized ? seqOf(parts[2]) : std::nullopt;
            const bool atOk = parts.size() != 5 || allDigits(parts[4]);
            if (kind == "T")
                ++groupLines; // a line set aside still belongs to its group
            if (seq && isClientId(parts[1]) && isBookField(parts[3]) && atOk) {
                Entry e{parts[1], *seq,
                        parts[3] == "-" ? std::nullopt
                                        : std::optional<qint64>(parts[3].toLongLong()),
                        parts.size() == 5 ? parts[4].toLongLong() : 0, target};
                (kind == "T" ? group : kept).push_back(std::move(e));
            } else {
                poisoned.insert(from);
            }
        }
    }
    if (unsent)
        for (const qsizetype at : poisoned)
            if (!setAside.count(at))
                unsent->push_back(at);
    std::vector<Entry> waiting;
    for (Entry& e : kept)
        if (!sent.count(keyOf(e.client, e.seq)))
            waiting.push_back(std::move(e));
    return waiting;
}

bool ScanQueue::producible(const Entry& e) {
    return isClientId(e.client) && e.seq > 0 &&
           (!e.bookId || (*e.bookId >= 0 && *e.bookId < 1000000000));
}

QString ScanQueue::setAsideFileOf(const QString& queueFile) {
    const QFileInfo info(queueFile);
    const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-setaside") + suffix);
}

ScanQueue::SetAside ScanQueue::setAsideIn(const QString& queueFile) {
    SetAside out{setAsideFileOf(queueFile), 0};
    QFile file(out.file);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            ++out.lines;
    return out;
}

void ScanQueue::setAsideLines(const QByteArray& text) {
    std::vector<qsizetype> unsent;
    parse(text, &unsent);
    if (unsent.empty())
        return;
    QByteArray copy = "# " + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + ' ' +
                      QFile::encodeName(fileName_) + '\n';
    QByteArray notes;
    for (const qsizetype at : unsent) {
        copy += text.mid(at, text.indexOf('\n', at) - at) + '\n';
        notes += "X " + QByteArray::number(at) + '\n';
    }
    // Noted in the queue only once the copy is on disk; until then the lines stay where they
    // are, never sent, and the queue is not emptied over them.
    if (!appendSynced(setAsideFileOf(fileName_), copy))
        return;
    try {
        append(notes);
    } catch (const DbError&) {
        // Copied again next time: a line twice in the set-aside file loses nothing.
    }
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
    if (!producible(entry))
        throw DbError(QStringLiteral("送信待ちファイル「%1」に入れられない読み取りです（%2 %3）。")
                          .arg(fileName_, QString::fromLatin1(entry.client))
                          .arg(entry.seq));
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    append(bindingFor() + scanLine('S', keyOf(entry.client, entry.seq), entry));
}

void ScanQueue::addAll(const std::vector<Entry>& entries) {
    if (entries.empty())
        return;
    for (const Entry& entry : entries)
        if (!producible(entry))
            throw DbError(
                QStringLiteral("送信待ちファイル「%1」に入れられない読み取りです（%2 %3）。")
                    .arg(fileName_, QString::fromLatin1(entry.client))
                    .arg(entry.seq));
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    // "G" opens the group, so that one cut short by a crash right after a whole line of it
    // never runs into this one.
    QByteArray lines = bindingFor() + "G\n";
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

ScanQueue::Tally ScanQueue::tally() const {
    const std::lock_guard guard(mutex_);
    const FileLock lock(fd_);
    Tally out;
    auto& counts = out.elsewhere;
    for (const Entry& e : parse(readAll())) {
        if (mine(e)) {
            ++out.own;
            continue;
        }
        auto it = std::find_if(counts.begin(), counts.end(),
                               [&](const auto& c) { return c.first == e.target; });
        if (it == counts.end())
            counts.emplace_back(e.target, 1);
        else
            ++it->second;
    }
    return out;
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
    // Emptied only once nothing waits and every line no scan made is set aside: a crash before
    // or after leaves a file that says the same.
    const QByteArray text = readAll();
    if (!parse(text).empty())
        return;
    setAsideLines(text);
    std::vector<qsizetype> unsent;
    parse(readAll(), &unsent);
    if (unsent.empty() && (ftruncate(fd_, 0) != 0 || syncData(fd_) != 0))
        fail("空にできません");
}
