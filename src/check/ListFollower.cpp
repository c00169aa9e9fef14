/*
 * Reads a shared list on a worker thread and brings each result back to the receiver's thread.
 * request() puts one Request in the mailbox and wakes the worker, which takes it, runs read() on
 * its own connection and queues a call that clears busy_ and then runs done_. The mailbox is
 * shared under its mutex; busy_ and started_ have no lock, so request() belongs on the receiver's
 * thread.
 */
#include "check/ListFollower.h"

#include "check/SharedList.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <mutex>
#include <optional>

// Owned by the follower and by the thread's function together, so it stays valid for a worker
// still waiting on the server after the follower is gone.
struct ListFollower::Mailbox {
    std::mutex mutex;
    std::optional<Request> pending;
};

namespace {

// The library as a scan reads it; a library that cannot be read leaves the list usable.
void readLibrary(Connection& c, ListFollower::Opening& o) {
    using namespace LibraryBook;
    try {
        const QSet<QString> columns = ColumnsOf(c, TableName);
        if (!columns.contains(Key.toLower())) {
            o.library.problem = columns.isEmpty() ? LibraryState::Problem::NoTable
                                                  : LibraryState::Problem::NoKeyColumn;
            return;
        }
        ReadLibraryRows(c, columns, true,
                        [&](LibraryRow&& book) { o.books.push_back(std::move(book)); });
    } catch (const ConnectionLost&) {
        // A lost connection fails the whole reading through read(), rather than passing for an
        // opening whose library has a problem.
        throw;
    } catch (const std::exception&) {
        // Rows read before the error are dropped: an opening holds the whole library or no books
        // and the reason.
        o.books.clear();
        o.library = LibraryState::ofCurrentError();
    }
}

ListFollower::Result readOrThrow(Connection& c, ListFollower::Request r) {
    ListFollower::Result result;
    std::shared_ptr<ListFollower::Opening> opening;
    if (r.open) {
        // Before anything is read: on a server a CREATE statement ends the reading's snapshot.
        opening = std::make_shared<ListFollower::Opening>();
        SharedList::createTables(c);
        opening->hasGeneration = SharedList::createGeneration(c);
        opening->listLayout = c.tableLayout(QStringLiteral("chkTBL"));
        // An opening starts from 0 whatever numbers came with the request; result.request carries
        // these changed values back.
        r.from = r.lastSNo = r.checkedSNo = 0;
        r.generation = opening->hasGeneration;
        r.fingerprint = true;
    }
    result.request = r;
    if (r.generation) // first: a clearing from now on is noticed
        result.generation = SharedList::generationOn(c);
    result.rows = CheckStorage::rowsAfter(c, r.from);
    if (r.fingerprint) {
        // With lastSNo 40 and new rows up to 43 the sum covers 43; with no new rows it stays at
        // 40.
        result.fingerprintSNo =
            std::max(r.lastSNo, result.rows.empty() ? 0 : result.rows.back().SNo);
        result.fingerprint = SharedList::fingerprintOn(c, r.checkedSNo, result.fingerprintSNo);
    }
    if (opening) {
        readLibrary(c, *opening);
        result.opening = std::move(opening);
    }
    return result;
}

} // namespace

ListFollower::Result ListFollower::read(Connection& c, const Request& r) {
    try {
        return readOrThrow(c, r);
    } catch (const std::exception& e) {
        Result result;
        result.request = r;
        result.failed = true;
        // A lost connection leaves the refusal empty, which is how the receiver tells it from a
        // server that answered and refused.
        if (const auto* refused = dynamic_cast<const DbError*>(&e);
            refused && !dynamic_cast<const ConnectionLost*>(&e))
            result.refusal = refused->message();
        c.close(); // a new session next time
        return result;
    }
}

ListFollower::ListFollower(Configure configure, QObject* receiver, Done done)
    : self_(std::make_shared<ListFollower*>(this)), mailbox_(std::make_shared<Mailbox>()),
      done_(std::move(done)),
      thread_([mailbox = mailbox_, configure = std::move(configure), receiver,
               self = std::weak_ptr<ListFollower*>(self_)](ServerThread::Control& control) {
          Connection server(QStringLiteral("ListFollower"), QStringLiteral("MySQL"));
          configure(server);
          const WatchedConnection watched(control, server);
          while (control.wait(std::chrono::hours(1))) {
              std::optional<Request> r;
              {
                  const std::lock_guard lock(mailbox->mutex);
                  // The swap empties the mailbox, so a request is read once, and the lock is
                  // released before the slow reading begins.
                  r.swap(mailbox->pending);
              }
              if (!r)
                  continue;
              const Result result = read(server, *r);
              // The receiver is reached only while not stopping (it stops the follower before
              // it goes), and the follower only on the receiver's thread, where it is destroyed.
              control.unlessStopping([&] {
                  QMetaObject::invokeMethod(
                      receiver,
                      [self, result] {
                          // The lock fails once the follower and its self_ are destroyed. busy_ is
                          // cleared before done_ runs, so done_ can ask for the next reading at
                          // once.
                          if (const auto follower = self.lock()) {
                              (*follower)->busy_ = false;
                              (*follower)->done_(result);
                          }
                      },
                      Qt::QueuedConnection);
              });
          }
      }) {}

bool ListFollower::request(const Request& r) {
    if (busy_)
        return false;
    {
        const std::lock_guard lock(mailbox_->mutex);
        mailbox_->pending = r;
    }
    busy_ = true;
    started_.start();
    thread_.control().notify();
    return true;
}
