// Settings, main library and check-list databases that are damaged or cannot be written: a
// clear error, no crash, and the file left exactly as it was.
#include "ChildProcess.h"
#include "DataFolder.h"
#include "FileBytes.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"

#include "data/AppSettings.h"
#include "data/DbError.h"
#include "data/TDM.h"
#include "gui/Guard.h"
#include "gui/TBookchk.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// Puts damaged or write-protected database files in front of the data module and the check window,
// then compares the files' bytes with those from before. unreadableFiles() supplies contents that
// fail from the start, withBrokenPages() a database that fails once its tables are read. The
// read-only test runs scanReadOnly() in a forked child, which may give up its user rights and
// start a QApplication without touching the test process, and reports through a pipe. Tests that
// build their own TDM point the global DM at it and clear the pointer before that TDM is
// destroyed.
const QString Damaged =
    QStringLiteral("データベースファイルが壊れているか、データベースではありません。");
const QString ReadOnly = QStringLiteral("データベースファイルは読み取り専用のため書き込めません。");

// A real library (or settings) database whose pages after the first are overwritten: the header
// and the schema page read fine, the tables do not.
QByteArray withBrokenPages(const QString& scratch, bool library) {
    QFile::remove(scratch);
    if (library) {
        createLibraryDatabase(scratch);
        addBooks(scratch, 300);
    } else {
        createSettingsDatabase(scratch);
    }
    QByteArray bytes = readBytes(scratch);
    // The overwriting assumes databases with pages of 4096 bytes, SQLite's usual default; with
    // larger pages it would already hit the schema page.
    const qsizetype page = 4096;
    for (qsizetype i = page; i < bytes.size(); ++i)
        bytes[i] = char(0xA5 ^ (i * 31));
    // The damage exists in these bytes alone: the scratch file stays sound, and the caller writes
    // the result where it is needed.
    return bytes;
}

// Damaged contents every case is tried with: not a database at all, and a database header
// followed by nonsense.
struct Damage {
    const char* name;
    QByteArray bytes;
};
std::vector<Damage> unreadableFiles() {
    // The length 16 takes in the literal's closing zero byte, which belongs to SQLite's file
    // signature. With the 4080 bytes added next the file is 4096 long.
    QByteArray header("SQLite format 3", 16);
    header += QByteArray(4080, '\x7f');
    // None of the contents is empty, because SQLite accepts a file of zero length as a new
    // database and would report no damage.
    return {{"text", QByteArray("this is not a database\n").repeated(200)},
            {"zeros", QByteArray(8192, '\0')},
            {"database header and nonsense", header}};
}

} // namespace

TEST(DamagedSettings, TheModuleStartsWithOneClearErrorAndLeavesTheFileAlone) {
    for (const Damage& d : unreadableFiles()) {
        SCOPED_TRACE(d.name);
        DataFolder folder(false);
        const QString hm = folder.file(QStringLiteral("HM.db3"));
        writeBytes(hm, d.bytes);
        ScriptedInteraction script;
        // The damaged file and the script have to be in place by now: the constructor opens the
        // settings, and its error is counted right below.
        TDM dm;
        DM = &dm;
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].kind, ScriptedInteraction::Shown::Error);
        EXPECT_TRUE(script.shown[0].text.contains(Damaged)) << script.shown[0].text.toStdString();
        EXPECT_TRUE(script.shown[0].text.contains(QStringLiteral("HM.db3")));
        EXPECT_FALSE(dm.FDConnectionHM.connected());
        EXPECT_EQ(dm.ISBNLen, 12);
        // The settings read as their defaults; storing one fails instead of replacing the file.
        EXPECT_EQ(dm.settings().value(AppSettings::HttpTimeout), QStringLiteral("60"));
        // Storing must throw: a quiet success would mean the damaged file had been changed or
        // replaced, which the byte comparison at the end also guards against.
        EXPECT_THROW(dm.settings().setValue(AppSettings::HttpTimeout, QStringLiteral("5")),
                     DbError);
        EXPECT_THROW(dm.SetDatabase(), DbError);
        // Damaged settings do not lead to the question for a data path, unlike a damaged main
        // library.
        EXPECT_EQ(script.pathDialogs, 0);
        EXPECT_EQ(readBytes(hm), d.bytes);
        // dm goes out of scope at the end of this pass, and DM must not keep pointing to it.
        DM = nullptr;
    }
}

TEST(DamagedSettings, BrokenTablePagesFailTheDatabaseChoiceWithAClearError) {
    DataFolder folder(false);
    const QString hm = folder.file(QStringLiteral("HM.db3"));
    const QByteArray bytes = withBrokenPages(folder.file(QStringLiteral("scratch.db3")), false);
    writeBytes(hm, bytes);
    ScriptedInteraction script;
    TDM dm;
    DM = &dm;
    try {
        // The intact first page lets the file pass as a database, so the damage is expected to
        // surface here, when the settings table is read.
        dm.SetDatabase();
        ADD_FAILURE() << "SetDatabase went on with a broken settings table";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(Damaged)) << e.message().toStdString();
    }
    EXPECT_EQ(script.pathDialogs, 0);
    EXPECT_EQ(readBytes(hm), bytes);
    DM = nullptr;
}

TEST(DamagedLibrary, AnUnreadableMainDatabaseLeadsToTheDataPathDialogAndIsKept) {
    for (const Damage& d : unreadableFiles()) {
        SCOPED_TRACE(d.name);
        DataFolder folder;
        TDM& dm = folder.dm();
        createSettingsDatabase(folder.file(QStringLiteral("HM.db3")));
        // Stores the lib folder as the data path, with its closing slash, before SetDatabase looks
        // there for the library.
        dm.FDConnectionHM.execute(
            QStringLiteral("INSERT INTO head(PathName1) VALUES (:p)"),
            {{QStringLiteral("p"), QString(folder.path() + QStringLiteral("/lib/"))}});
        ASSERT_TRUE(QDir().mkpath(folder.file(QStringLiteral("lib"))));
        const QString lib = folder.file(QStringLiteral("lib/VelNData.db3"));
        writeBytes(lib, d.bytes);
        ScriptedInteraction script;
        // Cancelling ends the search for another library: SetDatabase then leaves by SilentAbort
        // instead of a DbError, after one dialog.
        script.pathAnswers.push_back({UserInteraction::PathDialogResult::Cancelled, QString()});
        EXPECT_THROW(dm.SetDatabase(), SilentAbort);
        EXPECT_EQ(script.pathDialogs, 1);
        EXPECT_FALSE(dm.FDConnectionMain.connected());
        EXPECT_EQ(readBytes(lib), d.bytes);
        EXPECT_EQ(QDir(folder.file(QStringLiteral("lib"))).entryList(QDir::Files),
                  QStringList{QStringLiteral("VelNData.db3")}); // no journal, no new file
    }
}

TEST(DamagedLibrary, BrokenBookPagesFailTheTableWithAClearErrorAndAreKept) {
    DataFolder folder;
    TDM& dm = folder.dm();
    const QString lib = folder.file(QStringLiteral("VelNData.db3"));
    const QByteArray bytes = withBrokenPages(folder.file(QStringLiteral("scratch.db3")), true);
    writeBytes(lib, bytes);
    // Connects straight to the file, without the settings and the path dialog that SetDatabase
    // would bring in.
    dm.FDConnectionMain.setDatabase(lib);
    try {
        // Opening and searching share one try block, since either may be the first to reach a
        // broken page.
        dm.BOOK.open();
        dm.BookFind(QStringLiteral("250"));
        ADD_FAILURE() << "a broken book table read as sound";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(Damaged)) << e.message().toStdString();
    }
    // Closed before the bytes are compared, so anything written on closing would show up as well.
    dm.BOOK.close();
    dm.FDConnectionMain.close();
    EXPECT_EQ(readBytes(lib), bytes);
}

namespace {

// Runs the check window in a child that cannot write `file` (as an unprivileged user when the
// test runs as root, who may write anything) and tells the parent what it showed.
int scanReadOnly(const QString& folder, int fd) {
    // Root ignores permission bits, so mode 0444 would not stop the write this test wants refused.
    if (geteuid() == 0) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. The 5 returned on failure becomes the child's exit code and fails the parent's
        // check.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return 5;
    }
    QDir::setCurrent(folder);
    // Qt reads this variable while QApplication is being built, so it has to be set earlier. No
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "read-only-child";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ScriptedInteraction script;
    TDM dm;
    DM = &dm;
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    {
        TBookchk window;
        // An exception that got past guarded() would end the child with code 101, before it could
        // report the messages and the field.
        guarded([&] { window.FormActivate(); });
        window.Edit1->setText(QStringLiteral("42"));
        guarded([&] { window.Edit1KeyDown(13); });
        // A line break marks the end of a record in the pipe, so breaks inside a message become
        // blanks; otherwise one message would reach the parent as several lines. The field goes
        // last, where the parent looks for it.
        for (const auto& s : script.shown)
            ChildProcess::tell(fd,
                               (s.kind == ScriptedInteraction::Shown::Error ? "error:" : "other:") +
                                   s.text.toUtf8().replace('\n', ' ').replace('\r', ' '));
        ChildProcess::tell(fd, "field:" + window.Edit1->text().toUtf8());
    }
    return 0;
}

} // namespace

TEST(ReadOnlyCheckList, ScanShowsTheErrorKeepsTheCodeAndLeavesTheFile) {
    struct Case {
        const char* name;
        bool withTable;
    } cases[] = {{"list with rows", true}, {"database without the list table", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.path();
        const QString file = folder + QStringLiteral("/chkData.db3");
        {
            sqlite3* db = nullptr;
            sqlite3_open(file.toUtf8().constData(), &db);
            sqlite3_exec(db,
                         c.withTable
                             ? "Create Table chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT,"
                               " Book_ID integer); INSERT INTO chkTBL(Book_ID) VALUES (7), (8)"
                             : "CREATE TABLE other(x)",
                         nullptr, nullptr, nullptr);
            sqlite3_close(db);
        }
        createSettingsDatabase(folder + QStringLiteral("/HM.db3"));
        // The folder may be written, the file not: SQLite opens it for reading only.
        ASSERT_EQ(chmod(folder.toUtf8().constData(), 0777), 0);
        // Set after the database is filled and closed, as the mode would also bind a parent that
        // is not root.
        ASSERT_EQ(chmod(file.toUtf8().constData(), 0444), 0);
        // The child may run as another user than the one who created the settings, so these are
        // opened to all.
        ASSERT_EQ(chmod((folder + QStringLiteral("/HM.db3")).toUtf8().constData(), 0666), 0);
        const QByteArray before = readBytes(file);

        ChildProcess child([&](int fd) { return scanReadOnly(folder, fd); });
        // Read up to the end before waiting: a child blocked on a full pipe would not exit, and
        // the parent would wait for it forever.
        const QList<QByteArray> told = child.readRest();
        const int status = child.wait();
        ASSERT_TRUE(WIFEXITED(status)) << "the child crashed";
        ASSERT_EQ(WEXITSTATUS(status), 0);
        ASSERT_FALSE(told.isEmpty());
        EXPECT_EQ(told.back(), "field:42"); // the code waits in the field
        // At least one error and the field line. With three lines the loop checks the first two
        // and leaves out the field.
        ASSERT_GE(told.size(), 2);
        for (qsizetype i = 0; i + 1 < told.size(); ++i)
            EXPECT_TRUE(told[i].startsWith("error:")) << told[i].toStdString();
        // The first error names the cause in Japanese and the file; SQLite's text follows.
        const QByteArray lead = "error:" + ReadOnly.toUtf8();
        EXPECT_TRUE(told[0].startsWith(lead)) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains(file.toUtf8())) << told[0].toStdString();
        EXPECT_TRUE(told[0].contains("readonly")) << told[0].toStdString();
        EXPECT_EQ(readBytes(file), before);
        chmod(file.toUtf8().constData(), 0644);
    }
}
