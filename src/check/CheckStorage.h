#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

class Connection;
class Table;

// Where a check list is kept: the list file of this PC (ListFile), or the list that several
// PCs share on the library's server (SharedList). The check list works through this alone,
// so what differs between the two lives behind it. A storage points the check list's two
// connections (the list's and the library's) where it keeps them.
class CheckStorage {
public:
    struct Row {
        qint64 SNo = 0;
        std::optional<qint64> bookId;
    };

    virtual ~CheckStorage() = default;
    CheckStorage(const CheckStorage&) = delete;
    CheckStorage& operator=(const CheckStorage&) = delete;

    // True for the list that several PCs share.
    virtual bool shared() const = 0;
    // Where the list is kept, for the window.
    virtual QString location() const = 0;
    // Creates the list's tables when they are missing.
    virtual void createTables() = 0;
    // Empties the list; numbering starts again at 1.
    virtual void clear() = 0;
    // Stores one scan of the digits the scan rule kept, through `list` (the list's table)
    // where the storage writes there. The row's SNo, or 0 when the scan waits in a queue.
    virtual qint64 store(Table& list, const QString& digits) = 0;
    // Brings the lines of a CSV file of the list into it, in the transaction the caller holds,
    // through `csvTable` (a second view of the list).
    virtual void importCsv(const QString& fileName, Table& csvTable) = 0;

    // The rows after sequence number `SNo`, in order, read on the list's connection (the same
    // statements serve a file and a server, the list named as the database stores it).
    std::vector<Row> rowsAfter(qint64 SNo) { return rowsAfter(list_, SNo); }
    static std::vector<Row> rowsAfter(Connection& list, qint64 SNo);

    // ---- what following the other PCs' changes compares ----
    // A number that changes whenever the list is cleared; 0 where nobody else clears it.
    virtual qint64 generation() { return 0; }
    // Whether generation() tells a clearing: false where the login could not make its table.
    // Set by whoever made the tables (createTables(), or a reading on another connection).
    virtual bool hasGeneration() const { return false; }
    virtual void setHasGeneration(bool) {}
    // A sum over the rows up to `SNo` that changes when any of them is edited or deleted, and
    // the same up to `newSNo`, in one reading; zeros where nobody else changes the list.
    struct Fingerprint {
        qint64 upTo = 0;
        qint64 all = 0;
    };
    virtual Fingerprint fingerprint(qint64 SNo, qint64 newSNo) {
        Q_UNUSED(SNo)
        Q_UNUSED(newSNo)
        return {};
    }

    // ---- a list whose server may go away; a list file is always there ----
    // False after the server was lost, until backOnline(): nothing on the list's connection is
    // to be used then, and scans wait in the queue.
    virtual bool online() const { return true; }
    virtual void goOffline() {}
    // True when the server answers again since goOffline().
    virtual bool serverAnswers() const { return true; }
    virtual void backOnline() {}
    // Scans kept in the queue, not yet in the list.
    virtual int waiting() const { return 0; }
    // Why waiting scans do not go out although the server may be up, for the window; empty
    // when nothing but reach holds them.
    virtual QString problem() const { return {}; }
    // Scans in the queue made for another server or database, which are not sent from here.
    virtual QString queuedElsewhere() const { return {}; }
    // The numbers of those scans, oldest first (none for a scan without a number).
    virtual std::vector<std::optional<qint64>> waitingBooks() const { return {}; }

protected:
    explicit CheckStorage(Connection& list) : list_(list) {}
    Connection& list_;
};
