/*
 * Passes a key event on to another window as a synchronous copy and reports whether it did.
 */
#include "gui/KeyForwarding.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

bool ForwardKeyToOwner(QWidget* owner, QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape || !owner || !owner->isVisible())
        return false;
    // focusWidget() is null while no child has taken the focus.
    QWidget* target = owner->focusWidget() ? owner->focusWidget() : owner;
    QKeyEvent copy(e->type(), e->key(), e->modifiers(), e->text(), e->isAutoRepeat());
    QApplication::sendEvent(target, &copy);
    return true;
}
