// Files of the stock-take results: CSV bytes in the family's format, the workbook's sheets,
// the question before a file is replaced, and failures that leave nothing half-written.
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "SmallDisk.h"
#include "StockFixture.h"
#include "check/StockResults.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "exchange/SheetColumns.h"
#include "exchange/StockExport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <functional>
#include <gtest/gtest.h>

#include <map>

namespace {

using Section = StockResults::Section;

// Exports stock-take results to real files and checks what lands on disk. The fixture builds a
// library and a check list in a folder of its own, results() compares the two, and the tests hand
// the outcome to StockResultsToCSV or StockResultsToXlsx. CSV files are read back as raw bytes;
// workbooks are ZIP archives whose XML parts are fetched through unzipped() and searched as text.
// Questions from the export go to the scripted interaction, so a test that writes over a file has
// to set the answers before the call.
class StockExportTest : public ::testing::Test {
protected:
    // Has to stay ahead of the three paths: members are initialised in the order they are
    // declared, and the paths call folder.file().
    DataFolder folder;
    ScriptedInteraction script;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));
    QString out = folder.file(QStringLiteral("out.csv"));

    void SetUp() override {
        // Creating a database file does not create the folder around it, so this comes first.
        // Nothing is made at out, which lets a test export there without a question.
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createStockLibrary(library);
        createCheckList(list, stockScans());
    }

    // Computes afresh on each call, so a test may change the library first and find the change in
    // its export.
    StockResults results() {
        return StockResults::compute(library, list, StockResults::Scope::place(1));
    }
};

TEST_F(StockExportTest, OneSectionIsCodePage932WithCrLfAndJapaneseTitles) {
    ASSERT_TRUE(StockResultsToCSV(results(), {Section::Missing}, out));
    // "図書番号","書名","著者","請求記号","保管場所","理由" /
    // 2,"坊っちゃん","夏目漱石","913-ナ","一般書架","不明"
    const QByteArray expected =
        "\"\x90}\x8F\x91\x94\xD4\x8D\x86\",\"\x8F\x91\x96\xBC\",\"\x92\x98\x8E\xD2\","
        "\"\x90\xBF\x8B\x81\x8BL\x8D\x86\",\"\x95\xDB\x8A\xC7\x8F\xEA\x8F\x8A\",\"\x97\x9D\x97R\"\r\n"
        "2,\"\x96V\x82\xC1\x82\xBF\x82\xE1\x82\xF1\",\"\x89\xC4\x96\xDA\x9F\xF9\x90\xCE\","
        "\"913-\x83i\",\"\x88\xEA\x94\xCA\x8F\x91\x89\xCB\",\"\x95s\x96\xBE\"\r\n";
    // Comparing raw bytes pins encoding, quoting and line ends together: the number 2 stands bare,
    // text is quoted, and the last row ends with CRLF too. 図 is the byte pair 90 7D, and 7D is an
    // ASCII brace, hence the } in the literal.
    EXPECT_EQ(readBytes(out), expected);
}

TEST_F(StockExportTest, AllSectionsInOneFileWithASectionColumn) {
    const auto& all = StockResults::Sections;
    ASSERT_TRUE(StockResultsToCSV(results(), {all.begin(), all.end()}, out));
    const QString expected = QStringLiteral(
        "\"区分\",\"連番\",\"図書番号\",\"書名\",\"著者\",\"請求記号\",\"保管場所\",\"状態\","
        "\"回数\",\"正しい位置\",\"ずれ\"\r\n"
        "\"未確認\",,2,\"坊っちゃん\",\"夏目漱石\",\"913-ナ\",\"一般書架\",,,,\r\n"
        "\"貸出中\",,3,\"吾輩は猫である\",\"夏目漱石\",\"913-ナ-2\",\"一般書架\",,,,\r\n"
        "\"貸出中\",,4,\"銀河鉄道の夜\",\"宮沢賢治\",\"913-ミ\",\"一般書架\",,,,\r\n"
        "\"貸出中なのに棚にあった\",\"6\",8,\"星の王子さま\",\"サン=テグジュペリ\",\"953-サ\","
        "\"一般書架\",,,,\r\n"
        "\"除籍済みなのに棚にあった\",\"2\",5,\"古い百科事典\",\"\",\"031-ヒ\",\"参考図書\","
        "\"廃棄\",,,\r\n"
        "\"範囲外\",\"4\",7,\"理科図鑑\",\"科学編集部\",\"460-リ\",\"参考図書\",,,,\r\n"
        "\"登録外\",\"3\",9999,,,,,,1,,\r\n"
        "\"登録外\",\"7\",,,,,,,1,,\r\n"
        "\"登録外\",\"8\",-5,,,,,,1,,\r\n"
        "\"重複\",\"1 5\",1,,,,,,2,,\r\n");
    // Cells without a value stay bare between commas, whereas the encyclopedia's empty author
    // comes out as a quoted empty string. Scan numbers are quoted as text since a row can list
    // several: book 1 was scanned as 1 and 5, which gives "1 5" and a count of 2.
    EXPECT_EQ(readBytes(out), QStringEncoder("windows-31j").encode(expected));
}

TEST_F(StockExportTest, AnExistingFileIsReplacedOnlyAfterYes) {
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    const StockResults r = results();

    // Refusing is an ordinary outcome: the export returns false instead of throwing, and the old
    // bytes stay.
    script.answers = {UserInteraction::Answer::No};
    EXPECT_FALSE(StockResultsToCSV(r, {Section::Missing}, out));
    EXPECT_EQ(readBytes(out), QByteArray("old"));
    // ASSERT rather than EXPECT, because the next lines index shown[0] and must not run on an
    // empty list.
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].text, u"同名のファイルがあります。上書をしてもよいですか？");
    EXPECT_EQ(script.shown[0].buttons, UserInteraction::Buttons::YesNoCancel);

    script.answers = {UserInteraction::Answer::Yes};
    // The target is still out.csv: the format follows from the function called, not from the
    // file's suffix. The check below looks for the signature that opens a ZIP archive.
    EXPECT_TRUE(StockResultsToXlsx(r, out));
    EXPECT_TRUE(readBytes(out).startsWith("PK\x03\x04"));
}

TEST_F(StockExportTest, AFileThatCannotBeWrittenIsReportedAndNothingIsLeft) {
    const QString missingFolder = folder.file(QStringLiteral("no/such/folder/out.csv"));
    try {
        StockResultsToCSV(results(), {Section::Missing}, missingFolder);
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(u"ファイル「")) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(u"」を作れません。"));
    }
    EXPECT_FALSE(QFile::exists(missingFolder));
    // With no file at the target there is nothing to replace, so the error must come without a
    // question before it.
    EXPECT_TRUE(script.shown.empty());
}

// A full disk: no file passes for written, the one there before stays, and the librarian is
// told in Japanese which file and why.
TEST_F(StockExportTest, AFullDiskKeepsTheEarlierFileAndSaysSo) {
    SmallDisk disk(256 * 1024);
    const QString file = disk.file(QStringLiteral("results.csv"));
    writeBytes(file, "earlier");
    // Filled after the earlier file is written, which itself needs room on this disk. The library
    // lies in the fixture's folder, not here.
    disk.fill();
    const StockResults r = results();
    for (const auto& [name, write] : std::vector<std::pair<const char*, std::function<bool()>>>{
             {"csv", [&] { return StockResultsToCSV(r, {Section::Missing}, file); }},
             {"xlsx", [&] { return StockResultsToXlsx(r, file); }}}) {
        SCOPED_TRACE(name);
        // The earlier file survives the first pass, so both formats meet the question. Yes lets
        // the export go on to the write that has to fail.
        script.answers = {UserInteraction::Answer::Yes};
        try {
            write();
            // ADD_FAILURE does not leave the test as FAIL would, so the bytes are still compared
            // and the other format still gets its turn.
            ADD_FAILURE() << "reported as written";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("ファイル「%1」に書き込めませんでした").arg(file)))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(u"ディスクの空きがありません"))
                << e.message().toStdString();
        }
        EXPECT_EQ(readBytes(file), QByteArray("earlier"));
    }
}

// Lets the external unzip program print one archive member to its standard output. If the program
// cannot be started the result is empty, so a search for expected text fails instead of passing
// unnoticed.
QByteArray unzipped(const QString& zip, const QString& member) {
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, member});
    p.waitForFinished();
    return p.readAllStandardOutput();
}

TEST_F(StockExportTest, WorkbookHasASummaryAndOneSheetPerSection) {
    const QString book = folder.file(QStringLiteral("results.xlsx"));
    ASSERT_TRUE(StockResultsToXlsx(results(), book));
    const QString workbook = QString::fromUtf8(unzipped(book, QStringLiteral("xl/workbook.xml")));
    qsizetype at = 0;
    for (const QString& sheet :
         {QStringLiteral("集計"), QStringLiteral("未確認"), QStringLiteral("貸出中"),
          QStringLiteral("貸出中なのに棚にあった"), QStringLiteral("除籍済みなのに棚にあった"),
          QStringLiteral("範囲外"), QStringLiteral("登録外"), QStringLiteral("重複")}) {
        // Searching from the last hit makes the order of the sheets count, though others may stand
        // between them. The closing quote matters: without it 貸出中 would also match 貸出中なのに棚にあった. A
        // missing first sheet gives -1, which is not greater than 0 - 1, and fails.
        const qsizetype next = workbook.indexOf(u"name=\"" + sheet + u'"', at);
        EXPECT_GT(next, at - 1) << sheet.toStdString();
        // Keeps the last good position when a sheet is missing, so the names after it are still
        // checked from there.
        at = std::max(at, next);
    }
    const QString summary =
        QString::fromUtf8(unzipped(book, QStringLiteral("xl/worksheets/sheet1.xml")));
    EXPECT_TRUE(summary.contains(u"保管場所「一般書架」"));
    const QString missing =
        QString::fromUtf8(unzipped(book, QStringLiteral("xl/worksheets/sheet2.xml")));
    // Found in the sheet's own XML, so the text has to be stored inline; a shared string table
    // would put it in another part.
    EXPECT_TRUE(missing.contains(u"坊っちゃん"));
    EXPECT_TRUE(missing.contains(u"<v>2</v>")) << "the book number is a number";
}

// The width of each column of a sheet, by its letter.
std::map<QString, double> columnWidths(const QString& sheetXml) {
    std::map<QString, double> out;
    static const QRegularExpression col(
        QStringLiteral("<col min=\"(\\d+)\" max=\"\\d+\" width=\"([0-9.]+)\""));
    for (auto it = col.globalMatch(sheetXml); it.hasNext();) {
        const auto m = it.next();
        // Turns the 1-based column number into a letter: 3 becomes 'A' + 3 - 1, which is C. This
        // holds up to column 26, and an entry spanning several columns is recorded under its
        // first.
        out[QString(QChar(u'A' + m.captured(1).toInt() - 1))] = m.captured(2).toDouble();
    }
    return out;
}

// Every column as wide as what it holds, full-width characters twice a digit; a title kept to a
// readable width; each sheet printed one page wide across A4 with its title row on every page.
TEST_F(StockExportTest, WorkbookColumnsHoldTheirCellsAndPrintOnePageWide) {
    {
        Connection lib(QStringLiteral("lib"));
        lib.setDatabase(folder.file(QStringLiteral("Varov/VelNdata.db3")));
        // Must run before results() reads the library. The title becomes 80 full-width characters,
        // 160 digits wide, far too long for a column to follow.
        lib.execute(
            QStringLiteral("UPDATE HKN SET HKN = '郷土資料・調べ学習コーナー' WHERE HKN_ID = 1;"
                           "UPDATE BOOK SET syomei2 = '%1' WHERE BOOK_ID = 2")
                .arg(QString(80, QChar(0x9577))));
    }
    const QString book = folder.file(QStringLiteral("results.xlsx"));
    ASSERT_TRUE(StockResultsToXlsx(results(), book));
    const auto sheet = [&](int n) {
        return QString::fromUtf8(
            unzipped(book, QStringLiteral("xl/worksheets/sheet%1.xml").arg(n)));
    };
    // 集計: the sections' names in column A, the scope in B.
    const auto summary = columnWidths(sheet(1));
    // The name has 11 full-width characters, hence 2 * 11 = 22.
    EXPECT_GE(summary.at(QStringLiteral("A")), 22) << "貸出中なのに棚にあった";
    // The place name's 13 characters need 26. The six around it are counted once instead of twice,
    // so 32 is a lower bound below the full 38.
    EXPECT_GE(summary.at(QStringLiteral("B")), 2 * 13 + 6)
        << "保管場所「郷土資料・調べ学習コーナー」";
    // 未確認: number, title, author, call number, place.
    const auto missing = columnWidths(sheet(2));
    EXPECT_NEAR(missing.at(QStringLiteral("B")), SheetColumns::TitleWidth, 1);
    EXPECT_GE(missing.at(QStringLiteral("E")), 26);
    // The heading's four full-width characters need 8; the upper bound catches a column widened
    // without cause.
    EXPECT_LT(missing.at(QStringLiteral("A")), 12) << "numbers of one digit under 図書番号";
    // A sheet number the workbook lacks yields empty XML and fails, so this also demands nine
    // worksheets.
    for (int n = 1; n <= 9; ++n) {
        const QString xml = sheet(n);
        EXPECT_TRUE(xml.contains(u"<pageSetUpPr fitToPage=\"1\"/>")) << n;
        EXPECT_TRUE(xml.contains(
            u"<pageSetup paperSize=\"9\" fitToHeight=\"0\" orientation=\"landscape\"/>"))
            << n;
    }
    // Repeated title rows are stored as a defined name of the workbook, not in the sheets.
    EXPECT_TRUE(QString::fromUtf8(unzipped(book, QStringLiteral("xl/workbook.xml")))
                    .contains(u"_xlnm.Print_Titles"));
}

} // namespace
