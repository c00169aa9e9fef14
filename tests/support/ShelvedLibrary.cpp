/*
 * Builds a SQLite library from seeded random draws and plays a stock-take over it.
 * createShelvedLibrary fills the database, shelfOrder reads it back sorted, walkOfShelves turns
 * that order in memory into an imperfect series of scans, and writeCheckList stores the scans in a
 * check list. noteScanWalkers selects from chkTBL, so it has to run after writeCheckList.
 * Functions that touch a file open a connection of their own and report SQLite errors as
 * std::runtime_error. The random helpers share one generator by reference, so adding or moving a
 * draw changes the data after it.
 */
#include "ShelvedLibrary.h"

#include <QDateTime>

#include "SampleDatabases.h"
#include "util/CallNumber.h"

#include <QByteArray>
#include <QDateTime>
#include <algorithm>
#include <array>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace {

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const QString& file) {
        if (sqlite3_open(file.toUtf8().constData(), &db) != SQLITE_OK)
            throw std::runtime_error("cannot open " + file.toStdString());
    }
    // sqlite3_close refuses while a statement of the connection is unfinalized, so statements from
    // prepare() have to be finalized before their Db goes out of scope.
    ~Db() { sqlite3_close(db); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const char* sql) const {
        char* err = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string message = err ? err : "sqlite error";
            sqlite3_free(err);
            throw std::runtime_error(message);
        }
    }
    sqlite3_stmt* prepare(const char* sql) const {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        return st;
    }
};

struct Name {
    const char* kanji;
    const char* reading; // katakana, for the author mark
};

constexpr Name Surnames[] = {
    {"佐藤", "サトウ"},     {"鈴木", "スズキ"},   {"高橋", "タカハシ"},   {"田中", "タナカ"},
    {"伊藤", "イトウ"},     {"渡辺", "ワタナベ"}, {"山本", "ヤマモト"},   {"中村", "ナカムラ"},
    {"小林", "コバヤシ"},   {"加藤", "カトウ"},   {"吉田", "ヨシダ"},     {"山田", "ヤマダ"},
    {"佐々木", "ササキ"},   {"山口", "ヤマグチ"}, {"松本", "マツモト"},   {"井上", "イノウエ"},
    {"木村", "キムラ"},     {"林", "ハヤシ"},     {"斎藤", "サイトウ"},   {"清水", "シミズ"},
    {"山崎", "ヤマザキ"},   {"森", "モリ"},       {"池田", "イケダ"},     {"橋本", "ハシモト"},
    {"阿部", "アベ"},       {"石川", "イシカワ"}, {"前田", "マエダ"},     {"藤田", "フジタ"},
    {"後藤", "ゴトウ"},     {"岡田", "オカダ"},   {"長谷川", "ハセガワ"}, {"村上", "ムラカミ"},
    {"近藤", "コンドウ"},   {"石井", "イシイ"},   {"坂本", "サカモト"},   {"遠藤", "エンドウ"},
    {"青木", "アオキ"},     {"藤井", "フジイ"},   {"西村", "ニシムラ"},   {"福田", "フクダ"},
    {"太田", "オオタ"},     {"三浦", "ミウラ"},   {"宮沢", "ミヤザワ"},   {"夏目", "ナツメ"},
    {"芥川", "アクタガワ"}, {"重松", "シゲマツ"}, {"那須", "ナス"},       {"角野", "カドノ"},
};

constexpr const char* GivenNames[] = {
    "健太", "翔太", "大輔",   "拓也", "直樹", "陽子",   "裕子",   "恵美",   "由美子", "和子",
    "賢治", "漱石", "龍之介", "清",   "正人", "さくら", "ひろし", "みどり", "あきら", "まさお",
    "洋子", "浩二", "真理子", "栄子", "重松", "修",     "誠",     "美穂",   "理恵",   "一郎",
};

constexpr const char* Roles[] = {" 作", " 著", " 文", " 編", " 作・絵", " 監修"};

constexpr const char* Words[] = {
    "ぼくらの",     "ふしぎな", "はじめての", "かいけつ", "星",       "森",       "海",
    "空",           "夏休み",   "冒険",       "ひみつ",   "図鑑",     "物語",     "日本の歴史",
    "世界",         "宇宙",     "恐竜",       "昆虫",     "魔法使い", "学校",     "友だち",
    "名探偵",       "事件",     "地球",       "しくみ",   "科学",     "生きもの", "季節",
    "ことば",       "あそび",   "料理",       "スポーツ", "音楽",     "ロボット", "未来",
    "むかしばなし", "おばけ",   "ねこ",       "いぬ",     "お姫さま", "王子",     "竜",
    "伝説",         "旅",       "まち",       "くらし",   "しごと",   "環境",     "エネルギー",
    "かんたん",     "たのしい", "よくわかる", "なぜなに", "百科",     "入門",     "実験",
    "工作",         "戦国",     "江戸",       "都道府県", "ひとり",   "心",       "数学",
    "英語",         "漢字",     "俳句",       "詩集",     "絵本",
};

constexpr const char* Joins[] = {"", "の", "と", "・", "　"};

constexpr const char* Publishers[] = {"岩波書店",   "偕成社", "講談社",     "ポプラ社",
                                      "福音館書店", "小学館", "あかね書房", "学研プラス",
                                      "童心社",     "集英社", "理論社",     "金の星社"};

// NDC classes as a school library holds them (per mille), with the subdivisions used.
struct ClassShare {
    int ndc;
    int perMille;
};
// The shares add up to 900; classed() gives the 100 draws left over to class 900, which thus gets
// 470 in 1000.
constexpr ClassShare Classes[] = {{0, 20},   {100, 30}, {200, 90}, {300, 90}, {400, 120},
                                  {500, 40}, {600, 30}, {700, 80}, {800, 30}, {900, 370}};

template <typename T, size_t N> const T& pick(const T (&pool)[N], std::mt19937& r) {
    return pool[r() % N];
}

std::string title(std::mt19937& r) {
    std::string t;
    const int words = 1 + int(r() % 4);
    for (int w = 0; w < words; ++w) {
        if (w > 0)
            t += pick(Joins, r);
        t += pick(Words, r);
    }
    if (r() % 4 == 0) // a subtitle
        t += std::string("　") + pick(Words, r) + "の" + pick(Words, r);
    return t;
}

// The head of a call number and NDC_ID for a book of the class drawn.
struct Classed {
    std::string head;
    double ndc;
    bool pictureBook;
};

Classed classed(std::mt19937& r) {
    // Picture books stand on a shelf of their own under a word head.
    if (r() % 100 < 6)
        return {"絵本", 726.6, true};
    // The draw is worn down by each share until it falls inside one: 200 becomes 180, 150 and then
    // 60, which is below the 90 of class 300. A draw of 900 or more passes every share and keeps
    // the starting 900.
    int draw = int(r() % 1000);
    int ndc = 900;
    for (const ClassShare& c : Classes) {
        if (draw < c.perMille) {
            ndc = c.ndc;
            break;
        }
        draw -= c.perMille;
    }
    // Literature is mostly 913 (Japanese novels) and 933 (English); the rest spread out.
    int number = ndc + int(r() % 100);
    if (ndc == 900)
        number = r() % 3 == 0 ? 933 : 913;
    const bool decimal = r() % 3 == 0;
    const int fraction = 1 + int(r() % 9);
    char head[16];
    // %03d keeps the leading zeros of class 0, so number 31 with fraction 5 gives "031.5" and
    // 31.5. Without a decimal the spare fraction argument is ignored, as printf allows.
    std::snprintf(head, sizeof head, decimal ? "%03d.%d" : "%03d", number, fraction);
    return {head, decimal ? number + fraction / 10.0 : double(number), false};
}

// The first one or two kana of the reading, as the author mark.
std::string mark(const char* reading, std::mt19937& r) {
    const std::string s(reading);
    const size_t kana = 3; // bytes of a katakana in UTF-8
    // Cutting at a multiple of three bytes never splits a character: ナツメ has nine bytes and gives
    // ナツ or ナ. The shortest readings, such as モリ, have six, so both lengths fit.
    return s.substr(0, std::min(s.size(), r() % 3 == 0 ? 2 * kana : kana));
}

} // namespace

void createShelvedLibrary(const QString& file, int books, quint32 seed) {
    createLibraryDatabase(file);
    Db db(file);
    std::mt19937 r(seed);
    db.exec("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; BEGIN;"
            "INSERT INTO HKN(HKN_ID, HKN) VALUES (1, '一般書架'), (2, '参考図書'), "
            "(3, '絵本コーナー'), (4, '文庫'), (5, '閉架書庫')");
    sqlite3_stmt* book = db.prepare(
        "INSERT INTO BOOK(BOOK_ID, tourokubi, syomei2, cyosya1, NDC_ID, HKN_ID, syuppansya, "
        "syuppannen, ookisa, pageSuu, kakaku, seikyu, kashidashiF, haikiF, sakujoF, ISBN) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    sqlite3_stmt* loan = db.prepare("INSERT INTO kashibo(BOOK_ID, NAME_ID, kashiFlg, "
                                    "kashidashibi) VALUES (?1, ?2, ?3, '2026-05-12 12:30:00')");
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once; many of the strings passed here are
    // temporaries that are gone before sqlite3_step runs.
    const auto text = [](sqlite3_stmt* st, int i, const std::string& s) {
        sqlite3_bind_text(st, i, s.data(), int(s.size()), SQLITE_TRANSIENT);
    };
    for (int id = 1; id <= books; ++id) {
        const Name& author = pick(Surnames, r);
        const Classed c = classed(r);
        std::string call = c.head + "-" + mark(author.reading, r);
        if (r() % 10 < 3) // a volume of a series
            call += "-" + std::to_string(1 + r() % 12);
        const int year = 1990 + int(r() % 36);
        // A statement must be reset before it can be bound again. Its old bindings survive the
        // reset, so every parameter is bound for each book, the null of 15 included; otherwise a
        // book would inherit the flag of the one before.
        sqlite3_reset(book);
        sqlite3_bind_int64(book, 1, id);
        text(book, 2, std::to_string(year) + "-04-0" + std::to_string(1 + r() % 9) + " 10:00:00");
        text(book, 3, title(r));
        text(book, 4, std::string(author.kanji) + pick(GivenNames, r) + pick(Roles, r));
        sqlite3_bind_double(book, 5, c.ndc);
        // Picture books go to place 3; of the others one in ten goes to 2 and the rest evenly to 1
        // to 5, so places 2 and 3 hold ordinary books as well.
        sqlite3_bind_int(book, 6, c.pictureBook ? 3 : r() % 10 == 0 ? 2 : 1 + int(r() % 5));
        text(book, 7, pick(Publishers, r));
        text(book, 8, std::to_string(year));
        text(book, 9, std::to_string(18 + r() % 10) + "cm");
        text(book, 10, std::to_string(24 + r() % 400) + "p");
        sqlite3_bind_double(book, 11, double(500 + r() % 3000));
        text(book, 12, call);
        // Flags as the family's programs store them: numbers or the texts 'True'/'False'.
        if (id % 97 == 0)
            text(book, 13, "True");
        else
            sqlite3_bind_int(book, 13, 0);
        sqlite3_bind_int(book, 14, id % 50 == 0 ? 1 : 0);
        if (id % 211 == 0)
            text(book, 15, "TRUE");
        else
            sqlite3_bind_null(book, 15);
        text(book, 16, "97840" + std::to_string(10000000 + r() % 89999999));
        if (sqlite3_step(book) != SQLITE_DONE)
            throw std::runtime_error("cannot add a book");
        // Lent now (every 40th), and returned loans of about every other book.
        for (const char* flag : {id % 40 == 0 ? "1" : nullptr, r() % 2 == 0 ? "0" : nullptr}) {
            if (!flag)
                continue;
            sqlite3_reset(loan);
            sqlite3_bind_int64(loan, 1, id);
            text(loan, 2, "P" + std::to_string(r() % 900));
            text(loan, 3, flag);
            if (sqlite3_step(loan) != SQLITE_DONE)
                throw std::runtime_error("cannot add a loan");
        }
    }
    sqlite3_finalize(book);
    sqlite3_finalize(loan);
    // Without this, closing the connection would roll all the rows back.
    db.exec("COMMIT");
}

std::vector<qint64> shelfOrder(const QString& libraryFile) {
    const CallNumberOrder order;
    struct Shelved {
        QByteArray key;
        qint64 id;
    };
    std::vector<Shelved> books;
    {
        Db db(libraryFile);
        sqlite3_stmt* st = db.prepare("SELECT BOOK_ID, seikyu FROM BOOK");
        while (sqlite3_step(st) == SQLITE_ROW) {
            // The text is fetched before its byte count, the order SQLite asks for, and it is
            // converted at once because the pointer does not outlive the next step.
            const auto* call = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
            books.push_back({order.key(QString::fromUtf8(call, sqlite3_column_bytes(st, 1))),
                             sqlite3_column_int64(st, 0)});
        }
        sqlite3_finalize(st);
    }
    // The keys were made once per book while reading, so comparing is plain byte order. The book
    // number breaks ties between equal call numbers; std::sort is not stable and would otherwise
    // leave their order open.
    std::sort(books.begin(), books.end(), [](const Shelved& a, const Shelved& b) {
        return a.key != b.key ? a.key < b.key : a.id < b.id;
    });
    std::vector<qint64> out;
    out.reserve(books.size());
    for (const Shelved& b : books)
        out.push_back(b.id);
    return out;
}

std::vector<qint64> walkOfShelves(const std::vector<qint64>& shelf, bool shuffled, quint32 seed) {
    std::mt19937 r(seed);
    std::vector<qint64> walk;
    walk.reserve(shelf.size() + shelf.size() / 50);
    // Beyond the book numbers of a library numbered from 1: a shelf of 1000 books gives unknown
    // numbers from 10001 to 110000.
    const qint64 unknownFrom = qint64(shelf.size()) * 10 + 1;
    for (const qint64 id : shelf) {
        // One draw decides the case, so the cases exclude each other: 0 to 29 missing, 30 to 39
        // twice, 40 to 44 followed by an unknown number. 1000 books give about 970 + 10 + 5 = 985
        // scans.
        const unsigned draw = r() % 1000;
        if (draw < 30)
            continue; // not found
        walk.push_back(id);
        if (draw < 40)
            walk.push_back(id); // scanned twice
        else if (draw < 45)
            walk.push_back(unknownFrom + qint64(r() % 100000));
    }
    // Books put back a little way off, most within a few dozen books of their place.
    for (size_t n = walk.size() * 15 / 1000; n > 0 && walk.size() > 2; --n) {
        const size_t from = r() % walk.size();
        const qint64 offset = qint64(r() % 60) - 30;
        const size_t to =
            size_t(std::clamp<qint64>(qint64(from) + offset, 0, qint64(walk.size()) - 1));
        const auto at = [&](size_t i) { return walk.begin() + qint64(i); };
        // Rotating moves one scan and shifts those between by one place. In a b c d e, from 2 to 4
        // gives a b d e c, and from 4 to 2 gives a b e c d. Equal places change nothing.
        if (from < to)
            std::rotate(at(from), at(from + 1), at(to + 1));
        else
            std::rotate(at(to), at(from), at(from + 1));
    }
    // Comes after all other draws, so the same seed holds the same scans with and without
    // shuffling.
    if (shuffled)
        std::shuffle(walk.begin(), walk.end(), r);
    return walk;
}

void writeCheckList(const QString& file, const std::vector<qint64>& numbers) {
    Db db(file);
    db.exec("Create Table if Not Exists chkTBL( SNo INTEGER PRIMARY KEY AUTOINCREMENT, Book_ID "
            "integer); BEGIN");
    sqlite3_stmt* st = db.prepare("INSERT INTO chkTBL(Book_ID) VALUES(?)");
    for (const qint64 n : numbers) {
        sqlite3_reset(st);
        sqlite3_bind_int64(st, 1, n);
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error("cannot add a scan");
    }
    sqlite3_finalize(st);
    db.exec("COMMIT");
}

void noteScanWalkers(const QString& file, int walkers) {
    Db db(file);
    db.exec("CREATE TABLE IF NOT EXISTS chkScan (SNo INTEGER PRIMARY KEY, client TEXT, at INTEGER);"
            "BEGIN;");
    const qint64 start =
        QDateTime(QDate(2026, 12, 10), QTime(9, 0)).toMSecsSinceEpoch();
    // Integer division cuts the list into blocks, dealt out to the walkers in turn. With 2 walkers
    // SNo 12000 lies in block 2, which is walker 0's, and its time is 36000 seconds after the
    // start, 19:00. The first block ends at SNo 4999. OR REPLACE lets the notes be written again.
    sqlite3_stmt* st = db.prepare("INSERT OR REPLACE INTO chkScan(SNo, client, at) "
                                  "SELECT SNo, ?1 || printf('%016d', SNo / 5000), ?2 + SNo * 3000 "
                                  "FROM chkTBL WHERE (SNo / 5000) % ?3 = ?4");
    for (int w = 0; w < walkers; ++w) {
        sqlite3_reset(st);
        // Sixteen hex digits for the walker; the statement appends the block as sixteen decimal
        // digits, so client differs from block to block.
        const std::string pc = QStringLiteral("%1").arg(w, 16, 16, QLatin1Char('0')).toStdString();
        sqlite3_bind_text(st, 1, pc.data(), int(pc.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(st, 2, start);
        sqlite3_bind_int(st, 3, walkers);
        sqlite3_bind_int(st, 4, w);
        if (sqlite3_step(st) != SQLITE_DONE)
            throw std::runtime_error("cannot note the walkers");
    }
    sqlite3_finalize(st);
    db.exec("COMMIT");
}
