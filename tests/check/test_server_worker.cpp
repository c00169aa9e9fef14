// The background sender of the shared list and its queue file, against a real server on
// loopback: missing tables, refusals that retrying cannot mend, a queue file that cannot be
// written, lines no scan can have made, queues bound to their server, and the server's mark of
// what it has.
#include "FileBytes.h"
#include "MariaDbServer.h"
#include "SharedListSetup.h"
#include "SmallDisk.h"
#include "check/ServerWorker.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Query.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <functional>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A queue file on a disk that can be made to fail its writes, as a full disk does after the
// bytes were taken.
struct FailingDisk : ScanQueue {
    using ScanQueue::ScanQueue;
    std::atomic<bool> full = false;
    int syncData(int fd) override {
        if (full) {
            errno = ENOSPC;
            return -1;
        }
        return ScanQueue::syncData(fd);
    }
};

// The values of the column `v` of `sql`.
QStringList column(Connection& c, const QString& sql) {
    Query q(c, QStringLiteral("column"));
    q.setSql(sql);
    q.open();
    QStringList values;
    for (q.first(); !q.eof(); q.next())
        values << q.value(QStringLiteral("v")).toString();
    return values;
}

bool waitUntil(const std::function<bool()>& done) {
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

struct Sender : ::testing::Test {
    MariaDbServer& server = MariaDbServer::shared();
    QTemporaryDir dir;
    QString database = makeServerLibrary(server, 0);
    QString queueFile = dir.filePath(QStringLiteral("chkQueue.txt"));
    QByteArray target = ScanQueue::targetOf(server.host(), server.port(), database);
    Connection admin{QStringLiteral("admin")};
    // A login of the school's kind: rights on the list's database only, no SUPER.
    QString clerk = QStringLiteral("clerk_") + database;
    QString clerkPassword = QStringLiteral("Clerk-8x!pw");

    void SetUp() override {
        server.configure(admin, database);
        CreateListTables(admin);
    }
    void grant(const QString& rights) {
        server.adminExec(QStringLiteral("CREATE USER IF NOT EXISTS '%1'@'%' IDENTIFIED BY '%2';"
                                        "GRANT %3 ON %4.* TO '%1'@'%'")
                             .arg(clerk, clerkPassword, rights, database));
    }
    ServerWorker::Configure asClerk(const QString& password) {
        return [this, password](Connection& c) {
            server.configure(c, database);
            c.userName = clerk;
            c.password = password;
        };
    }
    ServerWorker::Configure asOwner() {
        return [this](Connection& c) { server.configure(c, database); };
    }
    QStringList rows() {
        return column(admin, QStringLiteral("SELECT Book_ID AS v FROM chkTBL ORDER BY SNo"));
    }
};

TEST_F(Sender, MakesMissingTablesAndDrains) {
    auto queue = std::make_shared<ScanQueue>(queueFile, target);
    queue->add({"aa01", 1, 11});
    queue->add({"aa01", 2, 12});
    admin.execute(QStringLiteral("DROP TABLE chkTBL, chkSent"));
    ServerWorker sender(queue, asOwner(), nullptr, {20ms, 60s});
    ASSERT_TRUE(waitUntil([&] { return queue->count() == 0; }))
        << sender.status().reason.toStdString();
    admin.close(); // the table names are read again
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
    EXPECT_EQ(sender.status().kind, ServerWorker::Status::Kind::None);
}

// What the server refuses is not asked again every few seconds: the sender waits until it is
// woken (a new scan does) or a long pause passed. The server's reason is kept for the window.
TEST_F(Sender, RefusalsWaitForAWakeAndShowTheServersReason) {
    struct Case {
        const char* name;
        QString rights;   // the clerk's rights on the database
        QString password; // what the PC's settings hold
        QString before;   // done as root before sending
        QString mend;     // done as root to let it through
        QString reason;   // in the server's text
    };
    const QString user = QStringLiteral("'%1'@'%'").arg(clerk);
    const std::vector<Case> cases = {
        {"no INSERT right",
         QStringLiteral("SELECT, CREATE"),
         clerkPassword,
         {},
         QStringLiteral("GRANT INSERT, DELETE ON %1.* TO %2").arg(database, user),
         QStringLiteral("INSERT command denied")},
        {"read-only server", QStringLiteral("ALL PRIVILEGES"), clerkPassword,
         QStringLiteral("SET GLOBAL read_only = 1"), QStringLiteral("SET GLOBAL read_only = 0"),
         QStringLiteral("read-only")},
        {"login refused",
         QStringLiteral("ALL PRIVILEGES"),
         QStringLiteral("an-old-password"),
         {},
         QStringLiteral("ALTER USER %1 IDENTIFIED BY 'an-old-password'").arg(user),
         QStringLiteral("Access denied")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.adminExec(QStringLiteral("DROP USER IF EXISTS ") + user);
        grant(c.rights);
        admin.execute(QStringLiteral("DELETE FROM chkTBL"));
        admin.execute(QStringLiteral("DELETE FROM chkSent"));
        QFile::remove(queueFile);
        auto queue = std::make_shared<ScanQueue>(queueFile, target);
        queue->add({"aa01", 1, 11});
        queue->add({"aa01", 2, 12});
        if (!c.before.isEmpty())
            server.adminExec(c.before);
        struct Mend {
            std::function<void()> run;
            ~Mend() { run(); }
        } mend{[&] { server.adminExec(c.mend); }};

        ServerWorker sender(queue, asClerk(c.password), nullptr, {10ms, 60s});
        ASSERT_TRUE(
            waitUntil([&] { return sender.status().kind == ServerWorker::Status::Kind::Refused; }));
        EXPECT_TRUE(sender.status().reason.contains(c.reason))
            << sender.status().reason.toStdString();
        const int attempts = sender.attempts();
        QThread::msleep(300); // thirty retries, were it to retry at its pace
        EXPECT_EQ(sender.attempts(), attempts);

        mend.run();
        mend.run = [] {};
        sender.wake();
        ASSERT_TRUE(waitUntil([&] { return queue->count() == 0; }))
            << sender.status().reason.toStdString();
        EXPECT_EQ(rows(), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
        EXPECT_EQ(sender.status().kind, ServerWorker::Status::Kind::None);
    }
}

// Scans delivered but not noted in a queue file that cannot be written: the sender stops
// rather than send the whole queue again and again, and says which file failed.
TEST_F(Sender, AQueueFileThatCannotBeWrittenStopsTheSender) {
    auto queue = std::make_shared<FailingDisk>(queueFile, target);
    queue->add({"aa01", 1, 11});
    queue->add({"aa01", 2, 12});
    queue->full = true;
    ServerWorker sender(queue, asOwner(), nullptr, {10ms, 60s});
    ASSERT_TRUE(
        waitUntil([&] { return sender.status().kind == ServerWorker::Status::Kind::QueueFault; }));
    EXPECT_TRUE(sender.status().reason.contains(queueFile)) << sender.status().reason.toStdString();
    const int attempts = sender.attempts();
    QThread::msleep(300);
    EXPECT_EQ(sender.attempts(), attempts);
    EXPECT_EQ(queue->count(), 2);

    queue->full = false;
    sender.wake();
    ASSERT_TRUE(waitUntil([&] { return queue->count() == 0; }));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
}

// A write whose bytes were taken but not put on disk is taken back: the scan the caller was
// told is not kept must not be sent later all the same.
TEST_F(Sender, AFailedAddLeavesNothingToSend) {
    auto queue = std::make_shared<FailingDisk>(queueFile, target);
    queue->add({"aa01", 1, 11});
    queue->full = true;
    EXPECT_THROW(queue->add({"aa01", 2, 12}), DbError);
    queue->full = false;
    EXPECT_EQ(queue->waiting(), (std::vector<ScanQueue::Entry>{{"aa01", 1, 11, 0, target}}));
    EXPECT_FALSE(readBytes(queueFile).contains("aa01 2"));
}

// On a real disk that fills up: the failure says so in Japanese with the file, and the window
// keeps the scan for later (diskFull); nothing half-written stays behind.
TEST(QueueOnAFullDisk, SaysSoAndLeavesNothingHalfWritten) {
    SmallDisk disk(64 * 1024);
    const QString file = disk.file(QStringLiteral("chkQueue.txt"));
    ScanQueue queue(
        file, ScanQueue::targetOf(QStringLiteral("localhost"), 3306, QStringLiteral("bookcheck")));
    queue.add({"aa01", 1, 11});
    disk.fill();
    std::vector<ScanQueue::Entry> many;
    for (qint64 seq = 2; seq < 2000; ++seq)
        many.push_back({"aa01", seq, seq});
    try {
        queue.addAll(many);
        FAIL() << "a full disk took 2,000 lines";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.diskFull);
        EXPECT_EQ(e.file, file);
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("ディスクがいっぱいのため")))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(file));
    }
    disk.free();
    EXPECT_EQ(queue.count(), 1);
    queue.add({"aa01", 2, 12});
    EXPECT_EQ(queue.count(), 2);
}

// A handheld file's scans go into the queue all or none: the queue file cut short anywhere in
// the group (a kill or a power cut while it is written) holds none of it, and what is added
// after such a cut counts, a later group included.
TEST(QueueGroups, AGroupCutShortAnywhereCountsForNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("chkQueue.txt"));
    const QByteArray target = ScanQueue::targetOf(QStringLiteral("db"), 3306, QStringLiteral("l"));
    std::vector<ScanQueue::Entry> group;
    for (qint64 seq = 2; seq <= 6; ++seq)
        group.push_back({"aa01", seq, seq * 10, 1766000000000 + seq});
    QByteArray before, after;
    {
        ScanQueue queue(file, target);
        queue.add({"aa01", 1, 10});
        before = readBytes(file);
        queue.addAll(group);
        after = readBytes(file);
    }
    const std::vector<ScanQueue::Entry> later = {{"aa01", 7, 70}, {"aa01", 8, 80}};
    for (qsizetype cut = before.size(); cut <= after.size(); ++cut) {
        SCOPED_TRACE(cut);
        writeBytes(file, after.left(cut));
        ScanQueue queue(file, target);
        const bool whole = cut == after.size();
        EXPECT_EQ(queue.count(), whole ? 6 : 1);
        // Scanning goes on after the restart: another file at once, then a single scan.
        queue.addAll(later);
        queue.add({"aa01", 9, 90});
        std::vector<qint64> seqs;
        for (const ScanQueue::Entry& e : queue.waiting())
            seqs.push_back(e.seq);
        EXPECT_EQ(seqs, whole ? (std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9})
                              : (std::vector<qint64>{1, 7, 8, 9}));
    }
}

// A damaged or hand-edited queue file: a line no scan can have made would be refused by the
// server, and every scan after it would wait for ever. It is set aside beside the queue, once,
// and the rest goes on. A scan keeps at most nine digits, which the server's INT always holds.
TEST_F(Sender, ALineNoScanCanMakeIsSetAsideAndTheRestGoesOn) {
    const QByteArray poisoned[] = {
        "S cafe 7 4294967297",                     // more than the server's INT holds
        "S cafe 8 -12",                            // no scan gives a sign
        "S aa01 3 1000000000",                     // ten digits
        "S 0123456789abcdef0123456789abcdef0 1 5", // a session id longer than the server's
        "S aa01 0 5",                              // sessions count from 1
        "S aa01 9 5 6 7",
    };
    QByteArray text = "B " + target + "\nS aa01 1 11\n";
    for (const QByteArray& line : poisoned)
        text += line + "\nS aa01 " + QByteArray::number(2 + (&line - poisoned)) + " 12\n";
    text += "S aa01 20 999999999\nS aa01 21 -\nS aa01 22 00\nS aa01 23 1#\n"; // the last cut short
    writeBytes(queueFile, text);
    // Opened twice, as the window and the sender do: each line is set aside once.
    ScanQueue window(queueFile, target);
    auto queue = std::make_shared<ScanQueue>(queueFile, target);
    EXPECT_EQ(window.count(), 6 + 4);
    const ScanQueue::SetAside aside = ScanQueue::setAsideIn(queueFile);
    EXPECT_EQ(aside.file, dir.filePath(QStringLiteral("chkQueue-setaside.txt")));
    EXPECT_EQ(aside.lines, int(std::size(poisoned)));
    const QByteArray kept = readBytes(aside.file);
    for (const QByteArray& line : poisoned)
        EXPECT_EQ(kept.count(QByteArray(line + '\n')), 1) << line.constData();

    ServerWorker sender(queue, asOwner(), nullptr, {20ms, 60s});
    ASSERT_TRUE(waitUntil([&] { return queue->count() == 0; }))
        << sender.status().reason.toStdString();
    QStringList expected{QStringLiteral("11")};
    for (int i = 0; i < 6; ++i)
        expected << QStringLiteral("12");
    expected << QStringLiteral("999999999") << QString() << QStringLiteral("0");
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(readBytes(queueFile), QByteArray()) << "emptied once the rest was sent";
    EXPECT_EQ(ScanQueue::setAsideIn(queueFile).lines, int(std::size(poisoned)));
    EXPECT_EQ(ScanQueue::setAsideIn(dir.filePath(QStringLiteral("other.txt"))).lines, 0);
    // No scan of this program is written in a form it would set aside.
    EXPECT_THROW(queue->add({"aa01", 30, 4294967297}), DbError);
    EXPECT_THROW(queue->add({"aa01", 31, -12}), DbError);
}

// A queue is bound to its server and database. Lines of an earlier version, before any
// binding, belong to the server the queue is opened for; scans for another one stay.
TEST_F(Sender, AQueueForAnotherServerIsNeverSentElsewhere) {
    const QByteArray otherList =
        ScanQueue::targetOf(server.host(), server.port(), QStringLiteral("lastyear"));
    writeBytes(queueFile, "S old1 1 21\n");
    ScanQueue(queueFile, otherList).add({"bb02", 1, 31});
    ScanQueue(queueFile, otherList).add({"bb02", 2, 32});
    auto queue = std::make_shared<ScanQueue>(queueFile, target);
    queue->add({"aa01", 1, 11});
    EXPECT_EQ(readBytes(queueFile), "S old1 1 21\nB " + otherList +
                                        "\nS bb02 1 31\nS bb02 2 32\nB " + target +
                                        "\nS aa01 1 11\n");
    EXPECT_EQ(ScanQueue::describe(otherList),
              QStringLiteral("127.0.0.1:%1/lastyear").arg(server.port()));
    EXPECT_EQ(queue->elsewhere(), (std::vector<std::pair<QByteArray, int>>{{otherList, 2}}));

    ServerWorker sender(queue, asOwner(), nullptr, {10ms, 60s});
    ASSERT_TRUE(waitUntil([&] { return queue->count() == 0; }));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("21"), QStringLiteral("11")}));
    EXPECT_EQ(ScanQueue(queueFile, otherList).count(), 2) << "kept for their own server";
    EXPECT_EQ(ScanQueue(queueFile).count(), 2);
}

// The server keeps one mark per session, the last scan it has: a scan sent again after its
// answer was lost is skipped, sessions interleaved keep their own marks, and the marks of an
// earlier version (one row per scan) still count.
TEST_F(Sender, EachScanOnceWithOneMarkPerSession) {
    admin.execute(QStringLiteral("INSERT INTO chkSent(client, seq) VALUES ('old1', 1), "
                                 "('old1', 2), ('old1', 3)"));
    const std::vector<std::pair<ScanQueue::Entry, bool>> sends = {
        {{"aa01", 1, 1}, true},
        {{"bb02", 1, 2}, true},
        {{"aa01", 2, 3}, true},
        {{"aa01", 2, 3}, false}, // its answer got lost: sent again
        {{"bb02", 2, 4}, true},
        {{"bb02", 1, 2}, false},
        {{"old1", 2, 9}, false},
        {{"old1", 4, 5}, true},
        {{"aa01", 3, std::nullopt}, true},
        {{"aa01", 3, 6}, false},
    };
    for (const auto& [scan, stored] : sends)
        EXPECT_EQ(DeliverScan(admin, scan) > 0, stored) << scan.client.constData() << scan.seq;
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                                   QStringLiteral("4"), QStringLiteral("5"), QString()}));
    EXPECT_EQ(column(admin, QStringLiteral("SELECT CONCAT(client, ':', seq) AS v FROM chkSent "
                                           "ORDER BY client")),
              (QStringList{QStringLiteral("aa01:3"), QStringLiteral("bb02:2"),
                           QStringLiteral("old1:4")}));
}

// A session's scans go in as one transaction; a batch sent again after its answer was lost
// stores only the scans the server lacks, in order.
TEST_F(Sender, ABatchOfOneSessionStoresWhatTheServerLacks) {
    const std::vector<ScanQueue::Entry> first = {{"aa01", 1, 11}, {"aa01", 2, 12}};
    EXPECT_EQ(DeliverScans(admin, first), (std::vector<qint64>{1, 2}));
    const std::vector<ScanQueue::Entry> again = {
        {"aa01", 1, 11}, {"aa01", 2, 12}, {"aa01", 3, 13}, {"aa01", 4, std::nullopt}};
    EXPECT_EQ(DeliverScans(admin, again), (std::vector<qint64>{0, 0, 3, 4}));
    EXPECT_EQ(DeliverScans(admin, again), (std::vector<qint64>{0, 0, 0, 0}));
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("11"), QStringLiteral("12"), QStringLiteral("13"),
                                   QString()}));
    EXPECT_EQ(column(admin, QStringLiteral("SELECT CONCAT(client, ':', seq) AS v FROM chkSent")),
              QStringList{QStringLiteral("aa01:4")});
}

// A login that may add rows but not delete them, as some schools set one up: the scans still
// go in once each; only the older marks stay.
TEST_F(Sender, ALoginWithoutTheRightToDeleteStillDeliversOnce) {
    grant(QStringLiteral("SELECT, INSERT"));
    Connection c(QStringLiteral("clerk"));
    asClerk(clerkPassword)(c);
    EXPECT_GT(DeliverScan(c, {"aa01", 1, 1}), 0);
    EXPECT_GT(DeliverScan(c, {"aa01", 2, 2}), 0);
    EXPECT_EQ(DeliverScan(c, {"aa01", 2, 2}), 0);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    EXPECT_EQ(column(admin, QStringLiteral("SELECT seq AS v FROM chkSent")).size(), 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    MariaDbServer::releaseShared();
    return result;
}
