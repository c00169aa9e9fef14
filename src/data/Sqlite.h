#pragma once

#include "data/Statement.h"

#include <QString>
#include <memory>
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
