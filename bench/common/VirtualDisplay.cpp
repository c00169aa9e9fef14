/*
 * Chooses the X display through environment variables, which Qt reads when the QApplication is
 * built and the child processes inherit. With DISPLAY already set nothing is started, both
 * pointers stay null and the destructor has nothing to stop.
 */
#include "VirtualDisplay.h"

#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

VirtualDisplay::VirtualDisplay() {
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    // The first free display number from 90, as the end-to-end tests look for one.
    int number = 90;
    // A socket or a lock file alone marks a number as taken: with either there for 90, 91 is
    // tried.
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)) ||
           QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
        ++number;
    const QString display = QStringLiteral(":%1").arg(number);
    server_ = std::make_unique<QProcess>();
    server_->start(QStringLiteral("Xvfb"),
                   {display, QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("1600x1100x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!server_->waitForStarted(10000))
        throw std::runtime_error("Xvfb did not start (apt-get install xvfb)");
    // A started process does not yet accept clients; its socket shows that it does. Waits 200
    // times 25 ms, 5 seconds at most.
    for (int i = 0; i < 200 && !QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
         ++i)
        QThread::msleep(25);
    // Set before openbox starts, which finds its display by it.
    qputenv("DISPLAY", display.toLatin1());
    windowManager_ = std::make_unique<QProcess>();
    windowManager_->start(QStringLiteral("openbox"), {});
    windowManager_->waitForStarted(10000);
    QThread::msleep(300); // managing the screen before the first window maps
    std::fprintf(stderr, "benchmark windows on Xvfb %s with openbox\n", qPrintable(display));
}

VirtualDisplay::~VirtualDisplay() {
    // The window manager goes first, being a client of the server. Each gets 5 seconds to end by
    // itself before it is killed.
    for (auto* p : {windowManager_.get(), server_.get()}) {
        if (p && p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(5000))
                p->kill();
            p->waitForFinished(2000);
        }
    }
}
