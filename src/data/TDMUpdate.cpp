#include "data/TDM.h"

#include "platform/Http.h"
#include "platform/WinPath.h"

#include <QDate>
#include <QFileInfo>
#include <QTime>

namespace {

// The years a Windows SYSTEMTIME can turn into a file time.
constexpr int FirstFileTimeYear = 1601;
constexpr int LastFileTimeYear = 30827;

SystemTime toSystemTime(const QDateTime& utc) {
    SystemTime st;
    if (!utc.isValid())
        return st; // all zero: "no usable time"
    const QDate d = utc.date();
    const QTime t = utc.time();
    st.wYear = static_cast<quint16>(d.year());
    st.wMonth = static_cast<quint16>(d.month());
    st.wDayOfWeek = static_cast<quint16>(d.dayOfWeek() % 7); // Sunday is 0
    st.wDay = static_cast<quint16>(d.day());
    st.wHour = static_cast<quint16>(t.hour());
    st.wMinute = static_cast<quint16>(t.minute());
    st.wSecond = static_cast<quint16>(t.second());
    st.wMilliseconds = static_cast<quint16>(t.msec());
    return st;
}

// File times kept at FAT's 2-second resolution, so a copy made on such a volume compares equal.
qint64 floorToEvenSecondMs(qint64 ms) {
    qint64 secs = ms / 1000;
    if (ms % 1000 < 0)
        --secs;
    if (secs % 2 != 0)
        --secs; // also right for negative odd values: -3 -> -4
    return secs * 1000;
}

} // namespace

QDateTime TDM::ToDateTime(const SystemTime& ASysTime) {
    if (ASysTime.wYear < FirstFileTimeYear || ASysTime.wYear > LastFileTimeYear)
        return QDateTime();
    const QDate date(ASysTime.wYear, ASysTime.wMonth, ASysTime.wDay);
    const QTime time(ASysTime.wHour, ASysTime.wMinute, ASysTime.wSecond, ASysTime.wMilliseconds);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

// A local file that does not exist gives false, and the server is not asked: there is no time
// to compare with, and like every other failure of this check it must not read as "a newer copy
// is there". A caller that wants the file when it is missing checks for it first.
//
// Only a successful (2xx) answer carries the file's time; an error page's Last-Modified says
// nothing about the file.
bool TDM::chkUpdate(const QString& Aurl, const QString& AfileN) {
    try {
        const QFileInfo local(winpath::resolve(dataFolder_ + AfileN));
        if (!local.isFile())
            return false;
        const qint64 localMs = floorToEvenSecondMs(local.lastModified().toMSecsSinceEpoch());

        const HttpResponse answer = http().head(Aurl + AfileN);
        if (!answer.ok())
            return false;
        const QDateTime serverTime = ToDateTime(toSystemTime(answer.lastModified));
        if (!serverTime.isValid())
            return false; // time 0 is never later
        return serverTime.toMSecsSinceEpoch() > localMs;
    } catch (...) {
        return false;
    }
}
