#pragma once

#include "check/ScanQueue.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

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
// of its own: when woken, and every few seconds while scans wait or the server was not
// reached. Missing list tables it makes, and tries once more. What the server refuses (the
// login, a right, a read-only server) or a queue file that cannot be written is tried again
// only when woken or after a long pause, not every few seconds. The window never waits for it.
class ScanSender {
public:
    using Configure = std::function<void(Connection&)>;
    using Pace = SendPace;
    // What held back the scans at the last attempt.
    struct Status {
        enum class Kind { None, Unreachable, Refused, QueueFault } kind = Kind::None;
        QString reason; // the server's text, or the queue file's error
    };
    // `configure` points the sender's connection at the server; it runs on the sender's thread.
    ScanSender(ScanQueue& queue, Configure configure, Pace pace = {});
    // Stops after the scan being sent; the queue keeps the rest.
    ~ScanSender();
    ScanSender(const ScanSender&) = delete;
    ScanSender& operator=(const ScanSender&) = delete;

    // Sends now rather than at the next retry.
    void wake();
    // True when the last attempt reached the server and left no scan waiting.
    bool answered() const { return answered_; }
    // Forgets that the server answered and tries it at once: answered() tells the outcome.
    void probe();
    // Thread-safe.
    Status status() const;
    // Notes a refusal met outside the sender (a scan sent at once), and tries again now.
    void refused(const QString& reason);
    // Attempts that went to the server (or to the queue file), for tests.
    int attempts() const { return attempts_; }

private:
    void run();
    // Waits for a wake or the retry time; false when the sender is to stop.
    bool waitForWork();
    void attempt(Connection& server);
    void sendWaiting(Connection& server);
    void setStatus(Status status, bool slow);

    ScanQueue& queue_;
    Configure configure_;
    const Pace pace_;
    std::atomic<bool> answered_ = false;
    std::atomic<int> attempts_ = 0;
    Status status_;     // under mutex_
    bool slow_ = false; // under mutex_: the next attempt waits for a wake or pace_.refused
    mutable std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = true; // the first pass runs at once: a queue left from before is sent
    bool stop_ = false;
    std::thread thread_; // last: started once everything above is ready
};
