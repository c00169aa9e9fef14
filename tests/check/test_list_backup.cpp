// The copies of the check list kept before 全削除, and bringing one back: on a list file of
// this PC and on the list the PCs share on a real MariaDB server.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/ListBackup.h"
#include "check/ServerListStore.h"
#include "data/DbError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

using Answer = UserInteraction::Answer;

// Builds the expected rows from UTF-8 literals, to be compared whole with what rowsOn() gives.
QStringList strings(std::initializer_list<const char*> items) {
    QStringList out;
    for (const char* i : items)
        out << QString::fromUtf8(i);
    return out;
}

// "SNo:Book_ID" of every row of a list, in SNo order; "-" for no number.
QStringList rowsOn(Connection& c) {
    QStringList rows;
    // Without ORDER BY the database may give the rows in any order, and the comparisons are by
    // position.
    Statement st = c.prepare("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo");
    while (st.step())
        rows << QString::number(st.columnInt64(0)) + u':' +
                    (st.columnIsNull(1) ? QStringLiteral("-") : QString::number(st.columnInt64(1)));
    return rows;
}

// Opened read-only, so that looking at a list or a copy cannot change it.
QStringList rowsOfFile(const QString& file) {
    Connection c(QStringLiteral("rows"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ReadOnly=True")});
    c.setDatabase(file);
    return rowsOn(c);
}

// The list is declared after the folder and so is destroyed before it; CheckList works on the data
// module and files that belong to the folder.
struct ListBackupOnFile : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<CheckList> list;

    void SetUp() override {
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        // Made here and not as a plain member, because the connection has to point at the list
        // file first.
        list = std::make_unique<CheckList>(*DM);
        list->open();
    }
    QString listFile() const { return folder.file(QStringLiteral("chkData.db3")); }
    QString copies() const { return ListBackup::folderIn(DM->dataFolder()); }
    // A failed ASSERT leaves only this helper; the test that called it runs on with fewer rows
    // than it expects.
    void scan(std::initializer_list<const char*> codes) {
        for (const char* c : codes)
            ASSERT_TRUE(list->scan(QString::fromLatin1(c)).recorded);
    }
};

TEST_F(ListBackupOnFile, ClearingKeepsACopyAndItComesBackWithItsNumbers) {
    // The empty code is recorded too, as a row without a number: it is the "3:-" in the expected
    // rows.
    scan({"12", "7", "", "345", "9"});
    ASSERT_TRUE(list->remove(5)); // the newest row gone: its number is not given again
    // The answer has to be waiting before askAndClear() puts its question.
    script.answers = {Answer::Yes};
    ASSERT_TRUE(list->askAndClear());
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_TRUE(script.shown[0].destructive) << "Enter and Escape answer No";
    EXPECT_TRUE(
        script.shown[0].text.startsWith(QStringLiteral("4 件の点検データをすべて削除します。")))
        << script.shown[0].text.toStdString();
    EXPECT_EQ(list->count(), 0);

    ASSERT_TRUE(list->lastCopy());
    // Taken by value, so the test keeps the same copy whatever lastCopy() gives later.
    const ListBackup::Copy copy = *list->lastCopy();
    EXPECT_EQ(copy.rows, 4);
    EXPECT_EQ(copy.source, DM->FDConnectionCK.database());
    EXPECT_EQ(QFileInfo(copy.file).dir().path(), copies());
    EXPECT_TRUE(QFileInfo(copy.file).fileName().startsWith(QStringLiteral("chkData_")));
    // A list file as the family makes it: chkTBL by the family's statement, the same rows.
    EXPECT_EQ(rowsOfFile(copy.file), (strings({"1:12", "2:7", "3:-", "4:345"})));
    {
        Connection c(QStringLiteral("schema"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ReadOnly=True")});
        c.setDatabase(copy.file);
        // SQLite keeps the text of the CREATE statement, so the comparison below depends on its
        // spacing and letter case too.
        Statement st = c.prepare("SELECT sql FROM sqlite_master WHERE name = 'chkTBL'");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.column(0).toString(),
                  QStringLiteral("CREATE TABLE chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, "
                                 "Book_ID integer)"));
    }
    // A new ListBackup knows nothing of the clearing, so the file and its row count must be found
    // from the folder alone.
    const std::vector<ListBackup::Copy> kept = ListBackup(copies()).copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].file, copy.file);
    EXPECT_EQ(kept[0].rows, 4);

    list->restore(copy);
    EXPECT_EQ(rowsOfFile(listFile()), (strings({"1:12", "2:7", "3:-", "4:345"})));
    EXPECT_EQ(list->count(), 4);
    EXPECT_TRUE(list->store()->isOpen());
    // The next scan is numbered after the highest number brought back.
    scan({"8"});
    // The highest number brought back is 4, so the new scan gets 5.
    EXPECT_EQ(rowsOfFile(listFile()).last(), QStringLiteral("5:8"));
}

// Restoring must not mix a copy with newer scans. The list has one row when restore() is called,
// so it throws and that row stays as it was.
TEST_F(ListBackupOnFile, ACopyGoesOnlyIntoAnEmptyList) {
    scan({"1", "2"});
    list->clear();
    const ListBackup::Copy copy = *list->lastCopy();
    scan({"30"}); // scanned since the clearing
    try {
        list->restore(copy);
        FAIL() << "restored over a scan";
    } catch (const DbError& e) {
        // The arguments are the rows in the way and whether the list is the server's: one row
        // here, in a file of this PC.
        EXPECT_EQ(e.message(), ListBackup::notEmptyText(1, false));
    }
    // The scan has number 1, so clearing also starts the numbering again.
    EXPECT_EQ(rowsOfFile(listFile()), strings({"1:30"}));
    EXPECT_EQ(list->count(), 1);
}

TEST_F(ListBackupOnFile, AnEmptyListKeepsNoCopyAndTheNewestCopiesStay) {
    list->clear();
    EXPECT_FALSE(list->lastCopy());
    EXPECT_TRUE(ListBackup(copies()).copies().empty());

    ListBackup backup(copies());
    QDateTime at(QDate(2026, 6, 1), QTime(10, 0, 0));
    // keep() does not empty the list, so each round's copy holds one row more than the last: 1, 2,
    // 3 and so on. The row count thus tells which round a copy came from. Three rounds beyond Kept
    // push out the copies with 1, 2 and 3 rows, which leaves 4 as the smallest.
    for (int i = 0; i < ListBackup::Kept + 3; ++i) {
        scan({"5"});
        // Two clearings in the same second both keep their copy.
        ASSERT_TRUE(backup.keep(DM->FDConnectionCK, QStringLiteral("x"), at.addSecs(i / 2)));
    }
    const std::vector<ListBackup::Copy> kept = backup.copies();
    ASSERT_EQ(kept.size(), size_t(ListBackup::Kept));
    EXPECT_EQ(kept.front().rows, ListBackup::Kept + 3) << "newest first";
    EXPECT_EQ(kept.back().rows, 4) << "the oldest three went";
    // Counted on the disk as well: copies that were dropped must be gone as files, with nothing
    // else left beside the kept ones.
    EXPECT_EQ(QDir(copies()).entryList(QDir::Files).size(), ListBackup::Kept);
}

TEST_F(ListBackupOnFile, NoCopyNoClearing) {
    scan({"1", "2"});
    // The copies' folder cannot be made: a file stands in its place.
    QFile blocker(copies());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    script.answers = {Answer::Yes};
    // The copy has to be made before anything is deleted. When it fails, the error goes to the
    // caller and both rows, the count and the open store stay as they were.
    EXPECT_THROW(list->askAndClear(), DbError);
    EXPECT_EQ(rowsOfFile(listFile()), (strings({"1:1", "2:2"})));
    EXPECT_EQ(list->count(), 2);
    EXPECT_TRUE(list->store()->isOpen());
}

TEST_F(ListBackupOnFile, ADamagedCopyIsNotOfferedAndNotRead) {
    scan({"1"});
    list->clear();
    const ListBackup::Copy copy = *list->lastCopy();
    // The name has the form of a real copy, so only the content can keep this file out of
    // copies().
    QFile damaged(copies() + QStringLiteral("/chkData_20260101_000000.db3"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("not a database");
    damaged.close();
    ASSERT_EQ(ListBackup(copies()).copies().size(), 1u);
    // With its file gone, the remembered copy can no longer be read; restore() must throw and
    // leave the list empty.
    QFile::remove(copy.file);
    EXPECT_THROW(list->restore(copy), DbError);
    EXPECT_EQ(list->count(), 0);
}

// The server is shared by the whole run, and SetUp() prepares the library database for the test.
// otherPc is a second connection to that database and plays another PC: what it writes reaches the
// list only when the list follows the server.
struct ListBackupShared : ::testing::Test {
    MariaDbServer& server = MariaDbServer::shared();
    DataFolder folder;
    TDM& dm = folder.dm();
    ScriptedInteraction user;
    QString database;
    Connection otherPc{QStringLiteral("otherPc")};

    void SetUp() override {
        database = makeServerLibrary(server, 100);
        pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
        dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
        server.configure(otherPc, database);
    }
};

TEST_F(ListBackupShared, TheServersListIsCopiedAndComesBackWhileNobodyScans) {
    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ASSERT_TRUE(serverOf(list));
    QString problem;
    // A refusal found on the server comes after restore() has returned, so it is heard through
    // this signal and not as an exception.
    QObject::connect(&list, &CheckList::problem, [&](const QString& p) { problem = p; });
    // The four rows get SNo 1 to 4; deleting number 2 leaves a gap that the copy and the restored
    // list must both keep.
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (7),(5),(NULL),(999)"));
    otherPc.execute(QStringLiteral("DELETE FROM chkTBL WHERE SNo = 2"));
    // The question names the number of rows this PC knows of, so the list has to catch up with the
    // other PC first.
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 3; }));
    user.answers = {Answer::Yes};
    ASSERT_TRUE(list.askAndClear());
    // Clearing the server's list goes on after askAndClear() returns; the rows and the copy can be
    // checked only when the work is done.
    ASSERT_TRUE(processUntil([&] { return !list.working(); }));
    EXPECT_TRUE(user.shown.back().text.startsWith(QStringLiteral(
        "サーバーの点検リストの 3 件の点検データを、ほかのPCの分もすべて削除します。")));
    EXPECT_TRUE(rowsOn(otherPc).isEmpty());
    ASSERT_TRUE(list.lastCopy());
    EXPECT_EQ(rowsOfFile(list.lastCopy()->file), (strings({"1:7", "3:-", "4:999"})));
    EXPECT_EQ(list.lastCopy()->source, list.location());

    // Another PC scanned meanwhile, before this PC heard of it: refused on the server, nothing
    // changed, and said so.
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (42)"));
    // This PC still counts no rows, so its own check lets the restore through and the server has
    // to find the row with 42.
    list.restore(*list.lastCopy());
    ASSERT_TRUE(processUntil([&] { return !list.working(); }));
    EXPECT_EQ(problem, ListBackup::notEmptyText(1, true));
    EXPECT_EQ(rowsOn(otherPc), strings({"1:42"}));
    // Once this PC has the other's scan, it refuses at once.
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 1; }));
    // Now the count here is 1, so the refusal is an exception from the call itself.
    EXPECT_THROW(list.restore(*list.lastCopy()), DbError);

    // TRUNCATE empties the table and sets its numbering back. The list must see it empty before
    // the next restore, or it would refuse again.
    otherPc.execute(QStringLiteral("TRUNCATE TABLE chkTBL"));
    ASSERT_TRUE(followUntil(list, [&] { return list.count() == 0; }));
    list.restore(*list.lastCopy());
    ASSERT_TRUE(processUntil([&] { return !list.working(); }));
    EXPECT_EQ(rowsOn(otherPc), (strings({"1:7", "3:-", "4:999"})));
    EXPECT_EQ(list.count(), 3);
    // The next scan, from any PC, is numbered after the highest number brought back.
    otherPc.execute(QStringLiteral("INSERT INTO chkTBL(Book_ID) VALUES (8)"));
    // Numbers 1, 3 and 4 came back, so the next is 5: the gap at 2 is not filled.
    EXPECT_EQ(rowsOn(otherPc).last(), QStringLiteral("5:8"));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the shared list's work runs off the thread of an event loop
    ::testing::InitGoogleTest(&argc, argv);
    // The result is held while the server is released, so that a failed test still gives the
    // program its exit code.
    const int rc = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return rc;
}
