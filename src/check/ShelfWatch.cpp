#include "check/ShelfWatch.h"

#include "data/AppSettings.h"

#include <algorithm>
#include <limits>

namespace {

// Books of the library passed over on the way to a book in place, when a note names the
// library's neighbours: bounds the work of a note on a very long block.
constexpr int MaxPassedOver = 4096;

} // namespace

namespace {

// Patience sorting of a non-decreasing sequence: tails[k] is the smallest last key of one
// k + 1 long.
void extend(std::vector<QByteArray>& tails, const QByteArray& key) {
    const auto at = std::upper_bound(tails.begin(), tails.end(), key);
    if (at == tails.end())
        tails.push_back(key);
    else
        *at = key;
}

} // namespace

void ShelfWatch::setCatalogue(std::shared_ptr<const ShelfCatalogue> catalogue) {
    catalogue_ = std::move(catalogue);
    indexStale_ = true;
}

void ShelfWatch::reset() {
    if (index_) {
        for (const int r : index_->marked)
            for (int i = r + 1; i < int(index_->seen.size()); i += i & -i)
                --index_->seen[size_t(i)];
        index_->marked.clear();
    }
    shelf_.clear();
    run_.clear();
    piles_.clear();
    standing_.clear();
    tracked_.clear();
    unsure_ = 0;
    seen_.clear();
}

void ShelfWatch::observe(ScanOutcome& outcome, const AppSettings& settings) {
    // An ISBN barcode's last digits name some book, not the one on the shelf.
    if (!outcome.recorded || outcome.check != ScanOutcome::Check::Known || !outcome.Book_ID ||
        outcome.isbn)
        return;
    // Read again only once a setting was written: a scan runs no settings query.
    if (const quint64 generation = AppSettings::generation(); generation != settingsRead_) {
        checkOn_ = settings.boolValue(AppSettings::ShelfCheck);
        headsRead_ = settings.value(AppSettings::ShelfWordHeads);
        settingsRead_ = generation;
    }
    if (!checkOn_)
        return;
    if (const QString& heads = headsRead_; heads != wordHeads_) {
        wordHeads_ = heads;
        reset(); // keys of another order do not compare with the run's
        order_ = CallNumberOrder::fromSetting(heads);
        indexStale_ = true;
    }
    outcome.shelfNotes = scan(*outcome.Book_ID, outcome.callNumber, outcome.title);
}

std::vector<ShelfWatch::Note> ShelfWatch::scan(qint64 id, const QString& callNumber,
                                               const QString& title) {
    const QString trimmed = callNumber.trimmed();
    if (trimmed.isEmpty())
        return {};
    if (indexStale_)
        buildIndex();
    std::vector<Note> notes;
    const QString shelf = CallNumberOrder::shelf(trimmed);
    if (!run_.empty() && (shelf != shelf_ || run_.size() >= size_t(MaxRun)))
        startRun(shelf, notes);
    if (seen_.contains(id))
        return notes;
    shelf_ = shelf;

    const int x = int(run_.size());
    seen_.insert(id, x);
    Entry e;
    e.id = id;
    e.callNumber = trimmed;
    e.title = title;
    e.key = order_.key(trimmed);
    if (index_) {
        e.rank = index_->rankOf.value(id, -1);
        if (e.rank >= 0)
            mark(e.rank);
    }
    // The first pile whose last key is above this one.
    const auto above = std::upper_bound(piles_.begin(), piles_.end(), e.key,
                                        [&](const QByteArray& k, const std::vector<int>& pile) {
                                            return k < run_[size_t(pile.back())].key;
                                        });
    e.pile = int(above - piles_.begin());
    run_.push_back(std::move(e));
    if (size_t(run_[size_t(x)].pile) == piles_.size())
        piles_.emplace_back();
    piles_[size_t(run_[size_t(x)].pile)].push_back(x);

    // Looked at again with this scan, before anything new is tracked.
    for (Tracked& t : tracked_)
        if (!(run_[size_t(x)].key < run_[size_t(t.entry)].key))
            extend(t.tails, run_[size_t(x)].key);

    if (size_t(run_[size_t(x)].pile) == standing_.size()) {
        grow(x, notes);
    } else {
        leaveOut(x, true, notes);
    }
    lookAgain(notes);
    return notes;
}

void ShelfWatch::startRun(const QString& shelf, std::vector<Note>& notes) {
    // Nothing scanned later can change the run that ended: what was unsure is sure.
    for (size_t i = 0; i < run_.size(); ++i)
        if (run_[i].state == State::Unsure)
            notes.push_back(noteOf(int(i), ShelfNote::Kind::Confirmed, false));
    reset();
    shelf_ = shelf;
}

// The sequence standing right is one longer, ending at x. It goes on from the old one when x
// comes after its last book; otherwise it is followed back from x, taking at each step the
// earliest book that can stand before, until it meets the old sequence: the earliest scans stay
// among equally long sequences, as in the results.
void ShelfWatch::grow(int x, std::vector<Note>& notes) {
    Entry& ex = run_[size_t(x)];
    ex.state = State::Standing;
    if (standing_.empty() || !(ex.key < run_[size_t(standing_.back())].key)) {
        standing_.push_back(x);
        return;
    }
    std::vector<int> chain{x};
    size_t position = standing_.size(); // of chain.back()
    while (position > 0) {
        const std::vector<int>& pile = piles_[position - 1];
        const QByteArray& key = run_[size_t(chain.back())].key;
        // The earliest entry of the pile with a key not above `key`: keys fall along a pile.
        const auto it = std::partition_point(pile.begin(), pile.end(),
                                             [&](int e) { return key < run_[size_t(e)].key; });
        const int candidate = *it;
        if (standing_[position - 1] == candidate)
            break;
        chain.push_back(candidate);
        --position;
    }
    const std::vector<int> displaced(standing_.begin() + qsizetype(position), standing_.end());
    standing_.resize(position);
    standing_.insert(standing_.end(), chain.rbegin(), chain.rend());

    // The books left out, each with the longest sequence through it.
    const std::vector<int> from = longestFrom(displaced.front());
    for (const int d : displaced) {
        const int through = run_[size_t(d)].pile + from[size_t(d - displaced.front())];
        const bool isSure = sure(d, through);
        run_[size_t(d)].state = isSure ? State::Sure : State::Unsure;
        if (!isSure) {
            ++unsure_;
            track(d);
        }
    }
    for (const int d : displaced)
        notes.push_back(noteOf(d,
                               run_[size_t(d)].state == State::Sure ? ShelfNote::Kind::Misplaced
                                                                    : ShelfNote::Kind::Unsure,
                               false));
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (*it != x)
            standAgain(*it, notes);
}

void ShelfWatch::leaveOut(int i, bool current, std::vector<Note>& notes) {
    Entry& e = run_[size_t(i)];
    // Nothing scanned after it yet: the longest sequence through it ends here.
    const bool isSure = sure(i, e.pile + 1);
    e.state = isSure ? State::Sure : State::Unsure;
    if (!isSure) {
        ++unsure_;
        track(i);
    }
    notes.push_back(
        noteOf(i, isSure ? ShelfNote::Kind::Misplaced : ShelfNote::Kind::Unsure, current));
}

void ShelfWatch::standAgain(int i, std::vector<Note>& notes) {
    Entry& e = run_[size_t(i)];
    if (e.state == State::Unsure)
        --unsure_;
    untrack(i);
    e.state = State::Standing;
    notes.push_back(noteOf(i, ShelfNote::Kind::TakenBack, false));
}

std::vector<int> ShelfWatch::longestFrom(int from) const {
    // Backwards, a non-increasing sequence: tails[k] is the largest first key of one k + 1
    // long.
    std::vector<int> out(run_.size() - size_t(from));
    std::vector<QByteArray> tails;
    for (int i = int(run_.size()) - 1; i >= from; --i) {
        const QByteArray& key = run_[size_t(i)].key;
        const auto at = std::partition_point(tails.begin(), tails.end(),
                                             [&](const QByteArray& t) { return !(t < key); });
        out[size_t(i - from)] = int(at - tails.begin()) + 1;
        if (at == tails.end())
            tails.push_back(key);
        else
            *at = key;
    }
    return out;
}

void ShelfWatch::track(int i) {
    if (tracked_.size() >= size_t(MaxTracked))
        return;
    Tracked t{i, {}};
    const QByteArray& key = run_[size_t(i)].key;
    for (size_t j = size_t(i) + 1; j < run_.size(); ++j)
        if (!(run_[j].key < key))
            extend(t.tails, run_[j].key);
    run_[size_t(i)].tracked = int(tracked_.size());
    tracked_.push_back(std::move(t));
}

void ShelfWatch::untrack(int i) {
    const int at = run_[size_t(i)].tracked;
    if (at < 0)
        return;
    run_[size_t(i)].tracked = -1;
    if (size_t(at) + 1 != tracked_.size()) {
        tracked_[size_t(at)] = std::move(tracked_.back());
        run_[size_t(tracked_[size_t(at)].entry)].tracked = at;
    }
    tracked_.pop_back();
}

void ShelfWatch::lookAgain(std::vector<Note>& notes) {
    std::vector<int> now;
    for (const Tracked& t : tracked_)
        if (sure(t.entry, run_[size_t(t.entry)].pile + 1 + int(t.tails.size())))
            now.push_back(t.entry);
    std::sort(now.begin(), now.end());
    for (const int i : now) {
        untrack(i);
        run_[size_t(i)].state = State::Sure;
        --unsure_;
        notes.push_back(noteOf(i, ShelfNote::Kind::Confirmed, false));
    }
}

// Sure when the books that could still come between the book and the end of the run are too
// few to make a sequence through it as long as the one standing: each would add at most one
// book to it, while books after the end of the run add as much to the one standing. Where
// both would be equally long, the earlier scans stay, so one more book at least is needed.
bool ShelfWatch::sure(int i, int longestThrough) const {
    const qint64 behind = qint64(standing_.size()) - longestThrough;
    const qint64 needed = std::max<qint64>(behind, 1);
    return stillToCome(run_[size_t(i)].key, run_[size_t(standing_.back())].key) < needed;
}

qint64 ShelfWatch::stillToCome(const QByteArray& from, const QByteArray& to) const {
    if (!(from < to))
        return 0;
    if (!index_)
        return std::numeric_limits<qint64>::max();
    const auto& keys = index_->keys;
    const int lo = int(std::lower_bound(keys.begin(), keys.end(), from) - keys.begin());
    const int hi = int(std::lower_bound(keys.begin(), keys.end(), to) - keys.begin());
    const auto seenBefore = [&](int r) {
        int sum = 0;
        for (int i = r; i > 0; i -= i & -i)
            sum += index_->seen[size_t(i)];
        return sum;
    };
    return qint64(hi - lo) - (seenBefore(hi) - seenBefore(lo));
}

ShelfWatch::Note ShelfWatch::noteOf(int i, ShelfNote::Kind kind, bool current) const {
    const Entry& e = run_[size_t(i)];
    Note n;
    n.kind = kind;
    n.bookId = e.id;
    n.callNumber = e.callNumber;
    n.title = e.title;
    n.current = current;
    // Between the books standing right on either side; a book standing right itself is
    // between its neighbours in the sequence.
    const auto keyOf = [&](int s) -> const QByteArray& { return run_[size_t(s)].key; };
    auto before = std::upper_bound(standing_.begin(), standing_.end(), e.key,
                                   [&](const QByteArray& k, int s) { return k < keyOf(s); });
    auto after = before;
    if (e.state == State::Standing) {
        after = std::lower_bound(standing_.begin(), standing_.end(), e.key,
                                 [&](int s, const QByteArray& k) { return keyOf(s) < k; });
        while (after != standing_.end() && *after != i)
            ++after;
        before = after == standing_.end() ? after : std::next(after);
    }
    const bool hasAfter = after != standing_.begin();
    const bool hasBefore = before != standing_.end();
    if (hasAfter && hasBefore) {
        n.after = run_[size_t(*std::prev(after))].callNumber;
        n.before = run_[size_t(*before)].callNumber;
        return n;
    }
    // Beyond the books scanned on one side: the library's own neighbours say the place,
    // passing over the books of this run that are out of place themselves (a block's books
    // go together).
    if (index_ && !index_->keys.empty()) {
        const auto& keys = index_->keys;
        const auto outOfPlace = [&](size_t rank) {
            const int entry = seen_.value(index_->ids[rank], -1);
            return entry >= 0 && entry != i && run_[size_t(entry)].state != State::Standing;
        };
        size_t lo = size_t(std::lower_bound(keys.begin(), keys.end(), e.key) - keys.begin());
        size_t hi = size_t(std::upper_bound(keys.begin(), keys.end(), e.key) - keys.begin());
        for (int steps = 0; lo > 0 && outOfPlace(lo - 1) && steps < MaxPassedOver; ++steps)
            --lo;
        for (int steps = 0; hi < keys.size() && outOfPlace(hi) && steps < MaxPassedOver; ++steps)
            ++hi;
        n.after = lo > 0 ? index_->callNumbers[lo - 1] : QString();
        n.before = hi < keys.size() ? index_->callNumbers[hi] : QString();
        return n;
    }
    if (hasAfter)
        n.after = run_[size_t(*std::prev(after))].callNumber;
    if (hasBefore)
        n.before = run_[size_t(*before)].callNumber;
    return n;
}

void ShelfWatch::buildIndex() {
    indexStale_ = false;
    index_.reset();
    if (!catalogue_ || catalogue_->empty())
        return;
    struct Keyed {
        QByteArray key;
        qint64 id;
        QString callNumber;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(catalogue_->books().size());
    for (const ShelfCatalogue::Book& b : catalogue_->books())
        keyed.push_back({order_.key(b.callNumber), b.id, b.callNumber});
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.key < b.key || (a.key == b.key && a.id < b.id);
    });
    auto index = std::make_unique<Index>();
    index->keys.reserve(keyed.size());
    index->callNumbers.reserve(keyed.size());
    index->ids.reserve(keyed.size());
    index->rankOf.reserve(qsizetype(keyed.size()));
    for (Keyed& k : keyed) {
        index->rankOf.insert(k.id, int(index->keys.size()));
        index->keys.push_back(std::move(k.key));
        index->ids.push_back(k.id);
        index->callNumbers.push_back(std::move(k.callNumber));
    }
    index->seen.assign(index->keys.size() + 1, 0);
    index_ = std::move(index);
    // A run under way counts its books from now on.
    for (Entry& e : run_) {
        e.rank = index_->rankOf.value(e.id, -1);
        if (e.rank >= 0)
            mark(e.rank);
    }
}

void ShelfWatch::mark(int rank) {
    for (int i = rank + 1; i < int(index_->seen.size()); i += i & -i)
        ++index_->seen[size_t(i)];
    index_->marked.push_back(rank);
}
