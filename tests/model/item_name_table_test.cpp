/*
 * Tests ItemNameTable, a table from UTF-16 names to item pointers, against std::map as a reference
 * model. The first test drives a seeded random mix of Insert and Replace calls, then compares Size
 * and Find for every name. The second checks that Insert keeps its own copy of the key and that
 * Clear empties the table while leaving it usable.
 */
#include "capsdb/model/item_name_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace capsdb {
namespace {

// The table stores only pointers; these stand for items.
CapsItem* Fake(std::uintptr_t n) { return reinterpret_cast<CapsItem*>(n * 16); }

TEST(ItemNameTableTest, AgreesWithAnOrderedMapThroughGrowthDuplicatesAndReplacements) {
    // Names that share long prefixes, differ only in the last unit, are
    // empty, or hold units beyond ASCII; inserted in random order with
    // repeats, so that the table grows several times and probes run long.
    std::vector<std::u16string> names = {u"",
                                         u"a",
                                         u"A",
                                         u"pageorientation",
                                         u"pageorientatioN",
                                         u"\u00e9\u4e2d\uffff",
                                         std::u16string(1, u'\0')};
    // Each generated name is "feature_", then 0 to 6 'x', a digit, and the unit 0x100+i, which
    // makes all 700 distinct; i=12 gives five 'x', digit 2 and unit 0x10C.
    for (int i = 0; i < 700; ++i) {
        names.push_back(u"feature_" + std::u16string(static_cast<std::size_t>(i % 7), u'x') +
                        static_cast<char16_t>(u'0' + i % 10) + static_cast<char16_t>(0x100 + i));
    }
    std::mt19937 random(7);
    std::map<std::u16string, CapsItem*> expected;
    ItemNameTable table;
    for (int round = 0; round < 3000; ++round) {
        const std::u16string name = names[random() % names.size()];
        // Uses round+1 so no item is Fake(0), a null pointer that Find could not tell apart from a
        // miss.
        CapsItem* item = Fake(static_cast<std::uintptr_t>(round + 1));
        // Rounds 0, 11, 22 and so on call Replace, which must succeed and overwrite only when the
        // name is already held.
        if (round % 11 == 0) {
            const bool held = expected.count(name) != 0;
            EXPECT_EQ(table.Replace(name, item), held) << round;
            if (held) expected[name] = item;
        } else {
            // try_emplace keeps the first value of a duplicate and returns false, so Insert must
            // likewise refuse to overwrite.
            EXPECT_EQ(table.Insert(name, item), expected.try_emplace(name, item).second) << round;
        }
    }
    EXPECT_EQ(table.Size(), expected.size());
    for (const auto& name : names) {
        const auto found = expected.find(name);
        EXPECT_EQ(table.Find(name), found == expected.end() ? nullptr : found->second);
    }
    // A prefix of stored names and a stored name plus one unit must both miss.
    EXPECT_EQ(table.Find(u"feature_"), nullptr);
    EXPECT_EQ(table.Find(u"pageorientationx"), nullptr);
}

TEST(ItemNameTableTest, KeysAreCopiesAndClearEmptiesTheTable) {
    ItemNameTable table;
    EXPECT_EQ(table.Find(u"x"), nullptr);
    EXPECT_FALSE(table.Replace(u"x", Fake(1)));
    {
        std::u16string name = u"a name long enough to live on the heap";
        ASSERT_TRUE(table.Insert(name, Fake(1)));
        // Find succeeding afterwards shows the table holds its own copy, not this buffer.
        name.assign(name.size(), u'z');  // the caller's text changes afterwards
    }
    EXPECT_EQ(table.Find(u"a name long enough to live on the heap"), Fake(1));
    table.Clear();
    EXPECT_EQ(table.Size(), 0u);
    EXPECT_EQ(table.Find(u"a name long enough to live on the heap"), nullptr);
    // After Clear, the same name counts as new again.
    EXPECT_TRUE(table.Insert(u"a name long enough to live on the heap", Fake(2)));
    EXPECT_EQ(table.Find(u"a name long enough to live on the heap"), Fake(2));
}

}  // namespace
}  // namespace capsdb
