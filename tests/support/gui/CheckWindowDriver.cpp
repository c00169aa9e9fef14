#include "CheckWindowDriver.h"

#include "data/TDM.h"
#include "gui/TBookchk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>

std::unique_ptr<TBookchk> openCheckWindow() {
    DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    auto w = std::make_unique<TBookchk>();
    w->show();
    w->activateWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        w->FormActivate();
    // The library is read off the window's thread; scans wait for it (held, in order).
    (void)QTest::qWaitFor([&] { return !w->checkList.libraryPending() && !w->checkList.working(); },
                    30000);
    return w;
}

void typeScan(TBookchk& window, const QString& typed) {
    for (const QChar c : typed) {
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
