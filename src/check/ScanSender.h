#pragma once

#include "check/ScanQueue.h"
#include "check/ServerThread.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

class Connection;

// Stores one scan in the shared list on the server unless the server has it already: the row
// of chkTBL and the scan's mark in chkSent go in one transaction, so a scan sent again after
// an answer that got lost is recognised and skipped. Returns the row's SNo, or 0 when the
// server had the scan.
qint64 DeliverScan(Connection& server, const ScanQueue::Entry& scan);

// How long the sender waits before it tries again, unless woken.
struct SendPace {
    std::chrono::milliseconds retry{2000};    // after the server was not reached
    std::chrono::milliseconds refused{60000}; // after a refusal or a queue fault
};

// Sends the scans of a queue to the server in the background, oldest first, on a connection
// and a view of the queue file of its own: when woken, and every few seconds while scans wait
// or the server was not reached. Missing list tables it makes, and tries once more. What the
// server refuses (the login, a right, a read-only server) or a queue file that cannot be
// written is tried again only when woken or after a long pause, not every few seconds. The
// window never waits for it, not even to close.
class ScanSender {
public:
    using Configure = std::function<void(Connection&)>;
    using Pace = SendPace;
    // What held back the scans at the last attempt.
    struct Status {
        enum class Kind { None, Unreachable, Refused, QueueFault } kind = Kind::None;
        QString reason; // the server's text, or the queue file's error
    };
    // What the sender's thread and its owner share; the thread may outlive the sender.
    struct State {
        std::atomic<bool> answered = false;
        std::atomic<int> attempts = 0;
        mutable std::mutex mutex;
        Status status;     // under mutex
        bool slow = false; // under mutex: the next attempt waits for a wake or Pace::refused
        void set(Status s, bool slowly);
        bool waitsLong() const;
    };

    // Sends the scans of `queue`, a view of the queue file of the sender's own (it may outlive
    // the sender). `configure` points the sender's connection at the server; it runs on the
    // sender's thread.
    ScanSender(std::shared_ptr<ScanQueue> queue, Configure configure, Pace pace = {});
    // Stops at once, also in the middle of a server call; the queue file keeps what was not
    // sent, and a scan sent but not yet noted is recognised by the server when sent again.
    ~ScanSender() = default;
    ScanSender(const ScanSender&) = delete;
    ScanSender& operator=(const ScanSender&) = delete;

    // Sends now rather than at the next retry.
    void wake();
    // True when the last attempt reached the server and left no scan waiting.
    bool answered() const { return state_->answered; }
    // Forgets that the server answered and tries it at once: answered() tells the outcome.
    void probe();
    // Thread-safe.
    Status status() const;
    // Attempts that went to the server (or to the queue file), for tests.
    int attempts() const { return state_->attempts; }

private:
    std::shared_ptr<State> state_;
    ServerThread thread_; // last: started once everything above is ready
};
