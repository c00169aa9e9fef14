#include "check/ListFile.h"

#include "data/Connection.h"
#include "data/Csv.h"
#include "data/DbError.h"
#include "data/Table.h"

namespace {

// The family's statements: the Windows programs make and empty the same file.
const QString CreateCheckList = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");
const QString RecreateCheckList =
    QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table chkTBL( SNo INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, Book_ID integer)");

} // namespace

ListFile::ListFile(Connection& list, Connection& library, const QString& listFile,
                   const QString& dataFolder)
    : CheckStorage(list) {
    list.setProvider(QStringLiteral("SQLite"));
    list.setDatabase(listFile);
    library.setProvider(QStringLiteral("SQLite"));
    library.setDatabase(dataFolder + QStringLiteral("Varov\\VelNdata.db3"));
}

QString ListFile::location() const {
    return list_.database();
}

void ListFile::createTables() {
    list_.execute(CreateCheckList); // the first statement opens the connection and the file
    setUpWriting(list_);
}

void ListFile::setUpWriting(Connection& list) {
    // A scan is committed on its own and must survive a power loss, so each commit syncs
    // (FULL). Deleting the journal at every commit costs more than zeroing its header, which
    // PERSIST syncs as the commit point; other programs on the file take a zeroed journal for
    // none. The journal kept is cut back after a large import.
    try {
        list.execute(QStringLiteral("PRAGMA synchronous=FULL;"
                                    "PRAGMA journal_mode=PERSIST;"
                                    "PRAGMA journal_size_limit=1048576"));
    } catch (const DbError&) {
    }
}

void ListFile::clear() {
    list_.execute(RecreateCheckList);
}

qint64 ListFile::store(Table& list, const QString& digits) {
    list.append();
    try {
        // As the integer field stores it: no number without a digit, leading zeros dropped.
        list.fieldByName(QStringLiteral("Book_ID")).setAsString(digits);
        list.post(); // committed at once: a scan that returned survives a crash
    } catch (...) {
        list.cancel();
        throw;
    }
    return list.fieldByName(QStringLiteral("SNo")).asInteger();
}

void ListFile::importCsv(const QString& fileName, Table& csvTable) {
    CSVToTable(fileName, csvTable, 1);
}
