#pragma once

#include "data/Sqlite.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class DataSet;

// A database connection as the family configures it: a provider chosen by name, provider
// options set by name ("SQLite.ForceCreateDatabase=True"), a database file, and opening on
// the first statement. Only the SQLite provider can be opened here; the others are kept as
// configuration.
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

    // The database as the family names it (Windows spelling allowed). Changing it closes an
    // open connection.
    const QString& database() const { return database_; }
    void setDatabase(const QString& database);
    // The local file that database() resolves to.
    QString databaseFile() const;

    // Other settings that only server providers use.
    QString server, userName, password;
    int port = 0;
    bool autoCommit = true;
    bool loginPrompt = false;

    bool connected() const { return bool(db_); }
    void open();
    void close();

    // The open handle, opening the connection first when it is closed.
    sqlite3* handle();

    // Runs every statement of `sql`; named parameters are bound from `params` by name.
    void execute(const QString& sql, const QVariantHash& params = {});
    qint64 lastInsertRowId();
    int changes();

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    // A prepared statement kept for reuse on this connection (cleared when it closes).
    Statement& cached(const QString& sql);

    // Data sets on this connection, closed when it closes.
    void attach(DataSet* dataSet);
    void detach(DataSet* dataSet);

    // How long a statement waits for another program's lock before it fails.
    static constexpr int BusyTimeoutMs = 3000;

private:
    bool optionIsTrue(const QString& key) const;

    QString name_;
    QString provider_;
    QStringList options_;
    QString database_;
    SqliteHandle db_;
    bool inTransaction_ = false;
    std::unordered_map<std::string, std::unique_ptr<Statement>> cache_;
    std::vector<DataSet*> dataSets_;
};

// Anything that lives on a connection and has to close with it.
class DataSet {
public:
    virtual ~DataSet() = default;
    virtual void close() = 0;
    virtual bool active() const = 0;
};
