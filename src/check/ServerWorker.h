#pragma once

#include "check/ScanQueue.h"
#include "check/ServerThread.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

class QObject;

class Connection;

// Stores one scan in the shared list on the server unless the server has it already: the row
// of chkTBL, its walker and time in chkScan and the scan's mark in chkSent go in one
// transaction, so a scan sent again after an answer that got lost is recognised and skipped.
// Returns the row's SNo, or 0 when the server had the scan.
qint64 DeliverScan(Connection& server, const ScanQueue::Entry& scan);
// The same for scans of one session in the order of their seq, in one transaction: the SNo of
// each, 0 for one the server had.
std::vector<qint64> DeliverScans(Connection& server, std::span<const ScanQueue::Entry> scans);

// Makes the shared list's tables on a server database when they are missing: chkTBL in the
// list's layout on a PC, chkSent (the server's marks of what it has of each session) and
// chkScan (ScanOrigin). Tables are named as they are stored, so a list made in another case is
// used, not made a second time.
void CreateListTables(Connection& server);

// How long the worker waits before it sends again, unless woken.
struct SendPace {
    std::chrono::milliseconds retry{2000};    // after the server was not reached
    std::chrono::milliseconds refused{60000}; // after a refusal or a queue fault
};

// The shared list's one thread on the server, with a connection and a view of the queue file
// of its own. It sends the scans of the queue, oldest first: when woken, and every few seconds
// while scans wait or the server was not reached; missing list tables it makes, and tries once
// more. What the server refuses (the login, a right, a read-only server) or a queue file that
// cannot be written is tried again only when woken or after a long pause, not every few
// seconds. After each pass it runs the jobs posted to it, in order, on the same connection:
// what the server has of this PC's scans is sent before anything is read. Its owner never
// waits for it, not even to close.
class ServerWorker {
public:
    using Configure = std::function<void(Connection&)>;
    using Pace = SendPace;
    // What held back the scans at the last attempt.
    struct Status {
        enum class Kind { None, Unreachable, Refused, QueueFault } kind = Kind::None;
        QString reason; // the server's text, or the queue file's error
    };
    // What the worker's thread and its owner share; the thread may outlive the worker.
    struct State {
        std::atomic<bool> answered = false;
        std::atomic<int> attempts = 0;
        mutable std::mutex mutex;
        Status status;     // under mutex
        bool slow = false; // under mutex: the next attempt waits for a wake or Pace::refused
        std::deque<std::function<std::function<void()>(Connection&)>> jobs; // under mutex
        void set(Status s, bool slowly);
        bool waitsLong() const;
    };
    // Told on `receiver`'s thread of the scans delivered in one transaction, after the queue
    // file noted them: the scans and their rows' SNo (0 where the server had one already).
    using Delivered = std::function<void(const std::vector<ScanQueue::Entry>& sent,
                                         const std::vector<qint64>& rows)>;
    // Work on the worker's connection; what it returns runs on `receiver`'s thread.
    using Job = std::function<std::function<void()>(Connection&)>;

    // Sends the scans of `queue`, a view of the queue file of the worker's own (it may outlive
    // the worker). `configure` points the worker's connection at the server; it runs on the
    // worker's thread. Deliveries and the jobs' answers reach `receiver` (none: they are
    // dropped) while the worker lives: its owner is `receiver` or lives on its thread.
    ServerWorker(std::shared_ptr<ScanQueue> queue, Configure configure, QObject* receiver = nullptr,
                 Pace pace = {}, Delivered delivered = {});
    // Stops at once, also in the middle of a server call; the queue file keeps what was not
    // sent, and a scan sent but not yet noted is recognised by the server when sent again.
    ~ServerWorker() = default;
    ServerWorker(const ServerWorker&) = delete;
    ServerWorker& operator=(const ServerWorker&) = delete;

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
    // Runs `job` on the worker's thread with its connection, after the scans waiting were
    // sent (or could not be); it catches what it throws. Jobs still waiting when the worker goes
    // are dropped, and so are the answers of those under way.
    void post(Job job);

private:
    std::shared_ptr<State> state_;
    ServerThread thread_; // last: started once everything above is ready
};
