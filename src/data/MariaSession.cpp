/*
 * Opens one connection to a MariaDB server, runs SQL on it and turns client library failures into
 * DbError or ConnectionLost. The constructor settles which certificate to expect, then connect()
 * sets the options, logs in and stores the handle only on success. After that query() runs
 * statements and discards their rows, rows() returns a result as text, and layout() uses rows() to
 * describe a table. Failures of statements go through fail(), which masks the password and marks a
 * dropped session. Probed fingerprints are shared by the sessions of the process, under a mutex.
 */
#include "data/MariaSession.h"

#include "data/DbError.h"
#include "data/ServerCertificate.h"
#include "data/Sqlite.h"

#include <errmsg.h>
#include <map>
#include <memory>
#include <mutex>
#include <mysql.h>
#include <mysqld_error.h>

namespace {

// Standard identifier quoting lets one statement text serve both engines; a 0 stored into an
// auto-increment key stays 0, as SQLite keeps it, instead of becoming a new number.
const char* const SessionSetup = "SET SESSION sql_mode=CONCAT_WS(',',NULLIF(@@SESSION.sql_mode,''),"
                                 "'ANSI_QUOTES,NO_AUTO_VALUE_ON_ZERO')";

// Separates errors that mean there is no usable connection, reported as ConnectionLost, from those
// of a single statement or login, such as a syntax error, which become a plain DbError.
bool meansServerGone(unsigned code) {
    switch (code) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR:
    case CR_UNKNOWN_HOST:
    case CR_SERVER_GONE_ERROR:
    case CR_SERVER_LOST:
    case CR_SERVER_LOST_EXTENDED:
    case ER_CONNECTION_KILLED:
    case ER_SERVER_SHUTDOWN:
        return true;
    default:
        return false;
    }
}

// The logins that never put the password on the wire: the server sends a challenge and the
// client answers with a hash or a signature of it.
const char* const ChallengeResponseOnly = "mysql_native_password,client_ed25519";

// The SHA-1 fingerprint of each SHA-256 fingerprint probed in this process, so that a server
// accepted once is not probed again for every connection.
class ProbedCertificates {
public:
    // Returns an empty array unless the remembered certificate still matches the accepted SHA-256.
    // When the accepted fingerprint in the settings changes, the old entry therefore no longer
    // counts and the server is probed again.
    QByteArray sha1For(const QString& server, const QString& sha256) {
        const std::lock_guard lock(mutex_);
        const auto it = known_.find(server);
        return it != known_.end() && sameFingerprint(it->second.sha256Text(), sha256)
                   ? it->second.sha1
                   : QByteArray();
    }
    void remember(const QString& server, const ServerCertificate& c) {
        const std::lock_guard lock(mutex_);
        known_[server] = c;
    }
    void forget(const QString& server) {
        const std::lock_guard lock(mutex_);
        known_.erase(server);
    }

private:
    std::mutex mutex_;
    std::map<QString, ServerCertificate> known_;
};

ProbedCertificates& probed() {
    static ProbedCertificates p;
    return p;
}

struct MysqlCloser {
    void operator()(MYSQL* m) const { mysql_close(m); }
};

struct ResultFree {
    void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

bool isIntegerType(const QString& type) {
    // A prefix is enough because the server reports types with width and sign, as in "bigint(20)
    // unsigned".
    for (const char* t : {"tinyint", "smallint", "mediumint", "int", "bigint"})
        if (type.startsWith(QLatin1String(t), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

MariaSession::MariaSession(const Settings& s) : password_(s.password) {
    // Also the key of the fingerprint cache, so the port is part of it: an empty host with port 0
    // gives "localhost:3306", and two servers on one host stay apart.
    const QString serverName = (s.host.isEmpty() ? QStringLiteral("localhost") : s.host) + u':' +
                               QString::number(s.port > 0 ? s.port : 3306);
    if (!s.tls && !isThisMachine(s.host))
        throw DbError(QStringLiteral("サーバー '%1' には暗号化 (TLS) なしでは接続しません。TLS を"
                                     "切れるのは、このPC上のサーバーだけです。")
                          .arg(serverName));
    // A certificate accepted before is probed once per process; when the server shows another
    // one since, the connector refuses it and the probe below tells which.
    for (bool probeAgain = false;; probeAgain = true) {
        // Stays empty without TLS or with a CA file; only the fingerprint mode fills it.
        QByteArray pin;
        if (s.tls && s.tlsCa.isEmpty()) {
            if (!probeAgain)
                pin = probed().sha1For(serverName, s.tlsFingerprint);
            if (pin.isEmpty()) {
                const ServerCertificate c =
                    probeServerCertificate(s.host, s.port, s.connectTimeoutSec);
                // Compared before anything is remembered, so only a certificate equal to the
                // accepted one enters the cache or becomes the pin. The exception carries both
                // fingerprints, the one shown and the one expected.
                if (!sameFingerprint(c.sha256Text(), s.tlsFingerprint))
                    throw UntrustedCertificate(
                        s.tlsFingerprint.isEmpty()
                            ? QStringLiteral("サーバー '%1' の証明書はまだ確かめられていません。")
                                  .arg(serverName)
                            : QStringLiteral(
                                  "サーバー '%1' の証明書が、以前に受け入れたものと違うため、"
                                  "接続しませんでした。")
                                  .arg(serverName),
                        serverName, c.sha256Text(), s.tlsFingerprint);
                probed().remember(serverName, c);
                pin = c.sha1;
            }
        }
        try {
            connect(s, serverName, pin.toHex());
            return;
        } catch (const DbError&) {
            // A second pass makes sense only if a pin was used, it was the first pass, and the
            // certificate was the reason for the refusal. The cached entry is then dropped and the
            // server probed anew: either the new certificate fails the comparison above, or its
            // pin is tried once. Any failure on the second pass ends the loop.
            if (pin.isEmpty() || probeAgain || !certificateRefused_)
                throw;
            probed().forget(serverName);
        }
    }
}

void MariaSession::connect(const Settings& s, const QString& serverName, const QByteArray& pin) {
    // Cleared for each attempt, since the constructor reads it after a failure to decide on a
    // retry.
    certificateRefused_ = false;
    // Owns the handle until login succeeds. A constructor that throws never runs the destructor,
    // so this pointer has to close it.
    std::unique_ptr<MYSQL, MysqlCloser> m(mysql_init(nullptr));
    if (!m)
        throw DbError(QStringLiteral("MariaDB の接続を準備できません。"));
    mysql_optionsv(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
    mysql_optionsv(m.get(), MYSQL_INIT_COMMAND, SessionSetup);
    mysql_optionsv(m.get(), MARIADB_OPT_RESTRICTED_AUTH, ChallengeResponseOnly);
    if (s.connectTimeoutSec > 0) {
        const unsigned timeout = unsigned(s.connectTimeoutSec);
        mysql_optionsv(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    }
    if (s.ioTimeoutSec > 0) {
        const unsigned timeout = unsigned(s.ioTimeoutSec);
        mysql_optionsv(m.get(), MYSQL_OPT_READ_TIMEOUT, &timeout);
        mysql_optionsv(m.get(), MYSQL_OPT_WRITE_TIMEOUT, &timeout);
    }
    const QByteArray ca = s.tlsCa.toUtf8();
    if (s.tls) {
        const my_bool on = 1;
        // Makes the login fail when the server offers no TLS, rather than continue unencrypted.
        mysql_optionsv(m.get(), MYSQL_OPT_SSL_ENFORCE, &on);
        if (!ca.isEmpty()) {
            mysql_optionsv(m.get(), MYSQL_OPT_SSL_CA, ca.constData());
            mysql_optionsv(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        } else {
            // Without a CA file the pin, the SHA-1 in hex digits, is what identifies the server.
            mysql_optionsv(m.get(), MARIADB_OPT_TLS_PEER_FP, pin.constData());
        }
    }

    const QByteArray host = s.host.toUtf8(), user = s.user.toUtf8(), password = s.password.toUtf8(),
                     database = s.database.toUtf8();
    // Found rows, not changed rows, count as affected, as SQLite counts them.
    if (!mysql_real_connect(m.get(), host.isEmpty() ? nullptr : host.constData(), user.constData(),
                            password.constData(),
                            database.isEmpty() ? nullptr : database.constData(), unsigned(s.port),
                            nullptr, CLIENT_FOUND_ROWS)) {
        // Code and text are copied out first, because they belong to the handle that the throw
        // closes.
        const unsigned code = mysql_errno(m.get());
        const QString error = QString::fromUtf8(mysql_error(m.get()));
        // The code alone covers other TLS failures too, so the message text has to show that the
        // certificate was the cause.
        certificateRefused_ = code == CR_SSL_CONNECTION_ERROR &&
                              error.contains(QStringLiteral("ertificate"), Qt::CaseInsensitive);
        QString message =
            QStringLiteral("サーバー '%1' に接続できません。\r\n%2")
                .arg(s.host.isEmpty() ? QStringLiteral("localhost") : s.host, scrub(error));
        if (code == CR_PLUGIN_NOT_ALLOWED)
            message +=
                QStringLiteral(
                    "\r\nサーバー '%1' が、パスワードそのものを送らせるログイン方式を求めたため、"
                    "ログインしませんでした。")
                    .arg(serverName);
        // Unlike in fail(), a TLS error at this stage remains a plain DbError: no session existed
        // that could have been lost.
        if (meansServerGone(code)) {
            ConnectionLost lost(message);
            lost.serverCode = code;
            throw lost;
        }
        DbError refused(message);
        refused.serverCode = code;
        throw refused;
    }
    mysql_autocommit(m.get(), s.autoCommit ? 1 : 0);
    // From here on the destructor closes the handle.
    mysql_ = m.release();
}

MariaSession::~MariaSession() {
    mysql_close(mysql_);
}

void MariaSession::cancel() noexcept {
    // Makes further reads and writes on the connection fail, including one in progress; the handle
    // itself still has to be closed by the destructor.
    mariadb_cancel(mysql_);
}

QString MariaSession::scrub(const QString& text) const {
    // Replacing an empty text would insert the asterisks between all characters.
    if (password_.isEmpty())
        return text;
    QString out = text;
    // Without regard to case: the server folds names it repeats, a database name for one.
    out.replace(password_, QStringLiteral("********"), Qt::CaseInsensitive);
    return out;
}

void MariaSession::fail(unsigned code, const char* text) {
    const QString message = scrub(QString::fromUtf8(text));
    // On an open session a broken TLS stream is a dropped connection too.
    if (meansServerGone(code) || code == CR_SSL_CONNECTION_ERROR) {
        // Set before the throw, so the session stays marked as lost however the exception is
        // handled.
        lost_ = true;
        ConnectionLost lost(message);
        lost.serverCode = code;
        throw lost;
    }
    DbError error(message);
    error.serverCode = code;
    throw error;
}

// Must directly follow the failed call, since the next client call overwrites the error it reads.
void MariaSession::failLast() {
    fail(mysql_errno(mysql_), mysql_error(mysql_));
}

void MariaSession::query(const QByteArray& sql) {
    if (mysql_real_query(mysql_, sql.constData(), sql.size()) != 0)
        failLast();
    int more = 0;
    // One call can yield several results, a stored procedure for example, and the connection takes
    // no new statement until all are fetched. mysql_next_result() gives 0 for another result, -1
    // for the end and a positive number for an error.
    do {
        std::unique_ptr<MYSQL_RES, ResultFree> result(mysql_store_result(mysql_));
        // No result and no columns means a statement that returns no rows. With several of them,
        // changes ends up with the count of the last. An id of 0 means none was generated, so
        // lastInsertId keeps its earlier value.
        if (!result && mysql_field_count(mysql_) == 0) {
            changes = qint64(mysql_affected_rows(mysql_));
            if (const my_ulonglong id = mysql_insert_id(mysql_))
                lastInsertId = qint64(id);
        }
        more = mysql_next_result(mysql_);
        if (more > 0)
            failLast();
    } while (more == 0);
}

// Takes one statement that returns rows; one without a result set ends in failLast().
std::vector<QStringList> MariaSession::rows(const QByteArray& sql) {
    if (mysql_real_query(mysql_, sql.constData(), sql.size()) != 0)
        failLast();
    std::unique_ptr<MYSQL_RES, ResultFree> result(mysql_store_result(mysql_));
    if (!result)
        failLast();
    std::vector<QStringList> out;
    const unsigned columns = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        QStringList values;
        // The lengths keep zero bytes inside a value. SQL NULL becomes a null QString, while an
        // empty value becomes an empty one that is not null.
        for (unsigned c = 0; c < columns; ++c)
            values << (row[c] ? QString::fromUtf8(row[c], qsizetype(lengths[c])) : QString());
        out.push_back(values);
    }
    return out;
}

// A table that does not exist gives an empty layout; other errors are thrown on.
TableLayout MariaSession::layout(const QString& table) {
    TableLayout out;
    const QByteArray name = quoteIdentifier(table).toUtf8();
    std::vector<QStringList> columns;
    try {
        columns = rows("SHOW FULL COLUMNS FROM " + name);
    } catch (const DbError&) {
        // Still the error of the failed SHOW, as no client call has come between.
        if (mysql_errno(mysql_) == ER_NO_SUCH_TABLE)
            return out;
        throw;
    }
    // Field, Type, Collation, Null, Key, Default, Extra, ...
    struct Column {
        QString name, type;
        bool notNull, visible;
    };
    // Includes invisible columns, because a hidden one may be the row's key. Pointers into this
    // vector are taken below, so it must not grow after this loop.
    std::vector<Column> all;
    for (const QStringList& c : columns) {
        const bool visible = !c[6].contains(QStringLiteral("INVISIBLE"), Qt::CaseInsensitive);
        all.push_back({c[0], c[1], c[3] == u"NO", visible});
        if (visible)
            out.columns.push_back({c[0], c[1]});
    }

    // Unique keys by name: Table, Non_unique, Key_name, Seq_in_index, Column_name, ...
    std::map<QString, QStringList> unique;
    // Collects the columns of each unique index. An index over two columns gets a list of two,
    // which rowIdOf() turns down.
    for (const QStringList& k : rows("SHOW INDEX FROM " + name))
        if (k[1] == u"0")
            unique[k[2]] << k[4];
    // A row is named for good by a single integer column that is the primary key or, failing
    // that, unique and never empty (the hidden row number of tables keyed otherwise).
    auto rowIdOf = [&](const QStringList& keyColumns, bool primary) -> const Column* {
        if (keyColumns.size() != 1)
            return nullptr;
        // A unique index admits several rows with NULL, so outside the primary key the column must
        // also be NOT NULL.
        for (const Column& c : all)
            if (c.name.compare(keyColumns[0], Qt::CaseInsensitive) == 0 && isIntegerType(c.type) &&
                (primary || c.notNull))
                return &c;
        return nullptr;
    };
    const Column* id = nullptr;
    if (const auto it = unique.find(QStringLiteral("PRIMARY")); it != unique.end())
        id = rowIdOf(it->second, true);
    // Reached when the primary key is missing or unsuitable, for instance one over two columns.
    // The map is sorted by index name, so the same indexes lead to the same choice each time.
    for (auto it = unique.begin(); !id && it != unique.end(); ++it)
        id = rowIdOf(it->second, false);
    if (!id)
        throw DbError(
            QStringLiteral("テーブル '%1' には行を識別できる整数のキーがありません。").arg(table));
    out.rowId = quoteIdentifier(id->name);
    // For a hidden key rowIdColumn stays empty while rowId still names it for use in statements.
    if (id->visible)
        out.rowIdColumn = id->name;
    return out;
}

// Doubling a backtick keeps it from ending the name early: a`b becomes `a``b`.
QString backtickIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'`', QStringLiteral("``"));
    return u'`' + quoted + u'`';
}
