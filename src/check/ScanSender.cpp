#include "check/ScanSender.h"

#include "check/ScanOrigin.h"
#include "data/Connection.h"
#include "data/DbError.h"

namespace {

// Scans sent in one pass before the queue notes them sent: a crash in between only sends
// them again, which the server recognises.
constexpr size_t Batch = 200;

void run(Connection& c, const QString& sql, std::initializer_list<QVariant> values = {}) {
    Statement& st = c.cached(sql);
    int i = 1;
    for (const QVariant& v : values)
        st.bind(i++, v);
    st.step();
    st.reset();
}

} // namespace

qint64 DeliverScan(Connection& server, const ScanQueue::Entry& scan) {
    qint64 SNo = 0;
    server.allOrNothing([&] {
        run(server,
            QStringLiteral("INSERT IGNORE INTO %1(client, seq) VALUES (?, ?)")
                .arg(server.sqlTable(QStringLiteral("chkSent"))),
            {QString::fromLatin1(scan.client), QVariant(qlonglong(scan.seq))});
        if (server.changes() == 0)
            return; // sent before: its answer got lost on the way
        run(server,
            QStringLiteral("INSERT INTO %1(Book_ID) VALUES (?)")
                .arg(server.sqlTable(QStringLiteral("chkTBL"))),
            {scan.bookId ? QVariant(qlonglong(*scan.bookId)) : QVariant()});
        SNo = server.lastInsertRowId();
        ScanOrigin::record(server, SNo, scan.client); // which PC, for its shelf runs
    });
    return SNo;
}

ScanSender::ScanSender(ScanQueue& queue, Configure configure)
    : queue_(queue), configure_(std::move(configure)), thread_([this] { run(); }) {}

ScanSender::~ScanSender() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    thread_.join();
}

void ScanSender::wake() {
    {
        const std::lock_guard lock(mutex_);
        woken_ = true;
    }
    wakeUp_.notify_all();
}

void ScanSender::probe() {
    answered_ = false;
    wake();
}

bool ScanSender::waitForWork() {
    std::unique_lock lock(mutex_);
    wakeUp_.wait_for(lock, std::chrono::seconds(RetrySeconds), [this] { return woken_ || stop_; });
    woken_ = false;
    return !stop_;
}

void ScanSender::run() {
    Connection server(QStringLiteral("ScanSender"), QStringLiteral("MySQL"));
    configure_(server);
    while (waitForWork()) {
        try {
            sendWaiting(server);
        } catch (const std::exception&) {
            // Not reached, or refused for now: the scans stay queued for the next attempt.
            answered_ = false;
            server.close();
        }
    }
}

void ScanSender::sendWaiting(Connection& server) {
    std::vector<ScanQueue::Entry> waiting = queue_.waiting();
    if (waiting.empty() && answered_)
        return; // nothing to send, and the server was there last time
    server.open();
    if (waiting.empty())
        server.execute(QStringLiteral("SELECT 1")); // a session can be open on a lost server
    while (!waiting.empty()) {
        std::vector<ScanQueue::Entry> sent;
        for (const ScanQueue::Entry& scan : waiting) {
            DeliverScan(server, scan);
            sent.push_back(scan);
            if (sent.size() == Batch)
                break;
        }
        queue_.markSent(sent);
        {
            const std::lock_guard lock(mutex_);
            if (stop_)
                return;
        }
        waiting = queue_.waiting();
    }
    answered_ = true;
}
