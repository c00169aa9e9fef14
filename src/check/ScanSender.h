#pragma once

#include "check/ScanQueue.h"

#include <atomic>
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

// Sends the scans of a queue to the server in the background, oldest first, on a connection
// of its own: when woken, and every few seconds while scans wait or the server was not
// reached. The window never waits for it.
class ScanSender {
public:
    using Configure = std::function<void(Connection&)>;
    // `configure` points the sender's connection at the server; it runs on the sender's thread.
    ScanSender(ScanQueue& queue, Configure configure);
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

    static constexpr int RetrySeconds = 2;

private:
    void run();
    // Waits for a wake or the retry time; false when the sender is to stop.
    bool waitForWork();
    void sendWaiting(Connection& server);

    ScanQueue& queue_;
    Configure configure_;
    std::atomic<bool> answered_ = false;
    std::mutex mutex_;
    std::condition_variable wakeUp_;
    bool woken_ = true; // the first pass runs at once: a queue left from before is sent
    bool stop_ = false;
    std::thread thread_; // last: started once everything above is ready
};
