#include "check/CheckList.h"

#include "check/ScanQueue.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "platform/UserInteraction.h"
#include "util/ScanCode.h"
#include "util/TextRoutines.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <algorithm>
#include <exception>

namespace {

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

// The alert a scan raises once its row is kept; empty for none.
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

// The file a disk without room kept from growing, when that is what `e` says.
QString fullDiskOf(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const DbError& db) {
        if (db.diskFull)
            return db.file.isEmpty() ? QStringLiteral("点検リスト") : db.file;
    } catch (...) {
    }
    return QString();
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

QByteArray randomHex(int digits) {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().left(digits);
}

constexpr int WalkerDigits = 16;

} // namespace

CheckList::CheckList(TDM& dm, QObject* parent)
    : QObject(parent), dm_(dm), session_(randomHex(WalkerDigits)) {}

CheckList::~CheckList() {
    store_.reset(); // first: it tells nothing any more
}

// ---- the store ----

void CheckList::makeStore() {
    const QString place = ListStore::placeOf(dm_);
    if (store_ && place == place_)
        return;
    store_.reset();
    place_ = place;
    if (pc_.isEmpty()) {
        try {
            pc_ = dm_.settings().pcId();
        } catch (const DbError&) {
            // a settings file that cannot be written: this session stands for a PC of its own
        }
        if (pc_.size() != WalkerDigits)
            pc_ = randomHex(WalkerDigits);
    }
    store_ = ListStore::make(dm_);
    ListStore* s = store_.get();
    connect(s, &ListStore::opened, this, &CheckList::takeRows);
    connect(s, &ListStore::readAgain, this, &CheckList::takeRows);
    connect(s, &ListStore::rowsArrived, this, &CheckList::rowsArrived);
    connect(s, &ListStore::delivered, this, &CheckList::delivered);
    connect(s, &ListStore::rowRemoved, this, &CheckList::rowRemovedThere);
    connect(s, &ListStore::rowEdited, this, &CheckList::rowEditedThere);
    connect(s, &ListStore::libraryRead, this, &CheckList::libraryRead);
    connect(s, &ListStore::waitingChanged, this, &CheckList::waitingChangedThere);
    connect(s, &ListStore::failed, this, &CheckList::problem);
    connect(s, &ListStore::abandoned, this, &CheckList::abandoned);
    connect(s, &ListStore::copyKept, this,
            [this](const std::optional<ListBackup::Copy>& copy) { lastCopy_ = copy; });
    connect(s, &ListStore::statusChanged, this, [this] {
        Q_EMIT stateChanged();
        if (settling_ && !libraryPending()) {
            settling_ = false;
            Q_EMIT librarySettled();
        }
    });
}

void CheckList::open() {
    makeStore();
    if (store_->isOpen()) {
        store_->refresh(); // a library changed meanwhile is read again
        return;
    }
    libraryRead_ = false;
    settling_ = true;
    store_->open();
}

void CheckList::close() {
    if (store_)
        store_->close();
    libraryRead_ = false;
    settling_ = false;
    // A closed list shows nothing; this session's scans on their way stay in the queue file.
    rows_.clear();
    waiting_.clear();
    pending_.clear();
    pendingBooks_.clear();
    tally_.clearList();
    Q_EMIT rowsReset();
    Q_EMIT stateChanged();
}

bool CheckList::libraryPending() const {
    // Until the first reading of the library since the list opened is in, unless the store has
    // given up waiting for it (a server out of reach).
    return store_ && !libraryRead_ && store_->libraryComing();
}

bool CheckList::retryLibrary() {
    if (library_ || !store_ || !store_->isOpen())
        return library_ != nullptr;
    store_->readLibraryAgain();
    return library_ != nullptr;
}

std::unique_ptr<ListReader> CheckList::reader() {
    makeStore();
    return store_->reader();
}

QString CheckList::location() const {
    return store_ ? store_->location() : dm_.FDConnectionCK.database();
}

QString CheckList::statusText() const {
    return store_ ? store_->statusText() : QString();
}

bool CheckList::working() const {
    return store_ && store_->working();
}

// ---- a scan ----

QByteArray CheckList::clientOf(const QByteArray& walker) const {
    // The walker, then the session, whose scans a server numbers afresh: this PC's reader
    // walks on as one across sessions, and so does each other reader (a tablet).
    if (walker.isEmpty())
        return pc_ + session_;
    const QByteArray named = pc_ + walker;
    return QCryptographicHash::hash(named, QCryptographicHash::Sha256).toHex().left(WalkerDigits) +
           session_;
}

ShelfWatch& CheckList::watchOf(const QByteArray& walker) {
    const auto [it, made] = watches_.try_emplace(walker);
    if (made)
        it->second.setCatalogue(shelves_); // which books could still come on a shelf
    return it->second;
}

ScanOutcome CheckList::scan(const QString& typed, bool fromAlert, const QByteArray& walker) {
    ScanOutcome outcome;
    outcome.typed = typed;
    outcome.fromAlert = fromAlert;
    outcome.digits = ScanDigits(typed);
    outcome.isbn = IsIsbnBarcode(typed);
    try {
        if (!store_)
            throw DbError(QStringLiteral("点検リストが開かれていません。"));
        lookUp(outcome);
        record(outcome, walker);
        watchOf(walker).observe(outcome, dm_.settings());
        outcome.alert = alertOf(outcome);
    } catch (...) {
        outcome.error = currentErrorText();
        outcome.fullDisk = fullDiskOf(std::current_exception());
        // The librarian presses Enter again on this code once the cause is gone.
        outcome.keep = typed;
    }
    Q_EMIT scanRecorded(outcome);
    return outcome;
}

void CheckList::lookUp(ScanOutcome& outcome) const {
    if (!library_) {
        outcome.check = ScanOutcome::Check::NotChecked;
        return;
    }
    // As the integer key, so leading zeros do not matter; no digit finds nothing.
    bool ok = false;
    const qint64 id = outcome.digits.toLongLong(&ok);
    const auto book = ok ? library_->find(id) : std::nullopt;
    if (!book) {
        outcome.check = ScanOutcome::Check::Unknown;
        return;
    }
    outcome.check = ScanOutcome::Check::Known;
    outcome.title = book->title.toString();
    outcome.author = book->author.toString();
    outcome.callNumber = book->callNumber.toString();
    outcome.held = book->held;
    outcome.onLoan = book->onLoan;
}

void CheckList::record(ScanOutcome& outcome, const QByteArray& walker) {
    if (!outcome.digits.isEmpty())
        outcome.Book_ID = outcome.digits.toLongLong();
    const ScanMark mark{clientOf(walker), QDateTime::currentMSecsSinceEpoch()};
    const ListStore::Stored stored = store_->store(outcome.Book_ID, mark);
    outcome.recorded = true;
    if (stored.SNo > 0) {
        outcome.SNo = stored.SNo;
        const ScanTally::Scan scan = tally_.addScan(outcome.Book_ID, stored.SNo);
        outcome.scanNumber = scan.scanNumber;
        outcome.firstSNo = scan.firstSNo;
        rows_.push_back({stored.SNo, outcome.Book_ID});
        Q_EMIT rowsInserted(int(rows_.size()) - 1, int(rows_.size()) - 1);
    } else {
        // Which scan of the number it is: the rows read and this session's scans on their way.
        outcome.queued = true;
        if (outcome.Book_ID) {
            const ScanTally::Scan before = tally_.scansOf(*outcome.Book_ID);
            int& mine = pendingBooks_[*outcome.Book_ID];
            outcome.scanNumber = before.scanNumber + mine + 1;
            outcome.firstSNo = before.firstSNo;
            ++mine;
        }
        pending_[stored.ticket] = {outcome.Book_ID, 0};
        waiting_.push_back({stored.ticket, outcome.Book_ID});
        Q_EMIT waitingInserted(int(waiting_.size()) - 1, int(waiting_.size()) - 1);
    }
    outcome.count = count();
    outcome.progress = tally_.progress();
}

// ---- marks and changes ----

RowMark CheckList::rowMark(int row) const {
    if (row < 0 || row >= rowCount())
        return {};
    return tally_.markOf(rows_[size_t(row)].bookId, rows_[size_t(row)].SNo);
}

RowMark CheckList::waitingMark(int i) const {
    if (i < 0 || i >= waiting())
        return {};
    // Unknown only: it has no place among the scans yet.
    return {tally_.markOf(waiting_[size_t(i)].bookId, 0).unknown, false};
}

bool CheckList::remove(qint64 SNo) {
    if (!store_ || rowOf(SNo) < 0)
        return false;
    store_->removeRow(SNo);
    return true;
}

void CheckList::edit(qint64 SNo, std::optional<qint64> bookId) {
    if (store_ && rowOf(SNo) >= 0)
        store_->editRow(SNo, bookId);
}

void CheckList::clear() {
    if (!store_)
        throw DbError(QStringLiteral("点検リストが開かれていません。"));
    lastCopy_.reset();
    store_->clear();
}

void CheckList::restore(const ListBackup::Copy& copy) {
    if (!store_ || !store_->isOpen())
        throw DbError(QStringLiteral("点検リストが開かれていません。"));
    // Nothing scanned since is overwritten or numbered twice (the store checks it again where
    // the list is, as other PCs may scan meanwhile).
    if (count() + waiting() > 0)
        throw DbError(store_->notEmptyText(count() + waiting()));
    store_->restore(copy);
}

bool CheckList::askAndClear() {
    const QString drops =
        store_ ? store_->clearingDrops(count())
               : QStringLiteral("%1 件の点検データをすべて削除します。").arg(count());
    const auto answer =
        ui().askDestructive(drops + QStringLiteral("\r\n削除の前に控えを残します（「元に戻す」か"
                                                   "「控えから戻す」で戻せます）。\r\n"
                                                   "削除してよろしいですか？"));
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
    makeStore();
    store_->exportCsv(fileName);
}

void CheckList::importCsv() {
    const QString name = ui().chooseOpenFile(csvDialog());
    if (!name.isEmpty())
        importFrom(name);
}

void CheckList::importFrom(const QString& fileName) {
    if (!store_ || !store_->isOpen())
        throw DbError(QStringLiteral("点検リストが開かれていません。"));
    store_->importCsv(fileName);
}

// ---- the queue file, without a list ----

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
