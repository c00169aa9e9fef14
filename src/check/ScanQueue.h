#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Scans that have not reached the database server yet, in the order they were made, in a file
// of the data folder. Every change is on disk before it returns, so a scan kept here survives
// a crash of the program or of the PC.
//
// The file only grows while scans wait: a line "S <client> <seq> <Book_ID or -> [<time>]" keeps a
// scan (the time in milliseconds since 1970, UTC), a line "D <client> <seq>" says the server has
// it. Scans kept all or none are lines "T ..." like "S ...", opened by a line "G" and closed by a
// line "E <n>" that counts them: a group without its closing line (cut short by a crash) counts
// for nothing. A line "B
// <target>" binds the scans after it to one server and database, so that a queue made for one list
// is never sent to another; scans before any such line (a file of an earlier version) belong to
// whichever server the queue is opened for. When none waits any more the file is emptied. A line
// cut short by a crash is ignored. Processes on the same data folder share the file under an
// exclusive lock; threads of one process share one object.
//
// A scan line that no scan can have made (a damaged or hand-edited file: a book number of
// more than nine digits, a negative one, a session id or number out of form) is never sent:
// the server would refuse it, and every scan after it would wait behind it for ever. It is
// copied to a file beside the queue (setAsideFileOf()) when the queue is opened or emptied,
// noted in the queue by a line "X <offset of the line>", and the scans after it go on.
class ScanQueue {
public:
    struct Entry {
        QByteArray client; // the sending session's id: letters and digits
        qint64 seq = 0;    // the scan's number within that session, from 1
        std::optional<qint64> bookId;
        qint64 at = 0;     // when it was scanned; 0: not known
        QByteArray target; // the server it is for, as read from the file; empty: unbound
        bool operator==(const Entry&) const = default;
    };

    // Opens the file, making it (readable by its owner only) when it is missing. `target` names
    // the server and database the scans added here are for (targetOf()); empty: the queue is
    // only read, and every scan in it counts.
    explicit ScanQueue(QString fileName, QByteArray target = {});
    virtual ~ScanQueue();
    ScanQueue(const ScanQueue&) = delete;
    ScanQueue& operator=(const ScanQueue&) = delete;

    const QString& fileName() const { return fileName_; }

    // The target of a server and database: host in lower case, port (3306 for 0), database.
    static QByteArray targetOf(const QString& host, int port, const QString& database);
    // "host:port/database", for the window.
    static QString describe(const QByteArray& target);

    // Keeps a scan for this queue's target. A failed add leaves nothing of it in the file.
    void add(const Entry& entry);
    // Keeps all the scans or, should the write fail or the program stop half-way, none.
    void addAll(const std::vector<Entry>& entries);
    // The scans that wait for this queue's target (or for none), oldest first.
    std::vector<Entry> waiting() const;
    int count() const { return int(waiting().size()); }
    // Scans that wait for other targets, by target: they are never sent from here.
    std::vector<std::pair<QByteArray, int>> elsewhere() const { return tally().elsewhere; }
    // Both counts from one reading of the file.
    struct Tally {
        int own = 0;
        std::vector<std::pair<QByteArray, int>> elsewhere;
    };
    Tally tally() const;
    // Notes that the server has `sent`.
    void markSent(const std::vector<Entry>& sent);

    // The lines set aside beside the queue file `queueFile`: how many, and in which file.
    struct SetAside {
        QString file;
        int lines = 0;
    };
    static SetAside setAsideIn(const QString& queueFile);
    static QString setAsideFileOf(const QString& queueFile);
    // Whether a scan could have made `entry`: what the server's columns take, and no more.
    static bool producible(const Entry& entry);

protected:
    // Puts what was written on disk; 0 when it is there. A test makes it fail, as a disk can.
    virtual int syncData(int fd);

private:
    // The file's whole text, read under the lock the caller holds.
    QByteArray readAll() const;
    // Every scan that waits, whatever its target; `unsent` receives the byte offsets of the
    // scan lines no scan can have made that are not set aside yet.
    std::vector<Entry> parse(const QByteArray& text,
                             std::vector<qsizetype>* unsent = nullptr) const;
    // Copies the lines of `text` no scan can have made to the set-aside file and notes them in
    // the queue; under the lock the caller holds.
    void setAsideLines(const QByteArray& text);
    bool mine(const Entry& e) const {
        return target_.isEmpty() || e.target.isEmpty() || e.target == target_;
    }
    // True for an empty file or one whose last line is whole.
    bool endsWithWholeLine() const;
    // Appends `lines` and waits until they are on disk.
    void append(QByteArray lines);
    // The "B" line `lines` needs in front when the file's last one names another target.
    QByteArray bindingFor() const;
    [[noreturn]] void fail(const char* what) const;

    QString fileName_;
    QByteArray target_;
    int fd_ = -1;
    mutable std::mutex mutex_;
};
