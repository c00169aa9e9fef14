#include "data/Sqlite.h"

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
    default:
        return text;
    }
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return lead + QStringLiteral("\r\n") + QString::fromUtf8(file ? file : "") +
           QStringLiteral(" (") + text + u')';
}
