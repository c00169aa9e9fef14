#include "check/ServerWorker.h"

#include "check/ScanOrigin.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/ServerErrors.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>

namespace {

// Scans sent in one pass before the queue notes them sent: a crash in between only sends
// them again, which the server recognises.
constexpr size_t Batch = 200;

// The queue file failed, not the server.
class QueueFault : public DbError {
public:
    explicit QueueFault(const QString& message) : DbError(message) {}
};

template <typename Work> auto onQueue(Work work) {
    try {
        return work();
    } catch (const DbError& e) {
        throw QueueFault(e.message());
    }
}

void run(Connection& c, const QString& sql, std::initializer_list<QVariant> values = {}) {
    Statement& st = c.cached(sql);
    int i = 1;
    for (const QVariant& v : values)
        st.bind(i++, v);
    st.step();
    st.reset();
}

} // namespace

void CreateListTables(Connection& c) {
    c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (SNo INT NOT NULL AUTO_INCREMENT "
                             "PRIMARY KEY, Book_ID INT NULL)")
                  .arg(c.sqlTable(QStringLiteral("chkTBL"))));
    c.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (client CHAR(32) NOT NULL, seq BIGINT "
                             "NOT NULL, PRIMARY KEY (client, seq))")
                  .arg(c.sqlTable(QStringLiteral("chkSent"))));
    ScanOrigin::createTable(c); // ours: a login that may not make it keeps the list without it
}

qint64 DeliverScan(Connection& server, const ScanQueue::Entry& scan) {
    return DeliverScans(server, {&scan, 1}).front();
}

std::vector<qint64> DeliverScans(Connection& server, std::span<const ScanQueue::Entry> scans) {
    std::vector<qint64> rows(scans.size(), 0);
    if (scans.empty())
        return rows;
    server.allOrNothing([&] {
        std::fill(rows.begin(), rows.end(), 0);
        // chkSent keeps one mark per session: its latest scan the server has. A session's
        // scans are sent strictly in order, so one at or below the mark is here already. The
        // mark is read under lock, so two senders of one session take turns.
        const QString sent = server.sqlTable(QStringLiteral("chkSent"));
        const QVariant client = QString::fromLatin1(scans.front().client);
        Statement& mark = server.cached(
            QStringLiteral("SELECT seq FROM %1 WHERE client = ? ORDER BY seq DESC LIMIT 1 "
                           "FOR UPDATE")
                .arg(sent));
        mark.bind(1, client);
        const qint64 marked = mark.step() ? mark.columnInt64(0) : 0;
        mark.reset();
        const QString insertRow = QStringLiteral("INSERT INTO %1(Book_ID) VALUES (?)")
                                      .arg(server.sqlTable(QStringLiteral("chkTBL")));
        qint64 last = 0;
        for (size_t i = 0; i < scans.size(); ++i) {
            const ScanQueue::Entry& scan = scans[i];
            if (scan.seq <= marked)
                continue; // sent before: its answer got lost on the way
            run(server, insertRow, {scan.bookId ? QVariant(qlonglong(*scan.bookId)) : QVariant()});
            rows[i] = server.lastInsertRowId();
            ScanOrigin::record(server, rows[i], scan.client, scan.at); // whose walk, and when
            last = scan.seq;
        }
        if (last == 0)
            return;
        run(server, QStringLiteral("INSERT INTO %1(client, seq) VALUES (?, ?)").arg(sent),
            {client, qlonglong(last)});
        try {
            run(server, QStringLiteral("DELETE FROM %1 WHERE client = ? AND seq < ?").arg(sent),
                {client, qlonglong(last)});
        } catch (const DbError& e) {
            // A login without the right to delete keeps every mark, as before: more rows,
            // the same answer. Only that statement is undone.
            if (failureOf(e) != ServerFailure::Refused)
                throw;
        }
    });
    return rows;
}

namespace {

using Status = ServerWorker::Status;

// Sends what waits; returns when the queue is empty (answered) or the owner stops the sender.
// Deliveries go back to the owner's thread, as the queue file has noted them.
using Told = std::function<void(const std::vector<ScanQueue::Entry>&, const std::vector<qint64>&)>;

void sendWaiting(ServerThread::Control& control, ScanQueue& queue, Connection& server,
                 ServerWorker::State& state, const Told& delivered) {
    std::vector<ScanQueue::Entry> waiting = onQueue([&] { return queue.waiting(); });
    if (waiting.empty() && state.answered)
        return; // nothing to send, and the server was there last time
    ++state.attempts;
    server.open();
    if (waiting.empty())
        // A session can be open on a lost server; the list's tables are made when missing.
        server.execute(QStringLiteral("SELECT 1 FROM %1, %2 WHERE 1 = 0")
                           .arg(server.sqlTable(QStringLiteral("chkTBL")),
                                server.sqlTable(QStringLiteral("chkSent"))));
    while (!waiting.empty()) {
        // The first scans of one session, in one transaction.
        size_t n = 1;
        while (n < std::min(waiting.size(), Batch) && waiting[n].client == waiting[0].client)
            ++n;
        const std::vector<ScanQueue::Entry> sent(waiting.begin(),
                                                 waiting.begin() + std::ptrdiff_t(n));
        const std::vector<qint64> rows = DeliverScans(server, sent);
        onQueue([&] {
            queue.markSent(sent);
            return 0;
        });
        if (delivered)
            delivered(sent, rows);
        if (control.stopping())
            return;
        waiting = onQueue([&] { return queue.waiting(); });
    }
    state.answered = true;
}

// One pass: what waits is sent, missing list tables made once, and what held it back noted.
void attempt(ServerThread::Control& control, ScanQueue& queue, Connection& server,
             ServerWorker::State& state, const Told& delivered) {
    using Kind = Status::Kind;
    for (bool tablesMade = false;;) {
        try {
            sendWaiting(control, queue, server, state, delivered);
            state.set({}, false);
            return;
        } catch (const QueueFault& e) {
            // Sending again would only send the same scans again.
            state.answered = false;
            state.set({Kind::QueueFault, e.message()}, true);
            return;
        } catch (const DbError& e) {
            state.answered = false;
            ServerFailure failure = failureOf(e);
            QString reason = e.message();
            if (failure == ServerFailure::MissingTable && !tablesMade) {
                tablesMade = true;
                try {
                    CreateListTables(server);
                    continue;
                } catch (const DbError& made) {
                    failure = failureOf(made);
                    reason = made.message();
                }
            }
            // A new session next time: rights granted meanwhile reach new sessions for sure.
            server.close();
            state.set({failure == ServerFailure::Lost ? Kind::Unreachable : Kind::Refused, reason},
                      failure == ServerFailure::Refused || failure == ServerFailure::MissingTable);
            return;
        } catch (const std::exception& e) {
            state.answered = false;
            server.close();
            state.set({Kind::Unreachable, QString::fromLocal8Bit(e.what())}, false);
            return;
        }
    }
}

} // namespace

void ServerWorker::State::set(Status s, bool slowly) {
    const std::lock_guard lock(mutex);
    status = std::move(s);
    slow = slowly;
}

bool ServerWorker::State::waitsLong() const {
    const std::lock_guard lock(mutex);
    return slow;
}

ServerWorker::ServerWorker(std::shared_ptr<ScanQueue> queue, Configure configure, QObject* receiver,
                           Pace pace, Delivered delivered)
    : state_(std::make_shared<State>()),
      thread_([queue = std::move(queue), configure = std::move(configure), receiver, pace,
               delivered = std::move(delivered), state = state_](ServerThread::Control& control) {
          // The owner is reached only while not stopping (it stops the worker before it goes),
          // and on its own thread, where it is destroyed.
          const auto reply = [&](std::function<void()> answer) {
              if (receiver && answer)
                  control.unlessStopping([&] {
                      QMetaObject::invokeMethod(receiver, std::move(answer), Qt::QueuedConnection);
                  });
          };
          const Told told = [&](const std::vector<ScanQueue::Entry>& sent,
                                const std::vector<qint64>& rows) {
              if (delivered)
                  reply([delivered, sent, rows] { delivered(sent, rows); });
          };
          Connection server(QStringLiteral("ServerWorker"), QStringLiteral("MySQL"));
          configure(server);
          const WatchedConnection watched(control, server);
          // The first pass runs at once: a queue left from before is sent.
          for (bool first = true;
               first || control.wait(state->waitsLong() ? pace.refused : pace.retry);
               first = false) {
              if (control.stopping())
                  return;
              attempt(control, *queue, server, *state, told);
              for (;;) {
                  Job job;
                  {
                      const std::lock_guard lock(state->mutex);
                      if (state->jobs.empty())
                          break;
                      job = std::move(state->jobs.front());
                      state->jobs.pop_front();
                  }
                  if (control.stopping())
                      return;
                  reply(job(server));
              }
          }
      }) {}

void ServerWorker::wake() {
    thread_.control().notify();
}

void ServerWorker::probe() {
    state_->answered = false;
    wake();
}

ServerWorker::Status ServerWorker::status() const {
    const std::lock_guard lock(state_->mutex);
    return state_->status;
}

void ServerWorker::post(Job job) {
    {
        const std::lock_guard lock(state_->mutex);
        state_->jobs.push_back(std::move(job));
    }
    wake();
}
