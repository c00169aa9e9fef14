// Stock-take results over the fixture library (StockFixture.h): sections, counts, bad input,
// and that neither file is ever written.
#include "DataFolder.h"
#include "FileBytes.h"
#include "SampleDatabases.h"
#include "StockFixture.h"
#include "check/StockResults.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Scope = StockResults::Scope;
using Section = StockResults::Section;

// A section as "number" per row, "number[scans]" for the scanned sections; rows joined by " ".
QString listed(const StockResults& r, Section s) {
    QStringList out;
    for (const StockResults::Row& row : r.rows(s)) {
        QStringList scans;
        for (const qint64 n : row.scans)
            scans << QString::number(n);
        out << (row.scans.empty() ? row.number : row.number + u'[' + scans.join(u',') + u']');
    }
    return out.join(u' ');
}

// Replaces `file` by 4 KiB that are no database.
void overwrite(const QString& file) {
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QByteArray(4096, 'x'));
}

QString counted(const StockResults::Count& c) {
    return QStringLiteral("%1/%2/%3").arg(c.confirmed).arg(c.held).arg(c.onLoan);
}

struct Case {
    const char* name;
    Scope scope;
    // 未確認, 貸出中, 貸出中なのに棚にあった, 除籍済みなのに棚にあった, 範囲外, 登録外, 重複,
    // 配架違い
    std::array<const char*, StockResults::SectionCount> sections;
    const char* total;  // confirmed/held/onLoan
    const char* class9; // the same for NDC class 9
    const char* label;
};

// Scanned: 1 twice, 5 (discarded), 9999 (unknown), 7 (place 2, class 4), 8 (on loan), NULL, -5.
const Case Cases[] = {
    {"all holdings",
     Scope::all(),
     {"2", "3 4", "8[6]", "5[2]", "", "9999[3] [7] -5[8]", "1[1,5]", ""},
     "3/6/2",
     "2/5/2",
     "すべての所蔵"},
    {"one storage place",
     Scope::place(1),
     {"2", "3 4", "8[6]", "5[2]", "7[4]", "9999[3] [7] -5[8]", "1[1,5]", ""},
     "2/5/2",
     "2/5/2",
     "保管場所「一般書架」"},
    {"the other place",
     Scope::place(2),
     {"", "", "8[6]", "5[2]", "1[1,5] 8[6]", "9999[3] [7] -5[8]", "1[1,5]", ""},
     "1/1/0",
     "0/0/0",
     "保管場所「参考図書」"},
    {"one NDC class",
     Scope::ndcClass(9),
     {"2", "3 4", "8[6]", "5[2]", "7[4]", "9999[3] [7] -5[8]", "1[1,5]", ""},
     "2/5/2",
     "2/5/2",
     "分類「9 文学」"},
    {"a class whose only book is discarded",
     Scope::ndcClass(0),
     {"", "", "8[6]", "5[2]", "1[1,5] 7[4] 8[6]", "9999[3] [7] -5[8]", "1[1,5]", ""},
     "0/0/0",
     "0/0/0",
     "分類「0 総記」"},
    {"a place nobody uses",
     Scope::place(42),
     {"", "", "8[6]", "5[2]", "1[1,5] 7[4] 8[6]", "9999[3] [7] -5[8]", "1[1,5]", ""},
     "0/0/0",
     "0/0/0",
     "保管場所「42」"},
};

class StockResultsTest : public ::testing::Test {
protected:
    DataFolder folder;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));

    void SetUp() override { reset(); }

    void reset() {
        QFile::remove(library);
        QFile::remove(list);
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createStockLibrary(library);
        createCheckList(list, stockScans());
    }

    StockResults compute(const Scope& scope = Scope::all()) {
        return StockResults::compute(library, list, scope);
    }

    // The message of the error compute() throws, empty when it throws none.
    QString failure() {
        try {
            compute();
        } catch (const DbError& e) {
            return e.message();
        }
        return QString();
    }
};

TEST_F(StockResultsTest, SectionsAndCountsPerScope) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        const StockResults r = compute(c.scope);
        for (size_t i = 0; i < StockResults::Sections.size(); ++i)
            EXPECT_EQ(listed(r, StockResults::Sections[i]), QString::fromUtf8(c.sections[i]))
                << StockResults::title(StockResults::Sections[i]).toStdString();
        EXPECT_EQ(counted(r.total()), QString::fromLatin1(c.total));
        EXPECT_EQ(counted(r.classes()[9]), QString::fromLatin1(c.class9));
        EXPECT_EQ(r.scopeLabel(), QString::fromUtf8(c.label));
        EXPECT_TRUE(r.notes().isEmpty()) << r.notes().join(u'\n').toStdString();
    }
}

TEST_F(StockResultsTest, RowsCarryTheBookAsTheShelfShowsIt) {
    const StockResults r = compute();
    const StockResults::Row& missing = r.rows(Section::Missing).at(0);
    EXPECT_EQ(missing.number, u"2");
    EXPECT_EQ(missing.title, u"坊っちゃん");
    EXPECT_EQ(missing.author, u"夏目漱石");
    EXPECT_EQ(missing.callNumber, u"913-ナ");
    EXPECT_EQ(missing.place, u"一般書架");
    const StockResults::Row& withdrawn = r.rows(Section::WithdrawnButFound).at(0);
    EXPECT_EQ(withdrawn.state, u"廃棄");
    EXPECT_EQ(withdrawn.place, u"参考図書");
    EXPECT_TRUE(withdrawn.author.isEmpty());
    // Per class: 7 (460) is class 4 and confirmed; 5 (30) is class 0 but no holding.
    EXPECT_EQ(counted(r.classes()[4]), u"1/1/0");
    EXPECT_EQ(counted(r.classes()[0]), u"0/0/0");
    EXPECT_EQ(r.total().missing(), 1);
}

TEST_F(StockResultsTest, BothFilesStayByteForByte) {
    const QByteArray libraryBefore = readBytes(library);
    const QByteArray listBefore = readBytes(list);
    const QDateTime libraryTime = QFileInfo(library).lastModified();
    compute(Scope::place(1));
    StockResults::places(library);
    EXPECT_EQ(readBytes(library), libraryBefore);
    EXPECT_EQ(readBytes(list), listBefore);
    EXPECT_EQ(QFileInfo(library).lastModified(), libraryTime);
    // No journal or other file left beside them.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Varov"))).entryList(QDir::Files),
              QStringList{QStringLiteral("VelNdata.db3")});
}

TEST_F(StockResultsTest, PlacesComeFromHknAndTheBooks) {
    Connection c(QStringLiteral("more"), QStringLiteral("SQLite"));
    c.setDatabase(library);
    c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, HKN_ID) VALUES (20, 3)"));
    c.close();
    const auto places = StockResults::places(library);
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0].id, 1);
    EXPECT_EQ(places[0].name, u"一般書架");
    EXPECT_EQ(places[1].name, u"参考図書");
    EXPECT_EQ(places[2].id, 3);
    EXPECT_TRUE(places[2].name.isEmpty());
}

TEST_F(StockResultsTest, MissingFilesAndTablesAreToldNotCrashed) {
    struct Files {
        QString library, list;
    };
    struct Bad {
        const char* name;
        std::function<void(const Files&)> damage;
        const char* message; // of the error; nullptr when the results are computed
        const char* note;    // a note the results carry
        const char* missing; // 未確認 then
        const char* onLoan;  // 貸出中 then
    };
    const Bad cases[] = {
        {"no library database", [](const Files& f) { QFile::remove(f.library); },
         "図書館のデータベース", nullptr, nullptr, nullptr},
        {"library is no database", [](const Files& f) { overwrite(f.library); },
         "データベースファイルが壊れているか", nullptr, nullptr, nullptr},
        {"library without BOOK",
         [](const Files& f) { dropLibraryTable(f.library, QStringLiteral("BOOK")); },
         "図書の表（BOOK）がありません", nullptr, nullptr, nullptr},
        {"library without HKN",
         [](const Files& f) { dropLibraryTable(f.library, QStringLiteral("HKN")); }, nullptr,
         "保管場所の表（HKN）がない", "2", "3 4"},
        {"library without kashibo: loans by flag only",
         [](const Files& f) { dropLibraryTable(f.library, QStringLiteral("kashibo")); }, nullptr,
         "貸出記録の表（kashibo）がない", "2 3", "4"},
        {"no check list file", [](const Files& f) { QFile::remove(f.list); }, nullptr, "点検データ",
         "7 1 2", "3 4 8"},
        {"check list without chkTBL",
         [](const Files& f) {
             QFile::remove(f.list);
             createLibraryDatabase(f.list);
         },
         nullptr, "点検の表（chkTBL）がありません", "7 1 2", "3 4 8"},
        {"check list is no database", [](const Files& f) { overwrite(f.list); }, "点検データ",
         nullptr, nullptr, nullptr},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.damage({library, list});
        if (c.message) {
            const QString message = failure();
            EXPECT_TRUE(message.startsWith(u"点検結果を集計できません。\r\n"))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
            continue;
        }
        const StockResults r = compute();
        EXPECT_TRUE(r.notes().join(u'\n').contains(QString::fromUtf8(c.note)))
            << r.notes().join(u'\n').toStdString();
        EXPECT_EQ(listed(r, Section::Missing), QString::fromUtf8(c.missing));
        EXPECT_EQ(listed(r, Section::OnLoan), QString::fromUtf8(c.onLoan));
    }
}

TEST_F(StockResultsTest, WithoutHknThePlaceIsItsNumber) {
    dropLibraryTable(library, QStringLiteral("HKN"));
    const StockResults r = compute(Scope::place(2));
    EXPECT_EQ(r.scopeLabel(), u"保管場所「2」");
    EXPECT_EQ(r.rows(Section::OutOfScope).at(0).place, u"1");
}

TEST_F(StockResultsTest, ALibraryOfAnOlderLayoutStillGivesResults) {
    // Only the number column: nothing is discarded, on loan or placed, and titles are empty.
    QFile::remove(library);
    {
        Connection c(QStringLiteral("old"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(library);
        c.execute(QStringLiteral("CREATE TABLE book(book_id INTEGER PRIMARY KEY);"
                                 "INSERT INTO book VALUES (1), (2), (5)"));
    }
    const StockResults r = compute();
    EXPECT_EQ(listed(r, Section::Missing), u"2");
    EXPECT_EQ(listed(r, Section::Unknown), u"9999[3] 7[4] 8[6] [7] -5[8]");
    EXPECT_EQ(counted(r.total()), u"2/3/0");
    EXPECT_EQ(r.notes().size(), 2);
}

TEST_F(StockResultsTest, ShelfOrderIsCallNumberThenNumber) {
    Connection c(QStringLiteral("more"), QStringLiteral("SQLite"));
    c.setDatabase(library);
    c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2, seikyu) VALUES "
                             "(30, 'B', '913-ア'), (20, 'A', '913-ア'), (40, 'C', NULL),"
                             "(50, 'D', '210-カ'), (60, 'E', '913-ナ-10'), (61, 'F', '913-ナ-9'),"
                             "(62, 'G', '913-な-1')"));
    c.close();
    const StockResults r = compute();
    EXPECT_EQ(listed(r, Section::Missing), u"40 50 20 30 2 62 61 60");
}

TEST_F(StockResultsTest, MisplacedBooksAreTheFewestToMoveOverTheWholeWalk) {
    Connection c(QStringLiteral("more"), QStringLiteral("SQLite"));
    c.setDatabase(library);
    for (int v = 1; v <= 10; ++v)
        c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2, seikyu, HKN_ID) "
                                 "VALUES(%1, 'V%2', '913-ア-%2', 2)")
                      .arg(100 + v)
                      .arg(v));
    c.close();
    // Volume 8 stands after volume 2, volume 10 is scanned twice, an unknown number and a
    // book of another class (a shelf of its own) come between.
    QFile::remove(list);
    createCheckList(list, {101, 102, 108, 103, 9999, 104, 105, 106, 107, 109, 110, 7, 110});
    for (const Scope& scope : {Scope::all(), Scope::place(1)}) {
        const StockResults r = compute(scope);
        ASSERT_EQ(r.rows(Section::Misplaced).size(), 1u);
        const StockResults::Row& row = r.rows(Section::Misplaced).front();
        EXPECT_EQ(row.number, u"108");
        EXPECT_EQ(row.scans, std::vector<qint64>{3});
        EXPECT_EQ(row.title, u"V8");
        EXPECT_EQ(StockResults::cell(row, StockResults::Column::Between),
                  u"913-ア-7 (No.107) と 913-ア-9 (No.109) の間");
        EXPECT_EQ(StockResults::cell(row, StockResults::Column::Off), u"5");
    }
}

} // namespace
