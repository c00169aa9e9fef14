#include "check/ShelfWatch.h"

#include "data/AppSettings.h"

#include <algorithm>

namespace {

// Steps back along two sequences before giving up on finding where they part: bounds the work
// of one scan; a run that parts further back is one seldom met on a shelf.
constexpr int MaxWalk = 256;

} // namespace

void ShelfWatch::reset() {
    shelf_.clear();
    run_.clear();
    tails_.clear();
    best_ = -1;
    waiting_.clear();
    standing_.clear();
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
        order_ = CallNumberOrder::fromSetting(heads);
        reset(); // keys of another order do not compare with the run's
    }
    for (const Note& n : scan(*outcome.Book_ID, outcome.callNumber))
        outcome.shelfNotes << text(n);
}

std::vector<ShelfWatch::Note> ShelfWatch::scan(qint64 id, const QString& callNumber) {
    const QString trimmed = callNumber.trimmed();
    if (trimmed.isEmpty())
        return {};
    std::vector<Note> notes;
    const QString shelf = CallNumberOrder::shelf(trimmed);
    if (!run_.empty() && (shelf != shelf_ || run_.size() >= size_t(MaxRun))) {
        notes = endRun();
        reset();
    }
    if (seen_.contains(id))
        return notes;
    shelf_ = shelf;

    const int x = int(run_.size());
    seen_.insert(id, x);
    run_.push_back({{id, trimmed}, order_.key(trimmed)});
    const QByteArray& key = run_.back().key;
    const int longest = int(tails_.size());

    if (best_ < 0 || run_[size_t(best_)].key <= key) {
        // Goes on after the books standing right: whatever waited was out of place.
        run_[size_t(x)].previous = best_;
        run_[size_t(x)].length = longest + 1;
        if (tails_.size() < size_t(longest + 1))
            tails_.push_back(x);
        else
            tails_[size_t(longest)] = x;
        best_ = x;
        for (const int w : std::exchange(waiting_, {}))
            note(w, false, notes);
        stand(x);
        return notes;
    }

    const auto at = std::upper_bound(tails_.begin(), tails_.end(), key,
                                     [&](const QByteArray& k, int t) { return k < run_[size_t(t)].key; });
    const int slot = int(at - tails_.begin());
    run_[size_t(x)].previous = slot > 0 ? tails_[size_t(slot - 1)] : -1;
    run_[size_t(x)].length = slot + 1;
    if (slot < longest) {
        tails_[size_t(slot)] = x;
        if (longest - slot > MaxBlock)
            note(x, true, notes); // it would push too many books aside
        else
            waiting_.push_back(x);
        return notes;
    }

    // The books that waited now make the longer sequence: the books of the old one after
    // the point where the two part were the ones out of place.
    tails_.push_back(x);
    std::vector<int> displaced;
    int a = run_[size_t(x)].previous;
    int b = best_;
    for (int steps = 0; a != b && steps < MaxWalk; ++steps) {
        if (a > b) {
            stand(a);
            a = run_[size_t(a)].previous;
        } else {
            displaced.push_back(b);
            b = run_[size_t(b)].previous;
        }
    }
    best_ = x;
    stand(x);
    for (auto it = displaced.rbegin(); it != displaced.rend(); ++it)
        note(*it, false, notes);
    for (const int w : std::exchange(waiting_, {}))
        if (!run_[size_t(w)].standing)
            note(w, false, notes);
    return notes;
}

void ShelfWatch::stand(int i) {
    Entry& e = run_[size_t(i)];
    if (!e.standing) {
        e.standing = true;
        standing_.emplace(e.key, i);
    }
}

void ShelfWatch::note(int i, bool current, std::vector<Note>& notes) {
    Entry& e = run_[size_t(i)];
    if (e.standing) {
        e.standing = false;
        auto [from, to] = standing_.equal_range(e.key);
        for (auto it = from; it != to; ++it)
            if (it->second == i) {
                standing_.erase(it);
                break;
            }
    }
    if (e.noted)
        return;
    e.noted = true;
    notes.push_back(noteOf(i, current));
}

ShelfWatch::Note ShelfWatch::noteOf(int i, bool current) const {
    const Entry& e = run_[size_t(i)];
    Note n{e.book, std::nullopt, std::nullopt, current};
    const auto above = standing_.upper_bound(e.key);
    if (above != standing_.end())
        n.before = run_[size_t(above->second)].book;
    if (above != standing_.begin())
        n.after = run_[size_t(std::prev(above)->second)].book;
    return n;
}

std::vector<ShelfWatch::Note> ShelfWatch::endRun() {
    std::vector<Note> notes;
    for (const int w : std::exchange(waiting_, {}))
        note(w, false, notes);
    return notes;
}

QString ShelfWatch::text(const Note& n) {
    const QString subject = n.current ? QStringLiteral("この本")
                                      : QStringLiteral("%1（No.%2）")
                                            .arg(n.book.callNumber, QString::number(n.book.id));
    QString where;
    if (n.after && n.before)
        where = QStringLiteral("%1 と %2 の間の本です").arg(n.after->callNumber, n.before->callNumber);
    else if (n.after)
        where = QStringLiteral("%1 より後ろの本です").arg(n.after->callNumber);
    else if (n.before)
        where = QStringLiteral("%1 より前の本です").arg(n.before->callNumber);
    else
        where = QStringLiteral("この棚の順に合いません");
    return QStringLiteral("配架確認：%1は %2").arg(subject, where);
}
