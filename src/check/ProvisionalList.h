#pragma once

#include "data/LookupState.h"

#include <QDateTime>
#include <QString>
#include <array>
#include <memory>
#include <vector>

class Connection;

// A book the library does not hold yet, found by its ISBN barcode during the check: what a
// lookup found (or nothing, to be filled in later), when it went on the list, and the sequence
// number of the scan that found it.
struct ProvisionalBook {
    // The texts a book record takes from a lookup, in the order the cataloguing program's
    // book-record import reads them: the looked-up fields as a found book's record stores
    // them, then the ISBN and the classification.
    enum Field {
        syomei1,
        syomei2,
        syomei3,
        key1,
        key2,
        cyosya1,
        cyosya2,
        cyosya3,
        cyosya4,
        syuppansya,
        syuppannen,
        ookisa,
        pageSuu,
        kakaku,
        kenmei1,
        URL,
        ISBN,
        NDC,
        FieldCount
    };
    static QString fieldName(int field);  // the book table's column name ("syomei2")
    static QString fieldTitle(int field); // the heading the list window shows ("書名")

    // A lookup's texts as a book record would hold them: readings, dates, sizes and extents in
    // half-width, the price reduced to its digits, the classification to digits and points
    // (a picture-book or foreign-book letter kept). `isbn` is the scanned ISBN-13.
    static ProvisionalBook fromLookup(const QString& isbn, const TBookData& found);

    qint64 id = 0; // the list's own key, given when the book goes on the list
    std::array<QString, FieldCount> texts;
    QString source; // where the texts came from ("国立国会図書館", "書店"); empty when not found
    QDateTime added; // when it went on the list (local time)
    qint64 SNo = 0;  // the scan's sequence number in the check list; 0 when it had none yet

    QString& text(int field) { return texts[size_t(field)]; }
    const QString& text(int field) const { return texts[size_t(field)]; }
};

// The provisional list of uncatalogued books: a table of this program's own in a file of its
// own in the data folder, so that the family's files stay as they are. The file and its table
// are made on first use; a file of an older layout is brought up to date, one of a newer
// layout used as far as this program knows it. Failures throw DbError in Japanese, naming the
// file.
class ProvisionalList {
public:
    explicit ProvisionalList(const QString& fileName);
    ~ProvisionalList();
    ProvisionalList(const ProvisionalList&) = delete;
    ProvisionalList& operator=(const ProvisionalList&) = delete;

    // The list's file in `dataFolder` (a folder name ending in "/" or not).
    static QString fileIn(const QString& dataFolder);

    // Adds `book` (its id ignored) and returns the id it was given. `added` is taken as it is
    // when set, otherwise the current time.
    qint64 add(const ProvisionalBook& book);
    // Every book in the order added.
    std::vector<ProvisionalBook> books();
    // Writes the texts of `found` (its ISBN aside) and its source into the book `id` where its
    // own are still empty, so what the librarian typed meanwhile stays; false when there is no
    // such book.
    bool fillIn(qint64 id, const ProvisionalBook& found);
    // Changes one text of the book `id`; false when there is no such book.
    bool setText(qint64 id, int field, const QString& value);
    bool remove(qint64 id);

private:
    void open();
    // Runs `work` on the open file; a failure is said in Japanese, naming the file.
    template <typename Work> auto onFile(bool writing, Work work);

    QString fileName_;
    std::unique_ptr<Connection> db_;
    bool writable_ = true; // no column of a newer layout wants a value this program lacks
};
