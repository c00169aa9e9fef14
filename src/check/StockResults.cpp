#include "check/StockResults.h"

#include "check/FileListReader.h"
#include "check/Holdings.h"
#include "check/ListStore.h"
#include "check/ShelfReading.h"
#include "data/Connection.h"
#include "data/DbError.h"
#include "data/Sqlite.h"
#include "util/ScanTime.h"

#include <QDir>
#include <QHash>
#include <QStringDecoder>
#include <QVarLengthArray>
#include <algorithm>
#include <atomic>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace {

// Whether the reasons are worked out (StockResults::judgeReasons).
std::atomic<bool> JudgingReasons{true};

// Hex digits of a session's id that name its walker (the PC, or a tablet).
constexpr int WalkerIdLength = 16;

using Section = StockResults::Section;
using Column = StockResults::Column;


constexpr quint32 None = UINT32_MAX;

QString nativeName(const QString& file) {
    return QDir::toNativeSeparators(file);
}

// What a stored value is, as the results tell values apart: SQLite's kinds, a blob read as its
// bytes like a text.
enum class Kind : char { Null, Integer, Real, Text };

// The columns of the current row of a statement. SQLite's values are read where they stand,
// without a copy; a server's come through QVariant and are read the same way. Ask for a
// column's kind before its text: SQLite may convert the value it has given as text.
class Columns {
public:
    explicit Columns(Statement& st) : st_(st), s_(st.get()) {}

    bool step() {
        if (!st_.step())
            return false;
        if (!s_)
            load();
        return true;
    }
    Kind kind(int c) const {
        if (s_) {
            switch (sqlite3_column_type(s_, c)) {
            case SQLITE_NULL:
                return Kind::Null;
            case SQLITE_INTEGER:
                return Kind::Integer;
            case SQLITE_FLOAT:
                return Kind::Real;
            default:
                return Kind::Text;
            }
        }
        const QVariant& v = values_[size_t(c)];
        switch (v.typeId()) {
        case QMetaType::UnknownType:
            return Kind::Null;
        case QMetaType::LongLong:
        case QMetaType::Int:
            return Kind::Integer;
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::Double:
        case QMetaType::Bool:
            return Kind::Real;
        default:
            return Kind::Text;
        }
    }
    qint64 integer(int c) const {
        return s_ ? sqlite3_column_int64(s_, c) : values_[size_t(c)].toLongLong();
    }
    double real(int c) const {
        return s_ ? sqlite3_column_double(s_, c) : values_[size_t(c)].toDouble();
    }
    // The value as UTF-8 text, a number as SQLite writes it; valid until the next step.
    QByteArrayView text(int c) {
        if (s_) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, c));
            return p ? QByteArrayView(p, sqlite3_column_bytes(s_, c)) : QByteArrayView();
        }
        QByteArray& t = texts_[size_t(c)];
        t = values_[size_t(c)].toString().toUtf8();
        return t;
    }
    // The value as the QVariant the database layer gives.
    QVariant value(int c) const { return s_ ? st_.column(c) : values_[size_t(c)]; }

private:
    void load() {
        const int n = st_.columnCount();
        values_.resize(size_t(n));
        texts_.resize(size_t(n));
        for (int i = 0; i < n; ++i)
            values_[size_t(i)] = st_.column(i);
    }

    Statement& st_;
    sqlite3_stmt* s_;
    std::vector<QVariant> values_;
    std::vector<QByteArray> texts_;
};

// A flag as Holdings.h reads it (IsFlagSet): 1, '1' or 'True' in any case. Only ASCII letters
// lower to the letters of "true", so the bytes are compared as they stand.
bool flagSet(Columns& row, int c) {
    switch (row.kind(c)) {
    case Kind::Null:
        return false;
    case Kind::Integer:
        return row.integer(c) == 1;
    case Kind::Real:
        return row.real(c) == 1.0;
    case Kind::Text:
        break;
    }
    const QByteArrayView t = row.text(c);
    return t == "1" || (t.size() == 4 && qstrnicmp(t.data(), "true", 4) == 0);
}

// A stored value as a number where SQL would take it as one: whole numbers and reals; a text
// is never equal to a number in a column of numbers.
std::optional<double> numeric(Columns& row, int c) {
    switch (row.kind(c)) {
    case Kind::Integer:
        return double(row.integer(c));
    case Kind::Real:
        return row.real(c);
    default:
        return std::nullopt;
    }
}

// The NDC class of a stored NDC_ID: only a number from 0 up to 1000 has one; a text is none.
qint8 ndcClassOf(Columns& row, int c) {
    switch (row.kind(c)) {
    case Kind::Real: {
        const double d = row.real(c);
        return d >= 0 && d < 1000 ? qint8(qint64(d / 100)) : qint8(-1);
    }
    case Kind::Integer: {
        const qint64 v = row.integer(c);
        return v >= 0 && v < 1000 ? qint8(v / 100) : qint8(-1);
    }
    default:
        return -1;
    }
}

// The storage place a book shows: its HKN_ID as a whole number, whatever it is stored as.
std::optional<qint64> placeOf(Columns& row, int c) {
    switch (row.kind(c)) {
    case Kind::Null:
        return std::nullopt;
    case Kind::Integer:
        return row.integer(c);
    case Kind::Real:
        return qint64(row.real(c));
    case Kind::Text:
        break;
    }
    return row.value(c).toLongLong();
}

// A book number as stored: a whole number, the text of any other value, or nothing. Two
// numbers name the same book when they are equal as SQL compares a column of whole numbers
// with another: same kind, same value.
enum class NumberType : char { Null, Integer, Real, Text };

// Bytes kept in blocks that never move, so that a store growing to a million books is never
// copied on the way.
class Arena {
public:
    struct Place {
        quint32 block = 0;
        quint32 at = 0;
    };
    // Copies `pieces` one after another to one place.
    Place add(std::initializer_list<QByteArrayView> pieces) {
        size_t n = 0;
        for (const QByteArrayView p : pieces)
            n += size_t(p.size());
        if (blocks_.empty() || used_ + n > BlockSize) {
            blocks_.push_back(std::make_unique<char[]>(std::max(n, BlockSize)));
            used_ = 0;
        }
        const Place place{quint32(blocks_.size() - 1), quint32(used_)};
        char* to = blocks_.back().get() + used_;
        for (const QByteArrayView p : pieces) {
            if (!p.isEmpty())
                std::memcpy(to, p.data(), size_t(p.size()));
            to += p.size();
        }
        used_ = n > BlockSize ? BlockSize : used_ + n;
        return place;
    }
    const char* at(Place p) const {
        return blocks_.empty() ? nullptr : blocks_[p.block].get() + p.at;
    }

private:
    static constexpr size_t BlockSize = size_t(1) << 22;
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t used_ = 0;
};

// Whole numbers to an index below Claimed. Book numbers mostly count up from 1, so those below
// a bound that grows with the numbers held stand in a plain array, which the library, read in
// number order, then goes through in a row; the others in an open-addressing hash table. A
// number can be claimed once, in the place that holds its index.
class IntegerIndex {
public:
    static constexpr quint32 Claimed = 0x80000000u;

    quint32 find(qint64 key) const {
        const quint32* v = slot(key);
        return v ? *v & ~Claimed : None;
    }
    // Asks the processor to fetch the place of `key` ahead of a find or an insert.
    void prefetch(qint64 key) const {
        if (quint64(key) < dense_.size())
            __builtin_prefetch(&dense_[size_t(key)]);
        else if (used_ > 0)
            __builtin_prefetch(&slots_[slotOf(key)]);
    }
    // The index of `key`, and whether it had been claimed; None when there is none.
    std::pair<quint32, bool> claim(qint64 key) {
        quint32* v = slot(key);
        if (!v)
            return {None, false};
        const bool before = *v & Claimed;
        *v |= Claimed;
        return {*v & ~Claimed, before};
    }
    // The index of `key`, `value` when it had none.
    quint32 insert(qint64 key, quint32 value) {
        if (const quint32 found = find(key); found != None)
            return found;
        ++count_;
        if (key >= 0 && quint64(key) >= dense_.size() &&
            quint64(key) < 4 * (quint64(count_) + 65536))
            dense_.resize(std::bit_ceil(size_t(key) + 1), None);
        if (quint64(key) < dense_.size())
            return dense_[size_t(key)] = value;
        if ((used_ + 1) * 2 > slots_.size())
            grow();
        put(key, value);
        return value;
    }

private:
    struct Slot {
        qint64 key = 0;
        quint32 value = None;
    };
    quint32* slot(qint64 key) { return const_cast<quint32*>(std::as_const(*this).slot(key)); }
    const quint32* slot(qint64 key) const {
        if (quint64(key) < dense_.size() && dense_[size_t(key)] != None)
            return &dense_[size_t(key)];
        if (used_ == 0)
            return nullptr;
        for (size_t i = slotOf(key);; i = (i + 1) & mask_) {
            const Slot& s = slots_[i];
            if (s.value == None)
                return nullptr;
            if (s.key == key)
                return &s.value;
        }
    }
    size_t slotOf(qint64 key) const {
        return size_t((quint64(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    void put(qint64 key, quint32 value) {
        size_t i = slotOf(key);
        while (slots_[i].value != None)
            i = (i + 1) & mask_;
        slots_[i] = {key, value};
        ++used_;
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        const size_t size = std::max<size_t>(1024, old.size() * 2);
        slots_.assign(size, Slot{});
        mask_ = size - 1;
        shift_ = 64 - std::countr_zero(size);
        used_ = 0;
        for (const Slot& s : old)
            if (s.value != None)
                put(s.key, s.value);
    }
    std::vector<quint32> dense_;
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    int shift_ = 64;
    size_t used_ = 0;
    size_t count_ = 0;
};

// Whole numbers looked up in the order they mostly come in: a sorted list walked along.
class SortedNumbers {
public:
    void add(qint64 n) { numbers_.push_back(n); }
    void seal() {
        std::sort(numbers_.begin(), numbers_.end());
        numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
    }
    bool contains(qint64 n) {
        if (numbers_.empty())
            return false;
        if (at_ > 0 && numbers_[at_ - 1] >= n)
            at_ = size_t(std::lower_bound(numbers_.begin(), numbers_.end(), n) - numbers_.begin());
        while (at_ < numbers_.size() && numbers_[at_] < n)
            ++at_;
        return at_ < numbers_.size() && numbers_[at_] == n;
    }

private:
    std::vector<qint64> numbers_;
    size_t at_ = 0;
};

// Batches handed from one thread to another, a few at a time. The giver ends with finish()
// (with its failure, if it failed); the taker gives up with stop(), after which put() says so.
template <typename Batch> class Handover {
public:
    bool put(Batch batch) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || waiting_.size() < Capacity; });
        if (stopped_)
            return false;
        waiting_.push_back(std::move(batch));
        changed_.notify_all();
        return true;
    }
    void finish(std::exception_ptr failure = nullptr) {
        const std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = failure;
        changed_.notify_all();
    }
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }
    // The next batch; none once the giver has finished. Its failure is thrown here.
    std::optional<Batch> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return finished_ || !waiting_.empty(); });
        if (waiting_.empty()) {
            if (failure_)
                std::rethrow_exception(failure_);
            return std::nullopt;
        }
        Batch b = std::move(waiting_.front());
        waiting_.pop_front();
        changed_.notify_all();
        return b;
    }

private:
    static constexpr size_t Capacity = 4;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_;
    bool finished_ = false, stopped_ = false;
    std::exception_ptr failure_;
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
constexpr ColumnInfo ColumnInfos[] = {{u"連番", 12, false},       {u"図書番号", 10, true},
                                      {u"書名", 40, false},       {u"著者", 20, false},
                                      {u"請求記号", 14, false},   {u"保管場所", 14, false},
                                      {u"状態", 8, false},        {u"回数", 6, true},
                                      {u"正しい位置", 44, false}, {u"ずれ", 6, true},
                                      {u"理由", 14, false},       {u"読み直す範囲", 36, false}};

// Lower-case column name -> quoted column name, of a table on `c`; empty when there is none.
QHash<QString, QString> columnsOf(Connection& c, const QString& table) {
    QHash<QString, QString> out;
    for (const TableLayout::Column& col : c.tableLayout(table).columns)
        out.insert(col.name.toLower(), quoteIdentifier(col.name));
    return out;
}

QString placeName(std::optional<qint64> id, const std::map<qint64, QString>& names) {
    if (!id)
        return QString();
    const auto it = names.find(*id);
    return it != names.end() && !it->second.isEmpty() ? it->second : QString::number(*id);
}

} // namespace

// What the results keep: the books their rows show, with the texts as the databases gave them
// (UTF-8, one block), and each row as the places of its book, number and scans. Nothing here
// changes once computed; rows() adds the rows it made, under its lock.
struct StockResults::Held {
    struct Text {
        quint32 at = 0;
        qint32 size = -1; // -1: NULL
    };
    struct Number {
        NumberType type = NumberType::Null;
        qint64 value = 0; // a whole number
        Text text;        // any other
    };
    struct Book {
        Number id;
        Text title, author, callNumber;
        qint64 place = 0;
        bool hasPlace = false;
        bool discarded = false, deleted = false;
    };
    struct Entry {
        Number number;    // of a row without a book
        qint32 book = -1; // into books
        qint32 scanCount = 0;
        qsizetype scans = 0;            // into scans
        qint32 after = -1, before = -1; // Misplaced: the books it belongs between; Rescan: the
                                        // first and the last book of its range
        qint64 placesOff = 0;           // Misplaced
        quint8 reason = 0;              // a MissingReasons::Reason
    };

    std::string texts;
    std::vector<Book> books;
    std::vector<qint64> scans;
    std::array<std::vector<Entry>, SectionCount> sections;
    std::map<qint64, QString> placeNames;

    mutable std::mutex madeLock;
    mutable std::array<std::unique_ptr<const std::vector<Row>>, SectionCount> made;

    QString text(Text t) const {
        return t.size < 0 ? QString() : QString::fromUtf8(texts.data() + t.at, t.size);
    }
    QString number(const Number& n) const {
        return n.type == NumberType::Integer ? QString::number(n.value) : text(n.text);
    }
    const Entry& entry(Section s, size_t i) const { return sections[size_t(s)].at(i); }
    QString numberOf(const Entry& e) const {
        return number(e.book >= 0 ? books[size_t(e.book)].id : e.number);
    }
    QString standing(qint32 book) const {
        const Book& b = books[size_t(book)];
        return QStringLiteral("%1 (No.%2)").arg(text(b.callNumber), number(b.id));
    }
    QString between(const Entry& e) const {
        if (e.after >= 0 && e.before >= 0)
            return QStringLiteral("%1 と %2 の間").arg(standing(e.after), standing(e.before));
        if (e.after >= 0)
            return QStringLiteral("%1 の後").arg(standing(e.after));
        if (e.before >= 0)
            return QStringLiteral("%1 の前").arg(standing(e.before));
        return QString();
    }
    QString range(const Entry& e) const {
        if (e.after < 0 || e.before < 0)
            return QString();
        return QStringLiteral("%1 から %2 まで")
            .arg(text(books[size_t(e.after)].callNumber), text(books[size_t(e.before)].callNumber));
    }
    static QString reason(const Entry& e) {
        return QString::fromUtf16(MissingReasons::text(MissingReasons::Reason(e.reason)));
    }
    static QString state(const Book& b) {
        if (b.discarded && b.deleted)
            return QStringLiteral("廃棄・削除");
        return b.discarded ? QStringLiteral("廃棄")
               : b.deleted ? QStringLiteral("削除")
                           : QString();
    }
    QString place(const Book& b) const {
        return placeName(b.hasPlace ? std::optional<qint64>(b.place) : std::nullopt, placeNames);
    }

    Row row(Section s, const Entry& e) const {
        Row row;
        row.number = numberOf(e);
        if (e.book >= 0) {
            const Book& b = books[size_t(e.book)];
            row.title = text(b.title);
            row.author = text(b.author);
            row.callNumber = text(b.callNumber);
            row.place = place(b);
            if (s == Section::WithdrawnButFound)
                row.state = state(b);
        }
        row.scans.assign(scans.begin() + e.scans, scans.begin() + e.scans + e.scanCount);
        if (s == Section::Misplaced) {
            row.between = between(e);
            row.placesOff = e.placesOff;
        }
        row.reason = reason(e);
        if (s == Section::Rescan)
            row.range = range(e);
        return row;
    }

    QString cell(Section s, const Entry& e, Column column) const {
        const Book* b = e.book >= 0 ? &books[size_t(e.book)] : nullptr;
        switch (column) {
        case Column::Scans:
        case Column::ScanCount:
        case Column::Off:
            break;
        case Column::Number:
            return numberOf(e);
        case Column::Title:
            return b ? text(b->title) : QString();
        case Column::Author:
            return b ? text(b->author) : QString();
        case Column::CallNumber:
            return b ? text(b->callNumber) : QString();
        case Column::Place:
            return b ? place(*b) : QString();
        case Column::State:
            return b && s == Section::WithdrawnButFound ? state(*b) : QString();
        case Column::Between:
            return s == Section::Misplaced ? between(e) : QString();
        case Column::Reason:
            return reason(e);
        case Column::Range:
            return s == Section::Rescan ? range(e) : QString();
        }
        // The cells made of numbers only: as a row gives them.
        Row numbers;
        numbers.scans.assign(scans.begin() + e.scans, scans.begin() + e.scans + e.scanCount);
        numbers.placesOff = s == Section::Misplaced ? e.placesOff : 0;
        return StockResults::cell(numbers, column);
    }
};

// std::sort in four parts on threads of their own: the elements split in place around three
// pivots taken from a sample, then each part sorted. No memory beside the elements is needed,
// and a shelf line of a million books sorts in a third of the time.
template <typename T, typename Less> void sortInParts(std::vector<T>& v, Less less) {
    if (v.size() < 65536) {
        std::sort(v.begin(), v.end(), less);
        return;
    }
    std::vector<T> sample;
    constexpr size_t Samples = 255;
    for (size_t k = 0; k < Samples; ++k)
        sample.push_back(v[v.size() * k / Samples]);
    std::sort(sample.begin(), sample.end(), less);
    const T low = sample[Samples / 4], middle = sample[Samples / 2], high = sample[Samples * 3 / 4];
    const auto below = [&](const T& pivot) { return [&](const T& x) { return less(x, pivot); }; };
    const auto split = std::partition(v.begin(), v.end(), below(middle));
    auto lowerSplit = std::async(std::launch::async,
                                 [&] { return std::partition(v.begin(), split, below(low)); });
    const auto upper = std::partition(split, v.end(), below(high));
    const auto lower = lowerSplit.get();
    std::vector<std::future<void>> sorting;
    sorting.push_back(std::async(std::launch::async, [&] { std::sort(v.begin(), lower, less); }));
    sorting.push_back(std::async(std::launch::async, [&] { std::sort(lower, split, less); }));
    sorting.push_back(std::async(std::launch::async, [&] { std::sort(split, upper, less); }));
    std::sort(upper, v.end(), less);
    for (auto& f : sorting)
        f.get();
}

// One computation: the list's rows and the library's rows read in a snapshot each (one for
// both when they share a connection, as on a server), then held against each other here, so
// a list file and the list on a server go the same way. Every row is read once: the list
// first, so that each book of the library is known as scanned or not when it is read, and
// only the books a section may show are kept; then one pass over the scans in their order
// walks the shelves of each PC.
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
        scope_ = scope;
        order_ = &order;
        held_ = std::make_shared<StockResults::Held>();
        if (list_ == &library_) {
            const ReadSnapshot snapshot(library_);
            readList();
            readLoans();
            readLibrary(r);
        } else {
            const ReadSnapshot snapshot(library_);
            // Two databases: a library file's loans are read beside the list.
            std::future<void> loans;
            if (!library_.isServer())
                loans = std::async(std::launch::async, [this] { readLoans(); });
            try {
                if (list_) {
                    const ReadSnapshot listSnapshot(*list_);
                    readList();
                }
            } catch (...) {
                if (loans.valid())
                    loans.wait();
                throw;
            }
            if (loans.valid())
                loans.get();
            else
                readLoans();
            readLibrary(r);
        }
        // What found the books goes before the rest is worked out.
        integerGroups_ = IntegerIndex();
        otherGroups_.clear();
        integerLoans_ = SortedNumbers();
        otherLoans_.clear();
        r.scopeLabel_ = scopeLabel(scope, held_->placeNames);
        sortUnscanned();
        walkShelves();
        sectionsOfScans();
        if (JudgingReasons.load(std::memory_order_relaxed))
            judgeReasons();
        std::unordered_map<qint64, qint64>().swap(lentAt_);
        std::unordered_map<qint64, qint64>().swap(returnedAt_);
        keepShown();
        r.total_.held += r.total_.confirmed;
        for (StockResults::Count& c : r.classes_)
            c.held += c.confirmed;
        if (!std::is_sorted(r.confirmedBooks_.begin(), r.confirmedBooks_.end()))
            std::sort(r.confirmedBooks_.begin(), r.confirmedBooks_.end());
        r.held_ = std::move(held_);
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
    using Held = StockResults::Held;

    // A number as read: a whole number, or the bytes of any other value.
    struct Number {
        NumberType type = NumberType::Null;
        qint64 value = 0;
        QByteArray bytes;
    };

    // One number of the list: its scans (a chain through scans_), the book it names, and what
    // the sections of the scans need of the book (kept here: the groups are gone through in
    // scan order, the books are in the library's).
    struct Group {
        qint64 value = 0; // the whole number, or an index into otherNumbers_
        quint32 book = None;
        quint32 firstScan = None, lastScan = None;
        quint32 count = 0;
        quint16 firstWalker = 0;
        NumberType type = NumberType::Null;
        bool walked = false; // the book has a call number: where it stands, below
        bool onLoan = false, withdrawn = false, outOfScope = false;
        qint32 shelf = 0;
        quint32 keySize = 0;
        const char* key = nullptr; // the sort key, among the book's texts
        quint64 head[2] = {0, 0};  // its first sixteen bytes (headOf), for the shelf line
    };
    struct Scan {
        qint64 sno;
        quint32 group;
        quint32 next = None; // the group's next scan
    };
    // Whose walk of the shelves a scan belongs to (walkerOfScan_, where the list names PCs).
    quint16 walkerOf(quint32 scan) const { return walkerOfScan_.empty() ? 0 : walkerOfScan_[scan]; }
    // A book a section may show, as read, with what the results work out from it. Its texts
    // stand one after another in texts_: the number (other than a whole one), title, author,
    // call number and the call number's sort key (CallNumberOrder::key).
    enum Part { IdText, Title, Author, CallNumber, Key, Parts };
    struct Book {
        qint64 id = 0;
        qint64 place = 0;
        Arena::Place texts;
        std::array<qint32, Parts> sizes{-1, -1, -1, -1, -1}; // -1: NULL
        qint32 kept = -1; // its index among the books the results keep
        NumberType idType = NumberType::Null;
        qint8 ndcClass = -1;
        bool hasPlace = false, onLoan = false, discarded = false, deleted = false;
    };
    QByteArrayView part(const Book& b, Part p) const {
        qsizetype at = 0;
        for (int i = 0; i < p; ++i)
            at += std::max(b.sizes[size_t(i)], 0);
        return {texts_.at(b.texts) + at, std::max(b.sizes[size_t(p)], 0)};
    }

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
        loanStart_ = loanColumns.value(QStringLiteral("kashidashibi"), QStringLiteral("NULL"));
        loanEnd_ = loanColumns.value(QStringLiteral("henkyakubi"), QStringLiteral("NULL"));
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
                    pcAt_ = pcColumns.value(QStringLiteral("at"));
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
        return QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 WHERE %1 IS NOT NULL")
            .arg(loanBook_, loanFlag_, loanStart_, loanEnd_, kashibo_);
    }
    QString listSql(const QString& schema = QString()) const {
        if (pcTable_.isEmpty())
            return QStringLiteral("SELECT %1, %2 FROM %3%4 ORDER BY %1")
                .arg(listSNo_, listBook_, schema, listTable_);
        return QStringLiteral("SELECT c.%1, c.%2, p.%3, %8 FROM %4%5 AS c LEFT JOIN %4%6 AS p "
                              "ON p.%7 = c.%1 ORDER BY c.%1")
            .arg(listSNo_, listBook_, pcClient_, schema, listTable_, pcTable_, pcSNo_,
                 pcAt_.isEmpty() ? QStringLiteral("NULL") : QStringLiteral("p.") + pcAt_);
    }

    std::map<qint64, QString> readPlaceNames() {
        std::map<qint64, QString> names;
        if (hkn_.isEmpty())
            return names;
        Statement st = library_.prepare(hknSql().toUtf8());
        Columns row(st);
        while (row.step()) {
            const QByteArrayView name = row.text(1);
            names[st.columnInt64(0)] = name.data() ? QString::fromUtf8(name) : QString();
        }
        return names;
    }

    // The number in a column; texts are taken through UTF-16, as the window shows them.
    static Number numberOf(Columns& row, int c) {
        Number n;
        switch (row.kind(c)) {
        case Kind::Null:
            return n;
        case Kind::Integer:
            n.type = NumberType::Integer;
            n.value = row.integer(c);
            return n;
        case Kind::Real:
            n.type = NumberType::Real;
            n.bytes = row.text(c).toByteArray();
            return n;
        case Kind::Text:
            n.type = NumberType::Text;
            n.bytes = QString::fromUtf8(row.text(c)).toUtf8();
            return n;
        }
        return n;
    }
    static QByteArray otherKey(const Number& n) { return char(n.type) + n.bytes; }

    // The group of the list that has number `n`, if its book is still to be found: the first
    // book of a number is the one its scans found. None when there is no such group.
    quint32 claimGroup(const Number& n) {
        switch (n.type) {
        case NumberType::Null:
            return None;
        case NumberType::Integer: {
            const auto [g, before] = integerGroups_.claim(n.value);
            return before ? None : g;
        }
        default: {
            const quint32 g = otherGroups_.value(otherKey(n), None);
            return g == None || groups_[g].book != None ? None : g;
        }
        }
    }

    // The walker of a scan: the walker's part of the session's id, so that one PC's (or
    // tablet's) sessions walk on as one; rows of no known walker are one walk.
    quint16 walkerOf(Columns& row, int c) {
        const QByteArrayView client = row.kind(c) == Kind::Null ? QByteArrayView() : row.text(c);
        if (client == lastClient_)
            return lastWalker_;
        lastClient_ = client.toByteArray();
        QString pc = QString::fromUtf8(client).left(WalkerIdLength);
        const auto it = walkers_.constFind(pc);
        if (it != walkers_.constEnd())
            return lastWalker_ = *it;
        if (walkers_.size() >= UINT16_MAX)
            throw DbError(QStringLiteral("点検データを読んだ端末が多すぎます。"));
        lastWalker_ = quint16(walkers_.size());
        walkers_.insert(pc, lastWalker_);
        return lastWalker_;
    }

    // A row of the list, read and waiting for its group.
    struct Read {
        qint64 sno;
        Number number;
        quint16 walker;
        qint64 at; // ms since 1970; 0 unknown
    };

    void readList() {
        walkers_.insert(QString(), 0);
        if (listTable_.isEmpty())
            return;
        listing([&] {
            Statement st = list_->prepare(listSql().toUtf8());
            Columns row(st);
            const bool withPc = !pcTable_.isEmpty();
            // Rows are taken a batch at a time: the numbers come in no order, so the places
            // that hold their groups are fetched ahead of need.
            std::vector<Read> batch;
            batch.reserve(ListBatch);
            bool more = true;
            while (more) {
                while (batch.size() < ListBatch && (more = row.step())) {
                    Read& r = batch.emplace_back(Read{st.columnInt64(0), numberOf(row, 1), 0, 0});
                    if (withPc) {
                        r.walker = walkerOf(row, 2);
                        if (row.kind(3) == Kind::Integer)
                            r.at = row.integer(3);
                    }
                    if (r.number.type == NumberType::Integer)
                        integerGroups_.prefetch(r.number.value);
                }
                for (const Read& r : batch)
                    addScan(r);
                batch.clear();
            }
        });
    }
    static constexpr size_t ListBatch = 64;

    void addScan(const Read& r) {
        if (scans_.size() >= IntegerIndex::Claimed - 1)
            throw DbError(QStringLiteral("点検データの行が多すぎます。"));
        if (r.number.type != NumberType::Null)
            anyNumber_ = true;
        const quint32 g = groupFor(r.number, r.walker);
        const quint32 s = quint32(scans_.size());
        scans_.push_back({r.sno, g, None});
        if (!pcTable_.isEmpty()) {
            walkerOfScan_.push_back(r.walker);
            atOfScan_.push_back(r.at);
        }
        Group& group = groups_[g];
        if (group.lastScan == None)
            group.firstScan = s;
        else
            scans_[group.lastScan].next = s;
        group.lastScan = s;
        ++group.count;
    }

    // The group of `number`, made at its first scan: groups come in the order the shelves
    // were walked.
    quint32 groupFor(const Number& number, quint16 walker) {
        const quint32 next = quint32(groups_.size());
        quint32 g = next;
        switch (number.type) {
        case NumberType::Null:
            if (nullGroup_ == None)
                nullGroup_ = next;
            g = nullGroup_;
            break;
        case NumberType::Integer:
            g = integerGroups_.insert(number.value, next);
            break;
        default: {
            const QByteArray key = otherKey(number);
            auto it = otherGroups_.constFind(key);
            if (it == otherGroups_.constEnd())
                it = otherGroups_.insert(key, next);
            g = *it;
            break;
        }
        }
        if (g == next) {
            Group group;
            group.type = number.type;
            group.firstWalker = walker;
            if (number.type == NumberType::Integer) {
                group.value = number.value;
            } else if (number.type != NumberType::Null) {
                group.value = qint64(otherNumbers_.size());
                otherNumbers_.push_back(number.bytes);
            }
            groups_.push_back(group);
        }
        return g;
    }

    // The names of the storage places, and the books lent now.
    void readLoans() {
        held_->placeNames = readPlaceNames();
        if (kashibo_.isEmpty())
            return;
        Statement st = library_.prepare(loanSql().toUtf8());
        Columns row(st);
        const auto stamp = [&](int c) {
            return row.kind(c) == Kind::Text ? ParseRecordTime(row.text(c)) : 0;
        };
        while (row.step()) {
            const bool lent = flagSet(row, 1);
            const Number n = numberOf(row, 0);
            // The times are kept of books with whole numbers, as the library numbers them.
            if (n.type == NumberType::Integer) {
                if (const qint64 at = stamp(lent ? 2 : 3); at > 0) {
                    qint64& kept = (lent ? lentAt_ : returnedAt_)[n.value];
                    kept = std::max(kept, at);
                }
            }
            if (!lent)
                continue;
            if (n.type == NumberType::Integer)
                integerLoans_.add(n.value);
            else
                otherLoans_.insert(otherKey(n));
        }
        integerLoans_.seal();
    }
    bool lent(const Number& n) {
        if (n.type == NumberType::Integer)
            return integerLoans_.contains(n.value);
        return !otherLoans_.empty() && otherLoans_.contains(otherKey(n));
    }

    bool inScope(Columns& row) const {
        switch (scope_.kind) {
        case StockResults::Scope::Kind::Place: {
            const auto place = numeric(row, 4);
            return place && *place == double(scope_.value);
        }
        case StockResults::Scope::Kind::NdcClass:
            return ndcClassOf(row, 5) == scope_.value;
        case StockResults::Scope::Kind::All:
            break;
        }
        return true;
    }

    static StockResults::Count* classCount(StockResults& r, qint8 ndcClass) {
        return ndcClass >= 0 && ndcClass <= 9 ? &r.classes_[size_t(ndcClass)] : nullptr;
    }

    // The call number as UTF-16, as QString::fromUtf8 makes it, in a buffer of its own.
    QStringView decoded(QByteArrayView bytes) {
        callNumber_.resize(bytes.size());
        const QChar* end = decoder_.appendToBuffer(callNumber_.data(), bytes);
        return QStringView(callNumber_.data(), end - callNumber_.data());
    }

    // Where the book stands: its sort key (into key_), and the shelf it belongs to. Numbered
    // shelves are their main class; word heads (and none, and classes past any real one) get
    // numbers below zero.
    qint32 shelve(QStringView callNumber) {
        std::optional<qint64> shelfClass;
        order_->key(callNumber, key_, &shelfClass);
        if (shelfClass && *shelfClass < INT32_MAX)
            return qint32(*shelfClass);
        const QString shelf = CallNumberOrder::shelf(callNumber);
        auto it = otherShelves_.constFind(shelf);
        if (it == otherShelves_.constEnd())
            it = otherShelves_.insert(shelf, -1 - qint32(otherShelves_.size()));
        return *it;
    }

    // A row of BOOK as read: what the computation needs of it, its texts (title, author, call
    // number, sizes -1 for NULL) among the bytes of its batch.
    struct BookRead {
        Number id;
        qint64 place = 0;
        std::array<qint32, 3> sizes{-1, -1, -1};
        qint8 ndcClass = -1;
        bool hasPlace = false, discarded = false, deleted = false, inScope = false;
        bool lentFlag = false; // kashidashiF
    };
    struct BookBatch {
        std::vector<BookRead> rows;
        std::string bytes;
    };
    static constexpr size_t BookBatchRows = 1024;

    void readBook(Columns& row, BookBatch& batch) const {
        BookRead& b = batch.rows.emplace_back();
        b.id = numberOf(row, 0);
        for (int i = 0; i < 3; ++i) {
            if (row.kind(1 + i) == Kind::Null)
                continue;
            const QByteArrayView t = row.text(1 + i);
            b.sizes[size_t(i)] = qint32(t.size());
            batch.bytes.append(t.data(), size_t(t.size()));
        }
        const auto place = placeOf(row, 4);
        b.hasPlace = place.has_value();
        b.place = place.value_or(0);
        b.ndcClass = ndcClassOf(row, 5);
        b.discarded = flagSet(row, 6);
        b.deleted = flagSet(row, 7);
        b.lentFlag = flagSet(row, 8);
        b.inScope = inScope(row);
    }

    // The books of the library, in its order. From a file, one thread steps through the rows
    // while this one works them out, a batch behind.
    void readLibrary(StockResults& r) {
        Statement st = library_.prepare(bookSql().toUtf8());
        Columns row(st);
        if (!st.get()) {
            BookBatch batch;
            while (row.step()) {
                readBook(row, batch);
                takeBooks(r, batch);
                batch.rows.clear();
                batch.bytes.clear();
            }
            return;
        }
        Handover<BookBatch> handover;
        auto reading = std::async(std::launch::async, [&] {
            try {
                BookBatch batch;
                bool more = true;
                while (more) {
                    batch.rows.reserve(BookBatchRows);
                    while (batch.rows.size() < BookBatchRows && (more = row.step()))
                        readBook(row, batch);
                    if (!handover.put(std::move(batch)))
                        return;
                    batch = BookBatch();
                }
                handover.finish();
            } catch (...) {
                handover.finish(std::current_exception());
            }
        });
        try {
            while (const auto batch = handover.take())
                takeBooks(r, *batch);
        } catch (...) {
            handover.stop();
            reading.wait();
            throw;
        }
        reading.get();
    }

    void takeBooks(StockResults& r, const BookBatch& batch) {
        const char* bytes = batch.bytes.data();
        for (const BookRead& read : batch.rows) {
            takeBook(r, read, bytes);
            for (const qint32 n : read.sizes)
                bytes += std::max(n, 0);
        }
    }

    void takeBook(StockResults& r, const BookRead& read, const char* bytes) {
        const Number& id = read.id;
        const quint32 g = claimGroup(id);
        const bool found = g != None;
        // A book without a number was scanned only when nothing on the list has a number.
        const bool scanned = id.type == NumberType::Null ? anyNumber_ : found;
        const bool held = !read.discarded && !read.deleted;
        if (!found && (scanned || !held || !read.inScope))
            return; // no section shows it, and no count has it
        if (books_.size() >= None - 1)
            throw DbError(QStringLiteral("図書館のデータベースの図書が多すぎます。"));
        const quint32 index = quint32(books_.size());
        Book& b = books_.emplace_back();
        b.idType = id.type;
        b.id = id.value;
        b.hasPlace = read.hasPlace;
        b.place = read.place;
        b.ndcClass = read.ndcClass;
        b.discarded = read.discarded;
        b.deleted = read.deleted;
        b.onLoan = read.lentFlag || lent(id);
        std::array<QByteArrayView, Parts> parts;
        if (id.type != NumberType::Null && id.type != NumberType::Integer) {
            parts[IdText] = id.bytes;
            b.sizes[IdText] = qint32(id.bytes.size());
        }
        for (const Part p : {Title, Author, CallNumber}) {
            const qint32 n = read.sizes[size_t(p - Title)];
            b.sizes[p] = n;
            parts[p] = QByteArrayView(bytes, std::max(n, 0));
            bytes += std::max(n, 0);
        }
        const QStringView call = decoded(parts[CallNumber]);
        if (found) {
            Group& group = groups_[g];
            group.book = index;
            group.walked = !call.trimmed().isEmpty();
            group.onLoan = b.onLoan;
            group.withdrawn = !held;
            group.outOfScope = !read.inScope;
            if (group.walked) {
                group.shelf = shelve(call);
                ++walked_;
                walkedKeys_ += size_t(key_.size());
                parts[Key] = key_;
                b.sizes[Key] = qint32(key_.size());
            }
            if (held && read.inScope) {
                for (StockResults::Count* c : {&r.total_, classCount(r, b.ndcClass)})
                    if (c)
                        ++c->confirmed;
                if (id.type == NumberType::Integer)
                    r.confirmedBooks_.push_back(id.value);
            }
        } else {
            order_->key(call, key_); // its shelf is asked of scanned books only
            parts[Key] = key_;
            b.sizes[Key] = qint32(key_.size());
            for (StockResults::Count* c : {&r.total_, classCount(r, b.ndcClass)}) {
                if (!c)
                    continue;
                ++c->held;
                c->onLoan += b.onLoan ? 1 : 0;
            }
            (b.onLoan ? onLoan_ : missing_).push_back(index);
        }
        b.texts =
            texts_.add({parts[IdText], parts[Title], parts[Author], parts[CallNumber], parts[Key]});
        if (found && groups_[g].walked) {
            Group& group = groups_[g];
            group.key = part(b, Key).data();
            group.keySize = quint32(b.sizes[Key]);
            headOf(key_, group.head);
        }
    }

    QByteArrayView keyOf(quint32 book) const { return part(books_[book], Key); }
    QByteArrayView idBytes(const Book& b) const { return part(b, IdText); }

    // SQL's order of book numbers: nothing, numbers, texts.
    bool numberLess(const Book& a, const Book& b) const {
        if (a.idType == NumberType::Integer && b.idType == NumberType::Integer)
            return a.id < b.id;
        const auto rank = [](const Book& n) {
            return n.idType == NumberType::Text ? 2 : n.idType == NumberType::Null ? 0 : 1;
        };
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        if (rank(a) == 1) {
            const auto value = [this](const Book& n) {
                return n.idType == NumberType::Integer ? double(n.id)
                                                       : idBytes(n).toByteArray().toDouble();
            };
            return value(a) < value(b);
        }
        return idBytes(a) < idBytes(b);
    }

    // The unscanned holdings in shelf order: call number, then book number. They come in the
    // library's order, which is mostly the number order already.
    void sortUnscanned() {
        for (std::vector<quint32>* rows : {&missing_, &onLoan_}) {
            const auto byNumber = [this](quint32 a, quint32 b) {
                return numberLess(books_[a], books_[b]);
            };
            if (!std::is_sorted(rows->begin(), rows->end(), byNumber))
                std::stable_sort(rows->begin(), rows->end(), byNumber);
            const auto byShelf = [this](quint32 a, quint32 b) {
                return ShelfReading::detail::keyLess(keyOf(a), keyOf(b));
            };
            if (!std::is_sorted(rows->begin(), rows->end(), byShelf))
                sortByShelf(*rows);
            auto& section =
                sections_[size_t(rows == &missing_ ? Section::Missing : Section::OnLoan)];
            section.reserve(rows->size());
            for (const quint32 b : *rows)
                section.push_back(bookEntry(b));
            std::vector<quint32>().swap(*rows);
        }
    }

    // The first sixteen bytes of a key, big-endian and padded with zeros (which no key holds),
    // so that two heads compare as the keys' bytes do.
    static void headOf(QByteArrayView key, quint64 (&head)[2]) {
        head[0] = head[1] = 0;
        for (qsizetype b = 0; b < 16 && b < key.size(); ++b)
            head[b / 8] |= quint64(quint8(key[b])) << (56 - 8 * (b % 8));
    }
    // Keys in the order of their bytes, their heads looked at first: below, equal or above 0.
    static int compareKeys(const quint64 (&ha)[2], QByteArrayView a, const quint64 (&hb)[2],
                           QByteArrayView b) {
        if (ha[0] != hb[0])
            return ha[0] < hb[0] ? -1 : 1;
        if (ha[1] != hb[1])
            return ha[1] < hb[1] ? -1 : 1;
        if (a == b)
            return 0;
        return ShelfReading::detail::keyLess(a, b) ? -1 : 1;
    }

    // Books sorted by their keys, those of equal keys kept in the order given. The first
    // sixteen bytes of each key go with it, so that most comparisons stay in the array.
    void sortByShelf(std::vector<quint32>& rows) const {
        struct Keyed {
            quint64 head[2];
            QByteArrayView key;
            quint32 at;
        };
        std::vector<Keyed> shelved;
        shelved.reserve(rows.size());
        for (quint32 i = 0; i < rows.size(); ++i) {
            Keyed& k = shelved.emplace_back(Keyed{{0, 0}, keyOf(rows[i]), i});
            headOf(k.key, k.head);
        }
        std::sort(shelved.begin(), shelved.end(), [](const Keyed& a, const Keyed& b) {
            if (const int c = compareKeys(a.head, a.key, b.head, b.key))
                return c < 0;
            return a.at < b.at;
        });
        std::vector<quint32> sorted;
        sorted.reserve(rows.size());
        for (const Keyed& s : shelved)
            sorted.push_back(rows[s.at]);
        rows = std::move(sorted);
    }

    struct Entry {
        quint32 group = None;
        quint32 book = None;
        quint32 after = None, before = None;
        quint32 walker = 0; // Misplaced: whose scans the row lists; None: all of the group's
        qint64 placesOff = 0;
        MissingReasons::Reason reason = MissingReasons::Reason::None;
    };
    static Entry bookEntry(quint32 book) {
        Entry e;
        e.book = book;
        return e;
    }

    // The walk of the shelves: every known book with a call number at its first scan, in scan
    // order, whatever the scope, since a misplaced book is out of place on any shelf. Each PC
    // walks its own shelves: its scans form runs of their own, and rows of no known PC form
    // one walk.
    void walkShelves() {
        std::vector<std::vector<quint32>> walks(size_t(walkers_.size())); // scans, per walker
        std::unordered_set<quint64> walked; // group << 16 | walker, once more PCs scanned it
        for (quint32 s = 0; s < scans_.size(); ++s) {
            const Scan& scan = scans_[s];
            const quint16 walker = walkerOf(s);
            const Group& g = groups_[scan.group];
            if (!g.walked)
                continue;
            // A later scan of the same PC is one more scan of the book it walked already.
            if (s != g.firstScan && (walker == g.firstWalker ||
                                     !walked.insert(quint64(scan.group) << 16 | walker).second))
                continue;
            walks[walker].push_back(s);
        }
        std::vector<std::pair<quint32, Entry>> out; // by the scan it was first walked at
        // Each walk laid out in its order with the books' keys, so that shelf reading goes
        // through memory in a row; the keys themselves stand in the library's order.
        struct Standing {
            qint32 shelf;
            quint32 keySize;
            size_t key;
            quint32 scan;
        };
        struct View {
            std::vector<Standing> books;
            std::string keys;
            size_t size() const { return books.size(); }
            QByteArrayView key(size_t i) const {
                return {keys.data() + books[i].key, qsizetype(books[i].keySize)};
            }
            bool sameShelf(size_t a, size_t b) const { return books[a].shelf == books[b].shelf; }
        } view;
        for (quint32 w = 0; w < walks.size(); ++w) {
            const std::vector<quint32>& walk = walks[w];
            const auto groupOf = [&](size_t i) -> const Group& {
                return groups_[scans_[walk[i]].group];
            };
            view.books.clear();
            view.books.reserve(walk.size());
            view.keys.clear();
            view.keys.reserve(size_t(double(walkedKeys_) * double(walk.size()) /
                                     double(std::max<size_t>(walked_, 1))) +
                              64);
            for (size_t i = 0; i < walk.size(); ++i) {
                // The keys are met in no order: fetched a few steps ahead.
                if (i + 8 < walk.size())
                    __builtin_prefetch(groupOf(i + 8).key);
                const Group& g = groupOf(i);
                view.books.push_back({g.shelf, g.keySize, view.keys.size(), walk[i]});
                view.keys.append(g.key, g.keySize);
            }
            std::vector<quint32>().swap(walks[w]);
            const auto bookAt = [&](size_t i) {
                return groups_[scans_[view.books[i].scan].group].book;
            };
            for (const ShelfReading::Misplaced& m : ShelfReading::findMisplacedIn(view)) {
                Entry e = bookEntry(bookAt(m.index));
                e.group = scans_[view.books[m.index].scan].group;
                e.walker = w;
                if (m.after)
                    e.after = bookAt(*m.after);
                if (m.before)
                    e.before = bookAt(*m.before);
                e.placesOff = m.placesOff;
                out.emplace_back(view.books[m.index].scan, e);
            }
        }
        if (walks.size() > 1)
            std::sort(out.begin(), out.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
        auto& section = sections_[size_t(Section::Misplaced)];
        section.reserve(out.size());
        for (const auto& [scan, e] : out)
            section.push_back(e);
    }

    qint64 atOf(quint32 scan) const { return atOfScan_.empty() ? 0 : atOfScan_[scan]; }
    static qint64 timeOf(const std::unordered_map<qint64, qint64>& times, NumberType type,
                         qint64 number) {
        if (type != NumberType::Integer || times.empty())
            return 0;
        const auto it = times.find(number);
        return it == times.end() ? 0 : it->second;
    }
    // A scanned book on loan whose loan began after its last scan: it was on the shelf.
    bool lentAfterItsScan(const Group& g) const {
        const qint64 lent = timeOf(lentAt_, g.type, g.value);
        const qint64 scanned = atOf(g.lastScan);
        return lent > 0 && scanned > 0 && lent > scanned;
    }

    // A book of the shelf line as it is sorted: the first sixteen bytes of its key (big-endian,
    // padded with zeros, which no key holds) beside it, so that most comparisons stay in the
    // array, and its number where it is a whole one.
    struct Shelved {
        quint64 head[2];
        const char* key;
        quint32 keySize;
        quint32 book;
        qint64 number;
        Entry* entry; // an unconfirmed holding's row; null for a scanned book
        quint32 group;
        bool wholeNumber;
    };
    // Shelf order: the key, then the book number.
    bool shelvedLess(const Shelved& a, const Shelved& b) const {
        if (const int c = compareKeys(a.head, {a.key, qsizetype(a.keySize)}, b.head,
                                      {b.key, qsizetype(b.keySize)}))
            return c < 0;
        if (a.wholeNumber && b.wholeNumber)
            return a.number < b.number;
        return numberLess(books_[a.book], books_[b.book]);
    }

    // The reason of every unconfirmed holding, and the stretches to walk again. The shelf line
    // is the holdings in scope with a call number, scanned or not, in shelf order; the walks
    // are each walker's scans of them in the list's order (MissingReasons).
    void judgeReasons() {
        auto& missing = sections_[size_t(Section::Missing)];
        auto& lent = sections_[size_t(Section::OnLoan)];
        std::vector<Shelved> line;
        line.reserve(walked_ + missing.size() + lent.size());
        for (quint32 i = 0; i < groups_.size(); ++i) {
            const Group& g = groups_[i];
            if (g.book != None && g.walked && !g.withdrawn && !g.outOfScope)
                line.push_back({{g.head[0], g.head[1]}, g.key, g.keySize, g.book, g.value,
                                nullptr, i, g.type == NumberType::Integer});
        }
        for (auto* section : {&missing, &lent})
            for (Entry& e : *section) {
                const Book& b = books_[e.book];
                if (part(b, CallNumber).trimmed().isEmpty()) {
                    // No place on the shelves: not found, or lent.
                    e.reason = b.onLoan ? MissingReasons::Reason::OnLoan
                                        : MissingReasons::Reason::Missing;
                    continue;
                }
                const QByteArrayView key = keyOf(e.book);
                Shelved& s = line.emplace_back(Shelved{{0, 0}, key.data(), quint32(key.size()),
                                                       e.book, b.id, &e, None,
                                                       b.idType == NumberType::Integer});
                headOf(key, s.head);
            }
        sortInParts(line, [this](const Shelved& a, const Shelved& b) { return shelvedLess(a, b); });

        // The line's books and its unconfirmed rows kept, the rest of it let go before the walks
        // are laid out: at a million books that is the computation's highest memory.
        const size_t places = line.size();
        std::vector<quint32> bookAt(places);
        std::vector<std::pair<quint32, Entry*>> unconfirmed;
        std::vector<quint32> placeOfGroup(groups_.size(), None);
        for (size_t i = 0; i < places; ++i) {
            bookAt[i] = line[i].book;
            if (line[i].entry)
                unconfirmed.emplace_back(quint32(i), line[i].entry);
            else
                placeOfGroup[line[i].group] = quint32(i);
        }
        std::vector<Shelved>().swap(line);

        MissingReasons::Walks walks(places);
        for (const auto& [place, entry] : unconfirmed) {
            const Book& b = books_[entry->book];
            walks.setLoan(place, b.onLoan, timeOf(returnedAt_, b.idType, b.id));
        }
        for (quint32 s = 0; s < scans_.size(); ++s)
            if (const quint32 place = placeOfGroup[scans_[s].group]; place != None)
                walks.add(place, walkerOf(s), atOf(s));
        std::vector<quint32>().swap(placeOfGroup);
        const MissingReasons judged = MissingReasons::judge(walks);
        for (const auto& [place, entry] : unconfirmed)
            entry->reason = judged.reason(place);

        auto& rescan = sections_[size_t(Section::Rescan)];
        for (const MissingReasons::Stretch& st : judged.rescan()) {
            const quint32 from = bookAt[st.before.value_or(st.first)];
            const quint32 to = bookAt[st.after.value_or(st.last)];
            for (size_t k = st.first; k <= st.last; ++k) {
                const MissingReasons::Reason reason = judged.reason(k);
                if (reason != MissingReasons::Reason::Skipped &&
                    reason != MissingReasons::Reason::ReturnedAfter)
                    continue;
                Entry e = bookEntry(bookAt[k]);
                e.after = from;
                e.before = to;
                e.reason = reason;
                rescan.push_back(e);
            }
        }
    }

    // The sections of the scanned numbers, in the order of the first scan of each.
    void sectionsOfScans() {
        for (quint32 i = 0; i < groups_.size(); ++i) {
            const Group& g = groups_[i];
            // The number's sections show its number and scans; the book's, the book too.
            const auto add = [&](Section s, quint32 book) {
                Entry e;
                e.group = i;
                e.book = book;
                e.walker = None;
                sections_[size_t(s)].push_back(e);
            };
            if (g.count > 1)
                add(Section::Repeated, None);
            if (g.book == None) {
                add(Section::Unknown, None);
                continue;
            }
            if (g.onLoan && !lentAfterItsScan(g))
                add(Section::LoanedButFound, g.book);
            if (g.withdrawn)
                add(Section::WithdrawnButFound, g.book);
            else if (g.outOfScope)
                add(Section::OutOfScope, g.book);
        }
    }

    // The results keep what their rows show: the books of the rows and those a misplaced book
    // belongs between, their texts in one block, and the scans of each row. The rest of what
    // was read goes with the computation.
    void keepShown() {
        Held& h = *held_;
        size_t bytes = 0;
        // A book to keep: its index among those kept, which the entries take on from here.
        const auto mark = [&](quint32& book) {
            if (book == None)
                return;
            Book& b = books_[book];
            if (b.kept < 0) {
                b.kept = qint32(h.books.size());
                h.books.emplace_back();
                for (const Part p : {IdText, Title, Author, CallNumber})
                    bytes += size_t(std::max(b.sizes[p], 0));
            }
            book = quint32(b.kept);
        };
        size_t scans = 0;
        for (auto& section : sections_)
            for (Entry& e : section) {
                mark(e.book);
                mark(e.after);
                mark(e.before);
                if (e.group != None) {
                    scans += groups_[e.group].count; // at most
                    const NumberType t = groups_[e.group].type;
                    if (t != NumberType::Integer && t != NumberType::Null)
                        bytes += size_t(otherNumbers_[size_t(groups_[e.group].value)].size());
                }
            }
        if (bytes >= UINT32_MAX)
            throw DbError(QStringLiteral("点検結果に示す図書が多すぎます。"));
        h.texts.reserve(bytes);
        h.scans.reserve(scans);
        const auto text = [&](QByteArrayView v, qint32 size) {
            Held::Text t;
            if (size < 0)
                return t;
            t.at = quint32(h.texts.size());
            t.size = qint32(v.size());
            h.texts.append(v.data(), size_t(v.size()));
            return t;
        };
        for (Book& b : books_) {
            if (b.kept < 0)
                continue;
            Held::Book& k = h.books[size_t(b.kept)];
            k.id.type = b.idType;
            k.id.value = b.id;
            k.id.text = text(part(b, IdText), b.sizes[IdText]);
            k.title = text(part(b, Title), b.sizes[Title]);
            k.author = text(part(b, Author), b.sizes[Author]);
            k.callNumber = text(part(b, CallNumber), b.sizes[CallNumber]);
            k.place = b.place;
            k.hasPlace = b.hasPlace;
            k.discarded = b.discarded;
            k.deleted = b.deleted;
        }
        const auto kept = [](quint32 book) { return book == None ? -1 : qint32(book); };
        for (size_t s = 0; s < sections_.size(); ++s) {
            std::vector<Held::Entry>& out = h.sections[s];
            out.reserve(sections_[s].size());
            for (const Entry& e : sections_[s]) {
                Held::Entry k;
                k.book = kept(e.book);
                k.after = kept(e.after);
                k.before = kept(e.before);
                k.placesOff = e.placesOff;
                k.reason = quint8(e.reason);
                if (e.group != None) {
                    const Group& g = groups_[e.group];
                    if (g.type != NumberType::Null) {
                        k.number.type = g.type;
                        k.number.value = g.value;
                        if (g.type != NumberType::Integer) {
                            const QByteArray& n = otherNumbers_[size_t(g.value)];
                            k.number.text = text(n, qint32(n.size()));
                        }
                    }
                    k.scans = qsizetype(h.scans.size());
                    for (quint32 i = g.firstScan; i != None; i = scans_[i].next)
                        if (e.walker == None || walkerOf(i) == e.walker)
                            h.scans.push_back(scans_[i].sno);
                    k.scanCount = qint32(qsizetype(h.scans.size()) - k.scans);
                }
                out.push_back(k);
            }
            std::vector<Entry>().swap(sections_[s]);
        }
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

    Connection& library_;
    Connection* list_;
    QString listName_;
    QStringList notes_;
    QString book_;
    QHash<QString, QString> bookColumns_;
    QString hkn_, hknId_, hknName_;
    QString kashibo_, loanBook_, loanFlag_;
    QString listTable_, listSNo_, listBook_;
    QString pcTable_, pcSNo_, pcClient_, pcAt_;
    QString loanStart_, loanEnd_;

    StockResults::Scope scope_;
    const CallNumberOrder* order_ = nullptr;
    std::shared_ptr<Held> held_;

    // The list.
    std::vector<Scan> scans_; // in SNo order
    std::vector<quint16> walkerOfScan_;
    std::vector<qint64> atOfScan_; // where the list keeps the scans' times
    std::vector<Group> groups_;
    IntegerIndex integerGroups_;
    QHash<QByteArray, quint32> otherGroups_;
    std::vector<QByteArray> otherNumbers_;
    quint32 nullGroup_ = None;
    bool anyNumber_ = false;
    QHash<QString, quint16> walkers_;
    QByteArray lastClient_;
    quint16 lastWalker_ = 0;

    // The library.
    SortedNumbers integerLoans_;
    // The latest start of a current loan and the latest end of a past one, per book number.
    std::unordered_map<qint64, qint64> lentAt_, returnedAt_;
    QSet<QByteArray> otherLoans_;
    std::deque<Book> books_;
    Arena texts_;
    QHash<QString, qint32> otherShelves_;
    size_t walked_ = 0, walkedKeys_ = 0; // books on a walk, and the bytes of their keys
    QStringDecoder decoder_{QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                        QStringConverter::Flag::ConvertInitialBom};
    QVarLengthArray<QChar, 128> callNumber_;
    QByteArray key_;

    // The rows of the sections, until the results keep them.
    std::vector<quint32> missing_, onLoan_;
    std::array<std::vector<Entry>, StockResults::SectionCount> sections_;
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

} // namespace

StockResults StockResults::compute(const QString& libraryFile, const QString& listFile,
                                   const Scope& scope, const CallNumberOrder& order) {
    FileListReader reader(libraryFile, listFile);
    return compute(reader, scope, order);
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
        Connection& library = reader.library(); // the library's failure is told first
        return StockComputation(library, reader.list(), reader.listName()).compute(scope, order);
    });
}

std::vector<StockResults::Place> StockResults::places(const QString& libraryFile) {
    FileListReader reader(libraryFile, QString());
    return places(reader);
}

std::vector<StockResults::Place> StockResults::places(ListReader& reader) {
    return computing([&] { return StockComputation(reader.library(), nullptr, QString()).places(); });
}

QStringList StockResults::statements(const QString& libraryFile, const QString& listFile,
                                     const Scope& scope) {
    Q_UNUSED(scope)
    return computing([&] {
        FileListReader reader(libraryFile, listFile);
        Connection& library = reader.library();
        return QStringList{FileListReader::Settings} +
               StockComputation(library, reader.list(), reader.listName())
                   .statements(QStringLiteral("ck"));
    });
}

size_t StockResults::count(Section section) const {
    return held_ ? held_->sections[size_t(section)].size() : 0;
}

StockResults::Row StockResults::row(Section section, size_t i) const {
    return held_->row(section, held_->entry(section, i));
}

void StockResults::judgeReasons(bool on) {
    JudgingReasons.store(on, std::memory_order_relaxed);
}

MissingReasons::Reason StockResults::reason(Section section, size_t i) const {
    return MissingReasons::Reason(held_->entry(section, i).reason);
}

QString StockResults::cell(Section section, size_t i, Column column) const {
    return held_->cell(section, held_->entry(section, i), column);
}

const std::vector<StockResults::Row>& StockResults::rows(Section section) const {
    static const std::vector<Row> none;
    if (!held_)
        return none;
    const std::lock_guard lock(held_->madeLock);
    auto& made = held_->made[size_t(section)];
    if (!made) {
        auto rows = std::make_unique<std::vector<Row>>();
        const auto& entries = held_->sections[size_t(section)];
        rows->reserve(entries.size());
        for (const Held::Entry& e : entries)
            rows->push_back(held_->row(section, e));
        made = std::move(rows);
    }
    return *made;
}

QString StockResults::title(Section section) {
    static const char16_t* const titles[] = {u"未確認",
                                             u"貸出中",
                                             u"貸出中なのに棚にあった",
                                             u"除籍済みなのに棚にあった",
                                             u"範囲外",
                                             u"登録外",
                                             u"重複",
                                             u"配架違い",
                                             u"読み直す範囲"};
    return QString::fromUtf16(titles[size_t(section)]);
}

const std::vector<Column>& StockResults::columns(Section section) {
    static const std::vector<Column> unscanned = {Column::Number,     Column::Title,
                                                  Column::Author,     Column::CallNumber,
                                                  Column::Place,      Column::Reason};
    static const std::vector<Column> rescan = {Column::Range,  Column::Number,     Column::Title,
                                               Column::Author, Column::CallNumber, Column::Place,
                                               Column::Reason};
    static const std::vector<Column> scanned = {Column::Scans,  Column::Number,     Column::Title,
                                                Column::Author, Column::CallNumber, Column::Place};
    static const std::vector<Column> withdrawn = {Column::Scans,  Column::Number,     Column::Title,
                                                  Column::Author, Column::CallNumber, Column::Place,
                                                  Column::State};
    static const std::vector<Column> numbers = {Column::Number, Column::ScanCount, Column::Scans};
    static const std::vector<Column> misplaced = {
        Column::Scans,      Column::Number,  Column::Title, Column::Author,
        Column::CallNumber, Column::Between, Column::Off};
    switch (section) {
    case Section::Misplaced:
        return misplaced;
    case Section::Rescan:
        return rescan;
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
    case Column::Reason:
        return row.reason;
    case Column::Range:
        return row.range;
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
