// What the grid reads of a shared list while its server is away: the rows as last read stay
// in memory with their marks, this PC's scans made meanwhile follow them as waiting scans,
// and once the server is back the list is the server's again. A real mariadbd on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "ScriptedInteraction.h"
#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/ServerListStore.h"
#include "data/TDM.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

namespace {

// "SNo:Book_ID:marks" of the rows the list keeps in memory; marks u (unknown), r (repeat).
QStringList keptRows(const CheckList& list) {
    QStringList rows;
    for (int i = 0; i < list.rowCount(); ++i) {
        const ListRow& row = list.row(i);
        const RowMark mark = list.rowMark(i);
        rows << QStringLiteral("%1:%2:%3%4")
                    .arg(row.SNo)
                    .arg(row.bookId ? QString::number(*row.bookId) : QStringLiteral("-"))
                    .arg(mark.unknown ? QStringLiteral("u") : QString(),
                         mark.repeat ? QStringLiteral("r") : QString());
    }
    return rows;
}

QStringList waitingRows(const CheckList& list) {
    QStringList rows;
    for (int i = 0; i < list.waiting(); ++i) {
        const std::optional<qint64> book = list.waitingScans()[size_t(i)].bookId;
        rows << (book ? QString::number(*book) : QStringLiteral("-")) +
                    (list.waitingMark(i).unknown ? QStringLiteral(":u") : QString());
    }
    return rows;
}

TEST(SharedListOffline, KeepsItsRowsListsWaitingScansAndReadsTheServerWhenBack) {
    MariaDbServer server(MariaDbServer::Options{});
    DataFolder folder;
    ScriptedInteraction user;
    TDM& dm = folder.dm();
    const QString database = makeServerLibrary(server, 10);
    pointSettingsAtServer(folder.file(QStringLiteral("HM.db3")), server, database);
    dm.FDConnectionCK.setDatabase(dm.dataFolder() + QStringLiteral("chkData.db3"));

    CheckList list(dm);
    ASSERT_TRUE(openAndWait(list));
    ServerListStore* shared = serverOf(list);
    ASSERT_TRUE(shared);
    for (const char* code : {"5", "5", "77"})
        ASSERT_TRUE(list.scan(QString::fromLatin1(code)).recorded);
    ASSERT_TRUE(followUntil(list, [&] { return list.rowCount() == 3; }));
    const QStringList before{QStringLiteral("1:5:"), QStringLiteral("2:5:r"),
                             QStringLiteral("3:77:u")};
    EXPECT_EQ(keptRows(list), before);
    EXPECT_TRUE(list.waitingScans().empty());

    server.stop();
    for (const char* code : {"6", "88", ""})
        ASSERT_TRUE(list.scan(QString::fromLatin1(code)).queued) << code;
    ASSERT_TRUE(followUntil(list, [&] { return !shared->online(); }));
    EXPECT_EQ(keptRows(list), before) << "the rows and their marks stay in memory";
    EXPECT_EQ(waitingRows(list),
              (QStringList{QStringLiteral("6"), QStringLiteral("88:u"), QStringLiteral("-:u")}));

    server.start();
    ASSERT_TRUE(followUntil(
        list, [&] { return shared->online() && list.waiting() == 0 && list.rowCount() == 6; }));
    EXPECT_EQ(keptRows(list), (QStringList{QStringLiteral("1:5:"), QStringLiteral("2:5:r"),
                                           QStringLiteral("3:77:u"), QStringLiteral("4:6:"),
                                           QStringLiteral("5:88:u"), QStringLiteral("6:-:u")}));
    EXPECT_TRUE(list.waitingScans().empty());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
