#pragma once

#include "platform/UserInteraction.h"

#include <QMetaObject>
#include <memory>

class TypeAhead;

// Message boxes and file dialogs of the desktop.
class QtUserInteraction final : public UserInteraction {
public:
    QtUserInteraction();
    ~QtUserInteraction() override;

    // The program's name in the captions of its boxes.
    static QString applicationTitle();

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
    Answer question(const QString& text, Icon icon, Buttons buttons, bool destructive);
    std::unique_ptr<TypeAhead> typeAhead_;
    QMetaObject::Connection focusFollower_; // notes the window the user works in
};

// Maps the MS fonts the forms name to metric-compatible Japanese fonts of this system.
void installFontSubstitutions();
