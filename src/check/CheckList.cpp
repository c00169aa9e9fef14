#include "check/CheckList.h"

#include "check/Holdings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/Csv.h"
#include "platform/UserInteraction.h"
#include "util/ScanCode.h"
#include "util/TextRoutines.h"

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
    Statement info(connection.handle(),
                   (QStringLiteral("PRAGMA table_info(") + quoteIdentifier(table) + u')').toUtf8());
    QSet<QString> columns;
    while (info.step())
        columns.insert(info.column(1).toString().toLower());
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
    dm_.CNQuery.setSql(CreateCheckList);
    dm_.CNQuery.execSql(); // the first statement opens the connection and creates the file
    openLibrary();
    FDTable1.open();
    listChanged();
}

void CheckList::openLibrary() {
    UniConnection1.setDatabase(dm_.dataFolder() + QStringLiteral("Varov\\VelNdata.db3"));
    if (bookTB->active())
        return;
    LookupReady = false;
    tally_.clearLibrary();
    try {
        const QSet<QString> columns = columnsOf(UniConnection1, BookTable);
        auto table =
            std::make_unique<Table>(UniConnection1, QStringLiteral("bookTB"), BookTable, BookKey);
        table->addField({BookKey, FieldType::Integer});
        for (const QString& name : ReadColumns)
            if (columns.contains(name.toLower()))
                table->addField({name, FieldType::Variant});
        table->open();
        bookTB = std::move(table);
        LookupReady = true;
        auto flag = [&](const QString& name) {
            return columns.contains(name.toLower()) ? quoteIdentifier(name)
                                                    : QStringLiteral("NULL");
        };
        readLibrary(HeldSql(flag(Discarded), flag(Deleted)));
    } catch (const std::exception&) {
        // Without the library database every scan is still recorded, just not checked; a
        // library that cannot be counted still checks the scans, without progress.
        tally_.clearLibrary();
    }
}

void CheckList::readLibrary(const QString& heldSql) {
    Statement st(UniConnection1.handle(),
                 (QStringLiteral("SELECT ") + quoteIdentifier(BookKey) + u',' + heldSql +
                  QStringLiteral(" FROM ") + quoteIdentifier(BookTable))
                     .toUtf8());
    tally_.startLibrary();
    while (st.step())
        if (sqlite3_column_type(st.get(), 0) == SQLITE_INTEGER)
            tally_.setLibraryBook(st.columnInt64(0), st.columnInt64(1) != 0);
}

void CheckList::readList() {
    tally_.clearList();
    if (!FDTable1.active())
        return;
    Statement st(dm_.FDConnectionCK.handle(),
                 QByteArrayLiteral("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo"));
    while (st.step()) {
        std::optional<qint64> bookId;
        if (sqlite3_column_type(st.get(), 1) == SQLITE_INTEGER)
            bookId = st.columnInt64(1);
        tally_.addScan(bookId, st.columnInt64(0));
    }
}

void CheckList::listChanged() {
    for (const auto& [id, listener] : changeListeners_)
        listener();
}

// Anything but a scan changes the list seldom; reading it again is simpler than following
// every kind of change, and keeps the tally right whoever changed the list.
void CheckList::tableReset(Table&) {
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
            repeatSound();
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
    if (!bookTB->findKey({outcome.digits})) {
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

    // The lookup is the freshest word on the book, should the library have changed since it
    // was counted.
    if (outcome.Book_ID && outcome.check != ScanOutcome::Check::NotChecked)
        tally_.setLibraryBook(*outcome.Book_ID, outcome.check == ScanOutcome::Check::Known
                                                    ? std::optional<bool>(outcome.held)
                                                    : std::nullopt);
    const ScanTally::Scan scan = tally_.addScan(outcome.Book_ID, outcome.SNo);
    outcome.scanNumber = scan.scanNumber;
    outcome.firstSNo = scan.firstSNo;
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
    return FDTable1.active() ? FDTable1.recordCount() : 0;
}

bool CheckList::remove(qint64 SNo) {
    if (!FDTable1.active() || !FDTable1.findKey({SNo}))
        return false;
    FDTable1.deleteRecord();
    return true;
}

void CheckList::clear() {
    withListClosed([this] {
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
