#include "util/ScanCode.h"

namespace {

QString asciiDigits(const QString& typed) {
    QString digits;
    digits.reserve(typed.size());
    for (const QChar c : typed)
        if (c >= u'0' && c <= u'9')
            digits += c;
    return digits;
}

} // namespace

QString ScanDigits(const QString& typed) {
    QString digits = asciiDigits(typed);
    // A scan gives at most 9 digits, so the number always fits a 32-bit book number.
    if (digits.size() > 9)
        digits.remove(0, digits.size() - 9);
    return digits;
}

bool IsIsbnBarcode(const QString& typed) {
    const QString digits = asciiDigits(typed);
    return digits.size() == 13 &&
           (digits.startsWith(QStringLiteral("978")) || digits.startsWith(QStringLiteral("979")));
}
