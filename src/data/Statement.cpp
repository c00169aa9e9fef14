/*
 * Gives SQLite and MariaDB statements one interface. When server_ is set, calls are forwarded to
 * it; otherwise they work on the SQLite statement in stmt_. The usual course is to bind values,
 * call step() until it returns false, reading the columns after each true, and call reset() before
 * running again. SQLite failures are thrown as the DbError that sqliteError() builds.
 */
#include "data/Statement.h"

#include "data/DbError.h"
#include "data/MariaStatement.h"
#include "data/Sqlite.h"

#include <QDateTime>
#include <QStringDecoder>

// Defaulted here, where MariaStatement is a complete type, as destroying a unique_ptr to it
// requires.
Statement::Statement() = default;
Statement::Statement(Statement&& other) noexcept = default;
Statement& Statement::operator=(Statement&& other) noexcept = default;
Statement::~Statement() = default;

Statement::Statement(sqlite3* db, const QByteArray& sql, int offset, int* tail) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    const char* begin = sql.constData() + offset;
    const char* rest = nullptr;
    const int rc = sqlite3_prepare_v2(db, begin, int(sql.size() - offset), &raw, &rest);
    stmt_.reset(raw);
    // The tail is an offset into the whole of `sql`, not into the part compiled, so the caller can
    // pass it straight back: for "BEGIN; COMMIT" from offset 0 it is 6. It is set before a failure
    // is thrown.
    if (tail)
        *tail = rest ? int(rest - sql.constData()) : int(sql.size());
    if (rc != SQLITE_OK)
        throw sqliteError(db, rc);
}

Statement::Statement(std::unique_ptr<MariaStatement> server) : server_(std::move(server)) {}

void Statement::bind(int index, const QVariant& value) {
    if (server_) {
        server_->bind(index, value);
        return;
    }
    sqlite3_stmt* s = stmt_.get();
    int rc = SQLITE_OK;
    if (!value.isValid() || value.isNull()) {
        rc = sqlite3_bind_null(s, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Bool:
            rc = sqlite3_bind_int(s, index, value.toBool() ? 1 : 0);
            break;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Long:
            // Going through 64 bits keeps the upper half of the UInt range, such as 4294967295,
            // from turning negative.
            rc = sqlite3_bind_int64(s, index, value.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(s, index, value.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray b = value.toByteArray();
            // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which is needed
            // because `b` is gone before the statement runs. The text cases below rely on the
            // same.
            rc = sqlite3_bind_blob64(s, index, b.constData(), sqlite3_uint64(b.size()),
                                     SQLITE_TRANSIENT);
            break;
        }
        case QMetaType::QDateTime: {
            // Stored as text of fixed width, so comparing texts also orders the times. Fractions
            // of a second are dropped: 09:03:07.250 becomes 09:03:07.
            const QByteArray t =
                value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8();
            rc = sqlite3_bind_text64(s, index, t.constData(), sqlite3_uint64(t.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        // Types without a case of their own go in as their text; a QDate, for instance, as
        // 2024-01-05.
        default: {
            const QByteArray t = value.toString().toUtf8();
            rc = sqlite3_bind_text64(s, index, t.constData(), sqlite3_uint64(t.size()),
                                     SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        }
    }
    if (rc != SQLITE_OK)
        throw sqliteError(db_, rc);
}

// Returns false instead of throwing when the statement has no such parameter, so a caller may
// offer values that not every text uses. For SQLite the name includes its prefix, as in ":PM1".
bool Statement::bind(const QString& name, const QVariant& value) {
    int index = 0;
    if (server_)
        index = server_->parameterIndex(name);
    else
        index = sqlite3_bind_parameter_index(stmt_.get(), name.toUtf8().constData());
    if (index == 0)
        return false;
    bind(index, value);
    return true;
}

int Statement::parameterCount() const {
    return server_ ? server_->parameterCount() : sqlite3_bind_parameter_count(stmt_.get());
}

QString Statement::parameterName(int index) const {
    if (server_)
        return server_->parameterName(index);
    const char* n = sqlite3_bind_parameter_name(stmt_.get(), index);
    return n ? QString::fromUtf8(n) : QString();
}

bool Statement::step() {
    if (server_)
        return server_->step();
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // The error is built before the reset, so its text is taken while the handle still describes
    // this failure. The reset then ends the failed run.
    DbError error = sqliteError(db_, rc);
    sqlite3_reset(stmt_.get());
    throw error;
}

void Statement::reset() {
    if (server_) {
        server_->reset();
        return;
    }
    sqlite3_reset(stmt_.get());
    // sqlite3_reset() alone keeps the bound values; clearing them makes a parameter left unbound
    // in the next run NULL instead of its previous value.
    sqlite3_clear_bindings(stmt_.get());
}

int Statement::columnCount() const {
    return server_ ? server_->columnCount() : sqlite3_column_count(stmt_.get());
}

QString Statement::columnName(int i) const {
    if (server_)
        return server_->columnName(i);
    return QString::fromUtf8(sqlite3_column_name(stmt_.get(), i));
}

// The type follows the value stored in this row, not the column's declaration, so one column may
// yield different types from row to row. Integers come back as qlonglong, and NULL as an invalid
// QVariant.
QVariant Statement::column(int i) const {
    if (server_)
        return server_->column(i);
    sqlite3_stmt* s = stmt_.get();
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, i));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                                          sqlite3_column_bytes(s, i)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(s, i)),
                                   sqlite3_column_bytes(s, i)));
    default:
        return QVariant();
    }
}

// Writes into the caller's string so that its buffer can be reused from row to row, unlike
// column(), which builds a new value each time.
void Statement::textOf(int i, QString& out) const {
    if (server_) {
        out = server_->column(i).toString();
        return;
    }
    sqlite3_stmt* s = stmt_.get();
    if (sqlite3_column_type(s, i) == SQLITE_NULL) {
        out = QString(); // null, unlike an empty text
        return;
    }
    // Widened from UTF-8 straight into the kept buffer: a UTF-8 text never has more UTF-16
    // units than bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
    // Asked for after the text, because sqlite3_column_text() may convert the value and the count
    // must be that of the converted form.
    const qsizetype bytes = sqlite3_column_bytes(s, i);
    out.resize(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QChar* end = utf8.appendToBuffer(out.data(), QByteArrayView(text, bytes));
    // Cuts the string to what was decoded: "あ" takes 3 bytes, so the buffer starts at 3 units and
    // ends at 1.
    out.resize(end - out.constData());
}

// This and the two methods below use server_ without a check and have no SQLite branch, so they
// may be called only on a statement made from a MariaStatement.
qint64 Statement::serverInt64(int i) const {
    return server_->columnInt64(i);
}

bool Statement::serverIsNull(int i) const {
    return server_->columnIsNull(i);
}

bool Statement::serverIsInteger(int i) const {
    return server_->columnIsInteger(i);
}
