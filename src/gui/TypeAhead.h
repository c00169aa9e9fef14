#pragma once

#include "gui/ReaderBurst.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWindow>
#include <deque>
#include <functional>

class QEventLoop;
class QWidget;
class TypeAheadBox;

// What a barcode reader types outside the check window's scan field, as one queue for the
// whole program, installed as the application's event filter.
//
// While an alert box is up (run()) every key is the box's: keys already queued for the window
// below when the box appears, keys that reach the box's OK button, keys that arrive while the
// focus goes back afterwards. The box takes the code ended by the first Enter (or another
// suffix of the reader, ScanKeys); everything after it goes on once the box is gone.
//
// While a check window is open (setReaderTarget()), a reader's code typed into any other window
// of the program, or into a question or message box, is a scan of the check list all the same:
// ReaderBurst tells a reader's burst from keys typed by hand, whose keys are held until it can
// tell and then given back in order. A question that is up stays up: the code is no answer.
class TypeAhead : public QObject {
    Q_OBJECT
public:
    // Installs itself as the application's event filter for its lifetime.
    TypeAhead();
    ~TypeAhead() override;
    // The one installed; null when the program has no desktop interaction.
    static TypeAhead* instance();

    // Shows `box` until it ends. Returns the text typed into it when Enter ended it; empty when
    // Enter came alone or the box was closed with OK, Escape or the close box (then what was
    // typed goes back to the focus widget). While it is up, the other windows take no input.
    QString run(TypeAheadBox& box);

    // From now on a reader's code typed anywhere but into `scanField` goes to `scan`, in the
    // order typed; `maxGapMs` is the longest gap between two keys of a reader's burst.
    void setReaderTarget(QWidget* scanField, std::function<void(const QString&)> scan,
                         int maxGapMs);
    // Ends that, when `scanField` is still the target.
    void clearReaderTarget(const QWidget* scanField);

    // How long keys that may be a code are held after the last of them when no key follows, in
    // milliseconds beyond the gap: time for keys already on their way to be read.
    static constexpr int HoldSlackMs = 50;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    using Key = ReaderBurst::Key;

    bool holdsKeys() const { return box_ || holding_ || !queue_.empty(); }
    void feed();
    void end(const QString& code);
    void endWithoutCode();
    void handBackFocus(TypeAheadBox& box, QWidget* window);
    void replay();

    // ---- a reader's codes outside the scan field ----
    // True when keys sent to `window` are judged: a check window is open and the focus of
    // `window` is not its scan field.
    bool judges(const QWindow* window) const;
    // A key press for `window` through the burst rule; true when it is taken (held, a code, or
    // swallowed), false when it goes on as typed.
    bool judge(QWindow* window, const Key& key);
    // Held keys given back, in order, to the window they were sent to.
    void giveBack(const std::vector<Key>& keys);
    void send(QObject* target, const Key& key);
    void holdExpired();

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

    ReaderBurst burst_;
    QPointer<QWidget> scanField_;
    std::function<void(const QString&)> scan_;
    QPointer<QWindow> heldFor_; // the window the held keys were sent to
    QTimer hold_;
    QHash<int, int> releases_; // releases of keys taken, still to come: they are dropped
};
