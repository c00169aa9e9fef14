// The check window on a shared list whose queue file holds a line no scan can have made (a
// damaged or hand-edited file): the line goes to a file beside the queue, the window names
// that file, and the scans before and after it reach the server.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/ScanQueue.h"
#include "gui/TBookchk.h"

#include <QDir>
#include <QLabel>
#include <QtTest>

class QueueSetAsideTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { MariaDbServer::releaseShared(); }

    void aPoisonedLineIsSetAsideNamedAndTheRestIsSent() {
        MariaDbServer& server = MariaDbServer::shared();
        DataFolder folder;
        ScriptedInteraction script;
        const QString database = makeServerLibrary(server, 10);
        pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
        const QString queue = folder.file(CheckList::QueueFileName);
        writeBytes(queue, "B " + ScanQueue::targetOf(server.host(), server.port(), database) +
                              "\nS cafe 1 3\nS cafe 2 4294967297\nS cafe 3 -12\nS cafe 4 5\n");

        auto w = openCheckWindow();
        QTRY_COMPARE_WITH_TIMEOUT(w->Label4->text(), QStringLiteral("レコード件数：2"), 30000);
        typeScan(*w, QStringLiteral("7"));
        QTRY_COMPARE_WITH_TIMEOUT(w->Label4->text(), QStringLiteral("レコード件数：3"), 30000);
        const QString aside =
            QDir::toNativeSeparators(folder.file(QStringLiteral("chkQueue-setaside.txt")));
        QTRY_VERIFY2(
            w->Waiting->text().contains(
                QStringLiteral("送信待ちファイルの送れない行 2 行を「%1」に移しました").arg(aside)),
            qPrintable(w->Waiting->text()));
        QVERIFY(readBytes(aside).contains("S cafe 2 4294967297\nS cafe 3 -12\n"));
        QCOMPARE(CheckList::waitingIn(folder.path() + u'/'), 0);
        QVERIFY(script.shown.empty());
        w->reject();
    }
};

QTEST_MAIN(QueueSetAsideTest)
#include "tst_queue_set_aside.moc"
