#pragma once

#include <QByteArrayView>
#include <QStringView>
#include <QtGlobal>

// The time stamp a handheld reader writes beside a code, as milliseconds since 1970 UTC, read in
// the PC's local time: a date and a time of day, separated by a space, a comma, a tab or a "T"
// (or not at all), the date as 2026/12/19, 2026-12-19, 2026/1/9 or 20261219, the time as
// 10:15:30, 9:05, 101530 or 10:15:30.250. 0 for anything else (a time without a date, a date
// that does not exist, text): the scan's time is then unknown.
qint64 ParseScanTime(QStringView text);

// A date-time of a library record as the databases give it (kashibo's kashidashibi and
// henkyakubi): "2026-12-19 10:15:30", "2026-12-19T10:15", "2026/12/19 10:15:30.250" or a date
// alone, "2026-12-19", read in the PC's local time, as milliseconds since 1970 UTC; a date alone
// is its midnight. 0 for anything else. Made to read a loan table of a million rows at once.
qint64 ParseRecordTime(QByteArrayView text);
