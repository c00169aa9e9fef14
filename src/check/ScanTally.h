#pragma once

#include "check/LibraryIndex.h"
#include "check/ScanOutcome.h"

#include <QtGlobal>
#include <memory>
#include <optional>
#include <unordered_map>

// What the grid marks on a row of the list.
struct RowMark {
    bool unknown = false; // a number the library does not know, or no number at all
    bool repeat = false;  // not the first scan of its number
};

// What the scans of a list add up to, kept in memory so that a scan costs the same however
// long the list is: for every number scanned, how often and the sequence number of its first
// scan; and, held against the library, how many different held books have been scanned.
class ScanTally {
public:
    // The library the scans are held against; none: nothing is known or unknown, no progress.
    void setLibrary(std::shared_ptr<const LibraryIndex> library);
    bool hasLibrary() const { return library_ != nullptr; }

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

    CheckProgress progress() const { return {library_ != nullptr, held_, confirmed_}; }
    RowMark markOf(std::optional<qint64> bookId, qint64 SNo) const;

private:
    bool isHeld(qint64 bookId) const;
    struct Book {
        qint64 firstSNo = 0;
        int scans = 0;
    };
    std::unordered_map<qint64, Book> books_;
    std::shared_ptr<const LibraryIndex> library_;
    qint64 held_ = 0;
    qint64 confirmed_ = 0;
};
