#pragma once

#include "platform/UserInteraction.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <future>
#include <type_traits>

// The interaction in force, reached from any thread: a question or a message of another thread
// is shown by the thread that made this (the window's), which waits for it meanwhile. Installed
// for as long as it lives.
class InteractionOnThisThread final : public UserInteraction {
public:
    InteractionOnThisThread();
    ~InteractionOnThisThread() override;
    InteractionOnThisThread(const InteractionOnThisThread&) = delete;
    InteractionOnThisThread& operator=(const InteractionOnThisThread&) = delete;

    Answer ask(const QString& text, Icon icon, Buttons buttons) override;
    Answer askDestructive(const QString& text, Buttons buttons) override;
    void inform(const QString& text, Icon icon, const QString& caption) override;
    void showError(const QString& text) override;
    QString alertCapturingTypeAhead(const QString& text) override;
    QString alertCapturingTypeAhead(const QString& text, AlertChoice& choice) override;
    QString chooseOpenFile(const FileDialog& dialog) override;
    QString chooseSaveFile(const FileDialog& dialog) override;
    PathDialogResult editDataPath(QString& folder) override;
    ServerDialogResult editServerSettings(ServerSettings& settings, const QString& reason) override;

private:
    // Runs `f` on the owner's thread and returns what it returns.
    template <typename F> auto onOwner(F f) {
        if (QThread::currentThread() == owner_)
            return f();
        if constexpr (std::is_void_v<decltype(f())>) {
            QMetaObject::invokeMethod(&anchor_, f, Qt::BlockingQueuedConnection);
        } else {
            decltype(f()) result{};
            QMetaObject::invokeMethod(
                &anchor_, [&] { result = f(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }

    UserInteraction& inner_;
    UserInteraction* previous_;
    QThread* owner_;
    QObject anchor_; // lives on the owner's thread: calls queued to it run there
};

// Runs `work` on a thread of its own while this thread waits with the windows still painted, so
// a slow or lost server does not freeze the program. Keys and clicks wait meanwhile and come
// after (a scanner's codes are not lost), so nothing starts again from the window half-way; a
// question or message of the work is shown all the same. What the work returns, or throws,
// comes back here.
template <typename Work> auto OffThread(Work work) {
    const InteractionOnThisThread interaction;
    QEventLoop loop;
    auto done = std::async(std::launch::async, [&loop, work = std::move(work)]() mutable {
        struct Quit {
            QEventLoop& loop;
            ~Quit() { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); }
        } quit{loop};
        return work();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return done.get();
}
