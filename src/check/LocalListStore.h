#pragma once

#include "check/ListStore.h"
#include "data/Connection.h"
#include "data/Table.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

class ServerThread;

// The check list in a file of this PC (chkData.db3): the family's table chkTBL, made and
// emptied by the family's own statements, with the scans' marks in a table of ours beside it
// (chkScan). Everything here is done at once on the caller's thread, except reading the library
// file (Varov/VelNdata.db3 of the data folder), which a thread of its own does so that a large
// library does not hold the window.
class LocalListStore final : public ListStore {
    Q_OBJECT
public:
    // `libraryName` is the library file as the family names it (Windows spelling allowed);
    // `options` are the data module's options of its list connection.
    // `backupFolder` holds the copies kept before a clearing (ListBackup).
    LocalListStore(QString listFile, QString libraryName, const QStringList& options,
                   QString backupFolder, QObject* parent = nullptr);
    ~LocalListStore() override;

    void open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    bool libraryComing() const override { return open_ && libraryReader_ != nullptr; }
    Stored store(std::optional<qint64> bookId, const ScanMark& mark) override;
    std::vector<Stored> storeAll(const std::vector<std::optional<qint64>>& bookIds,
                                 const std::vector<ScanMark>& marks,
                                 const std::function<void(qsizetype)>& progress) override;
    void removeRow(qint64 SNo) override;
    void editRow(qint64 SNo, std::optional<qint64> bookId) override;
    void clear() override;
    void restore(const ListBackup::Copy& copy) override;
    void importCsv(const QString& fileName) override;
    void exportCsv(const QString& fileName) override;
    void readLibraryAgain() override;
    void refresh() override;
    std::unique_ptr<ListReader> reader() override;
    QString location() const override { return listFile_; }

    // The list's connection and the second view of chkTBL that the CSV exchange works on.
    Connection& connection() { return FDConnectionCK; }
    Table& csvTable() { return csvTB; }

    // How this program writes a list file on `list`: every commit waits for the disk, with a
    // journal kept between commits rather than made and deleted at each scan. Nothing is
    // changed in the file; a file that refuses keeps SQLite's defaults.
    static void setUpWriting(Connection& list);
    // Makes chkTBL (the family's statement) and chkScan on `list` when they are missing.
    static void createTables(Connection& list);

private:
    std::vector<ListRow> readRows();
    QString libraryFile() const;
    void startLibraryRead();
    // When the library file was last read as it is now: its time and size.
    struct Stamp {
        QDateTime modified;
        qint64 size = -1;
        bool operator==(const Stamp&) const = default;
    };
    Stamp libraryStamp() const;

    QString listFile_, libraryName_, backupFolder_;
    Connection FDConnectionCK;
    Table csvTB;
    bool open_ = false;
    bool marks_ = false; // chkScan could be made: marks are kept
    Stamp libraryRead_;
    quint64 libraryReads_ = 0; // to tell a stale reading
    std::unique_ptr<ServerThread> libraryReader_;
};
