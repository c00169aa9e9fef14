#pragma once

#include "check/CheckStorage.h"
#include "check/LibraryCopy.h"
#include "check/LibraryState.h"
#include "check/ListFollower.h"
#include "check/ScanOutcome.h"
#include "check/ScanTally.h"
#include "check/ShelfWatch.h"
#include "data/Connection.h"
#include "data/Table.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class CheckStorage;
class QEventLoop;
class TDM;

// The check list of a stock-taking: the scans in `chkTBL`, the library's book table they are
// checked against, and the CSV exchange of the list. Views show list() and follow the
// signals; the core asks no question itself: a scan's outcome says which alert it calls for.
//
// The list owns its two connections (the list's and the library's). Where they point comes
// from the data module when the list opens: a list file of this PC, or, on database kind 2,
// the list that every PC shares on the library's server (CheckStorage says which).
//
// What the scans add up to (repeats, progress, the marks of the rows) is kept in memory: read
// once when the list and the library open, then kept current per scan, and read again after
// any other change of the list (a delete, an edit in the grid, clearing, an import).
//
// On a shared list, follow() brings in the other PCs' scans, and scans that cannot reach the
// server wait in a queue file of the data folder.
class CheckList : public QObject, private TableObserver {
    Q_OBJECT
public:
    explicit CheckList(TDM& dm, QObject* parent = nullptr);
    ~CheckList() override;
    CheckList(const CheckList&) = delete;
    CheckList& operator=(const CheckList&) = delete;

    // Creates the list when it is missing, opens the library lookup when the library is there
    // (lookupReady() tells) and opens the list. Harmless when repeated, so a library put in
    // place meanwhile is picked up. On the server kind, opens the main database first when it
    // is not open (with the server dialog after a failure).
    void open();
    // Posts a change pending in the list (an edit in the grid), then closes the list and the
    // library.
    void close();

    // One scan as typed: the scan rule, the check against the library, the row appended and
    // committed, then scanRecorded. A number the library does not know, and any ISBN barcode,
    // call for the alert (outcome.alert), which the caller shows once this returns; a code
    // typed into it is the next scan, with `fromAlert`. A row that cannot be recorded comes
    // back with recorded false and the error.
    ScanOutcome scan(const QString& typed, bool fromAlert = false);

    // Codes from a handheld reader's file, in order, through the same scan rule and library
    // check as typed ones, in one transaction: all are recorded or, after an error, none. No
    // alert is raised and no scan is signalled one by one (listChanged once); the outcomes
    // say what each came to. `progress` hears how many are done. Refused with a DbError on
    // the shared list, whose scans go to the server one by one.
    std::vector<ScanOutcome> scanAll(const QStringList& codes,
                                     const std::function<void(qsizetype)>& progress = {});

    // Distinct held books of the library in the list, out of all held.
    CheckProgress progress() const { return tally_.progress(); }
    // The mark of the list's row `row` (in the grid's order), from what is in memory.
    RowMark rowMark(int row) const;

    // The rows as the grid shows them, kept in memory, so they stay in sight while the server
    // of a shared list is away: the list as last read, in sequence-number order (the list
    // table's order while it is open). rowCount() grows before scanRecorded of a new row.
    int rowCount() const { return int(rows_.size()); }
    const CheckStorage::Row& row(int i) const { return rows_[size_t(i)]; }
    // This PC's scans that wait for the server, oldest first, as the queue holds them now; any
    // of them may reach the server at any time (queueChanged tells).
    std::vector<std::optional<qint64>> waitingScans() const;
    // The mark of a waiting scan of `bookId` (unknown only: it has no place among the scans yet).
    RowMark waitingMark(std::optional<qint64> bookId) const;

    // Rows in the list; 0 while it is closed.
    int count() const;
    // Deletes the row of sequence number `SNo`; false when there is none.
    bool remove(qint64 SNo);
    // Drops and re-creates the list, so numbering starts again at 1.
    void clear();
    // Asks the warning question first; true when the list was cleared.
    bool askAndClear();

    // The CSV exchange of the list through the save and open dialogs. The export writes the
    // whole list; the import merges by sequence number in one transaction, all or nothing.
    void exportCsv();
    void importCsv();
    void exportTo(const QString& fileName);
    void importFrom(const QString& fileName);

    // The shared list: true on the server kind.
    bool shared() const;
    // False while the server of a shared list is out of reach: the list is closed then, and
    // scans wait in the queue.
    bool online() const;
    // Brings in the rows the other PCs added since the list was read, without reading it
    // again; reads it again only when rows went away (another PC cleared or deleted). After
    // an outage, opens the list again once the server answers. Never throws: a server out of
    // reach makes the list wait offline. Nothing on a list of this PC alone.
    // The reading runs on a thread of its own and comes back as followed(); a server that
    // leaves it unanswered for NoAnswerMs takes the list offline, so the window never waits.
    void follow();
    // A reading of follow() is under way.
    bool following() const { return follower_ && follower_->busy(); }
    // The shared list is being read from the server (opening, or reading it again after an
    // outage or another PC's clearing): the grid shows what was read before, if anything.
    bool opening() const { return opening_ || connecting_; }
    // An edit or a deletion of a row is on its way to the server; the window waits for it
    // painted, with keys held.
    bool writing() const { return writing_; }
    // A call of the list is under way further down the stack and lets events through (an
    // opening or a write that waits for the server, a clearing, an import, a reader's file):
    // a scan from another source waits until it is done.
    bool busy() const { return busy_ || batch_ || opening() || writing_; }
    static constexpr qint64 NoAnswerMs = 4000;
    // Scans kept in the queue file, not yet on the server.
    int waiting() const;
    // Why they stay there although the server may be up (its refusal, the queue file, a
    // queue made for another server), in Japanese; empty when nothing but reach holds them.
    QString sendProblem() const;
    // Scans in the queue file made for another server or database, in Japanese; empty if none.
    QString queuedElsewhere() const;
    // Where the list is kept: the file, or the server and its database.
    QString location() const;
    // The queue file of a data folder, and how many scans wait in it (without opening a list).
    static inline const QString QueueFileName = QStringLiteral("chkQueue.txt");
    static int waitingIn(const QString& dataFolder);
    // Asks whether to close the window (or to end the program) while `waiting` scans wait in
    // the queue; true when none waits or the answer is Yes.
    static bool mayLeaveWaiting(int waiting, bool endProgram);

    // The list as the window's grid shows it ("chkTBL", index "SNo").
    Table& list() { return FDTable1; }
    // The second view of the list that the CSV exchange works on.
    Table& csvTable() { return csvTB; }
    Connection& listConnection() { return FDConnectionCK; }
    // The library's book table ("Book", key "BOOK_ID") and its own read-only connection to
    // "Varov\VelNdata.db3" in the data folder, or to the server database.
    Table& library() { return *bookTB; }
    Connection& libraryConnection() { return UniConnection1; }
    // True while the library is open, so scans are checked against it.
    bool lookupReady() const { return LookupReady; }
    // Why the library is not read, when it is not; the change listeners hear when it changes.
    const LibraryState& libraryState() const { return libraryState_; }
    // Tries again to read a library that could not be read; true when it is read now.
    bool retryLibrary();

Q_SIGNALS:
    // Every scan's outcome, in the order of the scans: after its row is committed (or queued),
    // or when it could not be recorded.
    void scanRecorded(const ScanOutcome& outcome);
    // count(), progress() or the rows' marks changed other than by this PC's scan: the list or
    // the library opened, a row deleted or edited, the list cleared or imported, other PCs'
    // scans came in, the server went away.
    void listChanged();
    // online() or waiting() may have changed.
    void queueChanged();
    // A reading of follow() came back and was taken in (or was out of date).
    void followed();

private:
    // Opens the list file's library when it is not open, with the columns it has, and counts
    // its books. (The shared list's library comes with its opening reading.)
    void openLibrary();
    void readLibrary(const QSet<QString>& columns);
    // The library failed while in use (the exception being handled): scans go on unchecked.
    void libraryFailed();
    // The shared list: made at the first opening, then its tables opened when it is online.
    // Makes the storage the data module's settings call for.
    void openStorage();
    // Opens the library and the list of a list file and tells the views.
    void openTables();
    // The shared list is opened by a reading on the follower's thread: made missing tables,
    // the whole list and the library. startOpening() asks for it (while the list stays as it
    // is), applyOpen() takes it in; waitForOpening() waits for it with the windows painted and
    // keys held, up to NoAnswerMs, so the first scans are checked against the library.
    void startOpening();
    void waitForOpening();
    void applyOpen(const ListFollower::Result& result);
    // The server went away: the list and the library close, and what they added up to stays.
    void goOffline();
    // What follow()'s reading brought, into the tally and the grid.
    void applyFollow(const ListFollower::Result& result);
    // Rows after the last one read, into the tally and the grid, in order.
    std::vector<std::pair<qint64, ScanTally::Scan>> addRows(const std::vector<CheckStorage::Row>& rows);
    // A row of the list's table, read from its field.
    qint64 currentSNo() const;
    void closeTables();
    // Reads every row of the list into the tally.
    void readList();
    // TableObserver, for the list
    void tableReset(Table&) override;
    void rowInserted(Table&, int row) override;
    void rowRemoved(Table&, int row) override;
    void rowChanged(Table&, int row) override;

    // Checks one digit string against the library and fills what the outcome says of the book.
    void lookUp(ScanOutcome& outcome);
    // Appends and commits (or queues) the row of `outcome`, filling in its number, which scan
    // of the number it is, and the new count.
    void record(ScanOutcome& outcome);
    // What the lookup learnt of the scanned book, into the tally.
    void noteLookup(const ScanOutcome& outcome);
    // Runs `work` with the list closed and opens it again afterwards, also after an error. On
    // the shared list, `work` runs on another thread and the list is read again by an opening.
    void withListClosed(const std::function<void()>& work);
    void reopenShared();

    // The shared list's grid shows rows_; its edits and deletions are sent by another thread.
    void serveTableFromMemory(bool on);
    void writeToServer(const std::function<void()>& statement);
    // rows_ changed here: the tally counts them again.
    void retally();
    TDM& dm_;
    // The connections, before the tables on them, so they outlive them.
    Connection FDConnectionCK;
    Connection UniConnection1;
    Table FDTable1;
    Table csvTB;
    // Made again at each opening, as libraries differ in the columns they have.
    std::unique_ptr<Table> bookTB;
    bool LookupReady = false;
    LibraryState libraryState_;
    ScanTally tally_;
    ShelfWatch shelfWatch_; // this PC's scans in call-number order
    bool recording_ = false; // the list's new row is a scan that record() tallies itself
    qint64 lastSNo_ = 0; // the last row of the list read into the tally
    std::vector<CheckStorage::Row> rows_; // the rows read into the tally, in order
    int follows_ = 0;
    // A follow as soon as the sender has delivered this PC's scan, so that the grid shows its
    // row as stored without waiting for the next round of follow().
    QTimer followSoon_;
    int soonTries_ = 0;
    static constexpr int FollowSoonMs = 200, FollowSoonTries = 15;
    static constexpr int CheckEvery = 4; // follow() takes the fingerprint every fourth time
    static constexpr qint64 LateRows = 64; // rows below the last one read that follow() reads again
    qint64 generation_ = 0;                // the list's generation when it was read
    qint64 checkedSNo_ = 0, checkedSum_ = 0; // the fingerprint of the rows up to checkedSNo_
    bool tablesMade_ = false;              // the storage's tables were made since it opened
    bool wanted_ = false;                  // open() was called, close() not since
    bool opening_ = false;                 // an opening reading is under way
    bool connecting_ = false;              // the data module connects to the server
    quint64 openings_ = 0;                 // opening readings asked for, to tell stale ones
    QEventLoop* openWait_ = nullptr;       // waitForOpening()'s loop, while it waits
    QString openRefusal_;                  // why the server refused the last opening
    QElapsedTimer refusedAt_;
    static constexpr qint64 RefusedRetryMs = 30000; // an opening refused is tried again after
    const ListFollower::Result* readAlready_ = nullptr; // an opening's rows, for readList()
    bool busy_ = false;    // an import, a clearing or a write works on the list
    bool batch_ = false;   // scanAll() works through a reader's file
    bool writing_ = false; // an edited or deleted row is on its way
    int offlineCount_ = 0; // the list's rows when its server went away
    // The shared list's library, for scans that never wait for the server.
    LibraryCopy libraryCopy_;
    bool libraryCopied_ = false;
    // This PC's scans of each number in the queue or on their way back from the server: a
    // repeat is told at scan time. Emptied when a reading began with the queue empty.
    std::unordered_map<qint64, int> pendingScans_;
    quint64 readings_ = 0;                // whole readings of the list, to tell stale follows
    std::function<void(Connection&)> serverSetup_; // points a connection at the shared list
    std::unique_ptr<ListFollower> follower_; // the shared list's reader off this thread
    std::unique_ptr<CheckStorage> storage_; // last: its sender stops before the rest goes
};
