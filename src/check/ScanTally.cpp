#include "check/ScanTally.h"

template <typename Predicate> void ScanTally::eraseIf(Predicate empty) {
    for (auto it = books_.begin(); it != books_.end();)
        it = empty(it->second) ? books_.erase(it) : std::next(it);
}

void ScanTally::clearLibrary() {
    hasLibrary_ = false;
    held_ = 0;
    confirmed_ = 0;
    for (auto& [id, book] : books_)
        book.inLibrary = InLibrary::No;
    eraseIf([](const Book& b) { return b.scans == 0; });
}

void ScanTally::startLibrary() {
    clearLibrary();
    hasLibrary_ = true;
}

void ScanTally::setLibraryBook(qint64 bookId, std::optional<bool> held) {
    if (!hasLibrary_)
        return;
    const InLibrary now = !held ? InLibrary::No : *held ? InLibrary::Held : InLibrary::NotHeld;
    const auto it = books_.find(bookId);
    if (it == books_.end()) {
        if (now == InLibrary::No)
            return;
        books_.emplace(bookId, Book{0, 0, now});
        held_ += now == InLibrary::Held;
        return;
    }
    Book& book = it->second;
    const int change = int(now == InLibrary::Held) - int(book.inLibrary == InLibrary::Held);
    book.inLibrary = now;
    held_ += change;
    if (book.scans > 0)
        confirmed_ += change;
}

void ScanTally::clearList() {
    confirmed_ = 0;
    for (auto& [id, book] : books_) {
        book.scans = 0;
        book.firstSNo = 0;
    }
    eraseIf([](const Book& b) { return b.inLibrary == InLibrary::No; });
}

ScanTally::Scan ScanTally::addScan(std::optional<qint64> bookId, qint64 SNo) {
    if (!bookId)
        return {};
    Book& book = books_[*bookId];
    if (book.scans == 0) {
        book.firstSNo = SNo;
        confirmed_ += book.inLibrary == InLibrary::Held;
    }
    ++book.scans;
    return {book.scans, book.firstSNo};
}

ScanTally::Scan ScanTally::scansOf(qint64 bookId) const {
    const auto it = books_.find(bookId);
    return it == books_.end() ? Scan{} : Scan{it->second.scans, it->second.firstSNo};
}

CheckProgress ScanTally::progress() const {
    return {hasLibrary_, held_, confirmed_};
}

RowMark ScanTally::markOf(std::optional<qint64> bookId, qint64 SNo) const {
    if (!bookId)
        return {hasLibrary_, false};
    const auto it = books_.find(*bookId);
    if (it == books_.end())
        return {hasLibrary_, false};
    return {hasLibrary_ && it->second.inLibrary == InLibrary::No,
            it->second.scans > 0 && it->second.firstSNo != SNo};
}
