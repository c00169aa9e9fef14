#pragma once

#include <QString>
#include <QtGlobal>

// What the shelf watch tells of one book while the shelves are scanned: it stands out of
// call-number order (for sure, or as far as the scans so far show), a note given before is now
// sure, or a note given before is taken back because the book stands right after all.
struct ShelfNote {
    enum class Kind {
        Misplaced, // out of place, and no later scan can change that
        Unsure,    // out of place as the scans so far show; the next scans confirm or take back
        Confirmed, // an Unsure note that is now sure
        TakenBack, // an earlier note on a book that stands right after all
    };

    Kind kind = Kind::Misplaced;
    qint64 bookId = 0;
    QString callNumber;
    QString title;
    // Where it belongs: the call numbers of the books it goes between. A side with no book
    // scanned on it names the library's nearest book; empty where the shelf starts or ends.
    QString after, before;
    bool current = false; // the book of this scan

    // Asks the librarian to act: a book to take out and put back elsewhere.
    bool actionable() const { return kind == Kind::Misplaced || kind == Kind::Unsure; }

    // 「No.142　913-ケ-1　坊っちゃん」: the book the note is about, whichever book is in hand
    // when it is read.
    QString heading() const;
    // 「913-ク-1 と 914-チ-1 の間の本です」 and the like.
    QString text() const;
    // 「913-ク-1 と 914-チ-1 の間」
    QString place() const;
    // The heading and the text on one line, for logs and tooltips.
    QString line() const;
};
