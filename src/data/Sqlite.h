#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <sqlite3.h>

// RAII wrappers of the SQLite C API used by the data layer.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

class Statement {
public:
    Statement() = default;
    // Prepares the first statement of `sql`; `tail` receives what follows it.
    Statement(sqlite3* db, const QByteArray& sql, int offset = 0, int* tail = nullptr);

    explicit operator bool() const { return bool(stmt_); }
    sqlite3_stmt* get() const { return stmt_.get(); }

    void bind(int index, const QVariant& value);
    // Binds by name (":PM1"); returns false when the statement has no such parameter.
    bool bind(const QString& name, const QVariant& value);
    int parameterCount() const;
    QString parameterName(int index) const;
    // Steps once: true when a row is there to read.
    bool step();
    void reset();
    int columnCount() const;
    QString columnName(int i) const;
    QVariant column(int i) const;
    qint64 columnInt64(int i) const { return sqlite3_column_int64(stmt_.get(), i); }
    bool columnIsNull(int i) const { return sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL; }

private:
    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
};

// Quotes `name` as an SQL identifier, so it can only ever name itself.
QString quoteIdentifier(const QString& name);
// The error text of `db`, with the file named when SQLite says the file is busy or locked.
QString sqliteMessage(sqlite3* db, int rc);
