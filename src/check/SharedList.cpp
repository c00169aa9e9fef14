#include "check/SharedList.h"

#include "check/ScanSender.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QRandomGenerator>

namespace {

// The list's layout as on a PC; the server numbers rows as SQLite does.
const QString CreateList =
    QStringLiteral("CREATE TABLE IF NOT EXISTS chkTBL (SNo INT NOT NULL AUTO_INCREMENT PRIMARY "
                   "KEY, Book_ID INT NULL)");
const QString CreateSent =
    QStringLiteral("CREATE TABLE IF NOT EXISTS chkSent (client CHAR(32) "
                   "NOT NULL, seq BIGINT NOT NULL, PRIMARY KEY (client, seq))");

// Seconds a statement may wait for the server before the scan goes to the queue.
const QString IoTimeout = QStringLiteral("10");

QByteArray newClientId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
}

void pointAt(const SharedList::Server& s, Connection& c) {
    c.useServer(s.host, s.port, s.user, s.password);
    for (const QString& o : s.options)
        c.setOption(o.section(u'=', 0, 0), o.section(u'=', 1));
    c.setOption(QStringLiteral("MySQL.ReadTimeout"), IoTimeout);
    c.setDatabase(s.database);
}

} // namespace

SharedList::SharedList(Connection& list, const Connection& main, const QString& queueFile)
    : list_(list), listProvider_(list.provider()),
      listDatabase_(list.database()), server_{main.server,     main.userName, main.password,
                                              main.database(), main.port,     {}},
      client_(newClientId()), queue_(queueFile) {
    for (const QString& o : main.options())
        if (o.startsWith(QStringLiteral("MySQL."), Qt::CaseInsensitive))
            server_.options << o;
    configure(list_);
    // The sender's own connection, made on its own thread from a copy of the settings.
    sender_ = std::make_unique<ScanSender>(queue_, [s = server_](Connection& c) { pointAt(s, c); });
}

SharedList::~SharedList() {
    sender_.reset();
    list_.close();
    list_.setProvider(listProvider_);
    list_.setDatabase(listDatabase_);
}

void SharedList::configure(Connection& c) const {
    pointAt(server_, c);
}

QString SharedList::location() const {
    const QString host = server_.host.isEmpty() ? QStringLiteral("localhost") : server_.host;
    const QString port = server_.port > 0 ? u':' + QString::number(server_.port) : QString();
    return QStringLiteral("サーバー %1%2 のデータベース %3（共有の点検リスト）")
        .arg(host, port, server_.database);
}

void SharedList::createTables() {
    list_.execute(CreateList);
    list_.execute(CreateSent);
}

void SharedList::clear() {
    // Waits for the other PCs' scans under way, which then land before the clearing.
    list_.execute(QStringLiteral("TRUNCATE TABLE chkTBL"));
}

std::vector<SharedList::Row> SharedList::rowsAfter(qint64 SNo) {
    Statement& st =
        list_.cached(QStringLiteral("SELECT SNo, Book_ID FROM chkTBL WHERE SNo > ? ORDER BY SNo"));
    st.bind(1, QVariant(qlonglong(SNo)));
    std::vector<Row> rows;
    while (st.step())
        rows.push_back({st.columnInt64(0), st.columnIsNull(1)
                                               ? std::nullopt
                                               : std::optional<qint64>(st.columnInt64(1))});
    st.reset();
    return rows;
}

qint64 SharedList::countUpTo(qint64 SNo) {
    return number(QStringLiteral("SELECT COUNT(*) FROM chkTBL WHERE SNo <= ?"), SNo);
}

qint64 SharedList::highest() {
    return number(QStringLiteral("SELECT COALESCE(MAX(SNo), 0) FROM chkTBL WHERE SNo > ?"), 0);
}

qint64 SharedList::number(const QString& sql, qint64 SNo) {
    Statement& st = list_.cached(sql);
    st.bind(1, QVariant(qlonglong(SNo)));
    const qint64 n = st.step() ? st.columnInt64(0) : 0;
    st.reset();
    return n;
}

qint64 SharedList::send(std::optional<qint64> bookId) {
    const ScanQueue::Entry scan{client_, ++seq_, bookId};
    if (online_ && queue_.waiting().empty()) {
        try {
            return DeliverScan(list_, scan);
        } catch (const ConnectionLost&) {
            // Perhaps stored all the same, its answer lost: the sender finds out. Offline
            // first: a queue that cannot be written (a full disk) must not leave the list
            // sending on a connection it has lost.
            goOffline();
            try {
                queue_.add(scan);
            } catch (const DbError& e) {
                throw DbError(
                    e.message() +
                    QStringLiteral("\nこの読み取りがサーバーに届いたかどうかは分かりません。"
                                   "読み直す前に、サーバーにつながってから一覧で"
                                   "確かめてください。"));
            }
            return 0;
        }
    }
    queue_.add(scan);
    sender_->wake();
    return 0;
}

int SharedList::waiting() const {
    return queue_.count();
}

void SharedList::goOffline() {
    online_ = false;
    sender_->probe();
}

bool SharedList::serverAnswers() const {
    return sender_->answered();
}
