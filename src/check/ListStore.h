#pragma once

#include "check/LibraryIndex.h"
#include "check/LibraryState.h"
#include "check/ListBackup.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class TDM;
class Table;

// The check list's table as the family's programs know it: the statement that makes it (so a
// file made here, a list or a copy of one, is a list file to them), and its fields as the CSV
// of the list writes and reads them on either kind of list.
namespace CheckListTable {
extern const QString Create;
void declareFields(Table& table);
} // namespace CheckListTable

// One row of the check list (chkTBL).
struct ListRow {
    qint64 SNo = 0;
    std::optional<qint64> bookId;
    bool operator==(const ListRow&) const = default;
};

// What a scan keeps beside its row, in a table of ours next to chkTBL (chkScan): who scanned it
// (the walker: 16 hex digits of the PC, then 16 of the session or device) and when
// (milliseconds since 1970, UTC). Rows without it (from CSV, or from older programs) have
// neither.
struct ScanMark {
    QByteArray client;
    qint64 at = 0;
};

// A scan kept by the store that is not in the list yet: it waits for a server.
struct WaitingScan {
    quint64 ticket = 0;
    std::optional<qint64> bookId;
    bool operator==(const WaitingScan&) const = default;
};

// Read-only access to a list and its library for the results, the shelf reading and the
// history, on connections of the reader's own: made where the list is open, used on any one
// thread.
class ListReader {
public:
    virtual ~ListReader() = default;
    // The library's database; where the list is in the same database, the same connection.
    virtual Connection& library() = 0;
    // The list's database; null when there is no list to read.
    virtual Connection* list() = 0;
    // The list as the notes and errors name it.
    virtual QString listName() const = 0;
    // What tells one stock-take from the next: the same from the list's first scan until it is
    // cleared, whatever is scanned, edited or deleted meanwhile (the first row, its time, and
    // where the list keeps one, its generation). Empty for an empty or missing list.
    virtual QByteArray signature() = 0;
};

// Where a check list is kept: a file of this PC (LocalListStore) or the list that several PCs
// share on a server (ServerListStore). The check list works through this alone, so what differs
// between the two lives behind it.
//
// What a store does on its own (the rows other PCs add, a change finished on another thread,
// the server's reach) it tells by its signals, in order, on the thread it lives on. A change
// asked of it is told by the same signals, at once or once it is done; a failure there is
// thrown at once or told by failed().
class ListStore : public QObject {
    Q_OBJECT
public:
    // How a scan was kept: in the list with its number, or waiting with a ticket (SNo 0), to
    // come back as delivered().
    struct Stored {
        qint64 SNo = 0;
        quint64 ticket = 0;
    };

    using QObject::QObject;

    // Where the data module's settings keep the check list now (its kind, and the file or the
    // server and database): a store made for another place is made again.
    static QString placeOf(TDM& dm);
    // The store for that place.
    static std::unique_ptr<ListStore> make(TDM& dm);

    // Makes the list's tables when they are missing and reads the list and the library:
    // opened() and libraryRead() tell what was read. Harmless while open.
    virtual void open() = 0;
    // Never waits: work under way on another thread is left to end on its own.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;

    // A reading of the library is under way that scans should wait for (they would not be
    // checked against it otherwise).
    virtual bool libraryComing() const = 0;

    // Keeps one scan, on disk before this returns; throws DbError when it cannot.
    virtual Stored store(std::optional<qint64> bookId, const ScanMark& mark) = 0;
    // Keeps every scan or, after an error (thrown), none. `progress` hears how many are done.
    virtual std::vector<Stored> storeAll(const std::vector<std::optional<qint64>>& bookIds,
                                         const std::vector<ScanMark>& marks,
                                         const std::function<void(qsizetype)>& progress) = 0;
    // rowRemoved() or rowEdited() tells.
    virtual void removeRow(qint64 SNo) = 0;
    virtual void editRow(qint64 SNo, std::optional<qint64> bookId) = 0;
    // Empties the list for everybody; numbering starts again at 1. A copy of a list that holds
    // rows is kept first (ListBackup; copyKept() tells), and without it the list stays as it
    // is. readAgain() tells.
    virtual void clear() = 0;
    // Brings the rows of `copy` back into the list, which must be empty (ListBackup::restore);
    // readAgain() tells.
    virtual void restore(const ListBackup::Copy& copy) = 0;
    // What clearing the list drops, for the question before it: 「606 件の点検データをすべて
    // 削除します。」
    virtual QString clearingDrops(int rows) const {
        return QStringLiteral("%1 件の点検データをすべて削除します。").arg(rows);
    }
    // Why a copy does not go back into a list that holds `rows` rows.
    virtual QString notEmptyText(qint64 rows) const { return ListBackup::notEmptyText(rows, false); }
    // Brings a CSV file of the list in, all or nothing; readAgain() tells.
    virtual void importCsv(const QString& fileName) = 0;
    // Writes the whole list as CSV; exported() tells.
    virtual void exportCsv(const QString& fileName) = 0;
    // Reads the library again; libraryRead() tells.
    virtual void readLibraryAgain() = 0;
    // Reads the library again when it may have changed since it was read (a file put in place
    // or written by another program); for window activations.
    virtual void refresh() {}

    virtual std::unique_ptr<ListReader> reader() = 0;
    // Where the list is kept, for the window.
    virtual QString location() const = 0;
    // What the window says of the list besides its rows (its server's reach, scans that wait,
    // work under way on another thread); empty when there is nothing to say.
    virtual QString statusText() const { return {}; }
    // The list is being read or written on another thread: the grid shows what was read
    // before.
    virtual bool working() const { return false; }
    // Scans kept here that are not in the list yet, oldest first.
    virtual std::vector<WaitingScan> waiting() const { return {}; }

Q_SIGNALS:
    // The whole list, after open() (and after a server came back).
    void opened(const std::vector<ListRow>& rows);
    void libraryRead(std::shared_ptr<const LibraryIndex> library, const LibraryState& state);
    // Rows after the last one told, in order: other PCs' scans, and this PC's waiting scans
    // once they reached the list.
    void rowsArrived(const std::vector<ListRow>& rows);
    // A waiting scan reached the list as row SNo (its row comes with rowsArrived()).
    void delivered(quint64 ticket, qint64 SNo);
    void rowRemoved(qint64 SNo);
    void rowEdited(qint64 SNo, std::optional<qint64> bookId);
    // The whole list again: cleared, imported, or changed elsewhere in a way rows arriving do
    // not tell (rows deleted or edited by another PC).
    void readAgain(const std::vector<ListRow>& rows);
    void exported(const QString& fileName);
    // The copy clear() kept before it emptied the list (none for a list without rows).
    void copyKept(const std::optional<ListBackup::Copy>& copy);
    void waitingChanged();
    // statusText() or working() changed.
    void statusChanged();
    // A change asked of the store failed on another thread; the list is as it was.
    void failed(const QString& message);
    // The user gave up opening the list (Cancel in the server dialog): the program is to end,
    // as the data module ends it after its own server dialog.
    void abandoned();
};
