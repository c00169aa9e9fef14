#include "data/Connection.h"

#include "data/DbError.h"
#include "platform/WinPath.h"

#include <QFileInfo>
#include <algorithm>

Connection::Connection(QString name, QString provider, QStringList options)
    : name_(std::move(name)), provider_(std::move(provider)), options_(std::move(options)) {}

Connection::~Connection() {
    // Data sets are members of the same owner and may already be gone; only drop the handle.
    dataSets_.clear();
    cache_.clear();
    db_.reset();
}

void Connection::setProvider(const QString& provider) {
    if (provider != provider_)
        close();
    provider_ = provider;
}

QString Connection::option(const QString& key) const {
    const QString prefix = key + u'=';
    for (const QString& o : options_)
        if (o.startsWith(prefix, Qt::CaseInsensitive))
            return o.mid(prefix.size());
    return QString();
}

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

void Connection::open() {
    if (db_)
        return;
    if (provider_.compare(QStringLiteral("SQLite"), Qt::CaseInsensitive) != 0)
        throw DbError(QStringLiteral("プロバイダ '%1' はこの環境では使用できません。").arg(provider_));
    if (database_.isEmpty())
        throw DbError(QStringLiteral("接続 '%1' のデータベースが設定されていません。").arg(name_));

    const QString file = databaseFile();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX;
    if (optionIsTrue(QStringLiteral("SQLite.ForceCreateDatabase")))
        flags |= SQLITE_OPEN_CREATE;
    else if (!QFileInfo(file).isFile())
        throw DbError(QStringLiteral("データベースファイルがありません: %1").arg(file));

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &raw, flags, nullptr);
    SqliteHandle handle(raw);
    if (rc != SQLITE_OK) {
        const QString message = QStringLiteral("データベースを開けません: %1 (%2)")
                                    .arg(file, sqliteMessage(raw, rc));
        throw DbError(message);
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, BusyTimeoutMs);
    // Reading the schema proves the file is a database: SQLite opens anything lazily.
    char* err = nullptr;
    const int check = sqlite3_exec(raw, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &err);
    sqlite3_free(err);
    if (check != SQLITE_OK)
        throw DbError(QStringLiteral("データベースを開けません: %1").arg(sqliteMessage(raw, check)));
    db_ = std::move(handle);
}

void Connection::close() {
    if (!db_)
        return;
    for (DataSet* ds : std::vector<DataSet*>(dataSets_))
        if (ds->active())
            ds->close();
    if (inTransaction_) {
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        inTransaction_ = false;
    }
    cache_.clear();
    db_.reset();
}

sqlite3* Connection::handle() {
    open();
    return db_.get();
}

void Connection::execute(const QString& sql, const QVariantHash& params) {
    sqlite3* db = handle();
    const QByteArray utf8 = sql.toUtf8();
    int offset = 0;
    while (offset < utf8.size()) {
        int tail = 0;
        Statement st(db, utf8, offset, &tail);
        offset = tail;
        if (!st)
            continue; // white space or a comment
        for (int i = 1; i <= st.parameterCount(); ++i) {
            const QString pname = st.parameterName(i).mid(1);
            st.bind(i, params.value(pname));
        }
        while (st.step()) {
        }
    }
}

qint64 Connection::lastInsertRowId() {
    return sqlite3_last_insert_rowid(handle());
}

int Connection::changes() {
    return sqlite3_changes(handle());
}

void Connection::startTransaction() {
    if (inTransaction_)
        throw DbError(QStringLiteral("トランザクションはすでに開始されています。"));
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction_ = true;
}

void Connection::commit() {
    if (!inTransaction_)
        return;
    execute(QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void Connection::rollback() {
    if (!inTransaction_)
        return;
    inTransaction_ = false;
    if (db_)
        sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

Statement& Connection::cached(const QString& sql) {
    sqlite3* db = handle();
    const std::string key = sql.toStdString();
    auto it = cache_.find(key);
    if (it == cache_.end())
        it = cache_.emplace(key, std::make_unique<Statement>(db, sql.toUtf8())).first;
    it->second->reset();
    return *it->second;
}

void Connection::attach(DataSet* dataSet) {
    if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void Connection::detach(DataSet* dataSet) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}
