/*
 * Runs the findMisplacedIn template over a plain vector of books through a small adapter.
 */
#include "check/ShelfReading.h"

namespace ShelfReading {

namespace {

struct BookWalk {
    // A reference, not a copy: the vector must outlive the walk.
    const std::vector<Book>& books;
    size_t size() const { return books.size(); }
    QByteArrayView key(size_t i) const { return books[i].key; }
    bool sameShelf(size_t a, size_t b) const { return books[a].shelf == books[b].shelf; }
};

} // namespace

std::vector<Misplaced> findMisplaced(const std::vector<Book>& walk) {
    return findMisplacedIn(BookWalk{walk});
}

} // namespace ShelfReading
