/*
 * Tests the TSearchMARC proxy from two sides. With scripted servers it checks when the proxy
 * connects, which server it holds and lets go, and how failures to connect are told apart;
 * reference counts and call logs are the evidence. With the default registration it runs searches
 * on SQLite files laid out under a temporary drive_c folder. There the order is fixed: set the
 * database name, connect, set the key, open the record set, then read the count and subfields.
 */
#include "DataFolder.h"
#include "MarcFixtures.h"

#include "ksno/ksno_TLB.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(SearchMarcIdentifiers, NameTheServersClassAndInterface) {
    // QUuid writes its hex digits in lower case, so the text is raised to upper case before it is
    // compared.
    EXPECT_EQ(CLASS_SearchMARC.toString(QUuid::WithBraces).toUpper(),
              q("{CD354F51-64B4-4132-BC85-F003C09E4FED}"));
    EXPECT_EQ(IID__SearchMARC.toString(QUuid::WithBraces).toUpper(),
              q("{5A6DE941-F9C6-46CD-886E-29259D5EAC67}"));
}

// Keeps three states apart: Empty reads as empty text, an empty string is an ordinary value, and
// Null cannot be turned into text and throws VariantCastError.
TEST(OleVariantText, EmptyReadsAsEmptyTextAndNullFails) {
    EXPECT_EQ(oleText(QVariant()), QString());
    EXPECT_EQ(oleText(QVariant(q("こころ"))), q("こころ"));
    EXPECT_EQ(oleText(QVariant(3)), q("3"));
    EXPECT_EQ(oleText(QVariant(913.6)), q("913.6"));
    EXPECT_EQ(oleText(QVariant(true)), q("True"));
    EXPECT_TRUE(isOleNull(oleNull()));
    EXPECT_FALSE(isOleNull(QVariant()));
    EXPECT_FALSE(isOleNull(QVariant(QString())));
    EXPECT_THROW(oleText(oleNull()), VariantCastError);
}

TEST(SearchMarcProxy, FirstMemberConnectsAndFreeingDisconnects) {
    auto server = std::make_shared<ScriptedMarcServer>();
    ServerRegistration registration(server);
    {
        TSearchMARC proxy;
        EXPECT_FALSE(proxy.connected());
        // No Connect is called; the first member used fetches the registered server by itself.
        proxy.setConStrMDB(QVariant(q("C:\\jbox\\ksno.mdb")));
        EXPECT_TRUE(proxy.connected());
        proxy.ConnectionMARC();
        // One reference is the test's own and one the proxy's. The registration holds a weak
        // pointer and does not count, so the 1 after the block shows that the proxy let go.
        EXPECT_EQ(server.use_count(), 2);
    }
    EXPECT_EQ(server.use_count(), 1);
    EXPECT_EQ(server->calls,
              QStringList({q("setConStrMDB C:\\jbox\\ksno.mdb"), q("ConnectionMARC")}));
}

TEST(SearchMarcProxy, ConnectToReplacesAndDisconnectDropsTheServer) {
    // Registered so that a needless connection would show up: its log must stay empty until the
    // proxy, after Disconnect, looks for a server again.
    auto registered = std::make_shared<ScriptedMarcServer>();
    ServerRegistration registration(registered);
    auto first = std::make_shared<ScriptedMarcServer>();
    auto second = std::make_shared<ScriptedMarcServer>();

    TSearchMARC proxy;
    proxy.ConnectTo(first);
    proxy.RecordsetMARC();
    proxy.ConnectTo(second);
    proxy.Connect(); // holds one already: keeps it
    proxy.CloseMARC();
    EXPECT_EQ(first->calls, QStringList{q("RecordsetMARC")});
    EXPECT_EQ(second->calls, QStringList{q("CloseMARC")});
    EXPECT_TRUE(registered->calls.isEmpty());
    // Back to the test's own reference, so ConnectTo released the first server when it took the
    // second.
    EXPECT_EQ(first.use_count(), 1);

    proxy.Disconnect();
    EXPECT_FALSE(proxy.connected());
    EXPECT_EQ(second.use_count(), 1);
    proxy.CloseMARC(); // connects again, to the registered class
    EXPECT_EQ(registered->calls, QStringList{q("CloseMARC")});
}

TEST(SearchMarcProxy, ClassNotRegisteredFailsToConnect) {
    // An empty factory stands for a class that is not registered. This fails while connecting,
    // with OleError, unlike a factory that runs and returns no object.
    ServerRegistration none{SearchMarcFactory()};
    TSearchMARC proxy;
    try {
        proxy.ConnectionMARC();
        FAIL() << "connected without a server";
    } catch (const OleError& e) {
        EXPECT_EQ(e.message(), q("クラスが登録されていません。"));
    }
    EXPECT_FALSE(proxy.connected());
}

TEST(SearchMarcProxy, NoServerObjectFailsTheDefaultInterfaceAssertion) {
    // Here the class is registered but its factory yields a null pointer. Connecting raises no
    // OleError; the member call then finds no interface and fails with AssertionFailed.
    ServerRegistration nothing{SearchMarcFactory([] { return std::shared_ptr<_SearchMARC>(); })};
    TSearchMARC proxy;
    try {
        proxy.getg001();
        FAIL() << "a member ran without a server";
    } catch (const AssertionFailed& e) {
        EXPECT_EQ(
            e.message(),
            q("DefaultInterface が NULL です。コンポーネントはサーバーに接続できませんでした。"
              "操作を始める前に 'Connect' または 'ConnectTo' を呼ぶ必要があります。"));
        EXPECT_EQ(e.className(), q("EAssertionFailed"));
    }
}

// ScriptedMarcServer overrides none of these four members, so the calls reach the defaults of the
// interface, which throw. A method, a setter and getters are each tried.
TEST(SearchMarcProxy, MembersAServerDoesNotOfferReportNotSupported) {
    auto server = std::make_shared<ScriptedMarcServer>();
    TSearchMARC proxy;
    proxy.ConnectTo(server);
    EXPECT_THROW(proxy.MoveNextMARC(), OleError);
    EXPECT_THROW(proxy.setg251aFLG(QVariant(1)), OleError);
    EXPECT_THROW(proxy.getgx02f(), OleError);
    EXPECT_THROW(proxy.getEOFMARC(), OleError);
}

// The stand-in server, reached the way the lookup reaches it: the default registration and
// the family's Windows name of the database.
struct LocalServerTest : ::testing::Test {
    // Declared before the proxy and so destroyed after it: the proxy lets go of its server while
    // the folder still exists.
    DataFolder folder;
    TSearchMARC proxy;

    // The name must be set before connecting, as the server opens the database it was told of.
    // C:\jbox\ksno.mdb is found at drive_c/jbox/ksno.mdb in the folder.
    void connect(const char* name = "C:\\jbox\\ksno.mdb") {
        proxy.setConStrMDB(QVariant(q(name)));
        proxy.ConnectionMARC();
    }
    // Runs one search by ISBN and returns the number of records. It expects error number 0, so a
    // test of a failing search has to make the calls itself.
    int search(const char* key) {
        proxy.setg010a(QVariant(q(key)));
        proxy.RecordsetMARC();
        EXPECT_EQ(proxy.getDLLERRNUMBER(), 0) << proxy.getDLLERRDESCRIPTION().toStdString();
        return proxy.getRecordCountMARC().toInt();
    }
};

TEST_F(LocalServerTest, FindsRecordsByIsbn10AndAnswersTheirSubfields) {
    MarcFile marc(folder.file(q("drive_c/jbox/ksno.mdb")));
    marc.add({{"g001", q("J1")},
              {"g010a", q("4003101014")},
              {"g251a", q("こころ")},
              {"g677a", q("913.6")},
              {"g7513", q("x")}});
    // Two records share one ISBN, so a single search has to return both and MoveNextMARC has to
    // step between them.
    marc.add({{"g010a", q("4806310670")}, {"g251a", q("一")}});
    marc.add({{"g010a", q("4806310670")}, {"g251a", q("二")}});
    connect();

    ASSERT_EQ(search("4003101014"), 1);
    EXPECT_EQ(proxy.getg001(), QVariant(q("J1")));
    EXPECT_EQ(proxy.getg251a(), QVariant(q("こころ")));
    EXPECT_EQ(proxy.getg677a(), QVariant(q("913.6")));
    EXPECT_EQ(proxy.getg7513(), QVariant(q("x")));
    // A subfield the record lacks is Empty, never Null.
    EXPECT_FALSE(proxy.getg251b().isValid());
    EXPECT_EQ(proxy.getEOFMARC(), VARIANT_FALSE);
    // With one record found, a single step passes the end: EOF turns true and reading a subfield
    // then throws instead of answering Empty.
    proxy.MoveNextMARC();
    EXPECT_EQ(proxy.getEOFMARC(), VARIANT_TRUE);
    EXPECT_THROW(proxy.getg251a(), OleError);

    ASSERT_EQ(search("4806310670"), 2);
    EXPECT_EQ(proxy.getg251a(), QVariant(q("一")));
    proxy.MoveNextMARC();
    EXPECT_EQ(proxy.getg251a(), QVariant(q("二")));
    // One digit short of the stored 4003101014: the key must match the whole value, not its
    // beginning.
    EXPECT_EQ(search("400310101"), 0);
    EXPECT_EQ(search("0000000000"), 0);

    // Searches again so that one record is open; otherwise the 0 after CloseMARC could be left
    // from the search before.
    search("4003101014");
    proxy.CloseMARC();
    EXPECT_EQ(proxy.getRecordCountMARC().toInt(), 0);
}

TEST_F(LocalServerTest, ColumnsTheTableLacksReadAsEmptyAndNamesIgnoreCase) {
    QDir().mkpath(folder.file(q("drive_c/JBox")));
    Connection c(q("c"), q("SQLite"), {q("SQLite.ForceCreateDatabase=True")});
    // The folder, file and first column are spelled in another case than the server asks for. On a
    // file system that tells case apart, the path is found just if the lookup ignores case.
    c.setDatabase(folder.file(q("drive_c/JBox/KSNO.MDB")));
    c.execute(q("CREATE TABLE marc (G010A TEXT, g251a TEXT); "
                "INSERT INTO marc VALUES ('123456789X', 'ぐりとぐら')"));
    connect();
    ASSERT_EQ(search("123456789X"), 1);
    EXPECT_EQ(proxy.getg251a(), QVariant(q("ぐりとぐら")));
    // The table has no column g677a at all, and that reads as Empty, the same as a column without
    // a value.
    EXPECT_FALSE(proxy.getg677a().isValid());
}

// Tries one path in successive states: no file, a file that is no database, and a database without
// the table marc. An empty name comes last. All must fail at connecting, before a search is made.
TEST_F(LocalServerTest, ConnectingToAMissingOrUnreadableDatabaseFails) {
    const QString file = folder.file(q("drive_c/jbox/ksno.mdb"));
    EXPECT_THROW(connect(), OleError) << "no file";

    QDir().mkpath(folder.file(q("drive_c/jbox")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes without the SQLite header, so the file exists but cannot be read as a database.
    f.write(QByteArray(4096, 'x'));
    f.close();
    EXPECT_THROW(connect(), OleError) << "not a database";

    // The unreadable file has to go first, or the database for the next state could not be created
    // under the same name.
    QFile::remove(file);
    Connection c(q("c"), q("SQLite"), {q("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    c.execute(q("CREATE TABLE other (g010a TEXT)"));
    c.close();
    EXPECT_THROW(connect(), OleError) << "no table marc";

    EXPECT_THROW(connect(""), OleError) << "no name";
}

// A failing search does not throw, unlike a failing connection. RecordsetMARC returns normally and
// the caller learns of the failure from the error number and text.
TEST_F(LocalServerTest, ASearchThatFailsAnswersAnErrorNumberAndText) {
    TSearchMARC unconnected;
    // Setting the key works without ConnectionMARC; the failure shows when the record set is
    // opened.
    unconnected.setg010a(QVariant(q("4003101014")));
    unconnected.RecordsetMARC();
    EXPECT_NE(unconnected.getDLLERRNUMBER(), 0);
    EXPECT_FALSE(unconnected.getDLLERRDESCRIPTION().isEmpty());

    QDir().mkpath(folder.file(q("drive_c/jbox")));
    Connection c(q("c"), q("SQLite"), {q("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(folder.file(q("drive_c/jbox/ksno.mdb")));
    // The table marc exists, so connecting succeeds; it lacks g010a, so the search on that column
    // is what fails.
    c.execute(q("CREATE TABLE marc (isbn TEXT)"));
    connect();
    proxy.setg010a(QVariant(q("4003101014")));
    proxy.RecordsetMARC();
    EXPECT_NE(proxy.getDLLERRNUMBER(), 0);
    // The text is SQLite's own message, passed on as it is, and the count stays 0 so that no
    // record seems to be found.
    EXPECT_EQ(proxy.getDLLERRDESCRIPTION(), q("no such column: g010a"));
    EXPECT_EQ(proxy.getRecordCountMARC().toInt(), 0);
}

} // namespace
