#include "check/ShelfReading.h"

#include <algorithm>

namespace ShelfReading {

namespace {

// The books of one run [first, last) that stand right: a longest non-decreasing sequence,
// found from the end of the run so that, among equally long ones, the earlier books stay.
std::vector<size_t> standingRight(const std::vector<Book>& walk, size_t first, size_t last) {
    // Going backwards, a non-increasing sequence; tails[k] ends the best one of length k + 1.
    std::vector<size_t> tails;
    std::vector<size_t> previous(last - first, SIZE_MAX);
    for (size_t i = last; i-- > first;) {
        const QByteArray& key = walk[i].key;
        const auto at = std::upper_bound(tails.begin(), tails.end(), key,
                                         [&](const QByteArray& k, size_t t) {
                                             return walk[t].key < k;
                                         });
        if (at != tails.begin())
            previous[i - first] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<size_t> right;
    right.reserve(tails.size());
    for (size_t i = tails.empty() ? SIZE_MAX : tails.back(); i != SIZE_MAX;
         i = previous[i - first])
        right.push_back(i);
    return right; // ascending: the chain runs forward from the last tail
}

} // namespace

std::vector<Misplaced> findMisplaced(const std::vector<Book>& walk) {
    std::vector<Misplaced> out;
    size_t first = 0;
    while (first < walk.size()) {
        size_t last = first + 1;
        while (last < walk.size() && walk[last].shelf == walk[first].shelf)
            ++last;
        const std::vector<size_t> right = standingRight(walk, first, last);
        size_t r = 0;
        for (size_t i = first; i < last; ++i) {
            if (r < right.size() && right[r] == i) {
                ++r;
                continue;
            }
            Misplaced m{i, std::nullopt, std::nullopt, 0};
            const auto above = std::upper_bound(
                right.begin(), right.end(), walk[i].key,
                [&](const QByteArray& k, size_t t) { return k < walk[t].key; });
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
