/*
 * Runs SQL text that may hold several statements, with named parameters, and serves the last
 * result from memory. Parameters outlast a change of the text; run() takes a snapshot of them,
 * compiles and steps one statement after another, and hands over the collected rows once the whole
 * text has succeeded. The connection must outlive the query, which attaches itself on construction
 * and detaches in its destructor.
 */
#include "data/Query.h"

#include "data/DbError.h"

Query::Query(Connection& connection, QString name) : connection_(&connection), name_(std::move(name)) {
    connection_->attach(this);
}

Query::~Query() {
    connection_->detach(this);
}

void Query::setSql(const QString& text) {
    setSqlLines(text.split(u'\n'));
}

void Query::setSqlLines(const QStringList& lines) {
    close();
    prepared_ = false;
    sql_ = lines;
}

void Query::declareParam(const QString& name, QMetaType::Type type, const QVariant& initial) {
    for (Param& p : params_) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            p.type = type;
            p.value = initial;
            return;
        }
    }
    params_.push_back({name, type, initial});
}

void Query::setParam(const QString& name, const QVariant& value) {
    for (Param& p : params_) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
            // The conversion works on a copy, so a refused value leaves the old one in place: for
            // an Int parameter "12" is stored as 12, while "abc" throws. Null and invalid values
            // skip it.
            QVariant v = value;
            if (v.isValid() && !v.isNull() && p.type != QMetaType::UnknownType &&
                !v.convert(QMetaType(p.type)))
                throw ConvertError(QStringLiteral("パラメータ '%1' に値 '%2' を設定できません。")
                                       .arg(name, value.toString()));
            p.value = v;
            return;
        }
    }
    // An undeclared name is added without a type, so its values stay unconverted until
    // declareParam() gives it one.
    params_.push_back({name, QMetaType::UnknownType, value});
}

QVariant Query::param(const QString& name) const {
    for (const Param& p : params_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.value;
    return QVariant();
}

QMetaType::Type Query::paramType(const QString& name) const {
    for (const Param& p : params_)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return p.type;
    return QMetaType::UnknownType;
}

QStringList Query::paramNames() const {
    QStringList names;
    for (const Param& p : params_)
        names << p.name;
    return names;
}

QVariantHash Query::boundValues() const {
    QVariantHash values;
    for (const Param& p : params_)
        values.insert(p.name, p.value);
    return values;
}

// Compiles each statement and drops it unrun, so under SQLite a statement that needs a table
// created earlier in the same text throws here, although run() would accept it.
void Query::prepare() {
    const QByteArray utf8 = sqlText().toUtf8();
    int offset = 0;
    while (offset < utf8.size()) {
        int tail = 0;
        connection_->prepare(utf8, offset, &tail); // throws on a syntax error or unknown table
        offset = tail;
    }
    prepared_ = true;
}

void Query::run(bool keepRows) {
    close();
    const QByteArray utf8 = sqlText().toUtf8();
    const QVariantHash values = boundValues();
    QStringList columns;
    std::vector<std::vector<QVariant>> rows;
    int offset = 0;
    while (offset < utf8.size()) {
        int tail = 0;
        Statement st = connection_->prepare(utf8, offset, &tail);
        offset = tail;
        if (!st)
            continue;
        for (int i = 1; i <= st.parameterCount(); ++i) {
            const QString pname = st.parameterName(i).mid(1);
            QVariant v;
            // A placeholder that no parameter matches is bound with an invalid QVariant, which
            // SQLite takes as NULL.
            for (auto it = values.begin(); it != values.end(); ++it)
                if (it.key().compare(pname, Qt::CaseInsensitive) == 0)
                    v = it.value();
            st.bind(i, v);
        }
        const bool producesRows = st.columnCount() > 0;
        // Only a statement with result columns replaces the kept result: in "SELECT …; UPDATE …"
        // the rows of the SELECT remain, and a SELECT that finds nothing still leaves its column
        // names.
        if (keepRows && producesRows) {
            columns.clear();
            rows.clear();
            for (int c = 0; c < st.columnCount(); ++c)
                columns << st.columnName(c);
        }
        while (st.step()) {
            if (keepRows) {
                std::vector<QVariant> row;
                row.reserve(size_t(st.columnCount()));
                for (int c = 0; c < st.columnCount(); ++c)
                    row.push_back(st.column(c));
                rows.push_back(std::move(row));
            }
        }
    }
    if (keepRows) {
        columns_ = columns;
        rows_ = std::move(rows);
        pos_ = 0;
        active_ = true;
    }
}

void Query::open() {
    run(true);
}

void Query::execSql() {
    run(false);
}

void Query::close() {
    active_ = false;
    rows_.clear();
    columns_.clear();
    pos_ = 0;
}

QVariant Query::value(const QString& column) const {
    // Without a current row the column name is not even looked at; an unknown name throws only
    // while on a row.
    if (eof())
        return QVariant();
    for (int c = 0; c < columns_.size(); ++c)
        if (columns_[c].compare(column, Qt::CaseInsensitive) == 0)
            return rows_[size_t(pos_)][size_t(c)];
    throw DbError(QStringLiteral("%1: フィールド '%2' が見つかりません。").arg(name_, column));
}
