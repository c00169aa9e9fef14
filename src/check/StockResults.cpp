#include "check/StockResults.h"

#include "check/Holdings.h"
#include "check/ShelfReading.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <map>
#include <optional>

namespace {

using Section = StockResults::Section;
using Column = StockResults::Column;

// Status bits of a scanned book, computed by the scan statement.
constexpr int Discarded = 1;
constexpr int Deleted = 2;
constexpr int OutsideScope = 4;
constexpr int Loaned = 8;

// Reading the library through the memory map instead of copying its pages, with a page cache
// that bounds what a sort keeps in memory before it goes to a temporary file.
const QString Settings = QStringLiteral("PRAGMA mmap_size = 268435456; PRAGMA cache_size = -16384");

// The list when the check-list file or its table is missing: no scans at all.
const QString EmptyList = QStringLiteral("(SELECT NULL AS SNo, NULL AS Book_ID WHERE 0)");

QString nativeName(const QString& file) {
    return QDir::toNativeSeparators(file);
}

QString text(sqlite3_stmt* st, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, column)) : QString();
}

// A column value that may be NULL; SQL NULL reads as nullopt.
std::optional<qint64> integer(sqlite3_stmt* st, int column) {
    if (sqlite3_column_type(st, column) == SQLITE_NULL)
        return std::nullopt;
    return sqlite3_column_int64(st, column);
}

// The book number as the list stores it: a whole number, a text, or nothing.
struct Number {
    int type = SQLITE_NULL;
    qint64 value = 0;
    QByteArray bytes;

    static Number read(sqlite3_stmt* st, int column) {
        Number n;
        n.type = sqlite3_column_type(st, column);
        if (n.type == SQLITE_INTEGER)
            n.value = sqlite3_column_int64(st, column);
        else if (n.type != SQLITE_NULL)
            n.bytes = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(st, column)),
                                 sqlite3_column_bytes(st, column));
        return n;
    }
    bool operator==(const Number& o) const {
        return type == o.type && value == o.value && bytes == o.bytes;
    }
    QString display() const {
        if (type == SQLITE_INTEGER)
            return QString::number(value);
        return QString::fromUtf8(bytes);
    }
};

class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        const int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            throw DbError(sqliteMessage(db_, rc));
    }
    ~ReadTransaction() { sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

struct ColumnInfo {
    const char16_t* title;
    int width; // characters
    bool numeric;
};

// In the order of StockResults::Column.
constexpr ColumnInfo ColumnInfos[] = {
    {u"連番", 12, false},     {u"図書番号", 10, true},  {u"書名", 40, false}, {u"著者", 20, false},
    {u"請求記号", 14, false}, {u"保管場所", 14, false}, {u"状態", 8, false},  {u"回数", 6, true},
    {u"正しい位置", 44, false}, {u"ずれ", 6, true}};

} // namespace

// One computation over one read-only connection: the library as "main", the list as "ck".
class StockComputation {
public:
    StockComputation(const QString& libraryFile, const QString& listFile) {
        open(libraryFile);
        inspectLibrary();
        attachList(listFile);
    }

    QStringList statements(const StockResults::Scope& scope) const {
        return {Settings, unscannedSql(scope), scannedSql(scope)};
    }

    StockResults compute(const StockResults::Scope& scope, const CallNumberOrder& order) {
        StockResults r;
        r.scope_ = scope;
        r.notes_ = notes_;
        const auto names = placeNames();
        r.scopeLabel_ = scopeLabel(scope, names);
        {
            // One snapshot for both statements, so a scan added meanwhile by the check window
            // is counted by both or by neither.
            const ReadTransaction snapshot(db_.get());
            readScanned(r, scope, names);
            readUnscanned(r, scope, names);
        }
        r.total_.held += r.total_.confirmed;
        for (StockResults::Count& c : r.classes_)
            c.held += c.confirmed;
        for (Section s : {Section::LoanedButFound, Section::WithdrawnButFound, Section::OutOfScope,
                          Section::Unknown, Section::Repeated})
            sortByFirstScan(r.sections_[size_t(s)]);
        for (Section s : {Section::Missing, Section::OnLoan})
            sortByCallNumber(r.sections_[size_t(s)], order);
        readShelves(r, order);
        return r;
    }

    std::map<qint64, QString> placeNames() const {
        std::map<qint64, QString> names;
        if (!hkn_.isEmpty()) {
            Statement st(db_.get(),
                         QStringLiteral("SELECT %1, %2 FROM main.%3 WHERE %1 IS NOT NULL")
                             .arg(hknId_, hknName_, hkn_)
                             .toUtf8());
            while (st.step())
                names[sqlite3_column_int64(st.get(), 0)] = text(st.get(), 1);
        }
        return names;
    }

    std::vector<StockResults::Place> places() const {
        std::map<qint64, QString> names = placeNames();
        const QString hkn = bookColumn(QStringLiteral("HKN_ID"));
        if (hkn != u"NULL") {
            Statement st(db_.get(),
                         QStringLiteral("SELECT DISTINCT %1 FROM main.%2 AS b WHERE %1 IS NOT NULL")
                             .arg(hkn, book_)
                             .toUtf8());
            while (st.step())
                names.try_emplace(sqlite3_column_int64(st.get(), 0));
        }
        std::vector<StockResults::Place> out;
        for (const auto& [id, name] : names)
            out.push_back({id, name});
        return out;
    }

private:
    void open(const QString& file) {
        if (!QFileInfo(file).isFile())
            throw DbError(
                QStringLiteral("図書館のデータベース %1 がありません。").arg(nativeName(file)));
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &raw,
                                       SQLITE_OPEN_READONLY, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK)
            throw DbError(QStringLiteral("図書館のデータベース %1 を開けません。\r\n%2")
                              .arg(nativeName(file), sqliteMessage(raw, rc)));
        sqlite3_extended_result_codes(raw, 1);
        sqlite3_busy_timeout(raw, Connection::BusyTimeoutMs);
        exec("PRAGMA query_only = 1");
        exec(Settings.toUtf8().constData());
    }

    void inspectLibrary() {
        book_ = tableName(QStringLiteral("main"), QStringLiteral("BOOK"));
        if (book_.isEmpty())
            throw DbError(QStringLiteral("図書館のデータベースに図書の表（BOOK）がありません。"));
        bookColumns_ = columnsOf(QStringLiteral("main"), book_);
        if (bookColumn(QStringLiteral("BOOK_ID")) == u"NULL")
            throw DbError(QStringLiteral("図書の表（BOOK）に列 BOOK_ID がありません。"));

        hkn_ = tableName(QStringLiteral("main"), QStringLiteral("HKN"));
        const auto hknColumns =
            hkn_.isEmpty() ? QHash<QString, QString>() : columnsOf(QStringLiteral("main"), hkn_);
        hknId_ = hknColumns.value(QStringLiteral("hkn_id"));
        hknName_ = hknColumns.value(QStringLiteral("hkn"));
        if (hknId_.isEmpty() || hknName_.isEmpty()) {
            hkn_.clear();
            notes_ << QStringLiteral(
                "保管場所の表（HKN）がないため、保管場所は番号で示しています。");
        }

        const QString kashibo = tableName(QStringLiteral("main"), QStringLiteral("kashibo"));
        const auto loanColumns = kashibo.isEmpty() ? QHash<QString, QString>()
                                                   : columnsOf(QStringLiteral("main"), kashibo);
        const QString loanBook = loanColumns.value(QStringLiteral("book_id"));
        const QString loanFlag = loanColumns.value(QStringLiteral("kashiflg"));
        if (loanBook.isEmpty() || loanFlag.isEmpty())
            notes_ << QStringLiteral("貸出記録の表（kashibo）がないため、貸出中は図書の貸出フラグ"
                                     "（kashidashiF）だけで判断しています。");
        else
            loanRecords_ = QStringLiteral("SELECT k.%1 FROM main.%2 AS k WHERE k.%1 IS NOT NULL "
                                          "AND %3")
                               .arg(loanBook, kashibo, FlagSetSql(u"k." + loanFlag));
    }

    void attachList(const QString& file) {
        list_ = EmptyList;
        if (!QFileInfo(file).isFile()) {
            notes_ << QStringLiteral("点検データ %1 がありません。読み込んだ図書はないものとして"
                                     "集計しています。")
                          .arg(nativeName(file));
            return;
        }
        QString table;
        try {
            Statement attach(db_.get(), "ATTACH DATABASE ? AS ck");
            attach.bind(1, QVariant(file));
            attach.step();
            table = tableName(QStringLiteral("ck"), QStringLiteral("chkTBL"));
        } catch (const DbError& e) {
            throw DbError(QStringLiteral("点検データ %1 を読めません。\r\n%2")
                              .arg(nativeName(file), e.message()));
        }
        const auto columns =
            table.isEmpty() ? QHash<QString, QString>() : columnsOf(QStringLiteral("ck"), table);
        if (!columns.contains(QStringLiteral("sno")) ||
            !columns.contains(QStringLiteral("book_id"))) {
            notes_ << QStringLiteral("点検データ %1 に点検の表（chkTBL）がありません。読み込んだ"
                                     "図書はないものとして集計しています。")
                          .arg(nativeName(file));
            return;
        }
        list_ = QStringLiteral("(SELECT %1 AS SNo, %2 AS Book_ID FROM ck.%3)")
                    .arg(columns.value(QStringLiteral("sno")),
                         columns.value(QStringLiteral("book_id")), table);
    }

    void exec(const char* sql) {
        char* err = nullptr;
        const int rc = sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err);
        sqlite3_free(err);
        if (rc != SQLITE_OK)
            throw DbError(sqliteMessage(db_.get(), rc));
    }

    // The quoted name of the table `name` in `schema`, found without regard to case; empty
    // when there is none.
    QString tableName(const QString& schema, const QString& name) const {
        Statement st(db_.get(), QStringLiteral("SELECT name FROM %1.sqlite_master WHERE type IN "
                                               "('table', 'view') AND name = ? COLLATE NOCASE")
                                    .arg(schema)
                                    .toUtf8());
        st.bind(1, QVariant(name));
        return st.step() ? quoteIdentifier(text(st.get(), 0)) : QString();
    }

    // Lower-case column name -> quoted column name.
    QHash<QString, QString> columnsOf(const QString& schema, const QString& quotedTable) const {
        QHash<QString, QString> out;
        Statement st(db_.get(),
                     QStringLiteral("PRAGMA %1.table_info(%2)").arg(schema, quotedTable).toUtf8());
        while (st.step()) {
            const QString name = text(st.get(), 1);
            out.insert(name.toLower(), quoteIdentifier(name));
        }
        return out;
    }

    // The book column as "b.<column>", or NULL when the table lacks it, so a library of an
    // older layout still gives results.
    QString bookColumn(const QString& name) const {
        const QString quoted = bookColumns_.value(name.toLower());
        return quoted.isEmpty() ? QStringLiteral("NULL") : u"b." + quoted;
    }

    QString ndcClassSql() const {
        const QString ndc = bookColumn(QStringLiteral("NDC_ID"));
        return QStringLiteral("CASE WHEN %1 >= 0 AND %1 < 1000 THEN CAST(%1 / 100 AS INTEGER) END")
            .arg(ndc);
    }

    QString heldSql() const {
        return HeldSql(bookColumn(QStringLiteral("haikiF")), bookColumn(QStringLiteral("sakujoF")));
    }

    // 1 when the book is in the scope, else 0 (never NULL).
    QString scopeSql(const StockResults::Scope& scope) const {
        switch (scope.kind) {
        case StockResults::Scope::Kind::Place:
            return QStringLiteral("ifnull(%1 = :scope, 0)")
                .arg(bookColumn(QStringLiteral("HKN_ID")));
        case StockResults::Scope::Kind::NdcClass:
            return QStringLiteral("ifnull(%1 = :scope, 0)").arg(ndcClassSql());
        case StockResults::Scope::Kind::All:
            break;
        }
        return QStringLiteral("1");
    }

    // 1 when the book is on loan, else 0.
    QString loanSql() const {
        const QString flag = FlagSetSql(bookColumn(QStringLiteral("kashidashiF")));
        if (loanRecords_.isEmpty())
            return flag;
        return QStringLiteral("(%1 OR b.BOOK_ID IN (%2))").arg(flag, loanRecords_);
    }

    // Title, author, call number and place, as readBook() takes them.
    QStringList bookDetails() const {
        return {bookColumn(QStringLiteral("syomei2")), bookColumn(QStringLiteral("cyosya1")),
                bookColumn(QStringLiteral("seikyu")), bookColumn(QStringLiteral("HKN_ID"))};
    }

    // Holdings in scope that were not scanned: number, title, author, call number, place,
    // class, loan.
    QString unscannedSql(const StockResults::Scope& scope) const {
        return QStringLiteral("SELECT b.BOOK_ID, %1, %2, %3 FROM main.%4 AS b "
                              "WHERE %5 AND %6 AND b.BOOK_ID NOT IN "
                              "(SELECT Book_ID FROM %7 WHERE Book_ID IS NOT NULL) "
                              "ORDER BY b.BOOK_ID")
            .arg(bookDetails().join(QStringLiteral(", ")), ndcClassSql(), loanSql(), book_,
                 heldSql(), scopeSql(scope), list_);
    }

    // Every scan in number order: sequence number, number, known, status bits, class and the
    // book's details.
    QString scannedSql(const StockResults::Scope& scope) const {
        const QString status =
            QStringLiteral("(%1 + 2 * %2 + 4 * (NOT %3) + 8 * %4)")
                .arg(FlagSetSql(bookColumn(QStringLiteral("haikiF"))),
                     FlagSetSql(bookColumn(QStringLiteral("sakujoF"))), scopeSql(scope), loanSql());
        return QStringLiteral("SELECT c.SNo, c.Book_ID, b.BOOK_ID IS NOT NULL, %1, %2, %3 "
                              "FROM %4 AS c LEFT JOIN main.%5 AS b ON b.BOOK_ID = c.Book_ID "
                              "ORDER BY c.Book_ID, c.SNo")
            .arg(status, ndcClassSql(), bookDetails().join(QStringLiteral(", ")), list_, book_);
    }

    Statement prepare(const QString& sql, const StockResults::Scope& scope) const {
        Statement st(db_.get(), sql.toUtf8());
        if (scope.kind != StockResults::Scope::Kind::All)
            st.bind(QStringLiteral(":scope"), QVariant(scope.value));
        return st;
    }

    static QString scopeLabel(const StockResults::Scope& scope,
                              const std::map<qint64, QString>& names) {
        switch (scope.kind) {
        case StockResults::Scope::Kind::Place:
            return QStringLiteral("保管場所「%1」").arg(placeName(scope.value, names));
        case StockResults::Scope::Kind::NdcClass:
            return QStringLiteral("分類「%1」").arg(StockResults::className(int(scope.value)));
        case StockResults::Scope::Kind::All:
            break;
        }
        return QStringLiteral("すべての所蔵");
    }

    static QString placeName(std::optional<qint64> id, const std::map<qint64, QString>& names) {
        if (!id)
            return QString();
        const auto it = names.find(*id);
        return it != names.end() && !it->second.isEmpty() ? it->second : QString::number(*id);
    }

    // Title, author, call number and place from `first` on.
    static void readBook(sqlite3_stmt* st, int first, const std::map<qint64, QString>& names,
                         StockResults::Row& row) {
        row.title = text(st, first);
        row.author = text(st, first + 1);
        row.callNumber = text(st, first + 2);
        row.place = placeName(integer(st, first + 3), names);
    }

    static StockResults::Count* classCount(StockResults& r, std::optional<qint64> ndcClass) {
        return ndcClass && *ndcClass >= 0 && *ndcClass <= 9 ? &r.classes_[size_t(*ndcClass)]
                                                            : nullptr;
    }

    void readUnscanned(StockResults& r, const StockResults::Scope& scope,
                       const std::map<qint64, QString>& names) const {
        Statement st = prepare(unscannedSql(scope), scope);
        sqlite3_stmt* s = st.get();
        while (st.step()) {
            StockResults::Row row;
            row.number = text(s, 0);
            readBook(s, 1, names, row);
            const bool loan = sqlite3_column_int(s, 6) != 0;
            StockResults::Count* perClass = classCount(r, integer(s, 5));
            for (StockResults::Count* c : {&r.total_, perClass}) {
                if (!c)
                    continue;
                ++c->held;
                c->onLoan += loan ? 1 : 0;
            }
            r.sections_[size_t(loan ? Section::OnLoan : Section::Missing)].push_back(
                std::move(row));
        }
    }

    // One number of the list with all its scans.
    struct Group {
        Number number;
        bool known = false;
        int status = 0;
        std::optional<qint64> ndcClass;
        StockResults::Row book;
        std::vector<qint64> scans;
    };

    void readScanned(StockResults& r, const StockResults::Scope& scope,
                     const std::map<qint64, QString>& names) {
        Statement st = prepare(scannedSql(scope), scope);
        sqlite3_stmt* s = st.get();
        Group g;
        while (st.step()) {
            Number number = Number::read(s, 1);
            if (!g.scans.empty() && !(number == g.number)) {
                finish(r, g);
                g.scans.clear();
            }
            if (g.scans.empty()) {
                g.number = std::move(number);
                g.known = sqlite3_column_int(s, 2) != 0;
                g.status = sqlite3_column_int(s, 3);
                g.ndcClass = integer(s, 4);
                g.book = {};
                if (g.known)
                    readBook(s, 5, names, g.book);
            }
            g.scans.push_back(sqlite3_column_int64(s, 0));
        }
        if (!g.scans.empty())
            finish(r, g);
    }

    // Rows of the scanned sections come in number order; they are shown in the order the
    // shelves were walked. Every sequence number belongs to one row, so the order is total.
    static void sortByFirstScan(std::vector<StockResults::Row>& rows) {
        std::vector<std::pair<qint64, size_t>> order;
        order.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            order.emplace_back(rows[i].scans.front(), i);
        std::sort(order.begin(), order.end());
        std::vector<StockResults::Row> sorted;
        sorted.reserve(rows.size());
        for (const auto& [scan, i] : order)
            sorted.push_back(std::move(rows[i]));
        rows = std::move(sorted);
    }

    // Unscanned rows come in number order; a stable sort keeps it among equal call numbers.
    static void sortByCallNumber(std::vector<StockResults::Row>& rows,
                                 const CallNumberOrder& order) {
        std::vector<std::pair<QByteArray, size_t>> keyed;
        keyed.reserve(rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            keyed.emplace_back(order.key(rows[i].callNumber), i);
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<StockResults::Row> sorted;
        sorted.reserve(rows.size());
        for (const auto& [key, i] : keyed)
            sorted.push_back(std::move(rows[i]));
        rows = std::move(sorted);
    }

    static QString standing(const StockResults::Row& row) {
        return QStringLiteral("%1 (No.%2)").arg(row.callNumber, row.number);
    }

    // The walk of the shelves: every known book with a call number at its first scan, in scan
    // order, whatever the scope, since a misplaced book is out of place on any shelf.
    void readShelves(StockResults& r, const CallNumberOrder& order) {
        sortByFirstScan(walk_);
        std::vector<ShelfReading::Book> books;
        books.reserve(walk_.size());
        for (const StockResults::Row& row : walk_)
            books.push_back({order.key(row.callNumber), CallNumberOrder::shelf(row.callNumber)});
        auto& out = r.sections_[size_t(Section::Misplaced)];
        for (const ShelfReading::Misplaced& m : ShelfReading::findMisplaced(books)) {
            StockResults::Row row = walk_[m.index];
            if (m.after && m.before)
                row.between = QStringLiteral("%1 と %2 の間")
                                  .arg(standing(walk_[*m.after]), standing(walk_[*m.before]));
            else if (m.after)
                row.between = QStringLiteral("%1 の後").arg(standing(walk_[*m.after]));
            else if (m.before)
                row.between = QStringLiteral("%1 の前").arg(standing(walk_[*m.before]));
            row.placesOff = m.placesOff;
            out.push_back(std::move(row));
        }
        walk_.clear();
    }

    void finish(StockResults& r, Group& g) {
        if (g.known && !g.book.callNumber.trimmed().isEmpty()) {
            StockResults::Row row = g.book;
            row.number = g.number.display();
            row.scans = g.scans;
            walk_.push_back(std::move(row));
        }
        const auto add = [&](Section section, StockResults::Row row) {
            row.number = g.number.display();
            row.scans = g.scans;
            r.sections_[size_t(section)].push_back(std::move(row));
        };
        if (g.scans.size() > 1)
            add(Section::Repeated, {});
        if (!g.known) {
            add(Section::Unknown, {});
            return;
        }
        if (g.status & Loaned)
            add(Section::LoanedButFound, g.book);
        if (g.status & (Discarded | Deleted)) {
            QStringList state;
            if (g.status & Discarded)
                state << QStringLiteral("廃棄");
            if (g.status & Deleted)
                state << QStringLiteral("削除");
            g.book.state = state.join(u'・');
            add(Section::WithdrawnButFound, std::move(g.book));
        } else if (g.status & OutsideScope) {
            add(Section::OutOfScope, std::move(g.book));
        } else {
            for (StockResults::Count* c : {&r.total_, classCount(r, g.ndcClass)})
                if (c)
                    ++c->confirmed;
            if (g.number.type == SQLITE_INTEGER)
                r.confirmedBooks_.push_back(g.number.value);
        }
    }

    SqliteHandle db_;
    QString book_;
    QHash<QString, QString> bookColumns_;
    QString hkn_, hknId_, hknName_;
    QString loanRecords_;
    QString list_;
    QStringList notes_;
    std::vector<StockResults::Row> walk_; // readScanned() to readShelves()
};

namespace {

// Runs `work` on a computation; a failure of the database layer reaches the user as one
// message that says what could not be done.
template <typename Work>
auto withComputation(const QString& libraryFile, const QString& listFile, Work&& work) {
    try {
        StockComputation computation(libraryFile, listFile);
        return work(computation);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("点検結果を集計できません。\r\n") + e.message());
    }
}

} // namespace

StockResults StockResults::compute(const QString& libraryFile, const QString& listFile,
                                   const Scope& scope, const CallNumberOrder& order) {
    return withComputation(libraryFile, listFile,
                           [&](StockComputation& c) { return c.compute(scope, order); });
}

std::vector<StockResults::Place> StockResults::places(const QString& libraryFile) {
    return withComputation(libraryFile, QString(), [](StockComputation& c) { return c.places(); });
}

QStringList StockResults::statements(const QString& libraryFile, const QString& listFile,
                                     const Scope& scope) {
    return withComputation(libraryFile, listFile,
                           [&](StockComputation& c) { return c.statements(scope); });
}

QString StockResults::title(Section section) {
    static const char16_t* const titles[] = {
        u"未確認", u"貸出中", u"貸出中なのに棚にあった", u"除籍済みなのに棚にあった", u"範囲外",
        u"登録外", u"重複", u"配架違い"};
    return QString::fromUtf16(titles[size_t(section)]);
}

const std::vector<Column>& StockResults::columns(Section section) {
    static const std::vector<Column> unscanned = {Column::Number, Column::Title, Column::Author,
                                                  Column::CallNumber, Column::Place};
    static const std::vector<Column> scanned = {Column::Scans,  Column::Number,     Column::Title,
                                                Column::Author, Column::CallNumber, Column::Place};
    static const std::vector<Column> withdrawn = {Column::Scans,  Column::Number,     Column::Title,
                                                  Column::Author, Column::CallNumber, Column::Place,
                                                  Column::State};
    static const std::vector<Column> numbers = {Column::Number, Column::ScanCount, Column::Scans};
    static const std::vector<Column> misplaced = {Column::Scans,  Column::Number,
                                                  Column::Title,  Column::Author,
                                                  Column::CallNumber, Column::Between,
                                                  Column::Off};
    switch (section) {
    case Section::Misplaced:
        return misplaced;
    case Section::Missing:
    case Section::OnLoan:
        return unscanned;
    case Section::LoanedButFound:
    case Section::OutOfScope:
        return scanned;
    case Section::WithdrawnButFound:
        return withdrawn;
    case Section::Unknown:
    case Section::Repeated:
        break;
    }
    return numbers;
}

QString StockResults::columnTitle(Column column) {
    return QString::fromUtf16(ColumnInfos[size_t(column)].title);
}

int StockResults::displayWidth(Column column) {
    return ColumnInfos[size_t(column)].width;
}

bool StockResults::isNumeric(Column column) {
    return ColumnInfos[size_t(column)].numeric;
}

QString StockResults::cell(const Row& row, Column column) {
    switch (column) {
    case Column::Scans: {
        QString out;
        for (const qint64 sno : row.scans) {
            if (!out.isEmpty())
                out += u' ';
            out += QString::number(sno);
        }
        return out;
    }
    case Column::Number:
        return row.number;
    case Column::Title:
        return row.title;
    case Column::Author:
        return row.author;
    case Column::CallNumber:
        return row.callNumber;
    case Column::Place:
        return row.place;
    case Column::State:
        return row.state;
    case Column::Between:
        return row.between;
    case Column::Off:
        return QString::number(row.placesOff);
    case Column::ScanCount:
        break;
    }
    return QString::number(row.scans.size());
}

QString StockResults::className(int ndcClass) {
    static const char16_t* const names[] = {u"総記", u"哲学", u"歴史", u"社会科学", u"自然科学",
                                            u"技術", u"産業", u"芸術", u"言語",     u"文学"};
    if (ndcClass < 0 || ndcClass > 9)
        return QString::number(ndcClass);
    return QString::number(ndcClass) + u' ' + QString::fromUtf16(names[ndcClass]);
}
