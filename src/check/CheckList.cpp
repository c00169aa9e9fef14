#include "check/CheckList.h"

#include "check/Holdings.h"
#include "check/ScanQueue.h"
#include "check/SharedList.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/Csv.h"
#include "platform/UserInteraction.h"
#include "util/ScanCode.h"
#include "util/TextRoutines.h"

#include <QFileInfo>
#include <QSet>
#include <exception>

namespace {

const QString CreateCheckList = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");
const QString RecreateCheckList =
    QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table chkTBL( SNo INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, Book_ID integer)");

const QString BookTable = QStringLiteral("Book");
const QString BookKey = QStringLiteral("BOOK_ID");
const QString Title = QStringLiteral("syomei2");
const QString Author = QStringLiteral("cyosya1");
const QString CallNumber = QStringLiteral("seikyu");
const QString Discarded = QStringLiteral("haikiF");
const QString Deleted = QStringLiteral("sakujoF");

// The columns a scan reads of the library's book table besides its key. The key finds the row;
// whatever is told of a known book is read from that same row, so these cost no lookup. A
// library may lack any of them; they are read as stored, whatever their declared type.
const QString ReadColumns[] = {Title, Author, CallNumber, Discarded, Deleted};

// The column names of `table`, lower-cased; empty when there is no such table.
QSet<QString> columnsOf(Connection& connection, const QString& table) {
    QSet<QString> columns;
    for (const TableLayout::Column& c : connection.tableLayout(table).columns)
        columns.insert(c.name.toLower());
    return columns;
}

// The stored text of a field of the current record; null for a missing field or value.
QString textOf(const Table& table, const QString& name) {
    const Field* f = table.findField(name);
    return f && !f->isNull() ? f->asString() : QString();
}

QVariant valueOf(const Table& table, const QString& name) {
    const Field* f = table.findField(name);
    return f ? f->value() : QVariant();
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

// Scan and change listeners share one numbering, so an id names one listener.
template <typename Listener>
int addListener(std::map<int, Listener>& listeners, int& nextId, Listener listener) {
    const int id = nextId++;
    listeners.emplace(id, std::move(listener));
    return id;
}

// The list's display is suspended while an import changes it underneath.
class DisplaySuspended {
public:
    explicit DisplaySuspended(Table& table) : table_(table) { table_.disableControls(); }
    ~DisplaySuspended() { table_.enableControls(); }
    DisplaySuspended(const DisplaySuspended&) = delete;
    DisplaySuspended& operator=(const DisplaySuspended&) = delete;

private:
    Table& table_;
};

} // namespace

CheckList::CheckList(TDM& dm)
    : dm_(dm), UniConnection1(QStringLiteral("UniConnection1"), QStringLiteral("SQLite"),
                              {QStringLiteral("SQLite.UseUnicode=True"),
                               QStringLiteral("SQLite.Direct=True"),
                               QStringLiteral("SQLite.LockingMode=lmNormal")}),
      FDTable1(dm.FDConnectionCK, QStringLiteral("FDTable1"), QStringLiteral("chkTBL"),
               QStringLiteral("SNo")),
      csvTB(dm.FDConnectionCK, QStringLiteral("csvTB"), QStringLiteral("chkTBL"),
            QStringLiteral("SNo")),
      bookTB(
          std::make_unique<Table>(UniConnection1, QStringLiteral("bookTB"), BookTable, BookKey)) {
    declareCheckListFields(FDTable1, QStringLiteral("連番"));
    declareCheckListFields(csvTB, QString());
    bookTB->addField({BookKey, FieldType::Integer});
    FDTable1.addObserver(this);
}

CheckList::~CheckList() {
    FDTable1.removeObserver(this);
}

void CheckList::open() {
    if (dm_.databaseKind() == TDM::ServerKindMySQL) {
        openShared();
        return;
    }
    shared_.reset(); // the kind changed: the file again
    dm_.CNQuery.setSql(CreateCheckList);
    dm_.CNQuery.execSql(); // the first statement opens the connection and creates the file
    openLibrary();
    FDTable1.open();
    listChanged();
}

void CheckList::openLibrary() {
    if (!shared_) {
        UniConnection1.setProvider(QStringLiteral("SQLite"));
        UniConnection1.setDatabase(dm_.dataFolder() + QStringLiteral("Varov\\VelNdata.db3"));
    } else if (!UniConnection1.isServer()) {
        shared_->configure(UniConnection1);
    }
    if (bookTB->active())
        return;
    LookupReady = false;
    tally_.clearLibrary();
    libraryState_ = {};
    try {
        const QSet<QString> columns = columnsOf(UniConnection1, BookTable);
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
    } catch (const ConnectionLost&) {
        tally_.clearLibrary();
        libraryState_.problem = LibraryState::Problem::Unreachable;
        throw; // the shared list goes offline
    } catch (const std::exception&) {
        // Without the library database every scan is still recorded, just not checked; a
        // library that cannot be counted still checks the scans, without progress.
        tally_.clearLibrary();
        if (!LookupReady)
            libraryState_ = !shared_ && !QFileInfo(UniConnection1.databaseFile()).isFile()
                                ? LibraryState{LibraryState::Problem::NoDatabase, {}}
                                : LibraryState::ofCurrentError();
    }
}

bool CheckList::retryLibrary() {
    if (LookupReady || !online() || !FDTable1.active())
        return LookupReady;
    // A new session: a server grants rights on a database to the sessions that begin after.
    UniConnection1.close();
    try {
        openLibrary();
    } catch (const ConnectionLost&) {
        goOffline();
        return false;
    }
    if (LookupReady)
        listChanged();
    return LookupReady;
}

void CheckList::libraryFailed() {
    libraryState_ = LibraryState::ofCurrentError();
    bookTB->close();
    UniConnection1.close(); // read afresh when tried again
    LookupReady = false;
    listChanged();
}

void CheckList::readLibrary(const QSet<QString>& columns) {
    auto flag = [&](const QString& name) {
        return columns.contains(name.toLower()) ? quoteIdentifier(name) : QStringLiteral("NULL");
    };
    // A file tells held books in the statement; a server's flag columns have types of their
    // own, so their values are read and judged here by the same rule.
    const bool server = UniConnection1.isServer();
    const QString held =
        server ? flag(Discarded) + u',' + flag(Deleted) : HeldSql(flag(Discarded), flag(Deleted));
    Statement st =
        UniConnection1.prepare((QStringLiteral("SELECT ") + quoteIdentifier(BookKey) + u',' + held +
                                QStringLiteral(" FROM ") + UniConnection1.sqlTable(BookTable))
                                   .toUtf8());
    tally_.startLibrary();
    while (st.step()) {
        if (!st.columnIsInteger(0))
            continue;
        tally_.setLibraryBook(st.columnInt64(0),
                              server ? IsHeld(st.column(1), st.column(2)) : st.columnInt64(1) != 0);
    }
}

void CheckList::readList() {
    tally_.clearList();
    lastSNo_ = 0;
    if (!FDTable1.active())
        return;
    Connection& ck = dm_.FDConnectionCK;
    Statement st = ck.prepare((QStringLiteral("SELECT SNo, Book_ID FROM %1 ORDER BY SNo")
                                   .arg(ck.sqlTable(QStringLiteral("chkTBL"))))
                                  .toUtf8());
    while (st.step()) {
        std::optional<qint64> bookId;
        if (st.columnIsInteger(1))
            bookId = st.columnInt64(1);
        lastSNo_ = st.columnInt64(0);
        tally_.addScan(bookId, lastSNo_);
    }
}

void CheckList::listChanged() {
    for (const auto& [id, listener] : changeListeners_)
        listener();
}

// Anything but a scan changes the list seldom; reading it again is simpler than following
// every kind of change, and keeps the tally right whoever changed the list.
void CheckList::tableReset(Table&) {
    if (shared_ && !shared_->online()) {
        listChanged(); // the list closed with its server: the tally keeps what it knew
        return;
    }
    try {
        readList();
    } catch (const std::exception&) {
        // The list is shown all the same; the tally just knows no scans until the next reading.
        tally_.clearList();
    }
    listChanged();
}

void CheckList::rowInserted(Table& table, int) {
    if (!recording_)
        tableReset(table);
}

void CheckList::rowRemoved(Table& table, int) {
    tableReset(table);
}

void CheckList::rowChanged(Table& table, int) {
    tableReset(table);
}

RowMark CheckList::rowMark(int row) const {
    if (!FDTable1.active())
        return {};
    const Field& SNo = FDTable1.fieldByName(QStringLiteral("SNo"));
    const Field& bookId = FDTable1.fieldByName(QStringLiteral("Book_ID"));
    const QVariant number = FDTable1.valueAt(row, bookId.index());
    bool ok = false;
    const qint64 id = number.toLongLong(&ok);
    return tally_.markOf(ok ? std::optional<qint64>(id) : std::nullopt,
                         FDTable1.valueAt(row, SNo.index()).toLongLong());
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
    FDTable1.close();
    bookTB->close();
    UniConnection1.close();
    tally_.clearLibrary();
}

void CheckList::scan(const QString& typed) {
    ScanOutcome outcome;
    outcome.typed = typed;
    while (true) {
        outcome.digits = ScanDigits(outcome.typed);
        outcome.isbn = IsIsbnBarcode(outcome.typed);
        QString typeAhead;
        try {
            lookUp(outcome);
            if (const QString alert = alertOf(outcome); !alert.isEmpty())
                typeAhead = ui().alertCapturingTypeAhead(alert);
            record(outcome);
        } catch (...) {
            outcome.error = currentErrorText();
            // The librarian presses Enter again on this code once the cause is gone.
            outcome.keep = typeAhead.isEmpty() ? outcome.typed : typeAhead;
            notify(outcome);
            throw;
        }
        notify(outcome);
        if (outcome.repeat() && repeatSound)
            repeatSound(outcome);
        if (typeAhead.isEmpty())
            return;
        // A code typed into the alert box is the next scan, in order.
        outcome = ScanOutcome();
        outcome.typed = typeAhead;
        outcome.fromAlert = true;
    }
}

void CheckList::lookUp(ScanOutcome& outcome) {
    if (!LookupReady) {
        outcome.check = ScanOutcome::Check::NotChecked;
        return;
    }
    // Converted to the integer key, so leading zeros do not matter; no digit finds nothing.
    bool found = false;
    try {
        found = bookTB->findKey({outcome.digits});
    } catch (const ConnectionLost&) {
        if (!shared_)
            throw;
        goOffline(); // the scan is kept all the same, unchecked
        outcome.check = ScanOutcome::Check::NotChecked;
        return;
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
    if (shared_) {
        recordShared(outcome);
        return;
    }
    FDTable1.append();
    try {
        FDTable1.fieldByName(QStringLiteral("Book_ID")).setAsString(outcome.digits);
        recording_ = true;
        FDTable1.post(); // committed at once: a scan that returned survives a crash
        recording_ = false;
    } catch (...) {
        recording_ = false;
        FDTable1.cancel();
        throw;
    }
    const Field& bookId = FDTable1.fieldByName(QStringLiteral("Book_ID"));
    if (!bookId.isNull())
        outcome.Book_ID = bookId.asInteger();
    outcome.SNo = FDTable1.fieldByName(QStringLiteral("SNo")).asInteger();
    outcome.count = FDTable1.recordCount();
    outcome.recorded = true;

    noteLookup(outcome);
    const ScanTally::Scan scan = tally_.addScan(outcome.Book_ID, outcome.SNo);
    lastSNo_ = outcome.SNo;
    outcome.scanNumber = scan.scanNumber;
    outcome.firstSNo = scan.firstSNo;
    outcome.progress = tally_.progress();
}

// The lookup is the freshest word on the book, should the library have changed since it was
// counted.
void CheckList::noteLookup(const ScanOutcome& outcome) {
    if (outcome.Book_ID && outcome.check != ScanOutcome::Check::NotChecked)
        tally_.setLibraryBook(*outcome.Book_ID, outcome.check == ScanOutcome::Check::Known
                                                    ? std::optional<bool>(outcome.held)
                                                    : std::nullopt);
}

void CheckList::recordShared(ScanOutcome& outcome) {
    // The number as an integer field stores it: none without a digit.
    if (!outcome.digits.isEmpty())
        outcome.Book_ID = outcome.digits.toLongLong();
    const qint64 SNo = shared_->send(outcome.Book_ID);
    outcome.recorded = true;
    noteLookup(outcome);
    if (SNo == 0) {
        outcome.queued = true;
        if (!shared_->online() && FDTable1.active())
            goOffline();
    } else {
        outcome.SNo = SNo;
        try {
            // The other PCs' scans before this one come in first, so the tally stays in order.
            for (const auto& [rowSNo, scan] : takeNewRows()) {
                if (rowSNo == SNo) {
                    outcome.scanNumber = scan.scanNumber;
                    outcome.firstSNo = scan.firstSNo;
                }
            }
            FDTable1.findKey({SNo});
        } catch (const ConnectionLost&) {
            goOffline(); // the row is on the server; the list shows it once it is back
        }
    }
    outcome.count = count();
    outcome.progress = tally_.progress();
}

int CheckList::addScanListener(ScanListener listener) {
    return addListener(listeners_, nextListenerId_, std::move(listener));
}

void CheckList::removeScanListener(int id) {
    listeners_.erase(id);
}

int CheckList::addChangeListener(ChangeListener listener) {
    return addListener(changeListeners_, nextListenerId_, std::move(listener));
}

void CheckList::removeChangeListener(int id) {
    changeListeners_.erase(id);
}

void CheckList::notify(const ScanOutcome& outcome) {
    for (const auto& [id, listener] : listeners_)
        listener(outcome);
}

int CheckList::count() const {
    if (FDTable1.active())
        return FDTable1.recordCount();
    return shared_ && !shared_->online() ? offlineCount_ : 0;
}

bool CheckList::remove(qint64 SNo) {
    if (!FDTable1.active() || !FDTable1.findKey({SNo}))
        return false;
    FDTable1.deleteRecord();
    return true;
}

void CheckList::clear() {
    withListClosed([this] {
        if (shared_) {
            shared_->clear();
            return;
        }
        dm_.CNQuery.setSql(RecreateCheckList);
        dm_.CNQuery.execSql();
    });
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
    withListClosed([this] {
        const QString name = ui().chooseSaveFile(csvDialog());
        if (!name.isEmpty())
            TableToCSV(csvTB, name);
    });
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
        const DisplaySuspended suspended(FDTable1);
        Connection& ck = dm_.FDConnectionCK;
        try {
            ck.startTransaction();
            CSVToTable(fileName, csvTB, 1);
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
    try {
        work();
    } catch (...) {
        reopenQuietly(FDTable1);
        throw;
    }
    FDTable1.open();
}

// ---- the shared list ----

void CheckList::openShared() {
    if (!shared_) {
        Connection& main = dm_.FDConnectionMain;
        if (!main.isServer() || !main.connected())
            dm_.SetDatabase(); // the server dialog until it opens; Cancel ends the program
        shared_ = std::make_unique<SharedList>(dm_.FDConnectionCK, main,
                                               dm_.dataFolder() + QueueFileName);
    }
    if (!shared_->online())
        return; // follow() opens it once the server answers
    try {
        openSharedTables();
    } catch (const ConnectionLost&) {
        goOffline();
    }
}

void CheckList::openSharedTables() {
    shared_->createTables();
    openLibrary();
    FDTable1.open();
    listChanged();
}

bool CheckList::online() const {
    return !shared_ || shared_->online();
}

void CheckList::goOffline() {
    if (FDTable1.active())
        offlineCount_ = FDTable1.recordCount();
    shared_->goOffline(); // first: the tally keeps what it knew while the tables close
    dm_.FDConnectionCK.close();
    bookTB->close();
    UniConnection1.close();
    LookupReady = false;
    libraryState_.problem = LibraryState::Problem::Unreachable;
    listChanged();
}

std::vector<std::pair<qint64, ScanTally::Scan>> CheckList::takeNewRows() {
    std::vector<std::pair<qint64, ScanTally::Scan>> scans;
    std::vector<qint64> ids;
    for (const SharedList::Row& row : shared_->rowsAfter(lastSNo_)) {
        scans.emplace_back(row.SNo, tally_.addScan(row.bookId, row.SNo));
        ids.push_back(row.SNo);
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
    if (!shared_)
        return;
    try {
        if (!shared_->online()) {
            if (!shared_->serverAnswers())
                return;
            shared_->backOnline();
            openSharedTables(); // the whole list, once, after the outage
            FDTable1.last();    // where the scans made meanwhile went
            return;
        }
        if (!FDTable1.active())
            return;
        const qint64 shown = FDTable1.recordCount();
        // Standing on the newest row, the grid goes on following the newest; a row picked
        // further up stays where it is.
        const bool onNewest = FDTable1.recNo() == shown - 1;
        const qint64 added = qint64(takeNewRows().size());
        // Rows that went away: a cleared list shows at once in its highest number, a row deleted
        // in the middle only in the count of rows, which costs a pass over the list on the
        // server (a fifth of a second for a million rows), so it is checked every few times.
        const bool gone = ++follows_ % CountEvery == 0
                              ? shared_->countUpTo(lastSNo_) != shown + added
                              : shared_->highest() < lastSNo_;
        if (gone) {
            FDTable1.refresh();
        } else if (added > 0) {
            if (onNewest)
                FDTable1.last();
            listChanged();
        }
    } catch (const std::exception&) {
        goOffline();
    }
}

int CheckList::waiting() const {
    return shared_ ? shared_->waiting() : 0;
}

QString CheckList::location() const {
    return shared_ ? shared_->location() : dm_.FDConnectionCK.database();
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
