#pragma once

#include <QString>
#include <QVariant>

class Table;

enum class FieldType {
    Integer,  // signed 32-bit
    SmallInt, // signed 16-bit
    Word,     // unsigned 16-bit
    AutoInc,  // assigned by the database on insert; read-only
    Float,
    Currency,
    Boolean,
    DateTime,
    String,   // text of at most `size` characters
    WideMemo, // text without a fixed limit
    Variant,  // a column the table presents without a declaration
};

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters, for String
    QString label;
    bool key = false;
    bool required = false;
    bool visible = true;
    int displayWidth = 0; // characters; 0 = the type's default
    bool readOnly = false;
    bool calculated = false; // filled per record by the table's calc handler, never stored
};

// One field of a table, a view on the table's current record.
class Field {
public:
    Field(Table& table, int index, FieldDef def);

    const FieldDef& def() const { return def_; }
    const QString& fieldName() const { return def_.name; }
    QString displayLabel() const { return def_.label.isEmpty() ? def_.name : def_.label; }
    FieldType dataType() const { return def_.type; }
    int size() const { return def_.size; }
    int index() const { return index_; }
    bool visible() const { return def_.visible; }
    void setVisible(bool visible) { def_.visible = visible; }
    bool isCalculated() const { return def_.calculated; }
    bool readOnly() const { return def_.readOnly || def_.type == FieldType::AutoInc; }
    int displayWidth() const;
    bool isNumeric() const; // written bare in CSV files

    QVariant value() const;
    void setValue(const QVariant& value);
    bool isNull() const;
    void clear() { setValue(QVariant()); }
    QString asString() const;
    // Converts the text to the field's type; an empty text empties a non-text field.
    // Throws ConvertError when the text cannot be converted.
    void setAsString(const QString& text);
    qint64 asInteger() const;
    double asFloat() const;
    QString displayText() const { return asString(); }

    // The value `v` as this field holds it; throws ConvertError when it cannot be.
    QVariant convert(const QVariant& v) const;
    // Text of a value of this field.
    QString textOf(const QVariant& v) const;

private:
    Table& table_;
    int index_;
    FieldDef def_;
};
