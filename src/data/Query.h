#pragma once

#include "data/Connection.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <vector>

// A statement object: SQL text (kept as lines), typed named parameters, and the rows of the
// last result. Opening discards the previous result.
class Query : public DataSet {
public:
    Query(Connection& connection, QString name);
    ~Query() override;

    const QString& name() const { return name_; }
    Connection& connection() const { return *connection_; }

    // The SQL text. Replacing it closes the query and unprepares it.
    QString sqlText() const { return sql_.join(QStringLiteral("\n")); }
    const QStringList& sqlLines() const { return sql_; }
    void setSql(const QString& text);
    void setSqlLines(const QStringList& lines);

    // Named parameters (":PM1" is named "PM1"), with the type given when declared.
    void declareParam(const QString& name, QMetaType::Type type, const QVariant& initial = {});
    void setParam(const QString& name, const QVariant& value);
    QVariant param(const QString& name) const;
    QMetaType::Type paramType(const QString& name) const;
    QStringList paramNames() const;

    // Checks the text against the database and keeps it ready to run.
    void prepare();
    bool prepared() const { return prepared_; }

    // Runs the text (every statement of it) and keeps the rows of the last one.
    void open();
    // Runs the text (every statement of it); no rows are kept.
    void execSql();
    void close() override;
    bool active() const override { return active_; }

    int recordCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }
    int recNo() const { return pos_; }
    bool eof() const { return pos_ >= int(rows_.size()); }
    void first() { pos_ = 0; }
    void next() {
        if (pos_ < int(rows_.size()))
            ++pos_;
    }
    const QStringList& columnNames() const { return columns_; }
    // The current row's value of a column, matched without regard to case.
    QVariant value(const QString& column) const;

private:
    QVariantHash boundValues() const;
    void run(bool keepRows);

    struct Param {
        QString name;
        QMetaType::Type type;
        QVariant value;
    };

    Connection* connection_;
    QString name_;
    QStringList sql_;
    std::vector<Param> params_;
    bool prepared_ = false;
    bool active_ = false;
    QStringList columns_;
    std::vector<std::vector<QVariant>> rows_;
    int pos_ = 0;
};
