#pragma once

#include "data/Sqlite.h"
#include "ksno/ksno_TLB.h"

#include <QStringList>
#include <vector>

// The search server of this platform: answers _SearchMARC from a local MARC database.
//
// The database is an SQLite file (the family's programs name it "C:\jbox\ksno.mdb", which
// resolves under the data folder as drive_c/jbox/ksno.mdb) with one table "marc": one row per
// record, one column per tag and subfield, named "g" + tag + subfield (g001, g010a, g251a,
// g7513, gx01a, ...). Every get member reads the column of its name from the current record of
// the last search; a column the table lacks, or a NULL, reads as Empty. g010a holds the
// ISBN-10 as ten characters without hyphens, an "X" check character in upper case, and is the
// only search key (setg010a, then RecordsetMARC). scripts/marc-schema.sql creates the table.
//
// The file is only read, never changed.
class LocalSearchMarcServer final : public _SearchMARC {
public:
    LocalSearchMarcServer() = default;

    void RecordsetMARC() override;
    void MoveNextMARC() override;
    void CloseMARC() override;
    // Opens the database named by setConStrMDB. Throws OleError when it is missing, is no
    // database, or has no table "marc".
    void ConnectionMARC() override;

    void setg010a(const QVariant& value) override { key_ = value; }
    void setConStrMDB(const QVariant& value) override { conStr_ = value; }
    QVariant getRecordCountMARC() override { return QVariant(int(rows_.size())); }
    qint16 getEOFMARC() override { return atEnd() ? VARIANT_TRUE : VARIANT_FALSE; }
    qint32 getDLLERRNUMBER() override { return errNumber_; }
    QString getDLLERRDESCRIPTION() override { return errDescription_; }

private:
    bool atEnd() const { return pos_ >= rows_.size(); }
    QVariant column(const char* name) const;

    QVariant conStr_;
    QVariant key_;
    SqliteHandle db_;
    QStringList columns_;
    std::vector<std::vector<QVariant>> rows_;
    size_t pos_ = 0;
    qint32 errNumber_ = 0;
    QString errDescription_;

public:
    // Every MARC subfield reads the column of its name.
    // clang-format off
#define LOCAL_COLUMN_GETTER(name) QVariant get##name() override { return column(#name); }
#define LOCAL_FIELD(kind, name, offer) SEARCHMARC_IF_FIELD_##kind(LOCAL_COLUMN_GETTER, name)
    SEARCHMARC_MEMBERS(LOCAL_FIELD)
#undef LOCAL_FIELD
#undef LOCAL_COLUMN_GETTER
    // clang-format on
};
