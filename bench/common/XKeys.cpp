#include "XKeys.h"

#include "Measure.h"
#include "XClick.h"

#include <QApplication>
#include <QEvent>
#include <QProcess>
#include <QWidget>
#include <stdexcept>

XKeys::XKeys(QWidget* window) : window_(window) {
    qApp->installEventFilter(this);
}

XKeys::~XKeys() {
    qApp->removeEventFilter(this);
}

bool XKeys::eventFilter(QObject*, QEvent* e) {
    // The first key from the display; one the program sends itself does not count.
    if (armed_ && e->type() == QEvent::KeyPress && e->spontaneous()) {
        armed_ = false;
        startCpu_ = measure::threadCpuSeconds();
    }
    return false;
}

double XKeys::type(const QString& text, const std::function<bool()>& done) {
    // The reader types into the window in front.
    if (!window_->isActiveWindow()) {
        window_->activateWindow();
        waitFor([&] { return window_->isActiveWindow(); }, 2000);
    }
    armed_ = true;
    startCpu_ = -1;
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"),
                  {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("1"), text});
    if (!waitFor([&] { return startCpu_ >= 0 && done(); }))
        throw std::runtime_error("the typed keys did not arrive");
    QCoreApplication::processEvents(); // what they set off, the window drawn again
    const double cpu = measure::threadCpuSeconds() - startCpu_;
    waitFor([&] { return xdotool.state() == QProcess::NotRunning; });
    return cpu;
}
