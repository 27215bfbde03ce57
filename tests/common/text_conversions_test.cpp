/*
 * Tests conversions between UTF-8, UTF-16 and code-page bytes, and the trimming of UTF-16 text to
 * a byte limit in the process code page. Several tests set the process or thread code page, and
 * the conversions read those pages. The fixture therefore resets the process page to
 * platform::kDefaultAnsiCodePage, clears any thread page and resets the locale settings around
 * every test. Most tests are tables whose results are compared as Hex text, so a failure shows the
 * exact units or bytes. A rejected or failed conversion is expected as empty output throughout.
 */
#include "capsdb/common/text_conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "capsdb/platform/code_page.h"
#include "capsdb/platform/locale.h"

#include "tests/support/hex_text.h"

namespace capsdb {
namespace {

using test::Hex;

// Every test starts and ends with the default code pages and locale.
class TextConversionsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPlatform(); }
    void TearDown() override { ResetPlatform(); }
    static void ResetPlatform() {
        platform::SetProcessAnsiCodePage(platform::kDefaultAnsiCodePage);
        platform::ResetThreadAnsiCodePage();
        platform::ResetLocaleSettings();
    }
};

// ---- UTF-8 -----------------------------------------------------------------

TEST_F(TextConversionsTest, Utf8ToWideDecodesValidAndRejectsInvalidInput) {
    struct Case {
        std::string input;
        std::u16string expected;  // empty: rejected
    };
    // The valid cases cover the edges of each encoded length, such as the last two-byte value, the
    // first three-byte value, and the code points just below and above the surrogate range. An
    // embedded NUL is decoded like any other unit. Empty input also yields empty output, so this
    // table cannot tell a rejection from an empty result.
    const Case cases[] = {
        {"\x41\xC3\xA9", u"\x0041\x00E9"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"\xE2\x82\xAC", u"\x20AC"},
        {"\xDF\xBF", u"\x07FF"},
        {"\xE0\xA0\x80", u"\x0800"},
        {"\xED\x9F\xBF", u"\xD7FF"},
        {"\xEE\x80\x80", u"\xE000"},
        {"\xEF\xBF\xBF", u"\xFFFF"},
        {"\xF0\x90\x80\x80", u"\xD800\xDC00"},
        {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
        // Overlong forms.
        {"\xC0\x80", u""},
        {"\xC1\xBF", u""},
        {"\xE0\x80\x80", u""},
        {"\xE0\x9F\xBF", u""},
        {"\xF0\x80\x80\x80", u""},
        {"\xF0\x8F\xBF\xBF", u""},
        // Stray or impossible bytes.
        {"\x80", u""},
        {"a\xBF", u""},
        {"\xFF", u""},
        {"\xF8\x88\x80\x80\x80", u""},
        // Truncated sequences and bad continuation bytes.
        {"\xE2\x82", u""},
        {"\xC3", u""},
        {"\xF0\x9F\x98", u""},
        {"\xC3\x41", u""},
        {"\xE2\x28\xA1", u""},
        {"\xF0\x9F\x28\x80", u""},
        // Encoded surrogates and code points above U+10FFFF.
        {"\xED\xA0\x80", u""},
        {"\xED\xBF\xBF", u""},
        {"\xF4\x90\x80\x80", u""},
        {"\xF5\x80\x80\x80", u""},
        {"\xF7\xBF\xBF\xBF", u""},
        // One bad sequence anywhere rejects the whole text.
        {"valid text then \x80", u""},
        {"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.input));
        // Comparing Hex forms makes a mismatch print code units instead of raw text.
        EXPECT_EQ(Hex(Utf8ToWide(c.input)), Hex(c.expected));
    }
}

TEST_F(TextConversionsTest, WideToUtf8EncodesAndRejectsBrokenSurrogates) {
    struct Case {
        std::u16string input;
        std::string expected;  // empty: rejected
    };
    // The whole text is rejected for any of these: a lone high or low surrogate, a low surrogate
    // before a high one, a high surrogate followed by a non-surrogate, or a dangling high
    // surrogate after a valid pair.
    const Case cases[] = {
        {u"\x00E9", "\xC3\xA9"},
        {u"\xD83D\xDE00", "\xF0\x9F\x98\x80"},
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {u"\x007F\x0080", "\x7F\xC2\x80"},
        {u"\x07FF\x0800", "\xDF\xBF\xE0\xA0\x80"},
        {u"\xD7FF\xE000\xFFFF", "\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"},
        {u"\xDBFF\xDFFF", "\xF4\x8F\xBF\xBF"},
        {u"\xD83D", ""},
        {u"\xDE00", ""},
        {u"\xDE00\xD83D", ""},
        {u"\xD83D\x0041", ""},
        {u"ok\xD83D\xDE00\xD83D", ""},
        {u"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.input));
        EXPECT_EQ(Hex(WideToUtf8(c.input)), Hex(c.expected));
    }
}

TEST_F(TextConversionsTest, Utf8RoundTripsEveryCodePoint) {
    std::u16string all;
    // Builds every code point from 1 to U+10FFFF except the surrogate range, and encodes those
    // above U+FFFF as pairs. Starting at 1 leaves NUL out.
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp < 0x10000) {
            all.push_back(static_cast<char16_t>(cp));
        } else {
            // For U+1F600, 0x1F600 - 0x10000 = 0xF600. Its top ten bits, 0x3D, give the high unit
            // 0xD83D, and its low ten bits, 0x200, give the low unit 0xDE00, the same pair the
            // cases above use.
            all.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        }
    }
    const std::string utf8 = WideToUtf8(all);
    // An empty result would mean the whole text was rejected, and the round-trip check below would
    // then prove nothing.
    ASSERT_FALSE(utf8.empty());
    // Because this is EXPECT_TRUE on == rather than EXPECT_EQ, a failure does not print both texts
    // of over a million units.
    EXPECT_TRUE(Utf8ToWide(utf8) == all);
}

TEST_F(TextConversionsTest, DecodeUtf8CountsCopiesAndRefusesSmallBuffers) {
    const char input[] = "a\xC3\xA9\xF0\x9F\x98\x80";  // 1 + 1 + 2 units
    // sizeof counts the array's terminating NUL, so length is 7 bytes.
    const std::ptrdiff_t length = sizeof input - 1;

    // A null output with capacity 0 asks only for the number of units.
    EXPECT_EQ(DecodeUtf8(input, length, nullptr, 0), 4);
    // -1 takes the text up to and including its NUL.
    EXPECT_EQ(DecodeUtf8(input, -1, nullptr, 0), 5);

    char16_t buffer[8];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // Capacity 3 is one short of the 4 units needed. The call fails with 0 and leaves the buffer
    // untouched rather than writing part of the result.
    EXPECT_EQ(DecodeUtf8(input, length, buffer, 3), 0);
    for (char16_t unit : buffer) EXPECT_EQ(unit, u'#') << "nothing may be written";

    // With exactly enough room the 4 units are written and buffer[4] keeps its fill, so no
    // terminator is added when a length is given.
    EXPECT_EQ(DecodeUtf8(input, length, buffer, 4), 4);
    EXPECT_EQ(std::u16string(buffer, 4), std::u16string(u"a\x00E9\xD83D\xDE00"));
    EXPECT_EQ(buffer[4], u'#');

    // With -1 the NUL is part of the input, so it is copied as the fifth unit.
    EXPECT_EQ(DecodeUtf8(input, -1, buffer, 5), 5);
    EXPECT_EQ(buffer[4], u'\0');

    // Argument failures.
    EXPECT_EQ(DecodeUtf8(nullptr, 3, nullptr, 0), 0);
    // A null output with a nonzero capacity fails, and so do a length below -1 and a length of 0;
    // every one of these gives 0.
    EXPECT_EQ(DecodeUtf8(input, length, nullptr, 4), 0);
    EXPECT_EQ(DecodeUtf8(input, -2, nullptr, 0), 0);
    EXPECT_EQ(DecodeUtf8(input, 0, nullptr, 0), 0);
    // A sequence cut by the byte count is invalid.
    EXPECT_EQ(DecodeUtf8(input, 2, nullptr, 0), 0);
}

TEST_F(TextConversionsTest, EncodeUtf8ReplacesOutputOnlyOnSuccess) {
    // Empty input and input with a lone surrogate both leave output as it was; only a successful
    // conversion overwrites it.
    std::string output = "previous";
    EncodeUtf8(u"", output);
    EXPECT_EQ(output, "previous");
    EncodeUtf8(u"x\xDE00", output);
    EXPECT_EQ(output, "previous");
    EncodeUtf8(u"\x00E9t\x00E9", output);
    EXPECT_EQ(output, "\xC3\xA9t\xC3\xA9");
}

// ---- Code pages ------------------------------------------------------------

TEST_F(TextConversionsTest, AnsiConversionsUseTheProcessCodePageUpToTheFirstNul) {
    struct Case {
        std::uint32_t processPage;
        std::u16string wide;
        std::string ansi;          // WideToAnsi(wide)
        std::u16string roundTrip;  // AnsiToWide(ansi)
    };
    // WideToAnsi writes "?" for a character the page lacks, with one "?" per surrogate pair rather
    // than one per unit, and it stops at the first NUL. The roundTrip column shows that AnsiToWide
    // gives those "?" back unchanged.
    const Case cases[] = {
        {1252, u"caf\x00E9 \x20AC", "caf\xE9 \x80", u"caf\x00E9 \x20AC"},
        {1252, u"\x65E5\x672C", "??", u"??"},               // not in the page
        {1252, u"a\xD83D\xDE00", "a?", u"a?"},              // one "?" per pair
        {1252, std::u16string(u"ab\0cd", 5), "ab", u"ab"},  // stops at the NUL
        {932, u"\x65E5\x672C\x8A9E", "\x93\xFA\x96\x7B\x8C\xEA", u"\x65E5\x672C\x8A9E"},
        {932, u"\xFF71", "\xB1", u"\xFF71"},  // half-width katakana
        {65001, u"\x00E9\xD83D\xDE00", "\xC3\xA9\xF0\x9F\x98\x80", u"\x00E9\xD83D\xDE00"},
        {1252, u"", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.processPage << " " << Hex(c.wide));
        // The page is set before both calls, so each round trip decodes with the same page that
        // encoded it.
        platform::SetProcessAnsiCodePage(c.processPage);
        const std::string ansi = WideToAnsi(c.wide);
        EXPECT_EQ(Hex(ansi), Hex(c.ansi));
        EXPECT_EQ(Hex(AnsiToWide(ansi)), Hex(c.roundTrip));
    }
    // Bytes after a NUL are not converted.
    platform::SetProcessAnsiCodePage(1252);
    EXPECT_EQ(AnsiToWide(std::string("x\0y", 3)), u"x");
}

TEST_F(TextConversionsTest, AnsiConversionsAreEmptyWhenThePlatformFails) {
    platform::SetProcessAnsiCodePage(12345);  // no such code page
    // An unknown page makes both directions give empty text rather than a partial result.
    EXPECT_EQ(WideToAnsi(u"abc"), "");
    EXPECT_EQ(AnsiToWide("abc"), u"");
}

TEST_F(TextConversionsTest, ThreadConversionsUseTheCallingThreadsCodePage) {
    platform::SetProcessAnsiCodePage(1252);
    // The thread page differs from the process page here, so each result shows which page a
    // function read.
    platform::SetThreadAnsiCodePage(932);
    EXPECT_EQ(Hex(WideToThreadCodePage(u"\x65E5\x672C")), Hex("\x93\xFA\x96\x7B"));
    EXPECT_EQ(ThreadCodePageToWide("\x93\xFA\x96\x7B"), u"\x65E5\x672C");
    // The process page is untouched by the thread's own page.
    EXPECT_EQ(WideToAnsi(u"\x65E5"), "?");
    // Only the text before the first NUL is converted.
    EXPECT_EQ(ThreadCodePageToWide(std::string("\x93\xFA\0\x96\x7B", 5)), u"\x65E5");
    EXPECT_EQ(WideToThreadCodePage(std::u16string(u"\x65E5\0\x672C", 3)), "\x93\xFA");
    EXPECT_EQ(ThreadCodePageToWide(""), u"");

    // After the reset, WideToThreadCodePage gives the single byte E9 for U+00E9, the same byte the
    // 1252 process-page case above gives.
    platform::ResetThreadAnsiCodePage();
    EXPECT_EQ(Hex(WideToThreadCodePage(u"\x00E9")), Hex("\xE9"));

    // An unknown thread page empties both directions, just as an unknown process page does.
    platform::SetThreadAnsiCodePage(12345);
    EXPECT_EQ(WideToThreadCodePage(u"abc"), "");
    EXPECT_EQ(ThreadCodePageToWide("abc"), u"");
}

TEST_F(TextConversionsTest, CodePageToWideDecodesTheGivenPage) {
    // The thread page 1251 differs from the default process page, so the cases with page numbers 3
    // and 0 show which of the two was used.
    platform::SetThreadAnsiCodePage(1251);
    struct Case {
        std::uint32_t codePage;
        std::string bytes;
        std::u16string expected;
    };
    // Unlike the UTF-8 decoder, this call replaces invalid bytes, and a lead byte missing its
    // trail, with U+FFFD instead of failing. Only an unknown page gives empty text.
    const Case cases[] = {
        {932, "\x83\x65\x83\x58\x83\x67", u"\x30C6\x30B9\x30C8"},
        {1252, "\xE9\x80", u"\x00E9\x20AC"},
        {1250, "\xB3", u"\x0142"},
        {1253, "\xD9", u"\x03A9"},
        {1254, "\xFE", u"\x015F"},
        {1257, "\xE0", u"\x0105"},
        {936, "\xD6\xD0", u"\x4E2D"},
        {949, "\xC7\xD1", u"\xD55C"},
        {950, "\xA4\xA4", u"\x4E2D"},
        {65001, "\xE2\x82\xAC", u"\x20AC"},
        {3, "\xC6", u"\x0416"},                    // the thread's page, 1251
        {0, "\xC6", u"\x00C6"},                    // the process page, 1252
        {65001, std::string("ab\0cd", 5), u"ab"},  // bytes after a NUL are dropped
        {65001, "\xFF", u"\xFFFD"},                // invalid bytes are replaced
        {932, "a\x93", u"a\xFFFD"},                // a lead byte without its trail
        {12345, "abc", u""},                       // unknown code page
        {932, "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << Hex(c.bytes));
        EXPECT_EQ(Hex(CodePageToWide(c.bytes, c.codePage)), Hex(c.expected));
    }
}

// ---- ANSI byte lengths -----------------------------------------------------

TEST_F(TextConversionsTest, TrimToAnsiLengthCutsToTheByteLimitOfTheProcessPage) {
    struct Case {
        std::uint32_t processPage;
        std::u16string text;
        std::uint32_t limit;
        std::u16string expected;
        std::int64_t removed;
    };
    // Worked case: page 932, three characters of two bytes each, limit 5. Two characters fit in 4
    // bytes and a third would need 6, so one unit is removed. For page 65001 with "a" and a pair,
    // the pair needs 4 bytes: limits 3 and 4 keep only "a" and remove 2 units, while limit 5 keeps
    // all. Unlike WideToAnsi, the trim does not stop at a NUL.
    const Case cases[] = {
        {1252, u"abcdef", 4, u"abcd", 2},
        {1252, u"abcdef", 10, u"abcdef", 0},
        {1252, u"abcdef", 6, u"abcdef", 0},
        {1252, u"abcdef", 0, u"", 6},
        {1252, u"", 0, u"", 0},
        {1252, u"caf\x00E9", 3, u"caf", 1},
        {65001, u"caf\x00E9", 4, u"caf", 1},
        {65001, u"caf\x00E9", 5, u"caf\x00E9", 0},
        {932, u"\x65E5\x672C\x8A9E", 5, u"\x65E5\x672C", 1},
        {932, u"a\x65E5", 2, u"a", 1},
        // A surrogate pair is removed as a whole.
        {1252, u"ab\xD83D\xDE00", 2, u"ab", 2},
        {65001, u"a\xD83D\xDE00", 3, u"a", 2},
        {65001, u"a\xD83D\xDE00", 4, u"a", 2},
        {65001, u"a\xD83D\xDE00", 5, u"a\xD83D\xDE00", 0},
        {65001, u"\xD83D\xDE00\xD83D\xDE00", 7, u"\xD83D\xDE00", 2},
        // A NUL unit counts as one byte and the units after it count too.
        {1252, std::u16string(u"ab\0cdef", 7), 2, u"ab", 5},
        {1252, std::u16string(u"ab\0cdef", 7), 3, std::u16string(u"ab\0", 3), 4},
        {65001, std::u16string(u"\0\x00E9", 2), 2, std::u16string(u"\0", 1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.processPage << " " << Hex(c.text) << " limit " << c.limit);
        platform::SetProcessAnsiCodePage(c.processPage);
        // The text is copied first, because TrimToAnsiLength cuts it in place and returns the
        // number of removed units.
        std::u16string text = c.text;
        EXPECT_EQ(TrimToAnsiLength(text, c.limit), c.removed);
        EXPECT_EQ(Hex(text), Hex(c.expected));
    }
}

TEST_F(TextConversionsTest, TrimToAnsiLengthKeepsTheLongestPrefixThatFits) {
    // Mixed one-, two- and four-byte characters: the result must be the longest
    // prefix (without a split pair) whose UTF-8 length fits.
    platform::SetProcessAnsiCodePage(65001);
    // In UTF-8 the characters take 1, 2, 3, 4, 1, 2, 4 and 3 bytes, 20 in all. Limits 20 to 24
    // therefore keep the whole text, and every smaller limit must cut somewhere.
    const std::u16string text = u"a\x00E9\x65E5\xD83D\xDE00z\x00E9\xD83D\xDE00\x65E5";
    for (std::uint32_t limit = 0; limit <= 24; ++limit) {
        SCOPED_TRACE(limit);
        std::u16string trimmed = text;
        const std::int64_t removed = TrimToAnsiLength(trimmed, limit);
        // removed must equal the number of units actually cut, and the result must be a prefix of
        // the original.
        EXPECT_EQ(removed, static_cast<std::int64_t>(text.size() - trimmed.size()));
        EXPECT_EQ(trimmed, text.substr(0, trimmed.size()));
        EXPECT_LE(WideToAnsi(trimmed).size(), limit);
        // WideToUtf8 gives empty text for a broken surrogate, as tested above, so an empty result
        // from a non-empty prefix shows that a pair was split.
        ASSERT_FALSE(WideToUtf8(trimmed).empty() && !trimmed.empty()) << "split surrogate pair";
        if (trimmed.size() < text.size()) {
            // next is the length of the prefix with one more unit. If the unit at next is a low
            // surrogate, the added unit opened a pair, so its partner is taken too. With limit 6,
            // trimmed holds three units (6 bytes), next becomes 5 to cover the pair, and that
            // prefix needs 10 bytes.
            std::size_t next = trimmed.size() + 1;
            if (next < text.size() && text[next] >= 0xDC00 && text[next] <= 0xDFFF) ++next;
            EXPECT_GT(WideToAnsi(text.substr(0, next)).size(), limit) << "a longer prefix fits";
        }
    }
}

}  // namespace
}  // namespace capsdb
