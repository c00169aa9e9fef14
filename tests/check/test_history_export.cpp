// Files of the stock-take history: the CSV bytes of a history section and of a closed
// stock-take, and the history sheets of the results' workbook.
#include "DataFolder.h"
#include "FileBytes.h"
#include "ScriptedInteraction.h"
#include "StockFixture.h"
#include "exchange/HistoryExport.h"
#include "exchange/StockExport.h"

#include <QDir>
#include <QProcess>
#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

using Section = StockHistory::Section;

// Lets the expected CSV be written as readable Unicode literals and still be compared byte for
// byte with the file. The codec is looked up by name at run time, so the Qt in use has to provide
// windows-31j.
QByteArray cp932(const QString& text) {
    QStringEncoder encoder("windows-31j");
    return encoder(text);
}

// One row in each of two sections, with values picked for the hard cases of CSV: a comma and
// quotes inside a title, a title that begins with an equals sign, and a null author.
StockHistory::Comparison sample() {
    StockHistory::Comparison c;
    StockHistory::Row twice{QStringLiteral("2"), QStringLiteral("坊っちゃん, \"新版\""),
                            QStringLiteral("夏目漱石"), QStringLiteral("913-ナ"),
                            QStringLiteral("一般書架")};
    twice.times = 3;
    twice.years = QStringLiteral("2024・2025・2026");
    twice.reasons = QStringLiteral("2回とも不明");
    c.missingTwice.push_back(twice);
    // The leading = would make a spreadsheet read the cell as a formula. The CSV is expected to
    // put an apostrophe before it, while the workbook keeps the title unchanged. The null author
    // becomes an empty quoted field, not a missing one.
    StockHistory::Row again{QStringLiteral("7"), QStringLiteral("=理科図鑑"), QString(),
                            QStringLiteral("460-リ"), QStringLiteral("参考図書")};
    again.lastClosed = QStringLiteral("2025/06/01");
    c.foundAgain.push_back(again);
    return c;
}

struct HistoryExportTest : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction script;
};

TEST_F(HistoryExportTest, CsvOfEachSectionAndOfAClosedStockTake) {
    const StockHistory::Comparison c = sample();
    const QString file = folder.file(QStringLiteral("h.CSV"));
    struct Case {
        Section section;
        QString text;
    };
    const Case cases[] = {
        {Section::MissingTwice,
         QStringLiteral(
             "\"図書番号\",\"書名\",\"著者\",\"請求記号\",\"保管場所\",\"回数\",\"未確認の年\","
             "\"理由\"\r\n"
             "2,\"坊っちゃん, \"\"新版\"\"\",\"夏目漱石\",\"913-ナ\",\"一般書架\",3,"
             "\"2024・2025・2026\",\"2回とも不明\"\r\n")},
        {Section::FoundAgain,
         QStringLiteral(
             "\"図書番号\",\"書名\",\"著者\",\"請求記号\",\"保管場所\",\"前回の点検\"\r\n"
             "7,\"'=理科図鑑\",\"\",\"460-リ\",\"参考図書\",\"2025/06/01\"\r\n")},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(StockHistory::title(k.section).toStdString());
        // Has to come before each export: once the file exists, the export asks before replacing
        // it and returns false unless told yes, as the end of this test shows.
        QFile::remove(file);
        ASSERT_TRUE(StockHistoryToCSV(c, k.section, file));
        EXPECT_EQ(readBytes(file), cp932(k.text));
    }

    StockHistory::Snapshot snap;
    snap.closedAt = QDateTime(QDate(2025, 6, 1), QTime(15, 30));
    snap.scopeLabel = QStringLiteral("保管場所「一般書架」");
    QFile::remove(file);
    // Each row repeats the closing time and the scope. Book 2, for instance, gives the time to the
    // minute, the scope label, a bare 2 and the quoted word for Missing.
    ASSERT_TRUE(SnapshotToCSV(snap,
                              {{2, StockHistory::State::Missing},
                               {3, StockHistory::State::OnLoan},
                               {7, StockHistory::State::Found}},
                              file));
    EXPECT_EQ(
        readBytes(file),
        cp932(QStringLiteral("\"点検日\",\"範囲\",\"図書番号\",\"状態\"\r\n"
                             "\"2025/06/01 15:30\",\"保管場所「一般書架」\",2,\"未確認\"\r\n"
                             "\"2025/06/01 15:30\",\"保管場所「一般書架」\",3,\"貸出中\"\r\n"
                             "\"2025/06/01 15:30\",\"保管場所「一般書架」\",7,\"確認\"\r\n")));

    // An existing file is replaced only when the user says so.
    EXPECT_FALSE(StockHistoryToCSV(c, Section::FoundAgain, file));
    // The one entry is the question about replacing the file. The three exports before it showed
    // nothing, and with no answer scripted the question counts as a no.
    EXPECT_EQ(script.shown.size(), 1u);
}

TEST_F(HistoryExportTest, WorkbookEndsWithTheHistorySheets) {
    QDir().mkpath(folder.file(QStringLiteral("Varov")));
    const QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    const QString list = folder.file(QStringLiteral("chkData.db3"));
    createStockLibrary(library);
    createCheckList(list, stockScans());
    const StockResults r = StockResults::compute(library, list, StockResults::Scope::all());
    const StockHistory::Comparison c = sample();
    const QString book = folder.file(QStringLiteral("results.xlsx"));
    ASSERT_TRUE(StockResultsToXlsx(r, book, &c));

    QProcess unzip;
    // An xlsx file is a ZIP archive, and -p writes its members one after another to standard
    // output, so a single search covers the sheet list and the cells. The unzip program has to be
    // installed; without it the output is empty and the checks below fail.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), book});
    unzip.waitForFinished();
    const QString all = QString::fromUtf8(unzip.readAllStandardOutput());
    // The offsets of the name attributes stand for the order of the sheets. A sheet that is absent
    // gives -1, which fails the comparison with the one before it.
    const qsizetype last = all.indexOf(QStringLiteral("name=\"重複\""));
    const qsizetype twice = all.indexOf(QStringLiteral("name=\"2回連続未確認\""));
    const qsizetype again = all.indexOf(QStringLiteral("name=\"前回未確認→今回確認\""));
    EXPECT_GT(last, 0);
    EXPECT_GT(twice, last);
    EXPECT_GT(again, twice);
    EXPECT_TRUE(all.contains(QStringLiteral("2024・2025・2026")));
    // The angle brackets show that the title is the whole content of its element, without the
    // apostrophe used in the CSV. A formula would be stored without its equals sign.
    EXPECT_TRUE(all.contains(QStringLiteral(">=理科図鑑<"))) << "a text, never a formula";
}

} // namespace
