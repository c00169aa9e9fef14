#include "util/ScanTime.h"

#include <QDateTime>
#include <QRegularExpression>

qint64 ParseScanTime(QStringView text) {
    static const QRegularExpression stamp(QStringLiteral(
        R"(^\s*(\d{4})[/-]?(\d{1,2})[/-]?(\d{1,2})(?:[\sT,]+|(?=\d))(\d{1,2}):?(\d{2})(?::?(\d{2})(?:\.(\d{1,3}))?)?\s*$)"));
    const QRegularExpressionMatch m = stamp.match(text);
    if (!m.hasMatch())
        return 0;
    const auto number = [&](int i) { return m.capturedView(i).toInt(); };
    const QDate date(number(1), number(2), number(3));
    QString fraction = m.captured(7);
    while (!fraction.isEmpty() && fraction.size() < 3)
        fraction += u'0';
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return 0;
    const QDateTime at(date, time);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}
