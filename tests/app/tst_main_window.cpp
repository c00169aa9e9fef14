// The main window driven offscreen.
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "gui/TBookchk.h"
#include "gui/TMain5.h"

#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <memory>

// Qt Test calls init and cleanup around every test slot, so each one starts with a fresh data
// folder and an empty script of answers.
class MainWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
    }
    void cleanup() {
        // Released in the reverse order of init, the script while the data folder still exists.
        script.reset();
        folder.reset();
    }

    void startCreatesSettingsButNoCheckList() {
        QVERIFY(QFileInfo::exists(folder->file(QStringLiteral("HM.db3"))));
        QVERIFY(DM->FDConnectionHM.connected());
        QCOMPARE(DM->ISBNLen, 12);
        QCOMPARE(DM->QuietMode, -1);
        TMain5 w;
        w.show();
        // The check list's path is compared only once the window is active. At that point the
        // connection knows its file but has not been opened, so no file may exist yet.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(DM->FDConnectionCK.database(), folder->path() + QStringLiteral("/chkData.db3"));
        QVERIFY(!DM->FDConnectionCK.connected());
        QVERIFY(!QFileInfo::exists(folder->file(QStringLiteral("chkData.db3"))));
    }

    void layoutAsDesigned() {
        TMain5 w;
        QCOMPARE(w.windowTitle(), QStringLiteral("図書点検"));
        QCOMPARE(w.size(), QSize(680, 347));
        QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QCOMPARE(w.Panel1->text(), QStringLiteral("るみな図書蔵書点検"));
        QCOMPARE(w.Label1->text(), QStringLiteral("改訂7.2版"));
        QCOMPARE(w.Button2->text(), QStringLiteral("実　　　行"));
        QCOMPARE(w.Button2->geometry(), QRect(56, 152, 145, 65));
        QCOMPARE(w.BitBtn1->text(), QStringLiteral("閉じる(&C)"));
        QCOMPARE(w.BtnUP->text(), QStringLiteral("バージョンアップ"));
        QCOMPARE(w.Panel1->font().family(), QStringLiteral("ＭＳ Ｐ明朝"));
        // A size in pixels, unlike one in points, does not depend on the screen's resolution.
        QCOMPARE(w.Panel1->font().pixelSize(), 37);
    }

    void firstActivationRunsOnce() {
        TMain5 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.L3->text(), QStringLiteral("最新更新日2025年03月26日"));
        // A marker: if the first-activation step ran again, it would write the date over it.
        w.L3->setText(QStringLiteral("changed"));
        // Another window has to take the activation first, or activating w again would change
        // nothing.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(w.L3->text(), QStringLiteral("changed"));
    }

    void everyPressGivesAFreshCheckWindow() {
        TMain5 w;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QList<bool> excelVisible;
        for (int press = 0; press < 2; ++press) {
            // Queued before the click because the click returns only after the check window has
            // closed. The timer fires while that window is open, inspects it and closes it;
            // without it the test would hang there.
            QTimer::singleShot(0, &w, [&] {
                auto* check = qobject_cast<TBookchk*>(w.currentCheckWindow());
                QVERIFY(check);
                // Read before the double click, so it shows the state in which the window came up.
                excelVisible << check->Button2->isVisibleTo(check);
                check->Label6DblClick(); // changes this instance only
                check->reject();
            });
            QTest::mouseClick(w.Button2, Qt::LeftButton);
            QVERIFY(w.currentCheckWindow() == nullptr);
        }
        // A window reused from the first press could show here what the double click changed.
        QCOMPARE(excelVisible, (QList<bool>{false, false}));
        // Opening the check window creates the list file, which starting the main window alone
        // does not.
        QVERIFY(QFileInfo::exists(folder->file(QStringLiteral("chkData.db3"))));
        QVERIFY(script->shown.empty());
    }
};

QTEST_MAIN(MainWindowTest)
#include "tst_main_window.moc"
