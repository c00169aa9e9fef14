/*
 * Gives SQLite files and MariaDB servers one interface, opened on first use. Calls that need the
 * database go through open(), which leaves exactly one of db_ and server_ set; the rest of the
 * code branches on which one it is. Attached data sets, cached statements, table names and the
 * transaction flag belong to that opening, and close() clears them before the handle goes. One
 * thread uses the connection; cancel() is the exception, and sessionMutex_ guards server_ against
 * it.
 */
#include "data/Connection.h"

#include "data/DbError.h"
#include "data/MariaSession.h"
#include "data/MariaStatement.h"
#include "platform/WinPath.h"
#include "util/OnOff.h"

#include <QFileInfo>
#include <algorithm>

Connection::Connection(QString name, QString provider, QStringList options)
    : name_(std::move(name)), provider_(std::move(provider)), options_(std::move(options)) {}

Connection::~Connection() {
    // Data sets are members of the same owner and may already be gone; only drop the handle.
    dataSets_.clear();
    cache_.clear();
    db_.reset();
    // The session is moved out under the lock but destroyed after it is released, so a cancel()
    // from another thread does not wait for the teardown. close() does the same.
    std::unique_ptr<MariaSession> session;
    {
        const std::lock_guard lock(sessionMutex_);
        session = std::move(server_);
    }
}

// The comparison is exact although providers are matched without regard to case elsewhere, so
// going from "mysql" to "MySQL" also closes an open connection.
void Connection::setProvider(const QString& provider) {
    if (provider != provider_)
        close();
    provider_ = provider;
}

// The "=" in the prefix keeps "MySQL.TLS" from matching "MySQL.TLSCA=...". An option that was
// never set gives a null string.
QString Connection::option(const QString& key) const {
    const QString prefix = key + u'=';
    for (const QString& o : options_)
        if (o.startsWith(prefix, Qt::CaseInsensitive))
            return o.mid(prefix.size());
    return QString();
}

// An existing option is replaced in its place, so the order stays. Options are read while opening;
// a change on an open connection waits for the next opening.
void Connection::setOption(const QString& key, const QString& value) {
    const QString prefix = key + u'=';
    for (QString& o : options_) {
        if (o.startsWith(prefix, Qt::CaseInsensitive)) {
            o = prefix + value;
            return;
        }
    }
    options_.append(prefix + value);
}

bool Connection::optionIsTrue(const QString& key) const {
    return option(key).compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
}

void Connection::setDatabase(const QString& database) {
    if (database == database_)
        return;
    close();
    database_ = database;
}

QString Connection::databaseFile() const {
    return winpath::resolve(database_);
}

void Connection::useServer(const QString& host, int portNo, const QString& user,
                           const QString& pw) {
    // Closed here as well, because setProvider() leaves the connection open when the provider is
    // already "MySQL". The database name is kept.
    close();
    setProvider(QStringLiteral("MySQL"));
    server = host;
    port = portNo;
    userName = user;
    password = pw;
}

bool Connection::isServer() const {
    return provider_.compare(QStringLiteral("MySQL"), Qt::CaseInsensitive) == 0;
}

// Costs little when already open, so the other methods call it freely. After a lost session it
// throws once, and the next call connects again, so work that was under way does not carry on
// unnoticed in a new session.
void Connection::open() {
    if (server_ && server_->lost()) {
        // Data sets on a dropped session hold nothing true any more: they close here, in one
        // place, and the use after this reconnects.
        close();
        throw ConnectionLost(
            QStringLiteral("接続 '%1' のサーバーとの接続が切れました。").arg(name_));
    }
    if (connected())
        return;
    if (isServer())
        openServer();
    else if (provider_.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) == 0)
        openFile();
    else
        throw DbError(
            QStringLiteral("プロバイダ '%1' はこの環境では使用できません。").arg(provider_));
}

void Connection::openServer() {
    MariaSession::Settings s;
    s.host = server;
    s.port = port;
    s.user = userName;
    s.password = password;
    s.database = database_;
    // An option that is missing or not a number arrives as 0.
    s.connectTimeoutSec = option(QStringLiteral("MySQL.ConnectionTimeout")).toInt();
    s.ioTimeoutSec = option(QStringLiteral("MySQL.ReadTimeout")).toInt();
    // TLS unless turned off by name; the session refuses that for a server elsewhere.
    const QString tls = option(QStringLiteral("MySQL.TLSVerify"));
    // Empty or blank means on and "False" means off, but a misspelling such as "Flase" throws
    // instead of quietly choosing either.
    const std::optional<bool> tlsOn = parseOnOff(tls);
    if (!tls.trimmed().isEmpty() && !tlsOn)
        throw DbError(
            QStringLiteral("接続 '%1' のオプション MySQL.TLSVerify の値「%2」は使えません。")
                .arg(name_, tls));
    s.tls = tlsOn.value_or(true);
    s.tlsCa = option(QStringLiteral("MySQL.TLSCA"));
    s.tlsFingerprint = option(QStringLiteral("MySQL.TLSFingerprint"));
    s.autoCommit = autoCommit;
    if (cancelled_)
        throw ConnectionLost(QStringLiteral("接続 '%1' は打ち切られました。").arg(name_));
    // Connecting can take long, so it happens before the lock is taken and cancel() is not held
    // up. The flag is then tested again under the lock: a cancel() before that point is seen here,
    // and a later one finds server_ set and ends its call.
    auto session = std::make_unique<MariaSession>(s);
    const std::lock_guard lock(sessionMutex_);
    if (cancelled_) // while connecting: the session is not used
        throw ConnectionLost(QStringLiteral("接続 '%1' は打ち切られました。").arg(name_));
    server_ = std::move(session);
}

// Holding the lock keeps the owner's thread from taking the session away while it is being
// cancelled. Nothing sets the flag back, so this connection opens no server again.
void Connection::cancel() noexcept {
    const std::lock_guard lock(sessionMutex_);
    cancelled_ = true;
    if (server_)
        server_->cancel();
}

void Connection::openFile() {
    if (database_.isEmpty())
        throw DbError(QStringLiteral("接続 '%1' のデータベースが設定されていません。").arg(name_));

    const QString file = databaseFile();
    // Option "SQLite.OneThread=True": a connection that only ever one thread uses at a time,
    // which then reads a column without taking the connection's lock (the results' own reading
    // of a million rows).
    const int mutex = optionIsTrue(QStringLiteral("SQLite.OneThread")) ? SQLITE_OPEN_NOMUTEX
                                                                       : SQLITE_OPEN_FULLMUTEX;
    int flags = SQLITE_OPEN_READWRITE | mutex;
    // Option "SQLite.ReadOnly=True": a file this program only reads (the library, for the
    // results), never locked for writing nor given a journal.
    if (optionIsTrue(QStringLiteral("SQLite.ReadOnly")))
        flags = SQLITE_OPEN_READONLY | mutex;
    if (optionIsTrue(QStringLiteral("SQLite.ForceCreateDatabase")))
        flags |= SQLITE_OPEN_CREATE;
    else if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("データベースファイルがありません: %1").arg(file));

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &raw, flags, nullptr);
    // Owned before rc is looked at, because SQLite usually hands out a handle even when opening
    // fails, and it must be closed too. The message below is made while that handle still exists.
    SqliteHandle handle(raw);
    if (rc != SQLITE_OK) {
        const QString message =
            QStringLiteral("データベースを開けません: %1 (%2)").arg(file, sqliteMessage(raw, rc));
        throw DbError(message);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    // Reading the schema proves the file is a database: SQLite opens anything lazily.
    char* err = nullptr;
    const int check =
        sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    sqlite3_free(err);
    if (check != SQLITE_OK)
        throw DbError(
            QStringLiteral("データベースを開けません: %1").arg(sqliteMessage(raw, check)));
    // Set only after every check has passed, so a failed opening leaves the connection closed.
    db_ = std::move(handle);
}

void Connection::close() {
    if (!connected())
        return;
    // Walks a copy, so a data set that detaches itself while closing does not upset the loop.
    for (DataSet* ds : std::vector<DataSet*>(dataSets_))
        if (ds->active())
            ds->close();
    // An unfinished transaction is rolled back, never committed, by closing. On a lost session
    // quietly() sends nothing.
    if (inTransaction_) {
        quietly("ROLLBACK");
        inTransaction_ = false;
    }
    // Statements first: they belong to the handle.
    cache_.clear();
    tableNames_.clear();
    db_.reset();
    std::unique_ptr<MariaSession> session;
    {
        const std::lock_guard lock(sessionMutex_);
        session = std::move(server_);
    }
}

void Connection::quietly(const char* sql) noexcept {
    if (db_) {
        sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr);
    } else if (server_ && !server_->lost()) {
        try {
            server_->query(QByteArray(sql));
        } catch (const std::exception&) {
        }
    }
}

// The pointer belongs to the connection and is good only until it closes.
sqlite3* Connection::handle() {
    open();
    if (!db_)
        throw DbError(
            QStringLiteral("接続 '%1' は SQLite のデータベースではありません。").arg(name_));
    return db_.get();
}

// Offset and tail count bytes of the UTF-8 text, not characters.
Statement Connection::prepare(const QByteArray& sql, int offset, int* tail) {
    open();
    if (server_)
        return Statement(MariaStatement::prepare(*server_, sql, offset, tail));
    return Statement(db_.get(), sql, offset, tail);
}

QString Connection::tableName(const QString& table) {
    open();
    if (!server_)
        return table; // SQLite finds any spelling
    // The names come from the database the session is in; with none chosen DATABASE() is NULL and
    // the list is empty. close() clears what was kept, since the next session may be another
    // server.
    return tableNames_.resolve(table, [this] {
        QStringList names;
        Statement st = prepare(QByteArrayLiteral(
            "SELECT TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
        while (st.step())
            names << st.column(0).toString();
        return names;
    });
}

TableLayout Connection::tableLayout(const QString& table) {
    open();
    if (server_)
        return server_->layout(tableName(table));
    TableLayout layout;
    layout.rowId = QStringLiteral("rowid");
    Statement info(db_.get(),
                   (QStringLiteral("PRAGMA table_info(") + quoteIdentifier(table) + u')').toUtf8());
    QString keyColumn, keyType;
    int keyColumns = 0;
    while (info.step()) {
        layout.columns.push_back({info.column(1).toString(), info.column(2).toString()});
        // Column 5 of table_info is the column's place in the primary key, 0 when it is not part
        // of it. A key over A and B counts 2 and a TEXT key fails the type test, so in both cases
        // rowIdColumn stays empty.
        if (info.column(5).toInt() > 0) {
            ++keyColumns;
            keyColumn = layout.columns.back().name;
            keyType = layout.columns.back().type;
        }
    }
    // A single INTEGER primary key is SQLite's alias of the row id.
    if (keyColumns == 1 && keyType.compare(QStringLiteral("INTEGER"), Qt::CaseInsensitive) == 0)
        layout.rowIdColumn = keyColumn;
    return layout;
}

// Each statement is prepared only after the one before has run, so it may use a table created just
// before it. When one fails, those before it stay done unless a transaction or savepoint takes
// them back.
void Connection::execute(const QString& sql, const QVariantHash& params) {
    const QByteArray utf8 = sql.toUtf8();
    int offset = 0;
    while (offset < utf8.size()) {
        int tail = 0;
        Statement st = prepare(utf8, offset, &tail);
        // Moved on before the test for an empty statement; otherwise a trailing comment would loop
        // for ever.
        offset = tail;
        if (!st)
            continue; // white space or a comment
        for (int i = 1; i <= st.parameterCount(); ++i) {
            // SQL names carry their marker and the keys of params do not: ":v" looks up "v".
            const QString pname = st.parameterName(i).mid(1);
            st.bind(i, params.value(pname));
        }
        // Stepped to the end so that the statement completes; rows it returns are dropped.
        while (st.step()) {
        }
    }
}

// To be asked right after the INSERT, as a later one on this connection replaces the value.
qint64 Connection::lastInsertRowId() {
    open();
    return server_ ? server_->lastInsertId : sqlite3_last_insert_rowid(db_.get());
}

int Connection::changes() {
    open();
    return server_ ? int(server_->changes) : sqlite3_changes(db_.get());
}

void Connection::startTransaction() {
    if (inTransaction_)
        throw DbError(QStringLiteral("トランザクションはすでに開始されています。"));
    // Opened first because the choice of statement below depends on server_.
    open();
    // BEGIN IMMEDIATE takes SQLite's write lock now, so another program's lock shows up here,
    // after waiting up to BusyTimeoutMs, and not halfway through the work.
    execute(server_ ? QStringLiteral("START TRANSACTION") : QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction_ = true;
}

void Connection::commit() {
    if (!inTransaction_)
        return;
    execute(QStringLiteral("COMMIT"));
    // Cleared only after COMMIT went through; if it throws, rollback() can still end the
    // transaction.
    inTransaction_ = false;
}

// Does not throw, so it can be called while another error is being handled.
void Connection::rollback() {
    if (!inTransaction_)
        return;
    inTransaction_ = false;
    quietly("ROLLBACK");
}

void Connection::allOrNothing(const std::function<void()>& work) {
    open();
    // A server outside a transaction commits every statement at once: a savepoint there
    // would hold nothing, so the work gets a transaction of its own.
    // Begun through startTransaction(), so that work nested in it sees the transaction.
    if (server_ && !inTransaction_) {
        startTransaction();
        try {
            work();
        } catch (...) {
            rollback();
            throw;
        }
        commit();
        return;
    }
    // On SQLite outside a transaction, the savepoint itself begins one and its release commits it;
    // inTransaction_ stays false meanwhile.
    execute(QStringLiteral("SAVEPOINT all_or_nothing"));
    try {
        work();
    } catch (...) {
        quietly("ROLLBACK TO SAVEPOINT all_or_nothing");
        // Rolling back to a savepoint leaves it standing, so it is released too; otherwise the
        // transaction it began on SQLite would stay open.
        quietly("RELEASE SAVEPOINT all_or_nothing");
        throw;
    }
    execute(QStringLiteral("RELEASE SAVEPOINT all_or_nothing"));
}

// The same text gives the same statement, reset for a new run, so a caller must finish with it
// before the text is asked for again. The reference ends with close().
Statement& Connection::cached(const QString& sql) {
    open();
    const std::string key = sql.toStdString();
    auto it = cache_.find(key);
    if (it == cache_.end())
        it = cache_.emplace(key, std::make_unique<Statement>(prepare(sql.toUtf8()))).first;
    it->second->reset();
    return *it->second;
}

// Attaching twice has no further effect. The pointers are not owned, so a data set has to detach
// before it is destroyed, or close() would call into it.
void Connection::attach(DataSet* dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void Connection::detach(DataSet* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}
