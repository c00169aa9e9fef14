// The check window on a shared list whose server is up but will not take the scans, or has
// lost the list's tables: the waiting line gives the server's reason, not "cannot connect",
// and the scans go in once the server takes them. Scans queued for last year's list stay,
// and the line says so.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/ScanQueue.h"
#include "data/Connection.h"
#include "gui/TBookchk.h"

#include <QLabel>
#include <QtTest>
#include <memory>

class SharedWindowRefusalTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { MariaDbServer::releaseShared(); }

    void theServersReasonIsShownAndTheScansGoInOnceItAccepts() {
        MariaDbServer& server = MariaDbServer::shared();
        DataFolder folder;
        ScriptedInteraction script;
        const QString database = makeServerLibrary(server, 10);
        const QString clerk = QStringLiteral("'clerk_%1'@'%'").arg(database);
        server.adminExec(QStringLiteral("CREATE USER %1 IDENTIFIED BY 'Clerk-8x!pw';"
                                        "GRANT SELECT, CREATE ON %2.* TO %1")
                             .arg(clerk, database));
        const QString hmFile = folder.file(QStringLiteral("HM.db3"));
        pointSettingsAtServer(hmFile, server, database);
        Connection hm(QStringLiteral("hm"));
        hm.setDatabase(hmFile);
        hm.execute(QStringLiteral("UPDATE head SET UserName = :u, UserPW = 'Clerk-8x!pw'"),
                   {{QStringLiteral("u"), QVariant(QStringLiteral("clerk_") + database)}});
        hm.close();

        ScanQueue(folder.file(CheckList::QueueFileName),
                  ScanQueue::targetOf(server.host(), server.port(), QStringLiteral("lastyear")))
            .add({"bb02", 1, 3});
        const QString lastYear =
            QStringLiteral("送信待ちの読み取り 1 件は別のサーバー（127.0.0.1:%1/lastyear）あての"
                           "ため送りません")
                .arg(server.port());

        auto w = openCheckWindow();
        QCOMPARE(w->Waiting->text(), lastYear);
        typeScan(*w, QStringLiteral("5"));
        // The sender meets the refusal on its own thread; the line shows it at the next follow.
        QTRY_VERIFY2_WITH_TIMEOUT(
            w->Waiting->text().startsWith(
                QStringLiteral("サーバーが読み取りを受け付けません：INSERT command denied")),
            qPrintable(w->Waiting->text()), 30000);
        const QString line = w->Waiting->text();
        QVERIFY2(line.endsWith(QStringLiteral("（送信待ち 1 件）　") + lastYear), qPrintable(line));
        QVERIFY(script.shown.empty()); // no error box: the scan is kept

        server.adminExec(QStringLiteral("GRANT INSERT, DELETE ON %1.* TO %2").arg(database, clerk));
        typeScan(*w, QStringLiteral("6")); // a new scan tries again at once
        QTRY_COMPARE_WITH_TIMEOUT(w->Label4->text(), QStringLiteral("レコード件数：2"), 30000);
        QTRY_COMPARE(w->Waiting->text(), lastYear);

        // The list's tables dropped on the server while the window is open: they are made
        // again and the window goes on.
        Connection admin(QStringLiteral("admin"));
        server.configure(admin, database);
        admin.execute(QStringLiteral("DROP TABLE chkTBL, chkSent"));
        QTRY_COMPARE_WITH_TIMEOUT(w->Label4->text(), QStringLiteral("レコード件数：0"), 30000);
        typeScan(*w, QStringLiteral("7"));
        QTRY_COMPARE_WITH_TIMEOUT(w->Label4->text(), QStringLiteral("レコード件数：1"), 30000);
        QTRY_COMPARE(w->Waiting->text(), lastYear);
        QCOMPARE(CheckList::waitingIn(folder.path() + u'/'), 1); // kept for its own list
        w->reject();
    }
};

QTEST_MAIN(SharedWindowRefusalTest)
#include "tst_shared_window_refusal.moc"
