/*
 * Runs work on its own thread and shares a Control with it, whose mutex guards the flags and the
 * watched connection. stop() sets stop_, cancels that connection and wakes a waiting thread, then
 * joins or detaches depending on done_.
 */
#include "check/ServerThread.h"

#include "data/Connection.h"

bool ServerThread::Control::wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // A notify() that came before the wait ends it at once; several in between count as one.
    wake_.wait_for(lock, timeout, [this] { return notified_ || stop_; });
    notified_ = false;
    return !stop_;
}

void ServerThread::Control::notify() {
    {
        const std::lock_guard lock(mutex_);
        notified_ = true;
    }
    wake_.notify_all();
}

bool ServerThread::Control::stopping() const {
    const std::lock_guard lock(mutex_);
    return stop_;
}

void ServerThread::Control::watch(Connection* c) {
    const std::lock_guard lock(mutex_);
    watched_ = c;
    // stop() cancels only what is watched at that moment, so a connection registered later is
    // cancelled here.
    if (c && stop_)
        c->cancel();
}

bool ServerThread::Control::unlessStopping(const std::function<void()>& f) {
    const std::lock_guard lock(mutex_);
    if (stop_)
        return false;
    // mutex_ is held and not recursive: f must not call this Control.
    f();
    return true;
}

ServerThread::ServerThread(Work work) : control_(std::make_shared<Control>()) {
    // The thread's own shared_ptr keeps Control alive after a detach.
    thread_ = std::thread([control = control_, work = std::move(work)] {
        try {
            work(*control);
        } catch (...) {
            // Nothing to tell: the owner sees the work's state, not its errors.
        }
        {
            const std::lock_guard lock(control->mutex_);
            control->done_ = true;
        }
        control->finished_.notify_all();
    });
}

void ServerThread::stop() noexcept {
    if (!thread_.joinable())
        return;
    std::unique_lock lock(control_->mutex_);
    control_->stop_ = true;
    if (control_->watched_)
        control_->watched_->cancel();
    control_->wake_.notify_all();
    // Waiting releases the mutex, which the thread needs to set done_.
    const bool done = control_->finished_.wait_for(lock, Grace, [this] { return control_->done_; });
    lock.unlock();
    // A thread still connecting holds only what it owns: it ends when the connector gives up.
    if (done)
        thread_.join();
    else
        thread_.detach();
}
