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

    // How this program writes a list file on `list`: every commit waits for the disk, with a
    // journal kept between commits rather than made and deleted at each scan. Nothing is
    // changed in the file; a file that refuses keeps SQLite's defaults.
    static void setUpWriting(Connection& list);
};
