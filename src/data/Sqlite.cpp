#include "data/Sqlite.h"

#include "data/DbError.h"

#include <QDateTime>

QString quoteIdentifier(const QString& name) {
    QString quoted = name;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString sqliteMessage(sqlite3* db, int rc) {
    const int primary = rc & 0xff;
    QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
        const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
        return QStringLiteral("データベースが他のプログラムに使用されていて書き込めません。しばらく待ってからもう一度実行してください。") +
               QStringLiteral("\r\n") + QString::fromUtf8(file ? file : "") +
               QStringLiteral(" (") + text + u')';
    }
    if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) {
        const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
        return QStringLiteral("データベースファイルが壊れているか、データベースではありません。") +
               QStringLiteral("\r\n") + QString::fromUtf8(file ? file : "") +
               QStringLiteral(" (") + text + u')';
    }
    return text;
}
