/*
 * Keeps the count of different held books in step from both sides: a number's first scan adds to
 * it, and a new library recounts it from the numbers already tallied.
 */
#include "check/ScanTally.h"

bool ScanTally::isHeld(qint64 bookId) const {
    if (!library_)
        return false;
    const auto book = library_->find(bookId);
    return book && book->held;
}

void ScanTally::setLibrary(std::shared_ptr<const LibraryIndex> library) {
    library_ = std::move(library);
    held_ = library_ ? library_->held() : 0;
    confirmed_ = 0;
    for (const auto& [id, book] : books_)
        confirmed_ += isHeld(id);
}

void ScanTally::clearList() {
    books_.clear();
    // held_ stays, as it depends on the library alone.
    confirmed_ = 0;
}

ScanTally::Scan ScanTally::addScan(std::optional<qint64> bookId, qint64 SNo) {
    if (!bookId)
        return {};
    Book& book = books_[*bookId];
    // Only a number's first scan counts: with rows 3 and 7 for one held book, confirmed_ rises
    // once and firstSNo stays 3.
    if (book.scans == 0) {
        book.firstSNo = SNo;
        confirmed_ += isHeld(*bookId);
    }
    ++book.scans;
    return {book.scans, book.firstSNo};
}

ScanTally::Scan ScanTally::scansOf(qint64 bookId) const {
    const auto it = books_.find(bookId);
    return it == books_.end() ? Scan{} : Scan{it->second.scans, it->second.firstSNo};
}

RowMark ScanTally::markOf(std::optional<qint64> bookId, qint64 SNo) const {
    if (!bookId)
        return {library_ != nullptr, false};
    const bool unknown = library_ && !library_->find(*bookId);
    const auto it = books_.find(*bookId);
    // In that example row 7 is a repeat, row 3 is not.
    return {unknown, it != books_.end() && it->second.scans > 0 && it->second.firstSNo != SNo};
}
