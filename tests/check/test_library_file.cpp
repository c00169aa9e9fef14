// The library database chosen through a file dialog and copied into Varov/ (LibraryFile):
// what is checked first, that a failure leaves the old copy whole, and what the window says.
#include "DataFolder.h"
#include "FileBytes.h"
#include "SampleDatabases.h"
#include "check/LibraryFile.h"
#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A count gives one row even for an empty table, so -1 never stands for a library without books.
// The connection is local to the call, which keeps it out of the way of a later install over the
// same file.
qint64 books(const QString& file) {
    Connection c(QStringLiteral("count"));
    c.setDatabase(file);
    Statement st = c.prepare("SELECT count(*) FROM Book");
    return st.step() ? st.columnInt64(0) : -1;
}

// The folder is declared before the path and the settings because both are initialised from it.
// The path ends in a slash, since LibraryFile is handed the data folder in that form.
class LibraryFileTest : public ::testing::Test {
protected:
    DataFolder folder;
    QTemporaryDir stick; // where the librarian has the file
    QString data = folder.path() + u'/';
    AppSettings& settings = folder.dm().settings();

    QString libraryOnStick(int count, const QString& name = QStringLiteral("VelNData.db3")) {
        const QString file = stick.filePath(name);
        createLibraryDatabase(file);
        addBooks(file, count);
        return file;
    }
};

TEST_F(LibraryFileTest, ACopyWithTheOriginalsDateTakesThePlaceOfTheOldOne) {
    EXPECT_EQ(LibraryFile::describe(data, settings),
              QStringLiteral("図書データ（Varov/VelNdata.db3）はまだありません。"));
    const QString chosen = libraryOnStick(12);
    // A fixed date far from the moment of the test tells a kept date from the copy's own time of
    // writing, and gives describe a text known in advance. The block closes the file before it is
    // installed.
    const QDateTime dated(QDate(2026, 12, 1), QTime(15, 30));
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(dated, QFileDevice::FileModificationTime));
    }
    LibraryFile::install(chosen, data);
    // A separate step from install, which is not given the settings: the path of the chosen file
    // that describe names is stored here.
    LibraryFile::remember(chosen, settings);
    const QString copy = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    ASSERT_TRUE(QFileInfo(copy).isFile());
    EXPECT_EQ(LibraryFile::path(data), copy);
    EXPECT_EQ(books(copy), 12);
    EXPECT_EQ(QFileInfo(copy).lastModified(), dated);
    const QString said = LibraryFile::describe(data, settings);
    EXPECT_TRUE(said.startsWith(QStringLiteral("2026/12/01 15:30 の図書データ（") +
                                QDir::toNativeSeparators(chosen) + QStringLiteral(" から ")))
        << said.toStdString();

    // Another year's file replaces it; a library named in another case is the one replaced.
    QFile::rename(copy, folder.file(QStringLiteral("Varov/VelNData.db3")));
    // The source is called new.db3, so the name of the result cannot come from it. Where names are
    // case-sensitive, writing to VelNdata.db3 would leave two files side by side, which the
    // listing below would show.
    LibraryFile::install(libraryOnStick(30, QStringLiteral("new.db3")), data);
    EXPECT_EQ(books(folder.file(QStringLiteral("Varov/VelNData.db3"))), 30);
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Varov"))).entryList(QDir::Files),
              QStringList{QStringLiteral("VelNData.db3")});
}

// Anything but a library is refused with what is wrong and the file's name, and the copy in
// place stays as it was.
TEST_F(LibraryFileTest, AFileThatIsNoLibraryIsRefusedAndTheOldCopyStays) {
    LibraryFile::install(libraryOnStick(5), data);
    const QString copy = LibraryFile::path(data);
    const QByteArray before = readBytes(copy);

    const QString text = stick.filePath(QStringLiteral("notes.txt"));
    // Plain bytes without the SQLite header, so the file exists and can be read but is no
    // database.
    writeBytes(text, QByteArray(4096, 'x'));
    const QString noBooks = stick.filePath(QStringLiteral("other.db3"));
    {
        // The file is not there yet, so the connection is told to create it. The block ends the
        // connection before install looks at the file.
        Connection c(QStringLiteral("other"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(noBooks);
        c.execute(QStringLiteral("CREATE TABLE Reader(NAME_ID TEXT)"));
    }
    const QString noKey = stick.filePath(QStringLiteral("nokey.db3"));
    {
        Connection c(QStringLiteral("nokey"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(noKey);
        // This file gets past the check for the table and fails at the one for the key column, so
        // the two messages are told apart.
        c.execute(QStringLiteral("CREATE TABLE Book(syomei2 TEXT)"));
    }
    // Each text is what follows the file's native path in the message. The cases fail at different
    // points: opening the database, finding the table, finding the column, and finding the file at
    // all.
    const struct {
        QString file;
        QString says;
    } cases[] = {
        {text, QStringLiteral(" は図書データベースとして開けません。")},
        {noBooks, QStringLiteral(" には図書のテーブル（Book）がありません。")},
        {noKey, QStringLiteral(" の図書のテーブルに図書番号の列（BOOK_ID）がありません。")},
        {stick.filePath(QStringLiteral("gone.db3")), QStringLiteral(" がありません。")},
    };
    for (const auto& c : cases) {
        try {
            LibraryFile::install(c.file, data);
            ADD_FAILURE() << c.file.toStdString() << " was taken";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().startsWith(QDir::toNativeSeparators(c.file) + c.says))
                << e.message().toStdString();
        }
        EXPECT_EQ(readBytes(copy), before) << c.file.toStdString();
        // A refusal must not leave a half-made copy beside the library either.
        EXPECT_FALSE(QFile::exists(copy + QStringLiteral(".part")));
    }
    // The file read already, chosen again: nothing to do.
    LibraryFile::install(copy, data);
    // Source and target were the same file here. An install that removed or emptied the target
    // before reading the source would have destroyed the library.
    EXPECT_EQ(readBytes(copy), before);
}

} // namespace
