#include "DataFolder.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "data/DbError.h"
#include "util/PathDirs.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <ostream>

// GoogleTest finds this by argument-dependent lookup, so it has to stand in QString's own
// namespace, the global one, and not in the unnamed namespace below. Failed comparisons then print
// readable text.
void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Result = UserInteraction::PathDialogResult;

// folder must be declared before dm, which is a reference obtained from it while the members are
// initialised.
struct SetDatabaseTest : ::testing::Test {
    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction user;

    void SetUp() override { createSettingsDatabase(folder.file(QStringLiteral("HM.db3"))); }
    // Inserts a row and does not update one, so a second call in the same test needs an emptied
    // head table first.
    void storePathName1(const QString& path) {
        dm.FDConnectionHM.execute(QStringLiteral("INSERT INTO head(PathName1) VALUES (:p)"),
                                  {{QStringLiteral("p"), path}});
    }
    // Returns the paths of all rows, so a comparison with a one-element list also shows that
    // SetDatabase added no second row.
    QStringList pathNames() {
        Query q(dm.FDConnectionHM, QStringLiteral("q"));
        q.setSql(QStringLiteral("SELECT PathName1 FROM head ORDER BY ID"));
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next())
            out << q.value(QStringLiteral("PathName1")).toString();
        return out;
    }
    QString local(const QString& relative) { return folder.file(relative); }
};

TEST_F(SetDatabaseTest, EmptyFolderIsStoredAsDefaultBeforeTheFirstAttempt) {
    // drive_c/Varov does not exist: the attempt fails and the dialog shows the default.
    user.pathAnswers = {{Result::Cancelled, {}}};
    EXPECT_THROW(dm.SetDatabase(), SilentAbort);
    // The default is stored although the call ended with an exception.
    EXPECT_EQ(pathNames(), QStringList({QStringLiteral("C:\\Varov\\")}));
    EXPECT_EQ(user.pathDialogs, 1);
    EXPECT_TRUE(user.shown.empty()); // the failure itself is not shown
    // The failed attempt must not leave a folder behind; compare the VArov spelling further down,
    // where the folder is made.
    EXPECT_FALSE(QFileInfo::exists(local(QStringLiteral("drive_c/Varov"))));
    EXPECT_FALSE(dm.Head.active());
}

TEST_F(SetDatabaseTest, AFolderTypedAfterAFailedAttemptIsStoredAndOpened) {
    storePathName1(QStringLiteral("C:\\Missing\\"));
    QDir().mkpath(local(QStringLiteral("drive_c/varov")));
    createLibraryDatabase(local(QStringLiteral("drive_c/varov/VelNdata.db3")));
    addBooks(local(QStringLiteral("drive_c/varov/VelNdata.db3")), 5);
    user.pathAnswers = {{Result::Stored, QStringLiteral("C:\\Varov\\")}};

    EXPECT_TRUE(dm.SetDatabase());
    EXPECT_EQ(user.pathDialogs, 1);
    EXPECT_EQ(pathNames(), QStringList({QStringLiteral("C:\\Varov\\")}));
    EXPECT_EQ(dm.mainDbFolder, QStringLiteral("C:\\Varov\\"));
    EXPECT_TRUE(dm.FDConnectionMain.connected());
    // Found without regard to case, as on the family's machines.
    dm.BOOK.open();
    // Five books prove that the existing file was opened; a newly created database would have no
    // BOOK table.
    EXPECT_EQ(dm.BOOK.recordCount(), 5);
}

TEST_F(SetDatabaseTest, AFolderWithoutItsClosingSeparatorGetsOneBeforeTheFileNameAndStoring) {
    struct Case {
        const char* name;
        QString stored; // PathName1 before the call
        QString typed;  // answer of the dialog; null: no dialog expected
        QString folder; // PathName1 and the module's folder afterwards
    };
    // No closing slash here. The Linux cases expect '/' to be added, the Windows cases a
    // backslash.
    const QString lib = local(QStringLiteral("lib"));
    const Case cases[] = {
        {"stored Windows folder", QStringLiteral("C:\\Varov"), {}, QStringLiteral("C:\\Varov\\")},
        {"typed Windows folder", QStringLiteral("C:\\Missing\\"), QStringLiteral("C:\\Varov"),
         QStringLiteral("C:\\Varov\\")},
        {"stored Linux folder", lib, {}, lib + u'/'},
        {"typed Linux folder", QStringLiteral("C:\\Missing\\"), lib, lib + u'/'},
    };
    for (const QString& dir : {QStringLiteral("drive_c/Varov"), QStringLiteral("lib")}) {
        QDir().mkpath(local(dir));
        createLibraryDatabase(local(dir + QStringLiteral("/VelNData.db3")));
        addBooks(local(dir + QStringLiteral("/VelNData.db3")), 3);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed because storePathName1 inserts: without it the row of the previous case would
        // remain beside the new one.
        dm.FDConnectionHM.execute(QStringLiteral("DELETE FROM head"));
        storePathName1(c.stored);
        user.pathDialogs = 0;
        // The {} in the table gives a null QString, which marks the cases where the stored folder
        // must open without a dialog.
        if (!c.typed.isNull())
            user.pathAnswers = {{Result::Stored, c.typed}};

        EXPECT_TRUE(dm.SetDatabase());
        EXPECT_EQ(user.pathDialogs, c.typed.isNull() ? 0 : 1);
        EXPECT_EQ(pathNames(), QStringList{c.folder});
        EXPECT_EQ(dm.mainDbFolder, c.folder);
        dm.BOOK.open(); // the library database, not an empty file beside its folder
        EXPECT_EQ(dm.BOOK.recordCount(), 3);
        dm.BOOK.close();
        // Joined without a separator, C:\Varov and VelNData.db3 would name the file
        // C:\VarovVelNData.db3, which would turn up directly in drive_c.
        EXPECT_EQ(QDir(local(QStringLiteral("drive_c"))).entryList(QDir::Files), QStringList());
        // The same check for the Linux folder, where the stray file would be libVelNData.db3. The
        // Files filter leaves out the folder lib itself.
        EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("lib*")}, QDir::Files),
                  QStringList());
    }
}

TEST_F(SetDatabaseTest, ClosingTheDialogTriesTheOldFolderAgainAndCancelEndsForGood) {
    storePathName1(QStringLiteral("C:\\Varov\\"));
    // Closed leads to another attempt with the stored folder, which still does not exist, so a
    // second dialog comes up and takes Cancelled. The text given with Closed must not be stored.
    user.pathAnswers = {{Result::Closed, QStringLiteral("ignored")}, {Result::Cancelled, {}}};
    EXPECT_THROW(dm.SetDatabase(), SilentAbort);
    EXPECT_EQ(user.pathDialogs, 2);
    EXPECT_TRUE(dm.cancelFlag);
    EXPECT_EQ(pathNames(), QStringList({QStringLiteral("C:\\Varov\\")}));

    // Once cancelled, no further attempt is made, even for a folder that would open.
    QDir().mkpath(local(QStringLiteral("drive_c/Varov")));
    EXPECT_THROW(dm.SetDatabase(), SilentAbort);
    EXPECT_EQ(user.pathDialogs, 2);
    EXPECT_FALSE(dm.FDConnectionMain.connected());
}

TEST_F(SetDatabaseTest, OnlyTheCapitalASpellingCreatesItsFolderBeforeConnecting) {
    storePathName1(QStringLiteral("C:\\VArov\\"));
    EXPECT_TRUE(dm.SetDatabase());
    EXPECT_EQ(user.pathDialogs, 0);
    EXPECT_TRUE(QFileInfo(local(QStringLiteral("drive_c/VArov/VelNData.db3"))).isFile());
}

TEST_F(SetDatabaseTest, AnExistingFolderWithoutTheFileGetsANewEmptyDatabase) {
    const QString lib = local(QStringLiteral("lib")) + u'/';
    QDir().mkpath(lib);
    storePathName1(lib);
    EXPECT_TRUE(dm.SetDatabase());
    EXPECT_EQ(user.pathDialogs, 0);
    EXPECT_TRUE(QFileInfo(lib + QStringLiteral("VelNData.db3")).isFile());
    // Connecting succeeds because the file is created, but the new database has no tables, so the
    // error comes only when BOOK is opened.
    EXPECT_THROW(dm.BOOK.open(), DbError);
    EXPECT_EQ(dm.FDConnectionMain.option(QStringLiteral("SQLite.ForceCreateDatabase")),
              QStringLiteral("True"));
    EXPECT_EQ(dm.FDConnectionMain.option(QStringLiteral("direct")), QStringLiteral("True"));
}

TEST_F(SetDatabaseTest, ASettingsTableWithoutTheFieldsFailsBeforeAnyAttempt) {
    dm.FDConnectionHM.execute(
        QStringLiteral("DROP TABLE head; CREATE TABLE head (ID INTEGER, PathName1 TEXT)"));
    // PathName1 is still there, so the failure comes from the rest of the table's layout. It must
    // surface as DbError, not as a dialog or a SilentAbort.
    EXPECT_THROW(dm.SetDatabase(), DbError);
    EXPECT_EQ(user.pathDialogs, 0);
    EXPECT_FALSE(dm.Head.active());
}

TEST(CreatePathDirectories, CreatesEachMissingFolderAlongThePath) {
    DataFolder folder;
    auto exists = [&](const char* relative) {
        return QFileInfo(folder.file(QString::fromUtf8(relative))).isDir();
    };
    struct Case {
        const char* path;
        bool created;
    };
    // The order matters: the third case finds the folders made by the second and returns false,
    // since the result tells whether something was created, not whether the path exists. In the
    // fourth, a is already there and c is new, which is enough for true.
    const Case cases[] = {
        {"C:\\", false}, // a drive root never counts
        {"C:\\a\\b\\", true},
        {"C:\\A\\b\\", false},          // exists, without regard to case
        {"C:\\a\\c\\tail", true},       // the text after the last backslash is not made
        {"\\\\srv\\share\\x\\", false}, // no such share: nothing below it can be made
    };
    for (const Case& c : cases)
        EXPECT_EQ(CreatePathDirectories(QString::fromUtf8(c.path)), c.created) << c.path;
    EXPECT_TRUE(exists("drive_c/a/b"));
    EXPECT_TRUE(exists("drive_c/a/c"));
    EXPECT_FALSE(exists("drive_c/a/c/tail"));
    // The refused network path must not leave a part of itself behind.
    EXPECT_FALSE(exists("unc/srv"));

    // Once the share exists, the same kind of path succeeds, and both missing levels x and y are
    // made in one call.
    QDir().mkpath(folder.file(QStringLiteral("unc/srv/share")));
    EXPECT_TRUE(CreatePathDirectories(QStringLiteral("\\\\srv\\share\\x\\y\\")));
    EXPECT_TRUE(exists("unc/srv/share/x/y"));
    EXPECT_TRUE(CreatePathDirectories(folder.file(QStringLiteral("linux/style/"))));
    EXPECT_TRUE(exists("linux/style"));
}

} // namespace
