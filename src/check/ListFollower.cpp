#include "check/ListFollower.h"

#include "check/SharedList.h"
#include "data/Connection.h"

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <mutex>
#include <optional>

struct ListFollower::Mailbox {
    std::mutex mutex;
    std::optional<Request> pending;
};

namespace {

ListFollower::Result read(Connection& c, const ListFollower::Request& r) {
    ListFollower::Result result;
    result.request = r;
    result.rows = CheckStorage::rowsAfter(c, r.from);
    if (r.generation)
        result.generation = SharedList::generationOn(c);
    if (r.fingerprint) {
        result.fingerprintSNo =
            std::max(r.lastSNo, result.rows.empty() ? 0 : result.rows.back().SNo);
        result.fingerprint = SharedList::fingerprintOn(c, r.checkedSNo, result.fingerprintSNo);
    }
    return result;
}

} // namespace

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
                  r.swap(mailbox->pending);
              }
              if (!r)
                  continue;
              Result result;
              try {
                  result = read(server, *r);
              } catch (const std::exception&) {
                  result = {};
                  result.request = *r;
                  result.failed = true;
                  server.close(); // a new session next time
              }
              // The receiver is reached only while not stopping (it stops the follower before
              // it goes), and the follower only on the receiver's thread, where it is destroyed.
              control.unlessStopping([&] {
                  QMetaObject::invokeMethod(
                      receiver,
                      [self, result] {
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
