// Uncatalogued books: an unknown ISBN looked up with the catalogue services against captured
// answers on a loopback server, the provisional list in its own file, its exports, and the
// check list's offer of the lookup.
#include "DataFolder.h"
#include "FileBytes.h"
#include "LoopbackHttpServer.h"
#include "SampleDatabases.h"
#include "ScriptedInteraction.h"
#include "SmallDisk.h"

#include "SharedListSetup.h"
#include "check/CheckList.h"
#include "check/IsbnLookup.h"
#include "check/ProvisionalList.h"
#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "exchange/ProvisionalExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using Response = LoopbackHttpServer::Response;
using Outcome = IsbnLookupResult::Outcome;

namespace {

// Makes a QString of a UTF-8 literal, for the Japanese texts in this file.
QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Paths under which the loopback servers are given their answers. They have to match what the
// lookup appends to the base addresses set in SetUp().
const QByteArray NdlSearch = "/api/opensearch";
const QByteArray NdlRecord = "/api/oaipmh";
const QByteArray StoreSearch = "/services/api/BooksBook/Search/20170404";

// Both services are played by loopback servers, one each, so that a test can tell which of them
// was asked and how often.
struct LookupTest : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction user; // the lookup must show nothing itself
    LoopbackHttpServer ndl, store;

    // The lookup gets only the path of the settings file, so the addresses and timeouts are
    // written there before any lookup starts.
    void SetUp() override {
        setting(AppSettings::NdlBaseUrl, ndl.baseUrl());
        setting(AppSettings::RakutenBaseUrl, store.baseUrl());
        // Kept short because one case waits until the service has timed out.
        setting(AppSettings::HttpTimeout, QStringLiteral("2"));
        setting(AppSettings::HttpConnectTimeout, QStringLiteral("2"));
    }
    void setting(const QString& key, const QString& value) {
        folder.dm().settings().setValue(key, value);
    }
    QString settingsFile() const { return folder.file(QStringLiteral("HM.db3")); }

    // A captured answer of the library service, pointing at the loopback server.
    QByteArray ndlFixture(const char* name) const {
        // The captured answer has marks where the service's own address stood. With the loopback
        // address in their place, a link followed from the answer stays on this machine.
        QByteArray text = readFixture(QStringLiteral("ndl/") + QString::fromLatin1(name));
        text.replace("{BASE}", ndl.baseUrl().toUtf8());
        text.replace("{HOST}", "127.0.0.1");
        return text;
    }
    // A find takes two requests: the search and then the record, so both paths need an answer.
    void ndlFinds() {
        ndl.on(NdlSearch, Response::ok(ndlFixture("opensearch-isbn.xml"), "application/xml"));
        ndl.on(NdlRecord, Response::ok(ndlFixture("oaipmh-record.xml"), "application/xml"));
    }
    void ndlFindsNothing() {
        ndl.on(NdlSearch, Response::ok(ndlFixture("opensearch-none.xml"), "application/xml"));
    }
    void storeAnswers(const QByteArray& json) {
        store.on(StoreSearch, Response::ok(json, "application/json;charset=UTF-8"));
    }
    void storeFinds() { storeAnswers(readFixture(QStringLiteral("rakuten/book.json"))); }
};

// ---- the lookup ----

TEST_F(LookupTest, TheLibraryServiceIsAskedFirstAndTheBookstoreOnlyWhenItFindsNothing) {
    ndlFinds();
    storeFinds();
    // Called directly, the lookup blocks until it has a result; the runner further down is the way
    // to do it without waiting.
    const IsbnLookupResult r = LookUpIsbn(QStringLiteral("9784000000000"), settingsFile());
    EXPECT_EQ(r.outcome, Outcome::Found);
    EXPECT_EQ(r.source, q("国立国会図書館"));
    EXPECT_EQ(r.book.syomei2.trimmed(), q("本の話"));
    EXPECT_TRUE(r.book.cyosya1.startsWith(q("山田")));
    EXPECT_FALSE(r.book.syuppansya.isEmpty());
    EXPECT_EQ(r.book.syuppannen, q("2020.4"));
    EXPECT_TRUE(store.requests().empty()) << "the bookstore is not asked after a find";
    // What goes out is the ISBN, nothing else.
    ASSERT_FALSE(ndl.requests().empty());
    EXPECT_EQ(ndl.requests().at(0).target, "/api/opensearch?isbn=9784000000000");

    // Only the library server's requests are cleared. The bookstore had none, so the single
    // request expected below belongs to the second lookup.
    ndl.clearRequests();
    ndlFindsNothing();
    const IsbnLookupResult s = LookUpIsbn(QStringLiteral("9784101010014"), settingsFile());
    EXPECT_EQ(s.outcome, Outcome::Found);
    EXPECT_EQ(s.source, q("書店"));
    EXPECT_EQ(s.book.syuppansya, q("新潮社"));
    EXPECT_EQ(s.book.kakaku.trimmed(), q("1650"));
    ASSERT_EQ(store.requests().size(), 1u);
    // Tested with contains() because, unlike the library service, the bookstore gets more in its
    // request than the ISBN.
    EXPECT_TRUE(store.requests().at(0).target.contains("isbn=9784101010014"));
    EXPECT_TRUE(user.shown.empty()) << user.texts().join(u'|').toStdString();
}

// The cases run in order on the same two servers, and the answers and settings of one stay in
// force for the next. Each case therefore sets up both services, and the one that changes the
// addresses comes last.
TEST_F(LookupTest, EveryWayOfFindingNothingSaysWhyInJapanese) {
    QString deadAddress; // a port where nothing listens any more
    {
        LoopbackHttpServer gone;
        // The server takes a free port and gives it up at the end of this block, so connecting to
        // the address is refused at once.
        deadAddress = gone.baseUrl();
    }
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Outcome outcome;
        std::vector<const char*> says;
    } cases[] = {
        {"both answer without a record",
         [&] {
             ndlFindsNothing();
             storeAnswers(R"({"count":0,"Items":[]})");
         },
         Outcome::NotFound,
         {"国立国会図書館にも書店にも見つかりませんでした"}},
        {"answers that are no record at all",
         [&] {
             // A successful answer that holds no record counts as nothing found and not as a
             // failure, even when it is a maintenance page.
             ndl.on(NdlSearch, Response::ok("<html>メンテナンス中</html>", "text/html"));
             storeAnswers("not json");
         },
         Outcome::NotFound,
         {"見つかりませんでした"}},
        {"both services refuse",
         [&] {
             ndl.on(NdlSearch, Response::withStatus(403));
             store.on(StoreSearch, Response::withStatus(429));
         },
         Outcome::Failed,
         {"調べられませんでした", "国立国会図書館（127.0.0.1）: 要求を断られました（HTTP 403）",
          "書店（127.0.0.1）: 接続できないか、要求を断られました", "しばらくしてから"}},
        {"the library service never answers",
         [&] {
             // Only the library service fails here. The bookstore is still asked and finds
             // nothing, yet the outcome is Failed, because one of the two could not be heard.
             ndl.on(NdlSearch, Response::stall());
             storeAnswers(R"({"count":0,"Items":[]})");
         },
         Outcome::Failed,
         {"国立国会図書館（127.0.0.1）: 時間内に応答がありませんでした",
          "書店（127.0.0.1）: 見つかりませんでした"}},
        {"no network",
         [&] {
             setting(AppSettings::NdlBaseUrl, deadAddress);
             setting(AppSettings::RakutenBaseUrl, deadAddress);
         },
         Outcome::Failed,
         {"国立国会図書館（127.0.0.1）: 接続できませんでした\n",
          "書店（127.0.0.1）: 接続できないか", "インターネットにつながっているか"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // Typed with hyphens, while the result must carry the thirteen digits alone.
        const IsbnLookupResult r = LookUpIsbn(QStringLiteral("978-4-00-000001-7"), settingsFile());
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.isbn, QStringLiteral("9784000000017"));
        EXPECT_TRUE(r.book.syomei2.isEmpty());
        for (const char* text : c.says)
            EXPECT_TRUE(r.message.contains(q(text))) << r.message.toStdString();
        // The client's own English text, if any, only on a last line of its own.
        QStringList lines = r.message.split(u'\n');
        // The rest must be free of English words, taken as five or more Latin letters in a row.
        // "HTTP" has four and passes.
        if (lines.last().startsWith(q("詳細: ")))
            lines.removeLast();
        for (const QString& line : lines)
            EXPECT_FALSE(line.contains(QRegularExpression(QStringLiteral("[A-Za-z]{5,}"))))
                << line.toStdString();
        EXPECT_TRUE(user.shown.empty()) << user.texts().join(u'|').toStdString();
    }
}

// The answer came, but the disk took no answer file: that is no "not found".
TEST_F(LookupTest, AnAnswerThatCannotBeKeptOnAFullDiskIsSaidSo) {
    // A disk of its own with 256 KiB, small enough to fill without touching the real one.
    SmallDisk disk(256 * 1024);
    ndlFinds();
    // The current folder belongs to the whole process. It is set back right after the lookup and
    // before any check, so a failed check cannot leave later tests on the full disk.
    QDir::setCurrent(disk.path()); // where the answer files go
    disk.fill();
    const IsbnLookupResult r = LookUpIsbn(QStringLiteral("9784000000000"), settingsFile());
    QDir::setCurrent(folder.path());
    EXPECT_EQ(r.outcome, Outcome::Failed);
    EXPECT_TRUE(r.message.contains(q("答えのファイル「") + disk.file(QStringLiteral("$$NDLA"))))
        << r.message.toStdString();
    EXPECT_TRUE(r.message.contains(q("ディスクの空き"))) << r.message.toStdString();
    // A disk without room is no reason to try the other service, so the lookup ends with the first
    // failure.
    EXPECT_TRUE(store.requests().empty());
}

TEST_F(LookupTest, TheRunnerAnswersOnItsOwnThreadWhileTheCallerGoesOn) {
    // QCoreApplication keeps references to argc and argv, so they are variables that live as long
    // as the application object.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    // Written by this thread and read by the server's while it holds the answer, hence atomic.
    std::atomic<bool> release{false};
    Response held = Response::ok(ndlFixture("opensearch-isbn.xml"), "application/xml");
    // The lambda refers to release, so the flag has to outlive the server's last use of it.
    held.beforeAnswer = [&] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    ndl.on(NdlSearch, held);
    ndl.on(NdlRecord, Response::ok(ndlFixture("oaipmh-record.xml"), "application/xml"));

    IsbnLookupRunner runner(settingsFile());
    std::vector<std::pair<quint64, IsbnLookupResult>> heard;
    // Connected without a context object, the lambda runs on the thread that emits finished(). The
    // vector has no lock, so that has to be the thread that also reads it here.
    QObject::connect(&runner, &IsbnLookupRunner::finished,
                     [&](quint64 t, const IsbnLookupResult& r) { heard.emplace_back(t, r); });
    // The same ISBN is asked for twice, so only the number start() returns can tell the two
    // results apart.
    const quint64 first = runner.start(QStringLiteral("9784000000000"));
    const quint64 second = runner.start(QStringLiteral("9784000000000"));
    // The lookup under way counts as pending too, not just the one waiting behind it.
    EXPECT_EQ(runner.pending(), 2);
    // The service holds its answer; the caller's loop runs on and hears nothing yet.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    EXPECT_TRUE(heard.empty());
    release = true;
    QElapsedTimer t;
    t.start();
    // The results arrive through the event loop, so waiting has to process events. The limit of
    // ten seconds turns a lost result into a failed test and not a hang.
    while (heard.size() < 2 && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(heard.size(), 2u);
    // The results come in the order of the starts.
    EXPECT_EQ(heard[0].first, first);
    EXPECT_EQ(heard[1].first, second);
    EXPECT_EQ(heard[0].second.book.syomei2.trimmed(), q("本の話"));
    EXPECT_EQ(runner.pending(), 0);
}

// A program that closes during a lookup ends it at once: the request under way is cut short and
// nothing more goes out (the bookstore, with the application id, is not asked).
TEST_F(LookupTest, EndingTheRunnerCutsTheLookupShortAtOnce) {
    // Far longer than the second allowed below, so a quick end cannot be the timeout's doing.
    setting(AppSettings::HttpTimeout, QStringLiteral("60"));
    ndl.on(NdlSearch, Response::stall());
    // The bookstore would answer if it were asked, so an empty request list shows that the lookup
    // stopped before it.
    storeFinds();
    QElapsedTimer t;
    {
        // The runner lives only in this block: its destructor is what the test measures.
        IsbnLookupRunner runner(settingsFile());
        runner.start(QStringLiteral("9784000000000"));
        runner.start(QStringLiteral("9784000000017"));
        t.start();
        // The request has to be on its way before the runner ends; otherwise the test would only
        // show that an unstarted lookup can be dropped.
        while (ndl.requests().empty() && t.elapsed() < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ndl.requests().size(), 1u);
        // Started again, so that the time measured covers the destructor and not the wait above.
        t.start();
    }
    EXPECT_LT(t.elapsed(), 1000) << "the runner waited for the server";
    // Leaves time for a stray request to arrive before the servers are checked for one.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(ndl.requests().size(), 1u) << "the second lookup was begun";
}

// ---- the list and its exports ----

struct ListTest : ::testing::Test {
    DataFolder folder{false};
    // The list chooses the file name; the test only gives the folder.
    QString file() const { return ProvisionalList::fileIn(folder.path()); }

    // A book with just an ISBN, a title and a scan number. SNo 0 stands for a book that did not
    // come from a scan.
    static ProvisionalBook book(const char* isbn, const char* title, qint64 SNo) {
        ProvisionalBook b;
        b.text(ProvisionalBook::ISBN) = QString::fromLatin1(isbn);
        b.text(ProvisionalBook::syomei2) = q(title);
        b.SNo = SNo;
        // A fixed time, so that reading it back and exporting it can be compared exactly.
        b.added = QDateTime(QDate(2026, 12, 14), QTime(10, 30));
        return b;
    }
};

TEST_F(ListTest, BooksAreKeptInTheirOwnFileEditedAndRemoved) {
    qint64 second = 0;
    {
        // The block closes the list, so that the one opened next can know the books only from the
        // file.
        ProvisionalList list(file());
        list.add(book("9784000000017", "一冊目", 5));
        // Text that looks like SQL is a title like any other.
        second = list.add(book("9784000000024", "'); DROP TABLE ProvisionalBook;--", 0));
        list.add(book("9784000000031", "三冊目", 9));
    }
    ProvisionalList list(file()); // a new session reads what the last one kept
    EXPECT_TRUE(list.setText(second, ProvisionalBook::syomei2, q("正しい書名")));
    // An ID that is not in the list gives false and no exception.
    EXPECT_FALSE(list.setText(999, ProvisionalBook::syomei2, q("ない")));
    // The first book added has ID 1. Removing it a second time finds nothing and gives false.
    EXPECT_TRUE(list.remove(1));
    EXPECT_FALSE(list.remove(1));
    // The books come in the order they were added, so the edited second one is now first.
    const auto books = list.books();
    ASSERT_EQ(books.size(), 2u);
    EXPECT_EQ(books[0].text(ProvisionalBook::syomei2), q("正しい書名"));
    EXPECT_EQ(books[0].SNo, 0);
    EXPECT_EQ(books[1].text(ProvisionalBook::ISBN), QStringLiteral("9784000000031"));
    EXPECT_EQ(books[1].SNo, 9);
    EXPECT_EQ(books[1].added, QDateTime(QDate(2026, 12, 14), QTime(10, 30)));
    // The list may put its books in no other file and must leave no side file behind once it is
    // written.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{q("chkProvisional.db3")});
}

TEST_F(ListTest, AFoundBooksTextsFillInOnlyWhatIsStillEmpty) {
    ProvisionalList list(file());
    ProvisionalBook scanned = book("9784000000017", "", 5);
    const qint64 id = list.add(scanned);
    // A text typed by the user while the lookup runs must win over the one found later.
    EXPECT_TRUE(list.setText(id, ProvisionalBook::cyosya1, q("打ち込んだ著者")));
    // The ISBN differs on purpose and SNo is 0: neither may replace what the scan gave. Only the
    // empty title and the source are to be taken over.
    ProvisionalBook found = book("9780000000000", "見つかった書名", 0);
    found.text(ProvisionalBook::cyosya1) = q("見つかった著者");
    found.source = q("国立国会図書館");
    EXPECT_TRUE(list.fillIn(id, found));
    EXPECT_FALSE(list.fillIn(id + 1, found));
    const ProvisionalBook kept = list.books().at(0);
    EXPECT_EQ(kept.text(ProvisionalBook::syomei2), q("見つかった書名"));
    EXPECT_EQ(kept.text(ProvisionalBook::cyosya1), q("打ち込んだ著者"));
    EXPECT_EQ(kept.text(ProvisionalBook::ISBN), QStringLiteral("9784000000017"));
    EXPECT_EQ(kept.source, q("国立国会図書館"));
    EXPECT_EQ(kept.SNo, 5);
}

// Files another version of the program wrote.
TEST_F(ListTest, FilesOfOtherLayoutsAreUsedAsFarAsTheyGo) {
    // Starts from nothing each time: the old file is removed first, since CREATE TABLE fails when
    // the table exists. No list may be open on the file then, which is why those below end with
    // their blocks.
    const auto makeFile = [&](const char* sql) {
        QFile::remove(file());
        Connection c(QStringLiteral("old"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        c.setDatabase(file());
        c.execute(QString::fromUtf8(sql));
    };
    // Older: without kenmei1 and the scan's number, one book in it.
    makeFile("CREATE TABLE ProvisionalBook(ID INTEGER PRIMARY KEY AUTOINCREMENT, syomei1 TEXT NOT "
             "NULL DEFAULT '', syomei2 TEXT NOT NULL DEFAULT '', ISBN TEXT NOT NULL DEFAULT '', "
             "Added TEXT NOT NULL);"
             "INSERT INTO ProvisionalBook(syomei2, ISBN, Added) VALUES ('古い本', '9784000000024', "
             "'2025-06-01 10:00:00')");
    {
        // The new book uses both columns the old table lacks and must read back with them, so
        // opening or adding has to bring the table up to date without losing the old row.
        ProvisionalList list(file());
        ProvisionalBook b = book("9784000000017", "新しい本", 5);
        b.text(ProvisionalBook::kenmei1) = q("内容");
        list.add(b);
        const auto books = list.books();
        ASSERT_EQ(books.size(), 2u);
        EXPECT_EQ(books[0].text(ProvisionalBook::syomei2), q("古い本"));
        // A row from before the scan's number was kept reads as 0, the same as a book without a
        // scan.
        EXPECT_EQ(books[0].SNo, 0);
        EXPECT_EQ(books[1].text(ProvisionalBook::kenmei1), q("内容"));
        EXPECT_EQ(books[1].SNo, 5);
    }
    // Newer: a column this version does not know; one every row must fill stops adding only.
    for (const char* extra : {"note TEXT", "shelf TEXT NOT NULL"}) {
        SCOPED_TRACE(extra);
        QString columns = QStringLiteral("ID INTEGER PRIMARY KEY AUTOINCREMENT, ");
        // The columns are taken from the class, so a field added there later is in this table as
        // well and only the extra column stays unknown.
        for (int f = 0; f < ProvisionalBook::FieldCount; ++f)
            columns +=
                ProvisionalBook::fieldName(f) + QStringLiteral(" TEXT NOT NULL DEFAULT '', ");
        makeFile(("CREATE TABLE ProvisionalBook(" + columns.toStdString() +
                  "Source TEXT NOT NULL DEFAULT '', Added TEXT NOT NULL, SNo INTEGER, " + extra +
                  ")")
                     .c_str());
        ProvisionalList list(file());
        // "note TEXT" gives false and adding works. "shelf TEXT NOT NULL" gives true: it has no
        // default, so an INSERT that does not name it is refused.
        const bool mustFill = QByteArray(extra).contains("NOT NULL");
        try {
            list.add(book("9784000000017", "本", 1));
            EXPECT_FALSE(mustFill);
        } catch (const DbError& e) {
            EXPECT_TRUE(mustFill);
            EXPECT_TRUE(e.message().startsWith(q("仮登録リスト「")));
            EXPECT_TRUE(e.message().contains(q("新しい版のプログラム")))
                << e.message().toStdString();
        }
        // Reading works in both cases: the refused book is simply not there, and the list still
        // answers.
        EXPECT_EQ(list.books().size(), mustFill ? 0u : 1u);
    }
}

TEST_F(ListTest, AFullDiskIsSaidInJapaneseAndTheListGoesOnOnceThereIsRoom) {
    SmallDisk disk(256 * 1024);
    ProvisionalList list(ProvisionalList::fileIn(disk.path()));
    // The first book goes in while there is room, so the file and its table exist before the disk
    // is full.
    list.add(book("9784000000017", "一冊目", 1));
    disk.fill();
    QString said;
    // SQLite can still write into free room inside pages the file already has. Each book brings
    // 2000 letters, so a new page is soon needed, and then the disk refuses. The limit of 50 ends
    // the loop if it never does.
    for (int i = 0; i < 50 && said.isEmpty(); ++i) // until a page more is needed
        try {
            list.add(book("9784000000024", std::string(2000, 'x').c_str(), 2));
        } catch (const DbError& e) {
            said = e.message();
        }
    EXPECT_TRUE(said.startsWith(q("仮登録リスト「") + ProvisionalList::fileIn(disk.path()) +
                                q("」に書き込めません。")))
        << said.toStdString();
    EXPECT_TRUE(said.contains(q("ディスクがいっぱい"))) << said.toStdString();
    disk.free();
    // The same list object goes on: the failed write must not leave it in a state that needs
    // reopening.
    list.add(book("9784000000031", "三冊目", 3));
    EXPECT_EQ(list.books().back().text(ProvisionalBook::syomei2), q("三冊目"));
}

// A lookup's texts are brought to the form of a book record: outer blanks go, full-width digits
// and letters become half-width, the reading becomes half-width katakana, and a price keeps its
// digits only, so "1,600円" becomes "1600".
TEST_F(ListTest, ALookupsTextsAreKeptAsABookRecordHoldsThem) {
    TBookData b;
    b.syomei2 = q(" 本の話 ");
    b.key1 = q("ホンノハナシ");
    b.syuppannen = q("２０２０．４");
    b.kakaku = q("1,600円");
    b.pageSuu = q("２３９ｐ");
    b.volume = q("上"); // not a column of the record
    // Only the class changes from round to round; an empty one must stay empty.
    struct {
        const char* ndc;
        const char* kept;
    } classes[] = {{"913.6", "913.6"}, {"Ｅ", "E"}, {"９１３．６", "913.6"}, {"", ""}};
    for (const auto& c : classes) {
        b.NDC = q(c.ndc);
        const ProvisionalBook p = ProvisionalBook::fromLookup(QStringLiteral("9784000000000"), b);
        EXPECT_EQ(p.text(ProvisionalBook::NDC), q(c.kept)) << c.ndc;
        EXPECT_EQ(p.text(ProvisionalBook::syomei2), q("本の話"));
        EXPECT_EQ(p.text(ProvisionalBook::key1), q("ﾎﾝﾉﾊﾅｼ"));
        EXPECT_EQ(p.text(ProvisionalBook::syuppannen), q("2020.4"));
        EXPECT_EQ(p.text(ProvisionalBook::kakaku), q("1600"));
        EXPECT_EQ(p.text(ProvisionalBook::pageSuu), q("239p"));
        EXPECT_EQ(p.text(ProvisionalBook::ISBN), QStringLiteral("9784000000000"));
    }
}

TEST_F(ListTest, CsvIsInTheImportOrderInCodePage932WithCrLf) {
    ScriptedInteraction user;
    // The first book tries the quoting and the numbers, the second the empty title and SNo 0.
    std::vector<ProvisionalBook> books{book("9784000000017", "本の\"話\"", 5),
                                       book("9784000000024", "", 0)};
    books[0].text(ProvisionalBook::cyosya1) = q("山田, 太郎");
    books[0].text(ProvisionalBook::kakaku) = q("1600");
    books[1].text(ProvisionalBook::kakaku) = q("1,600"); // edited by hand: stays text
    const QString csv = folder.file(QStringLiteral("kari.csv"));
    ASSERT_TRUE(ProvisionalListToCSV(books, csv));
    const QByteArray bytes = readBytes(csv);
    // Decoding strictly as code page 932 and asking for errors shows that the file is in that
    // encoding and not in UTF-8.
    QStringDecoder cp932("windows-31j");
    const QString text = cp932(bytes);
    EXPECT_FALSE(cp932.hasError());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The header, two books and the empty rest after the last line end make four.
    ASSERT_EQ(lines.size(), 4) << text.toStdString();
    EXPECT_EQ(lines[0], q("\"syomei1\",\"syomei2\",\"syomei3\",\"key1\",\"key2\",\"cyosya1\","
                          "\"cyosya2\",\"cyosya3\",\"cyosya4\",\"syuppansya\",\"syuppannen\","
                          "\"ookisa\",\"pageSuu\",\"kakaku\",\"kenmei1\",\"URL\",\"ISBN\",\"NDC\","
                          "\"kariDate\",\"SNo\""));
    // The quotes inside the title are doubled and the comma in the author's name stays within its
    // quotes. The price is digits only, so it and SNo stand without quotes.
    EXPECT_EQ(lines[1],
              q("\"\",\"本の\"\"話\"\"\",\"\",\"\",\"\",\"山田, 太郎\",\"\",\"\",\"\",\"\","
                "\"\",\"\",\"\",1600,\"\",\"\",\"9784000000017\",\"\",\"2026/12/14\",5"));
    // "1,600" is not a plain number and is quoted as text, which also keeps its comma from
    // splitting the field. SNo 0 leaves the last field empty.
    EXPECT_EQ(lines[2], q("\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
                          "\"1,600\",\"\",\"\",\"9784000000024\",\"\",\"2026/12/14\","));
    EXPECT_EQ(lines[3], QString());
    // Equal counts mean that no line feed stands without its carriage return.
    EXPECT_EQ(bytes.count("\r\n"), bytes.count('\n')) << "every line ends in CR LF";
    EXPECT_TRUE(bytes.startsWith("\"syomei1\"")) << "no byte-order mark";
}

TEST_F(ListTest, WorkbookHasTheSameColumnsAndTextsStayText) {
    ScriptedInteraction user;
    // A title that a spreadsheet would calculate if it were stored as a formula.
    std::vector<ProvisionalBook> books{book("9784000000017", "=SUM(A1)", 5)};
    books[0].text(ProvisionalBook::kakaku) = q("1600");
    const QString xlsx = folder.file(QStringLiteral("kari.xlsx"));
    ASSERT_TRUE(ProvisionalListToXlsx(books, xlsx));
    QProcess unzip;
    // A workbook is a ZIP archive; -p writes the one sheet to standard output, so nothing has to
    // be unpacked to disk. The unzip program has to be installed, or the wait below fails.
    unzip.start(QStringLiteral("unzip"),
                {QStringLiteral("-p"), xlsx, QStringLiteral("xl/worksheets/sheet1.xml")});
    ASSERT_TRUE(unzip.waitForFinished());
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_LT(sheet.indexOf(u"syomei1"), sheet.indexOf(u"URL"));
    EXPECT_LT(sheet.indexOf(u"URL"), sheet.indexOf(u"kariDate"));
    // The title is looked for in the sheet itself, so the texts have to be stored there and not in
    // the workbook's table of shared strings.
    EXPECT_TRUE(sheet.contains(u"=SUM(A1)")) << "a title is never a formula";
    EXPECT_FALSE(sheet.contains(u"<f>"));
    // The price and the scan number are cell values, so they can be calculated with.
    EXPECT_TRUE(sheet.contains(u"<v>1600</v>"));
    EXPECT_TRUE(sheet.contains(u"<v>5</v>"));
}

// ---- the check list's offer ----

struct OfferTest : ::testing::Test {
    DataFolder folder;
    ScriptedInteraction user;
    std::unique_ptr<CheckList> list;
    std::vector<ScanOutcome> asked;

    // The library is in place before the list opens, so an unknown number is unknown because the
    // book is missing and not because the library cannot be read.
    void SetUp() override {
        DM->FDConnectionCK.setDatabase(DM->dataFolder() + QStringLiteral("chkData.db3"));
        const QString library = folder.file(QStringLiteral("Varov/VelNData.db3"));
        // The folder comes first, since SQLite cannot create a file in one that does not exist.
        QDir().mkpath(folder.file(QStringLiteral("Varov")));
        createLibraryDatabase(library);
        addBooks(library, 10);
        list = std::make_unique<CheckList>(*DM);
        list->open();
    }
};

TEST_F(OfferTest, OnlyAnUnknownIsbnOffersTheLookupOnceTheScanIsRecorded) {
    // The last nine digits of an ISBN are looked up as a book number. 9784000000005 ends in
    // 000000005 and is book 5 of the ten; 9784000000017 gives 17, which is not there.
    struct Case {
        const char* typed;
        bool offered;
    } cases[] = {
        {"9784000000017", true},  // ISBN, last nine digits unknown
        {"9791234567896", true},  // 979 too
        {"9784000000005", false}, // ISBN whose last nine digits are book 5
        {"12345", false},         // an unknown label, no ISBN
        {"1234567890123", false}, // 13 digits, not from 978/979
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Nothing is removed during the test, so the next SNo is one more than the count.
        const int before = list->count();
        const ScanOutcome o = list->scan(QString::fromLatin1(c.typed));
        EXPECT_EQ(o.offersLookup(), c.offered);
        EXPECT_TRUE(o.recorded) << "the scan is recorded before any lookup";
        EXPECT_EQ(o.SNo, before + 1);
        // Each case brings up a box, also those without an offer, so the alert alone does not tell
        // whether a lookup is offered.
        EXPECT_FALSE(o.alert.isEmpty()) << "the box that offers it";
    }
    // A scan that could not be recorded offers nothing.
    listConnectionOf(*list).execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON chkTBL BEGIN SELECT "
                       "RAISE(ABORT, 'refused'); END"));
    // The first case offered a lookup for this same ISBN. The trigger now aborts each INSERT, so
    // the missing record is the only difference.
    EXPECT_FALSE(list->scan(QStringLiteral("9784000000017")).offersLookup());
}

} // namespace
