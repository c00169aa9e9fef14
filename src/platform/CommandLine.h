#pragma once

#include "platform/DataFolderChoice.h"

#include <QString>
#include <QStringList>

// The program's own command line:  bookcheck [--data-home | DATA_FOLDER]  and --help, --version;
// --publish-library [DATA_FOLDER] copies the library to the shared list's server and ends.
// It is read before the application object exists, so --help and --version answer without a
// display. Qt's own options (-platform xcb, -style fusion, ...) are left for Qt.
class CommandLine {
public:
    enum class Action { Run, Help, Version, Fail };

    // `args` without the program name.
    static CommandLine parse(const QStringList& args);
    static QString helpText();
    static QString versionText();

    Action action = Action::Run;
    DataFolderRequest::Kind folderKind = DataFolderRequest::Kind::Automatic;
    QString folder; // DATA_FOLDER, for Kind::Given
    bool publishLibrary = false; // --publish-library: no window, the library to the server
    QString error;  // for Action::Fail, in Japanese
};
