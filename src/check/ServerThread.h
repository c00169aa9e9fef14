#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class Connection;

// A thread that works on a server connection of its own, and that its owner can leave at
// once: stop() cuts short the server call the thread is blocked in, and a thread still busy a
// moment later (connecting to a server that accepts and never answers) is left to end on its
// own. The work therefore owns everything it touches (copies, its own connection and files)
// and reaches its owner only through what the Control offers.
class ServerThread {
public:
    class Control {
    public:
        // Waits up to `timeout` for notify() or stop(); false once stopping.
        bool wait(std::chrono::milliseconds timeout);
        void notify();
        bool stopping() const;
        // `c`, a connection of the work's own, is cut short by stop(); nullptr before it goes.
        void watch(Connection* c);
        // Runs `f` unless stopping, under the lock stop() takes: what it reaches of the owner
        // (a queued call to an object of the owner's thread) is still there.
        bool unlessStopping(const std::function<void()>& f);

    private:
        friend class ServerThread;
        mutable std::mutex mutex_;
        std::condition_variable wake_, finished_;
        bool notified_ = false, stop_ = false, done_ = false;
        Connection* watched_ = nullptr;
    };
    using Work = std::function<void(Control&)>;

    explicit ServerThread(Work work);
    ~ServerThread() { stop(); }
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    Control& control() { return *control_; }
    // Returns within Grace whatever the server does.
    void stop() noexcept;

    static constexpr std::chrono::milliseconds Grace{200};

private:
    std::shared_ptr<Control> control_;
    std::thread thread_;
};

// Watches a connection for as long as it lives on the work's stack.
class WatchedConnection {
public:
    WatchedConnection(ServerThread::Control& control, Connection& c) : control_(control) {
        control_.watch(&c);
    }
    ~WatchedConnection() { control_.watch(nullptr); }
    WatchedConnection(const WatchedConnection&) = delete;
    WatchedConnection& operator=(const WatchedConnection&) = delete;

private:
    ServerThread::Control& control_;
};
