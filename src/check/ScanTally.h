#pragma once

#include "check/ScanOutcome.h"

#include <QtGlobal>
#include <optional>
#include <unordered_map>

// What the grid marks on a row of the list.
struct RowMark {
    bool unknown = false; // a number the library does not know, or no number at all
    bool repeat = false;  // not the first scan of its number
};

// What the scans of a list add up to, kept in memory so that a scan costs the same however
// long the list is: for every number, how often it was scanned and the sequence number of its
// first scan; whether the library knows it and holds it; and how many different held books
// have been scanned. Filled once from the library and the list, then kept current per scan.
class ScanTally {
public:
    // Forgets the library: nothing is known or unknown any more, there is no progress.
    void clearLibrary();
    // Starts a library with no books; then each of its books is added.
    void startLibrary();
    bool hasLibrary() const { return hasLibrary_; }
    // A book of the library as a lookup found it: held or not, or absent (nullopt) when the
    // library does not know the number. Ignored without a library.
    void setLibraryBook(qint64 bookId, std::optional<bool> held);

    // Forgets every scan.
    void clearList();
    struct Scan {
        int scanNumber = 0; // 1 for the first scan of the number; 0 without a number
        qint64 firstSNo = 0;
    };
    // One row of the list; rows come in sequence-number order.
    Scan addScan(std::optional<qint64> bookId, qint64 SNo);
    // How often `bookId` was scanned so far, and its first scan's sequence number.
    Scan scansOf(qint64 bookId) const;

    CheckProgress progress() const;
    RowMark markOf(std::optional<qint64> bookId, qint64 SNo) const;

private:
    enum class InLibrary : quint8 { No, Held, NotHeld };
    struct Book {
        qint64 firstSNo = 0;
        int scans = 0;
        InLibrary inLibrary = InLibrary::No;
    };
    // Drops the entries that say nothing any more.
    template <typename Predicate> void eraseIf(Predicate empty);

    std::unordered_map<qint64, Book> books_;
    bool hasLibrary_ = false;
    qint64 held_ = 0;
    qint64 confirmed_ = 0;
};
