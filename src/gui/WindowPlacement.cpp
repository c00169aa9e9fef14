#include "gui/WindowPlacement.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace {

constexpr int Gap = 8;

QRect roomOf(const QWidget& w) {
    const QScreen* screen = w.screen() ? w.screen() : QApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The frame the window manager draws around a window of the program: known from a window that
// is shown, taken to be the same for one that is not yet.
QMargins frameOf(const QWidget& shown) {
    const QRect outer = shown.frameGeometry();
    const QRect inner = shown.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

QSize smallest(const QWidget& w) {
    return w.minimumSize().expandedTo(w.minimumSizeHint());
}

// Places `w`'s frame at `x`, `y` with a client of `size`.
void place(QWidget& w, int x, int y, QSize size) {
    w.resize(size);
    w.move(x, y); // a window's position is its frame's
}

} // namespace

void WindowPlacement::beside(QWidget& window, QWidget& anchor) {
    const QRect room = roomOf(anchor);
    if (!room.isValid())
        return;
    const QMargins frame = frameOf(anchor);
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const QSize want = window.size();
    const QSize least = smallest(window);
    QRect home = anchor.frameGeometry();
    // Room to the right for the window as it wants to be; else the check window goes left as
    // far as needed, at most to the screen's edge.
    const int needed = home.width() + Gap + want.width() + frameWidth;
    if (home.left() + needed > room.right() + 1) {
        const int left = std::max(room.left(), room.right() + 1 - needed);
        if (left != home.left()) {
            anchor.move(left, home.top());
            home.moveLeft(left);
        }
    }
    // The window that opened the check window (the main window) comes up with it, just under
    // it: it goes behind it, right edge to right edge, so that it covers nothing beside it.
    if (QWidget* owner = anchor.parentWidget() ? anchor.parentWidget()->window() : nullptr;
        owner && owner->isVisible() && owner->frameGeometry().height() <= home.height())
        owner->move(home.right() + 1 - owner->frameGeometry().width(), home.top());
    int x = home.right() + 1 + Gap;
    int width = std::min(want.width(), room.right() + 1 - x - frameWidth);
    if (width < least.width()) {
        // Not even its smallest size fits beside: it covers the right edge of the check
        // window, the least that it can.
        width = std::min(least.width(), room.width() - frameWidth);
        x = room.right() + 1 - width - frameWidth;
    }
    const int height =
        std::clamp(want.height(), std::min(least.height(), room.height() - frameHeight),
                   room.height() - frameHeight);
    const int y = std::clamp(home.top(), room.top(), room.bottom() + 1 - height - frameHeight);
    place(window, x, y, {width, height});
}

void WindowPlacement::over(QWidget& dialog, const QWidget& owner) {
    const QRect room = roomOf(owner);
    const QRect home = owner.frameGeometry();
    const QMargins frame = frameOf(owner);
    const int frameWidth = frame.left() + frame.right();
    const int frameHeight = frame.top() + frame.bottom();
    const int width =
        std::max(smallest(dialog).width(), std::min(dialog.width(), home.width() - frameWidth));
    const int height = std::min(dialog.height(), room.height() - frameHeight);
    int x = home.left() + (home.width() - width - frameWidth) / 2;
    int y = home.top() + (home.height() - height - frameHeight) / 3;
    if (room.isValid()) {
        x = std::clamp(x, room.left(),
                       std::max(room.left(), room.right() + 1 - width - frameWidth));
        y = std::clamp(y, room.top(),
                       std::max(room.top(), room.bottom() + 1 - height - frameHeight));
    }
    place(dialog, x, y, {width, height});
}
