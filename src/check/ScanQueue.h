#pragma once

#include <QByteArray>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

// Scans that have not reached the database server yet, in the order they were made, in a file
// of the data folder. Every change is on disk before it returns, so a scan kept here survives
// a crash of the program or of the PC.
//
// The file only grows while scans wait: a line "S <client> <seq> <Book_ID or ->" keeps a scan,
// a line "D <client> <seq>" says the server has it. When none waits any more the file is
// emptied. A line cut short by a crash is ignored. Processes on the same data folder share the
// file under an exclusive lock; threads of one process share one object.
class ScanQueue {
public:
    struct Entry {
        QByteArray client; // the sending session's id: letters and digits
        qint64 seq = 0;    // the scan's number within that session, from 1
        std::optional<qint64> bookId;
        bool operator==(const Entry&) const = default;
    };

    // Opens the file, making it (readable by its owner only) when it is missing.
    explicit ScanQueue(QString fileName);
    ~ScanQueue();
    ScanQueue(const ScanQueue&) = delete;
    ScanQueue& operator=(const ScanQueue&) = delete;

    const QString& fileName() const { return fileName_; }

    void add(const Entry& entry);
    // The scans that wait, oldest first.
    std::vector<Entry> waiting() const;
    int count() const { return int(waiting().size()); }
    // Notes that the server has `sent`.
    void markSent(const std::vector<Entry>& sent);

private:
    // The file's whole text, read under the lock the caller holds.
    QByteArray readAll() const;
    std::vector<Entry> parse(const QByteArray& text) const;
    // True for an empty file or one whose last line is whole.
    bool endsWithWholeLine() const;
    // Appends `lines` and waits until they are on disk.
    void append(QByteArray lines);
    [[noreturn]] void fail(const char* what) const;

    QString fileName_;
    int fd_ = -1;
    mutable std::mutex mutex_;
};
