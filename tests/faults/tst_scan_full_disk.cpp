// The check list on a disk that fills up while the librarian scans: no box takes the reader's
// next keys, each code stays a code of its own, kept in order, and the kept codes go in by
// themselves once there is room. Nothing is recorded that was not scanned as one code.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "SmallDisk.h"
#include "gui/ScanFeedback.h"
#include "gui/TBookchk.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <memory>

class ScanFullDiskTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;
    std::unique_ptr<SmallDisk> disk;

    QString checkFile() const { return disk->file(QStringLiteral("chkData.db3")); }

    // The rows the list is to hold, as storedCheckList() gives them.
    QStringList expected;

    // A window on a check list of its own small disk (the data folder's chkData.db3 a link to
    // it), scanned on after the disk filled until a scan needs room the list's file does not
    // have (its last page full): that scan is kept, and the window holds it.
    std::unique_ptr<TBookchk> windowOnAFullDisk() {
        QFile::link(checkFile(), folder->file(QStringLiteral("chkData.db3")));
        auto w = openCheckWindow();
        typeScan(*w, QStringLiteral("11"));
        expected = {QStringLiteral("1:11")};
        disk->fill();
        for (int i = 0; i < 5000 && w->HeldScans() == 0; ++i) {
            const QString code = QString::number(i % 100 + 1);
            typeScan(*w, code);
            if (w->HeldScans() == 0)
                expected << QStringLiteral("%1:%2").arg(expected.size() + 1).arg(code);
        }
        if (w->HeldScans() != 1)
            qFatal("the full disk never refused a scan");
        kept = {QString::number((expected.size() - 1) % 100 + 1)};
        return w;
    }
    QStringList kept; // the codes the window holds, in order

    void expectKept() {
        for (const QString& code : kept)
            expected << QStringLiteral("%1:%2").arg(expected.size() + 1).arg(code);
    }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        makeCheckLibrary(*folder, 100);
        script = std::make_unique<ScriptedInteraction>();
        disk = std::make_unique<SmallDisk>(256 * 1024);
    }
    void cleanup() {
        script.reset();
        disk.reset();
        folder.reset();
    }

    void codesAreKeptInOrderAndGoInOnceThereIsRoom() {
        auto w = windowOnAFullDisk();
        QCOMPARE(w->Edit1->text(), QString());
        for (const QString& code : {QStringLiteral("41"), QStringLiteral("9999"),
                                    QStringLiteral("43"), QStringLiteral("44")}) {
            typeScan(*w, code);
            kept << code;
            // Never left in the field, where the next code would join it.
            QCOMPARE(w->Edit1->text(), QString());
        }
        const QStringList before = expected;
        QCOMPARE(storedCheckList(checkFile()), before);
        QVERIFY2(script->shown.empty(), qPrintable(script->texts().join(u'|')));
        QCOMPARE(w->HeldScans(), 5);
        QCOMPARE(w->Feedback->tone(), ScanFeedback::Tone::Problem);
        QCOMPARE(w->Feedback->titleText(), QStringLiteral("ディスクがいっぱいです"));
        QVERIFY2(w->Feedback->detailText().contains(QStringLiteral("chkData.db3")),
                 qPrintable(w->Feedback->detailText()));
        QVERIFY2(w->Feedback->statusText().contains(QStringLiteral("保留（5 件）")),
                 qPrintable(w->Feedback->statusText()));
        QVERIFY2(w->Waiting->text().contains(QStringLiteral("保留 5 件")),
                 qPrintable(w->Waiting->text()));

        // Room again: the kept codes go in by themselves, in the order scanned; the unknown
        // number among them has its box then.
        disk->free();
        expectKept();
        QTRY_COMPARE_WITH_TIMEOUT(storedCheckList(checkFile()).size(), expected.size(), 5000);
        QCOMPARE(storedCheckList(checkFile()), expected);
        QCOMPARE(w->HeldScans(), 0);
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(script->shown[0].kind, ScriptedInteraction::Shown::Alert);
        QVERIFY(!w->Waiting->text().contains(QStringLiteral("保留")));
        QCOMPARE(w->checkList.rowCount(), expected.size());
    }

    void aNewCodeTriesAgainAtOnceOldestFirst() {
        auto w = windowOnAFullDisk();
        typeScan(*w, QStringLiteral("41"));
        disk->free();
        // Before the timer's next try.
        typeScan(*w, QStringLiteral("43"));
        kept << QStringLiteral("41") << QStringLiteral("43");
        expectKept();
        QCOMPARE(storedCheckList(checkFile()), expected);
        QCOMPARE(w->HeldScans(), 0);
        QVERIFY(w->Feedback->tone() != ScanFeedback::Tone::Problem);
    }

    void closingWithKeptCodesNamesThemAndAsks() {
        auto w = windowOnAFullDisk();
        typeScan(*w, QStringLiteral("41"));
        kept << QStringLiteral("41");
        // いいえ (the default): the window stays, the codes stay kept.
        w->reject();
        QCOMPARE(script->shown.size(), size_t(1));
        QVERIFY(script->shown[0].destructive);
        const QString asked = script->shown[0].text;
        QVERIFY2(asked.contains(QStringLiteral("2 件")) &&
                     asked.contains(kept.join(QStringLiteral("、"))),
                 qPrintable(asked));
        QVERIFY(w->isVisible());
        QCOMPARE(w->HeldScans(), 2);

        // Room made meanwhile: closing records them first and asks nothing.
        disk->free();
        w->reject();
        QCOMPARE(script->shown.size(), size_t(1));
        QVERIFY(!w->isVisible());
        expectKept();
        QCOMPARE(storedCheckList(checkFile()), expected);
    }
};

QTEST_MAIN(ScanFullDiskTest)
#include "tst_scan_full_disk.moc"
