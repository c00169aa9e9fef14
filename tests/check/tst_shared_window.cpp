// The check window on a shared list while its server goes away and comes back: the scans that
// wait are counted on screen, closing asks first, and the next window sends them.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "gui/ScanFeedback.h"
#include "gui/TBookchk.h"
#include "gui/TResults.h"
#include "gui/XDBGrid.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <memory>

class SharedWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void resultsAreThoseOfTheSharedList() {
        MariaDbServer server(MariaDbServer::Options{});
        DataFolder folder;
        ScriptedInteraction script;
        const QString database = makeServerLibrary(server, 10);
        pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);

        auto w = openCheckWindow();
        for (const char* code : {"3", "5", "5", "42"})
            typeScan(*w, QString::fromLatin1(code));
        script.clear();
        QTest::mouseClick(w->Button5, Qt::LeftButton);
        auto* r = w->findChild<TResults*>();
        QVERIFY(r && r->isVisible());
        QTest::mouseClick(r->ComputeButton, Qt::LeftButton);
        QVERIFY2(script.shown.empty(), qPrintable(script.texts().join(u'\n')));
        QCOMPARE(r->Tabs->tabText(0), QStringLiteral("未確認 (8)"));
        QCOMPARE(r->Tabs->tabText(5), QStringLiteral("登録外 (1)"));
        QCOMPARE(r->Tabs->tabText(6), QStringLiteral("重複 (1)"));
        w->reject();
    }

    void waitingScansAreShownKeptAndSentByTheNextWindow() {
        MariaDbServer server(MariaDbServer::Options{});
        DataFolder folder;
        ScriptedInteraction script;
        const QString database = makeServerLibrary(server, 10);
        pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);

        auto w = openCheckWindow();
        QVERIFY(w->Label7->text().contains(database));
        QVERIFY(w->Button5->isEnabled()); // the results of the shared list, read on the server
        typeScan(*w, QStringLiteral("5"));
        // Through the queue, delivered in the background and followed back into the grid.
        QTRY_COMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
        QTRY_COMPARE(w->Waiting->text(), QString());

        server.stop();
        typeScan(*w, QStringLiteral("6"));
        typeScan(*w, QStringLiteral("7"));
        QCOMPARE(w->Edit1->text(), QString()); // kept: the field is free for the next scan
        // The next follow finds the server gone.
        QTRY_COMPARE(
            w->Waiting->text(),
            QStringLiteral(
                "サーバーに接続できません。送信待ち 2 件（サーバーに届くと点検リストに入ります）"));
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：1"));
        QVERIFY(script.shown.empty()); // no error box for a server out of reach

        // Closing asks; No keeps the window open.
        const QString question = QStringLiteral(
            "サーバーに届いていない読み取りが 2 件あります。\r\n閉じても、このPCの送信待ちファイル"
            "（chkQueue."
            "txt）に残り、次に点検画面を開いたときに送られます。\r\n閉じてもよろしいですか？");
        script.answers = {UserInteraction::Answer::No};
        w->reject();
        QVERIFY(w->isVisible());
        QCOMPARE(script.texts(), QStringList{question});
        script.answers = {UserInteraction::Answer::Yes};
        w->reject();
        QVERIFY(!w->isVisible());
        w.reset();
        QCOMPARE(CheckList::waitingIn(folder.path() + u'/'), 2);
        QVERIFY(!readBytes(folder.file(CheckList::QueueFileName))
                     .contains(MariaDbServer::password().toUtf8()));

        server.start();
        w = openCheckWindow();
        QDeadlineTimer deadline(30000);
        while (w->Label4->text() != QStringLiteral("レコード件数：3") && !deadline.hasExpired())
            QTest::qWait(100); // the window's own timer follows
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：3"));
        QCOMPARE(w->Waiting->text(), QString());
        QCOMPARE(QFileInfo(folder.file(CheckList::QueueFileName)).size(), 0);

        // An outage while the window stays open: when the server is back, the grid stands on
        // the newest row, where the scans went, not on the first.
        server.stop();
        typeScan(*w, QStringLiteral("8"));
        QVERIFY(!w->Waiting->text().isEmpty());
        QVERIFY(w->Feedback->statusText().endsWith(QStringLiteral("送信待ち")));
        server.start();
        deadline.setRemainingTime(30000);
        while (w->Label4->text() != QStringLiteral("レコード件数：4") && !deadline.hasExpired())
            QTest::qWait(100);
        QCOMPARE(w->Label4->text(), QStringLiteral("レコード件数：4"));
        QTRY_COMPARE(w->Waiting->text(), QString());
        // The scan shown no longer says it waits; the book was known from the library's copy.
        QCOMPARE(w->Feedback->titleText(), QStringLiteral("サンプル図書 8"));
        QVERIFY2(w->Feedback->statusText().contains(QStringLiteral("送信済み")),
                 qPrintable(w->Feedback->statusText()));
        QCOMPARE(w->XDBGrid1->currentRow(), w->XDBGrid1->rowCount() - 1);
        w->reject();
    }
};

QTEST_MAIN(SharedWindowTest)
#include "tst_shared_window.moc"
