#include "check/ShelfReading.h"
#include "check/ShelfWatch.h"
#include "util/CallNumber.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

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
    {"a block of two behind its place", {"1", "2", "5", "6", "7", "8", "3", "4", "9", "10"},
     {"3", "4"}},
    {"a block of two ahead of its place", {"1", "2", "7", "8", "3", "4", "5", "6", "9", "10"},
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
    const std::vector<std::string> scans = {"1", "2", "5", "6", "7", "8", "3", "4", "9", "12",
                                            "10", "11", "13"};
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

TEST(ShelfWatch, NotesExactlyTheBooksOutOfPlaceWhileScanning) {
    for (const Walk& w : Walks) {
        ShelfWatch watch;
        std::set<std::string> noted;
        const auto take = [&](const std::vector<ShelfWatch::Note>& notes) {
            for (const ShelfWatch::Note& n : notes)
                noted.insert(w.scans[size_t(n.book.id)]);
        };
        for (size_t i = 0; i < w.scans.size(); ++i)
            take(watch.scan(qint64(i), callNumberOf(w.scans[i])));
        // A walk that ends lets the waiting books go with the next shelf.
        take(watch.scan(999, QStringLiteral("000-ア-")));
        EXPECT_EQ(noted, w.outOfPlace) << w.name;
    }
}

TEST(ShelfWatch, NamesTheBooksItBelongsBetween) {
    ShelfWatch watch;
    const char* const walk[] = {"913-ア-1", "913-ウ-3", "913-エ-", "913-オ-", "913-カ-", "913-イ-2"};
    std::vector<ShelfWatch::Note> notes;
    for (qint64 i = 0; i < 6; ++i)
        notes = watch.scan(i, QString::fromUtf8(walk[i]));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_TRUE(notes[0].current);
    EXPECT_EQ(ShelfWatch::text(notes[0]),
              QStringLiteral("配架確認：この本は 913-ア-1 と 913-ウ-3 の間の本です"));

    // A book found out of place by the scans after it is named with its number.
    ShelfWatch later;
    const char* const ahead[] = {"913-ア-1", "913-ク-", "913-イ-", "913-ウ-"};
    for (qint64 i = 0; i < 4; ++i)
        notes = later.scan(i + 100, QString::fromUtf8(ahead[i]));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(ShelfWatch::text(notes[0]),
              QStringLiteral("配架確認：913-ク-（No.101）は 913-ウ- より後ろの本です"));
}

} // namespace
