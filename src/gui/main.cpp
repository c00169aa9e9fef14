#include "check/PublishCommand.h"
#include "data/TDM.h"
#include "gui/DesktopSession.h"
#include "gui/Guard.h"
#include "gui/QtUserInteraction.h"
#include "gui/TMain5.h"
#include "platform/CommandLine.h"
#include "platform/ProgramStart.h"
#include "platform/UserInteraction.h"

#include <QApplication>
#include <QDir>
#include <QFile>

namespace {

// Errors that escape an event handler go to the standard error box; the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        bool handled = false;
        guarded([&] { handled = QApplication::notify(receiver, e); });
        return handled;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = enterDataFolder(argc, argv))
        return *exitCode;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QFile::decodeName(argv[i]);
    if (CommandLine::parse(args).publishLibrary) // for a script: no display needed
        return PublishLibraryCommand(QDir::currentPath() + u'/', stdout);
    // No application display name: Qt would append it to every caption ("Bookchk — ..."). The
    // desktop entry names the program on task bars instead; set before the application, so
    // that Wayland hears it too.
    QGuiApplication::setDesktopFileName(QStringLiteral("bookcheck"));
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bookcheck"));
    DesktopSession desktop;
    installFontSubstitutions();
    QtUserInteraction interaction;
    setUserInteraction(&interaction);

    TDM dm;
    DM = &dm;
    TMain5 main5;
    main5.show();
    const int rc = QApplication::exec();
    DM = nullptr;
    setUserInteraction(nullptr);
    return rc;
}
