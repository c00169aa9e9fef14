#pragma once

#include <QMetaType>
#include <QString>

class QWidget;

// The suffixes a keyboard-wedge barcode reader can be set to end its codes with, typed as the
// key events X delivers for them to Qt (the Linefeed key comes as key 0x0a with text "\n").
enum class Suffix { Enter, KeypadEnter, LineFeed, CtrlJ, CrLf, CtrlM, Tab };
Q_DECLARE_METATYPE(Suffix)

// Sends the keys of `suffix` to `target`.
void typeSuffix(QWidget* target, Suffix suffix);
// Sends `code` (ASCII, one key per character) and then `suffix` to `target`.
void typeCode(QWidget* target, const QString& code, Suffix suffix);
