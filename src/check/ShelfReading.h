#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>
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

// `walk` in scan order; books without a call number are left out by the caller. O(n log n),
// and linear for the books that stand in order.
std::vector<Misplaced> findMisplaced(const std::vector<Book>& walk);

// The same over a walk held elsewhere: `walk.size()`, `walk.key(i)` (a QByteArrayView of the
// sort key) and `walk.sameShelf(i, j)` of the books by index.
template <typename Walk> std::vector<Misplaced> findMisplacedIn(const Walk& walk);

// ---- implementation ----

namespace detail {

// Keys compare byte by byte, as QByteArray does.
inline bool keyLess(QByteArrayView a, QByteArrayView b) {
    const qsizetype n = std::min(a.size(), b.size());
    const int c = n > 0 ? std::memcmp(a.data(), b.data(), size_t(n)) : 0;
    return c < 0 || (c == 0 && a.size() < b.size());
}

// The books of one run [first, last) that stand right: a longest non-decreasing sequence,
// found from the end of the run so that, among equally long ones, the earlier books stay.
template <typename Walk>
void standingRight(const Walk& walk, size_t first, size_t last, std::vector<size_t>& tails,
                   std::vector<size_t>& previous, std::vector<size_t>& right) {
    // Going backwards, a non-increasing sequence; tails[k] ends the best one of length k + 1.
    tails.clear();
    previous.assign(last - first, SIZE_MAX);
    const auto below = [&](size_t t, QByteArrayView k) { return keyLess(walk.key(t), k); };
    for (size_t i = last; i-- > first;) {
        const QByteArrayView key = walk.key(i);
        // A book in order extends the longest sequence: the tails fall, so only the last one
        // needs looking at.
        auto at = tails.end();
        if (!tails.empty() && below(tails.back(), key))
            at = std::upper_bound(tails.begin(), tails.end(), key,
                                  [&](QByteArrayView k, size_t t) { return below(t, k); });
        if (at != tails.begin())
            previous[i - first] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    right.clear();
    for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX; i = previous[i - first])
        right.push_back(i); // ascending: the chain runs forward from the last tail
}

} // namespace detail

template <typename Walk> std::vector<Misplaced> findMisplacedIn(const Walk& walk) {
    std::vector<Misplaced> out;
    std::vector<size_t> tails, previous, right;
    const size_t size = walk.size();
    size_t first = 0;
    while (first < size) {
        size_t last = first + 1;
        while (last < size && walk.sameShelf(last, first))
            ++last;
        detail::standingRight(walk, first, last, tails, previous, right);
        size_t r = 0;
        for (size_t i = first; i < last; ++i) {
            if (r < right.size() && right[r] == i) {
                ++r;
                continue;
            }
            Misplaced m{i, std::nullopt, std::nullopt, 0};
            const auto above = std::upper_bound(
                right.begin(), right.end(), walk.key(i),
                [&](QByteArrayView k, size_t t) { return detail::keyLess(k, walk.key(t)); });
            if (above != right.begin())
                m.after = *(above - 1);
            if (above != right.end())
                m.before = *above;
            if (m.before && i > *m.before)
                m.placesOff = qint64(i - *m.before);
            else if (m.after && i < *m.after)
                m.placesOff = qint64(*m.after - i);
            out.push_back(m);
        }
        first = last;
    }
    return out;
}

} // namespace ShelfReading
