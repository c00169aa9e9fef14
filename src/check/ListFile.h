#pragma once

#include "check/CheckStorage.h"

class Connection;

// The check list in a file of this PC (chkData.db3): the family's table chkTBL, made by the
// family's own statement, and the library's main database file of the data folder.
class ListFile : public CheckStorage {
public:
    // Points `list` at `listFile` and `library` at the library file of `dataFolder`.
    ListFile(Connection& list, Connection& library, const QString& listFile,
             const QString& dataFolder);

    bool shared() const override { return false; }
    QString location() const override;
    void createTables() override;
    void clear() override;
    qint64 store(Table& list, const QString& digits) override;
    // Merges by sequence number: a line edits the row of its number, or adds it.
    void importCsv(const QString& fileName, Table& csvTable) override;
};
