#pragma once

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <vector>

// Why a holding was not confirmed, told from the walks along the shelves and the loans: the
// second search after a stock-take goes to the books that may be on the shelf after all.
//
// The books are given in shelf order (call-number order), each with whether it was scanned,
// whether it is on loan now and when its last loan ended. A scan belongs to a walk: the scans
// of one walker (a PC's reader in one session, a tablet, a handheld file) in the order they
// were made. Two books follow one another in a walk when a scan of the second comes at most
// MaxSteps scans of the walker after a scan of the first (or before it): the books scanned
// between them stand out of place on that shelf (a book scanned twice running counts once;
// numbers the library does not know are left out).
//
// For a holding that was not scanned, its neighbours are the nearest scanned books before and
// after it in shelf order (books on loan or not scanned between them are passed over, as the
// walk passes them):
//   OnLoan         on loan now;
//   ReturnedAfter  its last loan ended after the walk passed its place (the earlier scan of the
//                  neighbours): it went back to the shelf or the returns cart behind the
//                  walker; a return stamped with a date only counts from that day's end;
//   Skipped        its neighbours do not follow one another in any walk, or did so only after
//                  a pause of more than PauseMs, or it has a neighbour on one side only: the
//                  walk broke at its place, another walker took over, or nobody walked there;
//   Missing        both neighbours follow one another in a walk without a long pause, and
//                  at most LongestLoss books of the gap are neither on loan nor returned
//                  after: the walker passed its place and it was not there. A longer gap is
//                  Skipped: a stretch of shelf passed over, not that many books lost at once.
// Rescanning a stretch (its neighbours one after the other, in any walk) turns its Skipped
// books into Missing, or confirms those found.
class MissingReasons {
public:
    enum class Reason : std::uint8_t { None, OnLoan, ReturnedAfter, Skipped, Missing };

    static constexpr qint64 PauseMs = 10 * 60 * 1000;
    static constexpr size_t LongestLoss = 3;
    static constexpr std::uint32_t MaxSteps = 3; // two books out of place between neighbours

    // One scan of a book on the shelf: its walk, its place in the walk, its time (ms since
    // 1970; 0 unknown).
    struct Pass {
        std::uint32_t walk = 0;
        std::uint32_t step = 0;
        qint64 at = 0;
    };

    // The books in shelf order and their scans, built scan by scan in the list's order.
    class Walks {
    public:
        explicit Walks(size_t books);
        // The book's state: on loan now, and when its last loan ended (0: none). A return
        // stamped at midnight is taken as a date without a time.
        void setLoan(size_t book, bool onLoanNow, qint64 returnedAt);
        // A scan of the book at `book` in shelf order, in the list's order, by `walker` (any
        // small key; rows of no known walker share one). Scans of numbers the library does
        // not know, or of books outside the shelves judged, are not added: the walker went on
        // along the shelf all the same.
        void add(size_t book, std::uint32_t walker, qint64 at);
        size_t books() const { return books_.size(); }

    private:
        friend class MissingReasons;
        struct Book {
            qint64 returnedAt = 0;
            std::uint32_t scans = 0;
            bool onLoan = false;
        };
        struct Scan {
            std::uint32_t book;
            Pass pass;
        };
        std::vector<Book> books_;
        std::vector<Scan> scans_;
        // Per walker: its next step and the book of its last scan.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> walkers_;
    };

    // A stretch to walk again: the unconfirmed books first..last (shelf places) of one gap
    // between the scanned neighbours `before` and `after` (none at an end of the shelves).
    struct Stretch {
        size_t first = 0, last = 0;
        std::optional<size_t> before, after;
    };

    static MissingReasons judge(const Walks& walks);

    Reason reason(size_t book) const { return reasons_[book]; }
    const std::vector<Reason>& reasons() const { return reasons_; }
    // The stretches with a Skipped book, in shelf order.
    const std::vector<Stretch>& rescan() const { return rescan_; }

    // 貸出中, 点検後に返却, 読み漏れの疑い, 不明; empty for None.
    static const char16_t* text(Reason reason);

private:
    std::vector<Reason> reasons_;
    std::vector<Stretch> rescan_;
};
