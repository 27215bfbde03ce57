/*
 * Tests how a character-set number is mapped to a code-page index, and how narrow text is decoded
 * to UTF-16 with the code page of that index. The fixture's tests set the thread ANSI code page
 * themselves wherever the result depends on the fallback for index 0 or an unlisted index.
 */
#include "capsdb/device/custom_media_code_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "capsdb/platform/code_page.h"

#include "tests/support/ansi_code_page_test.h"

namespace capsdb::device {
namespace {

using CustomMediaCodePageTest = test::AnsiCodePageTest;

// "Thick paper" in Japanese, in code page 932 and in UTF-8.
constexpr std::string_view kThickPaper932 = "\x8C\xFA\x8E\x86";
constexpr std::string_view kThickPaperUtf8 = "\xE5\x8E\x9A\xE7\xB4\x99";
constexpr std::u16string_view kThickPaper = u"\u539A\u7D19";

TEST_F(CustomMediaCodePageTest, TablesHoldTheListedPairs) {
    const auto charsets = CharsetIndexTable();
    const auto pages = CodePageIndexTable();
    // The two tables are parallel with twelve rows each: the index that row i of the character-set
    // table gives is the key of row i of the code-page table.
    ASSERT_EQ(charsets.size(), 12u);
    ASSERT_EQ(pages.size(), 12u);
    // Every index a character set gives has a code page.
    for (std::size_t i = 0; i < charsets.size(); ++i) {
        EXPECT_EQ(charsets[i].value, pages[i].key) << i;
    }
    EXPECT_EQ(charsets.front().key, 2);
    EXPECT_EQ(charsets[1].key, 2024);
    EXPECT_EQ(charsets.back().key, 106);
    // The first row pairs index 0 with the value 3, while a later test shows that index 0 decodes
    // with the thread code page.
    EXPECT_EQ(pages.front().value, 3);
    EXPECT_EQ(pages[1].value, 932);
    EXPECT_EQ(pages[2].value, 1252);
    EXPECT_EQ(pages.back().value, 65001);
}

TEST_F(CustomMediaCodePageTest, CodePageIndexOfACharacterSet) {
    const struct {
        std::int32_t characterSet;
        std::int32_t index;
    } cases[] = {
        {2, 0},    {2024, 1}, {2252, 2}, {2250, 3}, {2253, 4}, {2251, 5}, {2254, 6}, {2257, 7},
        {2025, 8}, {2026, 9}, {38, 13},  {106, 33}, {3, 0},    {0, 0},    {-1, 0},   {17, 0},
    };
    // Unlisted sets such as 3, 0, -1 and 17 give 0, the same as set 2, so a result of 0 cannot
    // tell a listed set from an unlisted one. The twelve listed sets give the indices 0 to 9, 13
    // and 33.
    for (const auto& c : cases) {
        EXPECT_EQ(LookupCodePageIndex(c.characterSet), c.index) << c.characterSet;
    }
}

TEST_F(CustomMediaCodePageTest, DecodesWithTheCodePageOfTheIndex) {
    const struct {
        std::string_view text;
        std::int32_t index;
        std::u16string_view expected;
    } cases[] = {
        {kThickPaperUtf8, 33, kThickPaper},
        {"Papier \xC3\xA9pais", 33, u"Papier \u00E9pais"},
        {kThickPaper932, 1, kThickPaper},
        {"caf\xE9 \x80", 2, u"caf\u00E9 \u20AC"},
        {"\xC4\xE5", 4, u"\u0394\u03B5"},  // 1253
        {"\xC4\xE5", 5, u"\u0414\u0435"},  // 1251
        {"", 33, u""},
    };
    // The same two bytes give different letters under index 4 and index 5, so the index alone
    // decides what a byte means. Empty text gives empty output.
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeWithCodePageIndex(c.text, c.index), c.expected) << c.index;
    }
}

TEST_F(CustomMediaCodePageTest, UnlistedIndexAndIndexZeroUseTheThreadCodePage) {
    // Index 10 is not among the twelve listed indices, and -1 is negative. Both fall back to the
    // thread code page, just as index 0 does.
    platform::SetThreadAnsiCodePage(932);
    EXPECT_EQ(DecodeWithCodePageIndex(kThickPaper932, 0), kThickPaper);
    EXPECT_EQ(DecodeWithCodePageIndex(kThickPaper932, 10), kThickPaper);
    EXPECT_EQ(DecodeWithCodePageIndex(kThickPaper932, -1), kThickPaper);

    platform::SetThreadAnsiCodePage(1252);
    EXPECT_EQ(DecodeWithCodePageIndex("caf\xE9", 10), u"caf\u00E9");
    // The index, not the thread, decides for a listed index.
    EXPECT_EQ(DecodeWithCodePageIndex(kThickPaper932, 1), kThickPaper);
}

TEST_F(CustomMediaCodePageTest, DecodingStopsAtTheFirstNul) {
    // Decoding ends at the first NUL even though the view's length covers the later bytes. A
    // leading NUL gives an empty result, and the byte after the NUL never reaches the output.
    EXPECT_EQ(DecodeWithCodePageIndex(std::string_view("ab\0cd", 5), 33), u"ab");
    EXPECT_EQ(DecodeWithCodePageIndex(std::string_view("caf\xE9\0\x80", 6), 2), u"caf\u00E9");
    EXPECT_EQ(DecodeWithCodePageIndex(std::string_view("\0abc", 4), 2), u"");
}

}  // namespace
}  // namespace capsdb::device
