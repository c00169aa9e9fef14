#pragma once

#include <QString>
#include <QtGlobal>
#include <unordered_map>

// The books of a library on a server as a scan reads them, kept in memory, so that a scan
// never waits for the network: about a hundred bytes a book, a few megabytes for a large
// school. Read when the list opens.
class LibraryCopy {
public:
    struct Book {
        QString title, author, callNumber;
        bool held = false;
    };
    void clear() { books_.clear(); }
    void add(qint64 bookId, Book book) { books_.insert_or_assign(bookId, std::move(book)); }
    // The book of a scan's digits, leading zeros aside; null when the library does not know it.
    const Book* find(const QString& digits) const {
        bool ok = false;
        const qint64 id = digits.toLongLong(&ok);
        const auto it = ok ? books_.find(id) : books_.end();
        return it == books_.end() ? nullptr : &it->second;
    }

private:
    std::unordered_map<qint64, Book> books_;
};
