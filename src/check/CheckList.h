#pragma once

#include "check/ScanOutcome.h"
#include "check/ScanTally.h"
#include "data/Connection.h"
#include "data/Table.h"

#include <QSet>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class SharedList;
class TDM;

// The check list of a stock-taking: the scans in `chkTBL` of the data module's check-list
// connection, the library's book table they are checked against, and the CSV exchange of the
// list. Views show list() and listen to the scans; every question goes through ui().
//
// The list's own table events (afterOpen, afterPost, afterDelete) are left to the view that
// shows it; the core reports through its scan listeners.
//
// What the scans add up to (repeats, progress, the marks of the rows) is kept in memory: read
// once when the list and the library open, then kept current per scan, and read again after
// any other change of the list (a delete, an edit in the grid, clearing, an import).
//
// When the main database is on the server (database kind 2), the list is the one all PCs
// share there (SharedList) and the library is the server's: follow() brings in the other PCs'
// scans, and scans that cannot reach the server wait in a queue file of the data folder.
class CheckList : private TableObserver {
public:
    using ScanListener = std::function<void(const ScanOutcome&)>;
    using ChangeListener = std::function<void()>;

    explicit CheckList(TDM& dm);
    ~CheckList();
    CheckList(const CheckList&) = delete;
    CheckList& operator=(const CheckList&) = delete;

    // Creates the list when it is missing, opens the library lookup when the library file is
    // there (lookupReady() tells) and opens the list. Harmless when repeated, so a library put
    // in place meanwhile is picked up. On the server kind, opens the main database first when
    // it is not open (with the server dialog after a failure).
    void open();
    // Posts a change pending in the list (an edit in the grid), then closes the list and the
    // library. The check-list connection stays open; it belongs to the data module.
    void close();

    // One scan as typed: the scan rule, the check against the library, the row appended and
    // committed, then the listeners told. A number the library does not know, and any ISBN
    // barcode, raise the alert; a code typed into it is the next scan, in order. When a row
    // cannot be recorded the listeners are told (outcome.recorded false) and the error is
    // thrown. A repeat is announced by its sound after the listeners heard it.
    void scan(const QString& typed);

    // Codes from a handheld reader's file, in order, through the same scan rule and library
    // check as typed ones, in one transaction: all are recorded or, after an error, none. No
    // alert is raised and no listener hears them one by one (the change listeners hear the
    // list once); the outcomes say what each came to. `progress` hears how many are done.
    // Refused with a DbError on the shared list, whose scans go to the server one by one.
    std::vector<ScanOutcome> scanAll(const QStringList& codes,
                                     const std::function<void(qsizetype)>& progress = {});

    // Listeners hear every scan's outcome, in the order of the scans. Returns the id that
    // removeScanListener() takes.
    int addScanListener(ScanListener listener);
    void removeScanListener(int id);
    // Listeners hear when progress() and the rows' marks changed other than by a scan: the
    // list or the library opened, a row deleted or edited, the list cleared or imported.
    int addChangeListener(ChangeListener listener);
    void removeChangeListener(int id);

    // Called after a scan of a number the list already held, with its outcome, for the
    // program's short repeat sound; nothing when empty.
    std::function<void(const ScanOutcome&)> repeatSound;

    // Distinct held books of the library in the list, out of all held.
    CheckProgress progress() const { return tally_.progress(); }
    // The mark of the list's row `row` (in the grid's order), from what is in memory.
    RowMark rowMark(int row) const;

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
    bool shared() const { return shared_ != nullptr; }
    // False while the server of a shared list is out of reach: the list is closed then, and
    // scans wait in the queue.
    bool online() const;
    // Brings in the rows the other PCs added since the list was read, without reading it
    // again; reads it again only when rows went away (another PC cleared or deleted). After
    // an outage, opens the list again once the server answers. Never throws: a server out of
    // reach makes the list wait offline. Nothing on a list of this PC alone.
    void follow();
    // Scans kept in the queue file, not yet on the server.
    int waiting() const;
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
    // The library's book table ("Book", key "BOOK_ID") and its own read-only connection to
    // "Varov\VelNdata.db3" in the data folder.
    Table& library() { return *bookTB; }
    Connection& libraryConnection() { return UniConnection1; }
    // True while the library is open, so scans are checked against it.
    bool lookupReady() const { return LookupReady; }

private:
    // Opens the library when it is not open, with the columns it has, and counts its books.
    void openLibrary();
    void readLibrary(const QSet<QString>& columns);
    // The shared list: made at the first opening, then its tables opened when it is online.
    void openShared();
    void openSharedTables();
    // The server went away: the list and the library close, and what they added up to stays.
    void goOffline();
    // The shared list's rows after the last one read, into the tally and the grid, in order.
    std::vector<std::pair<qint64, ScanTally::Scan>> takeNewRows();
    void closeTables();
    // Reads every row of the list into the tally.
    void readList();
    void listChanged();
    // TableObserver, for the list
    void tableReset(Table&) override;
    void rowInserted(Table&, int row) override;
    void rowRemoved(Table&, int row) override;
    void rowChanged(Table&, int row) override;

    // Checks one digit string against the library and fills what the outcome says of the book.
    void lookUp(ScanOutcome& outcome);
    // Appends and commits the row of `outcome`, filling in its number and the new count.
    void record(ScanOutcome& outcome);
    void recordShared(ScanOutcome& outcome);
    // What the lookup learnt of the scanned book, into the tally.
    void noteLookup(const ScanOutcome& outcome);
    void notify(const ScanOutcome& outcome);
    // Runs `work` with the list closed and opens it again afterwards, also after an error.
    void withListClosed(const std::function<void()>& work);

    TDM& dm_;
    Connection UniConnection1; // before the tables on it, so it outlives them
    Table FDTable1;
    Table csvTB;
    // Made again at each opening, as libraries differ in the columns they have.
    std::unique_ptr<Table> bookTB;
    bool LookupReady = false;
    ScanTally tally_;
    bool recording_ = false; // the list's new row is a scan that record() tallies itself
    std::map<int, ScanListener> listeners_;
    std::map<int, ChangeListener> changeListeners_;
    int nextListenerId_ = 1;
    qint64 lastSNo_ = 0; // the last row of the list read into the tally
    int follows_ = 0;
    static constexpr int CountEvery = 10; // follow() counts the rows every tenth time
    int offlineCount_ = 0;                // the list's rows when its server went away
    std::unique_ptr<SharedList> shared_;  // last: it gives the list's connection back at the end
};
