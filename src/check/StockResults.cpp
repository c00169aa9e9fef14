#include "check/StockResults.h"

#include "check/Holdings.h"
#include "check/ListStore.h"
#include "check/ShelfReading.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace {

// Hex digits of a session's id that name its walker (the PC, or a tablet).
constexpr int WalkerIdLength = 16;

using Section = StockResults::Section;
using Column = StockResults::Column;

// Reading the library through the memory map instead of copying its pages.
const QString FileSettings = QStringLiteral(
    "PRAGMA query_only = 1; PRAGMA mmap_size = 268435456; PRAGMA cache_size = -16384");


QString nativeName(const QString& file) {
    return QDir::toNativeSeparators(file);
}

// A column as text, the way SQLite turns a number into text, so a file's results stay as
// they were.
QString text(const Statement& st, int column) {
    if (sqlite3_stmt* s = st.get()) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, column)) : QString();
    }
    const QVariant v = st.column(column);
    return v.isNull() ? QString() : v.toString();
}

// A stored value as a number where SQL would take it as one: whole numbers and reals; a text
// is never equal to a number in a column of numbers.
std::optional<double> numeric(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toDouble();
    default:
        return std::nullopt;
    }
}

// A book number as stored: a whole number, a text (or a real, kept as its text), or nothing.
// Two numbers name the same book when they are equal as SQL compares a column of whole
// numbers with another: same kind, same value.
struct Number {
    enum Type : char { Null, Integer, Real, Text };
    Type type = Null;
    qint64 value = 0;
    QByteArray bytes;

    static Number read(const Statement& st, int column) {
        Number n;
        if (sqlite3_stmt* s = st.get()) {
            switch (sqlite3_column_type(s, column)) {
            case SQLITE_NULL:
                return n;
            case SQLITE_INTEGER:
                n.type = Integer;
                n.value = sqlite3_column_int64(s, column);
                return n;
            default:
                n.type = sqlite3_column_type(s, column) == SQLITE_FLOAT ? Real : Text;
                n.bytes = text(st, column).toUtf8();
                return n;
            }
        }
        const QVariant v = st.column(column);
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            return n;
        case QMetaType::LongLong:
        case QMetaType::Int:
            n.type = Integer;
            n.value = v.toLongLong();
            return n;
        default:
            n.type = v.typeId() == QMetaType::Double ? Real : Text;
            n.bytes = v.toString().toUtf8();
            return n;
        }
    }
    bool operator==(const Number& o) const {
        return type == o.type && value == o.value && bytes == o.bytes;
    }
    // SQL's order: nothing, numbers, texts.
    bool operator<(const Number& o) const {
        if (type == Integer && o.type == Integer)
            return value < o.value;
        const auto rank = [](const Number& n) {
            return n.type == Text ? 2 : n.type == Null ? 0 : 1;
        };
        if (rank(*this) != rank(o))
            return rank(*this) < rank(o);
        if (rank(*this) == 1) {
            const double a = type == Integer ? double(value) : bytes.toDouble();
            const double b = o.type == Integer ? double(o.value) : o.bytes.toDouble();
            return a < b;
        }
        return bytes < o.bytes;
    }
    QString display() const {
        if (type == Integer)
            return QString::number(value);
        return QString::fromUtf8(bytes);
    }
};

// Numbers to a value: whole numbers by value, the rest by kind and text.
template <typename T> class NumberMap {
public:
    T* find(const Number& n) {
        if (n.type == Number::Integer) {
            const auto it = integers_.find(n.value);
            return it == integers_.end() ? nullptr : &it.value();
        }
        const auto it = others_.find(otherKey(n));
        return it == others_.end() ? nullptr : &it.value();
    }
    // The value of `n`, made with `make` when there is none.
    template <typename Make> T& get(const Number& n, Make&& make) {
        if (T* found = find(n))
            return *found;
        if (n.type == Number::Integer)
            return integers_.insert(n.value, make()).value();
        return others_.insert(otherKey(n), make()).value();
    }
    void reserve(qsizetype n) { integers_.reserve(n); }

private:
    static QByteArray otherKey(const Number& n) { return char(n.type) + n.bytes; }
    QHash<qint64, T> integers_;
    QHash<QByteArray, T> others_;
};

// One read transaction, so that everything read belongs to one state of the database: a scan
// added meanwhile by a check window is counted everywhere or nowhere.
class ReadSnapshot {
public:
    explicit ReadSnapshot(Connection& c) : c_(c) {
        if (c_.isServer()) {
            c_.execute(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
            c_.execute(QStringLiteral("START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"));
        } else {
            c_.execute(QStringLiteral("BEGIN"));
        }
    }
    ~ReadSnapshot() {
        try {
            c_.execute(QStringLiteral("COMMIT"));
        } catch (const std::exception&) {
            // Nothing was written; a lost connection has ended the transaction already.
        }
    }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    Connection& c_;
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

// Lower-case column name -> quoted column name, of a table on `c`; empty when there is none.
QHash<QString, QString> columnsOf(Connection& c, const QString& table) {
    QHash<QString, QString> out;
    for (const TableLayout::Column& col : c.tableLayout(table).columns)
        out.insert(col.name.toLower(), quoteIdentifier(col.name));
    return out;
}

} // namespace

// One computation: the library's rows and the list's rows read in a snapshot each (one for
// both when they share a connection, as on a server), then held against each other here, so
// a list file and the list on a server go the same way.
class StockComputation {
public:
    // `list` is null when there is no list to read; `listName` names it in notes and errors.
    StockComputation(Connection& library, Connection* list, QString listName)
        : library_(library), list_(list), listName_(std::move(listName)) {
        inspectLibrary();
        inspectList();
    }

    // The statements compute() runs on the library, then the one on the list, with the list's
    // table in schema `listSchema` when one is given.
    QStringList statements(const QString& listSchema) const {
        QStringList out{bookSql()};
        if (!hkn_.isEmpty())
            out << hknSql();
        if (!kashibo_.isEmpty())
            out << loanSql();
        if (!listTable_.isEmpty())
            out << listSql(listSchema.isEmpty() ? QString() : listSchema + u'.');
        return out;
    }

    StockResults compute(const StockResults::Scope& scope, const CallNumberOrder& order) {
        StockResults r;
        r.scope_ = scope;
        r.notes_ = notes_;
        if (list_ == &library_) {
            const ReadSnapshot snapshot(library_);
            readLibrary();
            readList();
        } else {
            {
                const ReadSnapshot snapshot(library_);
                readLibrary();
            }
            if (list_) {
                const ReadSnapshot snapshot(*list_);
                readList();
            }
        }
        r.scopeLabel_ = scopeLabel(scope, names_);
        tally(r, scope);
        sortByCallNumber(r.sections_[size_t(Section::Missing)], order);
        sortByCallNumber(r.sections_[size_t(Section::OnLoan)], order);
        readShelves(r, order);
        return r;
    }

    std::vector<StockResults::Place> places() {
        std::map<qint64, QString> names;
        {
            const ReadSnapshot snapshot(library_);
            names = readPlaceNames();
            const QString hkn = bookColumns_.value(QStringLiteral("hkn_id"));
            if (!hkn.isEmpty()) {
                Statement st = library_.prepare(
                    QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL")
                        .arg(hkn, book_)
                        .toUtf8());
                while (st.step())
                    names.try_emplace(st.columnInt64(0));
            }
        }
        std::vector<StockResults::Place> out;
        for (const auto& [id, name] : names)
            out.push_back({id, name});
        return out;
    }

private:
    struct Book {
        Number id;
        QString title, author, callNumber;
        QVariant place; // HKN_ID as stored
        std::optional<qint64> ndcClass;
        bool discarded = false, deleted = false, loanFlag = false;
        bool scanned = false;
    };

    // One number of the list with all its scans, and the PC of each scan.
    struct Group {
        Number number;
        const Book* book = nullptr;
        std::vector<qint64> scans;
        std::vector<QString> clients;
    };

    void inspectLibrary() {
        const QString book = library_.tableName(QStringLiteral("BOOK"));
        bookColumns_ = columnsOf(library_, book);
        if (bookColumns_.isEmpty())
            throw DbError(QStringLiteral("図書館のデータベースに図書の表（BOOK）がありません。"));
        if (!bookColumns_.contains(QStringLiteral("book_id")))
            throw DbError(QStringLiteral("図書の表（BOOK）に列 BOOK_ID がありません。"));
        book_ = quoteIdentifier(book);

        const QString hkn = library_.tableName(QStringLiteral("HKN"));
        const auto hknColumns = columnsOf(library_, hkn);
        hknId_ = hknColumns.value(QStringLiteral("hkn_id"));
        hknName_ = hknColumns.value(QStringLiteral("hkn"));
        if (!hknId_.isEmpty() && !hknName_.isEmpty())
            hkn_ = quoteIdentifier(hkn);
        else
            notes_ << QStringLiteral(
                "保管場所の表（HKN）がないため、保管場所は番号で示しています。");

        const QString kashibo = library_.tableName(QStringLiteral("kashibo"));
        const auto loanColumns = columnsOf(library_, kashibo);
        loanBook_ = loanColumns.value(QStringLiteral("book_id"));
        loanFlag_ = loanColumns.value(QStringLiteral("kashiflg"));
        if (!loanBook_.isEmpty() && !loanFlag_.isEmpty())
            kashibo_ = quoteIdentifier(kashibo);
        else
            notes_ << QStringLiteral("貸出記録の表（kashibo）がないため、貸出中は図書の貸出フラグ"
                                     "（kashidashiF）だけで判断しています。");
    }

    void inspectList() {
        if (!list_) {
            notes_ << QStringLiteral("点検データ %1 がありません。読み込んだ図書はないものとして"
                                     "集計しています。")
                          .arg(listName_);
            return;
        }
        listing([&] {
            const QString table = list_->tableName(QStringLiteral("chkTBL"));
            const auto columns = columnsOf(*list_, table);
            listSNo_ = columns.value(QStringLiteral("sno"));
            listBook_ = columns.value(QStringLiteral("book_id"));
            if (listSNo_.isEmpty() || listBook_.isEmpty()) {
                notes_ << QStringLiteral(
                              "点検データ %1 に点検の表（chkTBL）がありません。読み込んだ"
                              "図書はないものとして集計しています。")
                              .arg(listName_);
                return;
            }
            listTable_ = quoteIdentifier(table);
            // Who scanned each row, where the list keeps it: chkScan, or chkPC of older
            // programs on a server.
            for (const QString& name : {QStringLiteral("chkScan"), QStringLiteral("chkPC")}) {
                const QString pc = list_->tableName(name);
                const auto pcColumns = columnsOf(*list_, pc);
                if (pcColumns.contains(QStringLiteral("sno")) &&
                    pcColumns.contains(QStringLiteral("client"))) {
                    pcTable_ = quoteIdentifier(pc);
                    pcSNo_ = pcColumns.value(QStringLiteral("sno"));
                    pcClient_ = pcColumns.value(QStringLiteral("client"));
                    break;
                }
            }
        });
    }

    // Runs `work` on the list; a failure names the list.
    template <typename Work> void listing(Work&& work) {
        try {
            work();
        } catch (const DbError& e) {
            throw DbError(
                QStringLiteral("点検データ %1 を読めません。\r\n%2").arg(listName_, e.message()));
        }
    }

    // The book column, or NULL when the table lacks it, so a library of an older layout
    // still gives results.
    QString bookColumn(const QString& name) const {
        const QString quoted = bookColumns_.value(name.toLower());
        return quoted.isEmpty() ? QStringLiteral("NULL") : quoted;
    }

    QString bookSql() const {
        QStringList columns;
        for (const char* name : {"BOOK_ID", "syomei2", "cyosya1", "seikyu", "HKN_ID", "NDC_ID",
                                 "haikiF", "sakujoF", "kashidashiF"})
            columns << bookColumn(QString::fromLatin1(name));
        return QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), book_);
    }
    QString hknSql() const {
        return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IS NOT NULL")
            .arg(hknId_, hknName_, hkn_);
    }
    QString loanSql() const {
        return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IS NOT NULL")
            .arg(loanBook_, loanFlag_, kashibo_);
    }
    QString listSql(const QString& schema = QString()) const {
        if (pcTable_.isEmpty())
            return QStringLiteral("SELECT %1, %2 FROM %3%4 ORDER BY %1")
                .arg(listSNo_, listBook_, schema, listTable_);
        return QStringLiteral("SELECT c.%1, c.%2, p.%3 FROM %4%5 AS c LEFT JOIN %4%6 AS p "
                              "ON p.%7 = c.%1 ORDER BY c.%1")
            .arg(listSNo_, listBook_, pcClient_, schema, listTable_, pcTable_, pcSNo_);
    }

    std::map<qint64, QString> readPlaceNames() {
        std::map<qint64, QString> names;
        if (hkn_.isEmpty())
            return names;
        Statement st = library_.prepare(hknSql().toUtf8());
        while (st.step())
            names[st.columnInt64(0)] = text(st, 1);
        return names;
    }

    static std::optional<qint64> ndcClassOf(const QVariant& ndc) {
        // Only a number from 0 up to 1000 has a class; a text is none.
        if (ndc.typeId() == QMetaType::Double) {
            const double d = ndc.toDouble();
            return d >= 0 && d < 1000 ? std::optional<qint64>(qint64(d / 100)) : std::nullopt;
        }
        if (const auto n = numeric(ndc)) {
            const qint64 v = ndc.toLongLong();
            return v >= 0 && v < 1000 ? std::optional<qint64>(v / 100) : std::nullopt;
        }
        return std::nullopt;
    }

    void readLibrary() {
        names_ = readPlaceNames();
        NumberMap<bool> loans;
        if (!kashibo_.isEmpty()) {
            Statement st = library_.prepare(loanSql().toUtf8());
            while (st.step())
                if (IsFlagSet(st.column(1)))
                    loans.get(Number::read(st, 0), [] { return true; });
        }
        Statement st = library_.prepare(bookSql().toUtf8());
        while (st.step()) {
            Book b;
            b.id = Number::read(st, 0);
            b.title = text(st, 1);
            b.author = text(st, 2);
            b.callNumber = text(st, 3);
            b.place = st.column(4);
            b.ndcClass = ndcClassOf(st.column(5));
            b.discarded = IsFlagSet(st.column(6));
            b.deleted = IsFlagSet(st.column(7));
            b.loanFlag = IsFlagSet(st.column(8)) || loans.find(b.id);
            books_.push_back(std::move(b));
        }
        byNumber_.reserve(qsizetype(books_.size()));
        for (size_t i = 0; i < books_.size(); ++i)
            if (books_[i].id.type != Number::Null)
                byNumber_.get(books_[i].id, [i] { return i; });
    }

    void readList() {
        if (listTable_.isEmpty())
            return;
        listing([&] {
            Statement st = list_->prepare(listSql().toUtf8());
            const bool withPc = !pcTable_.isEmpty();
            while (st.step()) {
                Number number = Number::read(st, 1);
                const qint64 sno = st.columnInt64(0);
                // The walker's part of the session's id: one PC's (or tablet's) sessions walk on
                // as one.
                const QString client = withPc ? text(st, 2).left(WalkerIdLength) : QString();
                if (number.type != Number::Null)
                    anyNumber_ = true;
                const size_t g = groupIndex_.get(number, [&] {
                    Group group;
                    group.number = number;
                    if (const size_t* b = byNumber_.find(number)) {
                        group.book = &books_[*b];
                        books_[*b].scanned = true;
                    }
                    groups_.push_back(std::move(group));
                    return groups_.size() - 1;
                });
                groups_[g].scans.push_back(sno);
                groups_[g].clients.push_back(client);
            }
        });
    }

    static bool inScope(const Book& b, const StockResults::Scope& scope) {
        switch (scope.kind) {
        case StockResults::Scope::Kind::Place: {
            const auto place = numeric(b.place);
            return place && *place == double(scope.value);
        }
        case StockResults::Scope::Kind::NdcClass:
            return b.ndcClass && *b.ndcClass == scope.value;
        case StockResults::Scope::Kind::All:
            break;
        }
        return true;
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

    StockResults::Row bookRow(const Book& b) const {
        StockResults::Row row;
        row.title = b.title;
        row.author = b.author;
        row.callNumber = b.callNumber;
        std::optional<qint64> place;
        if (!b.place.isNull())
            place = b.place.typeId() == QMetaType::Double ? qint64(b.place.toDouble())
                                                          : b.place.toLongLong();
        row.place = placeName(place, names_);
        return row;
    }

    static StockResults::Count* classCount(StockResults& r, std::optional<qint64> ndcClass) {
        return ndcClass && *ndcClass >= 0 && *ndcClass <= 9 ? &r.classes_[size_t(*ndcClass)]
                                                            : nullptr;
    }

    void tally(StockResults& r, const StockResults::Scope& scope) {
        // Holdings in scope that were not scanned, in number order. A book without a number
        // was scanned only when nothing on the list has a number.
        std::vector<const Book*> unscanned;
        for (const Book& b : books_) {
            const bool scanned = b.id.type == Number::Null ? anyNumber_ : b.scanned;
            if (!scanned && !b.discarded && !b.deleted && inScope(b, scope))
                unscanned.push_back(&b);
        }
        std::stable_sort(unscanned.begin(), unscanned.end(),
                         [](const Book* a, const Book* b) { return a->id < b->id; });
        for (const Book* b : unscanned) {
            StockResults::Row row = bookRow(*b);
            row.number = b->id.display();
            for (StockResults::Count* c : {&r.total_, classCount(r, b->ndcClass)}) {
                if (!c)
                    continue;
                ++c->held;
                c->onLoan += b->loanFlag ? 1 : 0;
            }
            r.sections_[size_t(b->loanFlag ? Section::OnLoan : Section::Missing)].push_back(
                std::move(row));
        }
        // Groups come in the order of their first scan, the order the shelves were walked.
        for (Group& g : groups_)
            finish(r, g, scope);
        std::sort(r.confirmedBooks_.begin(), r.confirmedBooks_.end());
        r.total_.held += r.total_.confirmed;
        for (StockResults::Count& c : r.classes_)
            c.held += c.confirmed;
    }

    void finish(StockResults& r, Group& g, const StockResults::Scope& scope) {
        const auto add = [&](Section section, StockResults::Row row) {
            row.number = g.number.display();
            row.scans = g.scans;
            r.sections_[size_t(section)].push_back(std::move(row));
        };
        if (g.scans.size() > 1)
            add(Section::Repeated, {});
        if (!g.book) {
            add(Section::Unknown, {});
            return;
        }
        const Book& b = *g.book;
        StockResults::Row book = bookRow(b);
        if (!b.callNumber.trimmed().isEmpty())
            walk(g, book);
        if (b.loanFlag)
            add(Section::LoanedButFound, book);
        if (b.discarded || b.deleted) {
            QStringList state;
            if (b.discarded)
                state << QStringLiteral("廃棄");
            if (b.deleted)
                state << QStringLiteral("削除");
            book.state = state.join(u'・');
            add(Section::WithdrawnButFound, std::move(book));
        } else if (!inScope(b, scope)) {
            add(Section::OutOfScope, std::move(book));
        } else {
            for (StockResults::Count* c : {&r.total_, classCount(r, b.ndcClass)})
                if (c)
                    ++c->confirmed;
            if (g.number.type == Number::Integer)
                r.confirmedBooks_.push_back(g.number.value);
        }
    }

    // The book on the walk of each PC that scanned it, with that PC's scans of it.
    void walk(const Group& g, const StockResults::Row& book) {
        for (size_t i = 0; i < g.scans.size(); ++i) {
            std::vector<StockResults::Row>& walk = walks_[g.clients[i]];
            if (i > 0 && std::find(g.clients.begin(), g.clients.begin() + qsizetype(i),
                                   g.clients[i]) != g.clients.begin() + qsizetype(i)) {
                // Not the PC's first scan of it: one more scan of the row already walked.
                for (auto it = walk.rbegin(); it != walk.rend(); ++it)
                    if (it->number == g.number.display()) {
                        it->scans.push_back(g.scans[i]);
                        break;
                    }
                continue;
            }
            StockResults::Row row = book;
            row.number = g.number.display();
            row.scans = {g.scans[i]};
            walk.push_back(std::move(row));
        }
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
    // order, whatever the scope, since a misplaced book is out of place on any shelf. Each PC
    // walks its own shelves: its scans form runs of their own, and rows of no known PC form
    // one walk.
    void readShelves(StockResults& r, const CallNumberOrder& order) {
        std::vector<StockResults::Row> out;
        for (auto& [client, walk] : walks_) {
            std::stable_sort(walk.begin(), walk.end(), [](const auto& a, const auto& b) {
                return a.scans.front() < b.scans.front();
            });
            std::vector<ShelfReading::Book> books;
            books.reserve(walk.size());
            for (const StockResults::Row& row : walk)
                books.push_back(
                    {order.key(row.callNumber), CallNumberOrder::shelf(row.callNumber)});
            for (const ShelfReading::Misplaced& m : ShelfReading::findMisplaced(books)) {
                StockResults::Row row = walk[m.index];
                if (m.after && m.before)
                    row.between = QStringLiteral("%1 と %2 の間")
                                      .arg(standing(walk[*m.after]), standing(walk[*m.before]));
                else if (m.after)
                    row.between = QStringLiteral("%1 の後").arg(standing(walk[*m.after]));
                else if (m.before)
                    row.between = QStringLiteral("%1 の前").arg(standing(walk[*m.before]));
                row.placesOff = m.placesOff;
                out.push_back(std::move(row));
            }
        }
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
            return a.scans.front() < b.scans.front();
        });
        r.sections_[size_t(Section::Misplaced)] = std::move(out);
        walks_.clear();
    }

    Connection& library_;
    Connection* list_;
    QString listName_;
    QStringList notes_;
    QString book_;
    QHash<QString, QString> bookColumns_;
    QString hkn_, hknId_, hknName_;
    QString kashibo_, loanBook_, loanFlag_;
    QString listTable_, listSNo_, listBook_;
    QString pcTable_, pcSNo_, pcClient_;

    std::map<qint64, QString> names_;
    std::vector<Book> books_;
    NumberMap<size_t> byNumber_;
    bool anyNumber_ = false;
    std::vector<Group> groups_;
    NumberMap<size_t> groupIndex_;
    std::map<QString, std::vector<StockResults::Row>> walks_; // by the PC that scanned
};

namespace {

// Runs `work`; a failure of the database layer reaches the user as one message that says
// what could not be done.
template <typename Work> auto computing(Work&& work) {
    try {
        return work();
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("点検結果を集計できません。\r\n") + e.message());
    }
}

// A file opened for reading only; it must be there.
std::unique_ptr<Connection> readFile(const QString& name, const QString& file) {
    auto c = std::make_unique<Connection>(name, QStringLiteral("SQLite"),
                                          QStringList{QStringLiteral("SQLite.ReadOnly=True")});
    c->setDatabase(file);
    c->execute(FileSettings);
    return c;
}

std::unique_ptr<Connection> openLibrary(const QString& file) {
    if (!QFileInfo(file).isFile())
        throw DbError(
            QStringLiteral("図書館のデータベース %1 がありません。").arg(nativeName(file)));
    try {
        return readFile(QStringLiteral("StockLibrary"), file);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("図書館のデータベース %1 を開けません。\r\n%2")
                          .arg(nativeName(file), e.message()));
    }
}

// The list file, or null when there is none.
std::unique_ptr<Connection> openList(const QString& file) {
    if (!QFileInfo(file).isFile())
        return nullptr;
    try {
        return readFile(QStringLiteral("StockList"), file);
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("点検データ %1 を読めません。\r\n%2")
                          .arg(nativeName(file), e.message()));
    }
}

} // namespace

StockResults StockResults::compute(const QString& libraryFile, const QString& listFile,
                                   const Scope& scope, const CallNumberOrder& order) {
    return computing([&] {
        const auto library = openLibrary(libraryFile);
        const auto list = openList(listFile);
        return StockComputation(*library, list.get(), nativeName(listFile)).compute(scope, order);
    });
}

StockResults StockResults::compute(Connection& library, Connection& list, const Scope& scope,
                                   const CallNumberOrder& order) {
    return computing([&] {
        const QString name = list.isServer()
                                 ? QStringLiteral("サーバーのデータベース %1").arg(list.database())
                                 : nativeName(list.databaseFile());
        return StockComputation(library, &list, name).compute(scope, order);
    });
}

StockResults StockResults::compute(ListReader& reader, const Scope& scope,
                                   const CallNumberOrder& order) {
    return computing([&] {
        return StockComputation(reader.library(), reader.list(), reader.listName())
            .compute(scope, order);
    });
}

std::vector<StockResults::Place> StockResults::places(const QString& libraryFile) {
    return computing([&] {
        const auto library = openLibrary(libraryFile);
        return StockComputation(*library, nullptr, QString()).places();
    });
}

std::vector<StockResults::Place> StockResults::places(ListReader& reader) {
    return computing([&] { return StockComputation(reader.library(), nullptr, QString()).places(); });
}

QStringList StockResults::statements(const QString& libraryFile, const QString& listFile,
                                     const Scope& scope) {
    Q_UNUSED(scope)
    return computing([&] {
        const auto library = openLibrary(libraryFile);
        const auto list = openList(listFile);
        return QStringList{FileSettings} +
               StockComputation(*library, list.get(), nativeName(listFile))
                   .statements(QStringLiteral("ck"));
    });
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
