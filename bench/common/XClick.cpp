#include "XClick.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <QWidget>
#include <stdexcept>

bool waitFor(const std::function<bool()>& done, qint64 limit) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limit)
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

XClick::XClick(QAbstractButton* button) : button_(button) {
    button_->installEventFilter(this);
    // Connected after the window's own handler, so called once that has returned.
    connect(button_, &QAbstractButton::clicked, this, [this] {
        if (pressed_ && !target_ && !ended_)
            ended_ = Clock::now();
    });
}

void XClick::watch(QObject* target, QEvent::Type type, std::function<bool()> condition) {
    target_ = target;
    type_ = type;
    condition_ = std::move(condition);
    target_->installEventFilter(this);
}

double XClick::click() {
    // Clicks far enough apart that none is taken for the second of a double click.
    if (pressed_)
        waitFor([&] {
            return Clock::now() - *pressed_ >
                   std::chrono::milliseconds(QApplication::doubleClickInterval() + 100);
        });
    pressed_.reset();
    ended_.reset();
    // At the button's place in its window, wherever the window manager put the window.
    QWidget* window = button_->window();
    const QPoint at = button_->mapTo(window, button_->rect().center());
    const auto xdotool = [](const QStringList& arguments) {
        QProcess p;
        p.start(QStringLiteral("xdotool"), arguments);
        waitFor([&] { return p.state() == QProcess::NotRunning; });
    };
    // The librarian clicks into the window in front.
    if (!window->isActiveWindow()) {
        window->activateWindow();
        waitFor([&] { return window->isActiveWindow(); }, 2000);
    }
    for (int attempt = 0; !pressed_; ++attempt) {
        if (attempt == 3)
            throw std::runtime_error("the click did not reach the button");
        // The pointer moved onto the button, then the click where it is, as a hand makes it.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"),
                 QString::number(window->winId()), QString::number(at.x()),
                 QString::number(at.y())});
        xdotool({QStringLiteral("click"), QStringLiteral("1")});
        waitFor([&] { return pressed_.has_value(); }, 2000);
    }
    if (!waitFor([&] { return ended_.has_value(); }))
        throw std::runtime_error("the click did not end");
    return std::chrono::duration<double>(*ended_ - *pressed_).count();
}

void XClick::endSoon() {
    // Posted now, it runs once what is being handled (and what that queued) is done.
    QTimer::singleShot(0, this, [this] {
        if (!ended_)
            ended_ = Clock::now();
    });
}

bool XClick::eventFilter(QObject* o, QEvent* e) {
    // A press soon after another comes as the second of a double click: a press all the same.
    const bool press =
        e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick;
    if (o == button_ && press && !pressed_)
        pressed_ = Clock::now();
    if (!pressed_ || ended_)
        return false;
    if (target_ && o == target_ && e->type() == type_ && condition_())
        endSoon();
    return false;
}
