#pragma once

#include "check/ShelfNote.h"

#include <QFrame>
#include <QStringList>
#include <vector>

class QLabel;
class QTextBrowser;

// The shelf watch's notes beside the scan feedback, each under a heading of the book it is
// about: the books to take out and put back, a block's books each in full. A book is listed
// once with its last note, the newest first; a note taken back stays, greyed, so the librarian
// knows the earlier word no longer holds. The list scrolls when it is longer than the area.
class ShelfNotesView : public QFrame {
    Q_OBJECT
public:
    explicit ShelfNotesView(QWidget* parent = nullptr);

    void add(const std::vector<ShelfNote>& notes);
    void clear();
    // Each book's last note as one line (heading, then text), newest first.
    QStringList lines() const;

    // The newest books the panel keeps: drawn anew at every scan that brings a note, so a long
    // list would cost each such scan more. Every book out of place is in the results'
    // 「配架違い」 tab; the panel says so once it holds this many.
    static constexpr int MaxBooks = 40;

private:
    void render();

    QLabel* caption_;
    QTextBrowser* text_;
    std::vector<ShelfNote> notes_; // newest first, one per book
};
