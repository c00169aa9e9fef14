// The scan path killed in the middle of a burst of scans: every scan that returned (its field
// was emptied) is in the check list, in order, and the file is sound.
#include "ChildProcess.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/TDM.h"
#include "gui/TBookchk.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

// The book number of the n-th scan; the library holds the odd ones, so half the scans also
// raise the "not registered" alert on the way.
qint64 numberOf(int n) {
    return 100000 + n;
}
QString typedFor(int n) {
    return QString::number(numberOf(n)).insert(3, u'-'); // "100-001", as some labels print it
}

// The child: the program's scan path on the data folder, scanning numbers from `first` on as
// fast as it can and telling the parent every number whose scan returned.
int scanUntilKilled(const QString& folder, int first, int fd) {
    QDir::setCurrent(folder);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "scan-child";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ScriptedInteraction script; // answers the alerts; nobody reads them
    TDM dm;
    DM = &dm;
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    TBookchk window;
    window.FormActivate();
    // The library is read off the window's thread; the first scans wait for it.
    while (window.checkList.libraryPending())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!window.LookupReady())
        return 3;
    for (int n = first;; ++n) {
        window.Edit1->setText(typedFor(n));
        window.Edit1KeyDown(13);
        if (!window.Edit1->text().isEmpty())
            return 4; // a scan that did not record must not be told as done
        ChildProcess::tell(fd, QByteArray::number(numberOf(n)));
        if (script.shown.size() > 1000)
            script.clear();
    }
}

struct Row {
    qint64 sno;
    qint64 bookId;
};

// integrity_check of the file, then every row of chkTBL in SNo order. Opened for writing, as
// the program would: a journal left by the killed process is rolled back first.
QString readCheckList(const QString& file, std::vector<Row>& rows) {
    rows.clear();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return QStringLiteral("cannot open");
    }
    QString integrity;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        integrity += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    sqlite3_prepare_v2(db, "SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    return integrity;
}

} // namespace

TEST(ScanKilled, EveryReturnedScanIsKeptInOrderAndTheFileStaysSound) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path();
    ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("Varov")));
    const QString library = folder + QStringLiteral("/Varov/VelNData.db3");
    createLibraryDatabase(library);
    {
        // Only the odd numbers are in the library.
        sqlite3* db = nullptr;
        sqlite3_open(library.toUtf8().constData(), &db);
        sqlite3_exec(db,
                     "WITH RECURSIVE n(i) AS (SELECT 100001 UNION ALL SELECT i + 2 FROM n "
                     "WHERE i < 102000) INSERT INTO BOOK(BOOK_ID) SELECT i FROM n",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    std::vector<qint64> kept; // what the list must begin with: the scans of earlier runs
    int next = 1;
    // Killed after a burst of a few, of many, and right after the first scan of a new run.
    for (const int killAfter : {25, 200, 1, 60}) {
        SCOPED_TRACE(killAfter);
        ChildProcess child([&](int fd) { return scanUntilKilled(folder, next, fd); });
        QList<QByteArray> told;
        QByteArray line;
        while (told.size() < killAfter && child.readLine(line))
            told << line;
        child.killNow();
        told += child.readRest(); // scans that returned before the kill landed
        const int status = child.wait();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended by itself, exit code " << WEXITSTATUS(status);
        ASSERT_GE(told.size(), killAfter);

        std::vector<Row> rows;
        ASSERT_EQ(readCheckList(folder + QStringLiteral("/chkData.db3"), rows),
                  QStringLiteral("ok"));
        std::vector<qint64> expected = kept;
        for (const QByteArray& t : told)
            expected.push_back(t.toLongLong());
        // At most one scan more than was told: the one whose row was committed when the kill
        // came before its field was emptied. It must be the next number, nothing else.
        ASSERT_GE(rows.size(), expected.size());
        ASSERT_LE(rows.size(), expected.size() + 1);
        if (rows.size() > expected.size())
            expected.push_back(numberOf(next + int(told.size())));
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].bookId, expected[i]) << "row " << i;
            if (i > 0) {
                EXPECT_GT(rows[i].sno, rows[i - 1].sno) << "row " << i;
            }
        }
        kept = expected;
        // The next run goes on after the last number the list holds.
        next = int(kept.back() - numberOf(0)) + 1;
    }
}
