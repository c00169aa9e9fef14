#pragma once

#include "check/ScanQueue.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class ScanSender;

// The check list that several PCs share on the library's MariaDB server: the table chkTBL of
// the server database where the main database is, beside a table chkSent that marks every
// scan the server has. Each PC appends its scans; a scan that cannot reach the server waits
// in a queue file of the data folder and is sent in the background, in order and never twice.
class SharedList {
public:
    // Where the server is: copied from the main database's connection.
    struct Server {
        QString host, user, password, database;
        int port = 0;
        QStringList options; // the connection's "MySQL.*" options
    };
    // `list` is the connection of the list's tables; it is pointed at the server here and
    // given back to what it was (`list`'s provider and database) when this ends.
    SharedList(Connection& list, const Connection& main, const QString& queueFile);
    ~SharedList();
    SharedList(const SharedList&) = delete;
    SharedList& operator=(const SharedList&) = delete;

    // Points `c` at the server database, with short timeouts so a dropped network cannot
    // hold the window for long.
    void configure(Connection& c) const;
    // "サーバー host:port のデータベース name", for the window.
    QString location() const;

    // Creates chkTBL and chkSent when missing.
    void createTables();
    // The same on any connection to a server database.
    static void createTables(Connection& c);
    // Empties the list for every PC; numbering starts again at 1.
    void clear();

    struct Row {
        qint64 SNo = 0;
        std::optional<qint64> bookId;
    };
    // The rows after sequence number `SNo`, in order.
    std::vector<Row> rowsAfter(qint64 SNo);
    // How many rows have a sequence number up to `SNo`.
    qint64 countUpTo(qint64 SNo);
    // The highest sequence number, 0 for an empty list.
    qint64 highest();

    // Records a scan: sent at once when the server is there and nothing waits before it,
    // otherwise kept in the queue (on disk before this returns). The row's SNo, or 0 when kept.
    qint64 send(std::optional<qint64> bookId);
    // Scans kept in the queue.
    int waiting() const;

    // False after the server was lost, until backOnline(): then nothing on the list's
    // connection is to be used, and scans go to the queue.
    bool online() const { return online_; }
    void goOffline();
    // True when the background sender has reached the server since goOffline().
    bool serverAnswers() const;
    void backOnline() { online_ = true; }

private:
    // The one number that `sql` answers for the parameter `SNo`; %1 in it names the list.
    qint64 number(const QString& sql, qint64 SNo);

    Connection& list_;
    QString listProvider_, listDatabase_; // what the list's connection was before
    Server server_;
    QByteArray client_; // this session's id: a random one, so its numbers are never reused
    qint64 seq_ = 0;
    ScanQueue queue_;
    bool online_ = true;
    std::unique_ptr<ScanSender> sender_; // after the queue: it stops before the queue closes
};
