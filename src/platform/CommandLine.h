#pragma once

#include "platform/DataFolderChoice.h"

#include <QString>
#include <QStringList>

// The program's own command line:  bookcheck [--data-home | DATA_FOLDER]  and --help, --version.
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
    QString error;  // for Action::Fail, in Japanese
};
