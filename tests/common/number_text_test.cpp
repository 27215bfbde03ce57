/*
 * Checks the conversions between integers and UTF-16 text: incrementing decimal text, writing
 * unsigned values, and formatting and parsing fixed-point numbers whose decimal separator comes
 * from the user locale. The fixture resets the locale settings before and after each test, so a
 * separator or a failing query set in one test does not leak into the next. The fixed-point tests
 * set the separator before each row, and the last test ties formatting and parsing together with a
 * round trip at up to three decimals.
 */
#include "capsdb/common/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capsdb/platform/locale.h"

#include "tests/support/hex_text.h"

namespace capsdb {
namespace {

using test::Hex;

// Every test starts and ends with the default locale.
class NumberTextTest : public ::testing::Test {
protected:
    void SetUp() override { platform::ResetLocaleSettings(); }
    void TearDown() override { platform::ResetLocaleSettings(); }
};

// The result is the next number in plain digits without sign or leading zeros; 2147483647 gives
// 2147483648, so the sum is formed wider than 32 bits. Text out of the signed 32-bit range, with
// blanks, a lone or doubled sign, a fraction or non-ASCII digits gives empty text.
TEST_F(NumberTextTest, IncrementNumberTextAcceptsOnlyAWholeSigned32BitNumber) {
    struct Case {
        std::u16string text;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"41", u"42"},
        {u"-1", u"0"},
        {u"+5", u"6"},
        {u"007", u"8"},
        {u"9", u"10"},
        {u"-2147483648", u"-2147483647"},
        {u"2147483647", u"2147483648"},
        {u"2147483648", u""},
        {u"-2147483649", u""},
        {u"99999999999999999999", u""},
        {u" 41", u""},
        {u"41 ", u""},
        {u"4a", u""},
        {u"", u""},
        {u"+", u""},
        {u"-", u""},
        {u"--1", u""},
        {u"1.0", u""},
        {u"\xFF11", u""},  // a full-width digit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(IncrementNumberText(c.text), c.expected);
    }
}

TEST_F(NumberTextTest, UnsignedToTextWritesPlainDigits) {
    EXPECT_EQ(UnsignedToText(0), u"0");
    EXPECT_EQ(UnsignedToText(1234567), u"1234567");
    // The largest 32-bit unsigned value is written in full.
    EXPECT_EQ(UnsignedToText(4294967295u), u"4294967295");
}

TEST_F(NumberTextTest, DecimalSeparatorFollowsTheUserLocaleAtEveryCall) {
    EXPECT_EQ(GetLocaleDecimalSeparator(), u'.');
    platform::SetUserDecimalSeparator(u",");
    EXPECT_EQ(GetLocaleDecimalSeparator(), u',');
    // Only the first character of a longer locale separator is used: U+066B followed by a space
    // gives U+066B.
    platform::SetUserDecimalSeparator(u"\x066B\x0020");
    EXPECT_EQ(GetLocaleDecimalSeparator(), u'\x066B');
    // When the locale query fails the separator falls back to '.'.
    platform::SetUserDecimalSeparatorFails(true);
    EXPECT_EQ(GetLocaleDecimalSeparator(), u'.');
}

// Prints value / 10^decimals with exactly that many digits after the separator, padded with zeros
// on the left: 5 with 2 decimals gives 0.05. A negative value keeps its sign when the whole part
// is 0 (-5 with 1 gives -0.5), and the lowest int32 formats without overflow (-214748.3648 with 4
// decimals).
TEST_F(NumberTextTest, FormatFixedPointPlacesThePointAndUsesTheLocaleSeparator) {
    struct Case {
        std::int32_t value;
        std::uint32_t decimals;
        std::u16string separator;
        std::u16string expected;
    };
    const Case cases[] = {
        {2970, 1, u".", u"297.0"},
        {2970, 1, u",", u"297,0"},
        {2970, 0, u",", u"2970"},
        {5, 2, u".", u"0.05"},
        {-5, 1, u".", u"-0.5"},
        {-5, 1, u",", u"-0,5"},
        {8266, 2, u".", u"82.66"},
        {0, 3, u".", u"0.000"},
        {-2147483647 - 1, 0, u".", u"-2147483648"},
        {2147483647, 3, u".", u"2147483.647"},
        {-2147483647 - 1, 4, u".", u"-214748.3648"},
        {5, 20, u".", u"0.00000000000000000005"},
        {1, 1025, u".", u""},  // an absurd number of decimals gives no text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " / 10^" << c.decimals);
        // The separator is set per row, so each expected text uses that row's separator.
        platform::SetUserDecimalSeparator(c.separator);
        EXPECT_EQ(FormatFixedPoint(c.value, c.decimals), c.expected);
    }
    // A failing locale query gives the point.
    platform::SetUserDecimalSeparatorFails(true);
    EXPECT_EQ(FormatFixedPoint(2970, 1), u"297.0");
}

TEST_F(NumberTextTest, ParseFixedPointReadsALeadingNumberAndRoundsHalfAwayFromZero) {
    struct Case {
        std::u16string text;
        std::uint32_t decimals;
        std::u16string separator;
        std::int32_t expected;
    };
    const Case cases[] = {
        {u"12,6", 0, u",", 13},
        {u"12.6", 0, u",", 13},  // the C point is read whatever the locale
        {u"12,6", 0, u".", 12},  // the comma ends the number
        {u"abc", 0, u".", 0},
        {u"", 0, u".", 0},
        {u"2.5", 0, u".", 3},
        {u"-2.5", 0, u".", -3},
        {u"0.49", 0, u".", 0},
        {u"-0.49", 0, u".", 0},
        {u" \t42abc", 0, u".", 42},
        {u"+7", 0, u".", 7},
        {u".5", 0, u".", 1},
        {u"-.5", 0, u".", -1},
        {u"5.", 0, u".", 5},
        {u".", 0, u".", 0},
        {u"-", 0, u".", 0},
        {u"1e3", 0, u".", 1000},
        {u"1.5E+2x", 0, u".", 150},
        {u"25e-1", 0, u".", 3},
        {u"1e", 0, u".", 1},
        {u"1e+", 0, u".", 1},
        {u"1.234", 2, u".", 123},
        {u"1,235", 2, u",", 124},
        {u"2147483647", 0, u".", 2147483647},
        {u"3000000000", 0, u".", 2147483647},
        {u"-3000000000", 0, u".", -2147483647 - 1},
        {u"1e400", 0, u".", 2147483647},
        {u"-1e400", 0, u".", -2147483647 - 1},
        {u"1e-400", 0, u".", 0},
        {u"0.00000000000000000000000001e400", 0, u".", 2147483647},
        {u"1", 4000000000u, u".", 2147483647},
        {u"-1", 4000000000u, u".", -2147483647 - 1},
        {u"0", 4000000000u, u".", 0},
        {u"\xFF11", 0, u".", 0},  // full-width digits are not digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << Hex(c.text) << " decimals " << c.decimals);
        platform::SetUserDecimalSeparator(c.separator);
        EXPECT_EQ(ParseFixedPoint(c.text, c.decimals), c.expected);
    }
}

// The comma separator makes the parser read what the formatter wrote; every value, including both
// int32 limits, must come back unchanged.
TEST_F(NumberTextTest, FormatAndParseFixedPointRoundTrip) {
    platform::SetUserDecimalSeparator(u",");
    for (std::int32_t value : {0, 1, -1, 2970, -2970, 123456789, -2147483647 - 1, 2147483647}) {
        for (std::uint32_t decimals : {0u, 1u, 2u, 3u}) {
            SCOPED_TRACE(testing::Message() << value << " " << decimals);
            EXPECT_EQ(ParseFixedPoint(FormatFixedPoint(value, decimals), decimals), value);
        }
    }
}

}  // namespace
}  // namespace capsdb
