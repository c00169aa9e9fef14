#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <optional>
#include <vector>

class Connection;
struct LibraryState;

// The library's books as a scan reads them, kept in memory so that no scan waits for the
// library database or the server: the number, whether the library holds the book, whether it
// is on loan, and its title, author and call number. The texts sit in one buffer, so a book
// costs its characters and about thirty bytes (some 100 MB for a million books).
class LibraryIndex {
public:
    struct Book {
        // Null where the library lacks the column or the value.
        QStringView title, author, callNumber;
        bool held = false;   // neither discarded nor deleted
        bool onLoan = false; // a loan record with its flag set, or the book's own loan flag
    };

    // Reads every book of the library's book table on `c` (a file or a server database); a
    // library may lack any column but the key, and a row whose key is not a whole number is no
    // book. What keeps the library from being read goes into `state` (the index is empty then);
    // a lost server is thrown.
    static LibraryIndex read(Connection& c, LibraryState& state);

    // A null text is none (a missing column or value), unlike an empty one.
    void add(qint64 id, bool held, bool onLoan, QStringView title, QStringView author,
             QStringView callNumber);
    // Makes the books findable; the last one added of a number stands.
    void finish();

    std::optional<Book> find(qint64 id) const;
    qsizetype size() const { return qsizetype(entries_.size()); }
    // Books the library holds.
    qint64 held() const { return held_; }
    // Calls `f(id, held)` for every book.
    template <typename F> void forEach(F&& f) const {
        for (const Entry& e : entries_)
            f(e.id, (e.flags & HeldFlag) != 0);
    }

private:
    enum : quint8 { HeldFlag = 1, LoanFlag = 2, TitleFlag = 4, AuthorFlag = 8, CallFlag = 16 };
    struct Entry {
        qint64 id;
        quint32 text; // where its title starts in text_; author and call number follow
        quint16 titleLength, authorLength, callLength;
        quint8 flags;
    };
    std::vector<Entry> entries_;
    QString text_;
    qint64 held_ = 0;
};
