#pragma once

#include "check/ScanQueue.h"
#include "check/ServerThread.h"

#include <atomic>
#include <functional>
#include <memory>

class Connection;

// Stores one scan in the shared list on the server unless the server has it already: the row
// of chkTBL and the scan's mark in chkSent go in one transaction, so a scan sent again after
// an answer that got lost is recognised and skipped. Returns the row's SNo, or 0 when the
// server had the scan.
qint64 DeliverScan(Connection& server, const ScanQueue::Entry& scan);

// Sends the scans of a queue to the server in the background, oldest first, on a connection
// and a view of the queue file of its own: when woken, and every few seconds while scans wait
// or the server was not reached. The window never waits for it, not even to close.
class ScanSender {
public:
    using Configure = std::function<void(Connection&)>;
    // `configure` points the sender's connection at the server; it runs on the sender's thread.
    ScanSender(const QString& queueFile, Configure configure);
    // Stops at once, also in the middle of a server call; the queue file keeps what was not
    // sent, and a scan sent but not yet noted is recognised by the server when sent again.
    ~ScanSender() = default;
    ScanSender(const ScanSender&) = delete;
    ScanSender& operator=(const ScanSender&) = delete;

    // Sends now rather than at the next retry.
    void wake();
    // True when the last attempt reached the server and left no scan waiting.
    bool answered() const { return *answered_; }
    // Forgets that the server answered and tries it at once: answered() tells the outcome.
    void probe();

    static constexpr int RetrySeconds = 2;

private:
    // Shared with the thread, which may outlive the sender after a stop.
    std::shared_ptr<std::atomic<bool>> answered_;
    ServerThread thread_; // last: started once everything above is ready
};
