#pragma once

#include "platform/UserInteraction.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>

// Answers questions and dialogs from a script and records every text shown, so a test can
// assert the exact messages. Installs itself for its lifetime.
class ScriptedInteraction : public UserInteraction {
public:
    ScriptedInteraction();
    ~ScriptedInteraction() override;

    struct Shown {
        enum Kind { Question, Message, Error, Alert } kind;
        QString text;
        Icon icon;
        QString caption;
        Buttons buttons = Buttons::Ok;
        bool destructive = false; // askDestructive(): No unless the script says Yes
    };

    // Scripted answers, used in order; when none is left: questions No, dialogs cancelled.
    std::deque<Answer> answers;
    std::deque<QString> openFiles;
    std::deque<QString> saveFiles;
    std::deque<QString> typeAhead; // what the user types into an alert box before Enter
    // Whether the alert box's extra button is pressed (in place of typing or OK), in order;
    // not pressed when none is left. The labels offered are recorded.
    std::deque<bool> alertChoices;
    QStringList alertChoiceLabels;
    struct PathAnswer {
        PathDialogResult result;
        QString folder;
    };
    std::deque<PathAnswer> pathAnswers;
    struct ServerAnswer {
        ServerDialogResult result;
        ServerSettings settings; // what the dialog holds when it closes
    };
    std::deque<ServerAnswer> serverAnswers;
    // Runs while a server dialog is up, before it answers (what the user may do meanwhile).
    std::function<void()> duringServerDialog;

    std::vector<Shown> shown;
    std::vector<FileDialog> fileDialogs;
    int pathDialogs = 0;
    struct ServerDialog {
        ServerSettings shown;
        QString reason;
    };
    std::vector<ServerDialog> serverDialogs;

    // Texts of every box in order (questions, messages, errors, alerts).
    QStringList texts() const;
    void clear();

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
    UserInteraction* previous_;
};
