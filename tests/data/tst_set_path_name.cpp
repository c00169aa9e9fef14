/*
 * Drives the real TSetPathName dialog with simulated keys and clicks and checks its texts, its
 * result and the folder it hands back. run() blocks until the dialog ends, so runWith schedules
 * the user's actions first and they execute inside the dialog's event loop. The folder is passed
 * by reference and changes only when the result is Stored.
 */
#include "gui/TSetPathName.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <functional>

using Result = UserInteraction::PathDialogResult;

class TstSetPathName : public QObject {
    Q_OBJECT

    // Runs the dialog on `folder`, doing `act` once it is shown.
    static Result runWith(QString& folder, std::function<void(TSetPathName&)> act) {
        TSetPathName dialog;
        // Must be set before run(), which does not return until act has ended the dialog. The
        // captured references stay valid for the same reason.
        QTimer::singleShot(0, &dialog, [&] {
            (void)QTest::qWaitForWindowExposed(&dialog); // act() ends the dialog either way
            act(dialog);
        });
        return dialog.run(folder);
    }

private Q_SLOTS:
    void showsTheTextsOfTheForm() {
        TSetPathName d;
        QCOMPARE(d.windowTitle(), QStringLiteral("図書データのフォルダ"));
        QCOMPARE(d.objectName(), QStringLiteral("SetPathName"));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                 QStringLiteral("データパス名"));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("設定例"));
        // The examples on the form are written with yen signs, while the paths in the tests use
        // backslashes.
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label4"))->text(),
                 QStringLiteral("C:¥Varov¥"));
        QCOMPARE(d.findChild<QLabel*>(QStringLiteral("Label3"))->text(),
                 QStringLiteral("¥¥ネットワーク論理パス名¥Varov¥"));
        QCOMPARE(d.findChild<QPushButton*>(QStringLiteral("Button1"))->text(),
                 QStringLiteral("閉じる"));
    }

    void closeButtonStoresTheTypedFolder() {
        QString folder = QStringLiteral("C:\\Varov\\");
        const Result r = runWith(folder, [](TSetPathName& d) {
            QCOMPARE(d.DBEdit1->text(), QStringLiteral("C:\\Varov\\"));
            // Selecting the old text first makes the typed folder replace it instead of being
            // added to it.
            d.DBEdit1->selectAll();
            QTest::keyClicks(d.DBEdit1, QStringLiteral("D:\\Lib\\"));
            QTest::mouseClick(d.Button1, Qt::LeftButton);
        });
        QCOMPARE(r, Result::Stored);
        QCOMPARE(folder, QStringLiteral("D:\\Lib\\"));
    }

    void cancelAndCloseBoxStoreNothing() {
        struct Case {
            std::function<void(TSetPathName&)> act;
            Result expected;
        };
        // The cancel button and Escape both give Cancelled, but closing the window gives Closed.
        // SetDatabase treats the two differently: Closed tries the folder again, Cancelled ends.
        const Case cases[] = {
            {[](TSetPathName& d) { QTest::mouseClick(d.BitBtn1, Qt::LeftButton); },
             Result::Cancelled},
            {[](TSetPathName& d) { QTest::keyClick(d.DBEdit1, Qt::Key_Escape); },
             Result::Cancelled},
            {[](TSetPathName& d) { d.close(); }, Result::Closed},
        };
        for (const Case& c : cases) {
            QString folder = QStringLiteral("C:\\Varov\\");
            const Result r = runWith(folder, [&](TSetPathName& d) {
                // Typed before leaving, so the unchanged folder below shows that the text was
                // really dropped.
                QTest::keyClicks(d.DBEdit1, QStringLiteral("typed"));
                c.act(d);
            });
            QCOMPARE(r, c.expected);
            QCOMPARE(folder, QStringLiteral("C:\\Varov\\"));
        }
    }
};

QTEST_MAIN(TstSetPathName)
#include "tst_set_path_name.moc"
