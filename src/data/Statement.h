#pragma once

#include <QString>
#include <QVariant>
#include <memory>
#include <sqlite3.h>

class MariaStatement;

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// A prepared statement of either engine: SQLite in the process, or a MariaDB server. The
// SQLite calls stay inline, so a local table pays one predictable branch for the server.
class Statement {
public:
    Statement();
    // Prepares the first statement of `sql`; `tail` receives what follows it.
    Statement(sqlite3* db, const QByteArray& sql, int offset = 0, int* tail = nullptr);
    // A server statement; null for text that holds no statement (white space, comments).
    explicit Statement(std::unique_ptr<MariaStatement> server);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    explicit operator bool() const { return stmt_ || server_; }
    // The SQLite statement; null for a server statement.
    sqlite3_stmt* get() const { return stmt_.get(); }

    void bind(int index, const QVariant& value);
    // Binds by name (":PM1"); returns false when the statement has no such parameter.
    bool bind(const QString& name, const QVariant& value);
    int parameterCount() const;
    QString parameterName(int index) const;
    // Steps once: true when a row is there to read.
    bool step();
    // Makes the statement ready to run again, with every parameter unbound.
    void reset();
    int columnCount() const;
    QString columnName(int i) const;
    QVariant column(int i) const;
    // The column's value as text into `out`, whose buffer is reused: a number as its digits,
    // NULL as a null string. For reading many rows without a QVariant a value.
    void textOf(int i, QString& out) const;
    qint64 columnInt64(int i) const {
        return server_ ? serverInt64(i) : sqlite3_column_int64(stmt_.get(), i);
    }
    bool columnIsNull(int i) const {
        return server_ ? serverIsNull(i) : sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL;
    }
    // True when the value is a whole number as stored, which reads without conversion.
    bool columnIsInteger(int i) const {
        return server_ ? serverIsInteger(i) : sqlite3_column_type(stmt_.get(), i) == SQLITE_INTEGER;
    }

private:
    qint64 serverInt64(int i) const;
    bool serverIsNull(int i) const;
    bool serverIsInteger(int i) const;

    sqlite3* db_ = nullptr;
    std::unique_ptr<sqlite3_stmt, StatementFinalizer> stmt_;
    std::unique_ptr<MariaStatement> server_;
};
