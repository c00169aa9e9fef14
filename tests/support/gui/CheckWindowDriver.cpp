/*
 * Sets up a check library, opens the check window and types scans into it as key events. A window
 * test holds a DesktopCase for the folder, the library and the installed interaction. It then
 * calls openCheckWindow(), which returns once the library is read or its wait of 30 seconds is
 * over, and typeScan() for each code.
 */
#include "CheckWindowDriver.h"

#include "DataFolder.h"
#include "RecordingSound.h"
#include "data/TDM.h"
#include "gui/QtUserInteraction.h"
#include "gui/TBookchk.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

void makeCheckLibrary(DataFolder& folder, int books) {
    QDir().mkpath(folder.file(QStringLiteral("Varov")));
    const QString lib = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    createLibraryDatabase(lib);
    addBooks(lib, books);
}

DesktopCase::DesktopCase(int books) : folder_(std::make_unique<DataFolder>()) {
    makeCheckLibrary(*folder_, books);
    interaction_ = std::make_unique<QtUserInteraction>();
    setUserInteraction(interaction_.get());
    sound_ = std::make_unique<RecordingSound>();
}

DesktopCase::~DesktopCase() {
    sound_.reset();
    // Taken down in reverse: the installed pointer is cleared before the interaction it points to
    // is destroyed.
    setUserInteraction(nullptr);
    interaction_.reset();
    folder_.reset();
}

QString DesktopCase::checkFile() const {
    return folder_->file(QStringLiteral("chkData.db3"));
}

std::unique_ptr<TBookchk> openCheckWindow() {
    DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    auto w = std::make_unique<TBookchk>();
    w->show();
    w->activateWindow();
    // Where the window does not become active in time, its activation handler is called directly.
    if (!QTest::qWaitForWindowActive(w.get()))
        w->FormActivate();
    // The library is read off the window's thread; scans wait for it (held, in order).
    (void)QTest::qWaitFor([&] { return !w->checkList.libraryPending() && !w->checkList.working(); },
                    30000);
    return w;
}

void typeScan(TBookchk& window, const QString& typed) {
    for (const QChar c : typed) {
        // keyClick takes a char, which cannot hold the other characters, so those go as hand-made
        // key events that carry the character as text.
        if (c.unicode() < 128) {
            QTest::keyClick(window.Edit1, char(c.unicode()));
        } else {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(window.Edit1, &press);
            QApplication::sendEvent(window.Edit1, &release);
        }
    }
    QTest::keyClick(window.Edit1, Qt::Key_Return);
}
