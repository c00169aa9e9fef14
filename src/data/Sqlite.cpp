/*
 * Supports the SQLite side of the data layer: quoting names, turning result codes into errors a
 * user can act on, and adding columns that an older table lacks. sqliteError() builds on
 * sqliteMessage(), and both read the handle's last error, so they must be called before another
 * call on that handle replaces it.
 */
#include "data/Sqlite.h"

#include "data/DbError.h"

#include <QHash>
#include <cerrno>

// Doubling the inner quotes keeps them part of the name: a"b becomes "a""b".
QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString sqliteMessage(sqlite3* db, int rc) {
    const QString text =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    // The causes a user can act on get a Japanese first line and the file's name; SQLite's own
    // text follows for whoever has to look closer.
    QString lead;
    // The low byte is the primary code, so extended codes fall into the same cases: 778, a failed
    // write, is 10 + 3 * 256 and is handled as SQLITE_IOERR.
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        lead = QStringLiteral("データベースが他のプログラムに使用されていて書き込めません。しばらく"
                              "待ってからもう一度実行してください。");
        break;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        lead = QStringLiteral("データベースファイルが壊れているか、データベースではありません。");
        break;
    case SQLITE_READONLY:
        lead = QStringLiteral("データベースファイルは読み取り専用のため書き込めません。");
        break;
    case SQLITE_FULL:
        lead = QStringLiteral("ディスクがいっぱいのため、データベースファイルに書き込めません。"
                              "不要なファイルを消して空きを作ってから、もう一度実行してください。");
        break;
    case SQLITE_IOERR:
        lead = QStringLiteral("データベースファイルを読み書きできません（ディスクの空き不足か"
                              "故障、または取り外されたディスク）。ディスクを確かめてから、もう"
                              "一度実行してください。");
        break;
    case SQLITE_CANTOPEN:
        lead = QStringLiteral("データベースファイルを開けません。フォルダーがあるか、書き込める"
                              "かを確かめてください。");
        break;
    default:
        return text;
    }
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return lead + QStringLiteral("\r\n") + QString::fromUtf8(file ? file : "") +
           QStringLiteral(" (") + text + u')';
}

DbError sqliteError(sqlite3* db, int rc) {
    DbError e(sqliteMessage(db, rc));
    const int why = db ? sqlite3_system_errno(db) : 0;
    // A full disk can also surface as a general I/O error, so the system's errno is consulted
    // besides the result code.
    e.diskFull = (rc & 0xff) == SQLITE_FULL || why == ENOSPC || why == EFBIG;
    if (const char* file = db ? sqlite3_db_filename(db, "main") : nullptr)
        e.file = QString::fromUtf8(file);
    return e;
}

// Can be repeated, since columns already present are skipped. When a step fails, columns added
// before it stay unless the caller rolls back a transaction around the call.
QStringList BringTableUpToDate(sqlite3* db, const QString& table,
                               std::span<const StoredColumn> columns) {
    QHash<QString, QString> present; // in lower case: as stored
    QStringList mustFill;
    {
        // The inner block finalizes this statement before any ALTER TABLE runs.
        Statement st(
            db, (QStringLiteral("PRAGMA table_info(") + quoteIdentifier(table) + u')').toUtf8());
        while (st.step()) {
            const QString name = st.column(1).toString();
            present.insert(name.toLower(), name);
            // Column 3 is the NOT NULL flag, 4 the default and 5 the position in the primary key,
            // so this picks required columns that have no default and are not part of the key.
            if (st.column(3).toInt() != 0 && st.columnIsNull(4) && st.column(5).toInt() == 0)
                mustFill << name;
        }
    }
    for (const StoredColumn& c : columns) {
        const QString name = QString::fromLatin1(c.name);
        // Columns the caller knows are struck off, which leaves only the unknown ones to return.
        mustFill.removeIf(
            [&](const QString& m) { return m.compare(name, Qt::CaseInsensitive) == 0; });
        if (present.contains(name.toLower()))
            continue;
        if (!c.added)
            throw DbError(QStringLiteral("表 %1 に列 %2 がありません。").arg(table, name));
        const QByteArray sql = (QStringLiteral("ALTER TABLE ") + quoteIdentifier(table) +
                                QStringLiteral(" ADD COLUMN ") + quoteIdentifier(name) + u' ' +
                                QString::fromLatin1(c.added))
                                   .toUtf8();
        char* err = nullptr;
        const int rc = sqlite3_exec(db, sql.constData(), nullptr, nullptr, &err);
        // The message copy is not needed, as sqliteError() reads the text from the handle.
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw sqliteError(db, rc);
    }
    return mustFill;
}
