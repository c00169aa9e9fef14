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
    connect(s, &ListStore::copyKept, this, [this](const std::optional<ListBackup::Copy>& copy) {
        lastCopy_ = copy;
    });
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

// ---- what the store tells ----

void CheckList::takeRows(const std::vector<ListRow>& rows) {
    rows_ = rows;
    // This session's scans that reached the list are among the rows now, and one the rows no
    // longer hold was deleted or cleared away.
    std::vector<quint64> arrived;
    std::vector<qint64> deliveredRows;
    for (const auto& [ticket, scan] : pending_)
        if (scan.SNo != 0) {
            arrived.push_back(ticket);
            deliveredRows.push_back(scan.SNo);
        }
    for (const quint64 ticket : arrived)
        forgetPending(ticket);
    try {
        const std::vector<WaitingScan> now = store_->waiting();
        waiting_ = now;
    } catch (const DbError&) {
    }
    retally();
    Q_EMIT rowsReset();
    for (const qint64 SNo : deliveredRows)
        Q_EMIT scanDelivered(SNo);
    Q_EMIT stateChanged();
}

void CheckList::forgetPending(quint64 ticket) {
    const auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    if (it->second.bookId) {
        const auto book = pendingBooks_.find(*it->second.bookId);
        if (book != pendingBooks_.end() && --book->second <= 0)
            pendingBooks_.erase(book);
    }
    pending_.erase(it);
}

void CheckList::delivered(quint64 ticket, qint64 SNo) {
    const auto it = pending_.find(ticket);
    if (it == pending_.end())
        return;
    if (SNo > 0) {
        it->second.SNo = SNo; // its row comes with the next rows
        return;
    }
    // The server had it already (an answer lost before): it is among the rows read.
    forgetPending(ticket);
    const auto w = std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const WaitingScan& s) { return s.ticket == ticket; });
    if (w != waiting_.end()) {
        const int i = int(w - waiting_.begin());
        dropWaiting(i, i);
    }
}

void CheckList::dropWaiting(int first, int last) {
    Q_EMIT waitingAboutToBeRemoved(first, last);
    waiting_.erase(waiting_.begin() + first, waiting_.begin() + last + 1);
    Q_EMIT waitingRemoved(first, last);
}

void CheckList::rowsArrived(const std::vector<ListRow>& rows) {
    int firstNew = -1;
    const auto flush = [&] {
        if (firstNew >= 0)
            Q_EMIT rowsInserted(firstNew, int(rows_.size()) - 1);
        firstNew = -1;
    };
    for (const ListRow& row : rows) {
        // One of this session's scans, back from the server?
        const auto mine = std::find_if(pending_.begin(), pending_.end(),
                                       [&](const auto& p) { return p.second.SNo == row.SNo; });
        const quint64 ticket = mine == pending_.end() ? 0 : mine->first;
        if (ticket != 0)
            forgetPending(ticket);
        tally_.addScan(row.bookId, row.SNo);
        const auto w = ticket == 0
                           ? waiting_.end()
                           : std::find_if(waiting_.begin(), waiting_.end(),
                                          [&](const WaitingScan& s) { return s.ticket == ticket; });
        if (w == waiting_.begin() && w != waiting_.end()) {
            // The oldest waiting scan becomes the newest row where it stands.
            flush();
            waiting_.erase(w);
            rows_.push_back(row);
            Q_EMIT waitingBecameRow();
            Q_EMIT scanDelivered(row.SNo);
            continue;
        }
        if (w != waiting_.end()) {
            flush();
            const int i = int(w - waiting_.begin());
            dropWaiting(i, i);
        }
        rows_.push_back(row);
        if (firstNew < 0)
            firstNew = int(rows_.size()) - 1;
        if (ticket != 0) {
            flush();
            Q_EMIT scanDelivered(row.SNo);
        }
    }
    flush();
    Q_EMIT stateChanged();
}

int CheckList::rowOf(qint64 SNo) const {
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), SNo,
                                     [](const ListRow& r, qint64 n) { return r.SNo < n; });
    return it != rows_.end() && it->SNo == SNo ? int(it - rows_.begin()) : -1;
}

void CheckList::rowRemovedThere(qint64 SNo) {
    const int i = rowOf(SNo);
    if (i < 0)
        return;
    Q_EMIT rowAboutToBeRemoved(i);
    rows_.erase(rows_.begin() + i);
    retally();
    Q_EMIT rowRemoved(i);
    Q_EMIT stateChanged();
}

void CheckList::rowEditedThere(qint64 SNo, std::optional<qint64> bookId) {
    const int i = rowOf(SNo);
    if (i < 0)
        return;
    rows_[size_t(i)].bookId = bookId;
    retally();
    // Marks of other rows of the two numbers may have changed too.
    Q_EMIT rowChanged(i);
    Q_EMIT stateChanged();
}

void CheckList::waitingChangedThere() {
    std::vector<WaitingScan> now;
    try {
        now = store_->waiting();
    } catch (const DbError&) {
        return;
    }
    if (now == waiting_)
        return;
    // Scans of an earlier run reached the list: they leave at the front.
    const size_t old = waiting_.size();
    if (now.size() < old &&
        std::equal(now.begin(), now.end(), waiting_.end() - qsizetype(now.size()))) {
        dropWaiting(0, int(old - now.size()) - 1);
        return;
    }
    waiting_ = std::move(now);
    Q_EMIT rowsReset();
}

void CheckList::libraryRead(std::shared_ptr<const LibraryIndex> library,
                            const LibraryState& state) {
    libraryRead_ = true;
    libraryState_ = state;
    library_ = state.readable() ? std::move(library) : nullptr;
    tally_.setLibrary(library_);
    shelves_ = library_ ? ShelfCatalogue::of(*library_) : nullptr;
    for (auto& [walker, watch] : watches_)
        watch.setCatalogue(shelves_);
    Q_EMIT stateChanged();
    Q_EMIT rowsReset(); // the unknown marks
    if (settling_) {
        settling_ = false;
        Q_EMIT librarySettled();
    }
}

void CheckList::retally() {
    tally_.clearList();
    for (const ListRow& row : rows_)
        tally_.addScan(row.bookId, row.SNo);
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
    const QString drops = store_ ? store_->clearingDrops(count())
                                 : QStringLiteral("%1 件の点検データをすべて削除します。").arg(count());
    const auto answer = ui().askDestructive(
        drops + QStringLiteral("\r\n削除の前に控えを残します（「元に戻す」か"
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
