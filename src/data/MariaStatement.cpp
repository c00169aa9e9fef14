/*
 * Splits SQL text into single statements, runs them through the server's prepared-statement calls
 * and hands values back as QVariant. A caller prepares at an offset, binds 1-based parameters,
 * then steps: the first step executes and stores the whole result on the client, and later steps
 * fetch row by row into buffers that the column readers convert. Those buffers are bound to the
 * statement by address, so the column list keeps its size once it is bound. Running the statement
 * again takes a reset and fresh binds. Affected rows and insert ids are left in the shared
 * session.
 */
#include "data/MariaStatement.h"

#include "data/DbError.h"
#include "data/MariaSession.h"

#include <QDate>
#include <QDateTime>
#include <cctype>
#include <cstring>
#include <mysqld_error.h>

namespace {

// Starting size of each column buffer that is read as bytes; a longer value makes fetchTruncated()
// enlarge that column's buffer.
constexpr unsigned long FirstTextBuffer = 256;
constexpr unsigned BinaryCharset = 63;

// Bytes from 0x80 up count as name characters, so a parameter name with multi-byte UTF-8 letters
// stays in one piece. The unsigned cast matters because std::isalnum is undefined for negative
// values.
bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || u >= 0x80;
}

// Past the quoted run that starts at `i`. A doubled quote stays inside; a backslash escapes
// the next character in string literals only ("..." names an identifier under ANSI_QUOTES).
int skipQuoted(const char* s, int n, int i) {
    const char quote = s[i];
    int j = i + 1;
    while (j < n) {
        if (s[j] == '\\' && quote == '\'' && j + 1 < n) {
            j += 2;
        } else if (s[j] == quote) {
            // For 'a''b' starting at 0, the quote at 2 is followed by another, so the scan jumps
            // to 4 and ends at the quote at 5, returning 6.
            if (j + 1 < n && s[j + 1] == quote)
                j += 2;
            else
                return j + 1;
        } else {
            ++j;
        }
    }
    // An unterminated quote takes the rest of the text, so a ";" inside it does not end the
    // statement.
    return n;
}

// Result of one scan. "SELECT :a; DELETE" from 0 gives sql "SELECT ?", names {":a"} and tail 10,
// which is a position in the original text and not in sql.
struct Scanned {
    QByteArray sql; // with "?" for every parameter
    QStringList names;
    bool empty = true;
    int tail = 0;
};

// The first statement of `text` from `offset`, as the server takes it: named parameters
// become "?", comments are dropped, and the statement ends at a ";" outside quotes.
Scanned scanStatement(const QByteArray& text, int offset) {
    Scanned out;
    const char* s = text.constData();
    const int n = int(text.size());
    int i = offset;
    while (i < n) {
        const char c = s[i];
        if (c == ';') {
            // The ";" is consumed but not copied, so tail lies behind it and the next scan cannot
            // stop on the same character.
            ++i;
            break;
        }
        if (c == '\'' || c == '"' || c == '`') {
            // Quoted runs are copied whole, so a ":", "?", ";" or comment mark inside them keeps
            // its literal meaning.
            const int j = skipQuoted(s, n, i);
            out.sql.append(s + i, j - i);
            out.empty = false;
            i = j;
        } else if ((c == '-' && i + 1 < n && s[i + 1] == '-') || c == '#') {
            while (i < n && s[i] != '\n')
                ++i;
            out.sql += ' ';
        } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            const char* end =
                static_cast<const char*>(memmem(s + i + 2, size_t(n - i - 2), "*/", 2));
            i = end ? int(end - s) + 2 : n;
            out.sql += ' ';
        } else if (c == ':' && i + 1 < n && isNameChar(s[i + 1])) {
            // Reached only when a name character follows the colon, so ":=" passes through
            // unchanged. The stored name keeps its colon, and parameterIndex() has to be given it
            // in that form.
            int j = i + 1;
            while (j < n && isNameChar(s[j]))
                ++j;
            out.names << QString::fromUtf8(s + i, j - i);
            out.sql += '?';
            out.empty = false;
            i = j;
        } else {
            // An unnamed parameter still gets an entry, because names must line up with the "?"
            // marks: its size sets the parameter count. The character itself is copied further
            // down.
            if (c == '?')
                out.names << QString();
            if (!std::isspace(static_cast<unsigned char>(c)))
                out.empty = false;
            out.sql += c;
            ++i;
        }
    }
    out.tail = i;
    return out;
}

QString twoDigits(unsigned v) {
    return QString::number(v).rightJustified(2, u'0');
}

// A server date or time as SQLite holds what the data layer writes: "yyyy-MM-dd HH:mm:ss".
QVariant timeText(const MYSQL_TIME& t) {
    const QString date = QString::number(t.year).rightJustified(4, u'0') + u'-' +
                         twoDigits(t.month) + u'-' + twoDigits(t.day);
    const QString time =
        twoDigits(t.hour) + u':' + twoDigits(t.minute) + u':' + twoDigits(t.second);
    switch (t.time_type) {
    case MYSQL_TIMESTAMP_DATE:
        return t.year == 0 && t.month == 0 && t.day == 0 ? QVariant() : QVariant(date);
    // Hours are padded but never cut, so a TIME of 838:59:59 keeps its three digits. The sign is
    // held apart from the fields and put in front here.
    case MYSQL_TIMESTAMP_TIME:
        return QVariant(QString(t.neg ? u"-" + time : time));
    default:
        // The zero date is the server's stand-in for no date.
        if (t.year == 0 && t.month == 0 && t.day == 0)
            return QVariant();
        return QVariant(QString(date + u' ' + time));
    }
}

// Takes the date and time fields as dt shows them, without converting the time zone. Fractions of
// a second are dropped.
MYSQL_TIME serverTime(const QDateTime& dt) {
    MYSQL_TIME t{};
    t.year = unsigned(dt.date().year());
    t.month = unsigned(dt.date().month());
    t.day = unsigned(dt.date().day());
    t.hour = unsigned(dt.time().hour());
    t.minute = unsigned(dt.time().minute());
    t.second = unsigned(dt.time().second());
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
    return t;
}

} // namespace

std::unique_ptr<MariaStatement>
MariaStatement::prepare(MariaSession& session, const QByteArray& sql, int offset, int* tail) {
    Scanned scanned = scanStatement(sql, offset);
    // Set before the check for an empty statement, so a caller looping over a script also gets
    // past parts that hold only comments or a lone ";".
    if (tail)
        *tail = scanned.tail;
    if (scanned.empty)
        return nullptr;
    return std::unique_ptr<MariaStatement>(
        new MariaStatement(session, std::move(scanned.sql), std::move(scanned.names)));
}

// params_ takes its size from the member names_, since the argument has been moved from by then.
// This relies on names_ being declared before params_ in the class.
MariaStatement::MariaStatement(MariaSession& session, QByteArray sql, QStringList names)
    : session_(session), sql_(std::move(sql)), names_(std::move(names)),
      params_(size_t(names_.size())) {
    stmt_ = mysql_stmt_init(session_.get());
    if (!stmt_)
        session_.failLast();
    if (mysql_stmt_prepare(stmt_, sql_.constData(), sql_.size()) != 0) {
        // The fallback is limited to statements without parameters, as the text protocol call
        // takes nothing but the SQL. From here on stmt_ is null and columns_ stays empty.
        if (mysql_stmt_errno(stmt_) == ER_UNSUPPORTED_PS && names_.isEmpty()) {
            direct_ = true;
            mysql_stmt_close(stmt_);
            stmt_ = nullptr;
            return;
        }
        // The destructor does not run when a constructor throws, so the handle is closed here, and
        // only after fail() has read the error from it.
        try {
            fail();
        } catch (...) {
            mysql_stmt_close(stmt_);
            throw;
        }
    }
    readColumns();
}

MariaStatement::~MariaStatement() {
    if (stmt_)
        mysql_stmt_close(stmt_);
}

// Needs a live stmt_, since code and text are read from the statement. The session turns them into
// the exception and notes a lost connection.
void MariaStatement::fail() {
    session_.fail(mysql_stmt_errno(stmt_), mysql_stmt_error(stmt_));
}

// Sorts the server's column types into the few kinds that column() can deliver. Without metadata
// the statement returns no rows, and columns_ stays empty, which is how execute() and step()
// recognise it.
void MariaStatement::readColumns() {
    MYSQL_RES* meta = mysql_stmt_result_metadata(stmt_);
    if (!meta)
        return;
    const unsigned count = mysql_num_fields(meta);
    const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
    columns_.assign(count, Column());
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD& f = fields[i];
        Column& c = columns_[i];
        c.name = QString::fromUtf8(f.name, qsizetype(f.name_length));
        c.type = f.type;
        c.isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
        switch (f.type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_YEAR:
            c.kind = Kind::Integer;
            break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
            c.kind = Kind::Real;
            break;
        case MYSQL_TYPE_DECIMAL:
        case MYSQL_TYPE_NEWDECIMAL:
            c.kind = Kind::Decimal;
            break;
        case MYSQL_TYPE_DATE:
        case MYSQL_TYPE_NEWDATE:
        case MYSQL_TYPE_TIME:
        case MYSQL_TYPE_DATETIME:
        case MYSQL_TYPE_TIMESTAMP:
            c.kind = Kind::Time;
            break;
        case MYSQL_TYPE_BIT:
            c.kind = Kind::Bit;
            break;
        default:
            // Strings and blobs share type codes; the column's character set tells raw bytes from
            // text.
            c.kind = f.charsetnr == BinaryCharset ? Kind::Bytes : Kind::Text;
            break;
        }
        if (c.kind != Kind::Integer && c.kind != Kind::Real && c.kind != Kind::Time)
            c.bytes.resize(FirstTextBuffer);
    }
    mysql_free_result(meta);
    bindResults();
}

// Points the library at the fields of each Column, so every fetch writes straight into columns_.
// Resizing that vector, or a column's bytes, makes these addresses stale until they are bound
// again. Integers of every width are fetched as 64 bits, and decimals, bits, texts and blobs as
// bytes.
void MariaStatement::bindResults() {
    results_.assign(columns_.size(), MYSQL_BIND());
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        MYSQL_BIND& b = results_[i];
        b.is_null = &c.isNull;
        b.error = &c.truncated;
        b.length = &c.length;
        switch (c.kind) {
        case Kind::Integer:
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = &c.integer;
            b.is_unsigned = c.isUnsigned;
            break;
        case Kind::Real:
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = &c.real;
            break;
        case Kind::Time:
            b.buffer_type = c.type == MYSQL_TYPE_NEWDATE ? MYSQL_TYPE_DATE : c.type;
            b.buffer = &c.time;
            break;
        default:
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = c.bytes.data();
            b.buffer_length = c.bytes.size();
            break;
        }
    }
    if (!results_.empty() && mysql_stmt_bind_result(stmt_, results_.data()))
        fail();
}

// Index 1 is the first parameter: with two parameters, 0 and 3 throw. The value is only stored
// here and reaches the server in execute(), so binding after the first step has no effect on rows
// already fetched.
void MariaStatement::bind(int index, const QVariant& value) {
    if (index < 1 || index > int(params_.size()))
        throw DbError(QStringLiteral("パラメータ %1 がありません。").arg(index));
    Param& p = params_[size_t(index - 1)];
    // Clears what an earlier bind left. A fresh Param has the NULL type, so returning early for a
    // null value binds NULL.
    p = Param();
    if (!value.isValid() || value.isNull())
        return;
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        p.type = MYSQL_TYPE_LONGLONG;
        p.integer = value.toLongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        p.type = MYSQL_TYPE_DOUBLE;
        p.real = value.toDouble();
        break;
    case QMetaType::QByteArray:
        p.type = MYSQL_TYPE_BLOB;
        p.bytes = value.toByteArray();
        break;
    case QMetaType::QDateTime:
        p.type = MYSQL_TYPE_DATETIME;
        p.time = serverTime(value.toDateTime());
        break;
    case QMetaType::QDate:
        p.type = MYSQL_TYPE_DATE;
        p.time = serverTime(value.toDate().startOfDay());
        p.time.time_type = MYSQL_TIMESTAMP_DATE;
        break;
    default:
        // Types not listed travel as text; an unsigned 64-bit number, for example, goes as its
        // decimal digits and so is not squeezed into a signed one.
        p.type = MYSQL_TYPE_STRING;
        p.bytes = value.toString().toUtf8();
        break;
    }
    p.length = static_cast<unsigned long>(p.bytes.size());
}

// Marks the statement as run only once it ran: after a failure the next step runs it again,
// as a SQLite statement does.
void MariaStatement::execute() {
    if (direct_) {
        session_.query(sql_);
        executed_ = true;
        return;
    }
    if (!params_.empty()) {
        // This array is local, but the buffers it names belong to params_, so they still exist
        // when the statement executes after this block.
        std::vector<MYSQL_BIND> binds(params_.size(), MYSQL_BIND());
        for (size_t i = 0; i < params_.size(); ++i) {
            Param& p = params_[i];
            MYSQL_BIND& b = binds[i];
            b.buffer_type = p.type;
            switch (p.type) {
            case MYSQL_TYPE_LONGLONG:
                b.buffer = &p.integer;
                break;
            case MYSQL_TYPE_DOUBLE:
                b.buffer = &p.real;
                break;
            case MYSQL_TYPE_DATETIME:
            case MYSQL_TYPE_DATE:
                b.buffer = &p.time;
                break;
            case MYSQL_TYPE_NULL:
                break;
            default:
                b.buffer = p.bytes.data();
                b.buffer_length = p.length;
                b.length = &p.length;
                break;
            }
        }
        if (mysql_stmt_bind_param(stmt_, binds.data()))
            fail();
    }
    if (mysql_stmt_execute(stmt_) != 0)
        fail();
    // Only statements without a result set update the session's counters. An insert id of 0 means
    // none was generated, and the previous lastInsertId is then kept. A result set is stored on
    // the client instead, which frees the connection for other statements.
    if (columns_.empty()) {
        session_.changes = qint64(mysql_stmt_affected_rows(stmt_));
        if (const my_ulonglong id = mysql_stmt_insert_id(stmt_))
            session_.lastInsertId = qint64(id);
    } else if (mysql_stmt_store_result(stmt_) != 0) {
        mysql_stmt_free_result(stmt_);
        fail();
    }
    executed_ = true;
}

// True means a row is ready for the column readers. After false, further calls do not execute the
// statement again until reset() clears executed_.
bool MariaStatement::step() {
    if (!executed_)
        execute();
    if (direct_ || columns_.empty())
        return false;
    const int rc = mysql_stmt_fetch(stmt_);
    if (rc == MYSQL_NO_DATA)
        return false;
    if (rc == 1)
        fail();
    if (rc == MYSQL_DATA_TRUNCATED)
        fetchTruncated();
    return true;
}

// Texts longer than their buffer: the buffer grows to the length and the value is read again.
void MariaStatement::fetchTruncated() {
    bool grown = false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        Column& c = columns_[i];
        if (!c.truncated || c.length <= c.bytes.size())
            continue;
        // With a 256-byte buffer and a value of 1000 bytes, the buffer grows to 1000 and the
        // column is read again from offset 0. It keeps that size for later rows.
        c.bytes.resize(c.length);
        MYSQL_BIND& b = results_[i];
        b.buffer = c.bytes.data();
        b.buffer_length = c.bytes.size();
        if (mysql_stmt_fetch_column(stmt_, &b, unsigned(i), 0) != 0)
            fail();
        grown = true;
    }
    // Growing a buffer may have moved it, and the next fetch would still write to the old address
    // without this second bind.
    if (grown && mysql_stmt_bind_result(stmt_, results_.data()))
        fail();
}

// Parameters return to NULL, so each value has to be bound again before the next step. Column
// descriptions and enlarged buffers are kept for the next run.
void MariaStatement::reset() {
    if (executed_ && stmt_ && !columns_.empty())
        mysql_stmt_free_result(stmt_);
    executed_ = false;
    for (Param& p : params_)
        p = Param();
}

// Converts the current row's value, so it is meaningful only after step() returned true. The index
// is 0-based and must be below columnCount().
QVariant MariaStatement::column(int i) const {
    const Column& c = columns_[size_t(i)];
    if (c.isNull)
        return QVariant();
    const auto bytes = [&c] {
        return QByteArray(c.bytes.data(), qsizetype(std::min<size_t>(c.length, c.bytes.size())));
    };
    switch (c.kind) {
    case Kind::Integer:
        // The unsigned value 18446744073709551615 sits in the signed field as -1; the cast gives
        // the original number back.
        if (c.isUnsigned && c.integer < 0)
            return QVariant(qulonglong(c.integer));
        return QVariant(qlonglong(c.integer));
    case Kind::Real:
        return QVariant(c.real);
    case Kind::Decimal: {
        // As SQLite keeps a number: whole numbers as integers, the others as doubles.
        const QByteArray text = bytes();
        bool ok = false;
        // "12" converts and is returned as the integer 12; "12.50" fails here and becomes the
        // double 12.5.
        const qlonglong n = text.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(text.toDouble());
    }
    case Kind::Time:
        return timeText(c.time);
    case Kind::Bit: {
        // BIT values arrive as bytes with the highest first: 0x01 0x02 gives (1 << 8) | 2 = 258.
        qulonglong n = 0;
        for (const char b : bytes())
            n = (n << 8) | static_cast<unsigned char>(b);
        return QVariant(qlonglong(n));
    }
    case Kind::Text:
        return QVariant(QString::fromUtf8(bytes()));
    case Kind::Bytes:
        return QVariant(bytes());
    }
    return QVariant();
}

// NULL reads as 0, so callers that must tell them apart need columnIsNull(). Integer columns skip
// the QVariant, and an unsigned value beyond the signed range comes out negative.
qint64 MariaStatement::columnInt64(int i) const {
    const Column& c = columns_[size_t(i)];
    if (c.isNull)
        return 0;
    return c.kind == Kind::Integer ? c.integer : column(i).toLongLong();
}

// True only when columnInt64() returns the exact value. Unsigned values above the signed range are
// excluded, as are decimal columns, even where column() would deliver a whole number.
bool MariaStatement::columnIsInteger(int i) const {
    const Column& c = columns_[size_t(i)];
    return c.kind == Kind::Integer && !c.isNull && !(c.isUnsigned && c.integer < 0);
}
