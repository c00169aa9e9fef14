/*
 * Answers a search over a read-only SQLite file: one call opens the database, another copies the
 * matching rows into memory, and the getters read the row at the current position. Connecting
 * comes first, then a search, then reading and stepping. A failed connect is thrown, while a
 * failed search is kept as a number and a text for the caller to ask for.
 */
#include "ksno/LocalSearchMarcServer.h"

#include "data/Connection.h"
#include "platform/WinPath.h"

#include <QFileInfo>

void LocalSearchMarcServer::ConnectionMARC() {
    CloseMARC();
    // Dropped before the checks, so a failed connect leaves no connection and a later search
    // reports SQLITE_MISUSE instead of reading the previous file.
    db_.reset();
    const QString name = oleText(conStr_);
    if (name.isEmpty())
        throw OleError(QStringLiteral("MARCデータベースが指定されていません。"));
    const QString file = winpath::resolve(name);
    if (!QFileInfo(file).isFile())
        throw OleError(QStringLiteral("MARCデータベースが見つかりません: %1").arg(file));

    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // SQLite can hand back a handle even when opening fails, so it is owned before rc is checked;
    // the message is still read from it.
    SqliteHandle handle(raw);
    if (rc != SQLITE_OK)
        throw OleError(QStringLiteral("MARCデータベースを開けません: %1 (%2)")
                           .arg(file, sqliteMessage(raw, rc)));
    sqlite3_busy_timeout(raw, Connection::BusyTimeoutMs);
    // SQLite opens any file lazily; preparing a statement on the table proves it is there.
    try {
        Statement probe(raw, QByteArrayLiteral("SELECT * FROM marc LIMIT 0"));
    } catch (const DbError& e) {
        throw OleError(
            QStringLiteral("MARCデータベースを開けません: %1 (%2)").arg(file, e.message()));
    }
    db_ = std::move(handle);
    errNumber_ = 0;
    errDescription_.clear();
}

void LocalSearchMarcServer::RecordsetMARC() {
    CloseMARC();
    errNumber_ = 0;
    errDescription_.clear();
    if (!db_) {
        errNumber_ = SQLITE_MISUSE;
        errDescription_ = QStringLiteral("MARCデータベースに接続されていません。");
        return;
    }
    try {
        Statement st(db_.get(), QByteArrayLiteral("SELECT * FROM marc WHERE g010a = ?1"));
        st.bind(1, QVariant(oleText(key_)));
        for (int i = 0; i < st.columnCount(); ++i)
            columns_ << st.columnName(i);
        while (st.step()) {
            std::vector<QVariant> row;
            row.reserve(size_t(columns_.size()));
            for (int i = 0; i < st.columnCount(); ++i)
                row.push_back(st.column(i));
            rows_.push_back(std::move(row));
        }
    } catch (const DbError& e) {
        // Rows read before the failure are dropped, so the record count is 0 and no partial result
        // shows.
        CloseMARC();
        const int code = sqlite3_extended_errcode(db_.get());
        errNumber_ = code != SQLITE_OK ? code : SQLITE_ERROR;
        errDescription_ = e.message();
    }
}

void LocalSearchMarcServer::MoveNextMARC() {
    if (atEnd())
        throw OleError(QStringLiteral("現在のレコードはありません。"));
    ++pos_;
}

void LocalSearchMarcServer::CloseMARC() {
    columns_.clear();
    rows_.clear();
    pos_ = 0;
}

QVariant LocalSearchMarcServer::column(const char* name) const {
    if (atEnd())
        throw OleError(QStringLiteral("現在のレコードはありません。"));
    const QString wanted = QString::fromLatin1(name);
    for (qsizetype i = 0; i < columns_.size(); ++i) {
        if (columns_[i].compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        const QVariant& v = rows_[pos_][size_t(i)];
        // SQL NULL stands for a subfield the record lacks: Empty, not an OLE Null.
        return v.isNull() ? QVariant() : v;
    }
    // No such column: Empty, which oleText() turns into empty text.
    return QVariant();
}
