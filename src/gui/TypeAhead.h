#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

class QEventLoop;
class QWidget;
class TypeAheadBox;

// Keeps what a barcode reader types while an alert box is up. A reader types on whatever the
// user does: keys already queued for the window below when the box appears, keys that reach the
// box's OK button, keys that arrive while the focus goes back afterwards. All of them come here
// in the order typed, as one queue for the whole program: the box takes the code ended by the
// first Enter (or another suffix of the reader, ScanKeys), everything after it goes on to the
// focus widget once the box is gone.
class TypeAhead : public QObject {
    Q_OBJECT
public:
    // Installs itself as the application's event filter for its lifetime.
    TypeAhead();
    ~TypeAhead() override;

    // Shows `box` until it ends. Returns the text typed into it when Enter ended it; empty when
    // Enter came alone or the box was closed with OK, Escape or the close box (then what was
    // typed goes back to the focus widget). While it is up, the other windows take no input.
    QString run(TypeAheadBox& box);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Key {
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
    };

    bool holdsKeys() const { return box_ || holding_ || !queue_.empty(); }
    void feed();
    void end(const QString& code);
    void endWithoutCode();
    void handBackFocus(TypeAheadBox& box, QWidget* window);
    void replay();

    std::deque<Key> queue_; // typed, not yet taken by a box or handed on
    std::deque<Key> taken_; // taken by the open box since its last Enter
    TypeAheadBox* box_ = nullptr;
    QEventLoop* loop_ = nullptr;
    bool ended_ = false;
    QString code_;
    bool boxFocused_ = false; // the window manager has focused the open box
    bool holding_ = false;    // the box has ended, the focus is on its way back
    QPointer<QWidget> below_; // the window below the last box
    const QEvent* replayed_ = nullptr;
};
