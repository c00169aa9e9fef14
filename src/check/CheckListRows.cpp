// The check list as its store tells it: the rows read, rows another PC added, removed or
// changed, this session's scans on their way and their arrival, the library read. Each change
// reaches the views as the paired signals of the rows it touches.
#include "check/CheckList.h"

#include "data/DbError.h"

#include <algorithm>

void CheckList::takeRows(const std::vector<ListRow>& rows) {
    rows_ = rows;
    // This session's scans that reached the list are among the rows now, and one the rows no
    // longer hold was deleted or cleared away.
    std::vector<quint64> arrived;
    std::vector<qint64> deliveredRows;
    for (const auto& [ticket, scan] : pending_)
        if (scan.SNo != 0) {
            arrived.push_back(ticket);
            deliveredRows.push_back(scan.SNo);
        }
    for (const quint64 ticket : arrived)
        forgetPending(ticket);
    try {
        const std::vector<WaitingScan> now = store_->waiting();
        waiting_ = now;
    } catch (const DbError&) {
    }
    retally();
    Q_EMIT rowsReset();
    for (const qint64 SNo : deliveredRows)
        Q_EMIT scanDelivered(SNo);
    Q_EMIT stateChanged();
}

void CheckList::forgetPending(quint64 ticket) {
    const auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    if (it->second.bookId) {
        const auto book = pendingBooks_.find(*it->second.bookId);
        if (book != pendingBooks_.end() && --book->second <= 0)
            pendingBooks_.erase(book);
    }
    pending_.erase(it);
}

void CheckList::delivered(quint64 ticket, qint64 SNo) {
    const auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    if (SNo > 0) {
        it->second.SNo = SNo; // its row comes with the next rows
        return;
    }
    // The server had it already (an answer lost before): it is among the rows read.
    forgetPending(ticket);
    const auto w = std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const WaitingScan& s) { return s.ticket == ticket; });
    if (w != waiting_.end()) {
        const int i = int(w - waiting_.begin());
        dropWaiting(i, i);
    }
}

void CheckList::dropWaiting(int first, int last) {
    Q_EMIT waitingAboutToBeRemoved(first, last);
    waiting_.erase(waiting_.begin() + first, waiting_.begin() + last + 1);
    Q_EMIT waitingRemoved(first, last);
}

void CheckList::rowsArrived(const std::vector<ListRow>& rows) {
    int firstNew = -1;
    const auto flush = [&] {
        if (firstNew >= 0)
            Q_EMIT rowsInserted(firstNew, int(rows_.size()) - 1);
        firstNew = -1;
    };
    for (const ListRow& row : rows) {
        // One of this session's scans, back from the server?
        const auto mine = std::find_if(pending_.begin(), pending_.end(),
                                       [&](const auto& p) { return p.second.SNo == row.SNo; });
        const quint64 ticket = mine == pending_.end() ? 0 : mine->first;
        if (ticket != 0)
            forgetPending(ticket);
        tally_.addScan(row.bookId, row.SNo);
        const auto w = ticket == 0
                           ? waiting_.end()
                           : std::find_if(waiting_.begin(), waiting_.end(),
                                          [&](const WaitingScan& s) { return s.ticket == ticket; });
        if (w == waiting_.begin() && w != waiting_.end()) {
            // The oldest waiting scan becomes the newest row where it stands.
            flush();
            waiting_.erase(w);
            rows_.push_back(row);
            Q_EMIT waitingBecameRow();
            Q_EMIT scanDelivered(row.SNo);
            continue;
        }
        if (w != waiting_.end()) {
            flush();
            const int i = int(w - waiting_.begin());
            dropWaiting(i, i);
        }
        rows_.push_back(row);
        if (firstNew < 0)
            firstNew = int(rows_.size()) - 1;
        if (ticket != 0) {
            flush();
            Q_EMIT scanDelivered(row.SNo);
        }
    }
    flush();
    Q_EMIT stateChanged();
}

int CheckList::rowOf(qint64 SNo) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), SNo,
                                     [](const ListRow& r, qint64 n) { return r.SNo < n; });
    return it != rows_.end() && it->SNo == SNo ? int(it - rows_.begin()) : -1;
}

void CheckList::rowRemovedThere(qint64 SNo) {
    const int i = rowOf(SNo);
    if (i < 0)
        return;
    Q_EMIT rowAboutToBeRemoved(i);
    rows_.erase(rows_.begin() + i);
    retally();
    Q_EMIT rowRemoved(i);
    Q_EMIT stateChanged();
}

void CheckList::rowEditedThere(qint64 SNo, std::optional<qint64> bookId) {
    const int i = rowOf(SNo);
    if (i < 0)
        return;
    rows_[size_t(i)].bookId = bookId;
    retally();
    // Marks of other rows of the two numbers may have changed too.
    Q_EMIT rowChanged(i);
    Q_EMIT stateChanged();
}

void CheckList::waitingChangedThere() {
    std::vector<WaitingScan> now;
    try {
        now = store_->waiting();
    } catch (const DbError&) {
        return;
    }
    if (now == waiting_)
        return;
    // Scans of an earlier run reached the list: they leave at the front.
    const size_t old = waiting_.size();
    if (now.size() < old &&
        std::equal(now.begin(), now.end(), waiting_.end() - qsizetype(now.size()))) {
        dropWaiting(0, int(old - now.size()) - 1);
        return;
    }
    waiting_ = std::move(now);
    Q_EMIT rowsReset();
}

void CheckList::libraryRead(std::shared_ptr<const LibraryIndex> library,
                            const LibraryState& state) {
    libraryRead_ = true;
    libraryState_ = state;
    library_ = state.readable() ? std::move(library) : nullptr;
    tally_.setLibrary(library_);
    shelves_ = library_ ? ShelfCatalogue::of(*library_) : nullptr;
    for (auto& [walker, watch] : watches_)
        watch.setCatalogue(shelves_);
    Q_EMIT stateChanged();
    Q_EMIT rowsReset(); // the unknown marks
    if (settling_) {
        settling_ = false;
        Q_EMIT librarySettled();
    }
}

void CheckList::retally() {
    tally_.clearList();
    for (const ListRow& row : rows_)
        tally_.addScan(row.bookId, row.SNo);
}

