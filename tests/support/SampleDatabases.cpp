/*
 * Builds SQLite databases for tests and reads fixtures, scripts and stored lists back. The schema
 * scripts make the tables, and the two book fillers then add rows to a file that has them, so
 * createLibraryDatabase comes before either. Each writer opens a connection of its own and does
 * its work in one transaction, which is rolled back before an error is passed on. storedCheckList
 * goes through the SQLite library directly, so what it returns does not depend on the program's
 * own data classes.
 */
#include "SampleDatabases.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/TDM.h"

#include <QFile>
#include <QStringList>
#include <iterator>
#include <sqlite3.h>

namespace {

// Runs a script of the scripts folder on `file`, which the connection option allows to be created.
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
        // Undoes what the script did so far; the error then goes on to the test.
        c.rollback();
        throw;
    }
}

} // namespace

// The folder is found from TEST_DATA_DIR, set at build time, and not from the working directory. A
// script that cannot be opened throws DbError with its path.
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
        // One prepared statement serves all rows; without the reset after each step it could not
        // be run again with new values.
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

void addRealisticBooks(const QString& file, int count) {
    // Kana and kanji as titles and names use them; a fixed generator gives the same library
    // every time.
    static const QString kana = QStringLiteral(
        "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろわん"
        "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロ");
    static const QString kanji = QStringLiteral(
        "山川田中木森林村本小大花月日星空海風雨雪夏秋冬春町道友愛心物語国語算数理科社会音楽"
        "図書館世界歴史地球宇宙動植科学探検冒険旅記録少年少女王子魔法");
    static const QString marks = QStringLiteral("アイウエオカキクケコサシスセソタチツテトナニヌネノ");
    // In ascending order, so call numbers rise with the book numbers. Books are spread evenly over
    // the 20 entries: of 1000, numbers 1 to 50 get index 0, and number 1000 gets 999 * 20 / 1000 =
    // 19, the last.
    static const int classes[] = {0, 10, 100, 210, 290, 302, 367, 400, 460, 480, 500, 590,
                                  600, 700, 726, 780, 810, 900, 913, 933};
    quint32 seed = 20261219;
    // Gives a number from 0 to n - 1; n must not be 0. The multiplication wraps at 32 bits by
    // design, and the low 8 bits are dropped because they repeat soonest in such a generator.
    // Every draw moves the seed on, so an added or removed draw changes all the books after it.
    const auto next = [&seed](quint32 n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    // About one character in three is kana, the others kanji.
    const auto word = [&](int length) {
        QString w;
        for (int i = 0; i < length; ++i)
            w += next(3) == 0 ? kana[qsizetype(next(quint32(kana.size())))]
                              : kanji[qsizetype(next(quint32(kanji.size())))];
        return w;
    };
    Connection c(QStringLiteral("sample"), QStringLiteral("SQLite"),
                 {QStringLiteral("SQLite.ForceCreateDatabase=True")});
    c.setDatabase(file);
    c.startTransaction();
    try {
        // The three places that the books below draw from, 1 to 3. Places already stored under
        // these numbers are kept.
        c.execute(QStringLiteral("INSERT OR IGNORE INTO HKN(HKN_ID, HKN) VALUES (1, '一般書架'), "
                                 "(2, '参考図書'), (3, '郷土資料・調べ学習コーナー')"));
        Statement& st = c.cached(QStringLiteral(
            "INSERT INTO BOOK(BOOK_ID, syomei2, cyosya1, seikyu, NDC_ID, HKN_ID, haikiF, "
            "kashidashiF) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
        for (int n = 1; n <= count; ++n) {
            // Books of a class stand together, so the numbers run in shelf order.
            const int cls = classes[qsizetype(qint64(n - 1) * std::size(classes) / count)];
            // 4 to 13 characters, a の in half of the titles, then 2 to 15 more: 6 to 29 in all.
            const QString title = word(4 + int(next(10))) + (next(2) ? QStringLiteral("の") : QString()) +
                                  word(2 + int(next(14)));
            QString author = word(2) + u' ' + word(1 + int(next(2)));
            // One book in four gets a second author after a full-width slash.
            if (next(4) == 0)
                author += QStringLiteral("／") + word(2) + u' ' + word(2);
            // The class is padded to three digits, so 10 becomes 010, and one in three gets a
            // decimal. Class 913 with decimal 6, marks ナ and ツ and volume 2 gives "913.6-ナツ-2".
            const QString call = QStringLiteral("%1%2-%3%4-%5")
                                     .arg(cls, 3, 10, QLatin1Char('0'))
                                     .arg(next(3) == 0 ? QStringLiteral(".") + QString::number(next(10)) : QString())
                                     .arg(marks[qsizetype(next(quint32(marks.size())))])
                                     .arg(kana[qsizetype(next(quint32(kana.size())))])
                                     .arg(1 + next(12));
            // In the order of the columns above. Book 200 is both discarded and on loan, being a
            // multiple of 50 and of 40. The loan flag is text, "True" or "0", while the discard
            // flag is a number.
            const QVariantList values = {n, title, author, call, cls, 1 + int(next(3)),
                                         n % 50 == 0 ? 1 : 0, n % 40 == 0 ? QStringLiteral("True") : QStringLiteral("0")};
            // Parameters count from 1, the list from 0.
            for (int i = 0; i < values.size(); ++i)
                st.bind(i + 1, values[i]);
            st.step();
            st.reset();
        }
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

// The tables are made before the connection is pointed at the file, so both opens find them.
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

// Opened read-only, so looking at the list cannot create or change it. If the file or the table
// cannot be read, the statement stays null and the result is empty, just as for a table without
// rows.
QStringList storedCheckList(const QString& file) {
    QStringList rows;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT SNo, Book_ID FROM chkTBL ORDER BY SNo", -1, &st, nullptr);
    while (st && sqlite3_step(st) == SQLITE_ROW) {
        // Null for a NULL Book_ID: row 3 gives "3:103" with a book and "3:-" without. The text is
        // copied at once, as SQLite keeps it only until the next step.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
        rows << QString::number(sqlite3_column_int64(st, 0)) + u':' +
                    (text ? QString::fromUtf8(text) : QStringLiteral("-"));
    }
    // The statement has to go first, since sqlite3_close refuses to close a connection with
    // statements left.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return rows;
}
