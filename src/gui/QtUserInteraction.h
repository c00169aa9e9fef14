#pragma once

#include "platform/UserInteraction.h"

// Message boxes and file dialogs of the desktop.
class QtUserInteraction final : public UserInteraction {
public:
    Answer ask(const QString& text, Icon icon, Buttons buttons) override;
    void inform(const QString& text, Icon icon, const QString& caption) override;
    void showError(const QString& text) override;
    QString alertCapturingTypeAhead(const QString& text) override;
    QString chooseOpenFile(const FileDialog& dialog) override;
    QString chooseSaveFile(const FileDialog& dialog) override;
    PathDialogResult editDataPath(QString& folder) override;
    ServerDialogResult editServerSettings(ServerSettings& settings, const QString& reason) override;
};

// Maps the MS fonts the forms name to metric-compatible Japanese fonts of this system.
void installFontSubstitutions();
