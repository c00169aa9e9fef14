#include "SampleDatabases.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/TDM.h"

#include <QFile>
#include <QStringList>
#include <sqlite3.h>

namespace {

void runScript(const QString& file, const QString& script) {
    Connection c(QStringLiteral("sample"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    // One transaction: a commit per table would make every test wait for the disk.
    c.startTransaction();
    try {
        c.execute(schemaScript(script));
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

} // namespace

QString schemaScript(const QString& name) {
    QFile f(QStringLiteral(TEST_DATA_DIR "/../../scripts/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw DbError(QStringLiteral("cannot read %1").arg(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

void createLibraryDatabase(const QString& file) {
    runScript(file, QStringLiteral("library-schema.sql"));
}

void createSettingsDatabase(const QString& file) {
    runScript(file, QStringLiteral("settings-schema.sql"));
}

void addBooks(const QString& file, int count) {
    Connection c(QStringLiteral("sample"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    c.startTransaction();
    try {
        Statement& st =
            c.cached(QStringLiteral("INSERT INTO BOOK(BOOK_ID, syomei2) VALUES (?, ?)"));
        for (int n = 1; n <= count; ++n) {
            st.bind(1, QVariant(n));
            st.bind(2, QVariant(QStringLiteral("サンプル図書 %1").arg(n)));
            st.step();
            st.reset();
        }
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

void openLibraryTables(TDM& dm, const QString& file) {
    createLibraryDatabase(file);
    dm.FDConnectionMain.setDatabase(file);
    dm.BOOK.open();
    dm.Book2.open();
}

QByteArray readFixture(const QString& relativePath) {
    QFile f(QStringLiteral(TEST_DATA_DIR "/") + relativePath);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing fixture " + relativePath.toStdString());
    return f.readAll();
}

QStringList storedCheckList(const QString& file) {
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        rows << QString::number(sqlite3_column_int64(st, 0)) + u':' +
                    (text ? QString::fromUtf8(text) : QStringLiteral("-"));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}
