/*
 * Turns values into the form a field's type holds, and back into text. Writes, text included, pass
 * through setValue(), which runs convert() before the table's buffer is touched, so a value that
 * cannot be converted throws and leaves the old one in place. Reads fetch the buffer slot by index
 * and, for text, format it in textOf(). A Field keeps no value of its own, and an invalid or null
 * QVariant stands for an empty field throughout.
 */
#include "data/Field.h"

#include "data/DbError.h"
#include "data/Table.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace {

// Tries the formats in order; each must match the whole trimmed text. "2024-05-01" falls through
// the first four and is read by the fifth as midnight. "2024/05/01 9:05:00" needs the single H,
// the form textOf() writes. The result is invalid when nothing matches.
QDateTime parseDateTime(const QString& text) {
    static const char* const formats[] = {"yyyy-MM-dd HH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss",
                                          "yyyy-MM-ddTHH:mm:ss",     "yyyy-MM-dd HH:mm",
                                          "yyyy-MM-dd",              "yyyy/MM/dd HH:mm:ss",
                                          "yyyy/MM/dd H:mm:ss",      "yyyy/MM/dd"};
    const QString t = text.trimmed();
    for (const char* f : formats) {
        const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
        if (dt.isValid())
            return dt;
    }
    return QDateTime();
}

// Whole number in text form, as the family's conversion reads it: optional sign, digits,
// leading blanks allowed.
bool parseInteger(const QString& text, qint64& out) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    // The fixed base 10 reads "010" as ten and refuses "0x10"; digits beyond 64 bits also leave ok
    // false.
    out = t.toLongLong(&ok, 10);
    return ok;
}

} // namespace

Field::Field(Table& table, int index, FieldDef def) : table_(table), index_(index), def_(std::move(def)) {}

// A width in the definition wins. Otherwise the type decides: 6 holds "-32768", 5 holds "65535" or
// "False", and a String takes its size, or 20 without one.
int Field::displayWidth() const {
    if (def_.displayWidth > 0)
        return def_.displayWidth;
    switch (def_.type) {
    case FieldType::String:
        return def_.size > 0 ? def_.size : 20;
    case FieldType::SmallInt:
        return 6;
    case FieldType::Word:
        return 5;
    case FieldType::Boolean:
        return 5;
    case FieldType::DateTime:
        return 18;
    default:
        return 10;
    }
}

bool Field::isNumeric() const {
    switch (def_.type) {
    case FieldType::Integer:
    case FieldType::SmallInt:
    case FieldType::Word:
    case FieldType::AutoInc:
    case FieldType::Float:
    case FieldType::Currency:
        return true;
    default:
        return false;
    }
}

QVariant Field::value() const {
    return table_.bufferValue(index_);
}

void Field::setValue(const QVariant& value) {
    table_.setBufferValue(index_, convert(value));
}

bool Field::isNull() const {
    const QVariant v = value();
    return !v.isValid() || v.isNull();
}

QString Field::asString() const {
    return textOf(value());
}

void Field::setAsString(const QString& text) {
    setValue(QVariant(text));
}

qint64 Field::asInteger() const {
    const QVariant v = value();
    // An empty field reads as 0 here; only isNull() tells it from a stored 0.
    return v.isNull() ? 0 : v.toLongLong();
}

double Field::asFloat() const {
    const QVariant v = value();
    return v.isNull() ? 0.0 : v.toDouble();
}

QString Field::textOf(const QVariant& v) const {
    if (!v.isValid() || v.isNull())
        return QString();
    switch (def_.type) {
    case FieldType::Float:
    case FieldType::Currency:
        // Fifteen significant digits hide binary rounding: the sum of 0.1 and 0.2 prints as 0.3.
        return QString::number(v.toDouble(), 'g', 15);
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::DateTime:
        if (v.typeId() == QMetaType::QDateTime)
            return v.toDateTime().toString(QStringLiteral("yyyy/MM/dd H:mm:ss"));
        return v.toString();
    case FieldType::Variant:
        if (v.typeId() == QMetaType::Double)
            return QString::number(v.toDouble(), 'g', 15);
        return v.toString();
    default:
        return v.toString();
    }
}

QVariant Field::convert(const QVariant& v) const {
    if (!v.isValid() || v.isNull())
        return QVariant();
    const bool isText = v.typeId() == QMetaType::QString;
    const QString text = isText ? v.toString() : QString();
    auto fail = [&](const char* what) -> ConvertError {
        return ConvertError(QStringLiteral("'%1' は有効な%2ではありません。")
                                .arg(v.toString(), QString::fromUtf8(what)));
    };
    switch (def_.type) {
    case FieldType::Integer:
    case FieldType::SmallInt:
    case FieldType::Word:
    case FieldType::AutoInc: {
        if (isText && text.isEmpty())
            return QVariant();
        qint64 n = 0;
        if (isText) {
            if (!parseInteger(text, n))
                throw fail("整数値");
        } else if (v.typeId() == QMetaType::Double) {
            // A double must be finite and whole before the cast: 3.0 becomes 3, while 3.5 throws
            // instead of losing its fraction.
            const double d = v.toDouble();
            if (!std::isfinite(d) || d != std::floor(d))
                throw fail("整数値");
            n = qint64(d);
        } else {
            bool ok = false;
            n = v.toLongLong(&ok);
            if (!ok)
                throw fail("整数値");
        }
        // Starts from the 32-bit range and narrows or widens it by type: 70000 fits Integer but
        // throws for Word, as does -1. AutoInc takes the full 64 bits, which is why it returns
        // before the cast to int below.
        qint64 lo = std::numeric_limits<qint32>::min(), hi = std::numeric_limits<qint32>::max();
        if (def_.type == FieldType::SmallInt) {
            lo = -32768;
            hi = 32767;
        } else if (def_.type == FieldType::Word) {
            lo = 0;
            hi = 65535;
        } else if (def_.type == FieldType::AutoInc) {
            lo = std::numeric_limits<qint64>::min();
            hi = std::numeric_limits<qint64>::max();
        }
        if (n < lo || n > hi)
            throw ConvertError(QStringLiteral("%1 はフィールド '%2' の範囲外の値です。")
                                   .arg(v.toString(), def_.name));
        if (def_.type == FieldType::AutoInc)
            return QVariant(qlonglong(n));
        return QVariant(int(n));
    }
    case FieldType::Float:
    case FieldType::Currency: {
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        bool ok = false;
        const double d = isText ? text.trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw fail("浮動小数点数");
        return QVariant(d);
    }
    case FieldType::Boolean: {
        if (isText) {
            const QString t = text.trimmed();
            if (t.isEmpty())
                return QVariant();
            if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 || t == u"1")
                return QVariant(true);
            if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0 || t == u"0")
                return QVariant(false);
            throw fail("ブール値");
        }
        // Values that are not text follow QVariant's own rule, by which a nonzero number is true.
        return QVariant(v.toBool());
    }
    case FieldType::DateTime: {
        if (v.typeId() == QMetaType::QDateTime)
            return v;
        if (v.typeId() == QMetaType::QDate)
            return QVariant(v.toDate().startOfDay());
        if (isText && text.trimmed().isEmpty())
            return QVariant();
        const QDateTime dt = parseDateTime(v.toString());
        if (!dt.isValid())
            throw fail("日付時刻");
        return QVariant(dt);
    }
    case FieldType::String:
    case FieldType::WideMemo:
        // Uses the same 15 digits as textOf(), so a number reads the same in a text field as in a
        // Float field.
        if (v.typeId() == QMetaType::Double)
            return QVariant(QString::number(v.toDouble(), 'g', 15));
        return QVariant(v.toString());
    case FieldType::Variant:
        return v;
    }
    return v;
}
