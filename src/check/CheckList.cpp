#include "check/CheckList.h"

#include "check/Holdings.h"
#include "check/LibraryRows.h"
#include "check/ListFile.h"
#include "check/ScanQueue.h"
#include "check/SharedList.h"
#include "data/AppSettings.h"
#include "data/Csv.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "platform/OffThread.h"
#include "platform/UserInteraction.h"
#include "util/ScanCode.h"
#include "util/TextRoutines.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <limits>

namespace {

const QString& BookTable = LibraryBook::TableName;
const QString& BookKey = LibraryBook::Key;
const QString& Title = LibraryBook::Title;
const QString& Author = LibraryBook::Author;
const QString& CallNumber = LibraryBook::CallNumber;
const QString& Discarded = LibraryBook::Discarded;
const QString& Deleted = LibraryBook::Deleted;

// The columns a scan reads of the library's book table besides its key. The key finds the row;
// whatever is told of a known book is read from that same row, so these cost no lookup. A
// library may lack any of them; they are read as stored, whatever their declared type.
const QString ReadColumns[] = {Title, Author, CallNumber, Discarded, Deleted};

// The stored text of a field of the current record; null for a missing field or value.
QString textOf(const Table& table, const QString& name) {
    const Field* f = table.findField(name);
    return f && !f->isNull() ? f->asString() : QString();
}

QVariant valueOf(const Table& table, const QString& name) {
    const Field* f = table.findField(name);
    return f ? f->value() : QVariant();
}

// A whole number as an integer field holds it.
QVariant fieldValue(qint64 n) {
    return n >= std::numeric_limits<qint32>::min() && n <= std::numeric_limits<qint32>::max()
               ? QVariant(int(n))
               : QVariant(qlonglong(n));
}

void declareCheckListFields(Table& t, const QString& label) {
    t.addField({QStringLiteral("SNo"), FieldType::AutoInc, 0, label, true, false, true, 0, true});
    t.addField({QStringLiteral("Book_ID"), FieldType::Integer});
}

QString notRegistered(const QString& digits) {
    return QStringLiteral("この図書【%1】は図書館ソフトに登録されていません。").arg(digits) +
           QStringLiteral("\r\nこの番号をメモして後で確認してください。");
}

// An ISBN barcode is recorded like any scan, so the box also says what its last digits did.
QString isbnRead(const ScanOutcome& o) {
    QString text = QStringLiteral("ISBNのバーコード（%1）が読み込まれました。\r\n"
                                  "図書館のラベルのバーコードを読み込んでください。\r\n")
                       .arg(o.typed.trimmed());
    switch (o.check) {
    case ScanOutcome::Check::Known: {
        const QString title =
            o.title.trimmed().isEmpty() ? QString() : u'「' + OneLineText(o.title, 40) + u'」';
        return text + QStringLiteral("番号【%1】の図書%2として記録します。"
                                     "違う図書なら、後でその行を削除してください。")
                          .arg(o.digits, title);
    }
    case ScanOutcome::Check::Unknown:
        return text +
               QStringLiteral("番号【%1】は図書館ソフトに登録されていません。").arg(o.digits);
    case ScanOutcome::Check::NotChecked:
        break;
    }
    return text + QStringLiteral("番号【%1】として記録します。").arg(o.digits);
}

// The alert a scan raises before its row is recorded; empty for none.
QString alertOf(const ScanOutcome& o) {
    if (o.isbn)
        return isbnRead(o);
    if (o.check == ScanOutcome::Check::Unknown)
        return notRegistered(o.digits);
    return QString();
}

UserInteraction::FileDialog csvDialog() {
    return {QStringLiteral("CSVファイル|*.CSV"), QStringLiteral("CSV"),
            QStringLiteral("ChkTBL.CSV")};
}

// The message of the exception being handled.
QString currentErrorText() {
    try {
        throw;
    } catch (const DbError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QString();
    }
}

// Reopening must not hide the error that brought us here.
void reopenQuietly(Table& table) {
    try {
        table.open();
    } catch (...) {
    }
}

} // namespace

CheckList::CheckList(TDM& dm, QObject* parent)
    : QObject(parent), dm_(dm),
      FDConnectionCK(QStringLiteral("FDConnectionCK"), QStringLiteral("SQLite"),
                     dm.FDConnectionCK.options()),
      UniConnection1(QStringLiteral("UniConnection1"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.UseUnicode=True"),
                      QStringLiteral("SQLite.Direct=True"),
                      QStringLiteral("SQLite.LockingMode=lmNormal")}),
      FDTable1(FDConnectionCK, QStringLiteral("FDTable1"), QStringLiteral("chkTBL"),
               QStringLiteral("SNo")),
      csvTB(FDConnectionCK, QStringLiteral("csvTB"), QStringLiteral("chkTBL"),
            QStringLiteral("SNo")),
      bookTB(
          std::make_unique<Table>(UniConnection1, QStringLiteral("bookTB"), BookTable, BookKey)) {
    declareCheckListFields(FDTable1, QStringLiteral("連番"));
    declareCheckListFields(csvTB, QString());
    bookTB->addField({BookKey, FieldType::Integer});
    FDTable1.addObserver(this);
    followSoon_.setSingleShot(true);
    followSoon_.setInterval(FollowSoonMs);
    connect(&followSoon_, &QTimer::timeout, this, [this] {
        // Once the sender has delivered, and no reading is under way; not for ever, should
        // the server hold the scans back.
        if (storage_ && storage_->online() && (storage_->waiting() > 0 || following()) &&
            ++soonTries_ < FollowSoonTries) {
            followSoon_.start();
            return;
        }
        follow();
    });
}

CheckList::~CheckList() {
    FDTable1.removeObserver(this);
}

void CheckList::open() {
    if (busy_)
        return; // an import or a clearing is under way on the list's connection
    openStorage();
    wanted_ = true;
    if (!storage_->shared()) {
        openTables();
        return;
    }
    if (FDTable1.active() || !storage_->online())
        return; // follow() opens it once the server answers
    startOpening();
    waitForOpening();
}

void CheckList::openStorage() {
    if (dm_.databaseKind() != TDM::ServerKindMySQL) {
        // What the data module names now: the kind, or the file, may have changed.
        const QString file = dm_.FDConnectionCK.database();
        if (storage_ && !storage_->shared() && FDConnectionCK.database() == file)
            return;
        closeTables();
        follower_.reset();
        storage_ = std::make_unique<ListFile>(FDConnectionCK, UniConnection1, file,
                                              dm_.dataFolder());
        serveTableFromMemory(false);
        tablesMade_ = false;
        return;
    }
    if (storage_ && storage_->shared())
        return; // one sender and queue for as long as the list lives
    Connection& main = dm_.FDConnectionMain;
    if (!main.isServer() || !main.connected()) {
        // The server dialog until it opens; Cancel ends the program. Connecting may wait for a
        // server that does not answer: done on another thread, the window painted and saying
        // so meanwhile (the dialog and questions are shown by this thread all the same).
        if (QCoreApplication::instance()) {
            connecting_ = true;
            const auto done = qScopeGuard([this] { connecting_ = false; });
            Q_EMIT queueChanged();
            OffThread([this] { dm_.SetDatabase(); });
        } else {
            dm_.SetDatabase();
        }
    }
    closeTables();
    QByteArray pc;
    try {
        pc = dm_.settings().pcId();
    } catch (const DbError&) {
        // a settings file that cannot be written: this session's rows stand for a PC of their own
    }
    auto shared = std::make_unique<SharedList>(FDConnectionCK, UniConnection1, main,
                                               dm_.dataFolder() + QueueFileName, pc);
    serverSetup_ = shared->connectionSetup();
    follower_ = std::make_unique<ListFollower>(
        serverSetup_, this,
        [this](const ListFollower::Result& result) { applyFollow(result); });
    serveTableFromMemory(true);
    storage_ = std::move(shared);
    tablesMade_ = false;
}

void CheckList::openTables() {
    if (!tablesMade_) {
        storage_->createTables();
        tablesMade_ = true;
    }
    openLibrary();
    FDTable1.open();
    Q_EMIT listChanged();
}

void CheckList::openLibrary() {
    if (bookTB->active())
        return;
    LookupReady = false;
    tally_.clearLibrary();
    libraryCopied_ = false;
    libraryState_ = {};
    try {
        const QSet<QString> columns = ColumnsOf(UniConnection1, BookTable);
        if (!columns.contains(BookKey.toLower())) {
            libraryState_.problem = columns.isEmpty() ? LibraryState::Problem::NoTable
                                                      : LibraryState::Problem::NoKeyColumn;
            return;
        }
        auto table =
            std::make_unique<Table>(UniConnection1, QStringLiteral("bookTB"), BookTable, BookKey);
        table->addField({BookKey, FieldType::Integer});
        for (const QString& name : ReadColumns)
            if (columns.contains(name.toLower()))
                table->addField({name, FieldType::Variant});
        table->open();
        bookTB = std::move(table);
        LookupReady = true;
        readLibrary(columns);
    } catch (const std::exception&) {
        // Without the library database every scan is still recorded, just not checked; a
        // library that cannot be counted still checks the scans, without progress.
        tally_.clearLibrary();
        if (!LookupReady)
            libraryState_ = !QFileInfo(UniConnection1.databaseFile()).isFile()
                                ? LibraryState{LibraryState::Problem::NoDatabase, {}}
                                : LibraryState::ofCurrentError();
    }
}

bool CheckList::retryLibrary() {
    if (LookupReady || !online() || !FDTable1.active())
        return LookupReady;
    if (shared()) {
        // Read again with the list, in a new session of the follower's.
        startOpening();
        waitForOpening();
        return LookupReady;
    }
    UniConnection1.close(); // the file may have come meanwhile
    openLibrary();
    if (LookupReady)
        Q_EMIT listChanged();
    return LookupReady;
}

void CheckList::libraryFailed() {
    libraryState_ = LibraryState::ofCurrentError();
    bookTB->close();
    UniConnection1.close(); // read afresh when tried again
    LookupReady = false;
    Q_EMIT listChanged();
}

void CheckList::readLibrary(const QSet<QString>& columns) {
    tally_.startLibrary();
    // The call numbers tell the shelf watch which books could still come.
    auto shelf = std::make_shared<ShelfCatalogue>();
    ReadLibraryRows(UniConnection1, columns, true, [&](LibraryRow&& book) {
        tally_.setLibraryBook(book.id, book.held);
        shelf->add(book.id, book.details.callNumber);
    });
    shelfWatch_.setCatalogue(std::move(shelf));
}

void CheckList::readList() {
    ++readings_; // a follow under way compares with what was read before
    if (!readAlready_ && storage_ && storage_->waiting() == 0)
        pendingScans_.clear(); // every scan of this PC is among the rows read below
    tally_.clearList();
    rows_.clear();
    lastSNo_ = 0;
    if (!FDTable1.active())
        return;
    if (readAlready_) {
        // What an opening read on its own connection, in the same order.
        generation_ = readAlready_->generation;
        rows_ = readAlready_->rows;
    } else {
        generation_ = storage_->generation(); // first: a clearing from now on is noticed
        rows_ = storage_->rowsAfter(0);
    }
    for (const CheckStorage::Row& row : rows_) {
        lastSNo_ = row.SNo;
        tally_.addScan(row.bookId, row.SNo);
    }
    if (readAlready_) {
        checkedSNo_ = readAlready_->fingerprintSNo;
        checkedSum_ = readAlready_->fingerprint.all;
    } else {
        checkedSNo_ = lastSNo_;
        checkedSum_ = storage_->fingerprint(lastSNo_, lastSNo_).all;
    }
}

// Anything but a scan changes the list seldom; reading it again is simpler than following
// every kind of change, and keeps the tally right whoever changed the list.
void CheckList::tableReset(Table&) {
    if (storage_ && !storage_->online()) {
        Q_EMIT listChanged(); // the list closed with its server: the tally keeps what it knew
        return;
    }
    try {
        readList();
    } catch (const std::exception&) {
        // The tally just knows no scans until the next reading.
        tally_.clearList();
        rows_.clear();
    }
    Q_EMIT listChanged();
}

void CheckList::rowInserted(Table& table, int) {
    if (!recording_)
        tableReset(table);
}

// On the shared list, this PC's deletion or edit, done on the server: the rows here change
// alike. Another PC's changes meanwhile show in the fingerprint, which has them read again.
void CheckList::rowRemoved(Table& table, int row) {
    if (!shared()) {
        tableReset(table);
        return;
    }
    if (row >= 0 && size_t(row) < rows_.size())
        rows_.erase(rows_.begin() + row);
    retally();
}

void CheckList::rowChanged(Table& table, int row) {
    if (!shared()) {
        tableReset(table);
        return;
    }
    if (row >= 0 && size_t(row) < rows_.size()) {
        const QVariant book =
            table.valueAt(row, table.fieldByName(QStringLiteral("Book_ID")).index());
        rows_[size_t(row)].bookId =
            book.isNull() ? std::nullopt : std::optional<qint64>(book.toLongLong());
    }
    retally();
}

void CheckList::retally() {
    ++readings_; // a follow under way counts from the rows before
    tally_.clearList();
    for (const CheckStorage::Row& row : rows_)
        tally_.addScan(row.bookId, row.SNo);
    Q_EMIT listChanged();
}

void CheckList::serveTableFromMemory(bool on) {
    if (!on) {
        FDTable1.setRowSource({});
        FDTable1.setWriteRunner({});
        return;
    }
    FDTable1.setRowSource([this](qint64 SNo, std::vector<QVariant>& values) {
        // While an opening's reading is taken in, its rows are the list's.
        const std::vector<CheckStorage::Row>& rows = readAlready_ ? readAlready_->rows : rows_;
        const auto it =
            std::lower_bound(rows.begin(), rows.end(), SNo,
                             [](const CheckStorage::Row& row, qint64 n) { return row.SNo < n; });
        if (it == rows.end() || it->SNo != SNo)
            return false;
        values = {QVariant(qlonglong(SNo)), it->bookId ? fieldValue(*it->bookId) : QVariant()};
        return true;
    });
    FDTable1.setWriteRunner(
        [this](const std::function<void()>& statement) { writeToServer(statement); });
}

void CheckList::writeToServer(const std::function<void()>& statement) {
    if (!QCoreApplication::instance()) {
        statement();
        return;
    }
    // Nothing else changes the list meanwhile: follows and openings wait for the next turn.
    const bool wasBusy = busy_;
    busy_ = writing_ = true;
    Q_EMIT queueChanged();
    const auto done = qScopeGuard([&] {
        busy_ = wasBusy;
        writing_ = false;
        Q_EMIT queueChanged();
    });
    OffThread(statement);
}

RowMark CheckList::rowMark(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    return tally_.markOf(rows_[size_t(row)].bookId, rows_[size_t(row)].SNo);
}

std::vector<std::optional<qint64>> CheckList::waitingScans() const {
    return storage_ ? storage_->waitingBooks() : std::vector<std::optional<qint64>>{};
}

RowMark CheckList::waitingMark(std::optional<qint64> bookId) const {
    return {tally_.markOf(bookId, 0).unknown, false};
}

void CheckList::close() {
    const bool pending =
        FDTable1.state() == Table::State::Edit || FDTable1.state() == Table::State::Insert;
    try {
        if (pending)
            FDTable1.post();
    } catch (...) {
        FDTable1.cancel();
        closeTables();
        throw;
    }
    closeTables();
}

void CheckList::closeTables() {
    wanted_ = false;
    followSoon_.stop();
    ++openings_; // an opening under way is out of date
    opening_ = false;
    if (openWait_)
        openWait_->quit();
    FDTable1.close();
    bookTB->close();
    UniConnection1.close();
    tally_.clearLibrary();
    libraryCopied_ = false;
    tablesMade_ = false; // made again at the next opening, should the file have gone
}

ScanOutcome CheckList::scan(const QString& typed, bool fromAlert) {
    ScanOutcome outcome;
    outcome.typed = typed;
    outcome.fromAlert = fromAlert;
    outcome.digits = ScanDigits(typed);
    outcome.isbn = IsIsbnBarcode(typed);
    try {
        if (!storage_)
            throw DbError(QStringLiteral("点検リストが開かれていません。"));
        lookUp(outcome);
        record(outcome);
        shelfWatch_.observe(outcome, dm_.settings());
        outcome.alert = alertOf(outcome);
    } catch (...) {
        outcome.error = currentErrorText();
        // The librarian presses Enter again on this code once the cause is gone.
        outcome.keep = typed;
    }
    Q_EMIT scanRecorded(outcome);
    if (storage_ && storage_->shared())
        Q_EMIT queueChanged();
    return outcome;
}

void CheckList::lookUp(ScanOutcome& outcome) {
    // The shared list's copy serves while the server is away, too.
    if (shared() && libraryCopied_) {
        const LibraryCopy::Book* book = libraryCopy_.find(outcome.digits);
        outcome.check = book ? ScanOutcome::Check::Known : ScanOutcome::Check::Unknown;
        if (book) {
            outcome.title = book->title;
            outcome.author = book->author;
            outcome.callNumber = book->callNumber;
            outcome.held = book->held;
        }
        return;
    }
    if (!LookupReady || shared()) {
        outcome.check = ScanOutcome::Check::NotChecked;
        return;
    }
    // Converted to the integer key, so leading zeros do not matter; no digit finds nothing.
    bool found = false;
    try {
        found = bookTB->findKey({outcome.digits});
    } catch (const std::exception&) {
        libraryFailed(); // a table dropped or a file replaced: the scan is kept, unchecked
        outcome.check = ScanOutcome::Check::NotChecked;
        return;
    }
    if (!found) {
        outcome.check = ScanOutcome::Check::Unknown;
        return;
    }
    // The found row is bookTB's current record: what is told of the book is read from it.
    outcome.check = ScanOutcome::Check::Known;
    outcome.title = textOf(*bookTB, Title);
    outcome.author = textOf(*bookTB, Author);
    outcome.callNumber = textOf(*bookTB, CallNumber);
    outcome.held = IsHeld(valueOf(*bookTB, Discarded), valueOf(*bookTB, Deleted));
}

void CheckList::record(ScanOutcome& outcome) {
    recording_ = true; // the list's table tells of the new row; it is tallied below
    qint64 SNo = 0;
    try {
        SNo = storage_->store(FDTable1, outcome.digits);
    } catch (...) {
        recording_ = false;
        throw;
    }
    recording_ = false;
    if (!outcome.digits.isEmpty())
        outcome.Book_ID = outcome.digits.toLongLong();
    outcome.recorded = true;
    noteLookup(outcome);
    if (SNo == 0) {
        outcome.queued = true;
        if (outcome.Book_ID) {
            // Which scan of the number it is: the rows read and this PC's scans on their way.
            const ScanTally::Scan before = tally_.scansOf(*outcome.Book_ID);
            int& mine = pendingScans_[*outcome.Book_ID];
            outcome.scanNumber = before.scanNumber + mine + 1;
            outcome.firstSNo = before.firstSNo;
            ++mine;
        }
        if (!storage_->online() && FDTable1.active())
            goOffline();
        else if (storage_->online() && QCoreApplication::instance() && !followSoon_.isActive()) {
            soonTries_ = 0;
            followSoon_.start(); // its row back from the server soon, not at the next round
        }
    } else {
        outcome.SNo = SNo;
        try {
            // Rows stored since the last one read (another PC's scans on a shared list) come
            // in first, so the tally stays in order.
            for (const auto& [rowSNo, scan] : addRows(storage_->rowsAfter(lastSNo_))) {
                if (rowSNo == SNo) {
                    outcome.scanNumber = scan.scanNumber;
                    outcome.firstSNo = scan.firstSNo;
                }
            }
            if (currentSNo() != SNo)
                FDTable1.findKey({SNo});
        } catch (const ConnectionLost&) {
            goOffline(); // the row is on the server; the list shows it once it is back
        }
    }
    outcome.count = count();
    outcome.progress = tally_.progress();
}

qint64 CheckList::currentSNo() const {
    if (FDTable1.state() != Table::State::Browse || FDTable1.recNo() < 0)
        return 0;
    return FDTable1.fieldByName(QStringLiteral("SNo")).asInteger();
}

// The lookup is the freshest word on the book, should the library have changed since it was
// counted.
void CheckList::noteLookup(const ScanOutcome& outcome) {
    if (outcome.Book_ID && outcome.check != ScanOutcome::Check::NotChecked)
        tally_.setLibraryBook(*outcome.Book_ID, outcome.check == ScanOutcome::Check::Known
                                                    ? std::optional<bool>(outcome.held)
                                                    : std::nullopt);
}

int CheckList::count() const {
    if (FDTable1.active())
        return FDTable1.recordCount();
    return storage_ && !storage_->online() ? offlineCount_ : 0;
}

bool CheckList::remove(qint64 SNo) {
    if (!FDTable1.active() || !FDTable1.findKey({SNo}))
        return false;
    FDTable1.deleteRecord();
    return true;
}

void CheckList::clear() {
    withListClosed([this] { storage_->clear(); });
}

bool CheckList::askAndClear() {
    const auto answer = ui().ask(QStringLiteral("実行すると、すべてのデータが削除されます。"),
                                 UserInteraction::Icon::Warning, UserInteraction::Buttons::YesNo);
    if (answer != UserInteraction::Answer::Yes)
        return false;
    clear();
    return true;
}

void CheckList::exportCsv() {
    const QString name = ui().chooseSaveFile(csvDialog());
    if (!name.isEmpty())
        exportTo(name);
}

void CheckList::exportTo(const QString& fileName) {
    withListClosed([&] { TableToCSV(csvTB, fileName); });
}

void CheckList::importCsv() {
    const QString name = ui().chooseOpenFile(csvDialog());
    if (name.isEmpty())
        FDTable1.open();
    else
        importFrom(name);
}

void CheckList::importFrom(const QString& fileName) {
    withListClosed([&] {
        Connection& ck = FDConnectionCK;
        try {
            ck.startTransaction();
            storage_->importCsv(fileName, csvTB);
            ck.commit();
        } catch (...) {
            // The list stays exactly as it was before the import.
            ck.rollback();
            csvTB.close();
            csvTB.setCachedUpdates(false);
            throw;
        }
    });
}

void CheckList::withListClosed(const std::function<void()>& work) {
    FDTable1.close();
    busy_ = true;
    const bool server = shared();
    try {
        // The shared list's server is worked on by another thread, so the window never waits
        // for it; the list's table is closed meanwhile, and nothing else uses its connection.
        if (server)
            OffThread(work);
        else
            work();
    } catch (...) {
        busy_ = false;
        if (server)
            reopenShared();
        else
            reopenQuietly(FDTable1);
        throw;
    }
    busy_ = false;
    if (server)
        reopenShared();
    else
        FDTable1.open();
}

void CheckList::reopenShared() {
    startOpening();
    waitForOpening();
}

// ---- a list whose server may go away ----

bool CheckList::shared() const {
    return storage_ && storage_->shared();
}

bool CheckList::online() const {
    return !storage_ || storage_->online();
}

void CheckList::goOffline() {
    if (FDTable1.active())
        offlineCount_ = FDTable1.recordCount();
    storage_->goOffline(); // first: the tally keeps what it knew while the tables close
    FDTable1.close();      // also when read on another connection, with this one unused
    FDConnectionCK.close();
    bookTB->close();
    UniConnection1.close();
    LookupReady = false;
    libraryState_.problem = LibraryState::Problem::Unreachable;
    Q_EMIT listChanged();
    Q_EMIT queueChanged();
}

std::vector<std::pair<qint64, ScanTally::Scan>>
CheckList::addRows(const std::vector<CheckStorage::Row>& rows) {
    std::vector<std::pair<qint64, ScanTally::Scan>> scans;
    std::vector<qint64> ids;
    for (const CheckStorage::Row& row : rows) {
        scans.emplace_back(row.SNo, tally_.addScan(row.bookId, row.SNo));
        ids.push_back(row.SNo);
        rows_.push_back(row);
        lastSNo_ = row.SNo;
    }
    recording_ = true; // tallied above already
    try {
        FDTable1.addStoredRows(ids);
    } catch (...) {
        recording_ = false;
        throw;
    }
    recording_ = false;
    return scans;
}

void CheckList::follow() {
    if (!shared() || busy_)
        return;
    try {
        if (opening_) {
            if (storage_->online() && follower_->waitedMs() > NoAnswerMs)
                goOffline(); // scans wait in the queue; the reading is taken in when it comes
            return;
        }
        if (!FDTable1.active()) {
            // Read whole once the server answers: after an outage, after a session the server
            // dropped (the grid read a row), and a while after the server refused.
            if (!wanted_ || (!storage_->online() && !storage_->serverAnswers()) ||
                (!openRefusal_.isEmpty() && refusedAt_.elapsed() < RefusedRetryMs))
                return;
            startOpening();
            return;
        }
        if (follower_->busy()) {
            // A server that took the connection and does not answer: scans go to the queue,
            // and the sender finds out when it is back.
            if (follower_->waitedMs() > NoAnswerMs)
                goOffline();
            return;
        }
        ListFollower::Request r;
        // The last few rows read come again: another PC's row committed late has a lower
        // number than rows committed before it, and a row gone from among them (a clearing
        // by a program that keeps no generation) shows at once.
        r.from = std::max<qint64>(0, lastSNo_ - LateRows);
        r.lastSNo = lastSNo_;
        r.epoch = readings_;
        r.generation = storage_->hasGeneration();
        // An edit or a delete by another PC shows in the fingerprint, which costs a pass over
        // the list on the server (a fifth of a second for a million rows), so it is taken
        // every few times.
        r.fingerprint = (follows_ + 1) % CheckEvery == 0;
        r.checkedSNo = checkedSNo_;
        r.nothingWaiting = storage_->waiting() == 0;
        follower_->request(r);
    } catch (const std::exception&) {
        goOffline();
    }
}

void CheckList::applyFollow(const ListFollower::Result& result) {
    const auto done = qScopeGuard([this] { Q_EMIT followed(); });
    if (result.request.open) {
        applyOpen(result);
        return;
    }
    // Read before a scan of this PC, a clearing, an import or an outage: the next one counts.
    if (!shared() || busy_ || !storage_->online() || !FDTable1.active() ||
        result.request.lastSNo != lastSNo_ || result.request.epoch != readings_)
        return;
    if (result.failed) {
        goOffline();
        return;
    }
    try {
        const qint64 shown = FDTable1.recordCount();
        // Standing on the newest row, the grid goes on following the newest; a row picked
        // further up stays where it is.
        const bool onNewest = FDTable1.recNo() == shown - 1;
        const qint64 from = result.request.from;
        std::vector<CheckStorage::Row> rows = result.rows;
        const auto firstNew = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
            return row.SNo > lastSNo_;
        });
        bool again = std::any_of(rows.begin(), firstNew, [&](const auto& row) {
            return !FDTable1.holdsRow(row.SNo);
        });
        for (qint64 SNo = from + 1; !again && SNo <= lastSNo_; ++SNo)
            again = FDTable1.holdsRow(SNo) &&
                    !std::binary_search(rows.begin(), firstNew, CheckStorage::Row{SNo, {}},
                                        [](const auto& a, const auto& b) { return a.SNo < b.SNo; });
        rows.erase(rows.begin(), firstNew);
        // A clearing shows in the generation at once.
        again = again || result.generation != generation_;
        qint64 mine = 0; // the last row that is perhaps this PC's scan, back from the server
        if (!again)
            for (const CheckStorage::Row& row : rows)
                if (const auto it = row.bookId ? pendingScans_.find(*row.bookId)
                                               : pendingScans_.end();
                    it != pendingScans_.end() && it->second > 0) {
                    --it->second;
                    mine = row.SNo;
                }
        if (result.request.nothingWaiting)
            pendingScans_.clear(); // delivered before the reading began: among its rows
        const qint64 added = again ? 0 : qint64(addRows(rows).size());
        if (!again) {
            ++follows_;
            if (result.request.fingerprint) {
                again = result.fingerprint.upTo != checkedSum_;
                checkedSNo_ = result.fingerprintSNo;
                checkedSum_ = result.fingerprint.all;
            }
        }
        if (again) {
            startOpening(); // read again whole, off this thread
        } else if (added > 0) {
            // Else the grid goes to this PC's scan, as when the scan stored its row itself.
            if (onNewest)
                FDTable1.last();
            else if (mine > 0)
                FDTable1.findKey({mine});
            Q_EMIT listChanged();
        }
        Q_EMIT queueChanged(); // the sender may have delivered meanwhile
    } catch (const std::exception&) {
        goOffline();
    }
}

void CheckList::startOpening() {
    if (opening_ || !follower_)
        return;
    ListFollower::Request r;
    r.open = true;
    r.epoch = ++openings_;
    r.nothingWaiting = storage_->waiting() == 0;
    if (!QCoreApplication::instance()) {
        // A program without an event loop (a tool run) reads here, as nothing else would
        // take the reading in.
        Connection server(QStringLiteral("ListOpening"), QStringLiteral("MySQL"));
        serverSetup_(server);
        opening_ = true;
        applyOpen(ListFollower::read(server, r));
        return;
    }
    if (!follower_->request(r))
        return; // a reading under way: the next follow() asks again
    opening_ = true;
    Q_EMIT queueChanged();
}

void CheckList::waitForOpening() {
    if (!opening_ || openWait_)
        return;
    QEventLoop loop;
    openWait_ = &loop;
    QTimer::singleShot(NoAnswerMs, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    openWait_ = nullptr;
    if (opening_ && storage_->online())
        goOffline(); // scans wait in the queue; the reading is taken in when it comes
}

void CheckList::applyOpen(const ListFollower::Result& result) {
    if (!opening_ || result.request.epoch != openings_)
        return; // closed, or asked again, meanwhile
    opening_ = false;
    if (busy_) {
        if (openWait_)
            openWait_->quit();
        return; // read again once the clearing or the import is done
    }
    const auto told = qScopeGuard([this] {
        if (openWait_)
            openWait_->quit();
        Q_EMIT queueChanged();
    });
    const auto refused = [this](const QString& reason) {
        openRefusal_ = reason;
        refusedAt_.start();
        if (storage_->online())
            goOffline();
        // The server answers, so the library is not out of reach: it is not read, for this.
        libraryState_ = {LibraryState::Problem::Other, reason};
        Q_EMIT listChanged();
    };
    if (result.failed) {
        if (result.refusal.isEmpty()) {
            openRefusal_.clear();
            if (storage_->online())
                goOffline();
        } else {
            refused(result.refusal);
        }
        return;
    }
    const ListFollower::Opening& o = *result.opening;
    openRefusal_.clear();
    storage_->backOnline();
    storage_->setHasGeneration(o.hasGeneration);
    tablesMade_ = true;

    // The library: a scan is checked against this copy, never against the server.
    tally_.clearLibrary();
    libraryCopy_.clear();
    libraryState_ = o.library;
    LookupReady = libraryCopied_ = o.library.readable();
    if (LookupReady) {
        tally_.startLibrary();
        auto shelf = std::make_shared<ShelfCatalogue>();
        for (const LibraryRow& book : o.books) {
            tally_.setLibraryBook(book.id, book.held);
            libraryCopy_.add(book.id, book.details);
            shelf->add(book.id, book.details.callNumber);
        }
        shelfWatch_.setCatalogue(std::move(shelf));
    }

    // The list, shown from what was read: the grid reads its rows from here, never from the
    // server.
    const bool onNewest = !FDTable1.active() || FDTable1.recNo() == FDTable1.recordCount() - 1;
    const qint64 current = onNewest ? 0 : currentSNo();
    Table::Contents contents;
    contents.layout = o.listLayout;
    contents.order.reserve(result.rows.size());
    for (const CheckStorage::Row& row : result.rows)
        contents.order.push_back(row.SNo);
    if (result.request.nothingWaiting)
        pendingScans_.clear(); // delivered before the reading began: among its rows
    try {
        FDTable1.close(); // a reading again replaces what was shown, in this same turn
        readAlready_ = &result;
        const auto forget = qScopeGuard([this] { readAlready_ = nullptr; });
        FDTable1.open(contents);
        if (current <= 0 || !FDTable1.findKey({current}))
            FDTable1.last();
    } catch (const std::exception&) {
        refused(currentErrorText());
        return;
    }
    Q_EMIT listChanged();
}

int CheckList::waiting() const {
    return storage_ ? storage_->waiting() : 0;
}

QString CheckList::sendProblem() const {
    if (!openRefusal_.isEmpty())
        return QStringLiteral("サーバーの点検リストを開けません：") + openRefusal_;
    return storage_ ? storage_->problem() : QString();
}

QString CheckList::queuedElsewhere() const {
    return storage_ ? storage_->queuedElsewhere() : QString();
}

QString CheckList::location() const {
    return storage_ ? storage_->location() : dm_.FDConnectionCK.database();
}

int CheckList::waitingIn(const QString& dataFolder) {
    const QString file = dataFolder + QueueFileName;
    if (QFileInfo(file).size() == 0)
        return 0;
    return ScanQueue(file).count();
}

bool CheckList::mayLeaveWaiting(int waiting, bool endProgram) {
    if (waiting <= 0)
        return true;
    const QString verb = endProgram ? QStringLiteral("終了し") : QStringLiteral("閉じ");
    const QString text = QStringLiteral("サーバーに届いていない読み取りが %1 件あります。\r\n"
                                        "%2ても、このPCの送信待ちファイル（%3）に残り、"
                                        "次に点検画面を開いたときに送られます。\r\n"
                                        "%2てもよろしいですか？")
                             .arg(waiting)
                             .arg(verb, QueueFileName);
    return ui().ask(text, UserInteraction::Icon::Warning, UserInteraction::Buttons::YesNo) ==
           UserInteraction::Answer::Yes;
}
