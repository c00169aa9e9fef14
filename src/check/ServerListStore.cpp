#include "check/ServerListStore.h"

#include "check/FileListReader.h"
#include "check/ScanOrigin.h"
#include "check/ScanQueue.h"
#include "data/Connection.h"
#include "data/Csv.h"
#include "data/DbError.h"
#include "data/MariaSession.h"
#include "data/ServerCertificate.h"
#include "data/ServerErrors.h"
#include "data/Table.h"
#include "platform/UserInteraction.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QScopeGuard>
#include <algorithm>
#include <zlib.h>

namespace {

constexpr unsigned NoSuchDatabase = 1049; // ER_BAD_DB_ERROR

// One row whose number every clearing of the list bumps, so the other PCs notice a clearing
// however many scans came after it.
const QString CreateGeneration =
    QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INT NOT NULL PRIMARY KEY, gen BIGINT NOT "
                   "NULL)");
const QString FirstGeneration = QStringLiteral("INSERT IGNORE INTO %1 VALUES (1, 0)");

// Seconds a reading of the results may take before it gives up: a lost server must not hold
// the window for long, a large list must not time out.
constexpr int ReaderTimeoutSec = 30;
constexpr int ReaderConnectSec = 10;

std::optional<qint64> bookOf(const Statement& st, int column) {
    return st.columnIsInteger(column) ? std::optional<qint64>(st.columnInt64(column))
                                      : std::nullopt;
}

std::vector<ListRow> rowsAfter(Connection& c, qint64 SNo) {
    Statement& st =
        c.cached(QStringLiteral("SELECT SNo, Book_ID FROM %1 WHERE SNo > ? ORDER BY SNo")
                     .arg(c.sqlTable(QStringLiteral("chkTBL"))));
    st.bind(1, QVariant(qlonglong(SNo)));
    std::vector<ListRow> rows;
    while (st.step())
        rows.push_back({st.columnInt64(0), bookOf(st, 1)});
    st.reset();
    return rows;
}

// The list's generation: row 1 of chkGen counts its clearings (a stock-take's signature has it),
// row 2 its edits and deletions (made when the first is).
ListGeneration generationOf(Connection& c) {
    Statement& st = c.cached(QStringLiteral("SELECT id, gen FROM %1 WHERE id IN (1, 2)")
                                 .arg(c.sqlTable(QStringLiteral("chkGen"))));
    ListGeneration g;
    while (st.step())
        (st.columnInt64(0) == 1 ? g.clearings : g.changes) = st.columnInt64(1);
    st.reset();
    return g;
}

// Makes the generation's table when missing; false where the login may neither make nor
// read it. The generation is ours alone: a login without it still keeps the list, and then
// sees another PC's clearing once the rows it had read are gone.
bool createGeneration(Connection& c) {
    const QString gen = c.sqlTable(QStringLiteral("chkGen"));
    try {
        c.execute(CreateGeneration.arg(gen));
        c.execute(FirstGeneration.arg(gen));
        return true;
    } catch (const ConnectionLost&) {
        throw;
    } catch (const DbError&) {
        // Made by a login that may, perhaps: then this one may still read and bump it.
        try {
            generationOf(c);
            return true;
        } catch (const ConnectionLost&) {
            throw;
        } catch (const DbError&) {
            return false;
        }
    }
}

// After an edit or a deletion, in its transaction: the count of changes goes up, so that the
// other PCs read the list again at their next round instead of finding the change in a later
// sweep. The count known here after it: `known` + 1, or -1 when another PC changed it
// meanwhile (this PC then reads again too), or -2 where the login has no count to put up.
qint64 noteChange(Connection& c, qint64 known) {
    const QString gen = c.sqlTable(QStringLiteral("chkGen"));
    try {
        c.execute(QStringLiteral("INSERT IGNORE INTO %1 VALUES (2, 0)").arg(gen));
        Statement& st =
            c.cached(QStringLiteral("SELECT gen FROM %1 WHERE id = 2 FOR UPDATE").arg(gen));
        const qint64 before = st.step() ? st.columnInt64(0) : 0;
        st.reset();
        c.execute(QStringLiteral("UPDATE %1 SET gen = gen + 1 WHERE id = 2").arg(gen));
        return before == known ? before + 1 : -1;
    } catch (const ConnectionLost&) {
        throw;
    } catch (const DbError&) {
        return -2; // only that statement is undone; the sweep finds the change
    }
}

// CRC32 of a row as the server computes it: "SNo:Book_ID", "-" for no number.
qint64 rowCrc(const ListRow& row) {
    const QByteArray text = QByteArray::number(row.SNo) + ':' +
                            (row.bookId ? QByteArray::number(*row.bookId) : QByteArray("-"));
    return qint64(crc32(0, reinterpret_cast<const Bytef*>(text.constData()), uInt(text.size())));
}

} // namespace

// What a reading of the worker brought: an opening (the whole list, the library) or a follow
// (the rows after a number, and a stretch's fingerprint).
struct ServerListStore::Reading {
    bool failed = false;
    bool lost = false;        // not reached, or gone: not a refusal
    bool loginFailed = false; // the server could not be logged in to (or its database made)
    QString reason;           // the server's text, for the user
    // A certificate not accepted yet: the server ("host:port"), what it presents, what was
    // accepted before.
    bool certificate = false;
    QString server, fingerprint, pinned;

    std::vector<ListRow> rows;
    qint64 from = 0; // a follow: the rows after this one
    ListGeneration generation;
    bool hasGeneration = false;
    qint64 chunkFrom = 0, chunkTo = 0, chunkCount = -1, chunkSum = 0;
    std::shared_ptr<const LibraryIndex> library;
    LibraryState libraryState;

    // The failure being handled.
    void failedWith() {
        failed = true;
        try {
            throw;
        } catch (const UntrustedCertificate& e) {
            certificate = true;
            server = e.server;
            fingerprint = e.fingerprint;
            pinned = e.pinned;
            reason = e.message();
        } catch (const DbError& e) {
            lost = dynamic_cast<const ConnectionLost*>(&e) || failureOf(e) == ServerFailure::Lost;
            reason = e.message();
        } catch (const std::exception& e) {
            lost = true;
            reason = QString::fromLocal8Bit(e.what());
        }
    }
};

namespace {

using Reading = ServerListStore::Reading;

// The opening: missing tables (and a missing database) made, then the generation, the whole
// list and the library.
std::shared_ptr<Reading> readOpening(Connection& c, const ServerLogin& login, int connectSec) {
    auto r = std::make_shared<Reading>();
    // A whole reading is seldom; in a new session of its own, rights granted since the last one
    // (reading the library, making the tables) count for sure.
    c.close();
    try {
        try {
            c.open();
        } catch (const DbError& e) {
            r->loginFailed = true;
            if (e.serverCode != NoSuchDatabase)
                throw;
            // Made as the data module makes it, then opened again.
            Connection admin(QStringLiteral("ServerAdmin"), QStringLiteral("MySQL"));
            login.applyServerOnly(admin, 0, connectSec);
            admin.execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") +
                          backtickIdentifier(login.database) +
                          QStringLiteral(" CHARSET utf8mb4 COLLATE utf8mb4_unicode_ci"));
            c.close();
            c.open();
        }
        r->loginFailed = false; // in: what fails from here on is the list, not the login
        // Before anything is read: on a server a CREATE statement ends a reading's snapshot.
        CreateListTables(c);
        r->hasGeneration = createGeneration(c);
        if (r->hasGeneration) // first: a clearing from now on is noticed
            r->generation = generationOf(c);
        r->rows = rowsAfter(c, 0);
        auto library = std::make_shared<LibraryIndex>(LibraryIndex::read(c, r->libraryState));
        r->library = std::move(library);
    } catch (...) {
        r->failedWith();
        c.close(); // a new session next time
    }
    return r;
}

struct FollowAsk {
    qint64 from = 0;
    bool generation = false;
    qint64 chunkFrom = 0, chunkTo = -1; // no stretch when chunkTo < chunkFrom
};

std::shared_ptr<Reading> readFollow(Connection& c, const FollowAsk& ask) {
    auto r = std::make_shared<Reading>();
    r->from = ask.from;
    try {
        if (ask.generation)
            r->generation = generationOf(c);
        r->rows = rowsAfter(c, ask.from);
        if (ask.chunkTo >= ask.chunkFrom) {
            Statement& st = c.cached(
                QStringLiteral("SELECT COUNT(*), COALESCE(SUM(CRC32(CONCAT(SNo, ':', "
                               "COALESCE(Book_ID, '-')))), 0) FROM %1 WHERE SNo > ? AND SNo <= ?")
                    .arg(c.sqlTable(QStringLiteral("chkTBL"))));
            st.bind(1, QVariant(qlonglong(ask.chunkFrom)));
            st.bind(2, QVariant(qlonglong(ask.chunkTo)));
            if (st.step()) {
                r->chunkFrom = ask.chunkFrom;
                r->chunkTo = ask.chunkTo;
                r->chunkCount = st.columnInt64(0);
                r->chunkSum = st.columnInt64(1);
            }
            st.reset();
        }
    } catch (...) {
        r->failedWith();
        c.close();
    }
    return r;
}

// Empties the list for every PC; numbering starts again at 1.
void clearList(Connection& c) {
    ScanOrigin::clear(c); // first: a row sent meanwhile keeps its walker
    // Waits for the other PCs' scans under way, which then land before the clearing.
    c.execute(QStringLiteral("TRUNCATE TABLE ") + c.sqlTable(QStringLiteral("chkTBL")));
    // After the clearing: a PC that sees the new number reads a list that is already empty.
    if (createGeneration(c))
        c.execute(QStringLiteral("UPDATE %1 SET gen = gen + 1 WHERE id = 1")
                      .arg(c.sqlTable(QStringLiteral("chkGen"))));
}

void dropImportQuietly(Connection& c) noexcept {
    try {
        c.execute(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS chkImport"));
    } catch (...) {
        // It goes with the session anyway.
    }
}

// Appends the file's lines as new rows in the file's order, all or nothing: a sequence number
// belongs to whichever PC made it, so a line never replaces another PC's row. The lines go into
// a temporary table first (no implicit commit, unlike a table of its own), merged by their
// numbers as on a PC alone, then into the list in the order of those numbers.
void importInto(Connection& c, const QString& fileName) {
    c.execute(QStringLiteral("CREATE TEMPORARY TABLE chkImport (n INT NOT NULL "
                             "AUTO_INCREMENT PRIMARY KEY, SNo BIGINT NULL, Book_ID INT NULL)"));
    try {
        c.startTransaction();
        Table lines(c, QStringLiteral("csvImport"), QStringLiteral("chkImport"),
                    QStringLiteral("SNo"));
        lines.addField({QStringLiteral("SNo"), FieldType::Integer});
        lines.addField({QStringLiteral("Book_ID"), FieldType::Integer});
        CSVToTable(fileName, lines, 1);
        c.execute(
            QStringLiteral("INSERT INTO %1 (Book_ID) SELECT Book_ID FROM chkImport ORDER BY SNo")
                .arg(c.sqlTable(QStringLiteral("chkTBL"))));
        c.commit();
    } catch (...) {
        c.rollback();
        dropImportQuietly(c);
        throw;
    }
    dropImportQuietly(c);
}

void exportFrom(Connection& c, const QString& fileName) {
    // The same table object as on a PC alone, so the bytes are the same.
    Table csvTB(c, QStringLiteral("csvTB"), QStringLiteral("chkTBL"), QStringLiteral("SNo"));
    CheckListTable::declareFields(csvTB);
    TableToCSV(csvTB, fileName);
}

// The server's list and library for the results, on a connection of the reader's own.
class ServerListReader final : public ListReader {
public:
    explicit ServerListReader(const ServerLogin& login)
        : server_(QStringLiteral("ReaderServer"), QStringLiteral("MySQL")),
          target_(ScanQueue::targetOf(login.host, login.port, login.database)) {
        login.apply(server_, ReaderTimeoutSec, ReaderConnectSec);
    }
    Connection& library() override { return server_; }
    Connection* list() override { return &server_; }
    QString listName() const override {
        return QStringLiteral("サーバーのデータベース %1").arg(server_.database());
    }
    QByteArray signature() override {
        try {
            Statement st =
                server_.prepare((QStringLiteral("SELECT SNo, Book_ID FROM %1 ORDER BY SNo LIMIT 1")
                                     .arg(server_.sqlTable(QStringLiteral("chkTBL"))))
                                    .toUtf8());
            if (!st.step())
                return {};
            const ListRow first{st.columnInt64(0), bookOf(st, 1)};
            qint64 generation = 0, at = 0;
            try {
                generation = generationOf(server_).clearings;
            } catch (const ConnectionLost&) {
                throw;
            } catch (const DbError&) {
            }
            try {
                Statement time =
                    server_.prepare((QStringLiteral("SELECT at FROM %1 WHERE SNo = ?")
                                         .arg(server_.sqlTable(QStringLiteral("chkScan"))))
                                        .toUtf8());
                time.bind(1, QVariant(qlonglong(first.SNo)));
                if (time.step() && !time.columnIsNull(0))
                    at = time.columnInt64(0);
            } catch (const ConnectionLost&) {
                throw;
            } catch (const DbError&) {
            }
            return ListSignature(target_, generation, first, at);
        } catch (const DbError&) {
            return {};
        }
    }

private:
    Connection server_;
    QByteArray target_;
};

} // namespace

ServerListStore::ServerListStore(ServerLogin login, QString queueFile, QObject* parent,
                                 Timing timing, Settings settings, QString backupFolder)
    : ListStore(parent), login_(std::move(login)), queueFile_(std::move(queueFile)),
      timing_(timing), settings_(std::move(settings)), backupFolder_(std::move(backupFolder)) {
    followTimer_.setInterval(timing_.followMs);
    connect(&followTimer_, &QTimer::timeout, this, &ServerListStore::tick);
    queue_ = std::make_shared<ScanQueue>(
        queueFile_, ScanQueue::targetOf(login_.host, login_.port, login_.database));
}

ServerListStore::~ServerListStore() {
    worker_.reset(); // first: nothing of it reaches this object any more
}

void ServerListStore::startWorker() {
    if (worker_)
        return;
    const QByteArray target = ScanQueue::targetOf(login_.host, login_.port, login_.database);
    worker_ = std::make_unique<ServerWorker>(
        std::make_shared<ScanQueue>(queueFile_, target),
        [login = login_, timing = timing_](Connection& c) {
            login.apply(c, timing.ioTimeoutSec, timing.connectTimeoutSec);
        },
        this, timing_.pace,
        [this](const std::vector<ScanQueue::Entry>& sent, const std::vector<qint64>& rows) {
            onDelivered(sent, rows);
        });
}

void ServerListStore::open() {
    if (wanted_ || asking_)
        return; // the server dialog is up: it tries again itself
    wanted_ = true;
    stalled_ = false;
    startWorker();
    requestOpening();
    if (QCoreApplication::instance())
        followTimer_.start();
}

void ServerListStore::close() {
    wanted_ = false;
    open_ = false;
    ++epoch_; // a reading under way is out of date
    readsOut_ = 0;
    writesOut_ = 0;
    followTimer_.stop();
    worker_.reset(); // returns at once, also while a call waits for a server
    Q_EMIT statusChanged();
}

void ServerListStore::setLogin(ServerLogin login) {
    const bool wanted = wanted_;
    close();
    login_ = std::move(login);
    everOpened_ = false;
    libraryTold_ = false;
    refusal_.clear();
    queue_ = std::make_shared<ScanQueue>(
        queueFile_, ScanQueue::targetOf(login_.host, login_.port, login_.database));
    if (wanted)
        open();
}

void ServerListStore::requestOpening() {
    if (!worker_ || (readsOut_ > 0 && opening_))
        return;
    const quint64 epoch = ++epoch_;
    ++readsOut_;
    opening_ = true;
    readAsked_.start();
    worker_->post([this, epoch, login = login_,
                   seconds = timing_.connectTimeoutSec](Connection& c) -> std::function<void()> {
        std::shared_ptr<const Reading> r = readOpening(c, login, seconds);
        return [this, epoch, r] { applyOpening(epoch, r); };
    });
    Q_EMIT statusChanged();
}

void ServerListStore::requestFollow() {
    if (!worker_ || readsOut_ > 0)
        return;
    FollowAsk ask;
    const qint64 last = known_.empty() ? 0 : known_.back().SNo;
    // The last few rows read come again: another PC's row committed late has a lower number
    // than rows committed before it, and a row gone from among them shows at once.
    ask.from = std::max<qint64>(0, last - LateRows);
    ask.generation = hasGeneration_;
    // An edit or a delete further up shows in the fingerprint of its stretch; one stretch every
    // few rounds, so a round costs the same whatever the list's size.
    if (++follows_ % ChunkEvery == 0 && ask.from > 0) {
        if (sweepFrom_ >= ask.from)
            sweepFrom_ = 0;
        ask.chunkFrom = sweepFrom_;
        ask.chunkTo = std::min(sweepFrom_ + ChunkRows, ask.from);
        sweepFrom_ = ask.chunkTo;
    }
    const quint64 epoch = epoch_;
    ++readsOut_;
    opening_ = false;
    readAsked_.start();
    worker_->post([this, epoch, ask](Connection& c) -> std::function<void()> {
        std::shared_ptr<const Reading> r = readFollow(c, ask);
        return [this, epoch, r] { applyFollow(epoch, r); };
    });
}

void ServerListStore::followNow() {
    tick();
}

void ServerListStore::tick() {
    if (!wanted_ || stalled_ || !worker_)
        return;
    // What holds the scans back is the worker's to find out: the window hears when it changed.
    const ServerWorker::Status status = worker_->status();
    if (status.kind != sendStatus_.kind || status.reason != sendStatus_.reason) {
        sendStatus_ = status;
        Q_EMIT statusChanged();
    }
    if (readsOut_ > 0) {
        // A server that took the connection and does not answer: scans go to the queue, and
        // the list is read again once the server is back.
        if (online_ && readAsked_.elapsed() > timing_.noAnswerMs)
            goOffline();
        return;
    }
    if (writesOut_ > 0)
        return; // read again with the change
    if (!open_ || !online_) {
        // Read whole once the server answers (the worker tries it every few seconds), and a
        // while after it refused.
        if (!online_ && !worker_->answered())
            return;
        if (!refusal_.isEmpty() && refusedAt_.elapsed() < timing_.refusedRetryMs)
            return;
        requestOpening();
        return;
    }
    requestFollow();
}

void ServerListStore::goOffline() {
    if (!online_)
        return;
    online_ = false;
    if (worker_)
        worker_->probe();
    // Scans go on unchecked until the library can be read; a library read before stays.
    if (!libraryTold_) {
        libraryTold_ = true;
        Q_EMIT libraryRead(nullptr, {LibraryState::Problem::Unreachable, {}});
    }
    Q_EMIT statusChanged();
}

void ServerListStore::applyOpening(quint64 epoch, const std::shared_ptr<const Reading>& r) {
    readsOut_ = std::max(0, readsOut_ - 1);
    if (epoch != epoch_ || !wanted_)
        return; // closed, or asked again, meanwhile
    opening_ = false;
    const auto told = qScopeGuard([this] { Q_EMIT statusChanged(); });
    if (r->failed) {
        if (r->certificate) {
            stalled_ = true;
            refusal_ = r->reason;
            // After this turn: the question is a dialog of its own.
            QMetaObject::invokeMethod(
                this, [this, r] { confirmCertificate(r->server, r->fingerprint, r->pinned); },
                Qt::QueuedConnection);
            return;
        }
        if (!everOpened_ && (r->loginFailed || r->lost)) {
            // As the data module does when its first connection fails: the server dialog.
            stalled_ = true;
            refusal_ = r->reason;
            QMetaObject::invokeMethod(
                this, [this, reason = r->reason] { openingFailed(reason); }, Qt::QueuedConnection);
            return;
        }
        if (r->lost) {
            refusal_.clear();
        } else {
            refusal_ = r->reason;
            refusedAt_.start();
            // The server answers: the library is not out of reach, it is not read for this.
            if (!libraryTold_) {
                libraryTold_ = true;
                Q_EMIT libraryRead(nullptr, {LibraryState::Problem::Other, r->reason});
            }
        }
        goOffline();
        return;
    }
    refusal_.clear();
    online_ = true;
    open_ = true;
    everOpened_ = true;
    known_ = r->rows;
    generation_ = r->generation;
    hasGeneration_ = r->hasGeneration;
    sweepFrom_ = 0;
    Q_EMIT opened(known_);
    libraryTold_ = true;
    Q_EMIT libraryRead(r->library, r->libraryState);
    Q_EMIT waitingChanged();
}

std::pair<qint64, qint64> ServerListStore::expectedChunk(qint64 from, qint64 to) const {
    const auto first = std::upper_bound(known_.begin(), known_.end(), from,
                                        [](qint64 n, const ListRow& r) { return n < r.SNo; });
    qint64 count = 0, sum = 0;
    for (auto it = first; it != known_.end() && it->SNo <= to; ++it) {
        ++count;
        sum += rowCrc(*it);
    }
    return {count, sum};
}

void ServerListStore::applyFollow(quint64 epoch, const std::shared_ptr<const Reading>& r) {
    readsOut_ = std::max(0, readsOut_ - 1);
    if (epoch != epoch_ || !open_ || writesOut_ > 0)
        return; // read before a whole reading or a change here: the next one counts
    if (r->failed) {
        goOffline();
        return;
    }
    if (!online_) {
        online_ = true;
        Q_EMIT statusChanged();
    }
    // A clearing shows in the generation at once.
    bool again = hasGeneration_ && r->generation != generation_;
    const qint64 last = known_.empty() ? 0 : known_.back().SNo;
    const auto firstNew = std::find_if(r->rows.begin(), r->rows.end(),
                                       [&](const ListRow& row) { return row.SNo > last; });
    if (!again) {
        // The rows read again must be the rows read before.
        const auto mine =
            std::upper_bound(known_.begin(), known_.end(), r->from,
                             [](qint64 n, const ListRow& row) { return n < row.SNo; });
        again = !std::equal(r->rows.begin(), firstNew, mine, known_.end());
    }
    if (!again && r->chunkCount >= 0)
        again = expectedChunk(r->chunkFrom, r->chunkTo) != std::pair(r->chunkCount, r->chunkSum);
    if (again) {
        requestOpening(); // read again whole, off this thread
        return;
    }
    if (firstNew == r->rows.end())
        return;
    std::vector<ListRow> arrived(firstNew, r->rows.end());
    known_.insert(known_.end(), arrived.begin(), arrived.end());
    Q_EMIT rowsArrived(arrived);
}

// A batch the worker delivered in one transaction: each scan's ticket told, then the status
// and the follow once for all of them.
void ServerListStore::onDelivered(const std::vector<ScanQueue::Entry>& sent,
                                  const std::vector<qint64>& rows) {
    bool earlierRun = false;
    for (size_t i = 0; i < sent.size(); ++i) {
        const auto it = tickets_.find({sent[i].client, sent[i].seq});
        if (it == tickets_.end()) {
            earlierRun = true; // a scan of an earlier run reached the list
            continue;
        }
        const quint64 ticket = it->second;
        tickets_.erase(it);
        Q_EMIT delivered(ticket, rows[i]);
    }
    if (earlierRun)
        Q_EMIT waitingChanged();
    // Their rows soon, not at the next round.
    if (open_ && online_ && readsOut_ == 0 && writesOut_ == 0)
        requestFollow();
    Q_EMIT statusChanged();
}

ListStore::Stored ServerListStore::store(std::optional<qint64> bookId, const ScanMark& mark) {
    const qint64 seq = lastSeq_[mark.client] + 1;
    // Always through the queue, on disk before this returns; the worker delivers it, so a scan
    // never waits for the server.
    queue_->add({mark.client, seq, bookId, mark.at, {}});
    lastSeq_[mark.client] = seq;
    const quint64 ticket = ++lastTicket_;
    tickets_[{mark.client, seq}] = ticket;
    if (worker_)
        worker_->wake();
    return {0, ticket};
}

std::vector<ListStore::Stored>
ServerListStore::storeAll(const std::vector<std::optional<qint64>>& bookIds,
                          const std::vector<ScanMark>& marks,
                          const std::function<void(qsizetype)>& progress) {
    std::vector<ScanQueue::Entry> entries;
    entries.reserve(bookIds.size());
    std::unordered_map<QByteArray, qint64> seqs = lastSeq_;
    for (size_t i = 0; i < bookIds.size(); ++i) {
        // One mark for the rest when there are fewer marks than scans.
        const ScanMark& mark = marks.empty() ? ScanMark{} : marks[std::min(i, marks.size() - 1)];
        entries.push_back({mark.client, ++seqs[mark.client], bookIds[i], mark.at, {}});
    }
    queue_->addAll(entries); // all or none, on disk before this returns
    lastSeq_ = std::move(seqs);
    std::vector<Stored> stored;
    stored.reserve(entries.size());
    for (const ScanQueue::Entry& e : entries) {
        const quint64 ticket = ++lastTicket_;
        tickets_[{e.client, e.seq}] = ticket;
        stored.push_back({0, ticket});
    }
    if (progress)
        progress(qsizetype(entries.size()));
    if (worker_)
        worker_->wake();
    return stored;
}

void ServerListStore::write(std::function<void(Connection&)> work, bool reread,
                            std::function<void(const std::vector<ListRow>&)> done) {
    if (!worker_)
        throw DbError(QStringLiteral("サーバーの点検リストが開かれていません。"));
    ++writesOut_;
    ++epoch_; // readings asked before see the list before the change
    Q_EMIT statusChanged();
    worker_->post([this, work = std::move(work), reread,
                   done = std::move(done)](Connection& c) -> std::function<void()> {
        QString failure;
        std::vector<ListRow> rows;
        ListGeneration generation;
        bool hasGeneration = false;
        try {
            // A question or message of the work is shown by the window's thread.
            const InteractionOfThisThread asking(windowThreadInteraction());
            work(c);
            if (reread) {
                hasGeneration = createGeneration(c);
                if (hasGeneration)
                    generation = generationOf(c);
                rows = rowsAfter(c, 0);
            }
        } catch (const DbError& e) {
            failure = e.message();
            if (dynamic_cast<const ConnectionLost*>(&e))
                c.close();
        } catch (const std::exception& e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        return [this, failure, rows = std::move(rows), generation, hasGeneration, reread, done] {
            writesOut_ = std::max(0, writesOut_ - 1);
            const auto told = qScopeGuard([this] {
                if (writesOut_ == 0)
                    ownChanges_ = 0; // each has put its generation, or the list is read again
                Q_EMIT statusChanged();
            });
            if (!failure.isEmpty()) {
                Q_EMIT failed(failure);
                if (open_ && QCoreApplication::instance())
                    requestOpening(); // what the change left is read afresh
                return;
            }
            if (reread) {
                known_ = rows;
                generation_ = generation;
                hasGeneration_ = hasGeneration;
                sweepFrom_ = 0;
            }
            done(rows);
        };
    });
}

qint64 ServerListStore::generationAfterOwnChanges() {
    if (!hasGeneration_)
        return -3;
    // The changes asked before this one bump it first, on the same worker.
    return generation_.changes + ownChanges_++;
}

void ServerListStore::takeGeneration(qint64 noted) {
    if (noted >= 0)
        generation_.changes = noted;
}

void ServerListStore::removeRow(qint64 SNo) {
    auto noted = std::make_shared<qint64>(-2);
    write(
        [SNo, noted, known = generationAfterOwnChanges()](Connection& c) {
            c.allOrNothing([&] {
                Statement& st = c.cached(QStringLiteral("DELETE FROM %1 WHERE SNo = ?")
                                             .arg(c.sqlTable(QStringLiteral("chkTBL"))));
                st.bind(1, QVariant(qlonglong(SNo)));
                st.step();
                st.reset();
                if (known != -3)
                    *noted = noteChange(c, known);
            });
        },
        false,
        [this, SNo, noted](const std::vector<ListRow>&) {
            takeGeneration(*noted);
            const auto it = std::lower_bound(known_.begin(), known_.end(), SNo,
                                             [](const ListRow& r, qint64 n) { return r.SNo < n; });
            if (it != known_.end() && it->SNo == SNo)
                known_.erase(it);
            Q_EMIT rowRemoved(SNo);
        });
}

void ServerListStore::editRow(qint64 SNo, std::optional<qint64> bookId) {
    auto noted = std::make_shared<qint64>(-2);
    write(
        [SNo, bookId, noted, known = generationAfterOwnChanges()](Connection& c) {
            c.allOrNothing([&] {
                Statement& st = c.cached(QStringLiteral("UPDATE %1 SET Book_ID = ? WHERE SNo = ?")
                                             .arg(c.sqlTable(QStringLiteral("chkTBL"))));
                st.bind(1, bookId ? QVariant(qlonglong(*bookId)) : QVariant());
                st.bind(2, QVariant(qlonglong(SNo)));
                st.step();
                st.reset();
                if (known != -3)
                    *noted = noteChange(c, known);
            });
        },
        false,
        [this, SNo, bookId, noted](const std::vector<ListRow>&) {
            takeGeneration(*noted);
            const auto it = std::lower_bound(known_.begin(), known_.end(), SNo,
                                             [](const ListRow& r, qint64 n) { return r.SNo < n; });
            if (it != known_.end() && it->SNo == SNo)
                it->bookId = bookId;
            Q_EMIT rowEdited(SNo, bookId);
        });
}

void ServerListStore::clear() {
    // The copy of the server's list, made on the worker's connection before it is emptied.
    auto copy = std::make_shared<std::optional<ListBackup::Copy>>();
    write(
        [copy, folder = backupFolder_, where = location()](Connection& c) {
            if (!folder.isEmpty())
                *copy = ListBackup(folder).keep(c, where);
            clearList(c);
        },
        true,
        [this, copy](const std::vector<ListRow>& rows) {
            Q_EMIT copyKept(*copy);
            Q_EMIT readAgain(rows);
        });
}

void ServerListStore::restore(const ListBackup::Copy& copy) {
    // Refused while the server's list holds a row: other PCs scan into it.
    write([copy](Connection& c) { ListBackup::restore(copy, c); }, true,
          [this](const std::vector<ListRow>& rows) { Q_EMIT readAgain(rows); });
}

QString ServerListStore::clearingDrops(int rows) const {
    return QStringLiteral("サーバーの点検リストの %1 件の点検データを、ほかのPCの分もすべて"
                          "削除します。")
        .arg(rows);
}

void ServerListStore::importCsv(const QString& fileName) {
    write([fileName](Connection& c) { importInto(c, fileName); }, true,
          [this](const std::vector<ListRow>& rows) { Q_EMIT readAgain(rows); });
}

void ServerListStore::exportCsv(const QString& fileName) {
    write([fileName](Connection& c) { exportFrom(c, fileName); }, false,
          [this, fileName](const std::vector<ListRow>&) { Q_EMIT exported(fileName); });
}

void ServerListStore::readLibraryAgain() {
    if (open_)
        requestOpening(); // with the list, in the same reading
}

std::unique_ptr<ListReader> ServerListStore::reader() {
    return readerFor(login_);
}

std::unique_ptr<ListReader> ServerListStore::readerFor(const ServerLogin& login) {
    return std::make_unique<ServerListReader>(login);
}

QString ServerListStore::location() const {
    return login_.describe() + QStringLiteral("（共有の点検リスト）");
}

bool ServerListStore::libraryComing() const {
    return readsOut_ > 0 && opening_ && online_ && !stalled_;
}

void ServerListStore::openingFailed(const QString& reason) {
    if (!settings_.read || asking_ || !stalled_ || !wanted_)
        return;
    UserInteraction::ServerSettings server;
    UserInteraction::ServerDialogResult result;
    {
        asking_ = true;
        const auto done = qScopeGuard([this] { asking_ = false; });
        server = settings_.read();
        result = ui().editServerSettings(server, reason);
        // Whatever the dialog holds is kept when it closes, Cancel included.
        try {
            settings_.store(server);
        } catch (const DbError& e) {
            ui().showError(e.message());
        }
    }
    if (result == UserInteraction::ServerDialogResult::Cancelled) {
        Q_EMIT abandoned();
        return;
    }
    if (!wanted_)
        return; // closed while the dialog was up
    try {
        setLogin(settings_.loginOf(server));
    } catch (const DbError& e) {
        ui().showError(e.message());
    }
}

void ServerListStore::confirmCertificate(const QString& server, const QString& fingerprint,
                                         const QString& pinned) {
    if (!settings_.trust || asking_ || !stalled_ || !wanted_)
        return;
    bool accepted = false;
    {
        asking_ = true;
        const auto done = qScopeGuard([this] { asking_ = false; });
        accepted = ui().ask(certificateQuestion(server, fingerprint, pinned),
                            pinned.isEmpty() ? UserInteraction::Icon::Question
                                             : UserInteraction::Icon::Warning,
                            UserInteraction::Buttons::YesNo) == UserInteraction::Answer::Yes;
    }
    if (!wanted_)
        return;
    if (!accepted) {
        openingFailed(pinned.isEmpty()
                          ? QStringLiteral("サーバー %1 の証明書を受け入れなかったため、"
                                           "接続しませんでした。")
                                .arg(server)
                          : QStringLiteral("サーバー %1 の証明書が前回と違うため、接続しません"
                                           "でした。")
                                .arg(server));
        return;
    }
    ServerLogin login = login_;
    try {
        settings_.trust(login, fingerprint);
    } catch (const DbError& e) {
        ui().showError(e.message());
    }
    login.setOption(QStringLiteral("MySQL.TLSFingerprint"), fingerprint);
    setLogin(std::move(login));
}

bool ServerListStore::working() const {
    return (readsOut_ > 0 && opening_) || writesOut_ > 0;
}

int ServerListStore::waitingCount() const {
    try {
        return queue_->count();
    } catch (const DbError&) {
        return 0;
    }
}

std::vector<WaitingScan> ServerListStore::waiting() const {
    std::vector<WaitingScan> out;
    try {
        for (const ScanQueue::Entry& e : queue_->waiting()) {
            const auto it = tickets_.find({e.client, e.seq});
            out.push_back({it == tickets_.end() ? 0 : it->second, e.bookId});
        }
    } catch (const DbError&) {
        // a queue file that cannot be read: the status line says so
    }
    return out;
}

QString ServerListStore::statusText() const {
    QString text;
    if (readsOut_ > 0 && opening_ && online_)
        text = QStringLiteral("サーバーから点検リストを読み込んでいます…");
    else if (writesOut_ > 0)
        text = QStringLiteral("サーバーの点検リストを書き換えています…");
    else if (!online_ && refusal_.isEmpty())
        text = QStringLiteral("サーバーに接続できません。");
    // One reading of the queue file for both counts.
    ScanQueue::Tally queued;
    try {
        queued = queue_->tally();
    } catch (const DbError&) {
        // a queue file that cannot be read counts nothing here; the sender says why
    }
    const int n = queued.own;
    if (n > 0)
        text += QStringLiteral("送信待ち %1 件（サーバーに届くと点検リストに入ります）").arg(n);
    // The server's own reason, when it is up but refuses, says more than "not reached".
    if (!refusal_.isEmpty()) {
        text = QStringLiteral("サーバーの点検リストを開けません：") + refusal_.simplified();
    } else if (worker_ && (n > 0 || !online_)) {
        const ServerWorker::Status status = worker_->status();
        const QString reason = status.reason.simplified();
        if (status.kind == ServerWorker::Status::Kind::Refused)
            text = n > 0
                       ? QStringLiteral("サーバーが読み取りを受け付けません：%1（送信待ち %2 件）")
                             .arg(reason)
                             .arg(n)
                       : QStringLiteral("サーバーが応じません：%1").arg(reason);
        else if (status.kind == ServerWorker::Status::Kind::QueueFault)
            text = QStringLiteral("送信を止めています：%1（送信待ち %2 件）").arg(reason).arg(n);
    }
    QStringList elsewhere;
    for (const auto& [target, count] : queued.elsewhere)
        elsewhere << QStringLiteral(
                         "送信待ちの読み取り %1 件は別のサーバー（%2）あてのため送りません")
                         .arg(count)
                         .arg(ScanQueue::describe(target));
    if (const auto aside = ScanQueue::setAsideIn(queueFile_); aside.lines > 0)
        elsewhere << QStringLiteral("送信待ちファイルの送れない行 %1 行を「%2」に移しました（ほかの"
                                    "読み取りは送っています）。中身を確かめてから、そのファイルを"
                                    "消してください。")
                         .arg(aside.lines)
                         .arg(QDir::toNativeSeparators(aside.file));
    if (!elsewhere.isEmpty())
        text = text.isEmpty() ? elsewhere.join(QStringLiteral("　"))
                              : text + QStringLiteral("　") + elsewhere.join(QStringLiteral("　"));
    return text;
}
