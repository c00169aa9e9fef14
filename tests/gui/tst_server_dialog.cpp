/*
 * Checks the server settings dialog by running it for real and acting on it from inside its own
 * event loop. Each test hands a settings object and a reason to runWith(), which starts the dialog
 * and calls the test's lambda once the window is up. The lambda reads or edits the fields and must
 * end by closing the dialog, because run() returns only then. The result and the changed settings
 * are then compared outside the lambda.
 */
#include "gui/Tserver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using Result = UserInteraction::ServerDialogResult;
using Settings = UserInteraction::ServerSettings;

class TstServerDialog : public QObject {
    Q_OBJECT

    static Settings stored() {
        // The values follow the order of the labels: server, user, password, port, database.
        return {QStringLiteral("LocalHost"), QStringLiteral("root"), QStringLiteral("s3cret!"),
                3306, QStringLiteral("ridud")};
    }

    // Runs the dialog on `settings`, doing `act` once it is shown.
    static Result runWith(Settings& settings, const QString& reason,
                          std::function<void(Tserver&)> act) {
        Tserver dialog;
        // The timer is set before run() blocks and fires once the dialog's event loop turns.
        // Capturing by reference works because dialog and act outlive that loop.
        QTimer::singleShot(0, &dialog, [&] {
            (void)QTest::qWaitForWindowExposed(&dialog); // act() ends the dialog either way
            act(dialog);
        });
        return dialog.run(settings, reason);
    }

private Q_SLOTS:
    void showsTheTextsOfTheFormAndHidesThePassword() {
        Settings settings = stored();
        runWith(settings, QString(), [](Tserver& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("サーバーへの接続"));
            QCOMPARE(d.objectName(), QStringLiteral("server"));
            const char* const labels[] = {"サーバー名（例　LocalHost）", "ユーザーID（例　root）",
                                          "パスワード", "ポートNo（例  3306）", "データベース名"};
            // The labels are found by object name, Label1 to Label5, so index 0 checks Label1.
            for (int i = 0; i < 5; ++i)
                QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1))->text(),
                         QString::fromUtf8(labels[i]));
            QCOMPARE(d.Button1->text(), QStringLiteral("閉じる"));
            QCOMPARE(d.DBEdit1->text(), QStringLiteral("LocalHost"));
            QCOMPARE(d.DBEdit4->text(), QStringLiteral("3306"));
            QCOMPARE(d.DBEdit3->echoMode(), QLineEdit::Password);
            // displayText() is what the field paints, after masking; text() would still return the
            // password itself.
            QVERIFY(!d.DBEdit3->displayText().contains(QStringLiteral("s3cret")));
            QVERIFY(!d.ReasonLabel->isVisible());
            d.close();
        });
    }

    void showsWhyTheConnectionFailed() {
        Settings settings = stored();
        runWith(settings, QStringLiteral("Access denied"), [](Tserver& d) {
            // isVisible() is true only while the dialog itself is shown, so this has to be checked
            // from within the running dialog.
            QVERIFY(d.ReasonLabel->isVisible());
            QCOMPARE(d.ReasonLabel->text(), QStringLiteral("Access denied"));
            d.close();
        });
    }

    // Whatever the fields hold is handed back however the dialog closes; only the result
    // tells the buttons apart.
    void everyWayOfClosingHandsBackWhatWasTyped() {
        struct Case {
            const char* what;
            std::function<void(Tserver&)> close;
            Result expected;
        };
        const Case cases[] = {
            {"close button", [](Tserver& d) { QTest::mouseClick(d.Button1, Qt::LeftButton); },
             Result::Stored},
            {"cancel button", [](Tserver& d) { QTest::mouseClick(d.BitBtn1, Qt::LeftButton); },
             Result::Cancelled},
            {"escape", [](Tserver& d) { QTest::keyClick(d.DBEdit5, Qt::Key_Escape); },
             Result::Cancelled},
            {"close box", [](Tserver& d) { d.close(); }, Result::Closed},
        };
        for (const Case& c : cases) {
            // Fresh settings for each case, since run() writes the fields back into them and the
            // next round would otherwise start from the edited values.
            Settings settings = stored();
            const Result r = runWith(settings, QString(), [&](Tserver& d) {
                // Selecting all first makes the typed text replace the stored one instead of
                // adding to it.
                d.DBEdit1->selectAll();
                QTest::keyClicks(d.DBEdit1, QStringLiteral("192.168.0.9"));
                d.DBEdit3->selectAll();
                QTest::keyClicks(d.DBEdit3, QStringLiteral("new-pw"));
                d.DBEdit4->selectAll();
                // The port field drops the x and keeps the digits, so 33x07 is handed back as
                // 3307.
                QTest::keyClicks(d.DBEdit4, QStringLiteral("33x07")); // the letter is refused
                c.close(d);
            });
            QVERIFY2(r == c.expected, c.what);
            // User and database were not touched and must come back as stored, even when the
            // dialog was cancelled.
            const Settings typed = {QStringLiteral("192.168.0.9"), QStringLiteral("root"),
                                    QStringLiteral("new-pw"), 3307, QStringLiteral("ridud")};
            QVERIFY2(settings == typed, c.what);
        }
    }
};

QTEST_MAIN(TstServerDialog)
#include "tst_server_dialog.moc"
