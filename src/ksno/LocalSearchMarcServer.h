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

    QVariant getg001() override { return column("g001"); }
    QVariant getg010a() override { return column("g010a"); }
    void setg010a(const QVariant& value) override { key_ = value; }
    QVariant getg251a() override { return column("g251a"); }
    QVariant getg251b() override { return column("g251b"); }
    QVariant getg251d() override { return column("g251d"); }
    QVariant getg251f() override { return column("g251f"); }
    QVariant getg270b() override { return column("g270b"); }
    QVariant getg270d() override { return column("g270d"); }
    QVariant getg271b() override { return column("g271b"); }
    QVariant getg275a() override { return column("g275a"); }
    QVariant getg275b() override { return column("g275b"); }
    QVariant getg281a() override { return column("g281a"); }
    QVariant getg281s() override { return column("g281s"); }
    QVariant getg281t() override { return column("g281t"); }
    QVariant getg350a() override { return column("g350a"); }
    QVariant getg360c() override { return column("g360c"); }
    QVariant getg377a() override { return column("g377a"); }
    QVariant getg377b() override { return column("g377b"); }
    QVariant getg551a() override { return column("g551a"); }
    QVariant getg551g() override { return column("g551g"); }
    QVariant getg561a() override { return column("g561a"); }
    QVariant getg581a() override { return column("g581a"); }
    QVariant getg581s() override { return column("g581s"); }
    QVariant getg581t() override { return column("g581t"); }
    QVariant getg650a() override { return column("g650a"); }
    QVariant getg650b() override { return column("g650b"); }
    QVariant getg677a() override { return column("g677a"); }
    QVariant getg751a() override { return column("g751a"); }
    QVariant getg7513() override { return column("g7513"); }
    QVariant getg770a() override { return column("g770a"); }
    QVariant getg771a() override { return column("g771a"); }
    QVariant getgx01a() override { return column("gx01a"); }
    QVariant getgx01b() override { return column("gx01b"); }
    QVariant getgx01f() override { return column("gx01f"); }
    QVariant getgx02a() override { return column("gx02a"); }
    QVariant getgx02b() override { return column("gx02b"); }
    QVariant getgx02f() override { return column("gx02f"); }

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
};
