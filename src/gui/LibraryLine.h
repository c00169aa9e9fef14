#pragma once

#include <QLabel>

class CheckList;
class QPushButton;
class QTimer;

// The check window's line about the library: empty while scans are checked against it, in red
// while they cannot be (what is wrong, and that unknown numbers go unreported). While it shows,
// the library is tried again every few seconds, so the line clears by itself once it reads.
// A shared list out of reach tries its server itself, and reads the library once it is back.
// On this PC's files the line offers 「図書データを選ぶ…」, to pick the library's file.
class LibraryLine : public QLabel {
    Q_OBJECT
public:
    LibraryLine(CheckList& list, QWidget* parent);

    // Shows the list's library state as it is now; starts or stops trying again.
    void refresh();
    // One attempt to read the library again, as the timer makes it.
    void retry();

    QPushButton* ChooseButton = nullptr; // 図書データを選ぶ…

    static constexpr int RetryMs = 3000;

Q_SIGNALS:
    // The librarian asks to pick the library's file.
    void chooseLibrary();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    CheckList& list_;
    QTimer* timer_;
};
