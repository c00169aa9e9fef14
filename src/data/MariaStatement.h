#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <mysql.h>
#include <vector>

class MariaSession;

// A prepared statement on a MariaDB server that behaves as the data layer's SQLite statements
// do: named parameters (":PM1") or "?", rows read one at a time, and values delivered as
// SQLite delivers them (whole numbers, doubles, texts; dates as "yyyy-MM-dd HH:mm:ss" text).
// The rows are held by the client, so other statements may run while they are read.
class MariaStatement {
public:
    // Prepares the first statement of `sql` from `offset`; `tail` receives where the next one
    // begins. Null when that part of the text holds no statement (white space, comments).
    static std::unique_ptr<MariaStatement> prepare(MariaSession& session, const QByteArray& sql,
                                                   int offset, int* tail);
    ~MariaStatement();
    MariaStatement(const MariaStatement&) = delete;
    MariaStatement& operator=(const MariaStatement&) = delete;

    void bind(int index, const QVariant& value);
    int parameterCount() const { return int(names_.size()); }
    // ":name", or empty for "?".
    QString parameterName(int index) const { return names_.value(index - 1); }
    // 1-based; 0 when there is no parameter of that name.
    int parameterIndex(const QString& name) const { return int(names_.indexOf(name)) + 1; }
    bool step();
    void reset();
    int columnCount() const { return int(columns_.size()); }
    QString columnName(int i) const { return columns_[size_t(i)].name; }
    QVariant column(int i) const;
    qint64 columnInt64(int i) const;
    bool columnIsNull(int i) const { return columns_[size_t(i)].isNull; }
    bool columnIsInteger(int i) const;

private:
    enum class Kind { Integer, Real, Decimal, Time, Bit, Text, Bytes };
    struct Param {
        enum_field_types type = MYSQL_TYPE_NULL;
        long long integer = 0;
        double real = 0;
        MYSQL_TIME time{};
        QByteArray bytes;
        unsigned long length = 0;
    };
    struct Column {
        QString name;
        Kind kind = Kind::Text;
        enum_field_types type = MYSQL_TYPE_STRING;
        bool isUnsigned = false;
        long long integer = 0;
        double real = 0;
        MYSQL_TIME time{};
        std::vector<char> bytes;
        unsigned long length = 0;
        my_bool isNull = 0;
        my_bool truncated = 0;
    };

    MariaStatement(MariaSession& session, QByteArray sql, QStringList names);
    [[noreturn]] void fail();
    void readColumns();
    void bindResults();
    void execute();
    void fetchTruncated();

    MariaSession& session_;
    QByteArray sql_;
    QStringList names_;
    MYSQL_STMT* stmt_ = nullptr;
    bool direct_ = false; // run through the text protocol: the server cannot prepare it
    bool executed_ = false;
    std::vector<Param> params_;
    std::vector<Column> columns_;
    std::vector<MYSQL_BIND> results_;
};
