#pragma once

#include "tablet/TabletScan.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// Where the tablets' scans wait for the window's thread, which owns the check list. A server
// thread hands a scan in and waits for its answer; the window's thread takes the scans in the
// order they came and answers each once the list holds it. A scan not taken within the wait is
// withdrawn, never recorded later; one taken is always answered.
class TabletDesk {
public:
    struct Job {
        TabletScan scan;
        enum class State { Waiting, Taken, Answered, Withdrawn } state = State::Waiting;
        TabletAnswer answer;
    };

    // `wake` is called (from any thread, with the desk's lock held, so keep it short: post an
    // event) when a scan comes in while none waited.
    explicit TabletDesk(std::function<void()> wake);

    // A server thread: the answer, or nothing when the scan was not taken within `wait` or the
    // desk is closed.
    std::optional<TabletAnswer> submit(const TabletScan& scan, std::chrono::milliseconds wait);

    // The window's thread: the oldest waiting scan, now taken; null when none waits.
    std::shared_ptr<Job> take();
    void answer(const std::shared_ptr<Job>& job, const TabletAnswer& answer);
    bool waiting() const;

    // No more scans taken; every waiting one is withdrawn and its server thread told at once.
    void close();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Job>> jobs_;
    std::function<void()> wake_;
    bool open_ = true;
    bool woken_ = false; // a wake is on its way and no take() came since
};
