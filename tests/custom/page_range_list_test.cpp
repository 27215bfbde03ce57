#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/custom/page_range_list.h"

namespace capsdb {
namespace {

using Pairs = std::vector<PageRangeList::PagePair>;

struct PageCase {
    const char* label;
    std::u16string text;
    Pairs pairs;
    std::uint16_t flags;
};

class PageRangeParse : public testing::TestWithParam<PageCase> {};

TEST_P(PageRangeParse, GivesTheRangesAndFlags) {
    const PageCase& c = GetParam();
    PageRangeList list(c.text);
    EXPECT_EQ(list.GetPairs(), c.pairs);
    EXPECT_EQ(list.GetFlags(), c.flags);
    EXPECT_EQ(list.IsEmpty(), c.pairs.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PageRangeParse,
    testing::Values(
        // Valid pages and ranges.
        PageCase{"single", u"5", {{5, 5}}, 0}, PageCase{"range", u"3-5", {{3, 5}}, 0},
        PageCase{"reversed", u"5-3", {{3, 5}}, 0},
        PageCase{"blanks", u" 3 -\t5 , 7 ", {{3, 5}, {7, 7}}, 0},
        PageCase{"leading zeros", u"000000007", {{7, 7}}, 0},
        PageCase{"nine digits", u"999999999", {{999999999, 999999999}}, 0},
        PageCase{"sorted", u"4,1-2", {{1, 2}, {4, 4}}, 0}, PageCase{"empty text", u"", {}, 0},
        // Moved into the bounds.
        PageCase{"zero", u"0", {{1, 1}}, kPageListClamped},
        PageCase{"zero range", u"0-2", {{1, 2}}, kPageListClamped},
        // Overlaps are left out, later ones kept.
        PageCase{"overlap", u"1-3,2", {{1, 3}}, kPageListOverlap},
        PageCase{
            "overlap then more", u"5-9,1-5,10,1-4", {{1, 4}, {5, 9}, {10, 10}}, kPageListOverlap},
        PageCase{"touching is no overlap", u"1-2,3-4", {{1, 2}, {3, 4}}, 0},
        PageCase{"contained", u"10-20,1-30,12", {{10, 20}}, kPageListOverlap},
        // Malformed pieces end the parse with no ranges.
        PageCase{"ten digits", u"1234567890", {}, kPageListMalformed},
        PageCase{"empty inner piece", u"1,,2", {}, kPageListMalformed},
        PageCase{"trailing comma", u"5,", {}, kPageListMalformed},
        PageCase{"leading comma", u",5", {}, kPageListMalformed},
        PageCase{"bad after good", u"1,2,x", {}, kPageListMalformed},
        PageCase{
            "flags before the bad piece stay", u"0,x", {}, kPageListClamped | kPageListMalformed},
        PageCase{"letters", u"a-b", {}, kPageListMalformed},
        PageCase{"open range", u"3-", {}, kPageListMalformed},
        PageCase{"three ends", u"1-2-3", {}, kPageListMalformed},
        PageCase{"sign", u"+3", {}, kPageListMalformed},
        PageCase{"blank only", u" ", {}, kPageListMalformed},
        // Only 0 to 9 are digits: full-width and Arabic-Indic digits are not.
        PageCase{"full-width digit", u"\uFF15", {}, kPageListMalformed},
        PageCase{"arabic-indic digit", u"\u0665", {}, kPageListMalformed},
        // The ECMAScript blanks, whatever the C library calls them.
        PageCase{"no-break space", u"\u00A05\u00A0", {{5, 5}}, 0},
        PageCase{"byte-order mark", u"\uFEFF5-6", {{5, 6}}, 0},
        PageCase{"ideographic space", u"5\u3000-\u30007", {{5, 7}}, 0},
        PageCase{"en quad and thin nbsp", u"\u20005\u202F", {{5, 5}}, 0},
        PageCase{"line separator", u"\u20285\u2029", {{5, 5}}, 0},
        PageCase{"vertical tab and form feed", u"\v5\f", {{5, 5}}, 0},
        // Not blanks: zero-width space, Mongolian vowel separator, NEL.
        PageCase{"zero-width space", u"\u200B5", {}, kPageListMalformed},
        PageCase{"mongolian vowel separator", u"\u180E5", {}, kPageListMalformed},
        PageCase{"next line", u"5\u0085", {}, kPageListMalformed},
        // "^" and "$" also match at line breaks: a number on a line of its own.
        PageCase{"line after text", u"x\n5", {{5, 5}}, 0},
        PageCase{"line before text", u"5\nx", {{5, 5}}, 0},
        PageCase{"range on its own line", u"x\r2-4\ry", {{2, 4}}, 0},
        PageCase{"line break needed", u"x 5", {}, kPageListMalformed},
        // The blanks around the numbers may run over line breaks; the first
        // line that holds a page or a range counts, a page before a range.
        PageCase{"blank lines first", u"\n\n 5 \n\n", {{5, 5}}, 0},
        PageCase{"range over lines", u"x\n3\t-\n9", {{3, 9}}, 0},
        PageCase{"page before a range", u"5\n-3", {{5, 5}}, 0},
        PageCase{"first line wins", u"7\n8-9", {{7, 7}}, 0},
        PageCase{"later line", u"7 x\n 8 - 9 \r", {{8, 9}}, 0},
        PageCase{"text after the range", u"1-2 x\n", {}, kPageListMalformed},
        PageCase{"text before the line break", u"5 x\n", {}, kPageListMalformed},
        PageCase{"ten digits on a later line", u"x\n1234567890", {}, kPageListMalformed},
        PageCase{"dash on its own line", u"3\u2028-\u20294", {{3, 3}}, 0},
        PageCase{"dash after a ten-digit number", u"1234567890-5", {}, kPageListMalformed},
        PageCase{"lone surrogate", u"5\xD800", {}, kPageListMalformed}),
    [](const testing::TestParamInfo<PageCase>& info) {
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

TEST(PageRangeList, ParseReplacesTheRangesAndTheFlags) {
    PageRangeList list(u"1-3,2");
    ASSERT_EQ(list.GetFlags(), kPageListOverlap);
    EXPECT_EQ(list.Parse(u"7"), 0);
    EXPECT_EQ(list.GetPairs(), (Pairs{{7, 7}}));
    EXPECT_EQ(list.GetFlags(), 0);
    EXPECT_EQ(list.GetMinimum(), 1u);
    EXPECT_EQ(list.GetMaximum(), 999999999u);
}

TEST(PageRangeList, ManyPiecesParseInReasonableTime) {
    // Overlap checks must not be quadratic in the number of pieces.
    std::u16string text;
    for (int i = 1; i <= 200000; ++i) {
        if (i > 1) text += u',';
        const std::string number = std::to_string(i);
        text.append(number.begin(), number.end());
    }
    text += u",5";
    PageRangeList list(text);
    EXPECT_EQ(list.GetPairs().size(), 200000u);
    EXPECT_EQ(list.GetFlags(), kPageListOverlap);
}

TEST(PageRangeList, LongTextsWithoutAPageAreReadInOnePass) {
    // Each of these made the old pattern backtrack over the whole text from
    // every line start.
    constexpr std::size_t kUnits = 200000;
    for (const std::u16string& unit : {std::u16string(u"\n"), std::u16string(u"1 -\n"),
                                       std::u16string(u"1x\n"), std::u16string(u" \r ")}) {
        std::u16string text;
        while (text.size() < kUnits) text += unit;
        text += u"x";
        PageRangeList list(text);
        EXPECT_EQ(list.GetFlags(), kPageListMalformed) << unit.size();
        EXPECT_TRUE(list.IsEmpty());
    }
}

}  // namespace
}  // namespace capsdb
