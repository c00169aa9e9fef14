#pragma once

#include "check/ScanOutcome.h"
#include "data/Connection.h"
#include "data/Table.h"

#include <QString>
#include <functional>
#include <map>

class TDM;

// The check list of a stock-taking: the scans in `chkTBL` of the data module's check-list
// connection, the library's book table they are checked against, and the CSV exchange of the
// list. Views show list() and listen to the scans; every question goes through ui().
//
// The list's own table events (afterOpen, afterPost, afterDelete) are left to the view that
// shows it; the core reports through its scan listeners.
class CheckList {
public:
    using ScanListener = std::function<void(const ScanOutcome&)>;

    explicit CheckList(TDM& dm);
    ~CheckList();
    CheckList(const CheckList&) = delete;
    CheckList& operator=(const CheckList&) = delete;

    // Creates the list when it is missing, opens the library lookup when the library file is
    // there (lookupReady() tells) and opens the list. Harmless when repeated, so a library put
    // in place meanwhile is picked up.
    void open();
    // Posts a change pending in the list (an edit in the grid), then closes the list and the
    // library. The check-list connection stays open; it belongs to the data module.
    void close();

    // One scan as typed: the scan rule, the check against the library, the row appended and
    // committed, then the listeners told. A number the library does not know raises the "not
    // registered" alert; a code typed into it is the next scan, in order. When a row cannot be
    // recorded the listeners are told (outcome.recorded false) and the error is thrown.
    void scan(const QString& typed);

    // Listeners hear every scan's outcome, in the order of the scans. Returns the id that
    // removeScanListener() takes.
    int addScanListener(ScanListener listener);
    void removeScanListener(int id);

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

    // The list as the window's grid shows it ("chkTBL", index "SNo").
    Table& list() { return FDTable1; }
    // The second view of the list that the CSV exchange works on.
    Table& csvTable() { return csvTB; }
    // The library's book table ("Book", key "BOOK_ID") and its own read-only connection to
    // "Varov\VelNdata.db3" in the data folder.
    Table& library() { return bookTB; }
    Connection& libraryConnection() { return UniConnection1; }
    // True while the library is open, so scans are checked against it.
    bool lookupReady() const { return LookupReady; }

private:
    // Checks one digit string against the library and fills what the outcome says of the book.
    void lookUp(ScanOutcome& outcome);
    // Appends and commits the row of `outcome`, filling in its number and the new count.
    void record(ScanOutcome& outcome);
    void notify(const ScanOutcome& outcome);
    // Runs `work` with the list closed and opens it again afterwards, also after an error.
    void withListClosed(const std::function<void()>& work);

    TDM& dm_;
    Connection UniConnection1; // before the tables on it, so it outlives them
    Table FDTable1;
    Table csvTB;
    Table bookTB;
    bool LookupReady = false;
    std::map<int, ScanListener> listeners_;
    int nextListenerId_ = 1;
};
