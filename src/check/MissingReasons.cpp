/*
 * Works out why books without a scan were not confirmed. The caller first fills a Walks with loan
 * states and, in the list's order, with scans; each walker's scans are numbered as they arrive.
 * The judging then groups the scans by book, goes through the shelf order gap by gap, compares the
 * scans of the two neighbours of each gap, and gives a reason to each book in it. Gaps that look
 * passed over also become stretches to walk again.
 */
#include "check/MissingReasons.h"

#include <QDateTime>
#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t NoBook = std::numeric_limits<std::uint32_t>::max();
constexpr qint64 DayMs = 24 * 60 * 60 * 1000;

// A return stamped at midnight is a date without a time: it counts from the end of that day.
qint64 returnTime(qint64 at) {
    // Zero or a negative time means no return, and 0 is what the judging tests for.
    if (at <= 0)
        return 0;
    // The clock time is read in local time. A return stamped 5 May 00:00 becomes 5 May
    // 23:59:59.999, so a walk at 10:00 that day still comes before it.
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(at);
    return stamp.time() == QTime(0, 0) ? at + DayMs - 1 : at;
}

} // namespace

MissingReasons::Walks::Walks(size_t books) : books_(books) {}

void MissingReasons::Walks::setLoan(size_t book, bool onLoanNow, qint64 returnedAt) {
    books_[book].onLoan = onLoanNow;
    books_[book].returnedAt = returnTime(returnedAt);
}

void MissingReasons::Walks::add(size_t book, std::uint32_t walker, qint64 at) {
    // The walker key is used as an index, so a large key makes the table that long. New places
    // start at step 0 with no last book.
    if (walker >= walkers_.size())
        walkers_.resize(size_t(walker) + 1, {0, NoBook});
    auto& [next, last] = walkers_[walker];
    // Leaving before the step is advanced keeps the first scan's time and does not widen the
    // distance between neighbours.
    if (last == book)
        return; // scanned twice running: one place in the walk
    last = std::uint32_t(book);
    scans_.push_back({std::uint32_t(book), {walker, next++, at}});
    // This count must equal the book's entries in scans_, because the judging sizes each book's
    // slice from it.
    ++books_[book].scans;
}

const char16_t* MissingReasons::text(Reason reason) {
    switch (reason) {
    case Reason::OnLoan:
        return u"貸出中";
    case Reason::ReturnedAfter:
        return u"点検後に返却";
    case Reason::Skipped:
        return u"読み漏れの疑い";
    case Reason::Missing:
        return u"不明";
    case Reason::None:
        break;
    }
    return u"";
}

MissingReasons MissingReasons::judge(const Walks& walks) {
    const size_t n = walks.books_.size();
    // Each book's scans together, in the list's order.
    std::vector<std::uint32_t> first(n + 1, 0);
    // Running totals of the scan counts: 2, 0, 1 scans give 0, 2, 2, 3, so the third book owns the
    // one pass at index 2.
    for (size_t i = 0; i < n; ++i)
        first[i + 1] = first[i] + walks.books_[i].scans;
    std::vector<Pass> passes(walks.scans_.size());
    {
        std::vector<std::uint32_t> fill(first.begin(), first.end() - 1);
        for (const Walks::Scan& s : walks.scans_)
            passes[fill[s.book]++] = s.pass;
    }
    const auto passesOf = [&](size_t book) {
        return std::pair(passes.begin() + first[book], passes.begin() + first[book + 1]);
    };

    MissingReasons out;
    out.reasons_.assign(n, Reason::None);
    size_t i = 0;
    while (i < n) {
        if (walks.books_[i].scans > 0) {
            ++i;
            continue;
        }
        // The gap of books not scanned, and its neighbours.
        const size_t a = i;
        while (i < n && walks.books_[i].scans == 0)
            ++i;
        const size_t b = i - 1;
        const std::optional<size_t> before = a > 0 ? std::optional(a - 1) : std::nullopt;
        const std::optional<size_t> after = i < n ? std::optional(i) : std::nullopt;

        bool passed = false; // the neighbours follow one another in a walk
        qint64 passedAt = 0; // when the walk came by the gap; 0 unknown
        const auto earlier = [](qint64 x, qint64 y) {
            return x <= 0 ? y : y <= 0 ? x : std::min(x, y);
        };
        if (before && after) {
            const auto [p0, p1] = passesOf(*before);
            const auto [q0, q1] = passesOf(*after);
            for (auto p = p0; p != p1; ++p)
                for (auto q = q0; q != q1; ++q) {
                    // The steps are unsigned, so the smaller is taken from the larger; a plain
                    // difference would wrap round when the shelf was walked backwards.
                    const std::uint32_t apart =
                        p->step > q->step ? p->step - q->step : q->step - p->step;
                    const bool next = p->walk == q->walk && apart <= MaxSteps;
                    // A pause can only be told when both times are known; otherwise the steps
                    // alone decide.
                    const bool paused = p->at > 0 && q->at > 0 && std::abs(q->at - p->at) > PauseMs;
                    if (next && !paused) {
                        const qint64 at = earlier(p->at, q->at);
                        // Several pairs may qualify, for example after a rescan; the earliest
                        // known time is kept.
                        passedAt = passed ? earlier(passedAt, at) : at;
                        passed = true;
                    }
                }
        }
        // Without a walk past the gap, the earliest known scan of either neighbour stands in as
        // the time to compare returns with.
        if (!passed)
            for (const std::optional<size_t>& side : {before, after})
                if (side) {
                    const auto [p0, p1] = passesOf(*side);
                    for (auto p = p0; p != p1; ++p)
                        passedAt = earlier(passedAt, p->at);
                }
        size_t lost = 0; // books of the gap that should have been on the shelf
        for (size_t k = a; k <= b; ++k) {
            const Walks::Book& book = walks.books_[k];
            Reason& r = out.reasons_[k];
            if (book.onLoan)
                r = Reason::OnLoan;
            else if (book.returnedAt > 0 && passedAt > 0 && book.returnedAt > passedAt)
                r = Reason::ReturnedAfter;
            else {
                r = Reason::Missing;
                ++lost;
            }
        }
        // With LongestLoss at 3, a passed gap of five books with one on loan has 4 lost and is
        // Skipped; with two on loan it has 3 and they stay Missing. A gap with nothing lost is not
        // walked again.
        const bool skipped = lost > 0 && (!passed || lost > LongestLoss);
        if (skipped)
            for (size_t k = a; k <= b; ++k)
                if (out.reasons_[k] == Reason::Missing)
                    out.reasons_[k] = Reason::Skipped;
        if (skipped)
            out.rescan_.push_back({a, b, before, after});
    }
    return out;
}
