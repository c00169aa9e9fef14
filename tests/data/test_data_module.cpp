/*
 * Checks what TDM does while it starts, how SQLite connections treat a file that is missing, and
 * how the path and scan-code helpers rewrite their input. Except for the scanned digits, each test
 * builds its own DataFolder, whose dm() hands out the module and whose file() turns a name into a
 * path inside the folder. Order matters at start-up: the module opens HM.db3 and takes the timeout
 * settings then, so a test that wants other conditions prepares them first and starts or restarts
 * the module afterwards.
 */
#include "DataFolder.h"
#include "ScriptedInteraction.h"
#include "data/AppSettings.h"
#include "data/DbError.h"
#include "platform/Http.h"
#include "platform/WinPath.h"
#include "util/ScanCode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

TEST(DataModule, CreationOpensSettingsAndLeavesOthersClosed) {
    DataFolder folder;
    TDM& dm = folder.dm();
    EXPECT_EQ(dm.dataFolder(), folder.path() + QStringLiteral("/"));
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("HM.db3"))));
    EXPECT_TRUE(dm.FDConnectionHM.connected());
    for (Connection* c : {&dm.FDConnectionMain, &dm.FDConnectionCK, &dm.SQLiteConnection,
                          &dm.MariaConnection, &dm.FDConnection1, &dm.MSConnection, &dm.FDConnection2})
        EXPECT_FALSE(c->connected()) << c->name().toStdString();
    EXPECT_EQ(dm.ISBNLen, 12);
    EXPECT_EQ(dm.QuietMode, -1);
    EXPECT_EQ(dm.FDConnectionCK.options(),
              (QStringList{QStringLiteral("SQLite.LockingMode=lmNormal"), QStringLiteral("SQLite.UseUnicode=True"),
                           QStringLiteral("SQLite.Direct=True"), QStringLiteral("SQLite.ForceCreateDatabase=True")}));
    EXPECT_EQ(dm.MariaConnection.provider(), QStringLiteral("MySQL"));
    EXPECT_EQ(dm.MariaConnection.port, 3306);
}

TEST(DataModule, UnwritableFolderReportsAndGoesOn) {
    DataFolder folder(false);
    QDir().mkdir(folder.file(QStringLiteral("HM.db3"))); // a folder where the file should be
    ScriptedInteraction script;
    // Built by hand once the directory and the script are in place, because the constructor
    // already tries to open HM.db3 and reports the failure.
    TDM dm;
    EXPECT_FALSE(dm.FDConnectionHM.connected());
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].kind, ScriptedInteraction::Shown::Error);
    EXPECT_EQ(dm.ISBNLen, 12);
}

TEST(DataModule, ATimeoutSettingThatIsNoPositiveNumberMeansTheDefault) {
    // The stored text is trimmed and must then be a whole positive number of reasonable size: " 12
    // " gives 12, while "5s" and 99999999999 fall back to 10 seconds for connecting and 60 in
    // total.
    struct Case {
        const char* stored;
        int connectSec, totalSec; // what the clients get
    } cases[] = {
        {"7", 7, 7},    {" 12 ", 12, 12}, {"0", 10, 60},  {"", 10, 60},
        {"-5", 10, 60}, {"abc", 10, 60},  {"5s", 10, 60}, {"99999999999", 10, 60},
    };
    DataFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        AppSettings& settings = folder.dm().settings();
        settings.setValue(AppSettings::HttpConnectTimeout, QString::fromUtf8(c.stored));
        settings.setValue(AppSettings::HttpTimeout, QString::fromUtf8(c.stored));
        folder.restartModule(); // the clients take the settings at start
        for (const Http* http : {&folder.dm().http(), &defaultHttp()}) {
            EXPECT_EQ(http->options.connectTimeoutSec, c.connectSec);
            EXPECT_EQ(http->options.timeoutSec, c.totalSec);
        }
    }
}

TEST(DataModule, CheckListOpensOnFirstStatementOnly) {
    DataFolder folder;
    TDM& dm = folder.dm();
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
    // Setting the path touches no file; the first statement opens the connection, and
    // ForceCreateDatabase then lets it create the file.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("chkData.db3"))));
    dm.CNQuery.setSql(QStringLiteral("Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID integer)"));
    dm.CNQuery.execSql();
    EXPECT_TRUE(dm.FDConnectionCK.connected());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("chkData.db3"))));
}

TEST(Connection, WithoutForceCreateAMissingFileFails) {
    DataFolder folder;
    Connection c(QStringLiteral("UniConnection1"), QStringLiteral("SQLite"), {QStringLiteral("SQLite.Direct=True")});
    c.setDatabase(folder.file(QStringLiteral("missing.db3")));
    EXPECT_THROW(c.open(), DbError);
    // A failed open must not leave an empty file behind, which a later open would take for a
    // database.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("missing.db3"))));
}

TEST(WindowsPaths, BackslashesAndCaseAreResolved) {
    DataFolder folder;
    QDir().mkpath(folder.file(QStringLiteral("Varov")));
    QFile f(folder.file(QStringLiteral("Varov/VelNData.db3")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString root = folder.path() + u'/';
    EXPECT_EQ(winpath::resolve(root + QStringLiteral("Varov\\VelNdata.db3")), root + QStringLiteral("Varov/VelNData.db3"));
    // Parts that exist take the spelling found on disk and a part that does not exist keeps the
    // typed one: varov becomes Varov, missing.db3 stays.
    EXPECT_EQ(winpath::resolve(root + QStringLiteral("varov\\missing.db3")), root + QStringLiteral("Varov/missing.db3"));
    // Drive letters and network shares both map to folders below the data folder, and the closing
    // backslash survives as a slash.
    EXPECT_EQ(winpath::toLocal(QStringLiteral("C:\\Varov\\")), root + QStringLiteral("drive_c/Varov/"));
    EXPECT_EQ(winpath::toLocal(QStringLiteral("\\\\srv\\share\\Varov\\")), root + QStringLiteral("unc/srv/share/Varov/"));
}

// The result is text, so leading zeros stay. Of the 13 digits in 9784003101018 the first four drop
// out, which leaves 003101018.
TEST(ScanDigits, KeepsOnlyAsciiDigitsAndTheLastNine) {
    const struct {
        const char16_t* typed;
        const char16_t* digits;
    } cases[] = {
        {u"12", u"12"},           {u"1-23", u"123"},          {u"007", u"007"},
        {u"9784003101018", u"003101018"}, {u"１２", u""},    {u"", u""},
        {u"ISBN 4-00 x9", u"4009"}, {u"1234567890", u"234567890"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScanDigits(QString::fromUtf16(c.typed)), QString::fromUtf16(c.digits))
            << QString::fromUtf16(c.typed).toStdString();
}
