/*
 * Passes scans between threads through a queue of shared jobs, where a job's state, changed only
 * under the mutex, decides who may still act on it. submit() queues a job and blocks; take() and
 * answer() move it on; close() releases those still waiting.
 */
#include "tablet/TabletDesk.h"

TabletDesk::TabletDesk(std::function<void()> wake) : wake_(std::move(wake)) {}

std::optional<TabletAnswer> TabletDesk::submit(const TabletScan& scan,
                                               std::chrono::milliseconds wait) {
    auto job = std::make_shared<Job>();
    job->scan = scan;
    std::unique_lock lock(mutex_);
    if (!open_)
        return std::nullopt;
    jobs_.push_back(job);
    // One wake serves a burst: three scans queued before the next take() call wake_ once.
    if (!woken_ && wake_) {
        woken_ = true;
        wake_();
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    changed_.wait_until(lock, deadline, [&] { return job->state != Job::State::Waiting; });
    if (job->state == Job::State::Waiting) {
        job->state = Job::State::Withdrawn; // take() skips it: never recorded after this
        std::erase(jobs_, job);
        return std::nullopt;
    }
    // Taken: the window's thread is recording it now and answers shortly.
    changed_.wait(lock, [&] { return job->state != Job::State::Taken; });
    if (job->state != Job::State::Answered)
        return std::nullopt;
    return job->answer;
}

std::shared_ptr<TabletDesk::Job> TabletDesk::take() {
    const std::lock_guard lock(mutex_);
    // Cleared even when nothing is queued, so the next scan wakes the window again.
    woken_ = false;
    while (open_ && !jobs_.empty()) {
        auto job = jobs_.front();
        jobs_.pop_front();
        if (job->state == Job::State::Waiting) {
            job->state = Job::State::Taken;
            return job;
        }
    }
    return nullptr;
}

void TabletDesk::answer(const std::shared_ptr<Job>& job, const TabletAnswer& answer) {
    {
        const std::lock_guard lock(mutex_);
        job->answer = answer;
        job->state = Job::State::Answered;
    }
    changed_.notify_all();
}

bool TabletDesk::waiting() const {
    const std::lock_guard lock(mutex_);
    return open_ && !jobs_.empty();
}

void TabletDesk::close() {
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
        // wake_ runs only under this lock, so it is never called once close() has returned.
        wake_ = nullptr;
        // A taken job has left the queue and is not withdrawn: its submit() still waits for
        // answer().
        for (const auto& job : jobs_)
            if (job->state == Job::State::Waiting)
                job->state = Job::State::Withdrawn;
        jobs_.clear();
    }
    changed_.notify_all();
}
