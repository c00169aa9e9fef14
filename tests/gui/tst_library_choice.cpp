// A PC without its library: the check window's red line offers 「図書データを選ぶ…」, the open
// dialog picks the library's file, and the window reads it at once.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "gui/LibraryLine.h"
#include "gui/ScanFeedback.h"
#include "gui/TBookchk.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

// Goes through the choice of a library from start to end: the window opens without one, a
// cancelled dialog leaves it so, and a chosen file is loaded and used for a scan.
// ScriptedInteraction supplies the file dialog's answers, so they must be set before each click on
// the button.
class LibraryChoiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void theRedLineOffersToPickTheLibraryAndItIsReadAtOnce() {
        DataFolder folder;
        ScriptedInteraction script;
        QTemporaryDir stick;
        const QString chosen = stick.filePath(QStringLiteral("VelNData.db3"));
        createLibraryDatabase(chosen);
        addBooks(chosen, 20);

        auto w = openCheckWindow();
        QVERIFY(!w->LookupReady());
        QVERIFY(w->Library->text().contains(QStringLiteral("図書データベース")));
        QVERIFY(w->Library->ChooseButton->isVisible());
        // The button's geometry is relative to the red line, so it is moved by the line's position
        // before it is compared with the window.
        QVERIFY(
            w->rect().contains(w->Library->ChooseButton->geometry().translated(w->Library->pos())));

        script.openFiles = {QString()}; // cancelled: nothing changes
        QTest::mouseClick(w->Library->ChooseButton, Qt::LeftButton);
        QVERIFY(!w->LookupReady());

        script.openFiles = {chosen};
        QTest::mouseClick(w->Library->ChooseButton, Qt::LeftButton);
        QVERIFY2(script.shown.empty(), qPrintable(script.texts().join(u'\n')));
        QCOMPARE(script.fileDialogs.back().filter,
                 QStringLiteral("図書データ|*.db3|すべてのファイル|*"));
        // Waiting is needed before the scan, which looks its title up in the new library.
        QTRY_VERIFY(w->LookupReady()); // read on another thread, started at once
        QTRY_COMPARE(w->Library->text(), QString());
        QVERIFY(!w->Library->ChooseButton->isVisible());
        QVERIFY(w->Edit1->hasFocus());
        typeScan(*w, QStringLiteral("7"));
        QCOMPARE(w->Feedback->titleText(), QStringLiteral("サンプル図書 7"));
        // One of the 20 books added above: 1 / 20 = 5.0%.
        QCOMPARE(w->Progress->text(), QStringLiteral("点検済み 1 / 20 冊（5.0%）"));
    }
};

QTEST_MAIN(LibraryChoiceTest)
#include "tst_library_choice.moc"
