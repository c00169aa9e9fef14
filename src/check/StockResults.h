#pragma once

#include "check/MissingReasons.h"
#include "util/CallNumber.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

// The results of a stock-take: the check list held against the library's books, for a scope
// of the holdings (Holdings.h). Computed from the library database and the check list, files
// opened read-only or the shared list and the library on a server; nothing is ever written.
//
// Sections:
//   Missing, OnLoan      holdings in scope that were not scanned, not on loan / on loan,
//                        in shelf order (CallNumberOrder, then BOOK_ID);
//   LoanedButFound       scanned books on loan (a return that was not processed);
//   WithdrawnButFound    scanned books with haikiF or sakujoF set;
//   OutOfScope           scanned holdings of another storage place or class than the scope;
//   Unknown              scanned numbers the library does not know (a scan without a number
//                        is one row with an empty number);
//   Repeated             numbers scanned more than once;
//   Misplaced            scanned books out of call-number order on their shelf (ShelfReading):
//                        the fewest books to move, in scan order, each with where it belongs.
//                        Each PC's scans are a walk of their own where the list keeps which PC
//                        made a row (chkScan, or chkPC of older programs); rows of no known
//                        PC are one walk;
//   Rescan               the unconfirmed books of each stretch of shelf a walk may have
//                        skipped (読み漏れの疑い) or that came back after it (点検後に返却), in
//                        shelf order, each with its range (below).
// The loan and withdrawn sections hold every scanned book of that kind, wherever it belongs,
// because the fact concerns the book's record, not the shelf. The scanned sections are in the
// order of the first scan of each number, and every row carries all its sequence numbers.
// A book is on loan when it has a kashibo row with kashiFlg set or its kashidashiF is set.
// A scanned book lent after its last scan (kashidashibi later than the scan's time) left the
// shelf after it was seen: it is confirmed and not listed as 貸出中なのに棚にあった.
//
// Each unconfirmed holding has a reason (MissingReasons), told from the walks along the
// shelves of the holdings in scope, with the scans' walkers and times (chkScan) and the loans'
// dates; Rescan lists, per stretch of shelf the walks may have skipped, its books not found:
// the ranges to walk again, from the scanned book before the stretch to the one after it.
class Connection;
class ListReader;

class StockResults {
public:
    struct Scope {
        enum class Kind { All, Place, NdcClass };
        Kind kind = Kind::All;
        qint64 value = 0; // the HKN_ID, or the class 0 to 9 (NDC_ID / 100)

        static Scope all() { return {}; }
        static Scope place(qint64 hknId) { return {Kind::Place, hknId}; }
        static Scope ndcClass(int ndcClass) { return {Kind::NdcClass, ndcClass}; }
    };

    enum class Section {
        Missing,
        OnLoan,
        LoanedButFound,
        WithdrawnButFound,
        OutOfScope,
        Unknown,
        Repeated,
        Misplaced,
        Rescan
    };
    static constexpr int SectionCount = 9;
    static constexpr std::array<Section, SectionCount> Sections = {
        Section::Missing,    Section::OnLoan,  Section::LoanedButFound, Section::WithdrawnButFound,
        Section::OutOfScope, Section::Unknown, Section::Repeated,       Section::Misplaced,
        Section::Rescan};

    enum class Column {
        Scans,
        Number,
        Title,
        Author,
        CallNumber,
        Place,
        State,
        ScanCount,
        Between, // Misplaced: the books it belongs between
        Off,     // Misplaced: how many books stand between it and its place
        Reason,  // Missing, OnLoan, Rescan: why it was not confirmed
        Range    // Rescan: the stretch of shelf to walk again
    };

    struct Row {
        QString number; // the book number as stored; empty for a scan without one
        QString title, author, callNumber, place;
        QString state;             // WithdrawnButFound: "廃棄", "削除" or "廃棄・削除"
        std::vector<qint64> scans; // sequence numbers (SNo), ascending; scanned sections only
        QString between;           // Misplaced: "913-ア-1 (No.12) と 913-ウ-3 (No.15) の間"
        qint64 placesOff = 0;      // Misplaced
        QString reason;            // Missing, OnLoan, Rescan: 不明, 読み漏れの疑い, ...
        QString range;             // Rescan: "913-ア-1 から 913-ア-9 まで"
    };

    // Holdings of the scope, for the whole and per NDC class.
    struct Count {
        qint64 held = 0;
        qint64 confirmed = 0; // scanned
        qint64 onLoan = 0;    // not scanned and on loan
        qint64 missing() const { return held - confirmed - onLoan; }
        // Confirmed in percent of held, 0 when nothing is held.
        double percent() const { return held > 0 ? 100.0 * double(confirmed) / double(held) : 0.0; }
    };

    struct Place {
        qint64 id;
        QString name;
    };

    // Throws DbError with a message for the user when the library database is missing or
    // cannot be read. A missing list, or a library without HKN or kashibo, is no error: the
    // results are computed without it and notes() says so. `order` is the shelf order of the
    // call numbers (the word heads set in AppSettings).
    static StockResults compute(const QString& libraryFile, const QString& listFile,
                                const Scope& scope,
                                const CallNumberOrder& order = CallNumberOrder());
    // The same over two open connections (the library's and the list's; one connection for
    // both where they are in one database). Each is read in one read transaction.
    static StockResults compute(Connection& library, Connection& list, const Scope& scope,
                                const CallNumberOrder& order = CallNumberOrder());
    // The same over a list's reader (its own connections: files, or the server database in one
    // snapshot), so any thread may call it.
    static StockResults compute(ListReader& reader, const Scope& scope,
                                const CallNumberOrder& order = CallNumberOrder());
    // Whether compute() works out the reasons and the rescan list (on unless turned off): off,
    // the results are as before them, for measuring what they cost.
    static void judgeReasons(bool on);
    // The storage places for choosing a scope: the rows of HKN and any other HKN_ID the books
    // use, in HKN_ID order. Throws DbError like compute().
    static std::vector<Place> places(const QString& libraryFile);
    static std::vector<Place> places(ListReader& reader);
    // The statements compute() runs, for running the same reads elsewhere: the connection's
    // settings, then the reads of the library, then the read of the list attached as schema
    // "ck". The rows are held against each other in memory, whatever the scope.
    static QStringList statements(const QString& libraryFile, const QString& listFile,
                                  const Scope& scope);

    const Scope& scope() const { return scope_; }
    // "すべての所蔵", "保管場所「一般書架」", "分類「9 文学」"
    const QString& scopeLabel() const { return scopeLabel_; }
    // The rows of a section. The results hold them compactly (the texts as the databases gave
    // them, a row as the places of its book and scans) and make a row when it is asked for, so
    // a window or an export over a large section makes only what it shows or writes:
    size_t count(Section section) const;
    Row row(Section section, size_t i) const;
    // One cell of a row: cell(row(section, i), column) without making the rest of the row.
    QString cell(Section section, size_t i, Column column) const;
    // Why the row's holding was not confirmed (Missing, OnLoan, Rescan; None elsewhere).
    MissingReasons::Reason reason(Section section, size_t i) const;
    // Every row of the section at once, made on first use and kept with the results.
    const std::vector<Row>& rows(Section section) const;
    const std::array<Count, 10>& classes() const { return classes_; }
    // The whole scope, books without a class included.
    const Count& total() const { return total_; }
    // What the library or the list lacked and how the results were computed without it.
    const QStringList& notes() const { return notes_; }
    // The numbers of the confirmed books (scanned holdings in scope), as a closed stock-take
    // keeps them; in number order.
    const std::vector<qint64>& confirmedBooks() const { return confirmedBooks_; }

    // The section's name as the windows and the exports show it.
    static QString title(Section section);
    static const std::vector<Column>& columns(Section section);
    static QString columnTitle(Column column);
    // The width in characters a view or a sheet gives the column.
    static int displayWidth(Column column);
    // Columns that hold whole numbers (written bare in CSV, as numbers in a workbook).
    static bool isNumeric(Column column);
    static QString cell(const Row& row, Column column);
    // "0 総記" ... "9 文学"
    static QString className(int ndcClass);

private:
    friend class StockComputation;
    struct Held;
    Scope scope_;
    QString scopeLabel_;
    std::shared_ptr<const Held> held_; // shared by copies: it never changes once computed
    std::array<Count, 10> classes_{};
    Count total_;
    QStringList notes_;
    std::vector<qint64> confirmedBooks_;
};
