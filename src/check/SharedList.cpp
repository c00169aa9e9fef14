#include "check/SharedList.h"

#include "check/ScanOrigin.h"
#include "check/ScanSender.h"
#include "data/Connection.h"
#include "data/Csv.h"
#include "data/DbError.h"
#include "data/Table.h"

#include <QRandomGenerator>

namespace {

// The list's layout as on a PC; the server numbers rows as SQLite does. The tables are named
// as they are stored, so a list made in another case is used, not made a second time.
const QString CreateList =
    QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (SNo INT NOT NULL AUTO_INCREMENT PRIMARY "
                   "KEY, Book_ID INT NULL)");
// One row whose number every clearing of the list bumps, so the other PCs notice a clearing
// however many scans came after it.
const QString CreateGeneration =
    QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INT NOT NULL PRIMARY KEY, gen BIGINT NOT "
                   "NULL)");
const QString FirstGeneration = QStringLiteral("INSERT IGNORE INTO %1 VALUES (1, 0)");
const QString CreateSent =
    QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (client CHAR(32) "
                   "NOT NULL, seq BIGINT NOT NULL, PRIMARY KEY (client, seq))");

// Seconds a statement on the list's or the library's connection may wait for the server.
const QString IoTimeout = QStringLiteral("10");

// 16 hex digits of the PC, then 16 random ones of the session: the session's numbers are never
// reused, and the rows of one PC are known as such across its sessions.
QByteArray newClientId(const QByteArray& pc) {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray random = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    return (pc.size() == SharedList::PcIdLength ? pc : random.left(SharedList::PcIdLength)) +
           random.right(SharedList::PcIdLength);
}

void pointAt(const SharedList::Server& s, Connection& c) {
    c.useServer(s.host, s.port, s.user, s.password);
    for (const QString& o : s.options)
        c.setOption(o.section(u'=', 0, 0), o.section(u'=', 1));
    c.setOption(QStringLiteral("MySQL.ReadTimeout"), IoTimeout);
    c.setDatabase(s.database);
}

} // namespace

SharedList::SharedList(Connection& list, Connection& library, const Connection& main,
                       const QString& queueFile, const QByteArray& pc)
    : CheckStorage(list), server_{main.server,     main.userName, main.password,
                                  main.database(), main.port,     {}},
      client_(newClientId(pc)),
      queue_(queueFile, ScanQueue::targetOf(server_.host, server_.port, server_.database)) {
    for (const QString& o : main.options())
        if (o.startsWith(QStringLiteral("MySQL."), Qt::CaseInsensitive))
            server_.options << o;
    pointAt(server_, list_);
    pointAt(server_, library);
    // The sender's own connection, made on its own thread from a copy of the settings.
    sender_ = std::make_unique<ScanSender>(
        std::make_shared<ScanQueue>(
            queue_.fileName(), ScanQueue::targetOf(server_.host, server_.port, server_.database)),
        [s = server_](Connection& c) { pointAt(s, c); });
}

SharedList::~SharedList() {
    sender_.reset();
}

QString SharedList::location() const {
    const QString host = server_.host.isEmpty() ? QStringLiteral("localhost") : server_.host;
    const QString port = server_.port > 0 ? u':' + QString::number(server_.port) : QString();
    return QStringLiteral("サーバー %1%2 のデータベース %3（共有の点検リスト）")
        .arg(host, port, server_.database);
}

void SharedList::createTables() {
    createTables(list_);
    hasGeneration_ = createGeneration(list_);
}

bool SharedList::createGeneration(Connection& c) {
    // The generation is ours alone: a login that may not create it still keeps the list, and
    // then sees another PC's clearing once the rows it had read are gone.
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
            generationOn(c);
            return true;
        } catch (const ConnectionLost&) {
            throw;
        } catch (const DbError&) {
            return false;
        }
    }
}

void SharedList::createTables(Connection& c) {
    c.execute(CreateList.arg(c.sqlTable(QStringLiteral("chkTBL"))));
    c.execute(CreateSent.arg(c.sqlTable(QStringLiteral("chkSent"))));
    ScanOrigin::createTable(c); // ours: a login that may not make it keeps the list without it
}

void SharedList::clear() {
    ScanOrigin::clear(list_); // first: a row sent meanwhile keeps its PC
    // Waits for the other PCs' scans under way, which then land before the clearing.
    list_.execute(QStringLiteral("TRUNCATE TABLE ") + list_.sqlTable(QStringLiteral("chkTBL")));
    // After the clearing: a PC that sees the new number reads a list that is already empty.
    if (hasGeneration_)
        list_.execute(QStringLiteral("UPDATE %1 SET gen = gen + 1 WHERE id = 1")
                          .arg(list_.sqlTable(QStringLiteral("chkGen"))));
}

qint64 SharedList::store(Table&, const QString& digits) {
    // The number as an integer field stores it: none without a digit.
    return send(digits.isEmpty() ? std::nullopt : std::optional<qint64>(digits.toLongLong()));
}

qint64 SharedList::send(std::optional<qint64> bookId) {
    // Always through the queue, on disk before this returns; the sender's thread delivers it,
    // so a scan never waits for the server.
    queue_.add({client_, ++seq_, bookId});
    sender_->wake();
    return 0;
}

QString SharedList::problem() const {
    const int n = waiting();
    if (n == 0 && online_)
        return {}; // nothing waits, and the list is read: any refusal is over
    const ScanSender::Status status = sender_->status();
    const QString reason = status.reason.simplified();
    switch (status.kind) {
    case ScanSender::Status::Kind::Refused:
        return n > 0 ? QStringLiteral("サーバーが読み取りを受け付けません：%1（送信待ち %2 件）")
                           .arg(reason)
                           .arg(n)
                     : QStringLiteral("サーバーが応じません：%1").arg(reason);
    case ScanSender::Status::Kind::QueueFault:
        return QStringLiteral("送信を止めています：%1（送信待ち %2 件）").arg(reason).arg(n);
    default:
        return {}; // out of reach: the window says so itself
    }
}

QString SharedList::queuedElsewhere() const {
    QStringList parts;
    for (const auto& [target, count] : queue_.elsewhere())
        parts << QStringLiteral("送信待ちの読み取り %1 件は別のサーバー（%2）あてのため送りません")
                     .arg(count)
                     .arg(ScanQueue::describe(target));
    return parts.join(QStringLiteral("　"));
}

int SharedList::waiting() const {
    return queue_.count();
}

std::vector<std::optional<qint64>> SharedList::waitingBooks() const {
    std::vector<std::optional<qint64>> books;
    for (const ScanQueue::Entry& e : queue_.waiting())
        books.push_back(e.bookId);
    return books;
}

void SharedList::goOffline() {
    online_ = false;
    sender_->probe();
}

bool SharedList::serverAnswers() const {
    return sender_->answered();
}

qint64 SharedList::generation() {
    return hasGeneration_ ? generationOn(list_) : 0;
}

qint64 SharedList::generationOn(Connection& c) {
    Statement& st = c.cached(QStringLiteral("SELECT gen FROM %1 WHERE id = 1")
                                 .arg(c.sqlTable(QStringLiteral("chkGen"))));
    const qint64 gen = st.step() ? st.columnInt64(0) : 0;
    st.reset();
    return gen;
}

CheckStorage::Fingerprint SharedList::fingerprint(qint64 SNo, qint64 newSNo) {
    return fingerprintOn(list_, SNo, newSNo);
}

CheckStorage::Fingerprint SharedList::fingerprintOn(Connection& c, qint64 SNo, qint64 newSNo) {
    // CRC32 of each row's text, summed: an edit or a delete anywhere changes the sum.
    Statement& st = c.cached(QStringLiteral(
        "SELECT COALESCE(SUM(IF(SNo <= ?, c, 0)), 0), COALESCE(SUM(IF(SNo <= ?, c, 0)), 0) "
        "FROM (SELECT SNo, CRC32(CONCAT(SNo, ':', COALESCE(Book_ID, '-'))) AS c FROM %1) "
        "AS rows_").arg(c.sqlTable(QStringLiteral("chkTBL"))));
    st.bind(1, QVariant(qlonglong(SNo)));
    st.bind(2, QVariant(qlonglong(newSNo)));
    Fingerprint f;
    if (st.step())
        f = {st.columnInt64(0), st.columnInt64(1)};
    st.reset();
    return f;
}

std::function<void(Connection&)> SharedList::connectionSetup() const {
    return [s = server_](Connection& c) { pointAt(s, c); };
}

void SharedList::importCsv(const QString& fileName, Table&) {
    // The file's lines go into a temporary table first (no implicit commit, unlike a table of
    // its own), merged by their numbers as on a PC alone, then into the list as new rows in
    // the order of those numbers.
    list_.execute(QStringLiteral("CREATE TEMPORARY TABLE chkImport (n INT NOT NULL "
                                 "AUTO_INCREMENT PRIMARY KEY, SNo BIGINT NULL, Book_ID INT NULL)"));
    try {
        Table lines(list_, QStringLiteral("csvImport"), QStringLiteral("chkImport"),
                    QStringLiteral("SNo"));
        lines.addField({QStringLiteral("SNo"), FieldType::Integer});
        lines.addField({QStringLiteral("Book_ID"), FieldType::Integer});
        CSVToTable(fileName, lines, 1);
        list_.execute(
            QStringLiteral("INSERT INTO %1 (Book_ID) SELECT Book_ID FROM chkImport ORDER BY SNo")
                .arg(list_.sqlTable(QStringLiteral("chkTBL"))));
    } catch (...) {
        dropImportQuietly();
        throw;
    }
    dropImportQuietly();
}

void SharedList::dropImportQuietly() noexcept {
    try {
        list_.execute(QStringLiteral("DROP TEMPORARY TABLE IF EXISTS chkImport"));
    } catch (...) {
        // It goes with the session anyway.
    }
}
