#include "platform/UserInteraction.h"

#include "platform/Installed.h"

#include <cstdio>

namespace {

// Used when no window system is attached (a host program without a GUI, a tool run).
class ConsoleInteraction final : public UserInteraction {
public:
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

ConsoleInteraction g_console;
Installed<UserInteraction> g_interaction(g_console);

} // namespace

UserInteraction::Answer UserInteraction::askDestructive(const QString& text, Buttons buttons) {
    return ask(text, Icon::Warning, buttons);
}

UserInteraction::ServerDialogResult UserInteraction::editServerSettings(ServerSettings&,
                                                                        const QString&) {
    return ServerDialogResult::Cancelled;
}

UserInteraction& ui() {
    return g_interaction.get();
}

UserInteraction* setUserInteraction(UserInteraction* interaction) {
    return g_interaction.set(interaction);
}
