#include "capsdb/model/string_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/platform/code_page.h"

namespace capsdb {
namespace {

std::string Narrow(std::u16string_view text) {
    std::string out;
    for (char16_t unit : text) {
        if (unit >= 0x20 && unit < 0x7F) {
            out += static_cast<char>(unit);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(unit));
            out += buffer;
        }
    }
    return out;
}

// Restores the process ANSI code page that a test changes.
class StringChecksTest : public testing::Test {
protected:
    void SetUp() override { savedPage_ = platform::GetProcessAnsiCodePage(); }
    void TearDown() override { platform::SetProcessAnsiCodePage(savedPage_); }

private:
    std::uint32_t savedPage_ = 0;
};

StringLimitInfo Limit(std::int32_t minimum, std::int32_t maximum, bool required = false,
                      std::u16string chartype = u"") {
    return StringLimitInfo(minimum, maximum, std::move(chartype), 0, required ? 1 : 0, 0);
}

TEST(ParseCharSpec, SplitsNameAndCodes) {
    struct Case {
        std::u16string spec;
        bool ok;
        std::u16string chartype;
        std::vector<std::int8_t> allowed;
        std::vector<std::int8_t> forbidden;
    } cases[] = {
        {u"alphanumeric", true, u"alphanumeric", {}, {}},
        {u"printableascii;0x0A", true, u"printableascii", {0x0A}, {}},
        {u"nocheck;^0x22,^0x27", true, u"nocheck", {}, {0x22, 0x27}},
        {u"alphabet;0X31,^0X32,0x33", true, u"alphabet", {0x31, 0x33}, {0x32}},
        // An empty last piece is dropped, inner empty pieces are kept.
        {u"alphabet;", true, u"alphabet", {}, {}},
        {u";0x41", true, u"", {0x41}, {}},
        {u";;", true, u"", {}, {}},
        // Pieces that are not codes are ignored.
        {u"x;41,,x41, 0x41,^41,0,^", true, u"x", {}, {}},
        // Only the low byte counts, as a signed byte.
        {u"x;0x141,0xE9,0x7FFFFFFF", true, u"x", {0x41, -23, -1}, {}},
        // No digits, or beyond the signed 32-bit range: 0.
        {u"x;0x,0xZZ,0x80000000,0x100000041,^0x", true, u"x", {0, 0, 0, 0}, {0}},
        // Digits end at the first other unit.
        {u"x;0x4G,0x4 1", true, u"x", {0x4, 0x4}, {}},
        // No piece, ";" alone and more than two pieces are invalid.
        {u"", false, u"", {}, {}},
        {u";", false, u"", {}, {}},
        {u"alphabet;0x31;0x32", false, u"", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.spec));
        std::u16string chartype = u"stale";
        std::vector<std::int8_t> allowed{99};
        std::vector<std::int8_t> forbidden{99};
        ASSERT_EQ(ParseCharSpec(c.spec, chartype, allowed, forbidden), c.ok);
        if (c.ok) {
            EXPECT_EQ(chartype, c.chartype);
            EXPECT_EQ(allowed, c.allowed);
            EXPECT_EQ(forbidden, c.forbidden);
        }
    }
}

TEST(CheckStringChars, ClassesAndCodes) {
    struct Case {
        std::u16string spec;
        std::u16string value;
        bool expected;
    } cases[] = {
        {u"alphabet", u"Abc", true},
        {u"alphabet", u"Ab1", false},
        {u"alphabet", u"\u00E9", false},
        {u"alphabet", u"Z@", false},
        {u"numeric", u"0123", true},
        {u"numeric", u"\u0661", false},  // ARABIC-INDIC DIGIT ONE
        {u"numeric", u"\u00B2", false},  // SUPERSCRIPT TWO
        {u"numeric", u"12a", false},
        {u"alphanumeric", u"a1Z9", true},
        {u"alphanumeric", u"a 1", false},
        {u"printableascii", u"\t", false},
        {u"printableascii", u" ~", true},
        {u"printableascii", u"\u007F", false},
        {u"printableascii", u"\u00E9", false},
        {u"validpjl", u"a\tb", true},
        {u"validpjl", u"\u00E9\u65E5", true},
        {u"validpjl", u"a\nb", false},
        {u"validpjl", u"\u0085", false},
        {u"validpjl", u"\u009F", false},
        {u"validpjl", u"\u00A0", true},
        {u"validpjl", u"say \"hi\"", false},
        // Unknown names, the empty one included, let every unit pass.
        {u"Alphabet", u"1\n\u65E5", true},
        {u";0x41", u"\u0001B", true},
        // Codes: forbidden before allowed before the class.
        {u"alphabet;0x31", u"a1b", true},
        {u"alphanumeric;^0x31", u"a1b", false},
        {u"alphanumeric;^0x31", u"a2b", true},
        {u"alphabet;0x31,^0x31", u"1", false},
        {u"printableascii;0x0A", u"a\nb", true},
        {u"x;^0x41", u"bAc", false},
        // The low byte alone counts: 0x141 stands for "A".
        {u"x;^0x141", u"A", false},
        {u"numeric;0x141", u"1A", true},
        // A code of 0x80 or above matches nothing.
        {u"printableascii;0xE9", u"\u00E9", false},
        {u"x;^0xE9", u"\u00E9\uFFE9", true},
        // A code stands for one unit only, not for the units sharing its low
        // bits.
        {u"numeric;0x41", u"\u0141", false},
        {u"numeric;0x41", u"\u00C1", false},
        {u"x;^0x41", u"\u0141\u00C1\uFF41", true},
        {u"numeric;0x7F", u"\u007F", true},
        {u"x;^0x00", std::u16string(1, u'\0'), false},
        // "nocheck" passes at once, its codes included.
        {u"nocheck;^0x41", u"A", true},
        {u"nocheck", u"\n\"", true},
        {u"alphabet;", u"abc", true},
        {u"alphabet;", u"ab1", false},
        // The empty value passes every valid spec.
        {u"numeric", u"", true},
        // An invalid spec refuses every value, the empty one included.
        {u"alphabet;0x31;0x32", u"a", false},
        {u"alphabet;0x31;0x32", u"", false},
        {u";", u"", false},
        {u"", u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.spec) + " / " + Narrow(c.value));
        EXPECT_EQ(CheckStringChars(c.spec, c.value), c.expected);
    }
}

TEST(TrimToValidChars, KeepsTheLongestValidLeadingPart) {
    struct Case {
        std::u16string spec;
        std::u16string value;
        std::u16string expected;
    } cases[] = {
        {u"numeric", u"12a3", u"12"},
        {u"numeric", u"a12", u""},
        {u"numeric", u"987", u"987"},
        {u"numeric", u"", u""},
        {u"alphabet;0x2D", u"ab-c d", u"ab-c"},
        {u"printableascii", u"ok\tno", u"ok"},
        // Under "nocheck" the forbidden codes still end the valid part.
        {u"nocheck;^0x41", u"xAy", u"x"},
        {u"nocheck", u"x\nA\"", u"x\nA\""},
        {u"other;^0x22", u"a\u65E5\"b", u"a\u65E5"},
        // An invalid spec gives nothing.
        {u"numeric;0x31;0x32", u"123", u""},
        {u"", u"abc", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.spec) + " / " + Narrow(c.value));
        EXPECT_EQ(TrimToValidChars(c.spec, c.value), c.expected);
    }
}

TEST_F(StringChecksTest, CheckStringLengthCountsBytesOfTheProcessPage) {
    struct Case {
        std::uint32_t page;
        std::u16string value;
        std::int32_t minimum;
        std::int32_t maximum;
        bool required;
        bool strict;
        bool expected;
    } cases[] = {
        {1252, u"abc", 1, 8, false, true, true},
        {1252, u"abcdefgh", 1, 8, false, true, true},
        {1252, u"abcdefghi", 1, 8, false, false, false},
        {1252, u"ab", 3, 8, false, false, false},
        // The empty value passes unless required and strict.
        {1252, u"", 1, 8, false, true, true},
        {1252, u"", 1, 8, true, false, true},
        {1252, u"", 1, 8, true, true, false},
        // ... and always when the minimum is 0.
        {1252, u"", 0, 8, true, true, true},
        // A negative maximum bounds nothing, a negative minimum is never
        // reached (only the empty value passes then).
        {1252, std::u16string(300, u'x'), 2, -1, false, true, true},
        {1252, u"a", 2, -1, false, true, false},
        {1252, u"abc", -1, 100, false, true, false},
        {1252, u"", -1, 100, false, true, true},
        {1252, u"", -1, 100, true, true, false},
        // Double-byte page: a Japanese character counts two bytes.
        {932, u"\u65E5", 0, 3, false, true, true},
        {932, u"\u65E5\u672C", 0, 3, false, true, false},
        {932, u"a\u65E5", 0, 3, false, true, true},
        {932, u"\uFF71bc", 0, 3, false, true, true},  // half-width katakana: one byte
        // The same text in 1252 counts one byte per unrepresentable unit.
        {1252, u"\u65E5\u672C", 0, 3, false, true, true},
        {65001, u"\u00E9", 0, 1, false, true, false},
        {1252, u"\u00E9", 0, 1, false, true, true},
        // Every unit counts, a NUL unit and what follows it included.
        {1252, std::u16string(u"ab\0", 3) + std::u16string(100, u'x'), 1, 8, false, true, false},
        {1252, std::u16string(u"ab\0cdefg", 8), 1, 8, false, true, true},
        {1252, std::u16string(u"\0", 1), 2, 8, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.page << " " << Narrow(c.value) << " [" << c.minimum << "," << c.maximum
                     << "] required " << c.required << " strict " << c.strict);
        platform::SetProcessAnsiCodePage(c.page);
        EXPECT_EQ(CheckStringLength(c.value, Limit(c.minimum, c.maximum, c.required), c.strict),
                  c.expected);
    }
}

TEST_F(StringChecksTest, TruncateToLimitCutsOnlyWhatReachesTheMinimumAndExceedsTheMaximum) {
    struct Case {
        std::uint32_t page;
        std::u16string value;
        std::int32_t minimum;
        std::int32_t maximum;
        bool expected;
        std::u16string after;
    } cases[] = {
        {1252, u"abcdef", 1, 4, true, u"abcd"},
        {1252, u"abcd", 1, 4, false, u"abcd"},
        {1252, u"ab", 1, 4, false, u"ab"},
        {1252, u"", 1, 4, false, u""},
        // Below the minimum nothing can be fitted.
        {1252, u"abcdef", 7, 4, false, u"abcdef"},
        {1252, u"abcdef", 0, -1, false, u"abcdef"},
        {1252, u"abcdef", 0, 0, true, u""},
        // Whole characters of the double-byte page are removed.
        {932, u"\u65E5\u672C\u8A9E", 1, 5, true, u"\u65E5\u672C"},
        {932, u"a\u65E5", 0, 2, true, u"a"},
        {1252, u"a\u65E5", 0, 2, false, u"a\u65E5"},
        // A NUL unit does not end the measure: the value is cut to the limit.
        {1252, std::u16string(u"ab\0", 3) + std::u16string(100, u'x'), 1, 8, true,
         std::u16string(u"ab\0xxxxx", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << " " << Narrow(c.value) << " [" << c.minimum
                                        << "," << c.maximum << "]");
        platform::SetProcessAnsiCodePage(c.page);
        std::u16string value = c.value;
        EXPECT_EQ(TruncateToLimit(value, Limit(c.minimum, c.maximum)), c.expected);
        EXPECT_EQ(value, c.after);
    }
}

TEST_F(StringChecksTest, CheckStringLimitNeedsLengthAndCharacters) {
    struct Case {
        std::u16string value;
        StringLimitInfo info;
        bool strict;
        bool expected;
    } cases[] = {
        {u"1234", Limit(1, 4, false, u"numeric"), true, true},
        {u"12345", Limit(1, 4, false, u"numeric"), true, false},
        {u"12a", Limit(1, 4, false, u"numeric"), true, false},
        {u"", Limit(1, 4, true, u"numeric"), false, true},
        {u"", Limit(1, 4, true, u"numeric"), true, false},
        // An invalid spec refuses a value that the length accepts.
        {u"", Limit(0, 4, false, u";"), false, false},
        {u"ab", Limit(0, 4, false, u"a;0x31;0x32"), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.value) + " / " + Narrow(c.info.chartype));
        EXPECT_EQ(CheckStringLimit(c.value, c.info, c.strict), c.expected);
    }
}

}  // namespace
}  // namespace capsdb
