#pragma once

#include <QSet>
#include <QString>

class Connection;

// The library's book table as the check list reads it: its name and the columns a scan uses.
namespace LibraryBook {
inline const QString TableName = QStringLiteral("Book");
inline const QString Key = QStringLiteral("BOOK_ID");
inline const QString Title = QStringLiteral("syomei2");
inline const QString Author = QStringLiteral("cyosya1");
inline const QString CallNumber = QStringLiteral("seikyu");
inline const QString Discarded = QStringLiteral("haikiF");
inline const QString Deleted = QStringLiteral("sakujoF");
} // namespace LibraryBook

// The column names of `table` on `c`, lower-cased; empty when there is no such table.
QSet<QString> ColumnsOf(Connection& c, const QString& table);
