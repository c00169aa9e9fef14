#pragma once

#include "check/LibraryIndex.h"
#include "check/LibraryState.h"
#include "check/ListStore.h"
#include "check/ScanOutcome.h"
#include "check/ScanTally.h"
#include "check/ShelfWatch.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

class TDM;

// The check list of a stock-taking, as a scan means it: the scan rule, the check against the
// library, the alerts a scan calls for, what the scans add up to (repeats, progress, the
// marks of the rows), the shelf walk of every reader, the rows and the scans that wait for a
// server. Where the list is kept is its ListStore's business (a file of this PC, or a list on
// a server that several PCs share); nothing here depends on which.
//
// Views show rowCount()/row() and waitingScans() and follow the signals: a scan, or rows other
// PCs added, is one rowsInserted; a deleted or edited row its own signal; a reset only when the
// list was cleared, imported or changed by others in a way that new rows do not tell. The core
// asks no question about a scan itself: its outcome says which alert it calls for.
class CheckList : public QObject {
    Q_OBJECT
public:
    explicit CheckList(TDM& dm, QObject* parent = nullptr);
    ~CheckList() override;
    CheckList(const CheckList&) = delete;
    CheckList& operator=(const CheckList&) = delete;

    // Opens the list where the data module's settings keep it (making the store when they
    // changed), and reads the library. Harmless when repeated: a library put in place or
    // changed meanwhile is read again.
    void open();
    // Never waits: a server's work under way is left to end on its own.
    void close();

    // One scan as typed: the scan rule, the check against the library, the row kept, the
    // shelf note. A number the library does not know, and any ISBN barcode, call for the alert
    // (outcome.alert), which the caller shows once this returns; a code typed into it is the
    // next scan, with `fromAlert`. `walker` names another reader (a tablet): its scans are a
    // walk of their own; empty for the reader at this PC. A row that cannot be kept comes back
    // with recorded false and the error, with the code to keep.
    ScanOutcome scan(const QString& typed, bool fromAlert = false, const QByteArray& walker = {});
    // Codes from a handheld reader's file, in order, through the same scan rule and library
    // check as typed ones, kept all or (after an error, thrown) none. No alert is raised; the
    // outcomes say what each came to. `progress` hears how many are kept. `times` are when the
    // codes were scanned (ms since 1970, 0 unknown; none given: all unknown, for they were
    // scanned before they reached the PC); `walker` names the reader whose walk they are.
    std::vector<ScanOutcome> scanAll(const QStringList& codes,
                                     const std::function<void(qsizetype)>& progress = {},
                                     const std::vector<qint64>& times = {},
                                     const QByteArray& walker = "file");
    // The library is being read: a scan now would not be checked against it, so the window
    // holds scans until librarySettled().
    bool libraryPending() const;

    // Distinct held books of the library in the list, out of all held.
    CheckProgress progress() const { return tally_.progress(); }

    // The list's rows in sequence-number order, kept in memory: they stay in sight while the
    // server of a shared list is away.
    int rowCount() const { return int(rows_.size()); }
    const ListRow& row(int i) const { return rows_[size_t(i)]; }
    RowMark rowMark(int row) const;
    // Scans kept but not in the list yet (they wait for a server), oldest first.
    const std::vector<WaitingScan>& waitingScans() const { return waiting_; }
    RowMark waitingMark(int i) const;
    // Rows in the list, and scans waiting.
    int count() const { return rowCount(); }
    int waiting() const { return int(waiting_.size()); }

    // Deletes the row of sequence number `SNo`; false when there is none.
    bool remove(qint64 SNo);
    // Sets the book number of row `SNo` (none: empty).
    void edit(qint64 SNo, std::optional<qint64> bookId);
    // Empties the list for everybody; numbering starts again at 1. A copy of a list that holds
    // rows is kept first (ListBackup, lastCopy()); without it the list stays.
    void clear();
    // Asks the warning question first (いいえ the default); true when the list is cleared.
    bool askAndClear();
    // The copy the last clear() kept, if it kept one.
    const std::optional<ListBackup::Copy>& lastCopy() const { return lastCopy_; }
    // Brings the rows of `copy` back into the list, which must be empty (ListBackup::restore).
    void restore(const ListBackup::Copy& copy);
    // Codes from a reader's file are being kept: another scan waits until they are in.
    bool busy() const { return batch_; }

    // The CSV exchange of the list through the save and open dialogs. The export writes the
    // whole list; the import merges it in, all or nothing.
    void exportCsv();
    void importCsv();
    void exportTo(const QString& fileName);
    void importFrom(const QString& fileName);

    // Where the list is kept, and what the window says of it besides its rows.
    QString location() const;
    QString statusText() const;
    // The list is being read or written on another thread.
    bool working() const;
    // Why scans are not checked against the library, when they are not.
    const LibraryState& libraryState() const { return libraryState_; }
    bool lookupReady() const { return library_ != nullptr; }
    // The library as read, shared with work on other threads; null while it is not read.
    std::shared_ptr<const LibraryIndex> library() const { return library_; }
    // Reads the library again when it could not be read; true when it is read now.
    bool retryLibrary();

    // The store, while the list is open (tests, and the results' reader).
    ListStore* store() const { return store_.get(); }
    // Read-only access to the list and its library for the results and the history.
    std::unique_ptr<ListReader> reader();

    // The queue file of a data folder, and how many scans wait in it (without opening a list).
    static inline const QString QueueFileName = QStringLiteral("chkQueue.txt");
    static int waitingIn(const QString& dataFolder);
    // Asks whether to close the window (or to end the program) while `waiting` scans wait in
    // the queue; true when none waits or the answer is Yes.
    static bool mayLeaveWaiting(int waiting, bool endProgram);

Q_SIGNALS:
    // Every scan's outcome, in the order of the scans, once it is kept (or could not be).
    void scanRecorded(const ScanOutcome& outcome);
    // Rows first..last of the list are new (at its end).
    void rowsInserted(int first, int last);
    // Row `row` is to go, then it is gone.
    void rowAboutToBeRemoved(int row);
    void rowRemoved(int row);
    void rowChanged(int row);
    // Any other change of the rows or the waiting scans: read them again.
    void rowsReset();
    // Waiting scans first..last are new (at the end); or they are to go, then they are gone.
    void waitingInserted(int first, int last);
    void waitingAboutToBeRemoved(int first, int last);
    void waitingRemoved(int first, int last);
    // The oldest waiting scan reached the list: it is now the list's newest row, in the same
    // place among the views' rows.
    void waitingBecameRow();
    // A waiting scan reached the list as row SNo.
    void scanDelivered(qint64 SNo);
    // count(), progress(), libraryState(), location() or statusText() may have changed.
    void stateChanged();
    // The library reading is over (read or not): scans held meanwhile may go.
    void librarySettled();
    // A change of the list done on another thread failed; the list is as it was.
    void problem(const QString& message);
    // The user gave up opening the list (Cancel in the server dialog): the program is to end.
    void abandoned();

private:
    // Makes the store the settings call for, when there is none or they changed.
    void makeStore();
    void lookUp(ScanOutcome& outcome) const;
    // The client id of a walker: this PC's 16 hex digits, then 16 of the session or device.
    QByteArray clientOf(const QByteArray& walker) const;
    ShelfWatch& watchOf(const QByteArray& walker);
    void record(ScanOutcome& outcome, const QByteArray& walker);

    // What the store tells.
    void takeRows(const std::vector<ListRow>& rows);
    void rowsArrived(const std::vector<ListRow>& rows);
    void delivered(quint64 ticket, qint64 SNo);
    void rowRemovedThere(qint64 SNo);
    void rowEditedThere(qint64 SNo, std::optional<qint64> bookId);
    void libraryRead(std::shared_ptr<const LibraryIndex> library, const LibraryState& state);
    void waitingChangedThere();
    void retally();
    // This session's waiting scans of each number, for telling a repeat at scan time.
    void forgetPending(quint64 ticket);
    int rowOf(qint64 SNo) const;
    // Takes waiting scans first..last out, telling the views before and after.
    void dropWaiting(int first, int last);

    TDM& dm_;
    std::unique_ptr<ListStore> store_;
    QString place_; // where the store keeps the list (ListStore::placeOf)
    QByteArray pc_, session_;

    std::shared_ptr<const LibraryIndex> library_;
    LibraryState libraryState_;
    bool libraryRead_ = false; // since the list opened
    bool settling_ = false;    // librarySettled() not told since the list opened
    ScanTally tally_;
    std::unordered_map<QByteArray, ShelfWatch> watches_; // each reader's walk
    std::shared_ptr<const ShelfCatalogue> shelves_;      // the library's call numbers, for them
    std::vector<ListRow> rows_;
    std::vector<WaitingScan> waiting_;
    // This session's scans not in rows_ yet: by ticket (their book, and their row once the
    // server told it), and how many of each number.
    struct Pending {
        std::optional<qint64> bookId;
        qint64 SNo = 0;
    };
    std::map<quint64, Pending> pending_;
    std::unordered_map<qint64, int> pendingBooks_;
    std::optional<ListBackup::Copy> lastCopy_;
    bool batch_ = false; // scanAll() is keeping a reader's file
};
