#pragma once

// A forked child for the fault tests: it runs a function and tells the parent, line by line
// through a pipe, what it has done. The parent can read those lines, kill the child at any
// moment and learn how it ended. The child never returns into the test framework: it leaves
// with _exit, so nothing of the parent is cleaned up twice.
//
// Fork only from a process that has no other threads yet (no QApplication, no server).

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <functional>
#include <signal.h>
#include <stdexcept>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

class ChildProcess {
public:
    // `body` gets the write end of the pipe; its return value is the exit code.
    explicit ChildProcess(const std::function<int(int fd)>& body) {
        int fds[2];
        if (pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            close(fds[0]);
            int code = 100;
            try {
                code = body(fds[1]);
            } catch (...) {
                code = 101;
            }
            _exit(code);
        }
        close(fds[1]);
        fd_ = fds[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !ended_) {
            kill(pid_, SIGKILL);
            wait();
        }
        if (fd_ >= 0)
            close(fd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line the child wrote (without its newline); false at the end of its output.
    bool readLine(QByteArray& line) {
        for (;;) {
            const qsizetype nl = buffer_.indexOf('\n');
            if (nl >= 0) {
                line = buffer_.left(nl);
                buffer_.remove(0, nl + 1);
                return true;
            }
            char chunk[4096];
            const ssize_t n = read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            buffer_.append(chunk, qsizetype(n));
        }
    }
    // Every line still to come, up to the end of the child's output.
    QList<QByteArray> readRest() {
        QList<QByteArray> lines;
        QByteArray line;
        while (readLine(line))
            lines << line;
        return lines;
    }

    void killNow() { kill(pid_, SIGKILL); }
    // Waits for the end of the child and returns its wait status.
    int wait() {
        if (!ended_) {
            while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            ended_ = true;
        }
        return status_;
    }

    // For the child: writes one line to the parent.
    static void tell(int fd, const QByteArray& line) {
        const QByteArray out = line + '\n';
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = write(fd, out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                _exit(102);
            done += n;
        }
    }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    bool ended_ = false;
    int status_ = 0;
    QByteArray buffer_;
};
