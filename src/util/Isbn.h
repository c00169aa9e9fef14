#pragma once

#include <QChar>
#include <QString>

// ISBN digits, shared by the data module's rules and the catalogue lookups.
namespace isbn {

// The ISBN-13 of an ISBN-10, of nine digits, or of the first 12 digits of an ISBN-13, with its
// check digit; blanks around it and characters that are not digits are dropped, digits of any
// script count with their value. An input that gives neither comes back as it stands.
QString complete13(const QString& text);

// The check digit of an ISBN-13 over its first 12 characters (odd positions once, even three
// times); a character that is not a digit counts as 0.
QChar checkDigit13(const QString& twelve);

} // namespace isbn
