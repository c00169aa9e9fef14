/*
 * Turns a typed server login into checked settings, tries them against the server, and keeps them
 * in the local table head. parse() cleans the input; probe() goes from name and port to login,
 * database, library table and list tables, and returns the first step that fails with a text for
 * the user. store() and read() work on the same first row of head, so what one writes the other
 * finds. Server connections get their options from serverOnly(), with the database named
 * separately, which lets a wrong login be told from a missing database. A probe() that reaches the
 * list's tables leaves them on the server.
 */
#include "check/ServerSetup.h"

#include "check/ServerWorker.h"
#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/MariaSession.h"
#include "data/ServerCertificate.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <errmsg.h>
#include <memory>
#include <mysqld_error.h>
#include <netdb.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ServerSetup {

// read() and store() use PM2, HostName, portNo, UserName, UserPW and DataBaseName; the other
// columns stay NULL in a row made here. ID, as SQLite's INTEGER PRIMARY KEY, is the rowid that
// both order by.
const QString CreateHead = QStringLiteral(
    "CREATE TABLE head (ID INTEGER PRIMARY KEY AUTOINCREMENT, meisyou VARCHAR(100), "
    "daihyou VARCHAR(20), PostNo VARCHAR(15), jyusyo VARCHAR(100), tel VARCHAR(15), "
    "PM1 INTEGER, PM2 INTEGER, PM3 INTEGER, PM4 INTEGER, PM5 INTEGER, nendo INTEGER, "
    "PathName1 VARCHAR(100), PathName2 VARCHAR(100), Protect VARCHAR(10), date1 DATETIME, "
    "date2 DATETIME, kashisuu INTEGER, seito_No1 VARCHAR(5), seito_No2 VARCHAR(5), "
    "UserName VARCHAR(100), UserPW VARCHAR(100), HostName VARCHAR(100), portNo INTEGER, "
    "DataBaseName VARCHAR(100), PM6 INTEGER, PM7 INTEGER, PM8 INTEGER, PM9 INTEGER, "
    "PM10 INTEGER, PathName3 VARCHAR(100), PathName4 VARCHAR(100))");

namespace {

using Step = Result::Step;

// A head without columns counts as absent: read() then returns a default Place, and store()
// creates the table.
bool hasHead(Connection& hm) {
    return !hm.tableLayout(QStringLiteral("head")).columns.empty();
}

// Printable ASCII without blanks: what a login can be typed and stored as on every PC.
bool isPlainAscii(const QString& text, bool allowSpace) {
    // Checked per UTF-16 unit: kana, full-width letters and both halves of a surrogate pair lie
    // above 0x7e and fail, as do tabs and other control characters. Empty text passes, so a caller
    // that needs a value tests for that itself.
    for (const QChar c : text)
        if (c.unicode() > 0x7e || c.unicode() < (allowSpace ? 0x20 : 0x21))
            return false;
    return true;
}

// A port of 0 or less means the default one and is left out of the text, as is the default itself.
QString hostText(const Settings& s) {
    return s.port > 0 && s.port != DefaultPort
               ? QStringLiteral("%1（ポート %2）").arg(s.hostName).arg(s.port)
               : s.hostName;
}

// Whether something listens at host:port, tried on every address of the name within
// `timeoutSec`; the name or the port failing says which step failed.
std::optional<Result> reachable(const Settings& s, int timeoutSec) {
    // The zeroed family asks for IPv4 and IPv6 alike; the socket type keeps an address from being
    // listed once for each kind of socket.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray host = s.hostName.toUtf8(),
                     port = QByteArray::number(s.port > 0 ? s.port : DefaultPort);
    if (getaddrinfo(host.constData(), port.constData(), &hints, &found) != 0)
        return Result{Step::NameNotFound,
                      QStringLiteral("サーバー名「%1」が見つかりません。名前の綴りを確かめるか、"
                                     "サーバーのIPアドレス（例 192.168.1.10）を入力してください。")
                          .arg(s.hostName)};
    // Frees the address list on every way out, including the return from inside the loop.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, freeaddrinfo);
    bool refused = false;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        // Non-blocking, so that connect() comes back at once and poll() sets the limit of the wait
        // instead of the system's much longer one.
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        // A family this PC has no support for, such as IPv6 switched off, passes to the next
        // address instead of failing the test.
        if (fd < 0)
            continue;
        int error = 0;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd p{fd, POLLOUT, 0};
                // The wait counts for each address: with 5 seconds, a name with two silent
                // addresses takes about 10. A poll() that fails is treated like one that ran out
                // of time.
                error = poll(&p, 1, timeoutSec * 1000) == 1 ? 0 : ETIMEDOUT;
                socklen_t length = sizeof error;
                // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for
                // connected, ECONNREFUSED when nothing listens there.
                if (error == 0)
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            }
        }
        ::close(fd);
        // One address that accepts is enough. Nothing was sent; the login makes its own
        // connection.
        if (error == 0)
            return std::nullopt;
        // A refusal is remembered over silence, since it shows that a machine answered: IPv6
        // refused and IPv4 timed out gives Refused, not NoAnswer.
        refused = refused || error == ECONNREFUSED;
    }
    const QString where = QStringLiteral("サーバー %1 のポート %2")
                              .arg(s.hostName)
                              .arg(s.port > 0 ? s.port : DefaultPort);
    if (refused)
        return Result{Step::Refused,
                      where + QStringLiteral("は接続を拒否しました。サーバーで MariaDB が動いて"
                                             "いるか、ポートNoが正しいかを確かめてください。")};
    return Result{Step::NoAnswer,
                  where + QStringLiteral("から応答がありません。サーバーの電源とネットワーク、"
                                         "ファイアウォール、MariaDB がネットワークに公開されて"
                                         "いるか（bind-address）を確かめてください。")};
}

// Names no database, so opening the connection proves the login alone. Reads get twice the
// connection's time: 5 seconds to connect, 10 to read.
void serverOnly(Connection& c, const Settings& s, const Tls& tls, int timeoutSec) {
    c.useServer(s.hostName, s.port, s.userName, s.password);
    c.setOption(QStringLiteral("MySQL.ConnectionTimeout"), QString::number(timeoutSec));
    c.setOption(QStringLiteral("MySQL.ReadTimeout"), QString::number(timeoutSec * 2));
    c.setOption(QStringLiteral("MySQL.TLSVerify"),
                tls.verify ? QStringLiteral("True") : QStringLiteral("False"));
    c.setOption(QStringLiteral("MySQL.TLSCA"), tls.ca);
    c.setOption(QStringLiteral("MySQL.TLSFingerprint"), tls.fingerprint);
}

// These codes come from a user who is logged in but lacks a right. ER_ACCESS_DENIED_ERROR is left
// out because it refuses the login itself, which loginFailed() reports.
bool meansNoRights(unsigned code) {
    return code == ER_DBACCESS_DENIED_ERROR || code == ER_TABLEACCESS_DENIED_ERROR ||
           code == ER_COLUMNACCESS_DENIED_ERROR || code == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

// The message is searched too, so a failure that carries another code but speaks of SSL or TLS is
// still reported as one of encryption.
bool meansTls(const DbError& e) {
    return e.serverCode == CR_SSL_CONNECTION_ERROR ||
           e.message().contains(QStringLiteral("SSL"), Qt::CaseInsensitive) ||
           e.message().contains(QStringLiteral("TLS"), Qt::CaseInsensitive);
}

Result rightsMissing(const Settings& s, const DbError& e) {
    return {Step::RightsMissing,
            QStringLiteral("ユーザー %1 には、データベース「%2」で点検に必要な権限がありません"
                           "（図書データの読み取り、点検リストの作成と書き込み）。\n%3")
                .arg(s.userName, s.databaseName, e.message())};
}

// What a failure at login says, for the user.
Result loginFailed(const Settings& s, const DbError& e) {
    // Has to come before meansTls(): the server's refusal quotes the user name, so a user called
    // "tlsuser" would otherwise be told of an encryption problem.
    if (e.serverCode == ER_ACCESS_DENIED_ERROR)
        return {Step::LoginRefused,
                QStringLiteral("サーバー %1 はログインを拒否しました。ユーザーIDとパスワード、"
                               "そのユーザーがこのPCから接続を許されているかを確かめてください。")
                    .arg(hostText(s))};
    if (meansTls(e))
        return {Step::Tls, QStringLiteral("サーバー %1 と暗号化（TLS）した接続ができません。"
                                          "サーバーで TLS が有効か、証明書を確かめてください。\n%2")
                               .arg(hostText(s), e.message())};
    // For a host other than localhost the port has already accepted a connection here, so the
    // likely cause is another service listening on it.
    if (dynamic_cast<const ConnectionLost*>(&e))
        return {Step::NoAnswer,
                QStringLiteral("サーバー %1 はデータベースサーバーとして応答しません。"
                               "ポートNoが正しいかを確かめてください。\n%2")
                    .arg(hostText(s), e.message())};
    return {Step::Other, e.message()};
}

// The list's tables are made as the check window would make them, and their rights tried
// with statements that change nothing (no row, no number used up).
void tryListRights(Connection& c) {
    // The first statement refused throws, and probe() turns a missing right into RightsMissing.
    // Reading chkTBL is not tried here: the count that probe() takes afterwards does that.
    CreateListTables(c);
    const QString list = c.sqlTable(QStringLiteral("chkTBL")),
                  sent = c.sqlTable(QStringLiteral("chkSent"));
    c.execute(QStringLiteral("INSERT INTO %1(Book_ID) SELECT NULL FROM DUAL WHERE 1=0").arg(list));
    c.execute(QStringLiteral("DELETE FROM %1 WHERE 1=0").arg(list));
    c.execute(
        QStringLiteral("INSERT INTO %1(client, seq) SELECT '', 0 FROM DUAL WHERE 1=0").arg(sent));
}

qint64 countOf(Connection& c, const QString& table) {
    Statement st =
        c.prepare((QStringLiteral("SELECT COUNT(*) FROM ") + c.sqlTable(table)).toUtf8());
    return st.step() ? st.columnInt64(0) : 0;
}

} // namespace

Place read(Connection& hm) {
    Place place;
    if (!hasHead(hm))
        return place;
    // The lowest rowid is the row store() updates; further rows are ignored by both.
    Statement st = hm.prepare(QByteArrayLiteral(
        "SELECT PM2, HostName, portNo, UserName, UserPW, DataBaseName FROM head ORDER BY rowid "
        "LIMIT 1"));
    if (!st.step())
        return place;
    // The login is read whatever the kind, so one saved earlier is still offered while the list is
    // kept elsewhere.
    place.kind = int(st.columnInt64(0));
    place.server.hostName = st.column(1).toString();
    place.server.port = int(st.columnInt64(2));
    place.server.userName = st.column(3).toString();
    place.server.password = st.column(4).toString();
    place.server.databaseName = st.column(5).toString();
    return place;
}

void store(Connection& hm, const Place& place) {
    // Table, row and values belong together: a failure midway must not leave a new row with PM2 at
    // 0 and no login.
    hm.allOrNothing([&] {
        if (!hasHead(hm))
            hm.execute(CreateHead);
        qint64 row = 0;
        {
            // The inner block ends this SELECT before head is written to. A row of 0 afterwards
            // means the table is empty.
            Statement first =
                hm.prepare(QByteArrayLiteral("SELECT rowid FROM head ORDER BY rowid LIMIT 1"));
            if (first.step())
                row = first.columnInt64(0);
        }
        if (row == 0) {
            hm.execute(QStringLiteral("INSERT INTO head(PM2) VALUES (0)"));
            row = hm.lastInsertRowId();
        }
        QVariantHash values{{QStringLiteral("row"), row}, {QStringLiteral("kind"), place.kind}};
        QString sets = QStringLiteral("PM2=:kind");
        // For another kind the login columns are left as they are, so switching back to the server
        // finds the old login. Each name added to the statement needs its entry in values.
        if (place.kind == ServerKind) {
            const Settings& s = place.server;
            sets += QStringLiteral(", HostName=:host, portNo=:port, UserName=:user, "
                                   "UserPW=:password, DataBaseName=:database");
            values.insert(QStringLiteral("host"), s.hostName);
            values.insert(QStringLiteral("port"), s.port);
            values.insert(QStringLiteral("user"), s.userName);
            values.insert(QStringLiteral("password"), s.password);
            values.insert(QStringLiteral("database"), s.databaseName);
        }
        hm.execute(QStringLiteral("UPDATE head SET ") + sets + QStringLiteral(" WHERE rowid=:row"),
                   values);
    });
    // The file holds the login's password, so group and other users get no access. Done on each
    // store, after the file is sure to exist.
    QFile::setPermissions(hm.databaseFile(), QFile::ReadOwner | QFile::WriteOwner);
}

// Returns an empty string when all fields are good, otherwise the message for the first bad one.
// `out` is written only on success, so a caller's settings survive a failed attempt.
QString parse(const Typed& typed, Settings& out) {
    Settings s;
    s.hostName = typed.host.trimmed();
    if (s.hostName.isEmpty())
        return QStringLiteral("サーバー名を入力してください（例 192.168.1.10、library-server）。");
    // The colon admits IPv6 addresses; full-width digits and inner blanks are refused.
    static const QRegularExpression hostChars(QStringLiteral("^[A-Za-z0-9.:_-]{1,253}$"));
    if (!hostChars.match(s.hostName).hasMatch())
        return QStringLiteral("サーバー名に使えない文字があります。半角の英数字と「.」「-」で"
                              "入力してください（例 192.168.1.10、library-server）。");

    const QString port = typed.port.trimmed();
    if (port.isEmpty()) {
        s.port = DefaultPort;
    } else {
        bool ok = false;
        s.port = port.toInt(&ok);
        static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
        // toInt() alone would take "+3306" as 3306, so the digits are matched as well. A number
        // too large for int, such as 99999999999, clears ok.
        if (!ok || !digits.match(port).hasMatch() || s.port < 1 || s.port > 65535)
            return QStringLiteral("ポートNoは 1 から 65535 までの半角の数字で入力してください"
                                  "（ふつうは 3306）。");
    }

    s.userName = typed.user.trimmed();
    if (s.userName.isEmpty())
        return QStringLiteral("ユーザーIDを入力してください。");
    if (!isPlainAscii(s.userName, false) || s.userName.contains(u'\'') ||
        s.userName.contains(u'"') || s.userName.contains(u'`') || s.userName.size() > 80)
        return QStringLiteral("ユーザーIDは半角の英数字と記号（引用符と空白を除く）で、"
                              "80文字までで入力してください。");

    s.password = typed.password; // as typed: blanks may belong to it
    // An empty password passes, for accounts that have none.
    if (!isPlainAscii(s.password, true) || s.password.size() > 100)
        return QStringLiteral("パスワードには半角の英数字と記号だけが使えます（全角の文字、かな、"
                              "漢字は使えません。100文字まで）。");

    s.databaseName = typed.database.trimmed();
    // 64 characters is MariaDB's own limit for a database name.
    static const QRegularExpression databaseChars(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    if (s.databaseName.isEmpty())
        return QStringLiteral("データベース名を入力してください（例 bookcheck）。");
    if (!databaseChars.match(s.databaseName).hasMatch())
        return QStringLiteral("データベース名は半角の英数字と「_」で、64文字までで入力してください"
                              "（空白や引用符は使えません）。");
    out = s;
    return QString();
}

Result probe(const Settings& s, const Tls& tls, int timeoutSec) {
    // "localhost" is the server's socket on this PC: there is no name or port to try.
    if (s.hostName.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) != 0)
        if (const std::optional<Result> failed = reachable(s, timeoutSec))
            return *failed;

    Connection c(QStringLiteral("setupProbe"));
    serverOnly(c, s, tls, timeoutSec);
    try {
        c.open(); // the server alone: the login
    } catch (const UntrustedCertificate& e) {
        // Shown to the user, who compares it with what the server's administrator printed.
        return {Step::Certificate, e.message(), e.fingerprint, e.pinned, e.server};
    } catch (const DbError& e) {
        return loginFailed(s, e);
    }
    c.setDatabase(s.databaseName);
    try {
        c.open();
    } catch (const DbError& e) {
        // MariaDB says this only to a user with rights on that name; one without gets an access
        // error even if the database does not exist, and so ends in RightsMissing.
        if (e.serverCode == ER_BAD_DB_ERROR)
            return {
                Step::DatabaseMissing,
                QStringLiteral("ログインはできました。データベース「%1」がサーバーにありません。")
                    .arg(s.databaseName)};
        if (meansNoRights(e.serverCode))
            return rightsMissing(s, e);
        return loginFailed(s, e);
    }
    try {
        const TableLayout book = c.tableLayout(QStringLiteral("Book"));
        const bool hasKey =
            std::any_of(book.columns.begin(), book.columns.end(), [](const auto& col) {
                return col.name.compare(QStringLiteral("BOOK_ID"), Qt::CaseInsensitive) == 0;
            });
        // Checked before tryListRights(), so that no list tables are made in a database that holds
        // no library. A Book without BOOK_ID counts as none.
        if (!hasKey)
            return {Step::LibraryMissing,
                    QStringLiteral("データベース「%1」に図書データ（図書のテーブル Book）が"
                                   "ありません。図書データをサーバーへ送ってから、もう一度"
                                   "テストしてください。")
                        .arg(s.databaseName)};
        const qint64 books = countOf(c, QStringLiteral("Book"));
        // Comes before the count of chkTBL, which may not exist until now.
        tryListRights(c);
        const qint64 scans = countOf(c, QStringLiteral("chkTBL"));
        return {Step::Ok,
                QStringLiteral("接続できました。図書データ %1 冊、共有の点検リスト %2 件。")
                    .arg(books)
                    .arg(scans)};
    } catch (const DbError& e) {
        if (meansNoRights(e.serverCode))
            return rightsMissing(s, e);
        // A connection that drops during these statements is sorted like one at login and ends as
        // NoAnswer, unless its text speaks of TLS.
        return loginFailed(s, e);
    }
}

// The fingerprint is kept per host and port, so accepting one server's certificate says nothing
// about another port of the same host.
Tls tlsFor(const AppSettings& settings, const Settings& s) {
    return {settings.switchValue(AppSettings::ServerTlsVerify),
            settings.value(AppSettings::ServerTlsCa),
            settings.value(AppSettings::serverFingerprintKey(s.hostName, s.port))};
}

// Gives a connection the same options probe() tried, so a login that passed there behaves alike in
// use.
void configure(Connection& c, const Settings& s, const Tls& tls, int timeoutSec) {
    serverOnly(c, s, tls, timeoutSec);
    c.setDatabase(s.databaseName);
}

void createDatabase(const Settings& s, const Tls& tls, int timeoutSec) {
    Connection c(QStringLiteral("setupCreate"));
    // No database is set, since the one wanted may not exist yet. Errors go to the caller as
    // DbError.
    serverOnly(c, s, tls, timeoutSec);
    // An existing database is left untouched, its character set included. An identifier cannot be
    // bound as a parameter, hence the quoting.
    c.execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") +
              backtickIdentifier(s.databaseName) +
              QStringLiteral(" CHARSET utf8mb4 COLLATE utf8mb4_unicode_ci"));
}

} // namespace ServerSetup
