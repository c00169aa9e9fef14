// Setting a PC up for a shared check list: what the dialog accepts, how the choice is stored in
// the family's settings table, and which step of the connection test fails, against a real
// server (Debian's mariadbd) on loopback.
#include "DataFolder.h"
#include "MariaDbServer.h"
#include "SampleDatabases.h"
#include "SharedListSetup.h"
#include "check/ServerSetup.h"
#include "data/Connection.h"

#include <QFile>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Step = ServerSetup::Result::Step;

// A loopback socket that takes connections and never says a word, or (listening false) a port
// where nothing listens.
class Loopback {
public:
    // Both modes bind first: the zeroed address leaves sin_port at 0, so the kernel picks a free
    // port, and getsockname reads back which one. With listening false the socket is then closed,
    // so a connection to that port is refused at once.
    explicit Loopback(bool listening) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
        // The port is stored in network byte order. Without ntohs, a little-endian machine would
        // read 3306 (0x0CEA) as 59916 (0xEA0C).
        port_ = ntohs(a.sin_port);
        if (listening) {
            // Nothing calls accept. The kernel completes the handshake from the backlog, so a
            // client connects and then waits for a greeting that does not come.
            listen(fd_, 4);
        } else {
            close(fd_);
            // The destructor closes only descriptors of 0 and up. Keeping the old number would
            // close it a second time, perhaps after the process had reused it for something else.
            fd_ = -1;
        }
    }
    ~Loopback() {
        if (fd_ >= 0)
            close(fd_);
    }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// The braces fill Settings by position: host, user, password, port, database. Three of the
// neighbours are strings, so a swapped pair would still compile.
ServerSetup::Settings loginOf(const MariaDbServer& server, const QString& database) {
    return {server.host(), MariaDbServer::user(), MariaDbServer::password(), server.port(),
            database};
}

TEST(ServerSetupInput, WhatCannotBeUsedIsSaidAndNothingIsTaken) {
    // The blanks around the host and the empty port are deliberate: parse has to trim the first
    // and put 3306 for the second. The blank inside the password must survive as typed.
    const ServerSetup::Typed good{QStringLiteral(" 192.168.1.10 "), QString(),
                                  QStringLiteral("librarian"), QStringLiteral("p@ss w0rd!"),
                                  QStringLiteral("school_lib")};
    ServerSetup::Settings s;
    // An empty message means accepted, and only then is the second argument filled.
    EXPECT_EQ(ServerSetup::parse(good, s), QString());
    EXPECT_EQ(s, (ServerSetup::Settings{QStringLiteral("192.168.1.10"), QStringLiteral("librarian"),
                                        QStringLiteral("p@ss w0rd!"), 3306,
                                        QStringLiteral("school_lib")}));

    struct Bad {
        const char* what;
        ServerSetup::Typed typed;
        const char* says;
    };
    // Each case is the good input with one field changed, so the message can only be about that
    // field.
    auto with = [&](auto change) {
        ServerSetup::Typed t = good;
        change(t);
        return t;
    };
    // The numbers sit just outside the limits: ports 0 and 65536 around the valid 1 to 65535, and
    // a name of 65 characters where MariaDB allows 64. The signed port is refused although the
    // number behind the sign is valid.
    const Bad cases[] = {
        {"empty host", with([](auto& t) { t.host = QStringLiteral("  "); }), "サーバー名を入力"},
        {"host with a blank", with([](auto& t) { t.host = QStringLiteral("my server"); }),
         "使えない文字"},
        {"port not a number", with([](auto& t) { t.port = QStringLiteral("33o6"); }), "ポートNo"},
        {"port 0", with([](auto& t) { t.port = QStringLiteral("0"); }), "ポートNo"},
        {"port too high", with([](auto& t) { t.port = QStringLiteral("65536"); }), "ポートNo"},
        {"port with a sign", with([](auto& t) { t.port = QStringLiteral("+3306"); }), "ポートNo"},
        {"empty user", with([](auto& t) { t.user = QString(); }), "ユーザーIDを入力"},
        {"user with a quote", with([](auto& t) { t.user = QStringLiteral("a'b"); }), "ユーザーID"},
        {"password in kana", with([](auto& t) { t.password = QStringLiteral("ぱすわーど"); }),
         "パスワード"},
        {"password in full-width letters",
         with([](auto& t) { t.password = QStringLiteral("ｐａｓｓ"); }), "パスワード"},
        {"empty database", with([](auto& t) { t.database = QString(); }), "データベース名を入力"},
        {"database with a quote", with([](auto& t) { t.database = QStringLiteral("lib`; DROP"); }),
         "データベース名"},
        {"database with a blank", with([](auto& t) { t.database = QStringLiteral("school lib"); }),
         "データベース名"},
        {"database too long", with([](auto& t) { t.database = QString(65, u'a'); }),
         "データベース名"},
    };
    for (const Bad& c : cases) {
        ServerSetup::Settings out;
        // A marker value: if parse wrote the host before it found the fault, the marker would be
        // gone.
        out.hostName = QStringLiteral("untouched");
        const QString message = ServerSetup::parse(c.typed, out);
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says)))
            << c.what << ": " << message.toStdString();
        EXPECT_EQ(out.hostName, QStringLiteral("untouched")) << c.what;
    }
}

// The columns of `table` in `c`, in order, with their declared types.
QStringList layoutOf(Connection& c, const QString& table) {
    QStringList columns;
    for (const TableLayout::Column& col : c.tableLayout(table).columns)
        columns << col.name + u' ' + col.type;
    return columns;
}

TEST(ServerSetupStore, MakesHeadInTheFamilysLayoutAndWritesTheFirstRowOnly) {
    DataFolder folder(false);
    Connection family(QStringLiteral("family"));
    createSettingsDatabase(folder.file(QStringLiteral("family.db3")));
    family.setDatabase(folder.file(QStringLiteral("family.db3")));

    // A settings file as this program makes it: no head at all.
    Connection hm(QStringLiteral("hm"), QStringLiteral("SQLite"),
                  {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    hm.setDatabase(folder.file(QStringLiteral("HM.db3")));
    // Reading must cope with a file that has no head table, giving kind 0 instead of an error.
    EXPECT_EQ(ServerSetup::read(hm).kind, 0);
    // Port 3307 differs from the default 3306, so a port that was lost and replaced by the default
    // would show.
    const ServerSetup::Place place{ServerSetup::ServerKind,
                                   {QStringLiteral("192.168.1.10"), QStringLiteral("librarian"),
                                    QStringLiteral("pw"), 3307, QStringLiteral("school_lib")}};
    ServerSetup::store(hm, place);
    // The expected layout is read from the family's table, not listed here, so name, type or order
    // that differs in any column fails.
    EXPECT_EQ(layoutOf(hm, QStringLiteral("head")), layoutOf(family, QStringLiteral("head")));
    // Two missing tables could also compare equal as empty lists; the count rules that out.
    EXPECT_EQ(layoutOf(hm, QStringLiteral("head")).size(), 32);
    EXPECT_EQ(ServerSetup::read(hm).server, place.server);
    // Compared with the bare number, because that is what lies in the file: renumbering ServerKind
    // would fail here.
    EXPECT_EQ(ServerSetup::read(hm).kind, 2);
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    // The mask keeps the group and other bits only. Mode 0600 leaves nothing and passes; 0640
    // leaves ReadGroup and fails.
    EXPECT_EQ(QFile::permissions(folder.file(QStringLiteral("HM.db3"))) & others,
              QFile::Permissions())
        << "it holds the password";

    // A head of the family's with rows: the first row only, its other fields kept; back to
    // this PC's files keeps the server fields for the next time.
    family.execute(QStringLiteral("INSERT INTO head(PM2, PathName1, meisyou) VALUES "
                                  "(0, 'C:\\Varov\\', 'A'), (0, 'D:\\', 'B')"));
    ServerSetup::store(family, place);
    // The server part is empty here. Were it written as given, it would wipe the host and port
    // stored one line above, which the checks below still expect.
    ServerSetup::store(family, {ServerSetup::FilesKind, {}});
    Statement rows = family.prepare(QByteArrayLiteral(
        "SELECT PM2, PathName1, meisyou, HostName, portNo FROM head ORDER BY rowid"));
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt64(0), 0);
    EXPECT_EQ(rows.column(1).toString(), QStringLiteral("C:\\Varov\\"));
    EXPECT_EQ(rows.column(2).toString(), QStringLiteral("A"));
    EXPECT_EQ(rows.column(3).toString(), QStringLiteral("192.168.1.10"));
    EXPECT_EQ(rows.columnInt64(4), 3307);
    ASSERT_TRUE(rows.step());
    // The INSERT named no HostName, so a null here shows that neither store reached this row.
    EXPECT_TRUE(rows.column(3).isNull()) << "the second row is left alone";
}

struct ServerSetupProbe : ::testing::Test {
    MariaDbServer& server = MariaDbServer::shared();
};

TEST_F(ServerSetupProbe, SaysWhichStepFailed) {
    const QString library = makeServerLibrary(server, 100);
    const QString empty = server.newDatabaseName();
    // This database exists but has no tables, which tells LibraryMissing apart from
    // DatabaseMissing.
    server.adminExec(QStringLiteral("CREATE DATABASE ") + empty);
    // A login that may read the library but not keep the list beside it.
    server.adminExec(QStringLiteral("CREATE USER 'reader'@'%' IDENTIFIED BY 'Rd-pw1';"
                                    "GRANT SELECT ON %1.* TO 'reader'@'%';")
                         .arg(library));
    // Both live to the end of the test, so the silent port keeps taking connections while the
    // cases run.
    const Loopback closed(false), silent(true);

    struct Case {
        const char* what;
        ServerSetup::Settings login;
        ServerSetup::Tls tls;
        Step step;
    };
    const ServerSetup::Settings ok = loginOf(server, library);
    auto with = [&](auto change) {
        ServerSetup::Settings s = ok;
        change(s);
        return s;
    };
    // Each case passes the steps before its own and fails at one. With a CA file that does not
    // vouch for the server the step is Tls; with no CA file it is Certificate, whether no
    // fingerprint or a different one was accepted before.
    const Case cases[] = {
        // A label longer than a name may have: refused by the resolver without asking anyone.
        {"name not found",
         with([](auto& s) { s.hostName = QString(64, u'a') + QStringLiteral(".invalid"); }),
         {},
         Step::NameNotFound},
        {"nothing on the port", with([&](auto& s) { s.port = closed.port(); }), {}, Step::Refused},
        {"no database server there",
         with([&](auto& s) { s.port = silent.port(); }),
         {},
         Step::NoAnswer},
        {"wrong password",
         with([](auto& s) { s.password = QStringLiteral("wrong"); }),
         {},
         Step::LoginRefused},
        {"certificate not trusted",
         ok,
         {true, QStringLiteral("/etc/ssl/certs/ca-certificates.crt")},
         Step::Tls},
        {"certificate not accepted yet", ok, {true, {}, {}}, Step::Certificate},
        {"certificate accepted before changed",
         ok,
         {true, {}, QStringLiteral("00:11:22:33")},
         Step::Certificate},
        {"no such database",
         with([](auto& s) { s.databaseName = QStringLiteral("nothing_here"); }),
         {},
         Step::DatabaseMissing},
        {"no library", with([&](auto& s) { s.databaseName = empty; }), {}, Step::LibraryMissing},
        {"may not keep the list",
         with([](auto& s) {
             // The reader's SELECT right gets the probe past the login, database and library
             // steps, so only the missing right to write is left to fail.
             s.userName = QStringLiteral("reader");
             s.password = QStringLiteral("Rd-pw1");
         }),
         {},
         Step::RightsMissing},
        {"all there", ok, {true, server.certificate()}, Step::Ok},
    };
    for (const Case& c : cases) {
        const ServerSetup::Result r = ServerSetup::probe(c.login, c.tls, 2);
        EXPECT_EQ(int(r.step), int(c.step)) << c.what << ": " << r.message.toStdString();
        EXPECT_FALSE(r.message.isEmpty()) << c.what;
        // Every string contains the empty one, so a case added with an empty password would fail
        // here.
        EXPECT_FALSE(r.message.contains(c.login.password)) << c.what;
    }
    // The 100 is the number of books given to makeServerLibrary above.
    EXPECT_TRUE(ServerSetup::probe(ok, {}, 2).message.contains(QStringLiteral("100 冊")));
}

TEST_F(ServerSetupProbe, AMissingDatabaseIsMadeInUtf8mb4) {
    const ServerSetup::Settings login = loginOf(server, server.newDatabaseName());
    // The name is new but nothing has been created under it; the test stops here if the database
    // already exists.
    ASSERT_EQ(int(ServerSetup::probe(login, {}, 2).step), int(Step::DatabaseMissing));
    ServerSetup::createDatabase(login, {}, 2);
    // The failing step moves on by one: the database is there now, but still without a library.
    EXPECT_EQ(int(ServerSetup::probe(login, {}, 2).step), int(Step::LibraryMissing));
    Connection c(QStringLiteral("check"));
    server.configure(c, login.databaseName);
    // This variable describes the connection's current database, so the connection must be
    // configured for the new one; with none selected it would give the server's default.
    Statement st = c.prepare(QByteArrayLiteral("SELECT @@character_set_database"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.column(0).toString(), QStringLiteral("utf8mb4"));
}

} // namespace
