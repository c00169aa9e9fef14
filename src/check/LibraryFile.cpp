/*
 * Brings a chosen library database into the data folder and tells where the copy came from.
 * Installing checks the chosen file, copies it through SQLite's backup to a ".part" file, gives
 * that the source's date and renames it over the target. Errors on the way are thrown as DbError
 * with the file's name in the text. Installing does not touch the settings: the caller records the
 * origin separately, and the description combines those settings with the date of the file on
 * disk.
 */
#include "check/LibraryFile.h"

#include "check/LibraryRows.h"
#include "data/AppSettings.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"
#include "platform/WinPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString shown(const QString& file) {
    return QDir::toNativeSeparators(file);
}

QString dateText(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

// The book table and its key, read from `file` opened for reading only.
void checkIsLibrary(const QString& file) {
    // Declared outside the try, so the two checks below can throw their own messages without the
    // handler rewording them as a failure to open.
    QSet<QString> columns;
    try {
        Connection c(QStringLiteral("chosenLibrary"), QStringLiteral("SQLite"),
                     {QStringLiteral("SQLite.ReadOnly=True")});
        c.setDatabase(file);
        columns = ColumnsOf(c, LibraryBook::TableName);
    } catch (const DbError& e) {
        throw DbError(
            QStringLiteral("%1 は図書データベースとして開けません。"
                           "図書館のソフトの図書データ（VelNdata.db3）を選んでください。\r\n%2")
                .arg(shown(file), e.message()));
    }
    if (columns.isEmpty())
        throw DbError(QStringLiteral("%1 には図書のテーブル（%2）がありません。"
                                     "図書館のソフトの図書データ（VelNdata.db3）を選んでください。")
                          .arg(shown(file), LibraryBook::TableName));
    if (!columns.contains(LibraryBook::Key.toLower()))
        throw DbError(QStringLiteral("%1 の図書のテーブルに図書番号の列（%2）がありません。"
                                     "図書館のソフトの図書データを選んでください。")
                          .arg(shown(file), LibraryBook::Key));
}

// A consistent copy even while the library program writes the original: SQLite's backup
// reads it in one snapshot.
void copyDatabase(const QString& from, const QString& to) {
    sqlite3* raw = nullptr;
    int rc =
        sqlite3_open_v2(QFile::encodeName(from).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // The handle takes ownership before rc is looked at, because SQLite usually hands back a
    // connection even when opening fails, and that one must be closed too.
    SqliteHandle source(raw);
    if (rc != SQLITE_OK)
        throw DbError(
            QStringLiteral("%1 を読めません。\r\n%2").arg(shown(from), sqliteMessage(raw, rc)));
    sqlite3_busy_timeout(raw, Connection::BusyTimeoutMs);
    raw = nullptr;
    rc = sqlite3_open_v2(QFile::encodeName(to).constData(), &raw,
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteHandle target(raw);
    if (rc != SQLITE_OK)
        throw DbError(
            QStringLiteral("%1 を作れません。\r\n%2").arg(shown(to), sqliteMessage(raw, rc)));
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.get(), "main");
    if (!backup)
        throw DbError(
            QStringLiteral("%1 に写せません。\r\n%2")
                .arg(shown(to), sqliteMessage(target.get(), sqlite3_errcode(target.get()))));
    // -1 asks for all remaining pages in one step. Success is then SQLITE_DONE; a busy or locked
    // source ends in another code and is reported below.
    rc = sqlite3_backup_step(backup, -1);
    // Finished before rc is tested, so the backup is released on the failing path too, and before
    // the handles close their connections.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw DbError(QStringLiteral("%1 を %2 に写せません。\r\n%3")
                          .arg(shown(from), shown(to), sqliteMessage(target.get(), rc)));
}

} // namespace

// The name is appended directly, so dataFolder must end with its separator.
QString LibraryFile::path(const QString& dataFolder) {
    return winpath::resolve(dataFolder + QStringLiteral("Varov\\VelNdata.db3"));
}

UserInteraction::FileDialog LibraryFile::dialog() {
    return {QStringLiteral("図書データ|*.db3|すべてのファイル|*"), QString(), QString()};
}

void LibraryFile::install(const QString& chosen, const QString& dataFolder) {
    const QFileInfo source(chosen);
    if (!source.isFile())
        throw DbError(QStringLiteral("%1 がありません。").arg(shown(chosen)));
    const QString target = path(dataFolder);
    // The existence test comes first because canonicalFilePath is empty for a missing file.
    // Comparing canonical paths also catches a link or another spelling of the same file.
    if (QFileInfo(target).exists() &&
        source.canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return; // it is the file read already
    checkIsLibrary(chosen);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(folder))
        throw DbError(QStringLiteral("フォルダ %1 を作れません。").arg(shown(folder)));
    // Kept in the target's own folder, so the rename below stays within one file system.
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    try {
        copyDatabase(chosen, part);
    } catch (...) {
        QFile::remove(part);
        throw;
    }
    // The date of the library's data, not of the copy.
    {
        // Done after copyDatabase has closed its connections, since later writes would change the
        // date again. If the date cannot be set, the copy is still installed.
        QFile copy(part);
        if (copy.open(QIODevice::ReadWrite))
            copy.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
    }
    // rename(2) puts it in place in one step; a reader of the old file keeps reading it.
    if (std::rename(QFile::encodeName(part).constData(), QFile::encodeName(target).constData()) !=
        0) {
        // Taken before the remove below, which may overwrite errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(part);
        throw DbError(QStringLiteral("%1 を置けません。\r\n%2").arg(shown(target), reason));
    }
}

void LibraryFile::remember(const QString& chosen, AppSettings& settings) {
    settings.setValue(AppSettings::LibraryCopiedFrom, QFileInfo(chosen).absoluteFilePath());
    settings.setValue(AppSettings::LibraryCopiedAt,
                      QDateTime::currentDateTime().toString(Qt::ISODate));
}

QString LibraryFile::describe(const QString& dataFolder, AppSettings& settings) {
    const QFileInfo file(path(dataFolder));
    if (!file.isFile())
        return QStringLiteral("図書データ（Varov/VelNdata.db3）はまだありません。");
    QString text = QStringLiteral("%1 の図書データ").arg(dateText(file.lastModified()));
    const QString from = settings.value(AppSettings::LibraryCopiedFrom);
    const QDateTime at =
        QDateTime::fromString(settings.value(AppSettings::LibraryCopiedAt), Qt::ISODate);
    // The origin is told only when both settings are usable; a missing or unreadable time leaves
    // just the file's date.
    if (!from.isEmpty() && at.isValid())
        text += QStringLiteral("（%1 から %2 に写したもの）").arg(shown(from), dateText(at));
    return text;
}
