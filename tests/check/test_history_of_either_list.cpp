// Closing stock-takes and comparing with them, the way the results window does (the list's
// reader, its signature, a history read afresh), on a PC's list file and on the shared list of a
// real server alike: a stock-take closed and computed again compares with the one before it,
// and two stock-takes give the same history sets on both kinds of list.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "StockFixture.h"
#include "check/CheckList.h"
#include "check/LibraryPublisher.h"
#include "check/StockHistory.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/TDM.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

using Section = StockHistory::Section;

QDateTime at(int year) {
    return QDateTime(QDate(year, 6, 1), QTime(10, 0));
}

// "2 7" of a history section: its books' numbers in the section's order.
QString numbers(const StockHistory::Comparison& c, Section s) {
    QStringList out;
    for (const StockHistory::Row& r : c.rows(s))
        out << r.number;
    return out.join(u' ');
}

struct EitherList : ::testing::TestWithParam<bool> {
    DataFolder folder;
    ScriptedInteraction user;
    TDM& dm = folder.dm();
    QString library = folder.file(QStringLiteral("Varov/VelNdata.db3"));
    StockHistory history{folder.file(StockHistory::FileName)};
    std::unique_ptr<CheckList> list;

    bool onServer() const { return GetParam(); }

    void SetUp() override {
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createStockLibrary(library);
        dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));
        if (onServer()) {
            MariaDbServer& server = MariaDbServer::shared();
            const QString database = makeServerLibrary(server, 0);
            Connection file(QStringLiteral("file")), main(QStringLiteral("main"));
            file.setDatabase(library);
            server.configure(main, database);
            LibraryPublisher::publish(file, main);
            pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
        }
        list = std::make_unique<CheckList>(dm);
        ASSERT_TRUE(openAndWait(*list));
        ASSERT_EQ(serverOf(*list) != nullptr, onServer());
    }

    // A new stock-take: the list cleared (全削除), then `books` scanned.
    void newStockTake(const std::vector<int>& books) {
        list->clear();
        ASSERT_TRUE(processUntil([&] { return !list->working(); }));
        scan(books);
    }
    void scan(const std::vector<int>& books) {
        for (const int b : books)
            ASSERT_TRUE(list->scan(QString::number(b)).recorded);
        ASSERT_TRUE(followUntil(*list, [&] { return list->waiting() == 0; }));
    }
    struct Computed {
        StockResults results;
        QByteArray signature;
        StockHistory::Comparison comparison;
    };
    Computed compute(int year) {
        auto reader = list->reader();
        Computed c{StockResults::compute(*reader, StockResults::Scope::all()), reader->signature(),
                   {}};
        c.comparison = StockHistory(history.file())
                           .compare(c.results, c.signature, &reader->library(), at(year));
        return c;
    }
};

// Held: 1, 2, 7 on the shelves; 3, 4, 8 on loan (5 discarded, 6 deleted).
TEST_P(EitherList, AClosedStockTakeComparesWithTheOneBeforeItNeverWithItself) {
    newStockTake({1});
    Computed first = compute(2025);
    EXPECT_FALSE(first.comparison.previous);
    ASSERT_FALSE(first.signature.isEmpty()) << "the list has a signature on either kind";
    history.close(first.results, first.signature, at(2025));

    // Computed again, and after one more scan: still this stock-take, not an earlier one.
    Computed again = compute(2025);
    EXPECT_FALSE(again.comparison.previous);
    EXPECT_EQ(numbers(again.comparison, Section::MissingTwice), QString()); // 2回連続未確認 (0)
    scan({7});
    Computed more = compute(2025);
    EXPECT_EQ(more.signature, first.signature);
    EXPECT_FALSE(more.comparison.previous);
    // The same stock-take closed twice is refused, and says when it was closed.
    try {
        history.close(more.results, more.signature, at(2025).addSecs(60));
        ADD_FAILURE() << "closed twice";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("この点検は 2025/06/01 10:00 に締めてあります")))
            << e.message().toStdString();
    }
    EXPECT_EQ(history.snapshots().size(), 1u);
}

TEST_P(EitherList, TwoStockTakesGiveTheSameHistoryOnEitherKind) {
    newStockTake({1});
    Computed first = compute(2025); // missing 2, 7
    history.close(first.results, first.signature, at(2025));

    newStockTake({7, 3}); // missing 1, 2; 3 on loan found on the shelf
    Computed second = compute(2026);
    EXPECT_NE(second.signature, first.signature) << "a clearing starts a new stock-take";
    ASSERT_TRUE(second.comparison.previous);
    EXPECT_EQ(numbers(second.comparison, Section::MissingTwice), QStringLiteral("2"));
    EXPECT_EQ(numbers(second.comparison, Section::FoundAgain), QStringLiteral("7"));
    ASSERT_EQ(second.comparison.foundAgain.size(), 1u);
    EXPECT_EQ(second.comparison.foundAgain[0].title, QStringLiteral("理科図鑑"));
    EXPECT_EQ(second.comparison.missingTwice.at(0).years, QStringLiteral("2025・2026"));
}

INSTANTIATE_TEST_SUITE_P(Lists, EitherList, ::testing::Values(false, true),
                         [](const auto& info) {
                             return std::string(info.param ? "shared_list" : "list_file");
                         });

} // namespace

// The shared list's answers come back through the event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return rc;
}
