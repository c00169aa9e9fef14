#include "util/Isbn.h"

#include <algorithm>

namespace {

// Value of a decimal digit of any script, -1 for anything else. Full-width digits (as typed
// with a Japanese input method) count with their value, so "９７８..." completes like "978...";
// dropping them instead would silently shorten a mixed input to a different, valid-looking ISBN.
int digitOf(QChar c) {
    return c.isDigit() ? c.digitValue() : -1;
}

} // namespace

namespace isbn {

QChar checkDigit13(const QString& twelve) {
    int sum = 0;
    for (qsizetype i = 0; i < 12; ++i) {
        const int d = std::max(0, digitOf(twelve[i]));
        sum += (i % 2 == 0) ? d : 3 * d;
    }
    return QChar(u'0' + (10 - sum % 10) % 10);
}

QString complete13(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    QString digits;
    for (qsizetype i = begin; i < end; ++i)
        if (const int d = digitOf(text[i]); d >= 0)
            digits += QChar(u'0' + d);
    if (digits.size() == 9)
        digits.prepend(QStringLiteral("978"));
    if (digits.size() == 10)
        digits.prepend(QStringLiteral("978"));
    digits.truncate(12);
    if (digits.size() != 12)
        return text;
    return digits + checkDigit13(digits);
}

} // namespace isbn
