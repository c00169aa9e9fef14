#pragma once

#include "check/ScanOutcome.h"
#include "util/CallNumber.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <map>
#include <optional>
#include <vector>

// Shelf reading while scanning: follows this PC's recent run of scans and tells, scan by scan,
// which books stand out of call-number order and between which scanned books each belongs.
//
// The books standing right are a longest non-decreasing sequence of the run's call numbers,
// kept with patience sorting (O(log n) a scan). A scan that does not extend it is out of order
// at once when it would push several books aside; when it would push only a few (up to
// MaxBlock), the next scans decide: if the run goes on after the books it would push aside,
// the scan was out of place; if the run goes on after it, those books were (a block moved
// together). Among equally long sequences the books scanned first stay. A scan of another
// shelf (CallNumberOrder::shelf) starts a new run; a book scanned again in a run is ignored.
class AppSettings;

class ShelfWatch {
public:
    struct Book {
        qint64 id = 0;
        QString callNumber;
    };
    struct Note {
        Book book;
        std::optional<Book> after, before; // the scanned books it belongs between
        bool current = false;              // the book of this scan
    };

    static constexpr int MaxBlock = 3;
    static constexpr int MaxRun = 20000; // a longer run starts again

    explicit ShelfWatch(CallNumberOrder order = CallNumberOrder()) : order_(std::move(order)) {}

    // The books this scan shows out of place, in scan order; none for a book without a call
    // number.
    std::vector<Note> scan(qint64 id, const QString& callNumber);
    void reset();
    // Follows a recorded scan of a known book and puts the notes into it, when the setting
    // shelf.check is on; the word heads follow shelf.wordHeads.
    void observe(ScanOutcome& outcome, const AppSettings& settings);

    // 「配架確認：この本は 913-ア-1 と 913-ウ-3 の間の本です」
    static QString text(const Note& note);

private:
    struct Entry {
        Book book;
        QByteArray key;
        int previous = -1; // the entry before it in its best sequence
        int length = 0;
        bool standing = false; // counted as standing right, a neighbour for the notes
        bool noted = false;
    };

    // The run ended: what still waited is out of place.
    std::vector<Note> endRun();
    void stand(int i);
    void note(int i, bool current, std::vector<Note>& notes);
    Note noteOf(int i, bool current) const;

    CallNumberOrder order_;
    QString wordHeads_; // the setting order_ was made from
    // shelf.check and shelf.wordHeads as last read, and AppSettings::generation() then.
    quint64 settingsRead_ = 0;
    bool checkOn_ = true;
    QString headsRead_;
    QString shelf_;
    std::vector<Entry> run_;
    std::vector<int> tails_; // tails_[k]: the entry with the smallest key ending a length k + 1
    int best_ = -1;          // the end of the longest sequence kept, the earliest one
    std::vector<int> waiting_;
    std::multimap<QByteArray, int> standing_;
    QHash<qint64, int> seen_;
};
