#include "check/LocalListStore.h"

#include "check/FileListReader.h"
#include "check/ServerThread.h"
#include "data/Csv.h"
#include "data/DbError.h"
#include "data/Statement.h"
#include "platform/WinPath.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>

namespace {

// The family's statement that empties the list: the Windows programs do the same.
const QString RecreateCheckList =
    QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table chkTBL( SNo INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, Book_ID integer)");
// Ours, beside it: the family's programs never look at it.
const QString CreateMarks = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS chkScan (SNo INTEGER PRIMARY KEY, client TEXT, at INTEGER)");
const QString InsertRow = QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (?)");
const QString InsertMark =
    QStringLiteral("INSERT OR REPLACE INTO chkScan(SNo, client, at) VALUES (?, ?, ?)");

QVariant bookValue(std::optional<qint64> bookId) {
    return bookId ? QVariant(qlonglong(*bookId)) : QVariant();
}

// The library file as a reader sees it now.
std::shared_ptr<const LibraryIndex> readLibraryFile(const QString& file, LibraryState& state) {
    if (!QFileInfo(file).isFile()) {
        state = {LibraryState::Problem::NoDatabase, {}};
        return std::make_shared<LibraryIndex>();
    }
    Connection UniConnection1(QStringLiteral("UniConnection1"), QStringLiteral("SQLite"),
                              {QStringLiteral("SQLite.ReadOnly=True")});
    UniConnection1.setDatabase(file);
    auto index = std::make_shared<LibraryIndex>();
    try {
        *index = LibraryIndex::read(UniConnection1, state);
    } catch (const std::exception&) {
        state = LibraryState::ofCurrentError();
    }
    return index;
}

} // namespace

LocalListStore::LocalListStore(QString listFile, QString libraryName, const QStringList& options,
                               QString backupFolder, QObject* parent)
    : ListStore(parent), listFile_(std::move(listFile)), libraryName_(std::move(libraryName)),
      backupFolder_(std::move(backupFolder)),
      FDConnectionCK(QStringLiteral("FDConnectionCK"), QStringLiteral("SQLite"), options),
      csvTB(FDConnectionCK, QStringLiteral("csvTB"), QStringLiteral("chkTBL"),
            QStringLiteral("SNo")) {
    FDConnectionCK.setDatabase(listFile_);
    CheckListTable::declareFields(csvTB);
}

LocalListStore::~LocalListStore() = default;

void LocalListStore::createTables(Connection& list) {
    list.execute(CheckListTable::Create); // the first statement opens the connection and the file
    setUpWriting(list);
    list.execute(CreateMarks);
}

void LocalListStore::setUpWriting(Connection& list) {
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

void LocalListStore::open() {
    if (open_)
        return;
    FDConnectionCK.execute(CheckListTable::Create);
    setUpWriting(FDConnectionCK);
    try {
        FDConnectionCK.execute(CreateMarks);
        // A list another program cleared (numbering again from 1) leaves marks of rows that
        // are gone; seen when they reach beyond the list, they are all dropped.
        FDConnectionCK.execute(
            QStringLiteral("DELETE FROM chkScan WHERE (SELECT MAX(SNo) FROM chkScan) > "
                           "(SELECT COALESCE(MAX(SNo), 0) FROM chkTBL)"));
        marks_ = true;
    } catch (const DbError&) {
        marks_ = false; // a file that takes no table of ours keeps the list without marks
    }
    const std::vector<ListRow> rows = readRows();
    open_ = true;
    Q_EMIT opened(rows);
    startLibraryRead();
}

void LocalListStore::close() {
    open_ = false;
    ++libraryReads_; // a reading under way is out of date
    libraryReader_.reset();
    csvTB.close();
}

std::vector<ListRow> LocalListStore::readRows() {
    std::vector<ListRow> rows;
    Statement st =
        FDConnectionCK.prepare(QByteArrayLiteral("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo"));
    while (st.step())
        rows.push_back({st.columnInt64(0), st.columnIsNull(1)
                                               ? std::nullopt
                                               : std::optional<qint64>(st.columnInt64(1))});
    return rows;
}

QString LocalListStore::libraryFile() const {
    // Found again each time: a file put in place meanwhile may be spelled in another case.
    return winpath::resolve(libraryName_);
}

LocalListStore::Stamp LocalListStore::libraryStamp() const {
    const QFileInfo info(libraryFile());
    return info.isFile() ? Stamp{info.lastModified(), info.size()} : Stamp{};
}

void LocalListStore::startLibraryRead() {
    const quint64 reading = ++libraryReads_;
    libraryRead_ = libraryStamp();
    if (!QCoreApplication::instance() || !QFileInfo(libraryFile()).isFile()) {
        // Without an event loop (a tool run) nothing would take a reading in: read here. No
        // file is told at once.
        LibraryState state;
        auto index = readLibraryFile(libraryFile(), state);
        Q_EMIT libraryRead(std::move(index), state);
        return;
    }
    libraryReader_ = std::make_unique<ServerThread>(
        [file = libraryFile(), reading,
         receiver = QPointer<LocalListStore>(this)](ServerThread::Control& control) {
            LibraryState state;
            auto index = readLibraryFile(file, state);
            control.unlessStopping([&] {
                QMetaObject::invokeMethod(
                    receiver.data(),
                    [receiver, reading, index = std::move(index), state] {
                        if (!receiver || receiver->libraryReads_ != reading)
                            return;
                        receiver->libraryReader_.reset(); // done: it ends at once
                        Q_EMIT receiver->libraryRead(index, state);
                    },
                    Qt::QueuedConnection);
            });
        });
}

void LocalListStore::readLibraryAgain() {
    if (open_)
        startLibraryRead();
}

void LocalListStore::refresh() {
    // A library put in place, replaced or written by another program meanwhile.
    if (open_ && libraryStamp() != libraryRead_)
        startLibraryRead();
}

ListStore::Stored LocalListStore::store(std::optional<qint64> bookId, const ScanMark& mark) {
    if (!open_)
        throw DbError(QStringLiteral("点検リストが開かれていません。"));
    Connection& c = FDConnectionCK;
    c.startTransaction();
    try {
        Statement& row = c.cached(InsertRow);
        row.bind(1, bookValue(bookId));
        row.step();
        const qint64 SNo = c.lastInsertRowId();
        if (marks_) {
            Statement& m = c.cached(InsertMark);
            m.bind(1, QVariant(qlonglong(SNo)));
            m.bind(2, QVariant(QString::fromLatin1(mark.client)));
            m.bind(3, mark.at > 0 ? QVariant(qlonglong(mark.at)) : QVariant());
            m.step();
        }
        c.commit(); // a scan that returned survives a crash
        return {SNo, 0};
    } catch (...) {
        c.rollback();
        throw;
    }
}

std::vector<ListStore::Stored>
LocalListStore::storeAll(const std::vector<std::optional<qint64>>& bookIds,
                         const std::vector<ScanMark>& marks,
                         const std::function<void(qsizetype)>& progress) {
    if (!open_)
        throw DbError(QStringLiteral("点検リストが開かれていません。"));
    constexpr qsizetype ProgressEvery = 500; // more often would cost a window more than the scans
    std::vector<Stored> stored;
    stored.reserve(bookIds.size());
    Connection& c = FDConnectionCK;
    c.startTransaction();
    try {
        Statement& row = c.cached(InsertRow);
        for (size_t i = 0; i < bookIds.size(); ++i) {
            row.reset();
            row.bind(1, bookValue(bookIds[i]));
            row.step();
            const qint64 SNo = c.lastInsertRowId();
            stored.push_back({SNo, 0});
            if (marks_ && !marks.empty()) {
                // One mark for the rest when there are fewer marks than scans.
                const ScanMark& mark = marks[std::min(i, marks.size() - 1)];
                Statement& m = c.cached(InsertMark);
                m.bind(1, QVariant(qlonglong(SNo)));
                m.bind(2, QVariant(QString::fromLatin1(mark.client)));
                m.bind(3, mark.at > 0 ? QVariant(qlonglong(mark.at)) : QVariant());
                m.step();
            }
            if (progress && qsizetype(i + 1) % ProgressEvery == 0)
                progress(qsizetype(i + 1));
        }
        c.commit();
    } catch (...) {
        c.rollback(); // the list stays exactly as it was before the file
        throw;
    }
    return stored;
}

void LocalListStore::removeRow(qint64 SNo) {
    Connection& c = FDConnectionCK;
    c.allOrNothing([&] {
        Statement& st = c.cached(QStringLiteral("DELETE FROM chkTBL WHERE SNo = ?"));
        st.bind(1, QVariant(qlonglong(SNo)));
        st.step();
        if (marks_) {
            Statement& m = c.cached(QStringLiteral("DELETE FROM chkScan WHERE SNo = ?"));
            m.bind(1, QVariant(qlonglong(SNo)));
            m.step();
        }
    });
    Q_EMIT rowRemoved(SNo);
}

void LocalListStore::editRow(qint64 SNo, std::optional<qint64> bookId) {
    Statement& st =
        FDConnectionCK.cached(QStringLiteral("UPDATE chkTBL SET Book_ID = ? WHERE SNo = ?"));
    st.bind(1, bookValue(bookId));
    st.bind(2, QVariant(qlonglong(SNo)));
    st.step();
    Q_EMIT rowEdited(SNo, bookId);
}

void LocalListStore::clear() {
    Connection& c = FDConnectionCK;
    // A copy first: when it cannot be written, the list stays as it is.
    const std::optional<ListBackup::Copy> copy = ListBackup(backupFolder_).keep(c, location());
    c.execute(RecreateCheckList);
    if (marks_) {
        try {
            c.execute(QStringLiteral("DELETE FROM chkScan"));
        } catch (const DbError&) {
            // the marks of a cleared list belong to no row: they are dropped at the next clearing
        }
    }
    Q_EMIT copyKept(copy);
    Q_EMIT readAgain({});
}

void LocalListStore::restore(const ListBackup::Copy& copy) {
    ListBackup::restore(copy, FDConnectionCK);
    Q_EMIT readAgain(readRows());
}

void LocalListStore::importCsv(const QString& fileName) {
    Connection& c = FDConnectionCK;
    try {
        c.startTransaction();
        CSVToTable(fileName, csvTB, 1);
        c.commit();
    } catch (...) {
        // The list stays exactly as it was before the import.
        c.rollback();
        csvTB.close();
        csvTB.setCachedUpdates(false);
        throw;
    }
    Q_EMIT readAgain(readRows());
}

void LocalListStore::exportCsv(const QString& fileName) {
    TableToCSV(csvTB, fileName);
    Q_EMIT exported(fileName);
}

std::unique_ptr<ListReader> LocalListStore::reader() {
    return std::make_unique<FileListReader>(libraryFile(), listFile_);
}
