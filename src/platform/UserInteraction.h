#pragma once

#include <QString>

// Every question, message and file choice of the core goes through this seam. The windows
// install the Qt implementation; tests install a scripted one that records every text shown.
class UserInteraction {
public:
    enum class Icon { None, Information, Warning, Error, Question };
    // YesNoDefaultNo: はい/いいえ with いいえ the default, for a question that Enter alone
    // (a reader's code typed into it) must not answer yes to.
    enum class Buttons { Ok, YesNo, YesNoCancel, YesNoDefaultNo };
    enum class Answer { Ok, Yes, No, Cancel };
    // What the data-path dialog ended with.
    enum class PathDialogResult { Stored, Cancelled, Closed };
    // What the server dialog ended with: its Close button, its Cancel button, the close box.
    using ServerDialogResult = PathDialogResult;

    // The settings of a database server, as the server dialog edits them.
    struct ServerSettings {
        QString hostName;
        QString userName;
        QString password;
        int port = 0;
        QString databaseName;
        bool operator==(const ServerSettings&) const = default;
    };

    struct FileDialog {
        QString filter;      // "name|pattern" as the family writes it, e.g. "CSVファイル|*.CSV"
        QString defaultExt;  // without the dot
        QString initialName; // file name proposed in the dialog
    };

    virtual ~UserInteraction() = default;

    // A modal question; acts only on the answer returned.
    virtual Answer ask(const QString& text, Icon icon, Buttons buttons) = 0;
    // A question whose Yes destroys something (rows of the list, a closed stock-take, a file
    // replaced): No is the default, Enter and Escape both answer No, and only a deliberate Yes
    // (a click on it, Alt+Y or Y) goes ahead. A warning box; `text` says what goes.
    virtual Answer askDestructive(const QString& text, Buttons buttons = Buttons::YesNo);
    // A modal message with an OK button. An empty caption means the application's title.
    virtual void inform(const QString& text, Icon icon = Icon::None,
                        const QString& caption = QString()) = 0;
    // The application's standard error box for an error that escaped a handler.
    virtual void showError(const QString& text) = 0;
    // Like inform(), with the system alert, for a message that must not be missed while the
    // user looks elsewhere. Digits typed while the box is open and ended by Enter close it and
    // come back as the result, so a barcode scanned into the box is not lost; an empty result
    // means the box was closed without such a code.
    virtual QString alertCapturingTypeAhead(const QString& text) = 0;
    // An extra button of that alert box: its text, and whether it was pressed (which closes the
    // box like OK, with no code).
    struct AlertChoice {
        QString label;
        bool chosen = false;
    };
    // The alert with the extra button `choice`. Without a box that can show one, the plain alert.
    virtual QString alertCapturingTypeAhead(const QString& text, AlertChoice& choice) {
        choice.chosen = false;
        return alertCapturingTypeAhead(text);
    }
    // File dialogs: the chosen file name, empty when cancelled.
    virtual QString chooseOpenFile(const FileDialog& dialog) = 0;
    virtual QString chooseSaveFile(const FileDialog& dialog) = 0;
    // The data-path dialog: shows the stored folder and lets the user type another one.
    // On Stored, `folder` holds the typed text.
    virtual PathDialogResult editDataPath(QString& folder) = 0;
    // The server dialog: shows the stored settings, the password hidden, and lets the user
    // change them. `settings` receives what the dialog holds when it closes, whatever the
    // result. `reason` says why the connection failed; it never holds the password. Without
    // a dialog to show, the answer is Cancelled.
    virtual ServerDialogResult editServerSettings(ServerSettings& settings, const QString& reason);
};

// The interaction in force. Never null: without an installed one, messages go to stderr
// and questions are answered No.
UserInteraction& ui();
// Installs `interaction` (not owned) and returns the previous one; nullptr restores the default.
UserInteraction* setUserInteraction(UserInteraction* interaction);

// While it lives, ui() on the thread that made it is `interaction` (not owned), whatever is
// installed for the others: work on a thread of its own reaches the user this way.
class InteractionOfThisThread {
public:
    explicit InteractionOfThisThread(UserInteraction& interaction);
    ~InteractionOfThisThread();
    InteractionOfThisThread(const InteractionOfThisThread&) = delete;
    InteractionOfThisThread& operator=(const InteractionOfThisThread&) = delete;

private:
    UserInteraction* previous_;
};

// The interaction installed for the program, reached from any thread: a question or message
// of another thread is shown by the application's thread, which the caller waits for. The
// application's thread never waits for such a caller, so this cannot deadlock; once the
// application is gone the caller hears No and empty answers.
UserInteraction& windowThreadInteraction();
