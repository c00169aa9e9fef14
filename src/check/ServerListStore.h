#pragma once

#include "check/ListStore.h"
#include "check/ServerWorker.h"
#include "data/ServerLogin.h"
#include "platform/UserInteraction.h"

#include <QElapsedTimer>
#include <QTimer>
#include <map>
#include <memory>
#include <unordered_map>

class ScanQueue;

// How often a shared list follows, and how long it waits.
struct ServerListTiming {
    int followMs = 1500;
    int noAnswerMs = 4000;
    int refusedRetryMs = 30000; // an opening the server refused is tried again after
    SendPace pace;
    int ioTimeoutSec = 10;     // each statement of the worker
    int connectTimeoutSec = 5; // its connection's making, the server's greeting included
};

// The check list that several PCs share on a MariaDB server: chkTBL of the server database,
// with chkSent (what the server has of each session's scans), chkScan (who scanned each row,
// and when) and chkGen (a number every clearing bumps) beside it.
//
// What the server counts of the list's changes (table chkGen): its clearings, and the edits and
// deletions of its rows. Either changed: the list is read again.
struct ListGeneration {
    qint64 clearings = 0;
    qint64 changes = 0;
    bool operator==(const ListGeneration&) const = default;
};

// Every scan goes into a queue file of the data folder, on disk before store() returns, and
// one worker thread with a connection of its own (ServerWorker) sends it, in order and never
// twice, then does what was asked of the list: the opening reading (tables made when missing,
// the whole list, the library), following the other PCs every FollowMs, and the changes (a row
// deleted or edited, clearing, the CSV exchange). Nothing here waits for the server: answers
// come back as signals, a reading the server leaves unanswered for NoAnswerMs takes the list
// offline (scans wait in the queue), and the list is read again once the server answers.
//
// Following costs the server the same whatever the list's size: the rows after the last one
// read (with the last LateRows again, so a row committed late or gone shows) and the
// generation, which clearing, editing and deleting a row put up: the other PCs then read the
// list again. Every ChunkEvery rounds the fingerprint of one stretch of ChunkRows numbers is
// held against the rows read here, so that a change made another way (by hand on the server)
// shows within a sweep too.
class ServerListStore final : public ListStore {
    Q_OBJECT
public:
    using Timing = ServerListTiming;
    static constexpr qint64 LateRows = 64;
    static constexpr qint64 ChunkRows = 20000;
    static constexpr int ChunkEvery = 40; // follows between two stretches: a minute

    // How the store reaches the settings a user edits when the list cannot be opened: the
    // server dialog after a failure (Close tries again with what it holds; Cancel keeps it and
    // ends the program), and the question about a certificate not accepted yet. Without it the
    // store stays stalled and says why.
    struct Settings {
        std::function<UserInteraction::ServerSettings()> read;
        std::function<void(const UserInteraction::ServerSettings&)> store;
        std::function<ServerLogin(const UserInteraction::ServerSettings&)> loginOf;
        // Keeps the fingerprint accepted for the server of `login`.
        std::function<void(const ServerLogin& login, const QString& fingerprint)> trust;
    };

    // `backupFolder` holds the copies kept before a clearing (ListBackup); empty: none kept.
    ServerListStore(ServerLogin login, QString queueFile, QObject* parent = nullptr,
                    Timing timing = {}, Settings settings = {}, QString backupFolder = {});
    ~ServerListStore() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool libraryComing() const override;
    Stored store(std::optional<qint64> bookId, const ScanMark& mark) override;
    std::vector<Stored> storeAll(const std::vector<std::optional<qint64>>& bookIds,
                                 const std::vector<ScanMark>& marks,
                                 const std::function<void(qsizetype)>& progress) override;
    void removeRow(qint64 SNo) override;
    void editRow(qint64 SNo, std::optional<qint64> bookId) override;
    void clear() override;
    void restore(const ListBackup::Copy& copy) override;
    QString clearingDrops(int rows) const override;
    QString notEmptyText(qint64 rows) const override {
        return ListBackup::notEmptyText(rows, true);
    }
    void importCsv(const QString& fileName) override;
    void exportCsv(const QString& fileName) override;
    void readLibraryAgain() override;
    std::unique_ptr<ListReader> reader() override;
    // A reader of the list and library on the server database `login` points at.
    static std::unique_ptr<ListReader> readerFor(const ServerLogin& login);
    QString location() const override;
    QString statusText() const override;
    bool working() const override;
    std::vector<WaitingScan> waiting() const override;

    const ServerLogin& login() const { return login_; }
    // Starts over with another login (settings edited, a certificate accepted).
    void setLogin(ServerLogin login);
    // False while the server is out of reach (or refuses the list): scans wait in the queue.
    bool online() const { return online_; }
    // Scans of this data folder's queue for this list.
    int waitingCount() const;
    // Follows now rather than at the next round (tests, and a scan just delivered).
    void followNow();
    // A reading of the list (an opening or a follow) is under way.
    bool reading() const { return readsOut_ > 0; }

    // What a reading of the worker brought (defined where it is read).
    struct Reading;

private:
    // The list could not be opened before it was ever read with this login: the server
    // dialog, when the settings can be reached.
    void openingFailed(const QString& reason);
    // The server presents a certificate not accepted for it yet (first use, or it changed).
    void confirmCertificate(const QString& server, const QString& fingerprint,
                            const QString& pinned);
    void startWorker();
    void tick();
    void requestOpening();
    void requestFollow();
    void applyOpening(quint64 epoch, const std::shared_ptr<const Reading>& r);
    void applyFollow(quint64 epoch, const std::shared_ptr<const Reading>& r);
    // The generation an edit or deletion asked now will find (-3: none), and the one it left
    // (noteChange), where the change is this PC's alone.
    qint64 generationAfterOwnChanges();
    void takeGeneration(qint64 noted);
    void goOffline();
    void onDelivered(const std::vector<ScanQueue::Entry>& sent, const std::vector<qint64>& rows);
    // A change on the worker: `work` runs there; `done` here afterwards with the rows read
    // again when `reread`.
    void write(std::function<void(Connection&)> work, bool reread,
               std::function<void(const std::vector<ListRow>&)> done);
    // The fingerprint of the rows read here with a number in (from, to].
    std::pair<qint64, qint64> expectedChunk(qint64 from, qint64 to) const;

    ServerLogin login_;
    QString queueFile_;
    Timing timing_;
    Settings settings_;
    QString backupFolder_;
    bool asking_ = false;              // the server dialog or the certificate question is up
    std::shared_ptr<ScanQueue> queue_; // this thread's view of the queue file
    std::unique_ptr<ServerWorker> worker_;
    QTimer followTimer_;

    bool wanted_ = false;      // open() called, close() not since
    bool open_ = false;        // a whole reading was taken in
    bool everOpened_ = false;  // with this login
    bool libraryTold_ = false; // libraryRead() told since the login was set
    bool stalled_ = false;     // waiting for setLogin() after a failed first opening
    bool online_ = true;
    quint64 epoch_ = 0;    // whole readings asked for: an older reading's result is stale
    int readsOut_ = 0;     // readings asked of the worker, not answered yet
    bool opening_ = false; // the newest reading asked for is an opening
    QElapsedTimer readAsked_;
    int writesOut_ = 0;
    QString refusal_;
    QElapsedTimer refusedAt_;
    ServerWorker::Status sendStatus_; // as last told

    // The list as read here, which following compares with the server's.
    std::vector<ListRow> known_;
    ListGeneration generation_;
    bool hasGeneration_ = false;
    int ownChanges_ = 0; // edits and deletions asked here and not done yet
    int follows_ = 0;
    qint64 sweepFrom_ = 0;

    // This session's waiting scans by their walker's id and number.
    std::unordered_map<QByteArray, qint64> lastSeq_;
    quint64 lastTicket_ = 0;
    std::map<std::pair<QByteArray, qint64>, quint64> tickets_;
};
