#pragma once

#include "check/CheckStorage.h"
#include "check/ScanQueue.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class ScanSender;

// The check list that several PCs share on the library's MariaDB server: the table chkTBL of
// the server database where the main database is, beside a table chkSent that marks, for
// every session, the last of its scans the server has. Each PC appends its scans; a scan that cannot reach the server waits
// in a queue file of the data folder and is sent in the background, in order and never twice.
class SharedList : public CheckStorage {
public:
    // Where the server is: copied from the main database's connection.
    struct Server {
        QString host, user, password, database;
        int port = 0;
        QStringList options; // the connection's "MySQL.*" options
    };
    // `list` and `library` are the connections of the list's tables and of the library's;
    // both are pointed at the server database where the main database `main` is, with short
    // timeouts so a dropped network cannot hold the window for long. `pc` is this PC's id
    // (AppSettings::pcId), the first part of every session's id; a random one without it.
    SharedList(Connection& list, Connection& library, const Connection& main,
               const QString& queueFile, const QByteArray& pc = {});
    // Hex digits of a session's id that name its PC.
    static constexpr int PcIdLength = 16;
    ~SharedList() override;

    bool shared() const override { return true; }
    // "サーバー host:port のデータベース name", for the window.
    QString location() const override;
    // Creates chkTBL and chkSent when missing.
    void createTables() override;
    // The same on any connection to a server database.
    static void createTables(Connection& c);
    // Creates the generation's table (chkGen) when missing; false where the login may neither
    // make nor read it.
    static bool createGeneration(Connection& c);
    // Empties the list for every PC; numbering starts again at 1.
    void clear() override;
    // Kept in the queue (on disk before this returns) and sent by the sender's thread: the
    // row comes in with the next follow.
    qint64 store(Table& list, const QString& digits) override;
    // Appends the file's lines as new rows in the file's order: a sequence number belongs to
    // whichever PC made it, so a line never replaces another PC's row.
    void importCsv(const QString& fileName, Table& csvTable) override;
    // Bumped by clear(), in a table of ours beside the list (chkGen); 0 where the login may
    // not make that table.
    qint64 generation() override;
    Fingerprint fingerprint(qint64 SNo, qint64 newSNo) override;
    // The same on another connection to the list's database (a thread's own).
    static qint64 generationOn(Connection& c);
    static Fingerprint fingerprintOn(Connection& c, qint64 SNo, qint64 newSNo);
    bool hasGeneration() const override { return hasGeneration_; }
    void setHasGeneration(bool has) override { hasGeneration_ = has; }
    // Points another connection at the list's server and database; a copy of the settings, so
    // it may run on another thread and outlive the list.
    std::function<void(Connection&)> connectionSetup() const;

    // Records a scan of `bookId` as store() does.
    qint64 send(std::optional<qint64> bookId);
    int waiting() const override;
    std::vector<std::optional<qint64>> waitingBooks() const override;

    // What keeps this PC's waiting scans from the list although the server may be up (a
    // refusal, a queue file that cannot be written); empty when nothing does.
    QString problem() const override;
    // The scans in the queue file made for another server or database; empty when none.
    QString queuedElsewhere() const override;

    bool online() const override { return online_; }
    void goOffline() override;
    // True when the background sender has reached the server since goOffline().
    bool serverAnswers() const override;
    void backOnline() override { online_ = true; }

private:
    void dropImportQuietly() noexcept;

    Server server_;
    QByteArray client_; // this session's id: the PC's, then a random part, so its numbers are never reused
    qint64 seq_ = 0;
    ScanQueue queue_;
    bool online_ = true;
    bool hasGeneration_ = false;
    std::unique_ptr<ScanSender> sender_; // after the queue: it stops before the queue closes
};
