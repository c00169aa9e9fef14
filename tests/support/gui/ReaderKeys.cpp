/*
 * Imitates a barcode reader by sending key presses and releases straight to a widget: typeCode()
 * clicks the characters of the code and hands over to typeSuffix(), which maps each suffix to its
 * key, modifier and text and sends them through press().
 */
#include "ReaderKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QtTest>

namespace {

void press(QWidget* target, int key, Qt::KeyboardModifiers modifiers, const QString& text) {
    QPointer<QWidget> alive(target); // a key may close the window it went to
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &down);
    // sendEvent is synchronous, so the press may already have deleted the target; the QPointer is
    // then null and the release is left out.
    if (alive)
        QApplication::sendEvent(target, &up);
}

} // namespace

void typeSuffix(QWidget* target, Suffix suffix) {
    const QString cr(u'\r');
    const QString lf(u'\n');
    switch (suffix) {
    case Suffix::Enter:
        return press(target, Qt::Key_Return, Qt::NoModifier, cr);
    case Suffix::KeypadEnter:
        return press(target, Qt::Key_Enter, Qt::KeypadModifier, cr);
    case Suffix::LineFeed:
        return press(target, 0x0a, Qt::NoModifier, lf);
    case Suffix::CtrlJ:
        return press(target, Qt::Key_J, Qt::ControlModifier, lf);
    case Suffix::CrLf:
        // The one suffix that sends two keys: Return, then the line feed.
        press(target, Qt::Key_Return, Qt::NoModifier, cr);
        return press(target, 0x0a, Qt::NoModifier, lf);
    case Suffix::CtrlM:
        return press(target, Qt::Key_M, Qt::ControlModifier, cr);
    case Suffix::Tab:
        return press(target, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    }
}

void typeCode(QWidget* target, const QString& code, Suffix suffix) {
    for (const QChar c : code)
        QTest::keyClick(target, char(c.unicode()));
    typeSuffix(target, suffix);
}
