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
QSize frameOf(const QWidget& shown) {
    return shown.frameGeometry().size() - shown.geometry().size();
}

QSize smallest(const QWidget& w) {
    return w.minimumSize().expandedTo(w.minimumSizeHint());
}

} // namespace

void WindowPlacement::beside(QWidget& window, QWidget& anchor) {
    const QRect room = roomOf(anchor);
    if (!room.isValid())
        return;
    const QSize frame = frameOf(anchor);
    const QSize want = window.size();
    const QSize least = smallest(window);
    QRect home = anchor.frameGeometry();
    // Room to the right for the window as it wants to be; else the check window goes left as
    // far as needed, at most to the screen's edge.
    const int needed = home.width() + Gap + want.width() + frame.width();
    if (home.left() + needed > room.right() + 1) {
        const int left = std::max(room.left(), room.right() + 1 - needed);
        if (left != home.left()) {
            anchor.move(left, home.top());
            home.moveLeft(left);
        }
    }
    int x = home.right() + 1 + Gap;
    int width = std::min(want.width(), room.right() + 1 - x - frame.width());
    if (width < least.width()) {
        // Not even its smallest size fits beside: it covers the right of the check window, the
        // least that it can.
        width = std::min(least.width(), room.width() - frame.width());
        x = room.right() + 1 - width - frame.width();
    }
    const int height =
        std::clamp(want.height(), std::min(least.height(), room.height() - frame.height()),
                   room.height() - frame.height());
    const int y = std::clamp(home.top(), room.top(), room.bottom() + 1 - height - frame.height());
    window.resize(width, height);
    window.move(x, y);
}

void WindowPlacement::over(QWidget& dialog, const QWidget& owner) {
    const QRect room = roomOf(owner);
    const QRect home = owner.frameGeometry();
    const QSize frame = frameOf(owner);
    const int width =
        std::max(smallest(dialog).width(), std::min(dialog.width(), home.width() - frame.width()));
    const int height = std::min(dialog.height(), room.height() - frame.height());
    int x = home.left() + (home.width() - width - frame.width()) / 2;
    int y = home.top() + (home.height() - height - frame.height()) / 3;
    if (room.isValid()) {
        x = std::clamp(x, room.left(),
                       std::max(room.left(), room.right() + 1 - width - frame.width()));
        y = std::clamp(y, room.top(),
                       std::max(room.top(), room.bottom() + 1 - height - frame.height()));
    }
    dialog.resize(width, height);
    dialog.move(x, y);
}
