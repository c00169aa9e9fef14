#pragma once

#include "check/ScanOutcome.h"
#include "check/ShelfCatalogue.h"
#include "check/ShelfNote.h"
#include "util/CallNumber.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

class AppSettings;

// Shelf reading while scanning: follows one walker's run of scans and tells, scan by scan,
// which books stand out of call-number order and between which books each belongs.
//
// The books standing right are the longest non-decreasing sequence of the run's call numbers,
// the one that keeps the earliest scans among equally long ones: the books the results name
// under 配架違い for the same run. The sequence changes only when it grows, and then from the
// new book backwards until it meets the old one, so a scan costs O(log n) but where a block of
// books turns out to be the one out of place.
//
// Every book left out is noted when it is left out. The note is sure when no later scan can
// bring the book back: that would take books that belong between it and the end of the run,
// more of them than the books that stand there now would lose, and the catalogue says how
// many such books could still come. Otherwise the note says it is not sure; each later scan
// looks again, and the note is confirmed, or taken back once the book stands right after all
// (the books before it were a block out of place). When the run ends (another shelf), every
// note left open is confirmed. Without a catalogue nothing can be ruled out, so notes stay
// unsure until the run ends or the sequence changes.
//
// A run is the scans of one shelf (CallNumberOrder::shelf); a book scanned again in a run is
// ignored.
class ShelfWatch {
public:
    using Note = ShelfNote;

    static constexpr int MaxRun = 20000; // a longer run starts again
    // Unsure notes looked at again at every scan; those beyond wait for the sequence to change
    // or the run to end. Bounds the work of one scan.
    static constexpr int MaxTracked = 64;

    explicit ShelfWatch(CallNumberOrder order = CallNumberOrder()) : order_(std::move(order)) {}

    // The library's call numbers; null for none. Read again at the next scan.
    void setCatalogue(std::shared_ptr<const ShelfCatalogue> catalogue);

    // What this scan shows, in the order to say it; none for a book without a call number.
    std::vector<Note> scan(qint64 id, const QString& callNumber, const QString& title = {});
    // Forgets the run, without notes.
    void reset();
    // Follows a recorded scan of a known book and puts the notes into it, when the setting
    // shelf.check is on; the word heads follow shelf.wordHeads.
    void observe(ScanOutcome& outcome, const AppSettings& settings);

private:
    enum class State { Standing, Unsure, Sure };
    struct Entry {
        qint64 id = 0;
        QString callNumber, title;
        QByteArray key;
        int pile = 0; // the longest non-decreasing sequence ending here is pile + 1 long
        State state = State::Standing;
        int rank = -1;    // in the catalogue's order; -1 when the catalogue lacks the book
        int tracked = -1; // in tracked_, while unsure and looked at
    };
    // An unsure note looked at again: the longest sequence that starts at its book, kept with
    // the smallest last key per length.
    struct Tracked {
        int entry = 0;
        std::vector<QByteArray> tails;
    };
    // The catalogue in this watch's order: call numbers sorted, and which of them this run has
    // seen (a Fenwick tree), to count the books still to come between two keys.
    struct Index {
        std::vector<QByteArray> keys;
        std::vector<QString> callNumbers;
        std::vector<qint64> ids;
        QHash<qint64, int> rankOf;
        std::vector<int> seen;
        std::vector<int> marked; // ranks marked in `seen`, undone when the run ends
    };

    void startRun(const QString& shelf, std::vector<Note>& notes);
    void grow(int x, std::vector<Note>& notes);
    void leaveOut(int i, bool current, std::vector<Note>& notes);
    void standAgain(int i, std::vector<Note>& notes);
    // Longest sequence that starts at each entry of [from, end of run), by entry.
    std::vector<int> longestFrom(int from) const;
    void track(int i);
    void untrack(int i);
    void lookAgain(std::vector<Note>& notes);
    bool sure(int i, int longestThrough) const;
    // Books of the catalogue with a key in [from, to) not yet scanned in this run; unbounded
    // without a catalogue.
    qint64 stillToCome(const QByteArray& from, const QByteArray& to) const;
    Note noteOf(int i, ShelfNote::Kind kind, bool current) const;
    void buildIndex();
    void mark(int rank);

    CallNumberOrder order_;
    QString wordHeads_; // the setting order_ was made from
    // shelf.check and shelf.wordHeads as last read, and AppSettings::generation() then.
    quint64 settingsRead_ = 0;
    bool checkOn_ = true;
    QString headsRead_;

    std::shared_ptr<const ShelfCatalogue> catalogue_;
    bool indexStale_ = true;
    std::unique_ptr<Index> index_;

    QString shelf_;
    std::vector<Entry> run_;
    std::vector<std::vector<int>> piles_; // entries by pile, in scan order: keys decreasing
    std::vector<int> standing_;           // the sequence standing right, by position
    std::vector<Tracked> tracked_;
    int unsure_ = 0; // entries in State::Unsure
    QHash<qint64, int> seen_;
};
