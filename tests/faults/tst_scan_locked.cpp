// The check list write-locked by another program while the librarian scans: after the busy
// wait a clear message, the code stays in the scan field, and once the lock is gone the same
// Enter records it; nothing is lost and nothing is recorded twice.
#include "CheckWindowDriver.h"
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "gui/TBookchk.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QtTest>
#include <memory>
#include <sqlite3.h>

namespace {

const QString Busy = QStringLiteral("データベースが他のプログラムに使用されていて書き込めません。し"
                                    "ばらく待ってからもう一度実行してください。");

// True while another connection holds a lock that keeps us from writing.
bool writeLocked(const QString& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_BUSY;
}

// The sqlite3 shell in another process, holding the lock that `begin` takes until released.
class LockHolder {
public:
    LockHolder(const QString& file, const QByteArray& begin) {
        shell_.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
        if (!shell_.waitForStarted())
            return;
        shell_.write(begin + ";\n");
        for (int i = 0; i < 500 && !writeLocked(file); ++i)
            QTest::qWait(20);
        held_ = writeLocked(file);
    }
    ~LockHolder() { release(); }
    bool held() const { return held_; }
    // Ends the shell; its transaction is rolled back and the lock goes with it.
    void release() {
        if (shell_.state() == QProcess::NotRunning)
            return;
        shell_.write("ROLLBACK;\n.quit\n");
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished(10000))
            shell_.kill();
        shell_.waitForFinished();
    }

private:
    QProcess shell_;
    bool held_ = false;
};

} // namespace

class ScanLockedTest : public QObject {
    Q_OBJECT

    std::unique_ptr<DataFolder> folder;
    std::unique_ptr<ScriptedInteraction> script;

    QString checkFile() const { return folder->file(QStringLiteral("chkData.db3")); }

private Q_SLOTS:
    void init() {
        folder = std::make_unique<DataFolder>();
        script = std::make_unique<ScriptedInteraction>();
    }
    void cleanup() {
        script.reset();
        folder.reset();
    }

    void scanWaitsThenReportsAndKeepsTheCodeUntilTheLockGoes_data() {
        QTest::addColumn<QByteArray>("begin");
        // EXCLUSIVE also keeps readers out; IMMEDIATE only writers.
        QTest::newRow("exclusive lock") << QByteArray("BEGIN EXCLUSIVE");
        QTest::newRow("write lock, reading allowed") << QByteArray("BEGIN IMMEDIATE");
    }
    void scanWaitsThenReportsAndKeepsTheCodeUntilTheLockGoes() {
        QFETCH(QByteArray, begin);
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        TBookchk w;
        w.show();
        w.FormActivate();
        typeScan(w, QStringLiteral("11"));
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:11")});

        LockHolder other(checkFile(), begin);
        QVERIFY2(other.held(), "the sqlite3 shell did not take the lock");
        QElapsedTimer waited;
        waited.start();
        typeScan(w, QStringLiteral("1-22"));
        // The program waited for the lock to go before it gave up, rather than failing at once.
        QVERIFY(waited.elapsed() >= Connection::BusyTimeoutMs * 9 / 10);
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(script->shown[0].kind, ScriptedInteraction::Shown::Error);
        QVERIFY2(script->shown[0].text.startsWith(Busy), qPrintable(script->shown[0].text));
        QVERIFY(script->shown[0].text.contains(QStringLiteral("chkData.db3")));
        QCOMPARE(w.Edit1->text(), QStringLiteral("1-22"));
        QCOMPARE(w.Label4->text(), QStringLiteral("レコード件数：1"));

        other.release();
        QCOMPARE(storedCheckList(checkFile()), QStringList{QStringLiteral("1:11")});
        // The librarian presses Enter again on the code still in the field.
        QTest::keyClick(w.Edit1, Qt::Key_Return);
        QCOMPARE(w.Edit1->text(), QString());
        QCOMPARE(script->shown.size(), size_t(1));
        QCOMPARE(storedCheckList(checkFile()),
                 (QStringList{QStringLiteral("1:11"), QStringLiteral("2:122")}));
        QCOMPARE(w.Label4->text(), QStringLiteral("レコード件数：2"));
        QCOMPARE(w.checkList.rowCount(), 2);
    }
};

QTEST_MAIN(ScanLockedTest)
#include "tst_scan_locked.moc"
