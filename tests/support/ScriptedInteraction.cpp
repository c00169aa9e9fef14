/*
 * Stands in for the user: each box or dialog is recorded, then answered from the front of its
 * queue. An empty queue gives the cautious answer, No or cancelled, so a test scripts only what it
 * needs. The object is the current interaction from construction to destruction, when the previous
 * one returns; several of them must therefore be destroyed in reverse order.
 */
#include "ScriptedInteraction.h"

ScriptedInteraction::ScriptedInteraction() : previous_(setUserInteraction(this)) {}

ScriptedInteraction::~ScriptedInteraction() {
    setUserInteraction(previous_);
}

QStringList ScriptedInteraction::texts() const {
    QStringList out;
    for (const Shown& s : shown)
        out << s.text;
    return out;
}

// Forgets the boxes and dialogs recorded so far, so a test can check the next step alone. Scripted
// answers still waiting and alertChoiceLabels are kept.
void ScriptedInteraction::clear() {
    shown.clear();
    fileDialogs.clear();
    pathDialogs = 0;
    serverDialogs.clear();
}

UserInteraction::Answer ScriptedInteraction::ask(const QString& text, Icon icon, Buttons buttons) {
    shown.push_back({Shown::Question, text, icon, QString(), buttons});
    if (answers.empty())
        return Answer::No;
    const Answer a = answers.front();
    answers.pop_front();
    return a;
}

UserInteraction::Answer ScriptedInteraction::askDestructive(const QString& text, Buttons buttons) {
    const Answer a = ask(text, Icon::Warning, buttons);
    // ask() has just added this question as the last entry, so the mark lands on it.
    shown.back().destructive = true;
    return a;
}

void ScriptedInteraction::inform(const QString& text, Icon icon, const QString& caption) {
    shown.push_back({Shown::Message, text, icon, caption});
}

void ScriptedInteraction::showError(const QString& text) {
    shown.push_back({Shown::Error, text, Icon::Error, QString()});
}

QString ScriptedInteraction::alertCapturingTypeAhead(const QString& text, AlertChoice& choice) {
    alertChoiceLabels << choice.label;
    // An empty queue counts as not pressed.
    choice.chosen = !alertChoices.empty() && alertChoices.front();
    if (!alertChoices.empty())
        alertChoices.pop_front();
    // With the button pressed, nothing is taken from typeAhead. Otherwise the plain alert below
    // records the box, so either way it is recorded once. With alertChoices {false, true} and
    // typeAhead {"103"}, the first alert returns "103" and the second an empty string.
    if (choice.chosen) {
        shown.push_back({Shown::Alert, text, Icon::None, QString()});
        return QString();
    }
    return alertCapturingTypeAhead(text);
}

QString ScriptedInteraction::alertCapturingTypeAhead(const QString& text) {
    shown.push_back({Shown::Alert, text, Icon::None, QString()});
    if (typeAhead.empty())
        return QString();
    const QString t = typeAhead.front();
    typeAhead.pop_front();
    return t;
}

QString ScriptedInteraction::chooseOpenFile(const FileDialog& dialog) {
    // Recorded before the answer, so a cancelled dialog counts too.
    fileDialogs.push_back(dialog);
    if (openFiles.empty())
        return QString();
    const QString f = openFiles.front();
    openFiles.pop_front();
    return f;
}

QString ScriptedInteraction::chooseSaveFile(const FileDialog& dialog) {
    fileDialogs.push_back(dialog);
    if (saveFiles.empty())
        return QString();
    const QString f = saveFiles.front();
    saveFiles.pop_front();
    return f;
}

UserInteraction::PathDialogResult ScriptedInteraction::editDataPath(QString& folder) {
    ++pathDialogs;
    if (pathAnswers.empty())
        return PathDialogResult::Cancelled;
    const PathAnswer a = pathAnswers.front();
    pathAnswers.pop_front();
    // The caller's folder changes only when the answer is Stored.
    if (a.result == PathDialogResult::Stored)
        folder = a.folder;
    return a.result;
}

UserInteraction::ServerDialogResult
ScriptedInteraction::editServerSettings(ServerSettings& settings, const QString& reason) {
    // A copy of the settings as offered, taken before the answer replaces them.
    serverDialogs.push_back({settings, reason});
    // Runs before the queue is looked at, so it may still add the answer to this very dialog.
    if (duringServerDialog)
        duringServerDialog();
    if (serverAnswers.empty())
        return ServerDialogResult::Cancelled;
    const ServerAnswer a = serverAnswers.front();
    serverAnswers.pop_front();
    // Handed back whatever the scripted result is; only an empty queue leaves the caller's
    // settings as they were.
    settings = a.settings;
    return a.result;
}
