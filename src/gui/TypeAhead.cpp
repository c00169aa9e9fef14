#include "gui/TypeAhead.h"

#include "gui/ScanKeys.h"
#include "gui/TypeAheadBox.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#if QT_CONFIG(xcb)
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace {
Q_LOGGING_CATEGORY(lcTypeAhead, "bookcheck.typeahead", QtInfoMsg)

// The longest wait for each of the window manager's focus changes around the box.
constexpr int FocusTimeoutMs = 1000;

// Gives `window` the keyboard focus. Qt would ask with the time of the last event it has seen,
// and the X server ignores a focus request older than the last focus change, here the window
// manager's own, made when it focused the box a moment after the box appeared. On X the
// request therefore says "now".
void focusNow(QWidget* window) {
#if QT_CONFIG(xcb)
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() == u"xcb" && x11 && x11->connection()) {
        xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT,
                            xcb_window_t(window->winId()), XCB_CURRENT_TIME);
        xcb_flush(x11->connection());
        return;
    }
#endif
    window->activateWindow();
}

// Runs the event loop until the focus window is `window` or the time is up.
bool waitForFocus(const QWindow* window) {
    if (QGuiApplication::focusWindow() == window)
        return true;
    QEventLoop wait;
    const auto check = [&] {
        if (QGuiApplication::focusWindow() == window)
            wait.quit();
    };
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &wait, check);
    QTimer::singleShot(FocusTimeoutMs, &wait, &QEventLoop::quit);
    wait.exec();
    return QGuiApplication::focusWindow() == window;
}

TypeAhead* g_installed = nullptr;

} // namespace

TypeAhead::TypeAhead() {
    qApp->installEventFilter(this);
    g_installed = this;
    hold_.setSingleShot(true);
    connect(&hold_, &QTimer::timeout, this, &TypeAhead::holdExpired);
}

TypeAhead::~TypeAhead() {
    if (g_installed == this)
        g_installed = nullptr;
    qApp->removeEventFilter(this);
}

TypeAhead* TypeAhead::instance() {
    return g_installed;
}

QString TypeAhead::run(TypeAheadBox& box) {
    below_ = box.parentWidget() ? box.parentWidget()->window() : nullptr;
    QEventLoop loop;
    box_ = &box;
    loop_ = &loop;
    ended_ = false;
    code_.clear();
    taken_.clear();
    const auto ended = connect(&box, &TypeAheadBox::ended, this, [this] { endWithoutCode(); });
    boxFocused_ = false;
    const auto focused =
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, &box](QWindow* now) {
            if (now && now == box.windowHandle())
                boxFocused_ = true;
        });

    // Not modal to Qt: Qt drops the keys of a window blocked by a modal one, and a reader's
    // keys may still be on their way to the window below. This filter makes it modal instead.
    // No activation request: the window manager focuses a new window itself, and a request
    // of ours could reach it after the focus has been handed back.
    box.show();
    feed(); // keys typed before the box appeared
    if (!ended_)
        loop.exec();

    disconnect(ended);
    loop_ = nullptr;
    box_ = nullptr;
    holding_ = true;
    handBackFocus(box, below_);
    disconnect(focused);
    box.hide();
    holding_ = false;
    if (!queue_.empty())
        QMetaObject::invokeMethod(this, &TypeAhead::replay, Qt::QueuedConnection);
    return code_;
}

bool TypeAhead::eventFilter(QObject* watched, QEvent* e) {
    if (e == replayed_)
        return false;
    // Key events reach the window object first and its focus widget next. A reader's burst is
    // told at the window, where every key of the window system passes once; the keys of a box
    // are taken at the widget, where a test may send them too.
    if (!watched->isWidgetType()) {
        if ((e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) ||
            !watched->isWindowType())
            return false;
        auto* window = static_cast<QWindow*>(watched);
        const auto* key = static_cast<QKeyEvent*>(e);
        if (e->type() == QEvent::KeyRelease) {
            // The release of a key that was taken goes with it.
            auto it = releases_.find(key->key());
            if (it == releases_.end() || holdsKeys())
                return false;
            if (--it.value() == 0)
                releases_.erase(it);
            return true;
        }
        // Keys without the window system's time (sent by the program itself) are not judged.
        if (key->timestamp() == 0 || holdsKeys() || !judges(window))
            return false;
        return judge(window, {key->key(), key->modifiers(), key->text(), qint64(key->timestamp()),
                              key->isAutoRepeat()});
    }
    auto* widget = static_cast<QWidget*>(watched);
    switch (e->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!holdsKeys())
            return false;
        if (e->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(e);
            queue_.push_back({key->key(), key->modifiers(), key->text(), qint64(key->timestamp()),
                              key->isAutoRepeat()});
            feed();
        }
        e->accept();
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
        return box_ && widget != box_ && !box_->isAncestorOf(widget);
    case QEvent::Close:
        if (box_ && widget->isWindow() && widget != box_) {
            e->ignore();
            return true;
        }
        return false;
    default:
        return false;
    }
}

void TypeAhead::feed() {
    while (box_ && !ended_ && !queue_.empty()) {
        const Key key = queue_.front();
        queue_.pop_front();
        // The box ends a code as the scan field does; a Tab on no code goes nowhere.
        const ScanKeys::Meaning meaning = ScanKeys::meaning(key.key, key.text, !taken_.empty());
        if (meaning == ScanKeys::Meaning::End) {
            QString code;
            for (const Key& k : taken_)
                code += k.text;
            end(code);
        } else if (key.key == Qt::Key_Escape) {
            endWithoutCode();
        } else if (!key.text.isEmpty() && key.text.front().isPrint()) {
            taken_.push_back(key);
        }
    }
}

void TypeAhead::end(const QString& code) {
    ended_ = true;
    code_ = code;
    taken_.clear();
    if (loop_)
        loop_->quit();
}

void TypeAhead::endWithoutCode() {
    if (ended_)
        return;
    // A code cut short by OK is not lost: it goes back to the scan field.
    queue_.insert(queue_.begin(), taken_.begin(), taken_.end());
    end(QString());
}

void TypeAhead::handBackFocus(TypeAheadBox& box, QWidget* window) {
    if (!window || !window->isVisible() || !window->windowHandle() || !box.windowHandle())
        return;
    // The window manager focuses a new window a moment after it appears. Handed back before
    // that, the focus would go to the box again just before it goes.
    if (!boxFocused_)
        waitForFocus(box.windowHandle());
    focusNow(window);
    if (!waitForFocus(window->windowHandle()))
        qCDebug(lcTypeAhead) << "the focus did not come back to" << window << "in time";
}

void TypeAhead::replay() {
    // One key at a time: a replayed Enter may open the next box, which then takes the rest.
    while (!box_ && !holding_ && !queue_.empty()) {
        const Key key = queue_.front();
        queue_.pop_front();
        // Without a focus window (the window manager kept the focus) the keys go to where they
        // would have gone, the focus widget of the window below the box.
        QPointer<QWidget> target = QApplication::focusWidget();
        if (!target && below_)
            target = below_->focusWidget();
        if (!target)
            continue;
        // Typed while the box was up, for a window other than the scan field's: a reader's
        // code among them is a scan there too.
        if (QWindow* window = target->window()->windowHandle();
            window && key.time != 0 && judges(window) && judge(window, key))
            continue;
        if (target)
            send(target, key);
    }
}

void TypeAhead::send(QObject* target, const Key& key) {
    QPointer<QObject> alive(target); // a key may close the window it went to
    QKeyEvent press(QEvent::KeyPress, key.key, key.modifiers, key.text, key.autoRepeat);
    QKeyEvent release(QEvent::KeyRelease, key.key, key.modifiers, key.text, key.autoRepeat);
    const QEvent* outer = replayed_;
    replayed_ = &press;
    QApplication::sendEvent(target, &press);
    replayed_ = &release;
    if (alive)
        QApplication::sendEvent(target, &release);
    replayed_ = outer;
}

// ---- a reader's codes outside the scan field ----

void TypeAhead::setReaderTarget(QWidget* scanField, std::function<void(const QString&)> scan,
                                int maxGapMs) {
    scanField_ = scanField;
    scan_ = std::move(scan);
    burst_.setMaxGapMs(maxGapMs);
}

void TypeAhead::clearReaderTarget(const QWidget* scanField) {
    if (scanField_ != scanField)
        return;
    giveBack(burst_.takeHeld());
    scanField_ = nullptr;
    scan_ = nullptr;
}

bool TypeAhead::judges(const QWindow* window) const {
    if (!scan_ || !scanField_)
        return false;
    // The scan field ends its codes itself (TBookchk), with no key held. What goes into a
    // password field (a password manager types as fast as a reader) is never a scan.
    const QObject* focus = window->focusObject();
    const auto* edit = qobject_cast<const QLineEdit*>(focus);
    return focus != scanField_.data() && !(edit && edit->echoMode() != QLineEdit::Normal);
}

bool TypeAhead::judge(QWindow* window, const Key& key) {
    // Keys held for a window that has lost the focus since are its own.
    if (burst_.holding() && heldFor_ != window)
        giveBack(burst_.takeHeld());
    ReaderBurst::Result r = burst_.press(key);
    giveBack(r.typed);
    switch (r.step) {
    case ReaderBurst::Step::Pass:
        return false;
    case ReaderBurst::Step::Hold:
        heldFor_ = window;
        ++releases_[key.key];
        hold_.start(burst_.maxGapMs() + HoldSlackMs);
        return true;
    case ReaderBurst::Step::Swallow:
        ++releases_[key.key];
        return true;
    case ReaderBurst::Step::Code:
        break;
    }
    ++releases_[key.key];
    hold_.stop();
    qCDebug(lcTypeAhead) << "a reader's code typed into" << window << ":" << r.code;
    // The scan may show a box of its own (a number the library does not know), which takes the
    // keys typed on meanwhile; this filter holds no state of the code any more.
    const auto scan = scan_;
    scan(r.code);
    return true;
}

void TypeAhead::giveBack(const std::vector<Key>& keys) {
    for (const Key& key : keys) {
        QObject* target = heldFor_ ? static_cast<QObject*>(heldFor_.data()) : nullptr;
        if (!target)
            target = QGuiApplication::focusWindow();
        if (target)
            send(target, key);
    }
}

void TypeAhead::holdExpired() {
    // Keys already read from the window system but not yet delivered are looked at first: the
    // window may have been busy while the reader typed on.
    QCoreApplication::processEvents();
    if (!hold_.isActive() && burst_.holding())
        giveBack(burst_.takeHeld());
}
