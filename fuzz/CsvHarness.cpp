/*
 * Runs the CSV import on arbitrary bytes and checks the state it leaves behind. Each run puts the
 * same rows back, takes a snapshot, writes the input to a file and imports it into one of two
 * tables. An import may succeed or throw, but either way it has to leave the table closed, out of
 * cached mode and with no transaction open, and a failed one must leave the rows as they were. The
 * database and tables are shared by all runs in the process.
 */
#include "CsvHarness.h"

#include "FuzzSupport.h"

#include "data/Connection.h"
#include "data/Sqlite.h"
#include "data/Table.h"
#include "data/Csv.h"

#include <QFile>
#include <memory>

namespace {

// The connection is declared before the tables built on it, so it is constructed first and
// destroyed last.
struct Tables {
    Connection db{QStringLiteral("fuzz"),
                  QStringLiteral("SQLite"),
                  {QStringLiteral("SQLite.ForceCreateDatabase=True")}};
    std::unique_ptr<Table> checkList; // the check window's CSV table
    std::unique_ptr<Table> items;     // one field of every kind an import converts to
    QString file;

    Tables() {
        fuzz::quiet();
        db.setDatabase(fuzz::dataFolder() + QStringLiteral("csv.db3"));
        // Nothing here has to survive a crash of the process.
        db.execute(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;"));
        // The file may already hold these tables from an earlier process using the same folder,
        // hence "if Not Exists".
        db.execute(QStringLiteral(
            "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID "
            "integer);"
            "Create Table if Not Exists items(code varchar(8), Book_ID integer, name varchar(20),"
            " price float, day datetime, flag boolean, small smallint, note text)"));
        checkList = std::make_unique<Table>(db, QStringLiteral("csvTB"), QStringLiteral("chkTBL"),
                                            QStringLiteral("SNo"));
        checkList->addField(
            {QStringLiteral("SNo"), FieldType::AutoInc, 0, QString(), true, false, true, 0, true});
        checkList->addField({QStringLiteral("Book_ID"), FieldType::Integer});
        items = std::make_unique<Table>(db, QStringLiteral("items"), QStringLiteral("items"),
                                        QStringLiteral("code;Book_ID;name"));
        items->addField({QStringLiteral("code"), FieldType::String, 8});
        items->addField({QStringLiteral("Book_ID"), FieldType::Integer});
        items->addField({QStringLiteral("name"), FieldType::String, 20});
        items->addField({QStringLiteral("price"), FieldType::Float});
        items->addField({QStringLiteral("day"), FieldType::DateTime});
        items->addField({QStringLiteral("flag"), FieldType::Boolean});
        items->addField({QStringLiteral("small"), FieldType::SmallInt});
        items->addField({QStringLiteral("note"), FieldType::WideMemo});
        file = fuzz::dataFolder() + QStringLiteral("in.csv");
    }

    // Every row in storage order, as text.
    QString snapshot(const Table& t) {
        // The fixed order makes two snapshots comparable as plain strings; without it SQLite
        // promises none.
        Statement st(db.handle(), (QStringLiteral("select * from ") + t.tableName() +
                                   QStringLiteral(" order by rowid"))
                                      .toUtf8());
        QString out;
        while (st.step()) {
            // The two starting rows of chkTBL come out as "1|100|" and "2|200|", each ending in a
            // line feed.
            for (int i = 0; i < st.columnCount(); ++i)
                out += st.column(i).toString() + u'|';
            out += u'\n';
        }
        return out;
    }
};

} // namespace

void runCsvImport(uint8_t mode, const char* prefix, const uint8_t* data, size_t size) {
    // Built on the first call and kept, so that a run costs no new database; whatever one run
    // leaves behind reaches the next.
    static Tables tables;
    // Bit 2 of the mode picks the table and the two low bits the number of key columns, 0 to 3.
    // Mode 6 is items with two keys; mode 3 asks for three keys of chkTBL, which has only two
    // columns.
    Table& table = (mode & 4) ? *tables.items : *tables.checkList;
    const int keyColumns = mode & 3;

    // Two rows that an import may keep, edit or drop.
    tables.db.execute(QStringLiteral(
        "delete from chkTBL; delete from items;"
        "insert into chkTBL(SNo, Book_ID) values(1, 100), (2, 200);"
        "insert into items(code, Book_ID, name) values('A', 1, 'one'), ('B', 2, 'two')"));
    // Taken after the rows are put back and before the import, as the state a failure has to
    // return to.
    const QString before = tables.snapshot(table);

    {
        // The block closes the file, and so flushes it, before the import opens it by name.
        QFile f(tables.file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            fuzz::fail("cannot write the input file");
        // The prefix ends at its zero byte, while the data goes by its size and may contain zeros.
        f.write(prefix);
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }

    // An exception derived from std::exception is a permitted answer to bad input; anything else
    // thrown leaves this function.
    bool failed = false;
    try {
        CSVToTable(tables.file, table, keyColumns);
    } catch (const std::exception&) {
        failed = true;
    }
    if (table.active() || table.cachedUpdates())
        fuzz::fail("the import left the table open or in cached mode");
    // Compared only after a failure, since a successful import is free to change the rows.
    if (failed && tables.snapshot(table) != before)
        fuzz::fail("a failed import changed the table", tables.snapshot(table));
    // Checked after success and failure alike, as an open transaction would carry over into the
    // next run on this connection.
    if (tables.db.inTransaction())
        fuzz::fail("the import left a transaction open");
}
