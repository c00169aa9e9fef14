#include "util/CallNumber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Call numbers as they stand on a school library's shelves, left to right.
const char* const ShelfOrder[] = {
    "",            // no call number at all
    "-ア-",        // no class
    "007-ア-",     // class 7 written with three digits
    "10-カ-",      // class 10 < 100
    "210-ア-1",
    "210.1-ア-",   // 210 < 210.1 < 211
    "211-ア-",
    "913-ア-",     // empty volume first
    "913-ア-1",
    "913-ア-2",
    "913-ア-10",   // volume 10 after volume 9
    "913-あ-11",   // hiragana like katakana
    "913-イ-上",
    "913-イ-下",
    "913-カ-",
    "913-ガ-",     // voiced beside plain
    "913-き-",
    "913-ッ-",     // small kana beside the plain one
    "913-ツ-",
    "913-ヅ-",
    "913-ナ-1",
    "913-ナ-9",
    "913-ナ-10",
    "913-ハ-",
    "913-バ-",
    "913-パ-",
    "913-ン-",
    "913-A-",      // Latin letters after the kana
    "913-z-",
    "913-亜-",     // any other character after them
    "913.6-ア-",
    "914-ア-",
    "933-ア-",
    "絵本-",       // word heads after every numbered class, in the order set
    "絵本-ア-",
    "絵本-ナ-",
    "洋書-A-",
    "洋書-B-2",
    "参考-ア-",    // word heads not named come last
};

TEST(CallNumberOrder, KeysSortTheShelfInItsOrder) {
    const CallNumberOrder order;
    std::vector<QString> shelf;
    for (const char* c : ShelfOrder)
        shelf.push_back(q(c));
    for (size_t i = 1; i < shelf.size(); ++i)
        EXPECT_LT(order.key(shelf[i - 1]), order.key(shelf[i]))
            << qPrintable(shelf[i - 1]) << " before " << qPrintable(shelf[i]);

    std::vector<QString> shuffled = shelf;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(26));
    std::sort(shuffled.begin(), shuffled.end(),
              [&](const QString& a, const QString& b) { return order.less(a, b); });
    EXPECT_EQ(shuffled, shelf);
}

TEST(CallNumberOrder, HandTypedFormsStandWithTheStoredOne) {
    const CallNumberOrder order;
    const struct {
        const char* typed;
        const char* stored;
    } same[] = {
        {"913/ナ/2", "913-ナ-2"},
        {"９１３－ナ－２", "913-ナ-2"},   // full width
        {"913-ﾅ-2", "913-ナ-2"},         // half-width katakana
        {" 913 - ナ - 2 ", "913-ナ-2"},  // spaces around the parts
        {"913 ナ 2", "913-ナ-2"},         // spaces alone between them
        {"913ーナー2", "913-ナ-2"},      // the minus key of a Japanese input method
        {"913-な-2", "913-ナ-2"},
        {"0913-ナ-02", "913-ナ-2"},      // leading zeros
        {"913.60-ナ-2", "913.6-ナ-2"},
        {"洋書-ａ-", "洋書-A-"},
        {"絵本　ナ", "絵本-ナ-"},         // an ideographic space
        {"913-ガ-", "913-ｶﾞ-"},
    };
    for (const auto& c : same)
        EXPECT_EQ(order.key(q(c.typed)), order.key(q(c.stored))) << c.typed;
}

TEST(CallNumberOrder, WordHeadsFollowTheSetting) {
    const CallNumberOrder order = CallNumberOrder::fromSetting(q("洋書、絵本,参考"));
    EXPECT_LT(order.key(q("999-ア-")), order.key(q("洋書-A-")));
    EXPECT_LT(order.key(q("洋書-Z-")), order.key(q("絵本-ア-")));
    EXPECT_LT(order.key(q("絵本-ン-")), order.key(q("参考-ア-")));
    EXPECT_LT(order.key(q("参考-ン-")), order.key(q("郷土-ア-")));
}

TEST(CallNumberOrder, ShelfIsTheMainClassOrTheWordHead) {
    const struct {
        const char* callNumber;
        const char* shelf;
    } cases[] = {
        {"913-ナ-2", "9"}, {"933.7-A-", "9"}, {"007-ア-", "0"}, {"７８０-ア-", "7"},
        {"絵本-ナ-", "絵本"}, {"", ""}, {"-ア-", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallNumberOrder::shelf(q(c.callNumber)), q(c.shelf)) << c.callNumber;
}

} // namespace
