#include "check/ScanSender.h"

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
    });
    return SNo;
}

namespace {

// Sends what waits; returns when the queue is empty (answered) or the owner stops the sender.
void sendWaiting(ServerThread::Control& control, ScanQueue& queue, Connection& server,
                 std::atomic<bool>& answered) {
    std::vector<ScanQueue::Entry> waiting = queue.waiting();
    if (waiting.empty() && answered)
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
        queue.markSent(sent);
        if (control.stopping())
            return;
        waiting = queue.waiting();
    }
    answered = true;
}

} // namespace

ScanSender::ScanSender(const QString& queueFile, Configure configure)
    : answered_(std::make_shared<std::atomic<bool>>(false)),
      thread_([file = queueFile, configure = std::move(configure),
               answered = answered_](ServerThread::Control& control) {
          ScanQueue queue(file);
          Connection server(QStringLiteral("ScanSender"), QStringLiteral("MySQL"));
          configure(server);
          const WatchedConnection watched(control, server);
          // The first pass runs at once: a queue left from before is sent.
          for (bool first = true; first || control.wait(std::chrono::seconds(RetrySeconds));
               first = false) {
              if (control.stopping())
                  return;
              try {
                  sendWaiting(control, queue, server, *answered);
              } catch (const std::exception&) {
                  // Not reached, or refused for now: the scans stay queued for the next attempt.
                  *answered = false;
                  server.close();
              }
          }
      }) {}

void ScanSender::wake() {
    thread_.control().notify();
}

void ScanSender::probe() {
    *answered_ = false;
    wake();
}
