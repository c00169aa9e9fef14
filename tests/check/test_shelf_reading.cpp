#include "check/ShelfReading.h"
#include "check/ShelfWatch.h"
#include "util/CallNumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) {
    *os << text.toStdString();
}

namespace {

// A shelf walk written as volumes of 913-ナ- ("3" is 913-ナ-3); a text with a "-" is a call
// number of its own.
QString callNumberOf(const std::string& v) {
    return v.find('-') != std::string::npos ? QString::fromStdString(v)
                                            : QStringLiteral("913-ナ-") + QString::fromStdString(v);
}

struct Walk {
    const char* name;
    std::vector<std::string> scans;
    std::set<std::string> outOfPlace;
};

const Walk Walks[] = {
    {"in order", {"1", "2", "3", "4", "5"}, {}},
    {"equal call numbers", {"913-ナ-", "913-ナ-", "913-ナ-1", "913-ナ-1"}, {}},
    {"one book far behind its place", {"1", "2", "4", "5", "6", "7", "8", "3", "9", "10"}, {"3"}},
    {"one book far ahead of its place", {"1", "2", "9", "3", "4", "5", "6", "7", "8", "10"}, {"9"}},
    {"two neighbours swapped: the later one moves", {"1", "2", "4", "3", "5"}, {"3"}},
    {"a block of two behind its place",
     {"1", "2", "5", "6", "7", "8", "3", "4", "9", "10"},
     {"3", "4"}},
    {"a block of two ahead of its place",
     {"1", "2", "7", "8", "3", "4", "5", "6", "9", "10"},
     {"7", "8"}},
    {"another class starts a new run", {"1", "2", "3", "210-ア-1", "210-ア-2", "1", "2"}, {}},
    {"a run that ends while a book waits", {"1", "2", "4", "3", "210-ア-1", "210-ア-2"}, {"3"}},
    {"volume 10 after volume 9", {"8", "9", "10", "11"}, {}},
};

TEST(ShelfReading, FindsTheFewestBooksToMove) {
    const CallNumberOrder order;
    for (const Walk& w : Walks) {
        std::vector<ShelfReading::Book> books;
        for (const std::string& s : w.scans)
            books.push_back({order.key(callNumberOf(s)), CallNumberOrder::shelf(callNumberOf(s))});
        std::set<std::string> found;
        for (const ShelfReading::Misplaced& m : ShelfReading::findMisplaced(books))
            found.insert(w.scans[m.index]);
        EXPECT_EQ(found, w.outOfPlace) << w.name;
    }
}

TEST(ShelfReading, SaysWhereEachBookBelongsAndHowFarOffItIs) {
    const CallNumberOrder order;
    const std::vector<std::string> scans = {"1", "2", "5",  "6",  "7",  "8", "3",
                                            "4", "9", "12", "10", "11", "13"};
    std::vector<ShelfReading::Book> books;
    for (const std::string& s : scans)
        books.push_back({order.key(callNumberOf(s)), CallNumberOrder::shelf(callNumberOf(s))});
    const auto misplaced = ShelfReading::findMisplaced(books);
    struct Expected {
        std::string book, after, before;
        qint64 off;
    };
    const std::vector<Expected> expected = {
        {"3", "2", "5", 4}, // stands after 5 6 7 8
        {"4", "2", "5", 5},
        {"12", "11", "13", 2}, // two books stand between it and 13
    };
    ASSERT_EQ(misplaced.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& m = misplaced[i];
        EXPECT_EQ(scans[m.index], expected[i].book);
        ASSERT_TRUE(m.after && m.before) << expected[i].book;
        EXPECT_EQ(scans[*m.after], expected[i].after) << expected[i].book;
        EXPECT_EQ(scans[*m.before], expected[i].before) << expected[i].book;
        EXPECT_EQ(m.placesOff, expected[i].off) << expected[i].book;
    }
}

// The books left standing by the longest non-decreasing run, the earliest among equally long
// ones, worked out the slow way: for each book the longest run that starts there, then the
// earliest book that keeps a longest run going.
std::set<size_t> longestRun(const std::vector<QByteArray>& keys) {
    const size_t n = keys.size();
    std::vector<size_t> from(n, 1);
    for (size_t i = n; i-- > 0;)
        for (size_t j = i + 1; j < n; ++j)
            if (keys[i] <= keys[j])
                from[i] = std::max(from[i], from[j] + 1);
    size_t length = n ? *std::max_element(from.begin(), from.end()) : 0;
    std::set<size_t> run;
    std::optional<size_t> last;
    for (size_t i = 0; i < n && length > 0; ++i)
        if (from[i] == length && (!last || keys[*last] <= keys[i])) {
            run.insert(i);
            last = i;
            --length;
        }
    return run;
}

// A catalogue of the call numbers given.
std::shared_ptr<const ShelfCatalogue> catalogueOf(const std::vector<QString>& callNumbers,
                                                  qint64 firstId = 0) {
    auto c = std::make_shared<ShelfCatalogue>();
    for (size_t i = 0; i < callNumbers.size(); ++i)
        c->add(firstId + qint64(i), callNumbers[i]);
    return c;
}

// What a walk came to: every note in order, and each book's last word.
struct Watched {
    std::vector<ShelfNote> notes;
    std::map<qint64, ShelfNote::Kind> last;
    std::set<qint64> open() const { // noted and not taken back
        std::set<qint64> out;
        for (const auto& [id, kind] : last)
            if (kind != ShelfNote::Kind::TakenBack)
                out.insert(id);
        return out;
    }
};

// Scans `walk` (book i has call number walk[i]) and ends the run with a book of another shelf.
Watched watchWalk(const std::vector<QString>& walk, bool withCatalogue) {
    ShelfWatch watch;
    if (withCatalogue)
        watch.setCatalogue(catalogueOf(walk));
    Watched w;
    const auto take = [&](std::vector<ShelfNote> notes) {
        for (ShelfNote& n : notes) {
            w.last[n.bookId] = n.kind;
            w.notes.push_back(std::move(n));
        }
    };
    for (size_t i = 0; i < walk.size(); ++i)
        take(watch.scan(qint64(i), walk[i]));
    take(watch.scan(999999, QStringLiteral("000-ア-")));
    return w;
}

std::vector<QString> callNumbersOf(const std::vector<std::string>& scans) {
    std::vector<QString> out;
    for (const std::string& s : scans)
        out.push_back(callNumberOf(s));
    return out;
}

TEST(ShelfWatch, NotesExactlyTheBooksOutOfPlaceWhileScanning) {
    for (const bool withCatalogue : {true, false})
        for (const Walk& w : Walks) {
            const Watched watched = watchWalk(callNumbersOf(w.scans), withCatalogue);
            std::set<std::string> noted;
            for (const qint64 id : watched.open())
                if (id != 999999)
                    noted.insert(w.scans[size_t(id)]);
            EXPECT_EQ(noted, w.outOfPlace) << w.name << (withCatalogue ? "" : " (no catalogue)");
        }
}

// Shelves in order with blocks of books cut out and put back elsewhere, in one piece, and
// shelves in no order at all, some with copies of one call number: the notes end on exactly
// the books the longest run leaves out, and a note once sure is never taken back, with the
// whole library known and without it. Unsure notes come and go on the way.
TEST(ShelfWatch, MovedBlocksOfAnySizeEndExactAndSureNotesStand) {
    std::mt19937 random(37);
    int unsure = 0, takenBack = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = 5 + int(random() % 60);
        std::vector<int> shelf(static_cast<size_t>(n), 0);
        std::iota(shelf.begin(), shelf.end(), 1);
        if (trial % 3 == 1) {
            std::shuffle(shelf.begin(), shelf.end(), random);
        } else if (trial % 3 == 2) {
            for (int& v : shelf)
                v = 1 + int(random() % 8);
        }
        for (int moves = trial % 3 ? 0 : 1 + int(random() % 3); moves > 0; --moves) {
            const size_t size = 1 + random() % std::min<size_t>(12, size_t(n) - 1);
            const size_t from = random() % (size_t(n) - size + 1);
            std::vector<int> block(shelf.begin() + qsizetype(from),
                                   shelf.begin() + qsizetype(from + size));
            shelf.erase(shelf.begin() + qsizetype(from), shelf.begin() + qsizetype(from + size));
            const size_t to = random() % (shelf.size() + 1);
            shelf.insert(shelf.begin() + qsizetype(to), block.begin(), block.end());
        }
        std::vector<QString> walk;
        std::vector<QByteArray> keys;
        const CallNumberOrder order;
        for (const int v : shelf) {
            walk.push_back(QStringLiteral("913-ナ-%1").arg(v));
            keys.push_back(order.key(walk.back()));
        }
        const Watched watched = watchWalk(walk, trial % 4 != 3);
        const std::set<size_t> standing = longestRun(keys);
        std::set<qint64> expected;
        for (size_t i = 0; i < walk.size(); ++i)
            if (!standing.count(i))
                expected.insert(qint64(i));
        ASSERT_EQ(watched.open(), expected) << "trial " << trial;
        std::set<qint64> sure;
        for (const ShelfNote& note : watched.notes) {
            if (note.kind == ShelfNote::Kind::TakenBack) {
                ASSERT_FALSE(sure.count(note.bookId)) << "trial " << trial;
                ++takenBack;
            } else if (note.kind == ShelfNote::Kind::Unsure) {
                ++unsure;
            } else {
                sure.insert(note.bookId);
            }
        }
    }
    EXPECT_GT(unsure, 0);
    EXPECT_GT(takenBack, 0);
}

// The block of four before its place: the book after it is the one that breaks the order,
// but the watch cannot tell yet; once the books after it outnumber the block, the block's
// four are named and the note on the good book is taken back.
TEST(ShelfWatch, ABlockOfFourBeforeItsPlaceIsNamedAndTheGoodBookCleared) {
    const std::vector<QString> walk = {
        QStringLiteral("913-キ-1"), QStringLiteral("913-ク-1"), // 0 1
        QStringLiteral("914-チ-1"), QStringLiteral("914-チ-2"), // 2 3: the block
        QStringLiteral("914-チ-3"), QStringLiteral("914-チ-4"), // 4 5
        QStringLiteral("913-ケ-1"), QStringLiteral("913-ケ-2"), // 6 7
        QStringLiteral("913-ケ-3"), QStringLiteral("913-ケ-4"), // 8 9
        QStringLiteral("913-ケ-5"), QStringLiteral("914-チ-5"), // 10 11
    };
    ShelfWatch watch;
    watch.setCatalogue(catalogueOf(walk));
    std::vector<std::vector<ShelfNote>> notes;
    for (size_t i = 0; i < walk.size(); ++i)
        notes.push_back(watch.scan(qint64(i), walk[i], QStringLiteral("本%1").arg(i)));
    for (size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(notes[i].empty()) << i;
    ASSERT_EQ(notes[6].size(), 1u);
    EXPECT_EQ(notes[6][0].kind, ShelfNote::Kind::Unsure);
    EXPECT_TRUE(notes[6][0].current);
    EXPECT_EQ(notes[6][0].place(), QStringLiteral("913-ク-1 と 914-チ-1 の間"));
    for (size_t i = 7; i < 10; ++i) {
        ASSERT_EQ(notes[i].size(), 1u) << i;
        EXPECT_EQ(notes[i][0].kind, ShelfNote::Kind::Unsure) << i;
    }
    // 913-ケ-5: five books in order after 913-ク-1, one more than the block.
    ASSERT_EQ(notes[10].size(), 8u);
    for (size_t k = 0; k < 4; ++k) {
        const ShelfNote& n = notes[10][k];
        EXPECT_EQ(n.kind, ShelfNote::Kind::Misplaced);
        EXPECT_EQ(n.bookId, qint64(2 + k));
        EXPECT_FALSE(n.current);
        EXPECT_EQ(n.heading(), QStringLiteral("No.%1　914-チ-%2　本%1").arg(2 + k).arg(k + 1));
        EXPECT_EQ(n.place(), QStringLiteral("913-ケ-5 と 914-チ-5 の間"));
    }
    for (size_t k = 4; k < 8; ++k) {
        EXPECT_EQ(notes[10][k].kind, ShelfNote::Kind::TakenBack);
        EXPECT_EQ(notes[10][k].bookId, qint64(2 + k));
    }
    EXPECT_TRUE(notes[11].empty());
}

TEST(ShelfWatch, DecidesANoteAtOnceWhenTheCatalogueLeavesNoDoubt) {
    const std::vector<QString> walk = {QStringLiteral("913-ア-1"), QStringLiteral("913-ア-3"),
                                       QStringLiteral("913-ア-4"), QStringLiteral("913-ア-5"),
                                       QStringLiteral("913-ア-2"), QStringLiteral("913-ア-6")};
    for (const bool withCatalogue : {true, false}) {
        ShelfWatch watch;
        if (withCatalogue)
            watch.setCatalogue(catalogueOf(walk));
        std::vector<ShelfNote> notes;
        for (size_t i = 0; i < 5; ++i)
            notes = watch.scan(qint64(i), walk[i]);
        // Every book between its place and here is scanned: nothing can bring it back. Without
        // the catalogue the watch cannot know, and says so.
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_EQ(notes[0].kind,
                  withCatalogue ? ShelfNote::Kind::Misplaced : ShelfNote::Kind::Unsure);
        EXPECT_EQ(notes[0].text(),
                  withCatalogue
                      ? QStringLiteral("配架違い：913-ア-1 と 913-ア-3 の間の本です")
                      : QStringLiteral("配架違い？：913-ア-1 と 913-ア-3 の間の本のようです"
                                       "（まだ確かではありません。続けて読み込むと確かめます）"));
        EXPECT_TRUE(watch.scan(5, walk[5]).empty());
        notes = watch.scan(6, QStringLiteral("210-ア-1")); // another shelf ends the run
        if (withCatalogue) {
            EXPECT_TRUE(notes.empty());
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0].kind, ShelfNote::Kind::Confirmed);
            EXPECT_EQ(notes[0].bookId, 4);
        }
    }
}

// A book that could still stand right, were the two books of the library not yet scanned
// between it and here to come: unsure until they are scanned elsewhere, then confirmed.
TEST(ShelfWatch, ConfirmsAnUnsureNoteAsTheScansGoOn) {
    const std::vector<QString> walk = {
        QStringLiteral("913-ア-1"), QStringLiteral("913-ア-2"), QStringLiteral("913-ア-6"),
        QStringLiteral("913-ア-7"), QStringLiteral("913-ア-3"), QStringLiteral("913-ア-8"),
        QStringLiteral("913-ア-4"), QStringLiteral("913-ア-5"), QStringLiteral("913-ア-9")};
    ShelfWatch watch;
    watch.setCatalogue(catalogueOf(walk));
    std::vector<std::vector<ShelfNote>> notes;
    for (size_t i = 0; i < walk.size(); ++i)
        notes.push_back(watch.scan(qint64(i), walk[i]));
    const auto kinds = [&](size_t scan) {
        std::vector<std::pair<qint64, ShelfNote::Kind>> out;
        for (const ShelfNote& n : notes[scan])
            out.emplace_back(n.bookId, n.kind);
        return out;
    };
    using K = ShelfNote::Kind;
    using Said = std::vector<std::pair<qint64, ShelfNote::Kind>>;
    EXPECT_EQ(kinds(4), (Said{{4, K::Unsure}})); // 913-ア-4 and -5 could still come after it
    EXPECT_EQ(kinds(5), Said{});
    EXPECT_EQ(kinds(6), (Said{{6, K::Unsure}}));
    // 3 4 5 now tie with 6 7 8, and the earlier scans stay.
    EXPECT_EQ(kinds(7), (Said{{7, K::Misplaced}, {4, K::Confirmed}, {6, K::Confirmed}}));
    EXPECT_EQ(notes[7][1].place(), QStringLiteral("913-ア-2 と 913-ア-6 の間"));
    EXPECT_EQ(kinds(8), Said{});
}

// A book that belongs beyond every book scanned is placed by the library's own neighbours.
TEST(ShelfWatch, PlacesABookBeyondTheScannedOnesByItsNeighboursInTheLibrary) {
    const std::vector<QString> walk = {QStringLiteral("913-ア-1"), QStringLiteral("913-ア-2"),
                                       QStringLiteral("918-ヘ-1"), QStringLiteral("913-ア-3"),
                                       QStringLiteral("913-ア-4")};
    std::vector<QString> library = walk;
    library.push_back(QStringLiteral("918-ヘ-2"));
    library.push_back(QStringLiteral("916-ア-1"));
    ShelfWatch watch;
    watch.setCatalogue(catalogueOf(library));
    std::vector<ShelfNote> notes;
    for (size_t i = 0; i < walk.size(); ++i)
        notes = watch.scan(qint64(i), walk[i]);
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].bookId, 2);
    EXPECT_EQ(notes[0].kind, ShelfNote::Kind::Misplaced);
    EXPECT_EQ(notes[0].place(), QStringLiteral("916-ア-1 と 918-ヘ-2 の間"));
    // 913-ア-3 was unsure: 913-ア-4 could still have come after it, and did.
    EXPECT_EQ(notes[1].bookId, 3);
    EXPECT_EQ(notes[1].kind, ShelfNote::Kind::TakenBack);
    EXPECT_EQ(notes[1].place(), QStringLiteral("913-ア-2 と 913-ア-4 の間"));
}

TEST(ShelfNote, SaysEachKindWithTheBookInItsHeading) {
    ShelfNote n;
    n.bookId = 150;
    n.callNumber = QStringLiteral("918-ヘ-1");
    n.title = QStringLiteral(" 坊っちゃん\n上 ");
    n.after = QStringLiteral("913-ア-7");
    n.before = QStringLiteral("918-ヘ-2");
    EXPECT_EQ(n.heading(), QStringLiteral("No.150　918-ヘ-1　坊っちゃん 上"));
    n.current = true; // the heading names it all the same: the notes are read later too
    EXPECT_EQ(n.heading(), QStringLiteral("No.150　918-ヘ-1　坊っちゃん 上"));
    const std::pair<ShelfNote::Kind, QString> texts[] = {
        {ShelfNote::Kind::Misplaced, QStringLiteral("配架違い：913-ア-7 と 918-ヘ-2 の間の本です")},
        {ShelfNote::Kind::Confirmed,
         QStringLiteral("配架違い（確定）：913-ア-7 と 918-ヘ-2 の間の本です")},
        {ShelfNote::Kind::TakenBack,
         QStringLiteral("取り消し：正しい位置（913-ア-7 と 918-ヘ-2 の間）にありました")},
    };
    for (const auto& [kind, text] : texts) {
        n.kind = kind;
        EXPECT_EQ(n.text(), text);
    }
    n.after.clear();
    n.before.clear();
    EXPECT_EQ(n.place(), QStringLiteral("棚の始め と 棚の終わり の間"));
}

} // namespace
