// Handheld reader files: how a file of codes is read (line breaks, encodings, blank lines, a
// second column), which files are no reader's and refused, what is asked before anything is
// recorded, and how its codes enter the check list (the scan rule, file order, one summary,
// all or nothing).
#include "DataFolder.h"
#include "FileBytes.h"
#include "SampleDatabases.h" // storedCheckList
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "check/CheckList.h"
#include "check/CodeFile.h"
#include "check/CodeFileImport.h"
#include "data/DbError.h"
#include "util/ScanTime.h"

#include "data/Connection.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>
#include <random>

namespace {

// "line:digits" for every code, then "!line" for every line that is no code.
QString described(const CodeFile& f) {
    QStringList out;
    for (const CodeFile::Line& l : f.codes)
        out << QStringLiteral("%1:%2").arg(l.line).arg(l.digits);
    for (const int n : f.notCodes)
        out << QStringLiteral("!%1").arg(n);
    return out.join(u' ');
}

QByteArray cp932(const QString& text) {
    QStringEncoder encoder("windows-31j");
    return encoder(text);
}

QByteArray utf16(const char16_t* text, bool bigEndian) {
    QStringEncoder encoder(bigEndian ? QStringEncoder::Utf16BE : QStringEncoder::Utf16LE);
    return encoder(QString::fromUtf16(text));
}

// Bytes as a photo has them: a JPEG header, then bytes of every value.
QByteArray photo(qsizetype size) {
    QByteArray bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 13);
    std::mt19937 random(7);
    while (bytes.size() < size)
        bytes += char(random());
    return bytes;
}

TEST(CodeFile, ReadsOneCodePerLineWhateverTheReaderWrote) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"LF", "12\n34\n", "1:12 2:34"},
        {"CR", "12\r34\r", "1:12 2:34"},
        {"CR LF, no break after the last line", "12\r\n34", "1:12 2:34"},
        {"mixed breaks count every line once", "1\r\n2\r3\n\r\n5", "1:1 2:2 3:3 5:5"},
        {"blank and white-space lines are skipped, but counted", "\n  \n7\n\t\n8", "3:7 5:8"},
        {"a UTF-8 byte-order mark",
         "\xEF\xBB\xBF"
         "0042\n",
         "1:0042"},
        {"a time stamp after a comma or a tab", "5,2025/06/01 10:00\n6\t10:01:02\n", "1:5 2:6"},
        {"hyphens and the last nine digits", "12-345\n9784123456789\n", "1:12345 2:123456789"},
        {"lines without a digit are no code", "code,time\nABC\n,12\n9\n", "4:9 !1 !2 !3"},
        {"full-width digits are no digits, as typed", "\xEF\xBC\x91\xEF\xBC\x92\n3\n", "2:3 !1"},
        {"code page 932", cp932(QStringLiteral("１２番\n7 番\n")), "2:7 !1"},
        {"UTF-8 Japanese text", QStringLiteral("番号 7\n").toUtf8(), "1:7"},
        {"empty", "", ""},
        {"UTF-16 little-endian with a byte-order mark", utf16(u"\uFEFF12\r\n34\r\nx\r\n", false),
         "1:12 2:34 !3"},
        {"UTF-16 big-endian with a byte-order mark", utf16(u"\uFEFF12\r\n34", true), "1:12 2:34"},
        {"UTF-16 little-endian without one", utf16(u"5,10:00\r\n\r\n6\r\n", false), "1:5 3:6"},
        {"UTF-16 big-endian without one", utf16(u"5\n6\n", true), "1:5 2:6"},
        {"UTF-16 Japanese", utf16(u"\uFEFF７番\r\n8\r\n", false), "2:8 !1"},
        {"a DOS end-of-file mark", "1\r\n2\r\n\x1A", "1:1 2:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(CodeFile::parse(c.bytes)), QString::fromUtf8(c.expected));
    }
    const CodeFile f = CodeFile::parse("9784123456789\n123\n");
    EXPECT_TRUE(f.codes[0].isbn);
    EXPECT_FALSE(f.codes[1].isbn);
    EXPECT_EQ(CodeFile::decode(cp932(QStringLiteral("図書\r\n"))), QStringLiteral("図書\r\n"));
}

// The time stamp beside a code is the scan's time, in the PC's local time, in the forms readers
// write; anything else leaves the time unknown (0).
TEST(CodeFile, ATimeStampBesideACodeIsItsScanTime) {
    const auto local = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
    };
    const struct {
        const char* line;
        qint64 at;
    } cases[] = {
        {"5,2026/12/19 10:15:30", local(2026, 12, 19, 10, 15, 30)},
        {"5\t2026-12-19T10:15:30", local(2026, 12, 19, 10, 15, 30)},
        {"5,2026/12/19,10:15:30", local(2026, 12, 19, 10, 15, 30)}, // date and time in two columns
        {"5\t2026/1/9\t9:05", local(2026, 1, 9, 9, 5, 0)},
        {"5,20261219101530", local(2026, 12, 19, 10, 15, 30)},
        {"5,20261219 1015", local(2026, 12, 19, 10, 15, 0)},
        {"5,2026-12-19 10:15:30.25", local(2026, 12, 19, 10, 15, 30, 250)},
        {"5, 2026/12/19 10:15:30 ", local(2026, 12, 19, 10, 15, 30)},
        {"5", 0},
        {"5,10:15:30", 0},            // no date
        {"5,2026/02/30 10:00:00", 0}, // no such day
        {"5,2026/12/19 25:00", 0},    // no such hour
        {"5,2026/12/19", 0},          // no time of day
        {"5,shelf A", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const CodeFile f = CodeFile::parse(QByteArray(c.line) + "\n");
        ASSERT_EQ(f.codes.size(), 1u);
        EXPECT_EQ(f.codes[0].digits, QStringLiteral("5"));
        EXPECT_EQ(f.codes[0].at, c.at);
    }
}

// A loan's dates as the databases give them, in the PC's local time; a date alone is its
// midnight; anything else is no time (0).
TEST(RecordTime, TheLoanTablesDatesInEveryFormTheDatabasesGive) {
    const auto local = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch();
    };
    const struct {
        const char* text;
        qint64 at;
    } cases[] = {
        {"2026-12-19 10:15:30", local(2026, 12, 19, 10, 15, 30)},
        {"2026-12-19T10:15", local(2026, 12, 19, 10, 15)},
        {"2026/12/19 10:15:30.250", local(2026, 12, 19, 10, 15, 30, 250)},
        {"2026-12-19", local(2026, 12, 19)},
        {"2024-02-29 23:59:59", local(2024, 2, 29, 23, 59, 59)},
        {"1969-07-20 20:17:00", local(1969, 7, 20, 20, 17)},
        {"2026-06-15 12:00:00", local(2026, 6, 15, 12)}, // summer, where the zone has one
        {"2026-02-30", 0},
        {"2026-12-19 24:00:00", 0},
        {"2026-12-19 10:15:30 extra", 0},
        {"19.12.2026", 0},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRecordTime(QByteArrayView(c.text)), c.at);
    }
}

// What no reader writes is refused before anything of it counts, and the reason says why.
TEST(CodeFile, AFileThatIsNoReadersIsRefusedWithItsReason) {
    QByteArray highBytes; // no zero byte, but no text in any of the encodings either
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i)
        highBytes += char(0x80 | (random() & 0x7F));
    QByteArray text;
    for (int i = 0; i < 40; ++i)
        text += "Lorem ipsum dolor sit amet, consectetur adipiscing elit.\n";
    text += "1\n2\n";
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* says;
    } cases[] = {
        {"a photo", photo(200 * 1024), "文字でないデータがあります（"},
        {"bytes that are no text", highBytes, "どれとしても読めない"},
        {"control characters", "1\n2\x01\n3\n", "文字でないデータがあります（2行目）"},
        {"a line far longer than a reader's", "1\n" + QByteArray(300, '7') + "\n",
         "2行目が長すぎます"},
        {"a text with a few numbers", text, "42 行のうち、コードらしい行が 2 行しかありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(CodeFile::parse(c.bytes).refusal().contains(QString::fromUtf8(c.says)))
            << CodeFile::parse(c.bytes).refusal().toStdString();
    }
    // A reader's files, a header line and a few odd lines among the codes included.
    for (const QByteArray& good :
         {QByteArray("code,time\r\n1,10:00\r\n"), QByteArray("12-345\nA0001\nno code\n9\n"),
          utf16(u"\uFEFF1\r\n2\r\n", false), QByteArray("\r\nJAN\r\n-\r\n")})
        EXPECT_EQ(CodeFile::parse(good).refusal(), QString()) << good.toStdString();
}

TEST(CodeFile, ATooLargeFileIsRefusedUnread) {
    DataFolder folder;
    const QString name = folder.file(QStringLiteral("big.dat"));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_TRUE(f.resize(300ll * 1024 * 1024)); // sparse: costs no disk
    f.close();
    try {
        CodeFile::read(name);
        FAIL() << "read";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral("ファイル「%1」は読み取り機のファイルではないため、読み込みませんでした"
                           "（何も記録していません）。\r\n大きすぎます（300.0 MB。")
                .arg(QDir::toNativeSeparators(name))))
            << e.message().toStdString();
    }
}

struct CodeFileImportTest : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction script;
    std::unique_ptr<CheckList> list;
    std::vector<ScanOutcome> heard;
    int changes = 0;

    void SetUp() override {
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        const QString library = folder.file(QStringLiteral("Varov/VelNData.db3"));
        createLibraryDatabase(library);
        addBooks(library, 10);
        list = std::make_unique<CheckList>(*DM);
        QObject::connect(list.get(), &CheckList::scanRecorded,
                         [this](const ScanOutcome& o) { heard.push_back(o); });
        QObject::connect(list.get(), &CheckList::stateChanged, [this] { ++changes; });
        list->open();
        list->scan(QStringLiteral("1")); // a scan before the file
        heard.clear();
        changes = 0;
    }
    QString file(const QByteArray& bytes) {
        const QString name = folder.file(QStringLiteral("reader.txt"));
        writeBytes(name, bytes);
        return name;
    }
    QString stored() const {
        return storedCheckList(folder.file(QStringLiteral("chkData.db3"))).join(u' ');
    }
};

TEST_F(CodeFileImportTest, CodesAreRecordedInFileOrderWithOneSummary) {
    const QString name = file("0003\r\n77,10:00\r\n\r\n3-\r\nabc\r\n9784000000005\r\n"
                              "000000077\r\n2\t10:02\r\n");
    int reported = 0;
    const CodeFileImport r = CodeFileImport::run(*list, name, [&](qsizetype done, qsizetype all) {
        EXPECT_EQ(all, 6);
        reported = int(done);
    });
    r.report();
    EXPECT_EQ(reported, 6);
    EXPECT_EQ(stored(), QStringLiteral("1:1 2:3 3:77 4:3 5:5 6:77 7:2"));
    // No box per unknown number: one summary, with every unknown number and its line.
    EXPECT_EQ(script.texts(),
              QStringList{QStringLiteral("ファイル「reader.txt」から 6 件を記録しました。\r\n\r\n"
                                         "登録外 2 件（番号：行）\r\n"
                                         "　77：2行目\r\n"
                                         "　000000077：7行目\r\n"
                                         "この番号をメモして後で確認してください。\r\n\r\n"
                                         "コードでない行 1 件：5行目\r\n\r\n"
                                         "ISBNのバーコード 1 件（下9桁の番号で記録）：6行目")});
    EXPECT_EQ(script.shown.at(0).icon, UserInteraction::Icon::Warning);
    EXPECT_TRUE(heard.empty());
    EXPECT_GE(changes, 1);
    // What the scans add up to knows the file's rows: 1, 2, 3, 5 of ten held books.
    EXPECT_EQ(list->progress().confirmed, 4);
    EXPECT_EQ(list->count(), 7);
    EXPECT_TRUE(list->rowMark(2).unknown);
    EXPECT_TRUE(list->rowMark(3).repeat);
    // Typed scans go on numbering after the file.
    list->scan(QStringLiteral("4"));
    EXPECT_EQ(heard.at(0).SNo, 8);
}

// A file's codes are a walk of their own, apart from the desk reader's, each at the time its
// stamp says (unknown without one), as the results read them from chkScan.
TEST_F(CodeFileImportTest, AFilesCodesKeepTheirTimesAndAreAWalkOfTheirOwn) {
    const qint64 at = QDateTime(QDate(2026, 12, 19), QTime(10, 15, 30)).toMSecsSinceEpoch();
    CodeFileImport::run(*list, file("2,2026/12/19 10:15:30\r\n3\r\n"));
    Connection c(QStringLiteral("marks"));
    c.setDatabase(folder.file(QStringLiteral("chkData.db3")));
    c.open();
    Statement st = c.prepare("SELECT SNo, client, at FROM chkScan ORDER BY SNo");
    std::vector<std::tuple<qint64, QString, QVariant>> marks;
    while (st.step())
        marks.emplace_back(st.column(0).toLongLong(), st.column(1).toString(), st.column(2));
    ASSERT_EQ(marks.size(), 3u);
    EXPECT_EQ(std::get<2>(marks[1]).toLongLong(), at);
    EXPECT_TRUE(std::get<2>(marks[2]).isNull());
    const auto walker = [&](size_t i) { return std::get<1>(marks[i]).left(16); };
    EXPECT_EQ(walker(1), walker(2));
    EXPECT_NE(walker(0), walker(1)); // the desk's scan before the file
    EXPECT_EQ(std::get<1>(marks[1]).size(), 32);
}

// What the file holds is counted against the library before anything is recorded, and put to
// the librarian; nothing of it is in the list until record().
TEST_F(CodeFileImportTest, WhatAFileHoldsIsCountedBeforeAnythingIsRecorded) {
    const QString name = file("3\r\n77\r\nabc\r\n9784000000005\r\n000000077\r\n");
    const std::shared_ptr<const LibraryIndex> library = list->library();
    ASSERT_TRUE(library);
    CodeFileImport r = CodeFileImport::check(name, library);
    EXPECT_EQ(stored(), QStringLiteral("1:1"));
    EXPECT_EQ(r.question(), QStringLiteral("ファイル「reader.txt」\r\n"
                                           "4 件のコードを記録します。登録外 2 件、コードでない行 "
                                           "1 行\r\n"
                                           "（ISBNのバーコード 1 件は下9桁の番号で記録します）\r\n"
                                           "\r\n記録しますか？"));
    EXPECT_TRUE(CodeFileImport::check(name, nullptr)
                    .question()
                    .contains(QStringLiteral("登録外かどうかは図書データを読めないため確かめて"
                                             "いません")));
    r.record(*list);
    EXPECT_EQ(stored(), QStringLiteral("1:1 2:3 3:77 4:5 5:77"));
    EXPECT_EQ(r.unknown.size(), 2u);
    // A photo is refused before it is counted.
    writeBytes(name, photo(200 * 1024));
    EXPECT_THROW(CodeFileImport::check(name, library), DbError);
}

TEST_F(CodeFileImportTest, AFileWithoutCodesRecordsNothingAndSaysSo) {
    const CodeFileImport r = CodeFileImport::run(*list, file("\r\nJAN\r\n-\r\n"));
    r.report();
    EXPECT_EQ(stored(), QStringLiteral("1:1"));
    EXPECT_EQ(script.texts(),
              QStringList{QStringLiteral("ファイル「reader.txt」に読み込めるコードがありません。"
                                         "何も記録していません。\r\n\r\n"
                                         "コードでない行 2 件：2行目、3行目")});
    EXPECT_THROW(CodeFileImport::run(*list, folder.file(QStringLiteral("missing.txt"))), DbError);
}

TEST_F(CodeFileImportTest, AFailureRecordsNothingOfTheFile) {
    DM->FDConnectionCK.execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON chkTBL WHEN NEW.Book_ID = 666 "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_THROW(CodeFileImport::run(*list, file("2\n3\n666\n4\n")), DbError);
    EXPECT_EQ(stored(), QStringLiteral("1:1"));
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->progress().confirmed, 1);
    // The list is open and works on.
    list->scan(QStringLiteral("2"));
    EXPECT_EQ(stored(), QStringLiteral("1:1 2:2"));
}

TEST_F(CodeFileImportTest, ManyUnknownNumbersAreListedUpToALimit) {
    QByteArray bytes;
    for (int i = 0; i < CodeFileImport::Listed + 5; ++i)
        bytes += QByteArray::number(1000 + i) + "\n";
    const CodeFileImport r = CodeFileImport::run(*list, file(bytes));
    EXPECT_EQ(r.unknown.size(), size_t(CodeFileImport::Listed + 5));
    const QString text = r.summary();
    EXPECT_TRUE(text.contains(QStringLiteral("登録外 105 件")));
    EXPECT_TRUE(text.contains(QStringLiteral("　1099：100行目\r\n　ほか 5 件")));
    EXPECT_FALSE(text.contains(QStringLiteral("1100")));
}

} // namespace
