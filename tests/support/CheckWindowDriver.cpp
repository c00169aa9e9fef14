/*
 * Lets window tests work the check window as a user would and then look at what was stored. Keys
 * go to the scan field as events, so the window's own handlers run, and the rows are read back
 * through a separate SQLite connection, past the program's data module.
 */
#include "CheckWindowDriver.h"

#include "data/TDM.h"
#include "gui/TBookchk.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QtTest>
#include <sqlite3.h>

std::unique_ptr<TBookchk> openCheckWindow() {
    // DM must already exist, and its connection is pointed at the file before the window is built.
    DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
    auto w = std::make_unique<TBookchk>();
    w->show();
    w->activateWindow();
    // Where no window manager grants activation the wait runs out, so the activation handler is
    // called by hand.
    if (!QTest::qWaitForWindowActive(w.get()))
        w->FormActivate();
    return w;
}

void typeScan(TBookchk& window, const QString& typed) {
    for (const QChar c : typed) {
        if (c.unicode() < 128) {
            QTest::keyClick(window.Edit1, char(c.unicode()));
        } else {
            // QTest::keyClick takes a plain char, so other characters go as hand-made events that
            // carry them as text.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(window.Edit1, &press);
            QApplication::sendEvent(window.Edit1, &release);
        }
    }
    QTest::keyClick(window.Edit1, Qt::Key_Return);
}

QStringList storedCheckList(const QString& file) {
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo", -1, &st, nullptr);
    // If the file or table cannot be read, the statement stays null and the list comes back empty.
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        rows << QString::number(sqlite3_column_int64(st, 0)) + u':' +
                    (text ? QString::fromUtf8(text) : QStringLiteral("-"));
    }
    // The statement goes first, because sqlite3_close refuses a connection that still has one
    // open.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}
