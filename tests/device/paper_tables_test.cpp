/*
 * Checks the two paper tables and the two lookups built on them. The size table holds each cut
 * sheet as rows in both orientations, with sizes in tenths of the unit the lookups take, and the
 * rolls at its end marked by kRollPaperLength; the code table maps numeric codes to paper names
 * and feed directions. LookupPaperSize matches a length and width against the cut sheets, or a
 * width alone against the rolls, and LookupPaperByCode finds the row for a code.
 */
#include "capsdb/device/paper_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace capsdb::device {
namespace {

// ---- Tables ----------------------------------------------------------------

TEST(PaperTablesTest, SizeTableHoldsPairsOneSingleRowAndTheRolls) {
    const auto table = PaperSizeTable();
    // 70 pairs of two rows, one single row and 22 rolls: 140 + 1 + 22 = 163.
    ASSERT_EQ(table.size(), 163u);

    std::size_t pairs = 0, singles = 0, rolls = 0;
    // i moves by 2 over a pair and by 1 otherwise, so the walk needs the two rows of a pair to be
    // adjacent.
    for (std::size_t i = 0; i < table.size();) {
        const auto& row = table[i];
        if (row.length == kRollPaperLength) {
            ++rolls;
            ++i;
        } else if (i + 1 < table.size() && table[i + 1].name == row.name) {
            EXPECT_EQ(table[i + 1].width, row.length) << row.name;
            EXPECT_EQ(table[i + 1].length, row.width) << row.name;
            ++pairs;
            i += 2;
        } else {
            // The only row without a partner.
            EXPECT_EQ(row.name, "youchou3jenv");
            ++singles;
            ++i;
        }
    }
    EXPECT_EQ(pairs, 70u);
    EXPECT_EQ(singles, 1u);
    EXPECT_EQ(rolls, 22u);
    // The rolls come last.
    for (std::size_t i = 141; i < table.size(); ++i) {
        EXPECT_EQ(table[i].length, kRollPaperLength) << table[i].name;
    }

    // Exact values at fixed positions; rows 67 and 68 have the same size under different names.
    const struct {
        std::size_t index;
        std::int32_t width;
        std::int32_t length;
        std::string_view name;
    } samples[] = {
        {0, 3048, 4572, "12x18"},      {1, 4572, 3048, "12x18"},
        {16, 5940, 4200, "a2"},        {20, 2100, 2970, "a4"},
        {21, 2970, 2100, "a4"},        {66, 1200, 2350, "chou3jenv"},
        {67, 2350, 1200, "chou3jenv"}, {68, 2350, 1200, "youchou3jenv"},
        {69, 900, 2050, "chou4jenv"},  {83, 2100, 1820, "bd"},
        {139, 2286, 3048, "9x12"},     {140, 3048, 2286, "9x12"},
        {141, 8410, -1, "a0roll"},     {150, 2159, -1, "8.5roll"},
        {162, 9144, -1, "36roll"},
    };
    for (const auto& s : samples) {
        EXPECT_EQ(table[s.index].width, s.width) << s.index;
        EXPECT_EQ(table[s.index].length, s.length) << s.index;
        EXPECT_EQ(table[s.index].name, s.name) << s.index;
    }
}

TEST(PaperTablesTest, CodeTableListsEachCodeOnceForThePapersOfTheSizeTable) {
    const auto table = PaperCodeTable();
    // Codes are unique, and every row feeds lef or sef except custom paper, code 2, which comes
    // last with no feed.
    ASSERT_EQ(table.size(), 145u);
    std::set<std::uint32_t> codes;
    std::set<std::string_view> coded;
    for (const auto& row : table) {
        // insert returns false in second for a code seen before.
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        coded.insert(row.paperName);
        if (row.code != 2) {
            EXPECT_TRUE(row.feedDirection == "lef" || row.feedDirection == "sef") << row.code;
        }
    }
    EXPECT_EQ(table.back().code, 2u);
    EXPECT_EQ(table.back().paperName, "custompapersize");
    EXPECT_EQ(table.back().feedDirection, "");

    // The same papers as the size table, and custom paper.
    std::set<std::string_view> sized;
    for (const auto& row : PaperSizeTable()) sized.insert(row.name);
    sized.insert("custompapersize");
    EXPECT_EQ(coded, sized);

    const struct {
        std::size_t index;
        std::uint32_t code;
        std::string_view name;
        std::string_view feed;
    } samples[] = {
        {0, 76, "12x18", "lef"},       {1, 69, "12x18", "sef"},       {12, 90, "a0", "sef"},
        {63, 100, "chou3jenv", "sef"}, {64, 161, "chou3jenv", "lef"}, {103, 119, "21x30", "lef"},
        {122, 257, "a0roll", "sef"},   {143, 284, "36roll", "sef"},
    };
    for (const auto& s : samples) {
        EXPECT_EQ(table[s.index].code, s.code) << s.index;
        EXPECT_EQ(table[s.index].paperName, s.name) << s.index;
        EXPECT_EQ(table[s.index].feedDirection, s.feed) << s.index;
    }
}

// ---- Lookups -----------------------------------------------------------------

TEST(PaperTablesTest, PaperBySizeMatchesWithinOneMillimetre) {
    constexpr std::uint32_t kNone = kRollOrNoSize;
    // Flag 0x100 gives custom paper whatever the sizes, and 0xFFFFFEFF, every bit but that one,
    // acts like 0. Sizes are compared against the table's tenths: 297 by 210 is 2970 by 2100, A4,
    // while 298 or 209 is a full 10 tenths off and matches nothing. Length above width gives sef,
    // below gives lef. A roll width is matched alone: 216 is 2160 against the 8.5 roll's 2159.
    const struct {
        std::uint32_t flags;
        std::uint32_t length;
        std::uint32_t width;
        PaperNameAndFeed expected;
    } cases[] = {
        {0x100, 297, 210, {"custompapersize", ""}},
        {0x100, kNone, kNone, {"custompapersize", ""}},
        {0xFFFFFEFF, 297, 210, {"a4", "sef"}},  // no other flag bit is read
        {0x1, 297, 210, {"a4", "sef"}},
        {0, 210, 297, {"a4", "lef"}},
        {0, 298, 210, {"", ""}},
        {0, 297, 209, {"", ""}},
        {0, 280, 215, {"letter", "sef"}},
        {0, 279, 216, {"letter", "sef"}},
        {0, 216, 279, {"letter", "lef"}},
        {0, 281, 215, {"", ""}},
        {0, 457, 305, {"12x18", "sef"}},
        {0, 120, 235, {"chou3jenv", "lef"}},
        {0, 235, 120, {"chou3jenv", "sef"}},
        {0, 0, 0, {"", ""}},
        // Rolls by width only.
        {0, kNone, 297, {"a3roll", "sef"}},
        {0, kNone, 914, {"36roll", "sef"}},
        {0, kNone, 216, {"8.5roll", "sef"}},
        {0, kNone, 100, {"", ""}},
        {0, kNone, kNone, {"", ""}},
        {0, 297, kNone, {"", ""}},
        {0, 0, kNone, {"", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupPaperSize(c.flags, c.length, c.width), c.expected)
            << c.flags << " " << c.length << " " << c.width;
    }
}

TEST(PaperTablesTest, EveryCutSheetIsFoundByItsOwnSizeInBothDirections) {
    for (const auto& row : PaperSizeTable()) {
        if (row.length == kRollPaperLength) continue;
        // Adding 5 before dividing by 10 rounds tenths to the nearest whole unit, as a caller
        // would pass them.
        const std::uint32_t length = static_cast<std::uint32_t>(row.length + 5) / 10;
        const std::uint32_t width = static_cast<std::uint32_t>(row.width + 5) / 10;
        // youchou3jenv has the same size as the second chou3jenv row, which comes before it, and
        // the lookup gives chou3jenv for that size.
        const std::string_view name = row.name == "youchou3jenv" ? "chou3jenv" : row.name;
        // A row whose length is above its width is expected as sef, any other as lef.
        const PaperNameAndFeed expected{name, length > width ? "sef" : "lef"};
        EXPECT_EQ(LookupPaperSize(0, length, width), expected) << row.name;
    }
}

TEST(PaperTablesTest, AbsurdSizesNeverWrapRoundToARealPaper) {
    // Ten times these sizes, taken modulo 2^32, would be 2974 and 2104 tenths:
    // within A4 and the A4 roll. Taken in full they are far above any paper.
    constexpr std::uint32_t kA4LengthAlias = 429497027;
    constexpr std::uint32_t kA4WidthAlias = 429496940;
    static_assert(static_cast<std::uint32_t>(kA4LengthAlias * 10u) == 2974);
    static_assert(static_cast<std::uint32_t>(kA4WidthAlias * 10u) == 2104);

    // Each alias alone, both together, and an alias as a roll width, all find nothing.
    EXPECT_EQ(LookupPaperSize(0, kA4LengthAlias, kA4WidthAlias), PaperNameAndFeed{});
    EXPECT_EQ(LookupPaperSize(0, kA4LengthAlias, 210), PaperNameAndFeed{});
    EXPECT_EQ(LookupPaperSize(0, 297, kA4WidthAlias), PaperNameAndFeed{});
    EXPECT_EQ(LookupPaperSize(0, kRollOrNoSize, kA4WidthAlias), PaperNameAndFeed{});
    // Sizes near the 32-bit maximum find nothing either.
    EXPECT_EQ(LookupPaperSize(0, 0xFFFFFFFE, 0xFFFFFFFE), PaperNameAndFeed{});
}

TEST(PaperTablesTest, PaperByCode) {
    const struct {
        std::uint32_t code;
        PaperNameAndFeed expected;
    } cases[] = {
        {9, {"a4", "sef"}},
        {8, {"a4", "lef"}},
        {76, {"12x18", "lef"}},
        {2, {"custompapersize", ""}},
        {284, {"36roll", "sef"}},
        {286, {"15roll", "sef"}},
        {161, {"chou3jenv", "lef"}},
        {133, {"youchou3jenv", "sef"}},
        {1, {"", ""}},
        {0, {"", ""}},
        {3, {"", ""}},
        {287, {"", ""}},
        {0xFFFFFFFF, {"", ""}},
    };
    // Codes the table lacks, such as 0, 1, 3 and 287, give an empty name and feed; youchou3jenv,
    // which size lookup never returns, still has its own code.
    for (const auto& c : cases) EXPECT_EQ(LookupPaperByCode(c.code), c.expected) << c.code;
}

}  // namespace
}  // namespace capsdb::device
