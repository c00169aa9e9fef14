#pragma once

#include "check/LibraryCopy.h"

#include <QSet>
#include <QString>
#include <QtGlobal>
#include <functional>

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

// One book of the library: its number, whether it is held and, when asked for, what a scan
// tells of it.
struct LibraryRow {
    qint64 id = 0;
    bool held = false;
    LibraryCopy::Book details;
};

// The column names of `table` on `c`, lower-cased; empty when there is no such table.
QSet<QString> ColumnsOf(Connection& c, const QString& table);

// Reads every book of the book table, whose columns are `columns` (as ColumnsOf gives them),
// with `details` also the title, author and call number. A library may lack any column but
// the key; a row whose key is not a whole number is no book.
void ReadLibraryRows(Connection& c, const QSet<QString>& columns, bool details,
                     const std::function<void(LibraryRow&&)>& row);
