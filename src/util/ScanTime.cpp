/*
 * Turns two kinds of date-time text into milliseconds since 1970 UTC, with 0 for text that does
 * not parse. ParseScanTime takes loosely written stamps through a regular expression and Qt's date
 * classes. ParseRecordTime walks the bytes once with a fixed layout, counts the days by arithmetic
 * and asks the time zone only when the day differs from the one before.
 */
#include "util/ScanTime.h"

#include <QDateTime>
#include <QRegularExpression>
#include <cstring>
#include <limits>

qint64 ParseScanTime(QStringView text) {
    // Compiled once and kept. The lookahead (?=\d) lets the time follow the date directly, as in
    // 20261219101530.
    static const QRegularExpression stamp(QStringLiteral(
        R"(^\s*(\d{4})[/-]?(\d{1,2})[/-]?(\d{1,2})(?:[\sT,]+|(?=\d))(\d{1,2}):?(\d{2})(?::?(\d{2})(?:\.(\d{1,3}))?)?\s*$)"));
    const QRegularExpressionMatch m = stamp.match(text);
    if (!m.hasMatch())
        return 0;
    const auto number = [&](int i) { return m.capturedView(i).toInt(); };
    const QDate date(number(1), number(2), number(3));
    QString fraction = m.captured(7);
    // Padded on the right because these are decimals: ".25" becomes "250", so 250 ms and not 25.
    while (!fraction.isEmpty() && fraction.size() < 3)
        fraction += u'0';
    const QTime time(number(4), number(5), number(6), fraction.toInt());
    if (!date.isValid() || !time.isValid())
        return 0;
    const QDateTime at(date, time);
    return at.isValid() ? at.toMSecsSinceEpoch() : 0;
}

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
qint64 daysFromCivil(int y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 1970-01-01 gives era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468 = 0.
    return qint64(era) * 146097 + doe - 719468;
}

// The local time's offset from UTC on a day, asked of the time zone once per day met.
qint64 localOffsetMs(qint64 day) {
    // Each thread has its own pair, so no lock is needed; the minimum value stands for no day
    // asked yet.
    thread_local qint64 lastDay = std::numeric_limits<qint64>::min();
    thread_local qint64 lastOffset = 0;
    if (day != lastDay) {
        const QDateTime noon(QDate(1970, 1, 1).addDays(day), QTime(12, 0));
        lastOffset = qint64(noon.offsetFromUtc()) * 1000;
        lastDay = day;
    }
    return lastOffset;
}

} // namespace

qint64 ParseRecordTime(QByteArrayView text) {
    const char* p = text.data();
    const qsizetype n = text.size();
    qsizetype i = 0;
    const auto digits = [&](int count, int& out) {
        out = 0;
        for (int k = 0; k < count; ++k, ++i) {
            if (i >= n || p[i] < '0' || p[i] > '9')
                return false;
            out = out * 10 + (p[i] - '0');
        }
        return true;
    };
    const auto separator = [&](const char* allowed) {
        // strchr also finds the string's closing NUL, so a NUL byte in the text has to be ruled
        // out separately.
        if (i < n && std::strchr(allowed, p[i]) && p[i] != '\0') {
            ++i;
            return true;
        }
        return false;
    };
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    if (!digits(4, year) || !separator("-/") || !digits(2, month) || !separator("-/") ||
        !digits(2, day))
        return 0;
    if (i < n) {
        if (!separator(" T") || !digits(2, hour) || !separator(":") || !digits(2, minute))
            return 0;
        if (i < n && (!separator(":") || !digits(2, second)))
            return 0;
        if (i < n && p[i] == '.') {
            ++i;
            int scale = 100;
            // ".25" adds 200 and 50; from the fourth digit on `scale` is 0, so further digits are
            // read but add nothing.
            for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i, scale /= 10)
                ms += (p[i] - '0') * scale;
        }
        if (i != n)
            return 0;
    }
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 ||
        second > 59 || !QDate(year, month, day).isValid())
        return 0;
    const qint64 days = daysFromCivil(year, month, day);
    // The clock reading counted as if it were UTC; at an offset of nine hours the next line takes
    // 32400000 ms off.
    const qint64 civil = ((days * 24 + hour) * 60 + minute) * 60000 + qint64(second) * 1000 + ms;
    return civil - localOffsetMs(days);
}
