/*
 * Decides which UserInteraction answers a call: the calling thread's own one if set, otherwise the
 * one installed for the program, with a console version as the fallback. A separate forwarder
 * carries calls from other threads to the application's thread and blocks until they are answered.
 * The base class defaults for the optional dialogs are here too.
 */
#include "platform/UserInteraction.h"

#include "platform/Installed.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <cstdio>
#include <type_traits>

namespace {

// Used when no window system is attached (a host program without a GUI, a tool run).
class ConsoleInteraction final : public UserInteraction {
public:
    // Nobody can answer on a console, so the text is printed and No is returned whatever buttons
    // were asked for.
    Answer ask(const QString& text, Icon, Buttons) override {
        print(text);
        return Answer::No;
    }
    void inform(const QString& text, Icon, const QString&) override { print(text); }
    void showError(const QString& text) override { print(text); }
    QString alertCapturingTypeAhead(const QString& text) override {
        print(text);
        return QString();
    }
    QString chooseOpenFile(const FileDialog&) override { return QString(); }
    QString chooseSaveFile(const FileDialog&) override { return QString(); }
    PathDialogResult editDataPath(QString&) override { return PathDialogResult::Cancelled; }

private:
    static void print(const QString& text) {
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    }
};

// Defined before the holder below, which is constructed from it.
ConsoleInteraction g_console;
Installed<UserInteraction> g_interaction(g_console);
// Each thread has its own pointer, null at first, so an override never shows up on another thread.
thread_local UserInteraction* t_interaction = nullptr;

// Runs `f` on the application's thread and returns what it returns; with no application, here.
template <typename F> auto onApplicationThread(F f) {
    QCoreApplication* app = QCoreApplication::instance();
    // The direct call is needed on the application's own thread: a blocking queued call to itself
    // would wait forever.
    if (!app || QThread::currentThread() == app->thread())
        return f();
    // A void result cannot be stored in a variable, so that case is queued without one.
    if constexpr (std::is_void_v<decltype(f())>) {
        QMetaObject::invokeMethod(app, f, Qt::BlockingQueuedConnection);
    } else {
        decltype(f()) result{};
        // Capturing by reference is sound here because the caller's frame stays in place until the
        // queued call has finished.
        QMetaObject::invokeMethod(
            app, [&] { result = f(); }, Qt::BlockingQueuedConnection);
        return result;
    }
}

// Forwards to the installed interaction and not to ui(): on a thread whose override is this very
// object, ui() would lead back here without end.
class WindowThreadInteraction final : public UserInteraction {
public:
    Answer ask(const QString& text, Icon icon, Buttons buttons) override {
        return onApplicationThread([&] { return g_interaction.get().ask(text, icon, buttons); });
    }
    // Forwarded in its own right; the inherited version would go through ask() and bypass an
    // installed override.
    Answer askDestructive(const QString& text, Buttons buttons) override {
        return onApplicationThread(
            [&] { return g_interaction.get().askDestructive(text, buttons); });
    }
    void inform(const QString& text, Icon icon, const QString& caption) override {
        onApplicationThread([&] { g_interaction.get().inform(text, icon, caption); });
    }
    void showError(const QString& text) override {
        onApplicationThread([&] { g_interaction.get().showError(text); });
    }
    QString alertCapturingTypeAhead(const QString& text) override {
        return onApplicationThread(
            [&] { return g_interaction.get().alertCapturingTypeAhead(text); });
    }
    // `choice` is written on the application's thread while the caller waits, so the caller reads
    // it only after the write.
    QString alertCapturingTypeAhead(const QString& text, AlertChoice& choice) override {
        return onApplicationThread(
            [&] { return g_interaction.get().alertCapturingTypeAhead(text, choice); });
    }
    QString chooseOpenFile(const FileDialog& dialog) override {
        return onApplicationThread([&] { return g_interaction.get().chooseOpenFile(dialog); });
    }
    QString chooseSaveFile(const FileDialog& dialog) override {
        return onApplicationThread([&] { return g_interaction.get().chooseSaveFile(dialog); });
    }
    PathDialogResult editDataPath(QString& folder) override {
        return onApplicationThread([&] { return g_interaction.get().editDataPath(folder); });
    }
    ServerDialogResult editServerSettings(ServerSettings& settings,
                                          const QString& reason) override {
        return onApplicationThread(
            [&] { return g_interaction.get().editServerSettings(settings, reason); });
    }
};

WindowThreadInteraction g_windowThread;

} // namespace

// The fallback for implementations without a special box: an ordinary question with the warning
// icon, whose answer is passed back unchanged.
UserInteraction::Answer UserInteraction::askDestructive(const QString& text, Buttons buttons) {
    return ask(text, Icon::Warning, buttons);
}

// Leaves the settings untouched, so an implementation without a server dialog behaves as if the
// user had cancelled.
UserInteraction::ServerDialogResult UserInteraction::editServerSettings(ServerSettings&,
                                                                        const QString&) {
    return ServerDialogResult::Cancelled;
}

UserInteraction& ui() {
    return t_interaction ? *t_interaction : g_interaction.get();
}

// The earlier override is saved before it is replaced, so these objects can be nested if they end
// in reverse order.
InteractionOfThisThread::InteractionOfThisThread(UserInteraction& interaction)
    : previous_(t_interaction) {
    t_interaction = &interaction;
}

// Must run on the thread that made the object, since the pointer it restores belongs to the
// running thread.
InteractionOfThisThread::~InteractionOfThisThread() {
    t_interaction = previous_;
}

UserInteraction& windowThreadInteraction() {
    return g_windowThread;
}

UserInteraction* setUserInteraction(UserInteraction* interaction) {
    return g_interaction.set(interaction);
}
