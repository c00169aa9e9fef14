/*
 * Settles, before the rest of the program starts, whether it runs at all and in which folder. The
 * command line is parsed first, and help, version and usage errors end there with an exit code.
 * Otherwise the folder is chosen from the arguments and the environment, created if missing, and
 * made the working directory. Errors travel as texts and reach stderr through one function, which
 * also passes on the exit code.
 */
#include "platform/ProgramStart.h"

#include "platform/CommandLine.h"
#include "platform/DataFolderChoice.h"
#include "platform/OwnerOnly.h"
#include "platform/WinPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <system_error>

namespace {

constexpr int FolderUnusable = 1;
constexpr int UsageError = 2;

int say(std::FILE* stream, const QString& text, int exitCode) {
    std::fputs(text.toUtf8().constData(), stream);
    return exitCode;
}

// Returns the code it was given, so that a caller can report and leave in one statement.
int refuse(const QString& error, int exitCode) {
    return say(stderr, QStringLiteral("bookcheck: ") % error % u'\n', exitCode);
}

QString quoted(const QString& folder) {
    return u'「' % QDir::toNativeSeparators(folder) % u'」';
}

// Makes `folder` (with its parents, for the user alone: it will hold the server's password) and
// enters it; an error text when it cannot be used.
QString enter(const QString& folder) {
    try {
        createOwnerOnlyFolders(folder);
    } catch (const std::system_error& e) {
        return QStringLiteral("データフォルダ") % quoted(folder) %
               QStringLiteral("を作れません (") % QString::fromLocal8Bit(e.code().message()) %
               QStringLiteral(")。");
    }
    // An existing path passes the creation step untouched, even when it is a plain file, so the
    // kind is checked here.
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("データフォルダ") % quoted(folder) %
               QStringLiteral("はフォルダではありません。");
    // This changes the working directory of the whole process, so relative paths used later start
    // from this folder.
    if (!QDir::setCurrent(folder))
        return QStringLiteral("データフォルダ") % quoted(folder) % QStringLiteral("に入れません。");
    if (!QFileInfo(folder).isWritable())
        return QStringLiteral("データフォルダ") % quoted(folder) %
               QStringLiteral("に書き込めません。");
    // The empty text is the sign of success that the caller tests for.
    return {};
}

} // namespace

std::optional<int> enterDataFolder(int argc, char* argv[]) {
    QStringList args;
    // Starts at 1 to skip the program's own name.
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    const CommandLine command = CommandLine::parse(args);
    switch (command.action) {
    case CommandLine::Action::Help:
        return say(stdout, CommandLine::helpText(), 0);
    case CommandLine::Action::Version:
        return say(stdout, CommandLine::versionText(), 0);
    case CommandLine::Action::Fail:
        return refuse(command.error %
                          QStringLiteral("\n使い方は bookcheck --help で表示されます。"),
                      UsageError);
    case CommandLine::Action::Run:
        break;
    }

    DataFolderRequest request;
    request.kind = command.folderKind;
    request.given = command.folder;
    // Taken before enter() moves the process, so it is still the folder the user started from.
    request.cwd = QDir::currentPath();
    request.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    request.home = qEnvironmentVariable("HOME");
    // Matched without regard to case, as the data module opens them.
    request.exists = [](const QString& path) { return QFileInfo::exists(winpath::resolve(path)); };
    const DataFolderChoice choice = DataFolderChoice::choose(request);
    if (!choice.ok())
        return refuse(choice.error, FolderUnusable);
    if (const QString error = enter(choice.folder); !error.isEmpty())
        return refuse(error, FolderUnusable);
    return std::nullopt;
}
