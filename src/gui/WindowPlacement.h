#pragma once

class QWidget;

// Where the program's other windows stand: beside the check window, so that its scan field,
// its grid and the feedback of every scan stay in sight while a reader scans on, and within the
// screen (a school PC may have 1280 by 800 pixels). Boxes and dialogs of those windows stand
// over their own window.
class WindowPlacement {
public:
    // Places `window` to the right of `anchor` (the check window) at its top. When the screen
    // has no room there for `window`'s size, `anchor` moves to the left first, and `window`
    // takes what room is left, down to its smallest size.
    static void beside(QWidget& window, QWidget& anchor);
    // Places `dialog` over `owner`, as wide as `owner` at most, within the screen.
    static void over(QWidget& dialog, const QWidget& owner);
};
