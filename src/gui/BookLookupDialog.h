#pragma once

#include "check/IsbnLookup.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;

// The lookup of one unknown ISBN: says that it runs, then shows what was found (title, author,
// publisher, year, price and where it came from) or why nothing was, and on a line of its own
// whether the book is on the provisional list; 「仮登録リストに入れる」 is there for when the list
// could not be written. It never takes the reader's keys: whatever is typed into it goes on to
// the focus widget of the window that opened it (the scan field), in the order typed, so
// scanning goes on while it is up. It is not modal and deletes itself when closed.
class BookLookupDialog : public QDialog {
    Q_OBJECT
public:
    BookLookupDialog(const QString& isbn, QWidget* owner);

    // Before the answer: whether the ISBN is on the list, or why it could not be put there.
    void showKept(bool onList, const QString& problem);
    // The answer, and whether what it brought is on the list (or why not).
    void showResult(const IsbnLookupResult& result, bool kept, const QString& problem);
    const IsbnLookupResult& result() const { return result_; }

Q_SIGNALS:
    void addRequested();
    void listRequested();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;

private:
    bool forward(QKeyEvent* e);
    void placeBeside(QWidget& owner);

    QPointer<QWidget> owner_;
    IsbnLookupResult result_;
    QLabel* status_ = nullptr;
    QLabel* listLine_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* author_ = nullptr;
    QLabel* publisher_ = nullptr;
    QLabel* year_ = nullptr;
    QLabel* price_ = nullptr;
    QLabel* source_ = nullptr;
    QPushButton* add_ = nullptr;
};
