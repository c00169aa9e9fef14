/*
 * Gives record-by-record access to one database table: `order_` holds the row ids in sort order,
 * `pos_` points into it, and row values are fetched by id when needed. Field reads and writes go
 * through `active_`, which points at the current record, the edit buffer or a buffer being
 * calculated. `post()` writes an edit to the database at once or, with cached updates on, keeps it
 * in memory and in `log_`. `applyUpdates()` then writes that log in one transaction and
 * `commitUpdates()` forgets it. Observers hear of each change unless controls are disabled.
 */
#include "data/Table.h"

#include "data/DbError.h"

#include <QDateTime>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

enum class Affinity { Integer, Text, Blob, Real, Numeric };

// SQLite's rules for the affinity of a declared column type.
Affinity affinityOf(const QString& declared) {
    const QString t = declared.toUpper();
    // The order of the tests matters, as the first match wins: "FLOATING POINT" contains "INT" and
    // so counts as Integer, not Real. A type that matches nothing, such as "DECIMAL(10,2)" or
    // "DATETIME", ends up Numeric.
    if (t.contains(QStringLiteral("INT")))
        return Affinity::Integer;
    if (t.contains(QStringLiteral("CHAR")) || t.contains(QStringLiteral("CLOB")) ||
        t.contains(QStringLiteral("TEXT")))
        return Affinity::Text;
    if (t.isEmpty() || t.contains(QStringLiteral("BLOB")))
        return Affinity::Blob;
    if (t.contains(QStringLiteral("REAL")) || t.contains(QStringLiteral("FLOA")) ||
        t.contains(QStringLiteral("DOUB")))
        return Affinity::Real;
    return Affinity::Numeric;
}

// Decides at open time whether a field's declared type can take what the column holds. Number
// fields refuse text and blob columns, while text and date fields refuse only blobs, so a String
// field over an INTEGER column is accepted. A column declared without a type passes for every
// field type.
bool readableAs(FieldType type, const QString& declared) {
    const Affinity a = affinityOf(declared);
    const bool untyped = declared.trimmed().isEmpty();
    switch (type) {
    case FieldType::Integer:
    case FieldType::SmallInt:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Currency:
    case FieldType::Boolean:
        return untyped || a == Affinity::Integer || a == Affinity::Real || a == Affinity::Numeric;
    case FieldType::String:
    case FieldType::WideMemo:
    case FieldType::DateTime:
        return untyped || a != Affinity::Blob;
    case FieldType::Variant:
        return true;
    }
    return true;
}

// Runs a statement that returns no rows, leaving it ready to run again, also when it fails.
void stepOnce(Statement& st) {
    try {
        st.step();
    } catch (...) {
        st.reset();
        throw;
    }
    st.reset();
}

constexpr size_t FetchCacheLimit = 512;
// Rows read in one statement when the current record moves on by one.
constexpr size_t ReadAheadRows = 256;
// `readAhead()` may empty the cache and then add a whole batch at once, so a batch has to fit
// within the limit.
static_assert(ReadAheadRows <= FetchCacheLimit);

} // namespace

Table::Table(Connection& connection, QString componentName, QString tableName,
             QString indexFieldNames)
    : connection_(&connection), name_(std::move(componentName)), tableName_(std::move(tableName)) {
    // The table is still closed here, so this only stores the names; on an open table the same
    // call reads the rows again.
    setIndexFieldNames(indexFieldNames);
    connection_->attach(this);
}

Table::~Table() {
    connection_->detach(this);
}

void Table::setTableName(const QString& tableName) {
    if (active())
        close();
    tableName_ = tableName;
}

void Table::setIndexFieldNames(const QString& names) {
    // "A; B;" gives the two names "A" and "B": the empty part after the last separator is dropped
    // and the blanks around each name are trimmed.
    indexFields_ = names.split(u';', Qt::SkipEmptyParts);
    for (QString& f : indexFields_)
        f = f.trimmed();
    if (active())
        refresh();
}

Field& Table::addField(const FieldDef& def) {
    // From here on the field list belongs to the program: `bindFields()` matches it against the
    // table instead of building its own, and `close()` keeps it. The fields are held by pointer,
    // so a reference returned here stays good while more fields are added.
    declared_ = true;
    fields_.push_back(std::make_unique<Field>(*this, int(fields_.size()), def));
    return *fields_.back();
}

Field* Table::findField(const QString& name) const {
    for (const auto& f : fields_)
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field& Table::fieldByName(const QString& name) const {
    if (Field* f = findField(name))
        return *f;
    throw DbError(QStringLiteral("%1: フィールド '%2' が見つかりません。").arg(name_, name));
}

void Table::checkActive() const {
    if (!active())
        throw DbError(QStringLiteral("%1: データセットが開かれていません。").arg(name_));
}

// Ties the fields to the table's columns and prepares the column list that every later SELECT
// uses. It has to run before `loadOrder()`, which needs the row-id name set here. A declared field
// without a column, or with a column its type cannot read, stops the open with an error.
void Table::bindFields(const TableLayout& layout) {
    using Column = TableLayout::Column;
    const std::vector<Column>& columns = layout.columns;
    if (columns.empty())
        throw DbError(QStringLiteral("%1: テーブル '%2' がありません。").arg(name_, tableName_));
    rowid_ = layout.rowId;
    rowidAlias_ = layout.rowIdColumn;

    // Without declared fields, each column gets a Variant field, which takes the stored value
    // whatever its type.
    if (!declared_) {
        fields_.clear();
        for (const Column& c : columns) {
            FieldDef def;
            def.name = c.name;
            def.type = FieldType::Variant;
            fields_.push_back(std::make_unique<Field>(*this, int(fields_.size()), def));
        }
    }

    columns_.clear();
    // `columnOf_` leads from a field to its place in the select list, with -1 for a calculated
    // field. Fields A, B (calculated) and C give {0, -1, 1}, and `columns_` then holds only A and
    // C.
    columnOf_.assign(fields_.size(), -1);
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = *fields_[i];
        if (f.isCalculated())
            continue;
        const auto it = std::find_if(columns.begin(), columns.end(), [&](const Column& c) {
            return c.name.compare(f.fieldName(), Qt::CaseInsensitive) == 0;
        });
        if (it == columns.end())
            throw DbError(
                QStringLiteral("%1: フィールド '%2' が見つかりません。").arg(name_, f.fieldName()));
        if (!readableAs(f.dataType(), it->type))
            throw DbError(
                QStringLiteral("%1: フィールド '%2' の列の型 '%3' は宣言された型として読めません。")
                    .arg(name_, f.fieldName(), it->type));
        columnOf_[i] = int(columns_.size());
        columns_ << it->name;
    }
    const Field* idField = rowidAlias_.isEmpty() ? nullptr : findField(rowidAlias_);
    // Remembered so that `insertRow()` can tell when a new record brings its own row id.
    rowidField_ = idField && !idField->isCalculated() ? idField->index() : -1;
    QStringList quoted;
    for (const QString& c : columns_)
        quoted << quoteIdentifier(c);
    // A table with only calculated fields still needs something to select, or the statement would
    // not parse.
    selectList_ = quoted.isEmpty() ? QStringLiteral("NULL") : quoted.join(u',');
}

// True when sorting by the index fields is the same as sorting by row id: with no index fields, or
// with the row-id column as the only one. The binary searches and range scans elsewhere depend on
// this.
bool Table::keyFieldsAreRowid() const {
    return indexFields_.isEmpty() ||
           (indexFields_.size() == 1 && !rowidAlias_.isEmpty() &&
            indexFields_[0].compare(rowidAlias_, Qt::CaseInsensitive) == 0);
}

void Table::loadOrder() {
    sortedByRowid_ = keyFieldsAreRowid();
    QString sql = QStringLiteral("SELECT ") + rowid_ + QStringLiteral(" FROM ") +
                  connection_->sqlTable(tableName_) + QStringLiteral(" ORDER BY ");
    if (!sortedByRowid_) {
        for (const QString& f : indexFields_)
            sql += quoteIdentifier(f) + u',';
    }
    // The row id as last sort key gives rows with equal index fields a fixed order, so that
    // `forEachToEnd()`, which sorts the same way, meets them in the same sequence.
    sql += rowid_;
    Statement st = connection_->prepare(sql.toUtf8());
    order_.clear();
    while (st.step())
        order_.push_back(st.columnInt64(0));
    // Stored rows take the first `dbRows_` places of `order_`; ids of cached new rows are appended
    // behind them by the callers. Searches among the stored rows stop at this count.
    dbRows_ = order_.size();
    fetchCache_.clear();
}

void Table::open() {
    if (active())
        return;
    if (tableName_.isEmpty())
        throw DbError(QStringLiteral("%1: テーブル名が設定されていません。").arg(name_));
    // The state changes only in `opened()`, so a failure in either of these two calls leaves the
    // table closed.
    bindFields(connection_->tableLayout(tableName_));
    loadOrder();
    opened();
}

void Table::opened() {
    // Has to come first, since `first()` refuses to work on a table that is not active.
    state_ = State::Browse;
    forgetCachedChanges();
    first();
    notifyReset();
    if (afterOpen)
        afterOpen(*this);
}

// Drops an unposted edit and all cached changes without writing them; a caller who wants them kept
// posts and applies first. Fields built from the columns are destroyed too, so references to them
// end here, while declared fields live on.
void Table::close() {
    if (!active())
        return;
    state_ = State::Inactive;
    order_.clear();
    dbRows_ = 0;
    pos_ = -1;
    eof_ = bof_ = true;
    current_.clear();
    editBuffer_.clear();
    active_ = &current_;
    fetchCache_.clear();
    forgetCachedChanges();
    if (!declared_)
        fields_.clear();
    notifyReset();
}

// Reads the row order again and stays on the same record by its id, not its position. If that
// record is gone, the first one becomes current. An open edit is posted first, and cached edits
// remain visible because `fetch()` looks at them before the database.
void Table::refresh() {
    checkActive();
    if (state_ != State::Browse)
        post();
    // 0 stands for "no current record", so nothing is searched for in that case.
    const qint64 currentId = pos_ >= 0 ? order_[size_t(pos_)] : 0;
    loadOrder();
    // cached new rows stay at the end
    for (auto& [id, buffer] : pending_)
        order_.push_back(id);
    const int found = currentId ? positionOf(currentId) : -1;
    pos_ = found >= 0 ? found : (order_.empty() ? -1 : 0);
    eof_ = bof_ = order_.empty();
    loadCurrent();
    notifyReset();
}

// Turns the statement's current row into a buffer with one value per field. `firstColumn` is 0
// when the select list stands alone and 1 when the row id comes before it. Calculated fields stay
// empty here and are filled by `calculate()`.
Table::Buffer Table::bufferFrom(const Statement& st, int firstColumn) const {
    Buffer buffer(fields_.size());
    for (size_t i = 0; i < fields_.size(); ++i) {
        const int c = columnOf_[i];
        if (c < 0)
            continue;
        // Whole numbers stored as such, the common case, skip the general conversion.
        if (st.columnIsInteger(firstColumn + c)) {
            const qint64 n = st.columnInt64(firstColumn + c);
            const FieldType type = fields_[i]->dataType();
            if (type == FieldType::AutoInc || type == FieldType::Variant) {
                buffer[i] = QVariant(qlonglong(n));
                continue;
            }
            // Only values that fit 32 bits take this short way; 3000000000 in an Integer field
            // goes on to the general conversion below.
            if (type == FieldType::Integer && n >= std::numeric_limits<qint32>::min() &&
                n <= std::numeric_limits<qint32>::max()) {
                buffer[i] = QVariant(int(n));
                continue;
            }
        }
        const QVariant raw = st.column(firstColumn + c);
        try {
            buffer[i] = fields_[i]->convert(raw);
        } catch (const ConvertError&) {
            buffer[i] = raw; // a stored value the type cannot hold is shown as it stands
        }
    }
    return buffer;
}

Table::Buffer Table::fetchFromDb(qint64 id) const {
    Statement& st =
        connection_->cached(QStringLiteral("SELECT ") + selectList_ + QStringLiteral(" FROM ") +
                            connection_->sqlTable(tableName_) + QStringLiteral(" WHERE ") + rowid_ +
                            QStringLiteral("=?"));
    st.bind(1, QVariant(qlonglong(id)));
    // A row that has meanwhile vanished from the database gives a buffer of empty values, not an
    // error.
    Buffer buffer = st.step() ? bufferFrom(st, 0) : Buffer(fields_.size());
    st.reset();
    return buffer;
}

// Reads the stored rows from the current one on in one statement, so that a pass through a
// large table record by record does not cost a statement per record.
void Table::readAhead() {
    // Needs a valid `pos_`, which both callers set just before. Nothing is read when the current
    // row is a cached new one, has a cached edit or is already in the cache, so a pass through the
    // table runs a statement only about once per batch.
    const qint64 id = order_[size_t(pos_)];
    if (id <= 0 || edits_.count(id) || fetchCache_.count(id))
        return;
    std::vector<qint64> ids;
    ids.reserve(ReadAheadRows);
    for (size_t i = size_t(pos_); i < order_.size() && ids.size() < ReadAheadRows; ++i)
        if (order_[i] > 0 && !edits_.count(order_[i]))
            ids.push_back(order_[i]);
    const QString from = QStringLiteral("SELECT ") + rowid_ + u',' + selectList_ +
                         QStringLiteral(" FROM ") + connection_->sqlTable(tableName_);
    Statement* st = nullptr;
    if (sortedByRowid_) {
        // In row-id order the next rows are one range of the table: a plain scan.
        st = &connection_->cached(from + QStringLiteral(" WHERE ") + rowid_ +
                                  QStringLiteral(">=? ORDER BY ") + rowid_ +
                                  QStringLiteral(" LIMIT ") + QString::number(ReadAheadRows));
        // The range may also bring in rows with cached edits. That does no harm, as `fetch()` asks
        // `edits_` before the cache.
        st->bind(1, QVariant(qlonglong(ids.front())));
    } else {
        // The number of marks is fixed, so the SQL text stays the same and the cached statement
        // can be used again for a shorter batch. Marks left over are bound to NULL, which matches
        // no row: with 10 ids, 246 of the 256 are NULL.
        QString marks = QStringLiteral("?");
        for (size_t i = 1; i < ReadAheadRows; ++i)
            marks += QStringLiteral(",?");
        st = &connection_->cached(from + QStringLiteral(" WHERE ") + rowid_ +
                                  QStringLiteral(" IN (") + marks + u')');
        for (size_t i = 0; i < ReadAheadRows; ++i)
            st->bind(int(i) + 1, i < ids.size() ? QVariant(qlonglong(ids[i])) : QVariant());
    }
    // The rows may arrive in any order, so each is stored under the id that comes with it.
    std::vector<std::pair<qint64, Buffer>> rows;
    try {
        while (st->step())
            rows.emplace_back(st->columnInt64(0), bufferFrom(*st, 1));
    } catch (...) {
        st->reset();
        throw;
    }
    // The cache is emptied as a whole rather than row by row: 300 rows held plus 256 new ones
    // exceed 512, so the 300 go.
    st->reset();
    // Calculated fields only once the statement is done, as their handler may read tables too.
    if (fetchCache_.size() + rows.size() > FetchCacheLimit)
        fetchCache_.clear();
    for (auto& [rowId, buffer] : rows) {
        calculate(buffer);
        fetchCache_.insert_or_assign(rowId, std::move(buffer));
    }
}

// Hands every record from the current one to the last to `record`, calculated fields included, and
// leaves the table on the last record with `eof_` set, as a loop over `next()` would. The
// single-statement way reads past the fetch cache and does not tell observers of each step.
void Table::forEachToEnd(const std::function<void(const std::vector<QVariant>&)>& record) {
    checkActive();
    if (state_ != State::Browse)
        post();
    if (pos_ < 0 || eof_)
        return;
    if (!log_.empty() || !edits_.empty()) {
        // Cached changes live in memory: walk record by record.
        for (; !eof_; next())
            record(current_);
        return;
    }
    QString sql = QStringLiteral("SELECT ") + rowid_ + u',' + selectList_ +
                  QStringLiteral(" FROM ") + connection_->sqlTable(tableName_);
    if (sortedByRowid_) {
        sql += QStringLiteral(" WHERE ") + rowid_ + QStringLiteral(">=? ORDER BY ") + rowid_;
    } else {
        sql += QStringLiteral(" ORDER BY ");
        for (const QString& f : indexFields_)
            sql += quoteIdentifier(f) + u',';
        sql += rowid_;
    }
    Statement st = connection_->prepare(sql.toUtf8());
    const qint64 from = order_[size_t(pos_)];
    if (sortedByRowid_)
        st.bind(1, QVariant(qlonglong(from)));
    // In row-id order the WHERE clause already starts at the current record. In any other order
    // the whole table is read, and rows are skipped until the current id turns up.
    bool started = sortedByRowid_;
    Buffer buffer;
    while (st.step()) {
        if (!started) {
            if (st.columnInt64(0) != from)
                continue;
            started = true;
        }
        buffer = bufferFrom(st, 1);
        calculate(buffer);
        record(buffer);
    }
    // Ends where a walk with `next()` ends: on the last row, with the end flag set.
    pos_ = int(order_.size()) - 1;
    eof_ = true;
    loadCurrent();
}

// Runs the calculation handler on `buffer` by pointing `active_` at it, so that the handler's
// field reads and writes land there instead of in the current record. The pointer is put back also
// when the handler throws; otherwise it would go on pointing at a buffer that may no longer exist.
void Table::calculate(Buffer& buffer) const {
    if (!onCalcFields)
        return;
    bool any = false;
    for (const auto& f : fields_)
        any = any || f->isCalculated();
    if (!any)
        return;
    auto* self = const_cast<Table*>(this);
    const Buffer* saved = self->active_;
    self->active_ = &buffer;
    try {
        onCalcFields(*self);
    } catch (...) {
        self->active_ = saved;
        throw;
    }
    self->active_ = saved;
}

// Looks for a row where its newest values are: cached new rows under negative ids, then cached
// edits, then the fetch cache, and the database last. Asking the cache or the database before
// `edits_` would show values from before an edit.
Table::Buffer Table::fetch(qint64 id) const {
    if (id < 0) {
        const auto it = pending_.find(id);
        return it != pending_.end() ? it->second : Buffer(fields_.size());
    }
    if (const auto it = edits_.find(id); it != edits_.end())
        return it->second;
    if (const auto it = fetchCache_.find(id); it != fetchCache_.end())
        return it->second;
    Buffer buffer = fetchFromDb(id);
    calculate(buffer);
    // A full cache is simply emptied; rows still needed are read again.
    if (fetchCache_.size() >= FetchCacheLimit)
        fetchCache_.clear();
    fetchCache_.emplace(id, buffer);
    return buffer;
}

void Table::loadCurrent() {
    // With no current record the buffer still has one empty value per field, so field reads give
    // nulls instead of running out of range.
    current_ = pos_ >= 0 ? fetch(order_[size_t(pos_)]) : Buffer(fields_.size());
    active_ = &current_;
}

// Reads any row without moving the current record. While a record is edited, its row still shows
// the values from before the edit, since the edit buffer is not looked at here. A row or field out
// of range gives an invalid value.
QVariant Table::valueAt(int row, int fieldIndex) const {
    if (row < 0 || row >= int(order_.size()) || fieldIndex < 0 || fieldIndex >= int(fields_.size()))
        return QVariant();
    if (row == pos_ && state_ == State::Browse)
        return current_[size_t(fieldIndex)];
    return fetch(order_[size_t(row)])[size_t(fieldIndex)];
}

QVariant Table::bufferValue(int fieldIndex) const {
    if (!active())
        throw DbError(QStringLiteral("%1: データセットが開かれていません。").arg(name_));
    if (fieldIndex < 0 || size_t(fieldIndex) >= active_->size())
        return QVariant();
    return (*active_)[size_t(fieldIndex)];
}

void Table::setBufferValue(int fieldIndex, const QVariant& value) {
    checkActive();
    // Only `calculate()` points `active_` at a third buffer. When it runs on the edit buffer
    // itself, this is false, and the handler's writes pass through the edit-mode checks below.
    const bool calculating = active_ != &current_ && active_ != &editBuffer_;
    const Field& f = *fields_[size_t(fieldIndex)];
    if (calculating) {
        if (!f.isCalculated())
            throw DbError(QStringLiteral("%1: フィールド '%2' は計算中に変更できません。")
                              .arg(name_, f.fieldName()));
    } else {
        if (state_ != State::Edit && state_ != State::Insert)
            throw DbError(
                QStringLiteral("%1: データセットが編集モードではありません。").arg(name_));
        if (f.readOnly())
            throw DbError(
                QStringLiteral("%1: フィールド '%2' は変更できません。").arg(name_, f.fieldName()));
    }
    Buffer& target = *const_cast<Buffer*>(active_);
    target[size_t(fieldIndex)] = value;
    // A change to a stored field brings the calculated ones up to date. A change to a calculated
    // field does not, or a handler working on the edit buffer would call itself without end.
    if (!calculating && !f.isCalculated())
        calculate(target);
}

void Table::first() {
    checkActive();
    if (state_ != State::Browse)
        post();
    // An empty table has `pos_` -1 and both end flags set; the other moves keep to this too.
    pos_ = order_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = order_.empty();
    loadCurrent();
    notifyCurrent();
}

void Table::last() {
    checkActive();
    if (state_ != State::Browse)
        post();
    pos_ = int(order_.size()) - 1;
    eof_ = true;
    bof_ = order_.empty();
    loadCurrent();
    notifyCurrent();
}

// `eof_` is set only by a step beyond the last record, and `pos_` stays on that record. With three
// rows the third call sets it, so a loop of the form "until eof, next" visits the last row as
// well.
void Table::next() {
    checkActive();
    if (state_ != State::Browse)
        post();
    bof_ = false;
    if (pos_ + 1 < int(order_.size())) {
        ++pos_;
        eof_ = false;
        readAhead();
        loadCurrent();
        notifyCurrent();
    } else {
        eof_ = true;
    }
}

// The mirror of `next()`: `bof_` is set only by a step back from the first record. Nothing is read
// ahead in this direction.
void Table::prior() {
    checkActive();
    if (state_ != State::Browse)
        post();
    eof_ = false;
    if (pos_ > 0) {
        --pos_;
        bof_ = false;
        loadCurrent();
        notifyCurrent();
    } else {
        bof_ = true;
    }
}

// A row out of range, or the row already current, is ignored, and an open edit then stays open.
void Table::moveTo(int row) {
    checkActive();
    if (row < 0 || row >= int(order_.size()) || row == pos_)
        return;
    if (state_ != State::Browse)
        post();
    pos_ = row;
    eof_ = bof_ = false;
    loadCurrent();
    notifyCurrent();
}

void Table::append() {
    checkActive();
    if (state_ != State::Browse)
        post();
    // Called before any state changes, so a handler that throws leaves the table browsing on the
    // record it was on.
    if (beforeInsert)
        beforeInsert(*this); // may refuse silently
    editBuffer_.assign(fields_.size(), QVariant());
    active_ = &editBuffer_;
    // Set before the calculation: the handler writes into the edit buffer, and `setBufferValue()`
    // refuses that outside Edit and Insert. `pos_` is left alone, so `cancel()` returns to the
    // previous record.
    state_ = State::Insert;
    calculate(editBuffer_);
}

void Table::edit() {
    checkActive();
    if (state_ == State::Edit || state_ == State::Insert)
        return;
    if (pos_ < 0) {
        // An empty table has nothing to edit: editing begins a new record.
        append();
        return;
    }
    // Editing works on a copy. `current_` keeps the old values, which `cancel()` falls back on and
    // `post()` compares with to find the changes.
    editBuffer_ = current_;
    active_ = &editBuffer_;
    state_ = State::Edit;
}

void Table::cancel() {
    if (state_ == State::Edit || state_ == State::Insert) {
        state_ = State::Browse;
        editBuffer_.clear();
        active_ = &current_;
    }
}

void Table::checkRequired(const Buffer& buffer) const {
    for (size_t i = 0; i < fields_.size(); ++i) {
        const Field& f = *fields_[i];
        if (f.def().required && !f.isCalculated() && (!buffer[i].isValid() || buffer[i].isNull()))
            throw DbError(
                QStringLiteral("%1: フィールド '%2' には値が必要です。").arg(name_, f.fieldName()));
    }
}

// Builds one text from the first `count` index fields, used to look up cached rows. The separator
// after each part keeps ("ab", "c") apart from ("a", "bc"), and a null gets a mark of its own so
// that it differs from an empty text.
QString Table::keyOf(const Buffer& buffer, int count) const {
    QString key;
    for (int k = 0; k < count && k < indexFields_.size(); ++k) {
        const Field* f = findField(indexFields_[k]);
        const QVariant v = f ? buffer[size_t(f->index())] : QVariant();
        key += (v.isNull() ? QStringLiteral("\x01") : f->textOf(v)) + QChar(0x1f);
    }
    return key;
}

// False when the buffer has no index fields or an empty one: such a key is never looked for.
bool Table::keyComplete(const Buffer& buffer) const {
    for (const QString& name : indexFields_) {
        const Field* f = findField(name);
        if (!f || buffer[size_t(f->index())].isNull())
            return false;
    }
    return !indexFields_.isEmpty();
}

// Writes one new row and returns its row id. Empty fields are left out of the statement, so the
// table's own column defaults apply to them.
qint64 Table::insertRow(const Buffer& buffer, InsertPlan* plan) {
    std::vector<int> present;
    for (size_t i = 0; i < fields_.size(); ++i)
        if (columnOf_[i] >= 0 && buffer[i].isValid() && !buffer[i].isNull())
            present.push_back(int(i));
    // In a run of inserts, the statement of the row before is used again when this row fills the
    // same fields, which saves building the SQL text.
    Statement* st = plan && plan->statement && plan->fields == present ? plan->statement : nullptr;
    if (!st) {
        QStringList cols, marks;
        for (int i : present) {
            cols << quoteIdentifier(columns_[columnOf_[size_t(i)]]);
            marks << QStringLiteral("?");
        }
        if (cols.isEmpty()) {
            // Both engines take this for a row of defaults; a new row id comes with it.
            cols << rowid_;
            marks << QStringLiteral("NULL");
        }
        const QString sql = QStringLiteral("INSERT INTO ") + connection_->sqlTable(tableName_) +
                            u'(' + cols.join(u',') + QStringLiteral(") VALUES (") +
                            marks.join(u',') + u')';
        st = &connection_->cached(sql);
        if (plan)
            *plan = {present, st};
    }
    for (size_t i = 0; i < present.size(); ++i)
        st->bind(int(i) + 1, buffer[size_t(present[i])]);
    stepOnce(*st);
    // A row id given in the row is the row's; otherwise the engine chose one.
    if (rowidField_ >= 0 && !buffer[size_t(rowidField_)].isNull())
        return buffer[size_t(rowidField_)].toLongLong();
    return connection_->lastInsertRowId();
}

// Writes new rows in as few statements as their filled fields allow, in the given order. It
// returns no ids; `commitUpdates()` reads the table again, and the rows get their real ids that
// way.
void Table::insertRows(const std::vector<const Buffer*>& rows, InsertPlan& plan) {
    // The stored fields a row gives a value, as insertRow() writes them.
    const auto given = [this](const Buffer& buffer, size_t i) {
        return columnOf_[i] >= 0 && buffer[i].isValid() && !buffer[i].isNull();
    };
    const auto sameFields = [&](const Buffer& a, const Buffer& b) {
        for (size_t i = 0; i < fields_.size(); ++i)
            if (given(a, i) != given(b, i))
                return false;
        return true;
    };
    size_t first = 0;
    while (first < rows.size()) {
        std::vector<int> present;
        for (size_t i = 0; i < fields_.size(); ++i)
            if (given(*rows[first], i))
                present.push_back(int(i));
        // Rows of the same stored fields share a statement, within the engines' limit of
        // parameters.
        const size_t most = present.empty() ? 1 : std::min<size_t>(64, 30000 / present.size());
        size_t last = first + 1;
        while (last < rows.size() && last - first < most && sameFields(*rows[first], *rows[last]))
            ++last;
        if (last - first == 1) {
            insertRow(*rows[first], &plan);
            first = last;
            continue;
        }
        QStringList cols;
        for (int i : present)
            cols << quoteIdentifier(columns_[columnOf_[size_t(i)]]);
        const QString tuple =
            u'(' + QStringList(qsizetype(present.size()), QStringLiteral("?")).join(u',') + u')';
        const QString sql = QStringLiteral("INSERT INTO ") + connection_->sqlTable(tableName_) +
                            u'(' + cols.join(u',') + QStringLiteral(") VALUES ") +
                            QStringList(qsizetype(last - first), tuple).join(u',');
        Statement& st = connection_->cached(sql);
        int n = 1;
        for (size_t r = first; r < last; ++r)
            for (const int i : present)
                st.bind(n++, (*rows[r])[size_t(i)]);
        stepOnce(st);
        first = last;
    }
}

// Every id needs an entry in both `originals_` and `edits_`, as `post()` makes them together;
// `at()` throws otherwise.
void Table::updateRows(const std::vector<qint64>& ids) {
    // The stored fields each edit changed, as updateRow() writes them.
    std::vector<std::vector<int>> changed;
    changed.reserve(ids.size());
    for (const qint64 id : ids) {
        const Buffer& before = originals_.at(id);
        const Buffer& after = edits_.at(id);
        std::vector<int>& fields = changed.emplace_back();
        for (size_t i = 0; i < fields_.size(); ++i)
            if (columnOf_[i] >= 0 && before[i] != after[i])
                fields.push_back(int(i));
    }
    size_t first = 0;
    while (first < ids.size()) {
        const std::vector<int>& fields = changed[first];
        // A file's rows of the same changed fields share a statement (SQLite updates from a
        // list of values); a server's go one at a time.
        const size_t most = connection_->isServer() || fields.empty()
                                ? 1
                                : std::min<size_t>(64, 30000 / (fields.size() + 1));
        size_t last = first + 1;
        while (last < ids.size() && last - first < most && changed[last] == fields)
            ++last;
        if (last - first == 1) {
            updateRow(ids[first], originals_.at(ids[first]), edits_.at(ids[first]));
            first = last;
            continue;
        }
        // SQLite names the columns of a VALUES list column1, column2 and so on. The row id takes
        // column1, so the first changed field is column2: two changed fields give tuples of three
        // marks.
        QStringList sets;
        for (size_t k = 0; k < fields.size(); ++k)
            sets << quoteIdentifier(columns_[columnOf_[size_t(fields[k])]]) +
                        QStringLiteral("=v.column") + QString::number(k + 2);
        const QString tuple =
            u'(' + QStringList(qsizetype(fields.size() + 1), QStringLiteral("?")).join(u',') + u')';
        const QString table = connection_->sqlTable(tableName_);
        Statement& st = connection_->cached(
            QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(u',') +
            QStringLiteral(" FROM (VALUES ") +
            QStringList(qsizetype(last - first), tuple).join(u',') +
            QStringLiteral(") AS v WHERE ") + table + u'.' + rowid_ + QStringLiteral("=v.column1"));
        int n = 1;
        for (size_t r = first; r < last; ++r) {
            // The binding order has to follow the tuple: the id first, then the changed fields in
            // the order of `sets`.
            st.bind(n++, QVariant(qlonglong(ids[r])));
            const Buffer& after = edits_.at(ids[r]);
            for (const int i : fields)
                st.bind(n++, after[size_t(i)]);
        }
        stepOnce(st);
        first = last;
    }
}

// Compares stored fields only, as a difference in a calculated field is nothing to write.
bool Table::storedEqual(const Buffer& a, const Buffer& b) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (columnOf_[i] >= 0 && a[i] != b[i])
            return false;
    return true;
}

// Sets only the columns whose values differ, so other columns of the row keep what the database
// holds by now.
void Table::updateRow(qint64 id, const Buffer& before, const Buffer& after) {
    QStringList sets;
    std::vector<QVariant> values;
    for (size_t i = 0; i < fields_.size(); ++i) {
        const int c = columnOf_[i];
        if (c < 0 || before[i] == after[i])
            continue;
        sets << quoteIdentifier(columns_[c]) + QStringLiteral("=?");
        values.push_back(after[i]);
    }
    if (sets.isEmpty())
        return;
    Statement& st = connection_->cached(
        QStringLiteral("UPDATE ") + connection_->sqlTable(tableName_) + QStringLiteral(" SET ") +
        sets.join(u',') + QStringLiteral(" WHERE ") + rowid_ + QStringLiteral("=?"));
    int n = 1;
    for (const QVariant& v : values)
        st.bind(n++, v);
    st.bind(n, QVariant(qlonglong(id)));
    st.step();
    st.reset();
}

// Finds a row's place in `order_`, or -1. The binary search covers only the stored rows, because
// the negative ids of cached new rows behind them would break the ascending order.
int Table::positionOf(qint64 id) const {
    if (id > 0 && sortedByRowid_) {
        const auto end = order_.begin() + qsizetype(dbRows_);
        const auto it = std::lower_bound(order_.begin(), end, id);
        if (it != end && *it == id)
            return int(it - order_.begin());
    }
    const auto it = std::find(order_.begin(), order_.end(), id);
    return it == order_.end() ? -1 : int(it - order_.begin());
}

void Table::placeRow(qint64 id) {
    // A new stored row: at its place in the order. Sorted by row id it goes where the id
    // belongs (at the end for an auto-increment key); otherwise the order is read again.
    if (sortedByRowid_ && dbRows_ == order_.size()) {
        // With ids 1, 2, 5 a new row 3 goes to index 2, before the 5, and the list stays sorted
        // for the binary searches.
        const auto it = std::upper_bound(order_.begin(), order_.end(), id);
        const int row = int(it - order_.begin());
        order_.insert(it, id);
        ++dbRows_;
        pos_ = row;
        notifyInserted(row);
    } else {
        loadOrder();
        for (auto& [pid, buffer] : pending_)
            order_.push_back(pid);
        pos_ = positionOf(id);
        notifyReset();
    }
}

// Ends an edit or insert by keeping the edit buffer. When a required value is missing or the
// database refuses the row, the exception leaves before the state changes, so the record stays in
// edit with its values and can be corrected or cancelled.
void Table::post() {
    checkActive();
    if (state_ == State::Browse)
        return;
    checkRequired(editBuffer_);
    if (state_ == State::Insert) {
        if (cached_) {
            // Cached new rows get negative ids, counting down, which tells them apart from stored
            // rows until they are written. They stand at the end of the list whatever the sort
            // order.
            const qint64 id = nextPendingId_--;
            pending_.emplace(id, editBuffer_);
            if (keyComplete(editBuffer_))
                cachedKeys_[keyOf(editBuffer_, int(indexFields_.size()))] = id;
            log_.emplace_back(Change::Insert, id);
            order_.push_back(id);
            pos_ = int(order_.size()) - 1;
            notifyInserted(pos_);
        } else {
            const qint64 id = insertRow(editBuffer_);
            placeRow(id);
        }
    } else {
        const qint64 id = order_[size_t(pos_)];
        // A stored row without an earlier cached edit and with no changed value needs no entry. If
        // it already has one, the buffer is kept even when it equals the current values.
        if (cached_ && !(id > 0 && !edits_.count(id) && storedEqual(current_, editBuffer_))) {
            const int n = int(indexFields_.size());
            // Key fields of equal values have equal texts: the key is written out only where
            // it may have changed or is looked up.
            bool sameKey = true;
            for (int k = 0; k < n && sameKey; ++k)
                if (const Field* f = findField(indexFields_[k]))
                    sameKey = current_[size_t(f->index())] == editBuffer_[size_t(f->index())];
            std::optional<QString> key;
            const auto keyText = [&]() -> const QString& {
                if (!key)
                    key = n > 0 ? keyOf(editBuffer_, n) : QString();
                return *key;
            };
            bool moved = false;
            if (id >= 0) {
                // The database still finds this row under its old key, so its id is remembered and
                // `findKey()` skips it there. If row 7 changes its key from A to B, a search for A
                // passes over it and a search for B finds it through `cachedKeys_`.
                moved = n > 0 && !sameKey && keyOf(current_, n) != keyText();
                if (moved)
                    keyMoved_.insert(id);
            }
            // A stored row under its own key is found in the table; the cached keys need it
            // only where they hold that key for another row.
            if (keyComplete(editBuffer_) &&
                (id < 0 || moved || (!cachedKeys_.empty() && cachedKeys_.count(keyText()))))
                cachedKeys_[keyText()] = id;
            // The buffers are read again below (loadCurrent): theirs to take.
            if (id < 0) {
                pending_[id] = std::move(editBuffer_);
            } else {
                // Only the first edit of a row saves its original values and a log entry; later
                // ones just replace `edits_`. The comparison in `updateRows()` is thus made
                // against the values from before all cached edits, and each row is written once.
                if (!originals_.count(id)) {
                    originals_.emplace(id, std::move(current_));
                    log_.emplace_back(Change::Edit, id);
                }
                edits_[id] = std::move(editBuffer_);
            }
            // The buffers may have been moved away by now. An observer that asks `valueAt()` still
            // gets the new values, because the state is not yet Browse and the row is therefore
            // fetched from the cached changes.
            notifyChanged(pos_);
        } else if (cached_) {
            // An edit that changes no stored value would write nothing: nothing to keep.
            notifyChanged(pos_);
        } else {
            updateRow(id, current_, editBuffer_);
            // Without this `loadCurrent()` would take the old values from the cache; now it reads
            // the row as the database stored it.
            fetchCache_.erase(id);
            bool keyChanged = false;
            for (const QString& k : indexFields_) {
                const Field& f = fieldByName(k);
                keyChanged =
                    keyChanged || current_[size_t(f.index())] != editBuffer_[size_t(f.index())];
            }
            // A changed index field may move the row, so the order is read again and the row
            // looked up by its id.
            if (keyChanged && !sortedByRowid_) {
                loadOrder();
                pos_ = positionOf(id);
                notifyReset();
            } else {
                notifyChanged(pos_);
            }
        }
    }
    state_ = State::Browse;
    editBuffer_.clear();
    loadCurrent();
    if (afterPost)
        afterPost(*this);
}

// On a record being inserted this only gives the insert up. In any other state an open edit is
// dropped and the record is deleted, at once or as a log entry when updates are cached.
void Table::deleteRecord() {
    checkActive();
    if (state_ == State::Insert) {
        cancel();
        return;
    }
    cancel();
    if (pos_ < 0)
        throw DbError(QStringLiteral("%1: 削除するレコードがありません。").arg(name_));
    const qint64 id = order_[size_t(pos_)];
    if (cached_) {
        // The row's Insert entry stays in the log; `applyUpdates()` passes over it, as it no
        // longer finds the row in `pending_`.
        if (id < 0)
            pending_.erase(id);
        else
            log_.emplace_back(Change::Delete, id);
    } else {
        Statement& st =
            connection_->cached(QStringLiteral("DELETE FROM ") + connection_->sqlTable(tableName_) +
                                QStringLiteral(" WHERE ") + rowid_ + QStringLiteral("=?"));
        st.bind(1, QVariant(qlonglong(id)));
        st.step();
        st.reset();
    }
    const int row = positionOf(id);
    order_.erase(order_.begin() + row);
    // Keeps `dbRows_` equal to the number of stored rows at the front of `order_`; a cached new
    // row was never counted in it.
    if (id > 0)
        --dbRows_;
    fetchCache_.erase(id);
    if (pos_ > row)
        --pos_;
    // The record after the deleted one takes its place as current. If the last of three was
    // deleted, index 2 becomes 1, and an emptied table ends at -1.
    if (pos_ >= int(order_.size()))
        pos_ = int(order_.size()) - 1;
    eof_ = bof_ = order_.empty();
    loadCurrent();
    notifyRemoved(row);
    if (afterDelete)
        afterDelete(*this);
}

// Deletes all rows in the database right away, with cached updates on as well, and works on a
// closed table too.
void Table::emptyTable() {
    connection_->execute(QStringLiteral("DELETE FROM ") + connection_->sqlTable(tableName_));
    if (active()) {
        // Both calls have to come before `refresh()`, which would otherwise post the open edit
        // into the emptied table and put the cached new rows back on the list.
        cancel();
        forgetCachedChanges();
        refresh();
    }
}

// Moves to the first record whose index fields equal `values` and returns true; on false the
// position does not change, though an open edit has been posted. Fewer values than index fields
// search by the leading ones alone. A null value matches nothing.
bool Table::findKey(const QVariantList& values) {
    checkActive();
    if (state_ != State::Browse)
        post();
    const int n = int(std::min<qsizetype>(values.size(), indexFields_.size()));
    if (n == 0)
        return false;
    Buffer probe(fields_.size());
    std::vector<QVariant> binds;
    for (int k = 0; k < n; ++k) {
        const Field& f = fieldByName(indexFields_[k]);
        QVariant v;
        try {
            v = f.convert(values[k]);
        } catch (const ConvertError&) {
            return false; // a value the key cannot hold matches no record
        }
        if (v.isNull())
            return false;
        probe[size_t(f.index())] = v;
        binds.push_back(v);
    }
    qint64 found = 0;
    // Cached rows are looked up first, but only with a full key, since `cachedKeys_` holds whole
    // keys.
    if (cached_ && !cachedKeys_.empty() && n == indexFields_.size()) {
        const auto it = cachedKeys_.find(keyOf(probe, n));
        if (it != cachedKeys_.end())
            found = it->second;
    }
    const QMetaType::Type keyType = QMetaType::Type(binds[0].typeId());
    if (!found && sortedByRowid_ && n == 1 &&
        (keyType == QMetaType::LongLong || keyType == QMetaType::Int) &&
        binds[0].toLongLong() > 0) {
        // The key is the row id, and the stored rows in memory are sorted by it: no statement.
        const qint64 id = binds[0].toLongLong();
        const auto end = order_.begin() + qsizetype(dbRows_);
        const auto it = std::lower_bound(order_.begin(), end, id);
        // An id missing from the list ends the search without asking the database. A row whose
        // cached edit changed its key no longer counts as a match.
        if (it != end && *it == id && !keyMoved_.count(id))
            found = id;
    } else if (!found) {
        QStringList where;
        for (int k = 0; k < n; ++k)
            where << quoteIdentifier(
                         columns_[columnOf_[size_t(fieldByName(indexFields_[k]).index())]]) +
                         QStringLiteral("=?");
        QString sql = QStringLiteral("SELECT ") + rowid_ + QStringLiteral(" FROM ") +
                      connection_->sqlTable(tableName_) + QStringLiteral(" WHERE ") +
                      where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY ");
        if (!sortedByRowid_)
            for (const QString& f : indexFields_)
                sql += quoteIdentifier(f) + u',';
        sql += rowid_;
        Statement& st = connection_->cached(sql);
        for (size_t i = 0; i < binds.size(); ++i)
            st.bind(int(i) + 1, binds[i]);
        // Rows with equal keys come in list order. Those whose key was changed by a cached edit,
        // or that were deleted in the cache, still exist in the database and are passed over until
        // a valid one turns up.
        while (st.step()) {
            const qint64 id = st.columnInt64(0);
            if (!keyMoved_.count(id) && (!cached_ || log_.empty() || positionOf(id) >= 0)) {
                found = id;
                break;
            }
        }
        st.reset();
    }
    if (!found)
        return false;
    // The database may know a row added since the order was read. It has no place in the list, so
    // it counts as not found.
    const int row = positionOf(found);
    if (row < 0)
        return false;
    pos_ = row;
    eof_ = bof_ = false;
    // Records looked for one after another, as a list's import does: the next ones are read
    // in one statement, not one each.
    if (row == lastFound_ + 1)
        readAhead();
    lastFound_ = row;
    loadCurrent();
    notifyCurrent();
    return true;
}

void Table::setCachedUpdates(bool on) {
    if (on == cached_)
        return;
    // Turning the cache off discards changes not yet committed; call `applyUpdates()` and
    // `commitUpdates()` first to keep them.
    if (!on && !log_.empty())
        cancelUpdates();
    cached_ = on;
}

// Writes the cached changes in the order they were made, all or none. The log is kept, also on
// success: `commitUpdates()` has to follow, or a second call would write the same changes again.
// After a failure the changes are still there to be tried again or cancelled.
void Table::applyUpdates() {
    checkActive();
    if (state_ != State::Browse)
        post();
    if (log_.empty())
        return;
    Connection& c = *connection_;
    c.allOrNothing([&] {
        InsertPlan plan;
        std::vector<const Buffer*> inserts;
        std::vector<qint64> edited;
        // Neighbouring entries of the same kind are collected and written when the run ends, so
        // the order between kinds is kept. Insert -1, Insert -2, Edit 7, Delete 7 gives one insert
        // of two rows, then the update, then the delete.
        for (size_t k = 0; k < log_.size(); ++k) {
            const auto& [change, id] = log_[k];
            switch (change) {
            case Change::Insert:
                // A new row deleted again before this point is skipped, but the end-of-run test
                // below still has to happen for the rows collected before it.
                if (const auto it = pending_.find(id); it != pending_.end())
                    inserts.push_back(&it->second);
                // New rows in a row go in together, a statement for many of them.
                if (k + 1 == log_.size() || log_[k + 1].first != Change::Insert) {
                    insertRows(inserts, plan);
                    inserts.clear();
                }
                break;
            case Change::Edit:
                if (edits_.count(id))
                    edited.push_back(id);
                if (k + 1 == log_.size() || log_[k + 1].first != Change::Edit) {
                    updateRows(edited);
                    edited.clear();
                }
                break;
            case Change::Delete: {
                Statement& st = c.cached(QStringLiteral("DELETE FROM ") + c.sqlTable(tableName_) +
                                         QStringLiteral(" WHERE ") + rowid_ + QStringLiteral("=?"));
                st.bind(1, QVariant(qlonglong(id)));
                st.step();
                st.reset();
                break;
            }
            }
        }
    });
}

// These belong together: the log and the key lists hold ids that lead into the row maps, so they
// are emptied as one. The counter for negative ids is not set back.
void Table::forgetCachedChanges() {
    pending_.clear();
    edits_.clear();
    originals_.clear();
    cachedKeys_.clear();
    keyMoved_.clear();
    log_.clear();
}

void Table::commitUpdates() {
    const bool reload = !log_.empty();
    // Cleared before the refresh, which would otherwise list the new rows twice, once as stored
    // and once as cached. A current record that was new loses its negative id here, so the refresh
    // moves to the first record.
    forgetCachedChanges();
    if (reload && active())
        refresh();
}

void Table::cancelUpdates() {
    // Comes before the refresh, which would post an open edit instead of dropping it.
    cancel();
    const bool reload = !log_.empty();
    forgetCachedChanges();
    if (reload && active())
        refresh();
}

// Calls may be nested; observers hear nothing until `enableControls()` has been called as many
// times.
void Table::disableControls() {
    ++disabled_;
}

void Table::enableControls() {
    if (disabled_ == 0)
        return;
    // However many changes were held back, observers get a single reset in their place, and none
    // if nothing happened. A call without a matching `disableControls()` has no effect.
    if (--disabled_ == 0 && changedWhileDisabled_) {
        changedWhileDisabled_ = false;
        notifyReset();
    }
}

void Table::addObserver(TableObserver* observer) {
    // An observer added twice is told once, and one removal is enough.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void Table::removeObserver(TableObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

template <typename Call> void Table::notify(Call call) {
    if (disabled_) {
        changedWhileDisabled_ = true;
        return;
    }
    // A copy: an observer may remove itself while it is told.
    for (TableObserver* o : std::vector<TableObserver*>(observers_))
        call(*o);
}

void Table::notifyReset() {
    notify([this](TableObserver& o) { o.tableReset(*this); });
}

void Table::notifyInserted(int row) {
    notify([this, row](TableObserver& o) { o.rowInserted(*this, row); });
}

void Table::notifyRemoved(int row) {
    notify([this, row](TableObserver& o) { o.rowRemoved(*this, row); });
}

void Table::notifyChanged(int row) {
    notify([this, row](TableObserver& o) { o.rowChanged(*this, row); });
}

// Passes the current position, which is -1 on an empty table.
void Table::notifyCurrent() {
    notify([this](TableObserver& o) { o.currentChanged(*this, pos_); });
}
