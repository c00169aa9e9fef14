#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

class LibraryIndex;

// The call numbers of every book the library knows, as the shelf watch needs them: the books
// that could still be scanned in a stretch of a shelf bound how much later scans can change,
// and the nearest book on a side where nothing was scanned names the place of a book.
class ShelfCatalogue {
public:
    struct Book {
        qint64 id = 0;
        QString callNumber;
    };

    // The call numbers of the books of `library`.
    static std::shared_ptr<const ShelfCatalogue> of(const LibraryIndex& library);

    // Books without a call number are left out.
    void add(qint64 id, const QString& callNumber);
    const std::vector<Book>& books() const { return books_; }
    bool empty() const { return books_.empty(); }

private:
    std::vector<Book> books_;
};
