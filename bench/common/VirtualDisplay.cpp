#include "VirtualDisplay.h"

#include <QProcess>
#include <QThread>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Starts `argv` in a process group of its own with its output on /dev/null. Descriptors
// without close-on-exec, such as the pipe Xvfb answers on, stay open in it.
pid_t spawn(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 50; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return;
        QThread::msleep(100);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
}

} // namespace

VirtualDisplay::VirtualDisplay() {
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    // Xvfb writes the number it found free to the pipe once it accepts connections.
    xvfb_ = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp"});
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) {
        stop(xvfb_);
        throw std::runtime_error("Xvfb did not start");
    }
    name_ = QStringLiteral(":") + QString::fromStdString(number);
    qputenv("DISPLAY", name_.toUtf8());
    windowManager_ = spawn({"openbox", "--sm-disable"});
    for (int i = 0; i < 100; ++i) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
                    {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        xprop.waitForFinished();
        if (xprop.readAllStandardOutput().contains("window id"))
            return;
        QThread::msleep(100);
    }
    stop(windowManager_);
    stop(xvfb_);
    throw std::runtime_error("openbox did not start");
}

VirtualDisplay::~VirtualDisplay() {
    stop(windowManager_);
    stop(xvfb_);
}
