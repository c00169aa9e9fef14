// Stock-take results over the fixture library (StockFixture.h): sections, counts, bad input,
// and that neither file is ever written.
#include "DataFolder.h"
#include "FileBytes.h"
#include "ReasonCases.h"
#include "SampleDatabases.h"
#include "ShelvedLibrary.h"
#include "StockFixture.h"
#include "check/Holdings.h"
#include "check/ScanOrigin.h"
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
    // The result keeps the order of the rows, so a comparison with it checks sorting as well as
    // membership. A section without rows gives an empty string, which is what "" in the tables
    // below stands for.
    QStringList out;
    for (const StockResults::Row& row : r.rows(s)) {
        QStringList scans;
        // The scans are 1-based row numbers of the check list, not book numbers.
        for (const qint64 n : row.scans)
            scans << QString::number(n);
        // With the fixture scans, book 1 read in rows 1 and 5 becomes "1[1,5]". The NULL scan in
        // row 7 has an empty number and becomes "[7]", so it still shows in the joined text.
        out << (row.scans.empty() ? row.number : row.number + u'[' + scans.join(u',') + u']');
    }
    return out.join(u' ');
}

// Replaces `file` by 4 KiB that are no database.
void overwrite(const QString& file) {
    // The destructor of the local QFile flushes and closes it, so the bytes are in place before
    // the caller opens the path again.
    QFile f(file);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QByteArray(4096, 'x'));
}

// The order is confirmed, held, on loan. For the whole fixture "3/6/2" means 1, 7 and 8 confirmed
// out of 1, 2, 3, 4, 7 and 8, with 3 and 4 still out. Book 8 is lent too, but its scan makes it
// confirmed, so it is not in the last figure.
QString counted(const StockResults::Count& c) {
    return QStringLiteral("%1/%2/%3").arg(c.confirmed).arg(c.held).arg(c.onLoan);
}

// One scope and what the same two files must give for it. Narrowing the scope changes the missing,
// on loan and out of scope lists and the counts; the withdrawn, unknown and repeated lists stay
// the same in all the rows of the table.
struct Case {
    const char* name;
    // A confirmed holding that falls outside this moves to 範囲外 and leaves the counts: under place
    // 1, book 7 is listed as "7[4]" and the total drops from 3/6/2 to 2/5/2.
    Scope scope;
    // 未確認, 貸出中, 貸出中なのに棚にあった, 除籍済みなのに棚にあった, 範囲外, 登録外, 重複,
    // 配架違い, 読み直す範囲
    std::array<const char*, StockResults::SectionCount> sections;
    const char* total;  // confirmed/held/onLoan
    // Counted inside the scope, not over the whole library: place 2 holds no book of class 9, so
    // it expects 0/0/0 here although the library has five.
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

// Gives each test a library and a check list of its own in a temporary layout. Tests that need
// other data replace or alter these two files before calling compute(), which takes nothing but
// their paths and the scope.
class StockResultsTest : public ::testing::Test {
protected:
    // Must stay the first member: the initializers of the two paths below call it, and members are
    // initialized in the order of declaration.
    DataFolder folder;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));

    void SetUp() override { reset(); }

    // Also called between the cases of a table, where the files of the case before may be damaged
    // or gone. Both are removed first, so nothing of the earlier case survives into the new pair.
    void reset() {
        QFile::remove(library);
        QFile::remove(list);
        // SQLite creates a database file but not the directory it stands in, so the folder has to
        // exist before the library is made.
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createStockLibrary(library);
        createCheckList(list, stockScans());
    }

    StockResults compute(const Scope& scope = Scope::all()) {
        return StockResults::compute(library, list, scope);
    }

    // The message of the error compute() throws, empty when it throws none.
    QString failure() {
        // DbError alone is caught; an exception of another type passes through and fails the test
        // instead of being taken for a message.
        try {
            compute();
        } catch (const DbError& e) {
            return e.message();
        }
        // An empty message cannot start with the expected heading, so a case that should have
        // failed but did not is reported by the caller's check.
        return QString();
    }
};

TEST_F(StockResultsTest, SectionsAndCountsPerScope) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        const StockResults r = compute(c.scope);
        // The index ties each expected string to a section, so the strings in Cases must stand in
        // the order of StockResults::Sections; a new section needs a new column in every row
        // there.
        for (size_t i = 0; i < StockResults::Sections.size(); ++i)
            EXPECT_EQ(listed(r, StockResults::Sections[i]), QString::fromUtf8(c.sections[i]))
                << StockResults::title(StockResults::Sections[i]).toStdString();
        EXPECT_EQ(counted(r.total()), QString::fromLatin1(c.total));
        EXPECT_EQ(counted(r.classes()[9]), QString::fromLatin1(c.class9));
        EXPECT_EQ(r.scopeLabel(), QString::fromUtf8(c.label));
        // Notes tell what the results had to do without. The fixture has all its tables, so a note
        // here would mean that a present table was not recognised.
        EXPECT_TRUE(r.notes().isEmpty()) << r.notes().join(u'\n').toStdString();
    }
}

TEST_F(StockResultsTest, RowsCarryTheBookAsTheShelfShowsIt) {
    // Row positions are safe to use below because the whole library gives one missing book, 2, and
    // one withdrawn book found, 5.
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
    // 6 held less 3 confirmed less 2 on loan leaves 1, which is book 2.
    EXPECT_EQ(r.total().missing(), 1);
}

TEST_F(StockResultsTest, BothFilesStayByteForByte) {
    // Everything is recorded before the first reading call, and both compute() and places() run
    // before the comparison, so a write by either would show.
    const QByteArray libraryBefore = readBytes(library);
    const QByteArray listBefore = readBytes(list);
    const QDateTime libraryTime = QFileInfo(library).lastModified();
    compute(Scope::place(1));
    StockResults::places(library);
    EXPECT_EQ(readBytes(library), libraryBefore);
    EXPECT_EQ(readBytes(list), listBefore);
    // The time is compared as well as the bytes, because a file rewritten with the same content
    // would pass the byte check.
    EXPECT_EQ(QFileInfo(library).lastModified(), libraryTime);
    // No journal or other file left beside them.
    EXPECT_EQ(QDir(folder.file(QStringLiteral("Varov"))).entryList(QDir::Files),
              QStringList{QStringLiteral("VelNdata.db3")});
}

TEST_F(StockResultsTest, PlacesComeFromHknAndTheBooks) {
    Connection c(QStringLiteral("more"), QStringLiteral("SQLite"));
    c.setDatabase(library);
    // Place 3 is used by this book and has no row in HKN. It must still be offered as a place,
    // with an empty name, or its books could not be chosen as a scope.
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

// Damage falls into two kinds. Without a readable library, or with a list that is no database,
// nothing can be computed and an error is thrown; a lesser table or the list itself being absent
// gives results with a note.
TEST_F(StockResultsTest, MissingFilesAndTablesAreToldNotCrashed) {
    struct Files {
        QString library, list;
    };
    struct Bad {
        const char* name;
        std::function<void(const Files&)> damage;
        // Decides which half of the loop runs: when set, the three fields after it are unused and
        // stay null.
        const char* message; // of the error; nullptr when the results are computed
        const char* note;    // a note the results carry
        const char* missing; // 未確認 then
        const char* onLoan;  // 貸出中 then
    };
    // The expected numbers show what each loss does. Without kashibo, book 3 moves from on loan to
    // missing, while 4 stays on loan by its flag. Without any scans, 1 and 7 join 2 as missing in
    // shelf order, and 8 goes back to on loan because nothing found it on the shelf.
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
             // The path then holds a valid SQLite database of the wrong kind, which is a different
             // case from a file that SQLite cannot open.
             QFile::remove(f.list);
             createLibraryDatabase(f.list);
         },
         nullptr, "点検の表（chkTBL）がありません", "7 1 2", "3 4 8"},
        {"check list is no database", [](const Files& f) { overwrite(f.list); }, "点検データ",
         nullptr, nullptr, nullptr},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before the damage, since the case before left its own damage on disk.
        reset();
        c.damage({library, list});
        if (c.message) {
            const QString message = failure();
            EXPECT_TRUE(message.startsWith(u"点検結果を集計できません。\r\n"))
                << message.toStdString();
            EXPECT_TRUE(message.contains(QString::fromUtf8(c.message))) << message.toStdString();
            // An error leaves no results to look at, and the remaining expectations of this case
            // are null pointers.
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
    // Place 2 leaves book 1 out of scope, so its row shows that the number stands in for the name
    // in the rows as well as in the label.
    const StockResults r = compute(Scope::place(2));
    EXPECT_EQ(r.scopeLabel(), u"保管場所「2」");
    EXPECT_EQ(r.rows(Section::OutOfScope).at(0).place, u"1");
}

TEST_F(StockResultsTest, ALibraryOfAnOlderLayoutStillGivesResults) {
    // Only the number column: nothing is discarded, on loan or placed, and titles are empty.
    QFile::remove(library);
    {
        // The inner block closes the connection before compute() opens the same file. The create
        // option is needed because the file was just removed.
        Connection c(QStringLiteral("old"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(library);
        // The names are in lower case on purpose of the case: SQLite compares table and column
        // names without regard to case, so BOOK and BOOK_ID still match.
        c.execute(QStringLiteral("CREATE TABLE book(book_id INTEGER PRIMARY KEY);"
                                 "INSERT INTO book VALUES (1), (2), (5)"));
    }
    const StockResults r = compute();
    EXPECT_EQ(listed(r, Section::Missing), u"2");
    // Books 7 and 8 are not in this library, so their scans become unknown. The list follows the
    // rows of the check list, not the size of the numbers.
    EXPECT_EQ(listed(r, Section::Unknown), u"9999[3] 7[4] 8[6] [7] -5[8]");
    // Book 5 counts as held and confirmed here, as there is no column that could say it was
    // discarded: 1 and 5 are found out of 1, 2 and 5.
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
    // Book 40 has no call number and comes first, then 210. Books 20 and 30 share 913-ア and fall
    // back to their numbers. な is placed with ナ, so 62 stands between 2 and 61, and volume 9
    // precedes volume 10 because the parts are compared as numbers.
    EXPECT_EQ(listed(r, Section::Missing), u"40 50 20 30 2 62 61 60");
}

TEST_F(StockResultsTest, MisplacedBooksAreTheFewestToMoveOverTheWholeWalk) {
    Connection c(QStringLiteral("more"), QStringLiteral("SQLite"));
    c.setDatabase(library);
    // Makes books 101 to 110, whose last digits are the volumes, all in place 2 so that a scope of
    // place 1 leaves every one of them out.
    for (int v = 1; v <= 10; ++v)
        c.execute(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2, seikyu, HKN_ID) "
                                 "VALUES(%1, 'V%2', '913-ア-%2', 2)")
                      .arg(100 + v)
                      .arg(v));
    c.close();
    // Volume 8 stands after volume 2, volume 10 is scanned twice, an unknown number and a
    // book of another class (a shelf of its own) come between.
    QFile::remove(list);
    // Moving 108 alone puts the walk in order; the other way would be to move the five books 103
    // to 107. Neither 9999, nor 7 of class 4, nor the second scan of 110 may add a misplaced book.
    createCheckList(list, {101, 102, 108, 103, 9999, 104, 105, 106, 107, 109, 110, 7, 110});
    // The same single row is expected for place 1, although 108 is not in it: the order is judged
    // over the whole walk and not over the books in scope.
    for (const Scope& scope : {Scope::all(), Scope::place(1)}) {
        const StockResults r = compute(scope);
        ASSERT_EQ(r.rows(Section::Misplaced).size(), 1u);
        const StockResults::Row& row = r.rows(Section::Misplaced).front();
        EXPECT_EQ(row.number, u"108");
        EXPECT_EQ(row.scans, std::vector<qint64>{3});
        EXPECT_EQ(row.title, u"V8");
        EXPECT_EQ(StockResults::cell(row, StockResults::Column::Between),
                  u"913-ア-7 (No.107) と 913-ア-9 (No.109) の間");
        // Volume 8 has to pass 103, 104, 105, 106 and 107 to reach its place, which makes 5.
        EXPECT_EQ(StockResults::cell(row, StockResults::Column::Off), u"5");
    }
}

// A library of the given rows, in the given order; `table` creates BOOK.
void createLibrary(const QString& file, const QString& table, const QString& rows) {
    QFile::remove(file);
    Connection c(QStringLiteral("edge"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    c.execute(table);
    // The insert names no columns, so each tuple must give a value for every column in the order
    // `table` declares them. Empty `rows` leave an empty table.
    if (!rows.isEmpty())
        c.execute(QStringLiteral("INSERT INTO BOOK VALUES ") + rows);
}

TEST_F(StockResultsTest, EqualCallNumbersStandInNumberOrderWhateverTheLibrarysOrder) {
    // Numbers that are no row ids, rows in no order, a text number and a book without one.
    createLibrary(library, QStringLiteral("CREATE TABLE BOOK(BOOK_ID INTEGER, seikyu TEXT)"),
                  QStringLiteral("(30, '913-ア'), ('x7', '913-ア'), (10, '913-ア'), "
                                 "(25, '913-ア-1'), (NULL, '913-ア'), (20, '913-ア'), "
                                 "(5, '210-カ'), (40, '913-ア')"));
    struct Case {
        const char* name;
        std::vector<QVariant> scans;
        const char* missing;
    };
    // In the second expected text the two spaces after 5 are the book without a number, listed as
    // an empty string ahead of 10. The text number x7 follows the whole numbers of the same call
    // number, and 25 comes last because 913-ア-1 stands after 913-ア.
    const Case cases[] = {
        // A book without a number counts as found once the list has a number.
        {"a number scanned", {40}, "5 10 20 30 x7 25"},
        {"only rows without a number", {QVariant()}, "5  10 20 30 40 x7 25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The library is shared by both cases; the list alone is made anew.
        QFile::remove(list);
        createCheckList(list, c.scans);
        EXPECT_EQ(listed(compute(), Section::Missing), QString::fromUtf8(c.missing));
    }
}

TEST_F(StockResultsTest, NumbersOfEveryKindFindTheirBooksOnce) {
    // Two books of one number: the first is the one found, the other is still missing. A
    // text and a real number find books of the same kind and value only.
    createLibrary(
        library, QStringLiteral("CREATE TABLE BOOK(BOOK_ID INTEGER, syomei2 TEXT, seikyu TEXT)"),
        QStringLiteral("(7, 'first', '913-ア'), (7, 'second', '913-イ'), "
                       "('12a', 't', '913-ウ'), (3.5, 'r', '913-エ'), (4, 'i', '913-オ')"));
    QFile::remove(list);
    // BOOK_ID was declared INTEGER without being a primary key, so the library can hold the
    // repeated 7, the text and the real number that these scans look for.
    createCheckList(list, {7, QStringLiteral("12a"), 3.5, QStringLiteral("4.0"), 3});
    const StockResults r = compute();
    EXPECT_EQ(listed(r, Section::Missing), u"7");
    EXPECT_EQ(r.rows(Section::Missing).at(0).title, u"second");
    // '4.0' is stored as the whole number 4; 3 names no book.
    EXPECT_EQ(listed(r, Section::Unknown), u"3[5]");
    EXPECT_EQ(counted(r.total()), u"4/5/0");
    // Four books are confirmed but two are returned: the list holds whole numbers, so '12a' and
    // 3.5 have no entry. The numbers ascend, although 7 was scanned before 4.
    EXPECT_EQ(r.confirmedBooks(), (std::vector<qint64>{4, 7}));
}

TEST_F(StockResultsTest, ALibraryWithoutTitlesOrFlagsStillShelvesItsBooks) {
    createLibrary(library,
                  QStringLiteral("CREATE TABLE BOOK(BOOK_ID INTEGER PRIMARY KEY, seikyu TEXT, "
                                 "HKN_ID INTEGER)"),
                  QStringLiteral("(1, '913-ウ', 1), (2, '913-ア', 1), (3, '913-イ', 2), "
                                 "(4, '210-カ', 1), (5, NULL, 1)"));
    QFile::remove(list);
    // The walk reads ア, ウ, イ. Moving book 3 back past book 1 alone restores the order, hence one
    // place off.
    createCheckList(list, {2, 1, 3});
    for (const Scope& scope : {Scope::all(), Scope::place(1)}) {
        const StockResults r = compute(scope);
        SCOPED_TRACE(r.scopeLabel().toStdString());
        // No call number stands before every other.
        EXPECT_EQ(listed(r, Section::Missing), u"5 4");
        // Book 3 is in place 2, so under place 1 it is both out of scope and misplaced; one
        // section does not remove it from the other.
        EXPECT_EQ(listed(r, Section::OutOfScope), scope.kind == Scope::Kind::All ? u"" : u"3[3]");
        ASSERT_EQ(listed(r, Section::Misplaced), u"3[3]");
        const StockResults::Row& row = r.rows(Section::Misplaced).front();
        EXPECT_TRUE(row.title.isEmpty());
        EXPECT_EQ(StockResults::cell(row, StockResults::Column::Between),
                  u"913-ア (No.2) と 913-ウ (No.1) の間");
        EXPECT_EQ(row.placesOff, 1);
        EXPECT_EQ(r.notes().size(), 2); // no HKN, no kashibo
    }
}

TEST_F(StockResultsTest, EveryPcsScansOfABookStayOnItsOwnWalk) {
    createLibrary(library,
                  QStringLiteral("CREATE TABLE BOOK(BOOK_ID INTEGER PRIMARY KEY, seikyu TEXT)"),
                  QStringLiteral("(101, '913-ア-1'), (102, '913-ア-2'), (103, '913-ア-3'), "
                                 "(104, '913-ア-4'), (105, '913-ア-5')"));
    // PC a in two sessions, PC b, and a row of no known PC; b scans 101 after 105, a 102
    // after 103 (in its second session) and 103 twice.
    const QByteArray a1 = QByteArray(16, 'a') + QByteArray(16, '1');
    // a1 and a2 share their first 16 characters and differ in the last 16. They must be taken as
    // one PC, or 102 in the second session would not be seen to come after 103.
    const QByteArray a2 = QByteArray(16, 'a') + QByteArray(16, '2');
    const QByteArray b = QByteArray(32, 'b');
    const std::vector<std::pair<int, QByteArray>> scans = {
        {101, a1}, {105, b}, {103, a1}, {101, b}, {102, a2}, {103, a1}, {104, {}}, {104, a2}};
    QFile::remove(list);
    std::vector<QVariant> numbers;
    for (const auto& [n, pc] : scans)
        numbers.push_back(n);
    createCheckList(list, numbers);
    Connection l(QStringLiteral("pcs"), QStringLiteral("SQLite"));
    l.setDatabase(list);
    l.execute(QStringLiteral("CREATE TABLE chkPC(SNo INTEGER PRIMARY KEY, client CHAR(32))"));
    // SNo is the 1-based row of the check list, hence i + 1. Row 7, whose string is empty, gets no
    // entry and so belongs to no known PC.
    for (size_t i = 0; i < scans.size(); ++i)
        if (!scans[i].second.isEmpty())
            l.execute(QStringLiteral("INSERT INTO chkPC VALUES (%1, '%2')")
                          .arg(i + 1)
                          .arg(QString::fromLatin1(scans[i].second)));
    l.close();
    const StockResults r = compute();
    // Repeats are counted across PCs: 101 was read by a and b, and 104 by a and by the unknown
    // one.
    EXPECT_EQ(listed(r, Section::Repeated), u"101[1,4] 103[3,6] 104[7,8]");
    // By PC, a reads 101, 103, 102, 103, 104 and b reads 105, 101. Row 4 is therefore out of order
    // for b, while row 1 of the same book is in order for a and is not listed.
    ASSERT_EQ(listed(r, Section::Misplaced), u"101[4] 102[5]");
    const auto& misplaced = r.rows(Section::Misplaced);
    EXPECT_EQ(StockResults::cell(misplaced[0], StockResults::Column::Between),
              u"913-ア-5 (No.105) の前");
    EXPECT_EQ(StockResults::cell(misplaced[1], StockResults::Column::Between),
              u"913-ア-1 (No.101) と 913-ア-3 (No.103) の間");
}

TEST_F(StockResultsTest, ALibraryReadInManyBatchesCountsAsSqlDoes) {
    // More books and scans than a batch of the reading holds, in shelf order: the counts as
    // SQL makes them over the same files, the missing books in shelf order.
    QFile::remove(library);
    QFile::remove(list);
    createShelvedLibrary(library, 5000);
    writeCheckList(list, walkOfShelves(shelfOrder(library), false));
    const StockResults r = compute();
    Connection c(QStringLiteral("sql"), QStringLiteral("SQLite"));
    c.setDatabase(library);
    c.execute(QStringLiteral("ATTACH '%1' AS ck").arg(list));
    // A query that gives no row returns -1, which no count can equal, so it fails the comparison.
    const auto count = [&](const QString& sql) {
        Statement st = c.prepare(sql.toUtf8());
        return st.step() ? st.columnInt64(0) : -1;
    };
    // NULLs must be left out: in SQL, NOT IN over a set with a NULL is never true, and the count
    // of books not scanned would be 0.
    const QString scanned =
        QStringLiteral("SELECT Book_ID FROM ck.chkTBL WHERE Book_ID IS NOT NULL");
    // Missing and on loan are added together because the query asks whether a held book was
    // scanned and does not look at loans.
    EXPECT_EQ(qint64(r.count(Section::Missing) + r.count(Section::OnLoan)),
              count(QStringLiteral("SELECT count(*) FROM BOOK WHERE %1 AND BOOK_ID NOT IN (%2)")
                        .arg(HeldSql(), scanned)));
    EXPECT_EQ(r.total().confirmed,
              count(QStringLiteral("SELECT count(*) FROM BOOK WHERE %1 AND BOOK_ID IN (%2)")
                        .arg(HeldSql(), scanned)));
    EXPECT_EQ(qint64(r.count(Section::Unknown)),
              count(QStringLiteral("SELECT count(DISTINCT Book_ID) FROM ck.chkTBL WHERE Book_ID "
                                   "NOT IN (SELECT BOOK_ID FROM BOOK)")));
    EXPECT_EQ(qint64(r.count(Section::Repeated)),
              count(QStringLiteral("SELECT count(*) FROM (SELECT Book_ID FROM ck.chkTBL GROUP "
                                   "BY Book_ID HAVING count(*) > 1)")));
    // Guards the data: a walk without a single misplaced book would leave that part of the reading
    // untried at this size.
    EXPECT_GT(r.count(Section::Misplaced), 0u);
    const CallNumberOrder order;
    // Asks that no book sorts before the one ahead of it, so neighbours with equal call numbers
    // pass.
    for (size_t i = 1; i < r.count(Section::Missing); ++i)
        EXPECT_FALSE(order.less(r.cell(Section::Missing, i, StockResults::Column::CallNumber),
                                r.cell(Section::Missing, i - 1, StockResults::Column::CallNumber)))
            << i;
}

TEST_F(StockResultsTest, ARowMadeWhenAskedForIsTheRowOfTheSection) {
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.name);
        const StockResults r = compute(c.scope);
        for (const Section s : StockResults::Sections) {
            // Stops the test on a difference, since the loop below uses one index for both ways of
            // reading.
            ASSERT_EQ(r.count(s), r.rows(s).size());
            for (size_t i = 0; i < r.count(s); ++i) {
                const StockResults::Row row = r.row(s, i);
                EXPECT_EQ(row.scans, r.rows(s)[i].scans);
                // Three ways to a cell must agree for each column up to Off: straight from the
                // results, from the row made on demand, and from the row in the section's list.
                for (int k = 0; k <= int(StockResults::Column::Off); ++k) {
                    const auto column = StockResults::Column(k);
                    EXPECT_EQ(r.cell(s, i, column), StockResults::cell(row, column));
                    EXPECT_EQ(StockResults::cell(r.rows(s)[i], column),
                              StockResults::cell(row, column));
                }
            }
        }
    }
}

} // namespace

TEST_F(StockResultsTest, EveryBookNotFoundHasItsReasonAndSkippedShelvesAreToWalkAgain) {
    for (const ReasonCase& c : reasonCases()) {
        SCOPED_TRACE(c.name);
        QFile::remove(library);
        QFile::remove(list);
        createReasonLibrary(library, c);
        // The list starts empty; the scans come from the case, through the connection below, which
        // is closed by the end of its block before compute() reads the file.
        createCheckList(list, {});
        {
            Connection l(QStringLiteral("scans"), QStringLiteral("SQLite"));
            l.setDatabase(list);
            ASSERT_TRUE(ScanOrigin::createTable(l));
            writeReasonScans(l, c);
        }
        const StockResults r = compute();
        EXPECT_EQ(reasonsOf(r).toStdString(), c.reasons);
        EXPECT_EQ(rescanOf(r).toStdString(), c.rescan);
        EXPECT_EQ(loanedButFoundOf(r).toStdString(), c.loanedButFound);
        // The totals stay as before the reasons: a book lent after its scan is confirmed.
        EXPECT_EQ(r.total().held, 12);
        // Each held book lands in one of the three groups. A sum above 12 would mean a book
        // counted twice, and one below it a book lost when the reasons were worked out.
        EXPECT_EQ(r.total().confirmed + qint64(r.count(Section::Missing)) +
                      qint64(r.count(Section::OnLoan)),
                  12);
    }
}

TEST_F(StockResultsTest, AWalkInShelfOrderPastALargeLibrarysGapsFindsThemMissingNotSkipped) {
    // More books than the shelf line sorts on one thread: one walk along the shelves that
    // passes every 1,000th book, all else scanned. Each gap's neighbours follow one another in
    // the walk, so each book passed is 不明 wherever it stands; none is to walk again.
    QFile::remove(library);
    QFile::remove(list);
    createShelvedLibrary(library, 80000);
    std::vector<qint64> walk;
    std::vector<qint64> passed;
    const std::vector<qint64> shelf = shelfOrder(library);
    // The remainder 500 keeps the gaps away from both ends of the line and 1,000 apart, so a
    // passed book has scanned books on both sides. In a line of 80,000 that makes 80 passed, at
    // 500, 1500 and so on up to 79500.
    for (size_t i = 0; i < shelf.size(); ++i)
        (i % 1000 == 500 ? passed : walk).push_back(shelf[i]);
    writeCheckList(list, walk);
    noteScanWalkers(list, 1);
    const StockResults r = compute();
    size_t missing = 0;
    for (size_t i = 0; i < r.count(Section::Missing); ++i) {
        EXPECT_EQ(r.reason(Section::Missing, i), MissingReasons::Reason::Missing)
            << r.cell(Section::Missing, i, StockResults::Column::Number).toStdString();
        ++missing;
    }
    // The books passed, but those withdrawn (no holdings) and those lent.
    EXPECT_LE(missing + r.count(Section::OnLoan), passed.size());
    // Keeps the loop above from passing on an empty section: with 80 books passed, more than 72
    // must be missing.
    EXPECT_GT(missing, passed.size() * 9 / 10);
    EXPECT_EQ(r.count(Section::Rescan), 0u);
}
