#pragma once

class QKeyEvent;
class QWidget;

// The check window's side windows never take the keyboard: a key that reaches one goes on to
// the widget with the focus in `owner` (the scan field), so a reader's codes typed while a side
// window is in front are scans all the same. False, and nothing sent, for Escape (it closes the
// side window) or while `owner` is not shown.
bool ForwardKeyToOwner(QWidget* owner, QKeyEvent* e);
