#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// Shelf reading over a walk of the shelves: the books in the order they were scanned, which is
// the order they stand in. A run is the scans of one shelf (CallNumberOrder::shelf); scanning
// on into another class starts the next run. In each run the books of the longest
// non-decreasing sequence of call numbers stand right; the others are the fewest books to move.
// Where several sequences are equally long, the books scanned first are kept.
namespace ShelfReading {

struct Book {
    QByteArray key; // CallNumberOrder::key
    QString shelf;  // CallNumberOrder::shelf
};

struct Misplaced {
    size_t index; // of the book in the walk
    // The books standing right that it belongs between, as indexes into the walk; none at the
    // start or the end of its run.
    std::optional<size_t> after, before;
    // Books standing between it and its place.
    qint64 placesOff = 0;
};

// `walk` in scan order; books without a call number are left out by the caller. O(n log n).
std::vector<Misplaced> findMisplaced(const std::vector<Book>& walk);

} // namespace ShelfReading
