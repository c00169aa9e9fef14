#include "check/CheckList.h"

#include "data/DbError.h"
#include "data/TDM.h"
#include "exchange/Csv.h"
#include "platform/UserInteraction.h"
#include "util/ScanCode.h"

#include <exception>

namespace {

const QString CreateCheckList = QStringLiteral(
    "Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)");
const QString RecreateCheckList =
    QStringLiteral("DROP TABLE IF EXISTS chkTBL;Create Table chkTBL( SNo INTEGER PRIMARY KEY "
                   "AUTOINCREMENT, Book_ID integer)");

// The columns a scan reads of the library's book table. The key finds the row; whatever is
// told of a known book is read from that same row, so a column added here costs no lookup.
const FieldDef LibraryFields[] = {
    {QStringLiteral("BOOK_ID"), FieldType::Integer},
};

void declareCheckListFields(Table& t, const QString& label) {
    t.addField({QStringLiteral("SNo"), FieldType::AutoInc, 0, label, true, false, true, 0, true});
    t.addField({QStringLiteral("Book_ID"), FieldType::Integer});
}

QString notRegistered(const QString& digits) {
    return QStringLiteral("この図書【%1】は図書館ソフトに登録されていません。").arg(digits) +
           QStringLiteral("\r\nこの番号をメモして後で確認してください。");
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
      bookTB(UniConnection1, QStringLiteral("bookTB"), QStringLiteral("Book"),
             QStringLiteral("BOOK_ID")) {
    declareCheckListFields(FDTable1, QStringLiteral("連番"));
    declareCheckListFields(csvTB, QString());
    for (const FieldDef& def : LibraryFields)
        bookTB.addField(def);
}

CheckList::~CheckList() = default;

void CheckList::open() {
    dm_.CNQuery.setSql(CreateCheckList);
    dm_.CNQuery.execSql(); // the first statement opens the connection and creates the file
    UniConnection1.setDatabase(dm_.dataFolder() + QStringLiteral("Varov\\VelNdata.db3"));
    try {
        bookTB.open();
        LookupReady = true;
    } catch (const std::exception&) {
        // Without the library database every scan is still recorded, just not checked.
        LookupReady = false;
    }
    FDTable1.open();
}

void CheckList::close() {
    const bool pending =
        FDTable1.state() == Table::State::Edit || FDTable1.state() == Table::State::Insert;
    try {
        if (pending)
            FDTable1.post();
    } catch (...) {
        FDTable1.cancel();
        FDTable1.close();
        bookTB.close();
        UniConnection1.close();
        throw;
    }
    FDTable1.close();
    bookTB.close();
    UniConnection1.close();
}

void CheckList::scan(const QString& typed) {
    ScanOutcome outcome;
    outcome.typed = typed;
    while (true) {
        outcome.digits = ScanDigits(outcome.typed);
        QString typeAhead;
        try {
            lookUp(outcome);
            if (outcome.check == ScanOutcome::Check::Unknown)
                typeAhead = ui().alertCapturingTypeAhead(notRegistered(outcome.digits));
            record(outcome);
        } catch (...) {
            outcome.error = currentErrorText();
            // The librarian presses Enter again on this code once the cause is gone.
            outcome.keep = typeAhead.isEmpty() ? outcome.typed : typeAhead;
            notify(outcome);
            throw;
        }
        notify(outcome);
        if (typeAhead.isEmpty())
            return;
        // A code typed into the "not registered" box is the next scan, in order.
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
    // A known book's row is bookTB's current record from here on.
    outcome.check =
        bookTB.findKey({outcome.digits}) ? ScanOutcome::Check::Known : ScanOutcome::Check::Unknown;
}

void CheckList::record(ScanOutcome& outcome) {
    FDTable1.append();
    try {
        FDTable1.fieldByName(QStringLiteral("Book_ID")).setAsString(outcome.digits);
        FDTable1.post(); // committed at once: a scan that returned survives a crash
    } catch (...) {
        FDTable1.cancel();
        throw;
    }
    const Field& bookId = FDTable1.fieldByName(QStringLiteral("Book_ID"));
    if (!bookId.isNull())
        outcome.Book_ID = bookId.asInteger();
    outcome.SNo = FDTable1.fieldByName(QStringLiteral("SNo")).asInteger();
    outcome.count = FDTable1.recordCount();
    outcome.recorded = true;
}

int CheckList::addScanListener(ScanListener listener) {
    const int id = nextListenerId_++;
    listeners_.emplace(id, std::move(listener));
    return id;
}

void CheckList::removeScanListener(int id) {
    listeners_.erase(id);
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
