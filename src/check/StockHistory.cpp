/*
 * Keeps closed stock-takes in an SQLite file and compares today's results with them. The file is
 * opened by the first call that needs it and stays open; a read finds nothing while the file does
 * not exist, and closing a stock-take creates it. Closing writes one snapshot (totals, counts per
 * class, a state and reason per book) in a single transaction, so a failure leaves the earlier
 * history as it was. A comparison takes the snapshots newest first, follows today's missing books
 * back through them, and looks up in the library the details of books found again. The column
 * tables and cell functions at the end turn the resulting rows into text for display.
 */
#include "check/StockHistory.h"

#include "data/Connection.h"
#include "data/DbError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

using State = StockHistory::State;
using Section = StockHistory::Section;

// Run at every open, hence IF NOT EXISTS. AUTOINCREMENT keeps the id of a deleted snapshot from
// being given to a later one. No foreign keys tie the tables together, so deleteSnapshot() has to
// clear all three. The key (stocktake, book) allows one row per book in a snapshot, which INSERT
// OR IGNORE in write() relies on, and being WITHOUT ROWID it stores the books of one snapshot side
// by side.
const char* const Schema =
    "CREATE TABLE IF NOT EXISTS stocktake(id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "closedAt TEXT NOT NULL, scopeKind INTEGER NOT NULL, scopeValue INTEGER NOT NULL, "
    "scopeLabel TEXT NOT NULL, held INTEGER NOT NULL, confirmed INTEGER NOT NULL, "
    "onLoan INTEGER NOT NULL, unknown INTEGER NOT NULL, repeated INTEGER NOT NULL, "
    "listSignature BLOB);"
    "CREATE TABLE IF NOT EXISTS stocktakeClass(stocktake INTEGER NOT NULL, ndcClass INTEGER NOT "
    "NULL, held INTEGER NOT NULL, confirmed INTEGER NOT NULL, onLoan INTEGER NOT NULL, "
    "PRIMARY KEY(stocktake, ndcClass)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS stocktakeBook(stocktake INTEGER NOT NULL, book INTEGER NOT NULL, "
    "state INTEGER NOT NULL, reason INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(stocktake, book)) "
    "WITHOUT ROWID;";

// Every column the program reads and writes, with what it takes when a file of an older
// layout lacks it. A column a newer program added stays as it is, and such a file is read as
// far as this one knows it; only a key missing makes a file unusable.
constexpr StoredColumn StocktakeColumns[] = {
    {"id", nullptr},
    {"closedAt", "TEXT NOT NULL DEFAULT ''"},
    {"scopeKind", "INTEGER NOT NULL DEFAULT 0"},
    {"scopeValue", "INTEGER NOT NULL DEFAULT 0"},
    {"scopeLabel", "TEXT NOT NULL DEFAULT ''"},
    {"held", "INTEGER NOT NULL DEFAULT 0"},
    {"confirmed", "INTEGER NOT NULL DEFAULT 0"},
    {"onLoan", "INTEGER NOT NULL DEFAULT 0"},
    {"unknown", "INTEGER NOT NULL DEFAULT 0"},
    {"repeated", "INTEGER NOT NULL DEFAULT 0"},
    {"listSignature", "BLOB"},
};
constexpr StoredColumn ClassColumns[] = {
    {"stocktake", nullptr},
    {"ndcClass", nullptr},
    {"held", "INTEGER NOT NULL DEFAULT 0"},
    {"confirmed", "INTEGER NOT NULL DEFAULT 0"},
    {"onLoan", "INTEGER NOT NULL DEFAULT 0"},
};
constexpr StoredColumn BookColumns[] = {
    {"stocktake", nullptr},
    {"book", nullptr},
    {"state", "INTEGER NOT NULL DEFAULT 0"},
    {"reason", "INTEGER NOT NULL DEFAULT 0"}, // a MissingReasons::Reason; 0 of older files
};

// Fixed width with the largest unit first, so that ORDER BY closedAt on the text is also the order
// in time. write() and snapshots() must use the same format, or stored dates no longer parse.
const QString DateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

QString nativeName(const QString& file) {
    return QDir::toNativeSeparators(file);
}

QString text(sqlite3_stmt* st, int column) {
    // The text is fetched before its byte count, the order SQLite asks for, since fetching may
    // convert the value and change its length. An SQL NULL gives a null pointer and so a null
    // string.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, column)) : QString();
}

// The book number of a section row; none for a number that is no whole number.
std::optional<qint64> bookNumber(const QString& number) {
    bool ok = false;
    const qint64 n = number.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

// Deletes a snapshot with its books and classes, in the transaction the caller holds; false
// when there was none.
bool deleteSnapshot(sqlite3* db, qint64 id) {
    // Overwritten in each pass, so what is returned tells whether the last DELETE, the one on
    // stocktake itself, removed a row. That statement must stay last: a snapshot without any books
    // would otherwise count as not found.
    bool found = false;
    for (const char* sql :
         {"DELETE FROM stocktakeBook WHERE stocktake = ?",
          "DELETE FROM stocktakeClass WHERE stocktake = ?", "DELETE FROM stocktake WHERE id = ?"}) {
        Statement st(db, sql);
        st.bind(1, QVariant(id));
        st.step();
        found = sqlite3_changes(db) > 0;
    }
    return found;
}

// Holds a write transaction for the life of the object. IMMEDIATE takes the write lock at the
// start, so what is read inside cannot be changed by another connection before the writes follow.
// Leaving the scope without commit(), by an exception for instance, rolls back.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { run("BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
        // When COMMIT fails, run() throws before done_ is set, so the destructor still rolls back
        // and the connection is not left inside a transaction.
        run("COMMIT");
        done_ = true;
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    void run(const char* sql) {
        const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw sqliteError(db_, rc);
    }
    sqlite3* db_;
    bool done_ = false;
};

// The details of a few books, read from the library (a file or a server database). A
// library of an older layout lacks some columns; they stay empty.
class LibraryDetails {
public:
    // Prepares the lookup once and reads all places into memory, so that fill() costs one query
    // per book. A null connection, or a BOOK table without its key column, leaves byId_ empty and
    // fill() then does nothing. A lost connection is passed on to the caller; any other database
    // error gives up the details, even when it comes from the HKN table after the book query was
    // prepared.
    explicit LibraryDetails(Connection* c) : c_(c) {
        if (!c_)
            return;
        try {
            const auto columns = columnsOf(QStringLiteral("BOOK"));
            // Looks a column up by its lower-case name and returns the library's own spelling,
            // quoted. A column the table lacks becomes the constant NULL, so the SELECT keeps four
            // result columns and the fixed positions 0 to 3 in fill() stay right.
            const auto column = [&](const char* name) {
                const QString col = columns.value(QString::fromLatin1(name).toLower());
                return col.isEmpty() ? QStringLiteral("NULL") : col;
            };
            if (column("BOOK_ID") == u"NULL")
                return;
            byId_ = c_->prepare(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %6 = ?")
                                    .arg(column("syomei2"), column("cyosya1"), column("seikyu"),
                                         column("HKN_ID"), c_->sqlTable(QStringLiteral("BOOK")),
                                         column("BOOK_ID"))
                                    .toUtf8());
            const auto h = columnsOf(QStringLiteral("HKN"));
            if (h.contains(QStringLiteral("hkn_id")) && h.contains(QStringLiteral("hkn"))) {
                Statement st = c_->prepare(QStringLiteral("SELECT %1, %2 FROM %3")
                                               .arg(h.value(QStringLiteral("hkn_id")),
                                                    h.value(QStringLiteral("hkn")),
                                                    c_->sqlTable(QStringLiteral("HKN")))
                                               .toUtf8());
                while (st.step())
                    if (st.columnIsInteger(0))
                        places_.insert(st.columnInt64(0), st.column(1).toString());
            }
        } catch (const ConnectionLost&) {
            throw;
        } catch (const DbError&) {
            byId_ = Statement(); // the numbers alone
        }
    }

    // Expects row.number to be set by the caller and adds the rest. A book the library does not
    // have keeps its empty fields.
    void fill(StockHistory::Row& row, qint64 number) {
        if (!byId_)
            return;
        // The statement is used again for each book, and SQLite refuses a new binding until the
        // previous run has been reset.
        byId_.reset();
        byId_.bind(1, QVariant(number));
        if (!byId_.step())
            return;
        row.title = byId_.column(0).toString();
        row.author = byId_.column(1).toString();
        row.callNumber = byId_.column(2).toString();
        if (byId_.columnIsInteger(3)) {
            const qint64 place = byId_.columnInt64(3);
            // A place without a name in HKN is shown by its number: id 3 gives "3" when places_
            // has no entry for 3.
            row.place = places_.value(place, QString::number(place));
        }
    }

private:
    QHash<QString, QString> columnsOf(const QString& table) {
        QHash<QString, QString> out;
        for (const TableLayout::Column& col : c_->tableLayout(table).columns)
            out.insert(col.name.toLower(), quoteIdentifier(col.name));
        return out;
    }

    Connection* c_;
    Statement byId_;
    QHash<qint64, QString> places_;
};

struct ColumnInfo {
    const char16_t* title;
    int width;
    bool numeric;
};

// The position in these tables is the column number that cell() switches on, so a column added or
// moved here must be added or moved there too. The first five columns are the same in both
// sections.
const ColumnInfo MissingTwiceColumns[] = {{u"図書番号", 10, true},   {u"書名", 40, false},
                                          {u"著者", 20, false},      {u"請求記号", 14, false},
                                          {u"保管場所", 14, false},  {u"回数", 6, true},
                                          {u"未確認の年", 16, false}, {u"理由", 30, false}};
const ColumnInfo FoundAgainColumns[] = {{u"図書番号", 10, true},  {u"書名", 40, false},
                                        {u"著者", 20, false},     {u"請求記号", 14, false},
                                        {u"保管場所", 14, false}, {u"前回の点検", 12, false}};

// Column must lie within the section's table: 0 to 7 for MissingTwice, 0 to 5 for FoundAgain.
// columnTitles() gives the number of columns.
const ColumnInfo& columnInfo(Section s, int column) {
    return s == Section::MissingTwice ? MissingTwiceColumns[column] : FoundAgainColumns[column];
}

} // namespace

StockHistory::StockHistory(QString file) : file_(std::move(file)) {}

StockHistory::~StockHistory() = default;

// Returns false, without an error, when there is no file and none is to be created: the readers
// take that as an empty history. Opening for reading also runs the schema and adds missing
// columns, so the file is opened for writing in either case.
bool StockHistory::openFile(bool create) {
    if (db_)
        return true;
    if (!create && !QFileInfo::exists(file_))
        return false;
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    const int rc = sqlite3_open_v2(QFile::encodeName(file_).constData(), &raw, flags, nullptr);
    // Takes over the handle before the result is looked at, because SQLite may hand out a handle
    // even when opening fails, and that one must be closed as well. The error text is read from it
    // while it is still open.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        throw DbError(QStringLiteral("点検の履歴「%1」を開けません。\r\n%2")
                          .arg(nativeName(file_), sqliteMessage(raw, rc)));
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, Connection::BusyTimeoutMs);
    // exec() and bringUpToDate() work on db_, so it is set before them. If either fails it is
    // emptied again; otherwise the next call would return true at the top with a file whose tables
    // were never made ready.
    db_ = std::move(db);
    try {
        exec(Schema);
        bringUpToDate();
    } catch (const DbError& e) {
        db_.reset();
        throw DbError(QStringLiteral("点検の履歴「%1」を開けません。\r\n%2")
                          .arg(nativeName(file_), e.message()));
    }
    return true;
}

void StockHistory::bringUpToDate() {
    // Stays true only if none of the three tables reports a column this program cannot fill. The
    // loop goes on after finding one, so the remaining tables still get their missing columns and
    // the file can be read; close() is what refuses such a file. Deleting a snapshot needs no
    // column filled and stays possible.
    writable_ = true;
    for (const auto& [table, columns] :
         {std::pair{"stocktake", std::span<const StoredColumn>(StocktakeColumns)},
          std::pair{"stocktakeClass", std::span<const StoredColumn>(ClassColumns)},
          std::pair{"stocktakeBook", std::span<const StoredColumn>(BookColumns)}}) {
        QStringList newer;
        try {
            newer = BringTableUpToDate(db_.get(), QString::fromLatin1(table), columns);
        } catch (const DbError& e) {
            throw DbError(e.message() + QStringLiteral("このプログラムの点検の履歴としては使えま"
                                                       "せん。ファイルを別の場所に移すと、新しい"
                                                       "履歴が作られます。"));
        }
        // A newer layout's column that every row must fill: no row can be added here.
        writable_ = writable_ && newer.isEmpty();
    }
}

void StockHistory::exec(const char* sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err);
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        throw sqliteError(db_.get(), rc);
}

// The snapshots come newest first, so the latest one closed from this list is returned. A list
// without a signature matches nothing, and so cannot be recognised as closed before.
std::optional<StockHistory::Snapshot> StockHistory::closedAs(const QByteArray& listSignature) {
    if (listSignature.isEmpty())
        return std::nullopt;
    for (Snapshot& s : snapshots())
        if (s.listSignature == listSignature)
            return std::move(s);
    return std::nullopt;
}

qint64 StockHistory::close(const StockResults& r, const QByteArray& listSignature,
                           const QDateTime& at, Closing closing) {
    // Outside the try below, so that an error from opening keeps its own message and is not
    // wrapped in the one about writing.
    openFile(true);
    if (!writable_)
        throw DbError(QStringLiteral("点検の履歴「%1」は新しい版のプログラムで作られたため、この"
                                     "プログラムでは締めた点検を書き込めません。新しい版の"
                                     "プログラムで点検を締めてください。")
                          .arg(nativeName(file_)));
    // write() has rolled back by the time an error arrives here, so the messages can say that the
    // history is unchanged. For a full disk just the last line of the original message is kept as
    // detail ("A\r\nB" gives "B"), and diskFull is set again on the new error, since building one
    // from text alone would lose it for the caller.
    try {
        return write(r, listSignature, at, closing);
    } catch (const DbError& e) {
        if (e.diskFull) {
            DbError full(
                QStringLiteral("点検を締められませんでした。ディスクがいっぱいのため、点検の"
                               "履歴「%1」に書き込めません（履歴は前のままです）。不要な"
                               "ファイルを消して空きを作ってから、もう一度「点検を締める」を"
                               "押してください。\r\n詳細: %2")
                    .arg(nativeName(file_), e.message().section(QStringLiteral("\r\n"), -1)));
            full.diskFull = true;
            throw full;
        }
        throw DbError(QStringLiteral("点検を締められませんでした。点検の履歴「%1」に書き込め"
                                     "ません（履歴は前のままです）。原因を取り除いてから、もう一度"
                                     "「点検を締める」を押してください。\r\n%2")
                          .arg(nativeName(file_), e.message()));
    }
}

qint64 StockHistory::write(const StockResults& r, const QByteArray& listSignature,
                           const QDateTime& at, Closing closing) {
    sqlite3* db = db_.get();
    // Begun before closedAs() looks for an earlier closing of the same list: with the write lock
    // held, no other program can close that list between the check and the insert. With Replace,
    // the deletion of the old snapshot belongs to the same transaction, so the old record survives
    // if the new one cannot be written.
    Transaction t(db);
    // The same stock-take twice would count its missing books as missing twice next time.
    if (const auto closed = closedAs(listSignature)) {
        if (closing != Closing::Replace)
            throw DbError(QStringLiteral("この点検は %1 に締めてあります（範囲：%2）。\r\n"
                                         "締め直すには、「点検を締める」でその記録を置き換えるか、"
                                         "「点検の履歴」でその記録を削除してから締めてください。")
                              .arg(closed->closedAt.toString(QStringLiteral("yyyy/MM/dd HH:mm")),
                                   closed->scopeLabel));
        deleteSnapshot(db, closed->id);
    }
    Statement head(db, "INSERT INTO stocktake(closedAt, scopeKind, scopeValue, scopeLabel, held, "
                       "confirmed, onLoan, unknown, repeated, listSignature) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // In the order of the columns named in the INSERT above; the loop binds them by position, and
    // SQLite counts parameters from 1.
    const QVariantList values = {at.toString(DateFormat),
                                 int(r.scope().kind),
                                 r.scope().value,
                                 r.scopeLabel(),
                                 r.total().held,
                                 r.total().confirmed,
                                 r.total().onLoan,
                                 qint64(r.count(StockResults::Section::Unknown)),
                                 qint64(r.count(StockResults::Section::Repeated)),
                                 listSignature};
    for (int i = 0; i < values.size(); ++i)
        head.bind(i + 1, values[i]);
    head.step();
    // The id column is the table's rowid, so this is the new snapshot's id. It has to be read
    // before another insert on this connection can change it.
    const qint64 id = sqlite3_last_insert_rowid(db);

    Statement perClass(db, "INSERT INTO stocktakeClass(stocktake, ndcClass, held, confirmed, "
                           "onLoan) VALUES (?, ?, ?, ?, ?)");
    // One row for each class 0 to 9, written even when its counts are zero. The cast of k gives
    // all the pairs one type, which the braced list in the loop below needs.
    for (int k = 0; k < 10; ++k) {
        const StockResults::Count& c = r.classes()[size_t(k)];
        perClass.reset();
        for (const auto& [i, v] : {std::pair{1, id}, std::pair{2, qint64(k)}, std::pair{3, c.held},
                                   std::pair{4, c.confirmed}, std::pair{5, c.onLoan}})
            perClass.bind(i, QVariant(v));
        perClass.step();
    }

    // A book found in more than one way (on loan and withdrawn) is kept once.
    Statement book(db,
                   "INSERT OR IGNORE INTO stocktakeBook(stocktake, book, state, reason) "
                   "VALUES (?, ?, ?, ?)");
    // The first state stored for a book wins, as later rows with the same key are ignored. The
    // order of the calls below is therefore a ranking: Missing, then OnLoan, then the sections
    // that give Found, then the confirmed books. A book that is both on loan and found though
    // withdrawn is kept as OnLoan. Rows whose number is no whole number are left out.
    const auto keep = [&](qint64 number, State state, MissingReasons::Reason reason) {
        sqlite3_stmt* s = book.get();
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, id);
        sqlite3_bind_int64(s, 2, number);
        sqlite3_bind_int(s, 3, int(state));
        sqlite3_bind_int(s, 4, int(reason));
        book.step();
    };
    for (const auto& [section, state] :
         {std::pair{StockResults::Section::Missing, State::Missing},
          std::pair{StockResults::Section::OnLoan, State::OnLoan},
          std::pair{StockResults::Section::LoanedButFound, State::Found},
          std::pair{StockResults::Section::WithdrawnButFound, State::Found},
          std::pair{StockResults::Section::OutOfScope, State::Found}})
        for (size_t i = 0; i < r.count(section); ++i)
            if (const auto n = bookNumber(r.cell(section, i, StockResults::Column::Number)))
                keep(*n, state, r.reason(section, i));
    for (const qint64 n : r.confirmedBooks())
        keep(n, State::Found, MissingReasons::Reason::None);
    t.commit();
    return id;
}

std::vector<StockHistory::Snapshot> StockHistory::snapshots() {
    std::vector<Snapshot> out;
    if (!openFile(false))
        return out;
    // Position in `out` by snapshot id, to attach the class counts from the second query without
    // one query per snapshot.
    std::unordered_map<qint64, size_t> index;
    {
        Statement st(db_.get(), "SELECT id, closedAt, scopeKind, scopeValue, scopeLabel, held, "
                                "confirmed, onLoan, unknown, repeated, listSignature "
                                "FROM stocktake ORDER BY closedAt DESC, id DESC");
        while (st.step()) {
            sqlite3_stmt* s = st.get();
            Snapshot snap;
            snap.id = sqlite3_column_int64(s, 0);
            snap.closedAt = QDateTime::fromString(text(s, 1), DateFormat);
            snap.scope.kind = StockResults::Scope::Kind(sqlite3_column_int(s, 2));
            snap.scope.value = sqlite3_column_int64(s, 3);
            snap.scopeLabel = text(s, 4);
            snap.total.held = sqlite3_column_int64(s, 5);
            snap.total.confirmed = sqlite3_column_int64(s, 6);
            snap.total.onLoan = sqlite3_column_int64(s, 7);
            snap.unknown = sqlite3_column_int64(s, 8);
            snap.repeated = sqlite3_column_int64(s, 9);
            snap.listSignature = QByteArray(static_cast<const char*>(sqlite3_column_blob(s, 10)),
                                            sqlite3_column_bytes(s, 10));
            index[snap.id] = out.size();
            out.push_back(std::move(snap));
        }
    }
    // The range in the WHERE clause keeps ndcClass usable as an index into the ten classes. A
    // class row whose snapshot was not read is passed over.
    Statement st(db_.get(), "SELECT stocktake, ndcClass, held, confirmed, onLoan FROM "
                            "stocktakeClass WHERE ndcClass BETWEEN 0 AND 9");
    while (st.step()) {
        sqlite3_stmt* s = st.get();
        const auto it = index.find(sqlite3_column_int64(s, 0));
        if (it == index.end())
            continue;
        StockResults::Count& c = out[it->second].classes[size_t(sqlite3_column_int(s, 1))];
        c.held = sqlite3_column_int64(s, 2);
        c.confirmed = sqlite3_column_int64(s, 3);
        c.onLoan = sqlite3_column_int64(s, 4);
    }
    return out;
}

// Sorted by book number; empty for an unknown id or when there is no history yet. A stored state
// outside 0 to 2 is brought to the nearer end before it becomes a State.
std::vector<std::pair<qint64, StockHistory::State>> StockHistory::books(qint64 id) {
    std::vector<std::pair<qint64, State>> out;
    if (!openFile(false))
        return out;
    Statement st(db_.get(), "SELECT book, state FROM stocktakeBook WHERE stocktake = ? "
                            "ORDER BY book");
    st.bind(1, QVariant(id));
    while (st.step())
        out.emplace_back(sqlite3_column_int64(st.get(), 0),
                         State(std::clamp(sqlite3_column_int(st.get(), 1), 0, 2)));
    return out;
}

bool StockHistory::remove(qint64 id) {
    if (!openFile(false))
        return false;
    try {
        return erase(id);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("締めた点検を点検の履歴「%1」から消せませんでした（履歴は前の"
                                     "ままです）。原因を取り除いてから、もう一度消してください。"
                                     "\r\n%2")
                          .arg(nativeName(file_), e.message()));
    }
}

// False when no snapshot has this id; the transaction is committed all the same, with nothing
// changed.
bool StockHistory::erase(qint64 id) {
    Transaction t(db_.get());
    const bool found = deleteSnapshot(db_.get(), id);
    t.commit();
    return found;
}

StockHistory::Comparison StockHistory::compare(const StockResults& now,
                                               const QByteArray& listSignature, Connection* library,
                                               const QDateTime& computedAt, int earlierKept) {
    Comparison out;
    std::vector<Snapshot> all = snapshots();
    // Snapshots of this very list are today's stock-take closed already: not "earlier".
    std::vector<Snapshot> before;
    for (Snapshot& s : all)
        if (listSignature.isEmpty() || s.listSignature != listSignature)
            before.push_back(std::move(s));
    // With no earlier snapshot there is nothing to compare and the result stays empty. Past this
    // point a snapshot has been read, so db_ is open for the statements below.
    if (before.empty())
        return out;
    // `before` runs newest first, while `earlier` is filled from the front and so ends up oldest
    // first. With closings of 2024, 2023, 2022 and 2021 and earlierKept 3 it holds 2022, 2023,
    // 2024; the previous stock-take is among them.
    out.previous = before.front();
    for (size_t i = 0; i < before.size() && int(i) < earlierKept; ++i)
        out.earlier.insert(out.earlier.begin(), before[i]);

    // What the previous stock-take said of each book; older ones are read only for the books
    // still missing in a row.
    struct Said {
        State state;
        MissingReasons::Reason reason;
    };
    std::unordered_map<qint64, Said> previous;
    {
        Statement st(db_.get(),
                     "SELECT book, state, reason FROM stocktakeBook WHERE stocktake = ?");
        st.bind(1, QVariant(before.front().id));
        previous.reserve(200000);
        while (st.step())
            previous.emplace(sqlite3_column_int64(st.get(), 0),
                             Said{State(sqlite3_column_int(st.get(), 1)),
                                  MissingReasons::Reason(
                                      std::clamp(sqlite3_column_int(st.get(), 2), 0, 4))});
    }
    // A book without a row in the previous snapshot, such as one added since or outside that
    // scope, does not count as missing then.
    const auto wasMissing = [&](qint64 n) {
        const auto it = previous.find(n);
        return it != previous.end() && it->second.state == State::Missing;
    };

    // candidates[j] is the row in today's missing list and numbers[j] its book; times and years
    // below use the same position j, so the four must stay in step.
    std::vector<size_t> candidates;
    std::vector<qint64> numbers;
    constexpr auto Missing = StockResults::Section::Missing;
    for (size_t i = 0; i < now.count(Missing); ++i)
        if (const auto n = bookNumber(now.cell(Missing, i, StockResults::Column::Number));
            n && wasMissing(*n)) {
            candidates.push_back(i);
            numbers.push_back(*n);
        }

    // How far back each candidate was missing in a row.
    std::vector<int> times(numbers.size(), 2);
    std::vector<QStringList> years(numbers.size());
    const QString thisYear = QString::number(computedAt.date().year());
    const QString prevYear = QString::number(before.front().closedAt.date().year());
    for (QStringList& y : years)
        y << thisYear;
    for (QStringList& y : years)
        if (!y.contains(prevYear))
            y.prepend(prevYear);
    // Positions of the candidates whose run of misses has not been broken so far.
    std::vector<size_t> open(numbers.size());
    for (size_t i = 0; i < open.size(); ++i)
        open[i] = i;
    Statement older(db_.get(), "SELECT book FROM stocktakeBook WHERE stocktake = ? AND state = 0");
    // Goes back one snapshot at a time and keeps the books missing there too; a book drops out at
    // the first gap, even if it was missing before that. Missing in 2024 (today), 2023, 2022 and
    // 2020 but not in 2021 gives 3 times and the years 2022・2023・2024. Two closings within one
    // year count twice in times but show the year once. The loop ends early when no book is left.
    for (size_t k = 1; k < before.size() && !open.empty(); ++k) {
        std::unordered_set<qint64> missingThen;
        older.reset();
        older.bind(1, QVariant(before[k].id));
        while (older.step())
            missingThen.insert(sqlite3_column_int64(older.get(), 0));
        const QString year = QString::number(before[k].closedAt.date().year());
        std::vector<size_t> still;
        for (const size_t i : open)
            if (missingThen.count(numbers[i])) {
                ++times[i];
                if (!years[i].contains(year))
                    years[i].prepend(year);
                still.push_back(i);
            }
        open = std::move(still);
    }
    for (size_t j = 0; j < candidates.size(); ++j) {
        const StockResults::Row m = now.row(Missing, candidates[j]);
        Row row{m.number, m.title, m.author, m.callNumber, m.place};
        row.times = times[j];
        row.years = years[j].join(u'・');
        row.reasons = reasonsInARow(previous.at(numbers[j]).reason,
                                    now.reason(Missing, candidates[j]));
        out.missingTwice.push_back(std::move(row));
    }

    // Found again: every book today's results found that the previous one missed.
    std::vector<qint64> found;
    for (const qint64 n : now.confirmedBooks())
        if (wasMissing(n))
            found.push_back(n);
    for (const auto s :
         {StockResults::Section::LoanedButFound, StockResults::Section::WithdrawnButFound,
          StockResults::Section::OutOfScope})
        for (size_t i = 0; i < now.count(s); ++i)
            if (const auto n = bookNumber(now.cell(s, i, StockResults::Column::Number));
                n && wasMissing(*n))
                found.push_back(*n);
    // A book can be among the confirmed ones and in one of the sections as well, so the list is
    // sorted to let unique() drop the repeats.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    LibraryDetails details(library);
    const QString lastClosed = before.front().closedAt.toString(QStringLiteral("yyyy/MM/dd"));
    for (const qint64 n : found) {
        Row row;
        row.number = QString::number(n);
        details.fill(row, n);
        row.lastClosed = lastClosed;
        out.foundAgain.push_back(std::move(row));
    }
    // Shelf order, as the missing list: keyed once, not parsed in every comparison.
    std::vector<std::pair<QByteArray, size_t>> keyed;
    keyed.reserve(out.foundAgain.size());
    for (size_t i = 0; i < out.foundAgain.size(); ++i)
        keyed.emplace_back(order_.key(out.foundAgain[i].callNumber), i);
    // The rows arrive in order of book number, and the stable sort keeps that order among equal
    // keys. Books without a call number, all of them when there is no library, are thus listed by
    // number.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Row> sorted;
    sorted.reserve(keyed.size());
    for (const auto& [key, i] : keyed)
        sorted.push_back(std::move(out.foundAgain[i]));
    out.foundAgain = std::move(sorted);
    return out;
}

QString StockHistory::title(Section section) {
    return section == Section::MissingTwice ? QStringLiteral("2回連続未確認")
                                            : QStringLiteral("前回未確認→今回確認");
}

QStringList StockHistory::columnTitles(Section section) {
    QStringList out;
    const int n = section == Section::MissingTwice ? int(std::size(MissingTwiceColumns))
                                                   : int(std::size(FoundAgainColumns));
    for (int i = 0; i < n; ++i)
        out << QString::fromUtf16(columnInfo(section, i).title);
    return out;
}

// Columns 6 and 7 exist for MissingTwice alone; column 5 is the number of misses there and the
// date of the previous closing in FoundAgain.
QString StockHistory::cell(const Row& row, Section section, int column) {
    switch (column) {
    case 0:
        return row.number;
    case 1:
        return row.title;
    case 2:
        return row.author;
    case 3:
        return row.callNumber;
    case 4:
        return row.place;
    case 5:
        return section == Section::MissingTwice ? QString::number(row.times) : row.lastClosed;
    case 6:
        return row.years;
    default:
        return row.reasons;
    }
}

// Without a reason today the cell stays empty, whatever was noted last time. For reasons A and B:
// A both times gives 2回ともA, A and then B gives 前回A・今回B, and B with none before gives 今回B.
QString StockHistory::reasonsInARow(MissingReasons::Reason previous, MissingReasons::Reason now) {
    const QString was = QString::fromUtf16(MissingReasons::text(previous));
    const QString is = QString::fromUtf16(MissingReasons::text(now));
    if (is.isEmpty())
        return QString();
    if (was.isEmpty()) // a stock-take closed before the reasons were kept
        return QStringLiteral("今回%1").arg(is);
    if (was == is)
        return QStringLiteral("2回とも%1").arg(is);
    return QStringLiteral("前回%1・今回%2").arg(was, is);
}

bool StockHistory::isNumeric(Section section, int column) {
    return columnInfo(section, column).numeric;
}

int StockHistory::displayWidth(Section section, int column) {
    return columnInfo(section, column).width;
}

// Found leaves the switch and takes the return at the end, as would a value that is none of the
// enumerators.
QString StockHistory::stateName(State state) {
    switch (state) {
    case State::Missing:
        return QStringLiteral("未確認");
    case State::OnLoan:
        return QStringLiteral("貸出中");
    case State::Found:
        break;
    }
    return QStringLiteral("確認");
}
