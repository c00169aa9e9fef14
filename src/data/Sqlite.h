#pragma once

#include "data/Statement.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <span>
#include <sqlite3.h>

// RAII wrappers of the SQLite C API used by the data layer.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// Quotes `name` as an SQL identifier, so it can only ever name itself. Server sessions run
// with ANSI_QUOTES, so the same text serves both engines.
QString quoteIdentifier(const QString& name);
// The error text of `db`, with the file named when SQLite says the file is busy or locked.
QString sqliteMessage(sqlite3* db, int rc);
// The error `rc` of `db` as thrown: sqliteMessage(), and whether the disk was full.
class DbError;
DbError sqliteError(sqlite3* db, int rc);

// A column of a table of this program's own, and the definition ALTER TABLE ADD COLUMN gives
// it when a file of an older layout lacks it (null for a key, which cannot be added; a NOT
// NULL column needs a default).
struct StoredColumn {
    const char* name;
    const char* added;
};
// Brings the table `table` of `db` up to `columns`: a column it lacks is added, the rows
// keeping what they hold. Columns it has beyond them (a newer layout's) stay. Returns those of
// them that every new row must fill (NOT NULL without a default), which a program that does
// not know them cannot write. Throws DbError when a key is missing.
QStringList BringTableUpToDate(sqlite3* db, const QString& table,
                               std::span<const StoredColumn> columns);
