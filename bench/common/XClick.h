#pragma once

#include <QEvent>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;

// A click on a button of a real window through the X server (xdotool), as the librarian makes
// it, timed from the press reaching the button to the end of what it does: by default the
// moment the click's handler has returned; after watch(), the first event of a target (a paint
// of the tab bar, say) that meets the condition, once it has been handled.
class XClick : public QObject {
public:
    explicit XClick(QAbstractButton* button);

    void watch(QObject* target, QEvent::Type type, std::function<bool()> condition);
    // Clicks and waits (ten minutes at most, else throws); the seconds from the press to the
    // end.
    double click();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    using Clock = std::chrono::steady_clock;
    void endSoon();

    QAbstractButton* button_;
    QObject* target_ = nullptr;
    QEvent::Type type_ = QEvent::None;
    std::function<bool()> condition_;
    std::optional<Clock::time_point> pressed_, ended_;
};

// Runs the event loop until `done`; false when `limit` milliseconds have passed first.
bool waitFor(const std::function<bool()>& done, qint64 limit = 600000);
