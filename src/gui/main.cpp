#include "data/DbError.h"
#include "data/TDM.h"
#include "gui/QtUserInteraction.h"
#include "gui/TMain5.h"
#include "platform/ProgramStart.h"
#include "platform/UserInteraction.h"

#include <QApplication>

namespace {

// Errors that escape an event handler go to the standard error box; the program goes on.
class Application : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const SilentAbort&) {
        } catch (const DbError& err) {
            ui().showError(err.message());
        } catch (const std::exception& err) {
            ui().showError(QString::fromUtf8(err.what()));
        }
        return false;
    }
};

} // namespace

int main(int argc, char* argv[]) {
    if (const std::optional<int> exitCode = enterDataFolder(argc, argv))
        return *exitCode;
    QGuiApplication::setDesktopFileName(QStringLiteral("bookcheck")); // the menu entry, on Wayland
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bookcheck"));
    QApplication::setApplicationDisplayName(QStringLiteral("図書点検"));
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
