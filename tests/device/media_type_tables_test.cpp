/*
 * Checks the media-type name tables and the lookups that read them. A bit table names single bits
 * of a 32-bit word. Bitmap tables name (byte index, bit value) pairs in a kDeviceBitmapSize-byte
 * bitmap, one for standard types and one for custom types. A code table maps numeric codes,
 * including a custom range. The bit and bitmap tables end with an empty-named final row.
 * LookupMediaTypeByBits joins them: the word names a type directly, and each of its two marker
 * bits, standing alone, sends the lookup to one of the two bitmaps instead.
 */
#include "capsdb/device/media_type_tables.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace capsdb::device {
namespace {

using Bitmap = std::array<std::uint8_t, kDeviceBitmapSize>;

// A bitmap with the given bytes set and every other byte 0.
Bitmap MakeBitmap(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    // Brace initialisation zeroes every byte, so only the listed bytes are set.
    Bitmap bitmap{};
    for (const auto& [index, value] : bytes) bitmap[index] = value;
    return bitmap;
}

// The rows at the given positions carry the given names.
template <typename Row>
void ExpectNamesAt(std::span<const Row> table,
                   std::initializer_list<std::pair<std::size_t, std::string_view>> samples) {
    // An ASSERT inside a void helper returns only from the helper, but it stops an out-of-range
    // sample before table is indexed.
    for (const auto& [index, name] : samples) {
        ASSERT_LT(index, table.size());
        EXPECT_EQ(table[index].name, name) << index;
    }
}

// ---- Tables ----------------------------------------------------------------

TEST(MediaTypeTablesTest, BitTableHoldsOneBitPerRowThenTheEmptyFinalRow) {
    const auto table = MediaTypeBitTable();
    ASSERT_EQ(table.size(), 26u);
    // Row i holds bit i. For example, row 11 ("transparency") holds 0x800.
    for (std::size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(table[i].code, 1u << i) << i;
        EXPECT_FALSE(table[i].name.empty()) << i;
    }
    // The final row's code has all bits set, which no single-bit row can equal, and it carries an
    // empty name.
    EXPECT_EQ(table[25].code, 0xFFFFFFFFu);
    EXPECT_EQ(table[25].name, "");
    ExpectNamesAt(table, {{0, "plain"},
                          {11, "transparency"},
                          {22, "postcardduplexbackside"},
                          {23, "tbl_mediatype_current2"},
                          {24, "tbl_mediatype_customcurrent"}});
}

TEST(MediaTypeTablesTest, BitmapTableStandsByteByByteWithTheListedGaps) {
    const auto table = MediaTypeBitmapTable();
    ASSERT_EQ(table.size(), 52u);
    EXPECT_EQ(table.back().byteIndex, 0);
    EXPECT_EQ(table.back().bitValue, 0);
    EXPECT_EQ(table.back().name, "");

    // Byte by byte, bit values ascending, every value a single bit.
    std::set<std::pair<int, int>> named;
    // Stopping one row short leaves the all-zero final row out of the single-bit and ordering
    // checks.
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
        const auto& row = table[i];
        // Clearing the lowest set bit leaves zero only when at most one bit was set; together with
        // the non-zero check this means exactly one bit. Example: 0x10 & 0x0F is 0, while 0x03 &
        // 0x02 is 2.
        EXPECT_EQ(row.bitValue & (row.bitValue - 1), 0) << row.name;
        EXPECT_NE(row.bitValue, 0) << row.name;
        if (i > 0) {
            const auto& previous = table[i - 1];
            // The strict order also rules out two rows naming the same byte and bit.
            EXPECT_TRUE(previous.byteIndex < row.byteIndex ||
                        (previous.byteIndex == row.byteIndex && previous.bitValue < row.bitValue))
                << row.name;
        }
        named.insert({row.byteIndex, row.bitValue});
    }
    // These pairs have no row, so a bitmap holding only one of them names nothing. The lookup test
    // relies on (3, 32).
    for (const auto& gap :
         std::vector<std::pair<int, int>>{{3, 32}, {4, 128}, {5, 1}, {5, 128}, {6, 128}}) {
        EXPECT_FALSE(named.count(gap)) << gap.first << "/" << gap.second;
    }
    ExpectNamesAt(table, {{0, "white"},
                          {4, "puple"},
                          {23, "plain"},
                          {29, "glossy"},
                          {38, "inkjetplain"},
                          {50, "black"}});
}

TEST(MediaTypeTablesTest, CustomBitmapTableNamesTwoHundredCustomTypes) {
    const auto table = CustomMediaBitmapTable();
    ASSERT_EQ(table.size(), 201u);
    for (std::uint32_t n = 1; n <= 200; ++n) {
        const auto& row = table[n - 1];
        // Worked example: n = 200 gives byte 199 / 8 = 24 and bit 1 << 7 = 0x80 for "+custom200",
        // and n = 1 gives byte 0, bit 0x01.
        EXPECT_EQ(row.byteIndex, (n - 1) / 8) << n;
        EXPECT_EQ(row.bitValue, 1u << ((n - 1) % 8)) << n;
        EXPECT_EQ(row.name, "+custom" + std::to_string(n));
    }
    EXPECT_EQ(table.back().bitValue, 0);
    EXPECT_EQ(table.back().name, "");
}

TEST(MediaTypeTablesTest, CodeTableListsEachCodeOnceWithTheCustomRange) {
    const auto table = MediaTypeCodeTable();
    // 270 rows are codes 1 to 72 without 47 and 51 (70 rows) plus codes 100 to 299 (200 rows).
    ASSERT_EQ(table.size(), 270u);
    std::set<std::uint32_t> codes;
    for (const auto& row : table) {
        EXPECT_TRUE(codes.insert(row.code).second) << row.code;
        EXPECT_FALSE(row.name.empty()) << row.code;
    }
    // Listed: 1 to 72 but 47 and 51, and 100 to 299.
    for (std::uint32_t code = 0; code < 400; ++code) {
        const bool listed =
            (code >= 1 && code <= 72 && code != 47 && code != 51) || (code >= 100 && code <= 299);
        EXPECT_EQ(codes.count(code) == 1, listed) << code;
    }
    EXPECT_EQ(table[0].code, 1u);
    EXPECT_EQ(table[0].name, "plain");
    // Position 11 holds code 8, so the table is not in code order. Positions 0 to 69 hold the 70
    // named codes, and the custom codes start at position 70.
    EXPECT_EQ(table[11].code, 8u);
    EXPECT_EQ(table[11].name, "tabstock");
    EXPECT_EQ(table[57].code, 65u);
    EXPECT_EQ(table[57].name, "semiglossy");
    EXPECT_EQ(table[69].code, 72u);
    EXPECT_EQ(table[69].name, "ncr");
    EXPECT_EQ(table[70].code, 100u);
    EXPECT_EQ(table[70].name, "+custom1");
    EXPECT_EQ(table.back().code, 299u);
    EXPECT_EQ(table.back().name, "+custom200");
}

// ---- Lookups -----------------------------------------------------------------

TEST(MediaTypeTablesTest, BitNameComparesTheWholeWord) {
    // Only a word equal to one row's code gets a name. 0x3 has two bits set, 0x2000000 is an
    // unlisted bit, and 0xFFFFFFFF matches only the empty-named final row.
    const struct {
        std::uint32_t word;
        std::string_view name;
    } cases[] = {
        {0x1, "plain"},
        {0x10000, "glossy"},
        {0x400000, "postcardduplexbackside"},
        {0x800000, "tbl_mediatype_current2"},
        {0x1000000, "tbl_mediatype_customcurrent"},
        {0x2000000, ""},
        {0x3, ""},
        {0, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupMediaBitName(c.word), c.name) << c.word;
}

TEST(MediaTypeTablesTest, BitmapNameTakesTheLowestByteHoldingExactlyAListedValue) {
    // Bytes are scanned from index 0, and the first byte whose whole value equals a listed bit
    // decides. Byte 0 = 0x03 is skipped, so byte 1 gives "red". When byte 3 holds the unlisted
    // 0x20, byte 4 = 0x08 still gives "waterproof".
    const struct {
        Bitmap bitmap;
        std::string_view name;
    } cases[] = {
        {MakeBitmap({{0, 0x01}}), "white"},
        {MakeBitmap({{0, 0x10}}), "puple"},
        {MakeBitmap({{0, 0x03}, {1, 0x01}}), "red"},   // two bits name nothing
        {MakeBitmap({{2, 0x80}, {0, 0x80}}), "pink"},  // the lowest byte decides
        {MakeBitmap({{6, 0x40}}), "black"},
        {MakeBitmap({{3, 0x20}}), ""},  // an unlisted value
        {MakeBitmap({{3, 0x20}, {4, 0x08}}), "waterproof"},
        {MakeBitmap({{7, 0x01}}), ""},
        {MakeBitmap({{255, 0x01}}), ""},
        {MakeBitmap({}), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupBitmapName(c.bitmap, MediaTypeBitmapTable()), c.name);
    }
    // By the n-to-byte rule, byte 24 bit 0x80 is custom 200. Byte 25 lies past every custom row.
    EXPECT_EQ(LookupBitmapName(MakeBitmap({{24, 0x80}}), CustomMediaBitmapTable()), "+custom200");
    EXPECT_EQ(LookupBitmapName(MakeBitmap({{0, 0x01}}), CustomMediaBitmapTable()), "+custom1");
    EXPECT_EQ(LookupBitmapName(MakeBitmap({{25, 0x01}}), CustomMediaBitmapTable()), "");
}

TEST(MediaTypeTablesTest, BitmapNameReadsOnlyTheBytesItIsGiven) {
    // A short block reads as if the missing bytes were 0.
    const std::vector<std::uint8_t> shortBlock = {0, 0, 0, 0, 0, 0, 0x40};
    EXPECT_EQ(LookupBitmapName(shortBlock, MediaTypeBitmapTable()), "black");
    EXPECT_EQ(LookupBitmapName({}, MediaTypeBitmapTable()), "");
    // The custom marker selects the second bitmap, which here is three zero bytes and so names
    // nothing.
    EXPECT_EQ(LookupMediaTypeByBits(0x1000000, {}, std::span(shortBlock).first(3)), "");
}

TEST(MediaTypeTablesTest, MediaTypeByBitsReadsABitmapOnlyForItsMarkerAlone) {
    // A word names a bitmap entry only when it equals one marker bit alone: 0x800000 reads the
    // first bitmap and 0x1000000 reads the second. A marker mixed with any other bit gives "",
    // even though 0x1 by itself names "plain". Without custom support, the custom marker gives its
    // own word name instead. An all-zero first bitmap gives "" in both forms rather than falling
    // back to the marker's name.
    const Bitmap first = MakeBitmap({{0, 0x03}, {1, 0x01}});
    const Bitmap second = MakeBitmap({{24, 0x80}});
    const Bitmap zeros{};
    const struct {
        std::uint32_t word;
        const Bitmap& bitmap1;
        const Bitmap& bitmap2;
        std::string_view withCustom;
        std::string_view noCustom;
    } cases[] = {
        {0x800000, first, second, "red", "red"},
        {0x1000000, first, second, "+custom200", "tbl_mediatype_customcurrent"},
        {0x1000000, first, zeros, "", "tbl_mediatype_customcurrent"},
        {0x800000, zeros, second, "", ""},
        {0x800001, first, second, "", ""},  // bits 0 and 23: no bitmap is read
        {0x1800000, first, second, "", ""},
        {0x1, first, second, "plain", "plain"},
        {0x80000, first, second, "color1", "color1"},
        {0, first, second, "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LookupMediaTypeByBits(c.word, c.bitmap1, c.bitmap2), c.withCustom) << c.word;
        EXPECT_EQ(LookupMediaTypeByBitsNoCustom(c.word, c.bitmap1), c.noCustom) << c.word;
    }
    EXPECT_EQ(LookupMediaTypeByBits(0x800000, MakeBitmap({{0, 0x10}}), zeros), "puple");
}

TEST(MediaTypeTablesTest, MediaTypeByCodeCoversNamedAndCustomCodes) {
    // Names can repeat across codes, as 8 and 16 both give "tabstock". Codes 100 to 299 name
    // custom type code - 99, so 164 gives "+custom65".
    const struct {
        std::uint32_t code;
        std::string_view name;
    } cases[] = {
        {1, "plain"},
        {8, "tabstock"},
        {16, "tabstock"},
        {29, "purple"},
        {72, "ncr"},
        {47, ""},
        {51, ""},
        {0, ""},
        {73, ""},
        {99, ""},
        {100, "+custom1"},
        {164, "+custom65"},
        {299, "+custom200"},
        {300, ""},
        {0xFFFFFFFF, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupMediaTypeByCode(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace capsdb::device
