/*
 * Saves the rows of a check list in a dated SQLite file and puts them back into an empty list.
 * keep() fills a file under a temporary name, renames it once it is complete, then asks copies()
 * which older ones to drop. copies() finds files by their name and has describe() read the details
 * from inside each. restore() takes such a Copy, reads its rows into memory and inserts them as
 * one unit. Writing, finding and dating a file all rest on the same prefix, stamp format and
 * suffix, so these must change together.
 */
#include "check/ListBackup.h"

#include "check/ListStore.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "platform/WinPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <algorithm>

namespace {

// Holds one row about the copy. It also marks the file as a copy: describe() fails on a file
// without this table, and copies() then leaves it out.
const QString CreateAbout =
    QStringLiteral("CREATE TABLE chkCopy(source TEXT, madeAt TEXT, rowCount INTEGER)");
const QString Prefix = QStringLiteral("chkData_");
const QString Suffix = QStringLiteral(".db3");
// Fixed width, largest unit first, so names sort by time. describe() cuts the stamp out by this
// string's length, so a format whose output differs in length from its pattern would break it.
const QString StampFormat = QStringLiteral("yyyyMMdd_HHmmss");
// Rows per statement when a copy goes back: a server answers each statement once.
constexpr int RowsPerInsert = 200;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString listTable(Connection& c) {
    return c.sqlTable(QStringLiteral("chkTBL"));
}

// The book number is a QVariant so that a null in the list stays null on the way back.
struct Row {
    qint64 SNo;
    QVariant bookId;
};

// Loads the whole copy into memory, so a damaged file fails before restore() has begun to change
// the list.
std::vector<Row> rowsOf(const QString& file) {
    Connection copy(QStringLiteral("ListBackupRead"), QStringLiteral("SQLite"),
                    {QStringLiteral("SQLite.ReadOnly=True")});
    copy.setDatabase(file);
    std::vector<Row> rows;
    Statement st = copy.prepare("SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo");
    while (st.step())
        rows.push_back({st.columnInt64(0), st.columnIsNull(1) ? QVariant() : st.column(1)});
    return rows;
}

} // namespace

ListBackup::ListBackup(QString folder) : folder_(std::move(folder)) {}

QString ListBackup::folderIn(const QString& dataFolder) {
    return winpath::resolve(dataFolder + FolderName);
}

std::optional<ListBackup::Copy> ListBackup::keep(Connection& list, const QString& source,
                                                 const QDateTime& at) {
    // The text tells the user the list was not deleted, so a caller may clear the list only after
    // keep() has returned.
    const QString refused =
        QStringLiteral("点検リストの控えを %1 に書けないため、点検リストは削除していません。"
                       "ディスクの空きとフォルダーへの書き込みの権限を確かめてください。");
    if (!QDir().mkpath(folder_))
        throw DbError(refused.arg(native(folder_)));
    QString file = folder_ + u'/' + Prefix + at.toString(StampFormat) + Suffix;
    // A second copy within the same second gets a number: chkData_20240102_030405.db3, then
    // chkData_20240102_030405_2.db3.
    for (int n = 2; QFileInfo::exists(file); ++n)
        file =
            folder_ + u'/' + Prefix + at.toString(StampFormat) + u'_' + QString::number(n) + Suffix;
    // Written under another name first: a copy cut short by a full disk or a crash is never
    // taken for one.
    const QString part = file + QStringLiteral(".part");
    // A part file left by a crash already has its tables, and creating chkCopy again in it would
    // fail.
    QFile::remove(part);
    // Declared outside the try block, so on an error the connection inside is destroyed first and
    // the file is no longer open when it is deleted.
    auto removePart = qScopeGuard([&] { QFile::remove(part); });
    qint64 rows = 0;
    try {
        Connection copy(QStringLiteral("ListBackup"), QStringLiteral("SQLite"),
                        {QStringLiteral("SQLite.ForceCreateDatabase=True")});
        copy.setDatabase(part);
        copy.execute(CheckListTable::Create); // a copy is a list file to the family's programs
        copy.execute(CreateAbout);
        // One transaction for all rows; otherwise SQLite would commit each insert separately,
        // which is slow.
        copy.startTransaction();
        Statement& write =
            copy.cached(QStringLiteral("INSERT INTO chkTBL(SNo, Book_ID) VALUES(?, ?)"));
        Statement& read = list.cached(
            QStringLiteral("SELECT SNo, Book_ID FROM %1 ORDER BY SNo").arg(listTable(list)));
        // The cached statement outlives this call, so it is reset even when a write throws; left
        // halfway, it would keep its read on the list open.
        const auto done = qScopeGuard([&] { read.reset(); });
        while (read.step()) {
            write.bind(1, QVariant(read.columnInt64(0)));
            // Without the null check a row with no book number would be saved as number 0.
            write.bind(2, read.columnIsNull(1) ? QVariant() : QVariant(read.columnInt64(1)));
            write.step();
            write.reset();
            ++rows;
        }
        Statement& about = copy.cached(QStringLiteral("INSERT INTO chkCopy VALUES(?, ?, ?)"));
        about.bind(1, source);
        about.bind(2, at.toString(Qt::ISODate));
        about.bind(3, QVariant(rows));
        about.step();
        about.reset();
        copy.commit();
        // Closed before the file is renamed or, for an empty list, deleted by the guard: Windows
        // refuses both while SQLite has it open.
        copy.close();
        if (rows == 0)
            return std::nullopt; // nothing to bring back: no copy

    } catch (const ConnectionLost&) {
        throw; // the server went away: the list is not cleared, and the window says why
    } catch (const DbError& e) {
        throw DbError(refused.arg(native(file)) + u'\n' + e.message());
    }
    // QFile::rename does not overwrite, so if the name has been taken since the check above, this
    // fails and the existing file stays.
    if (!QFile::rename(part, file))
        throw DbError(refused.arg(native(file)));
    removePart.dismiss();

    // The new copy is counted too. With 11 copies, indexes 0 to 9 stay and all[10] is removed;
    // files that describe() cannot read are not in this list and so are not deleted.
    std::vector<Copy> all = copies();
    for (size_t i = Kept; i < all.size(); ++i)
        QFile::remove(all[i].file);
    return Copy{file, at, rows, source};
}

ListBackup::Copy ListBackup::describe(const QString& file) {
    Copy c;
    c.file = file;
    // For chkData_20240102_030405_2.db3 this takes 15 characters after the 8 of the prefix,
    // 20240102_030405, so the number at the end does not disturb the date. The time stored in the
    // file replaces it below when valid.
    const QString stamp = QFileInfo(file).completeBaseName().mid(Prefix.size(), StampFormat.size());
    c.madeAt = QDateTime::fromString(stamp, StampFormat);
    Connection copy(QStringLiteral("ListBackupAbout"), QStringLiteral("SQLite"),
                    {QStringLiteral("SQLite.ReadOnly=True")});
    copy.setDatabase(file);
    Statement st = copy.prepare("SELECT source, madeAt, rowCount FROM chkCopy");
    if (st.step()) {
        c.source = st.column(0).toString();
        const QDateTime made = QDateTime::fromString(st.column(1).toString(), Qt::ISODate);
        if (made.isValid())
            c.madeAt = made;
        c.rows = st.columnInt64(2);
    }
    return c;
}

std::vector<ListBackup::Copy> ListBackup::copies() const {
    std::vector<Copy> out;
    // The pattern ends in .db3, so an unfinished .part file is not listed.
    const QStringList names =
        QDir(folder_).entryList({Prefix + u'*' + Suffix}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names) {
        try {
            out.push_back(describe(folder_ + u'/' + name));
        } catch (const DbError&) {
            // Not a copy of ours (or a damaged one): not offered.
        }
    }
    // Newest first by the time they were made; the names sort so unless the clock went back.
    std::stable_sort(out.begin(), out.end(),
                     [](const Copy& a, const Copy& b) { return a.madeAt > b.madeAt; });
    return out;
}

QString ListBackup::notEmptyText(qint64 rows, bool shared) {
    return (shared ? QStringLiteral("サーバーの点検リストにはすでに %1 件の点検データがあります"
                                    "（このPCかほかのPCで点検が続いています）。")
                   : QStringLiteral("点検リストにはすでに %1 件の点検データがあります。"))
               .arg(rows) +
           QStringLiteral("\r\n控えを戻せるのは点検リストが空のときだけです。いまのデータを"
                          "残すには「全削除」で控えに移してから戻してください。");
}

qint64 ListBackup::restore(const Copy& copy, Connection& list) {
    std::vector<Row> rows;
    try {
        rows = rowsOf(copy.file);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("点検リストの控え %1 を読めません。別の控えを選んでください。")
                          .arg(native(copy.file)) +
                      u'\n' + e.message());
    }
    const QString table = listTable(list);
    // The count and the inserts run as one unit: a throw from any of them leaves the list without
    // a single restored row.
    list.allOrNothing([&] {
        Statement& count = list.cached(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        const qint64 present = count.step() ? count.columnInt64(0) : 0;
        // Reset before the refusal below can throw, as the cached statement stays with the
        // connection.
        count.reset();
        if (present > 0)
            throw DbError(notEmptyText(present, list.isServer()));
        // Another PC's scan that lands meanwhile takes a number of its own, or clashes with a
        // number of the copy, which then undoes the whole restore.
        for (size_t first = 0; first < rows.size(); first += RowsPerInsert) {
            // 450 rows go as 200, 200 and 50. The SQL text depends only on the table and n, so
            // full batches reuse one cached statement.
            const size_t n = std::min<size_t>(RowsPerInsert, rows.size() - first);
            QString sql = QStringLiteral("INSERT INTO %1 (SNo, Book_ID) VALUES ").arg(table);
            for (size_t i = 0; i < n; ++i)
                sql += i == 0 ? QStringLiteral("(?, ?)") : QStringLiteral(", (?, ?)");
            Statement& insert = list.cached(sql);
            for (size_t i = 0; i < n; ++i) {
                // Parameters count from 1, two to a row: row 0 takes 1 and 2, row 199 takes 399
                // and 400.
                insert.bind(int(2 * i + 1), QVariant(rows[first + i].SNo));
                insert.bind(int(2 * i + 2), rows[first + i].bookId);
            }
            insert.step();
            insert.reset();
        }
    });
    return qint64(rows.size());
}
