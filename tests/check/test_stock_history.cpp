// Closed stock-takes and their history over the fixture library (StockFixture.h): what a
// snapshot keeps, that the check list is never touched, and the two history sections over
// several years; files of other layouts, and a history that cannot be written.
#include "DataFolder.h"
#include "FileBytes.h"
#include "ReasonCases.h"
#include "SmallDisk.h"
#include "StockFixture.h"
#include "check/FileListReader.h"
#include "check/ScanOrigin.h"
#include "check/StockHistory.h"
#include "check/StockResults.h"
#include "data/Connection.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Section = StockHistory::Section;
using State = StockHistory::State;

QDateTime at(int year) {
    return QDateTime(QDate(year, 6, 1), QTime(15, 30));
}

// "number" of every row, with "(times years)" for the write-off candidates.
QString listed(const StockHistory::Comparison& c, Section s) {
    QStringList out;
    for (const StockHistory::Row& r : c.rows(s))
        out << (s == Section::MissingTwice
                    ? QStringLiteral("%1(%2 %3)").arg(r.number).arg(r.times).arg(r.years)
                    : r.number);
    return out.join(u' ');
}

class StockHistoryTest : public ::testing::Test {
protected:
    DataFolder folder;
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    QString list = folder.file(QStringLiteral("chkData.db3"));
    StockHistory history{folder.file(StockHistory::FileName)};

    void SetUp() override {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createStockLibrary(library);
    }

    // A new stock-take: the list emptied and `scans` in it.
    void scanned(const std::vector<QVariant>& scans) {
        QFile::remove(list);
        createCheckList(list, scans);
    }
    StockResults results() {
        return StockResults::compute(library, list, StockResults::Scope::all());
    }
    QByteArray signature() { return FileListReader(library, list).signature(); }
    qint64 close(int year) { return history.close(results(), signature(), at(year)); }
    StockHistory::Comparison compare(int year) {
        FileListReader reader(library, list);
        return history.compare(results(), reader.signature(), &reader.library(), at(year));
    }
};

// Held: 1, 2, 7 on the shelves; 3, 4, 8 on loan (5 discarded, 6 deleted).
TEST_F(StockHistoryTest, ASnapshotKeepsCountsAndEveryBookWithoutTouchingTheList) {
    scanned(stockScans()); // 1 twice, 5, 9999, 7, 8, NULL, -5
    const QByteArray before = readBytes(list);
    const qint64 id = close(2025);
    EXPECT_EQ(readBytes(list), before);

    const auto snaps = history.snapshots();
    ASSERT_EQ(snaps.size(), 1u);
    const StockHistory::Snapshot& s = snaps[0];
    EXPECT_EQ(s.id, id);
    EXPECT_EQ(s.closedAt, at(2025));
    EXPECT_EQ(s.scopeLabel, QStringLiteral("すべての所蔵"));
    EXPECT_EQ(s.scope.kind, StockResults::Scope::Kind::All);
    EXPECT_EQ(s.total.held, 6);
    EXPECT_EQ(s.total.confirmed, 3);
    EXPECT_EQ(s.total.onLoan, 2);
    EXPECT_EQ(s.unknown, 3);
    EXPECT_EQ(s.repeated, 1);
    EXPECT_EQ(s.classes[9].held, 5);
    EXPECT_EQ(s.classes[4].confirmed, 1);
    // Not confirmed: 2 missing, 3 and 4 on loan; found: 1, 7, 8 and the discarded 5 on the shelf.
    const std::vector<std::pair<qint64, State>> books = {
        {1, State::Found}, {2, State::Missing}, {3, State::OnLoan}, {4, State::OnLoan},
        {5, State::Found}, {7, State::Found},   {8, State::Found}};
    EXPECT_EQ(history.books(id), books);

    EXPECT_TRUE(history.remove(id));
    EXPECT_FALSE(history.remove(id));
    EXPECT_TRUE(history.snapshots().empty());
    EXPECT_TRUE(history.books(id).empty());
}

TEST_F(StockHistoryTest, HistoryOverThreeYears) {
    StockHistory fresh(folder.file(QStringLiteral("none.db3")));
    EXPECT_TRUE(fresh.snapshots().empty());
    EXPECT_FALSE(QFile::exists(fresh.file())) << "reading makes no file";

    scanned({1}); // missing 2, 7
    EXPECT_FALSE(compare(2025).previous) << "nothing closed yet";
    close(2025);
    // Looking at the closed stock-take again compares with nothing before it.
    EXPECT_FALSE(compare(2025).previous);

    scanned({7, 3}); // missing 1, 2; 3 on loan found on the shelf
    StockHistory::Comparison c = compare(2026);
    ASSERT_TRUE(c.previous);
    EXPECT_EQ(listed(c, Section::MissingTwice), QStringLiteral("2(2 2025・2026)"));
    EXPECT_EQ(listed(c, Section::FoundAgain), QStringLiteral("7"));
    const StockHistory::Row& found = c.foundAgain.at(0);
    EXPECT_EQ(found.title, QStringLiteral("理科図鑑"));
    EXPECT_EQ(found.callNumber, QStringLiteral("460-リ"));
    EXPECT_EQ(found.place, QStringLiteral("参考図書"));
    EXPECT_EQ(found.lastClosed, QStringLiteral("2025/06/01"));
    EXPECT_EQ(c.missingTwice.at(0).title, QStringLiteral("坊っちゃん"));

    close(2026);
    // Closing does not change what today's results are compared with.
    EXPECT_EQ(listed(compare(2026), Section::MissingTwice), QStringLiteral("2(2 2025・2026)"));

    scanned({5}); // missing 1, 2, 7
    c = compare(2027);
    EXPECT_EQ(c.previous->closedAt, at(2026));
    EXPECT_EQ(listed(c, Section::MissingTwice),
              QStringLiteral("1(2 2026・2027) 2(3 2025・2026・2027)"));
    EXPECT_EQ(listed(c, Section::FoundAgain), QString());
    ASSERT_EQ(c.earlier.size(), 2u);
    EXPECT_EQ(c.earlier[0].closedAt, at(2025)) << "oldest first, for the chart";

    // A deleted year is no longer history: 2025 is the last one before 2027 then.
    history.remove(c.previous->id);
    EXPECT_EQ(listed(compare(2027), Section::MissingTwice),
              QStringLiteral("7(2 2025・2027) 2(2 2025・2027)"));
    EXPECT_EQ(listed(compare(2027), Section::FoundAgain), QString());
}

// Each closed stock-take keeps why its books were not found: a book missing twice says whether
// it was lost or its shelf skipped each time.
TEST_F(StockHistoryTest, MissingTwiceTellsABookLostFromAShelfSkipped) {
    const auto named = [](const char* name) {
        for (const ReasonCase& c : reasonCases())
            if (QByteArrayView(c.name) == QByteArrayView(name))
                return c;
        throw std::runtime_error(name);
    };
    const ReasonCase skipped = named("two PCs meeting at it");
    const ReasonCase lost = named("a walk past the book: not there");
    QFile::remove(library);
    createReasonLibrary(library, lost);
    // A number the library does not know first: each stock-take a list of its own.
    const auto stocktake = [&](ReasonCase c, int unknownFirst) {
        QFile::remove(list);
        createCheckList(list, {});
        Connection l(QStringLiteral("scans"), QStringLiteral("SQLite"));
        l.setDatabase(list);
        ScanOrigin::createTable(l);
        c.scans.insert(c.scans.begin(), {unknownFirst, 'a', 0});
        writeReasonScans(l, c);
    };
    const auto reasons = [](const StockHistory::Comparison& c) {
        QStringList out;
        for (const StockHistory::Row& r : c.missingTwice)
            out << r.number + u' ' + r.reasons;
        return out.join(u' ').toStdString();
    };
    stocktake(skipped, 9001);
    close(2025);
    stocktake(skipped, 9002);
    EXPECT_EQ(reasons(compare(2026)), "103 2回とも読み漏れの疑い");
    close(2026);
    stocktake(lost, 9003);
    EXPECT_EQ(reasons(compare(2027)), "103 前回読み漏れの疑い・今回不明");
    close(2027);
    stocktake(lost, 9004);
    const StockHistory::Comparison c = compare(2028);
    EXPECT_EQ(reasons(c), "103 2回とも不明");
    EXPECT_EQ(StockHistory::cell(c.missingTwice.at(0), Section::MissingTwice, 7),
              QStringLiteral("2回とも不明"));
    EXPECT_EQ(StockHistory::columnTitles(Section::MissingTwice).last(), QStringLiteral("理由"));
}

// Found again in shelf order, as every list in shelf order: volume 9 before volume 10, the
// numbered classes before the word heads, the word heads in the order set.
TEST_F(StockHistoryTest, FoundAgainStandsInShelfOrder) {
    {
        Connection lib(QStringLiteral("lib"));
        lib.setDatabase(library);
        lib.execute(QStringLiteral(
            "UPDATE BOOK SET seikyu = '913-ア-10', kashidashiF = 0, haikiF = 0, sakujoF = 0 "
            "WHERE BOOK_ID = 1; UPDATE BOOK SET seikyu = '洋書-A' WHERE BOOK_ID = 2;"
            "UPDATE BOOK SET seikyu = '絵本-ア' WHERE BOOK_ID = 7;"
            "UPDATE BOOK SET seikyu = '913-ア-9' WHERE BOOK_ID = 8; DELETE FROM kashibo"));
    }
    scanned({3});
    close(2025); // 1, 2, 7 and 8 missing
    scanned({1, 2, 7, 8});
    EXPECT_EQ(listed(compare(2026), Section::FoundAgain), QStringLiteral("8 1 7 2"));
    history.setOrder(CallNumberOrder({QStringLiteral("洋書"), QStringLiteral("絵本")}));
    EXPECT_EQ(listed(compare(2026), Section::FoundAgain), QStringLiteral("8 1 2 7"));
}

TEST_F(StockHistoryTest, AFileThatIsNoDatabaseIsAnError) {
    writeBytes(history.file(), QByteArray(4096, 'x'));
    scanned({1});
    for (const auto& run :
         std::vector<std::function<void()>>{[&] { history.snapshots(); }, [&] { close(2025); }})
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (const DbError& e) {
            EXPECT_TRUE(e.message().startsWith(
                QStringLiteral("点検の履歴「%1」を開けません。").arg(history.file())))
                << e.message().toStdString();
        }
}

// Files another version of the program wrote: an older one lacks columns, which are added
// (the stock-takes in it kept); a newer one has more, and is read as far as this version knows
// it. Only what it cannot do is refused, in Japanese.
TEST_F(StockHistoryTest, FilesOfOtherLayoutsAreUsedAsFarAsTheyGo) {
    const auto makeFile = [&](const QString& sql) {
        QFile::remove(history.file());
        Connection c(QStringLiteral("old"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(history.file());
        c.execute(sql);
    };
    const QString stocktake = QStringLiteral(
        "CREATE TABLE stocktake(id INTEGER PRIMARY KEY AUTOINCREMENT, closedAt TEXT NOT NULL, "
        "scopeKind INTEGER NOT NULL, scopeValue INTEGER NOT NULL, scopeLabel TEXT NOT NULL, "
        "held INTEGER NOT NULL, confirmed INTEGER NOT NULL, onLoan INTEGER NOT NULL, unknown "
        "INTEGER NOT NULL, repeated INTEGER NOT NULL%1);"
        "CREATE TABLE stocktakeClass(stocktake INTEGER NOT NULL, ndcClass INTEGER NOT NULL, held "
        "INTEGER NOT NULL, confirmed INTEGER NOT NULL, onLoan INTEGER NOT NULL, PRIMARY "
        "KEY(stocktake, ndcClass)) WITHOUT ROWID;"
        "CREATE TABLE stocktakeBook(stocktake INTEGER NOT NULL, book INTEGER NOT NULL, %2"
        "PRIMARY KEY(stocktake, book)) WITHOUT ROWID;");
    const QString oneClosed = QStringLiteral(
        "INSERT INTO stocktake(closedAt, scopeKind, scopeValue, scopeLabel, held, confirmed, "
        "onLoan, unknown, repeated) VALUES ('2024-06-01T15:30:00', 0, 0, 'すべて', 6, 2, 3, 0, "
        "0);");
    scanned({1, 2, 7});

    struct Case {
        const char* name;
        QString sql;
        bool closes;
    } cases[] = {
        {"older: no list signature, no state",
         stocktake.arg(QString(), QString()) + oneClosed +
             QStringLiteral("INSERT INTO stocktakeBook(stocktake, book) VALUES (1, 2)"),
         true},
        {"newer: a column it may leave empty",
         stocktake.arg(QStringLiteral(", listSignature BLOB, closedBy TEXT"),
                       QStringLiteral("state INTEGER NOT NULL, shelf TEXT, ")) +
             oneClosed,
         true},
        {"newer: a column every row must fill",
         stocktake.arg(QStringLiteral(", listSignature BLOB"),
                       QStringLiteral("state INTEGER NOT NULL, seenAt INTEGER NOT NULL, ")) +
             oneClosed,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeFile(c.sql);
        StockHistory h(history.file());
        EXPECT_EQ(h.snapshots().size(), 1u);
        try {
            h.close(results(), signature(), at(2025));
            EXPECT_TRUE(c.closes);
            const auto all = h.snapshots();
            ASSERT_EQ(all.size(), 2u);
            EXPECT_EQ(all[0].listSignature, signature());
            EXPECT_EQ(h.books(all[0].id).size(), 6u);
            // The earlier stock-take compares with today's as any other.
            EXPECT_EQ(h.compare(results(), QByteArray("other"), nullptr, at(2026)).previous->id,
                      all[0].id);
        } catch (const DbError& e) {
            EXPECT_FALSE(c.closes) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QStringLiteral("新しい版のプログラム")))
                << e.message().toStdString();
            EXPECT_EQ(h.snapshots().size(), 1u);
        }
    }

    // A key missing is no history of this program's, and is said so.
    makeFile(QStringLiteral("CREATE TABLE stocktakeBook(stocktake INTEGER, state INTEGER)"));
    try {
        StockHistory(history.file()).snapshots();
        ADD_FAILURE() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("表 stocktakeBook に列 book がありません")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(history.file()));
    }
}

// A full disk: closing fails in Japanese, naming the file, and keeps the history as it was;
// with room again it closes.
TEST_F(StockHistoryTest, ClosingOnAFullDiskKeepsTheHistoryAndSaysSo) {
    SmallDisk disk(512 * 1024);
    StockHistory h(disk.file(StockHistory::FileName));
    scanned({1, 2, 7});
    // Two stock-takes: the same one is not closed twice.
    h.close(results(), QByteArray("2024"), at(2024));
    disk.fill();
    try {
        h.close(results(), QByteArray("2025"), at(2025));
        ADD_FAILURE() << "closed on a full disk";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().startsWith(
            QStringLiteral(
                "点検を締められませんでした。ディスクがいっぱいのため、点検の履歴「%1」に"
                "書き込めません（履歴は前のままです）。")
                .arg(h.file())))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QStringLiteral("ディスクがいっぱい")))
            << e.message().toStdString();
    }
    EXPECT_EQ(h.snapshots().size(), 1u);
    disk.free();
    h.close(results(), QByteArray("2025"), at(2025));
    EXPECT_EQ(h.snapshots().size(), 2u);
}

} // namespace
