#pragma once

#include "data/Sqlite.h"
#include "data/TableLayout.h"
#include "data/TableNames.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class DataSet;
class MariaSession;

// A database connection as the family configures it: a provider chosen by name, provider
// options set by name ("SQLite.ForceCreateDatabase=True"), a database, and opening on the
// first statement. Two providers open: "SQLite" (a file) and "MySQL" (a MariaDB server:
// `server`, `port`, `userName`, `password`, the database name, options "MySQL.ConnectionTimeout",
// "MySQL.ReadTimeout" (seconds, for reads and writes), "MySQL.TLSVerify" (on unless "False" and
// the like: TLS off, for a server on this PC only), "MySQL.TLSCA" (the authority the server's
// certificate must verify against), "MySQL.TLSFingerprint" (without an authority: the SHA-256
// fingerprint accepted for the server)). The others are kept as configuration.
class Connection {
public:
    explicit Connection(QString name, QString provider = QStringLiteral("SQLite"),
                        QStringList options = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const QString& name() const { return name_; }
    const QString& provider() const { return provider_; }
    void setProvider(const QString& provider);

    // Options in the order they were set, each "Name=Value".
    const QStringList& options() const { return options_; }
    QString option(const QString& key) const;
    void setOption(const QString& key, const QString& value);

    // The database as the family names it: a file (Windows spelling allowed), or the database
    // on the server, empty for the server alone. Changing it closes an open connection.
    const QString& database() const { return database_; }
    void setDatabase(const QString& database);
    // The local file that database() resolves to.
    QString databaseFile() const;

    // Other settings that only server providers use. The password goes to the server and
    // nowhere else: error texts have it removed.
    QString server, userName, password;
    int port = 0;
    bool autoCommit = true;
    bool loginPrompt = false;

    // Closes the connection and points it at a MariaDB server (provider "MySQL") with this login.
    void useServer(const QString& host, int portNo, const QString& user, const QString& pw);

    bool connected() const { return db_ || server_; }
    bool isServer() const;
    void open();
    void close();
    // From another thread: ends the server call this connection's thread is blocked in, and
    // refuses every later opening, so that an owner never waits for a server that stopped
    // answering. Nothing for a file.
    void cancel() noexcept;

    // The open SQLite handle, opening the connection first when it is closed. A server
    // connection has none: it throws.
    sqlite3* handle();

    // Prepares the first statement of `sql` from `offset` (null when only white space or
    // comments are left); `tail` receives where the next statement begins. Opens first.
    Statement prepare(const QByteArray& sql, int offset = 0, int* tail = nullptr);
    // Columns and row identity of a table; no columns when there is no such table.
    TableLayout tableLayout(const QString& table);
    // The name `table` is stored under, found without regard to case (a server may compare
    // names exactly); `table` itself when there is no such table yet. Statements that name a
    // table use sqlTable(), the stored name quoted.
    QString tableName(const QString& table);
    QString sqlTable(const QString& table) { return quoteIdentifier(tableName(table)); }

    // Runs every statement of `sql`; named parameters are bound from `params` by name.
    void execute(const QString& sql, const QVariantHash& params = {});
    qint64 lastInsertRowId();
    int changes();

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }
    // Runs `work` all or nothing: a savepoint inside a transaction, its own transaction
    // outside one.
    void allOrNothing(const std::function<void()>& work);

    // A prepared statement kept for reuse on this connection (cleared when it closes).
    Statement& cached(const QString& sql);

    // Data sets on this connection, closed when it closes.
    void attach(DataSet* dataSet);
    void detach(DataSet* dataSet);

    // How long a statement waits for another program's lock before it fails.
    static constexpr int BusyTimeoutMs = 3000;

private:
    bool optionIsTrue(const QString& key) const;
    void openFile();
    void openServer();
    // Ends a transaction or savepoint after a failure; errors are of no use any more.
    void quietly(const char* sql) noexcept;

    QString name_;
    QString provider_;
    QStringList options_;
    QString database_;
    SqliteHandle db_;
    std::unique_ptr<MariaSession> server_;
    std::mutex sessionMutex_; // server_ is set and reset under it, for cancel()
    std::atomic<bool> cancelled_ = false;
    bool inTransaction_ = false;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    std::vector<DataSet*> dataSets_;
    TableNames tableNames_; // of the open session
};

// Anything that lives on a connection and has to close with it.
class DataSet {
public:
    virtual ~DataSet() = default;
    virtual void close() = 0;
    virtual bool active() const = 0;
};
