/*
 * Forwards each question, message and dialog to the interaction that was in force before, running
 * it on the thread that created this object. A call from another thread blocks until the owner's
 * event loop has run it, so that thread must keep processing events.
 */
#include "platform/OffThread.h"

// The interaction in force is taken before this object replaces it; otherwise calls could be
// forwarded back to this object.
InteractionOnThisThread::InteractionOnThisThread()
    : inner_(ui()), previous_(setUserInteraction(this)), owner_(QThread::currentThread()) {}

InteractionOnThisThread::~InteractionOnThisThread() {
    // Restores what was installed before, so nested objects must be destroyed in reverse order of
    // creation.
    setUserInteraction(previous_);
}

UserInteraction::Answer InteractionOnThisThread::ask(const QString& text, Icon icon,
                                                     Buttons buttons) {
    // Capturing by reference works because the caller's stack frame stays in place until the
    // answer is back.
    return onOwner([&] { return inner_.ask(text, icon, buttons); });
}

UserInteraction::Answer InteractionOnThisThread::askDestructive(const QString& text,
                                                                Buttons buttons) {
    return onOwner([&] { return inner_.askDestructive(text, buttons); });
}

void InteractionOnThisThread::inform(const QString& text, Icon icon, const QString& caption) {
    onOwner([&] { inner_.inform(text, icon, caption); });
}

void InteractionOnThisThread::showError(const QString& text) {
    onOwner([&] { inner_.showError(text); });
}

QString InteractionOnThisThread::alertCapturingTypeAhead(const QString& text) {
    return onOwner([&] { return inner_.alertCapturingTypeAhead(text); });
}

QString InteractionOnThisThread::alertCapturingTypeAhead(const QString& text, AlertChoice& choice) {
    // The owner's thread writes the caller's `choice` directly; the caller is blocked meanwhile
    // and reads it only afterwards.
    return onOwner([&] { return inner_.alertCapturingTypeAhead(text, choice); });
}

QString InteractionOnThisThread::chooseOpenFile(const FileDialog& dialog) {
    return onOwner([&] { return inner_.chooseOpenFile(dialog); });
}

QString InteractionOnThisThread::chooseSaveFile(const FileDialog& dialog) {
    return onOwner([&] { return inner_.chooseSaveFile(dialog); });
}

UserInteraction::PathDialogResult InteractionOnThisThread::editDataPath(QString& folder) {
    return onOwner([&] { return inner_.editDataPath(folder); });
}

UserInteraction::ServerDialogResult
InteractionOnThisThread::editServerSettings(ServerSettings& settings, const QString& reason) {
    return onOwner([&] { return inner_.editServerSettings(settings, reason); });
}
