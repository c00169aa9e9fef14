// Why a holding was not confirmed: the walks along the shelves and the loans tell a book that
// went back to the shelf behind the walker, a stretch nobody walked, and a book that was not
// there. One table of shelves, walks and loans.
#include "check/MissingReasons.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <string>

namespace {

using Reason = MissingReasons::Reason;

// 10:00 of a school day, and minutes after it.
qint64 at(int minutes) {
    return QDateTime(QDate(2026, 12, 18), QTime(10, 0)).toMSecsSinceEpoch() +
           qint64(minutes) * 60 * 1000;
}

struct Scan {
    size_t book;
    std::uint32_t walker;
    qint64 at;
};
struct Loan {
    size_t book;
    bool now;
    qint64 returned;
};

// The reasons of the books as one letter each: "." scanned, "L" on loan, "R" returned after
// the walk, "S" skipped, "M" missing.
std::string judged(size_t books, const std::vector<Scan>& scans, const std::vector<Loan>& loans,
                   std::vector<MissingReasons::Stretch>* rescan = nullptr) {
    MissingReasons::Walks walks(books);
    for (const Loan& l : loans)
        walks.setLoan(l.book, l.now, l.returned);
    for (const Scan& s : scans)
        walks.add(s.book, s.walker, s.at);
    const MissingReasons r = MissingReasons::judge(walks);
    if (rescan)
        *rescan = r.rescan();
    std::string out;
    for (const Reason reason : r.reasons())
        out += ".LRSM"[int(reason)];
    return out;
}

// A walker scanning `books` one after another, a minute apart from `start`.
std::vector<Scan> walk(std::initializer_list<size_t> books, std::uint32_t walker = 0,
                       int start = 0) {
    std::vector<Scan> scans;
    for (const size_t b : books)
        scans.push_back({b, walker, at(start++)});
    return scans;
}

std::vector<Scan> operator+(std::vector<Scan> a, const std::vector<Scan>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(MissingReasons, TellsWhyEachHoldingWasNotConfirmed) {
    const qint64 midnight = QDateTime(QDate(2026, 12, 18), QTime(0, 0)).toMSecsSinceEpoch();
    const struct {
        const char* name;
        std::vector<Scan> scans;
        std::vector<Loan> loans;
        const char* expected;
    } cases[] = {
        {"the walker passed its place", walk({0, 1, 3, 4}), {}, "..M.."},
        {"walking the shelf backwards", walk({4, 3, 1, 0}), {}, "..M.."},
        {"a book scanned twice running is one place", walk({0, 1, 1, 3, 4}), {}, "..M.."},
        {"on loan now", walk({0, 1, 3, 4}), {{2, true, 0}}, "..L.."},
        {"returned before the walk came by",
         walk({0, 1, 3, 4}, 0, 30),
         {{2, false, at(10)}},
         "..M.."},
        {"returned between the scans of its neighbours",
         walk({0, 1, 3, 4}, 0, 30),
         {{2, false, at(31) + 30000}},
         "..R.."},
        {"returned after the walk", walk({0, 1, 3, 4}, 0, 30), {{2, false, at(120)}}, "..R.."},
        {"returned that day, stamped with the date only",
         walk({0, 1, 3, 4}),
         {{2, false, midnight}},
         "..R.."},
        {"the walk broke at its place", walk({0, 1}) + walk({3, 4}, 1, 5), {}, "..S.."},
        {"two PCs meeting at it", walk({0, 1}, 0) + walk({4, 3}, 1), {}, "..S.."},
        {"a pause of twenty minutes at it", walk({0, 1}) + walk({3, 4}, 0, 21), {}, "..S.."},
        {"a pause of five minutes is no break", walk({0, 1}) + walk({3, 4}, 0, 6), {}, "..M.."},
        {"rows without a time (CSV): the order alone",
         {{0, 9, 0}, {1, 9, 0}, {3, 9, 0}, {4, 9, 0}},
         {{2, false, at(500)}},
         "..M.."},
        {"rows without a time where the walk broke",
         {{0, 9, 0}, {1, 9, 0}, {3, 8, 0}, {4, 8, 0}},
         {},
         "..S.."},
        {"at the start of the shelves, no neighbour before", walk({1, 2, 3, 4}), {}, "S...."},
        {"at the end, no neighbour after", walk({0, 1, 2, 3}), {}, "....S"},
        {"three books lost between two scans", walk({0, 4}), {}, ".MMM."},
        {"four books between two scans are a stretch passed over", walk({0, 5}), {}, ".SSSS."},
        {"books on loan in the gap count for nothing", walk({0, 5}), {{2, true, 0}}, ".MLMM."},
        {"nothing scanned at all", {}, {}, "SSSSS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string e = c.expected;
        EXPECT_EQ(judged(e.size(), c.scans, c.loans), e);
    }
}

// The stretches to walk again are the gaps with a book that may have been skipped, between
// their scanned neighbours; walking one again (its neighbours one after the other) clears it.
TEST(MissingReasons, RescanningAStretchClearsItsDoubt) {
    std::vector<MissingReasons::Stretch> rescan;
    const auto broken = walk({0, 1}) + walk({4, 5, 7, 8}, 1, 5);
    EXPECT_EQ(judged(9, broken, {{6, true, 0}}, &rescan), "..SS..L..");
    ASSERT_EQ(rescan.size(), 1u);
    EXPECT_EQ(rescan[0].first, 2u);
    EXPECT_EQ(rescan[0].last, 3u);
    EXPECT_EQ(rescan[0].before, std::optional<size_t>(1));
    EXPECT_EQ(rescan[0].after, std::optional<size_t>(4));

    // The stretch walked again by another reader, one book found.
    EXPECT_EQ(judged(9, broken + walk({1, 3, 4}, 2, 60), {{6, true, 0}}, &rescan), "..M...L..");
    EXPECT_TRUE(rescan.empty());
}

} // namespace
