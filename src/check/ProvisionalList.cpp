/*
 * Keeps the provisional books in one SQLite table, one row per book. The public operations that
 * touch the file run their statement through onFile, which opens the file at need and rewords
 * database errors to name it. The field enum ties everything together: the same index picks a text
 * in the book, its column name, its heading and its place in the statements. Reading and adding
 * therefore depend on one shared column order.
 */
#include "check/ProvisionalList.h"

#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"
#include "data/Statement.h"
#include "util/TextRoutines.h"

#include <QDir>

namespace {

const QString FileName = QStringLiteral("chkProvisional.db3");

// The column names double as the SQL column names; they are fixed here, never taken from input.
const char* const Names[ProvisionalBook::FieldCount] = {
    "syomei1", "syomei2", "syomei3", "key1",       "key2",       "cyosya1",
    "cyosya2", "cyosya3", "cyosya4", "syuppansya", "syuppannen", "ookisa",
    "pageSuu", "kakaku",  "kenmei1", "URL",        "ISBN",       "NDC"};

// Matched to Names by position only, so a field added or moved in the enum must be added or moved
// in both arrays.
const char* const Titles[ProvisionalBook::FieldCount] = {
    "叢書名", "書名",   "副書名", "書名ヨミ", "著者ヨミ", "著者1", "著者2", "著者3", "著者4",
    "出版社", "出版年", "大きさ", "ページ数", "価格",     "内容",  "URL",   "ISBN",  "分類"};

// Stored as ISO text in local time, which sorts and reads back exactly.
const QString DateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The order is that of the texts array, because add binds and books reads the values by position.
QString columnList() {
    QStringList columns;
    for (int f = 0; f < ProvisionalBook::FieldCount; ++f)
        columns << QString::fromLatin1(Names[f]);
    return columns.join(QStringLiteral(", "));
}

// A picture-book or foreign-book letter stands for a class; anything else is a class number.
QString classificationOf(const QString& ndc) {
    // The conversion comes before the comparison, so that the letters are compared in their
    // half-width form.
    const QString half = ToHalfWidth(ndc.trimmed());
    if (half == u"E" || half == u"Y")
        return half;
    return AsciiDigits(half, true);
}

// The columns are NOT NULL: a null text (never set) is stored as an empty one.
QString notNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

} // namespace

QString ProvisionalBook::fieldName(int field) {
    return QString::fromLatin1(Names[field]);
}

QString ProvisionalBook::fieldTitle(int field) {
    return QString::fromUtf8(Titles[field]);
}

// Each value is trimmed after its conversion. The ISBN is the scanned one, not anything in the
// lookup. The id, source, time and scan number keep their defaults here, so the caller sets those
// it needs.
ProvisionalBook ProvisionalBook::fromLookup(const QString& isbn, const TBookData& b) {
    ProvisionalBook book;
    const auto set = [&](Field f, const QString& value) { book.text(f) = value.trimmed(); };
    set(syomei1, b.syomei1);
    set(syomei2, b.syomei2);
    set(syomei3, b.syomei3);
    set(key1, ToHalfWidth(b.key1));
    set(key2, ToHalfWidth(b.key2));
    set(cyosya1, b.cyosya1);
    set(cyosya2, b.cyosya2);
    set(cyosya3, b.cyosya3);
    set(cyosya4, b.cyosya4);
    set(syuppansya, b.syuppansya);
    set(syuppannen, ToHalfWidth(b.syuppannen));
    set(ookisa, ToHalfWidth(b.ookisa));
    set(pageSuu, ToHalfWidth(b.pageSuu));
    set(kakaku, AsciiDigits(b.kakaku, false));
    set(kenmei1, b.kenmei1);
    set(URL, b.URL);
    set(ISBN, isbn);
    set(NDC, classificationOf(b.NDC));
    return book;
}

// Only the name is kept; the file is not touched until the first operation, so a failure to open
// shows up there.
ProvisionalList::ProvisionalList(const QString& fileName) : fileName_(fileName) {}

// Defined here because the header only declares Connection, and unique_ptr needs the complete type
// to delete it.
ProvisionalList::~ProvisionalList() = default;

QString ProvisionalList::fileIn(const QString& dataFolder) {
    return QDir(dataFolder).filePath(FileName);
}

// A connected list returns at once, so the table and its layout are checked once per connection
// and not at each operation.
void ProvisionalList::open() {
    if (db_ && db_->connected())
        return;
    try {
        db_ = std::make_unique<Connection>(QStringLiteral("ProvisionalList"));
        db_->setOption(QStringLiteral("SQLite.ForceCreateDatabase"), QStringLiteral("True"));
        db_->setDatabase(fileName_);
        QString columns;
        // Each piece ends in a comma and a space, so the fixed columns can follow directly in the
        // statement.
        for (int f = 0; f < ProvisionalBook::FieldCount; ++f)
            columns +=
                QString::fromLatin1(Names[f]) + QStringLiteral(" TEXT NOT NULL DEFAULT '', ");
        db_->execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ProvisionalBook("
                                    "ID INTEGER PRIMARY KEY AUTOINCREMENT, ") +
                     columns +
                     QStringLiteral("Source TEXT NOT NULL DEFAULT '', Added TEXT NOT NULL, "
                                    "SNo INTEGER)"));
        // A file of an older layout gets the columns it lacks; one of a newer layout is used
        // as far as this program knows it.
        std::vector<StoredColumn> layout{{"ID", nullptr}};
        for (const char* name : Names)
            layout.push_back({name, "TEXT NOT NULL DEFAULT ''"});
        // Added has a default here although the CREATE statement gives it none: SQLite refuses to
        // add a NOT NULL column to an existing table without a non-null default.
        layout.insert(layout.end(), {{"Source", "TEXT NOT NULL DEFAULT ''"},
                                     {"Added", "TEXT NOT NULL DEFAULT ''"},
                                     {"SNo", "INTEGER"}});
        // Any text returned here makes the list refuse new rows in add; reading, changing and
        // removing rows do not look at this flag.
        writable_ =
            BringTableUpToDate(db_->handle(), QStringLiteral("ProvisionalBook"), layout).isEmpty();
    } catch (...) {
        db_.reset(); // opened again, from the start, at the next use
        throw;
    }
}

// Opening is inside the try block too, so its failures get the same wording as those of the work.
// Only DbError is reworded; other exceptions pass through as they are. The return type is deduced,
// so this definition must stand before the methods that use it.
template <typename Work> auto ProvisionalList::onFile(bool writing, Work work) {
    try {
        open();
        return work();
    } catch (const DbError& e) {
        const QString file = QDir::toNativeSeparators(fileName_);
        // The disk-full flag is set again on the new error, since callers could not tell the case
        // otherwise. Only the last line of the original message is kept as the detail.
        if (writing && e.diskFull) {
            DbError full(
                QStringLiteral("仮登録リスト「%1」に書き込めません。ディスクがいっぱいです。"
                               "不要なファイルを消して空きを作ってから、もう一度試して"
                               "ください。\r\n詳細: %2")
                    .arg(file, e.message().section(QStringLiteral("\r\n"), -1)));
            full.diskFull = true;
            throw full;
        }
        throw DbError(
            (writing ? QStringLiteral("仮登録リスト「%1」に書き込めません。原因を取り除いてから、"
                                      "もう一度試してください。\r\n%2")
                     : QStringLiteral("仮登録リスト「%1」を読めません。\r\n%2"))
                .arg(file, e.message()));
    }
}

qint64 ProvisionalList::add(const ProvisionalBook& book) {
    return onFile(true, [&] {
        if (!writable_)
            throw DbError(QStringLiteral("新しい版のプログラムで作られたファイルのため、この"
                                         "プログラムでは本を書き足せません。新しい版の"
                                         "プログラムを使ってください。"));
        QStringList marks;
        // One mark per bound value: the 18 texts plus Source, Added and SNo make 21.
        for (int f = 0; f < ProvisionalBook::FieldCount + 3; ++f)
            marks << QStringLiteral("?");
        Statement st(db_->handle(),
                     (QStringLiteral("INSERT INTO ProvisionalBook(") + columnList() +
                      QStringLiteral(", Source, Added, SNo) VALUES(") + marks.join(u',') + u')')
                         .toUtf8());
        // SQLite numbers parameters from 1. The binds below must keep the order of the column
        // list: texts, Source, Added, SNo.
        int i = 1;
        for (const QString& text : book.texts)
            st.bind(i++, notNull(text));
        st.bind(i++, notNull(book.source));
        // The stored format stops at whole seconds, so milliseconds in a given time are lost.
        const QDateTime added = book.added.isValid() ? book.added : QDateTime::currentDateTime();
        st.bind(i++, added.toString(DateFormat));
        // A book without a scan number is stored as NULL, which books() turns back into 0.
        st.bind(i++, book.SNo > 0 ? QVariant(book.SNo) : QVariant());
        st.step();
        // ID is an INTEGER PRIMARY KEY, which SQLite makes the same as the row id, so this is the
        // new book's id.
        return db_->lastInsertRowId();
    });
}

// The test for an empty text is made inside the UPDATE itself, column by column, against the row
// as it is at that moment. A caller's older copy of the book therefore cannot overwrite what was
// typed since.
bool ProvisionalList::fillIn(qint64 id, const ProvisionalBook& found) {
    return onFile(true, [&] {
        QStringList sets;
        QVariantList values;
        const auto fill = [&](const QString& column, const QString& value) {
            sets << QStringLiteral("%1 = CASE WHEN %1 = '' THEN ? ELSE %1 END").arg(column);
            values << notNull(value);
        };
        for (int f = 0; f < ProvisionalBook::FieldCount; ++f)
            if (f != ProvisionalBook::ISBN) // the scanned one stays
                fill(QString::fromLatin1(Names[f]), found.text(f));
        // The source follows the same rule as the texts: one already recorded stays, even when
        // some of the texts come from this lookup.
        fill(QStringLiteral("Source"), found.source);
        Statement st(db_->handle(),
                     (QStringLiteral("UPDATE ProvisionalBook SET ") +
                      sets.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ID = ?"))
                         .toUtf8());
        int i = 1;
        for (const QVariant& v : values)
            st.bind(i++, v);
        // The counter has passed the 17 texts and the source, so the id goes to parameter 19, the
        // one in the WHERE clause.
        st.bind(i, id);
        st.step();
        // SQLite counts a matched row even when its values stay the same, so a book with nothing
        // left to fill still gives true.
        return db_->changes() > 0;
    });
}

// AUTOINCREMENT does not hand out an id again after a removal, so ordering by ID gives the order
// of adding.
std::vector<ProvisionalBook> ProvisionalList::books() {
    return onFile(false, [&] {
        Statement st(db_->handle(), (QStringLiteral("SELECT ID, ") + columnList() +
                                     QStringLiteral(", Source, Added, SNo FROM ProvisionalBook "
                                                    "ORDER BY ID"))
                                        .toUtf8());
        std::vector<ProvisionalBook> out;
        while (st.step()) {
            ProvisionalBook b;
            b.id = st.columnInt64(0);
            // Result columns count from 0, unlike parameters: ID is 0, the texts 1 to 18, Source
            // 19, Added 20 and SNo 21.
            int c = 1;
            for (QString& text : b.texts)
                text = st.column(c++).toString();
            b.source = st.column(c++).toString();
            // A text not in this format, such as the empty default of a column added later, gives
            // an invalid time.
            b.added = QDateTime::fromString(st.column(c++).toString(), DateFormat);
            b.SNo = st.columnIsNull(c) ? 0 : st.columnInt64(c);
            out.push_back(std::move(b));
        }
        return out;
    });
}

bool ProvisionalList::setText(qint64 id, int field, const QString& value) {
    // The field indexes Names below, so it is checked first; a wrong one gives false without
    // opening the file. Unlike fillIn, this replaces a text that is already there, and it accepts
    // the ISBN too.
    if (field < 0 || field >= ProvisionalBook::FieldCount)
        return false;
    return onFile(true, [&] {
        Statement st(db_->handle(),
                     (QStringLiteral("UPDATE ProvisionalBook SET ") +
                      QString::fromLatin1(Names[field]) + QStringLiteral("=? WHERE ID=?"))
                         .toUtf8());
        st.bind(1, notNull(value));
        st.bind(2, id);
        st.step();
        return db_->changes() > 0;
    });
}

bool ProvisionalList::remove(qint64 id) {
    return onFile(true, [&] {
        Statement st(db_->handle(), QByteArrayLiteral("DELETE FROM ProvisionalBook WHERE ID=?"));
        st.bind(1, id);
        st.step();
        return db_->changes() > 0;
    });
}
