/*
 * Tests the code page converters, which use a two-call form. A call with a null buffer and size 0
 * returns the count needed, and a second call with a buffer of that size fills it and returns the
 * same count. ToNarrow and ToWide run both calls over a whole input and return a marker text if
 * either call fails. The fixture resets the process ANSI page and the calling thread's override
 * before and after each test, because kProcessAnsiCodePage and kThreadAnsiCodePage read that
 * shared state. Native path conversion and path joining are checked last.
 */
#include "capsdb/platform/code_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capsdb/platform/path.h"

#include "tests/support/hex_text.h"

namespace capsdb::platform {
namespace {

using test::Hex;

// Both calls of the two-call form, over the whole input.
std::string ToNarrow(std::uint32_t codePage, std::u16string_view text) {
    // An exact length means no NUL is read or counted. With -1, the count includes the NUL.
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    int size = WideToMultiByte(codePage, text.data(), length, nullptr, 0);
    if (size <= 0) return "<failed>";
    std::string out(static_cast<std::size_t>(size), '\0');
    // The second count must equal the first, so a call that wrote a different number of units
    // shows up as a failure.
    if (WideToMultiByte(codePage, text.data(), length, out.data(), out.size()) != size) {
        return "<second call failed>";
    }
    return out;
}

std::u16string ToWide(std::uint32_t codePage, std::string_view bytes) {
    const auto length = static_cast<std::ptrdiff_t>(bytes.size());
    int size = MultiByteToWide(codePage, bytes.data(), length, nullptr, 0);
    if (size <= 0) return u"<failed>";
    std::u16string out(static_cast<std::size_t>(size), u'\0');
    if (MultiByteToWide(codePage, bytes.data(), length, out.data(), out.size()) != size) {
        return u"<second call failed>";
    }
    return out;
}

class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        SetProcessAnsiCodePage(kDefaultAnsiCodePage);
        ResetThreadAnsiCodePage();
    }
};

// Each row is converted in both directions. Comparing Hex forms makes a mismatch print its bytes.
TEST_F(CodePageTest, EverySupportedPageConvertsBothWays) {
    struct Case {
        std::uint32_t codePage;
        std::u16string wide;
        std::string bytes;
    };
    const Case cases[] = {
        {1252, u"A\x00E9\x20AC", "A\xE9\x80"},
        {932, u"\x65E5\x672C", "\x93\xFA\x96\x7B"},
        {932, u"\xFF71\x30A2", "\xB1\x83\x41"},
        {936, u"\x4E2D\x6587", "\xD6\xD0\xCE\xC4"},
        {949, u"\xD55C", "\xC7\xD1"},
        {950, u"\x4E2D", "\xA4\xA4"},
        {437, u"\x00E9\x2591", "\x82\xB0"},
        {1250, u"\x0142", "\xB3"},
        {1251, u"\x0416", "\xC6"},
        {1253, u"\x03A9", "\xD9"},
        {1254, u"\x015F", "\xFE"},
        {1255, u"\x05D0", "\xE0"},
        {1256, u"\x0639", "\xDA"},
        {1257, u"\x0105", "\xE0"},
        {1258, u"\x0111", "\xF0"},
        {20127, u"Az~", "Az~"},
        {65001, u"\x00E9\xD83D\xDE00", "\xC3\xA9\xF0\x9F\x98\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        EXPECT_TRUE(IsCodePageSupported(c.codePage));
        EXPECT_EQ(Hex(ToNarrow(c.codePage, c.wide)), Hex(c.bytes));
        EXPECT_EQ(Hex(ToWide(c.codePage, c.bytes)), Hex(c.wide));
    }
}

// When narrowing, a character the page cannot hold becomes one '?', and a surrogate pair counts as
// one character, while UTF-8 writes U+FFFD instead. When widening, invalid bytes become U+FFFD,
// and some two-byte inputs give two replacements rather than one.
TEST_F(CodePageTest, UnrepresentableCharactersAndInvalidBytesAreReplaced) {
    struct NarrowCase {
        std::uint32_t codePage;
        std::u16string wide;
        std::string expected;
    };
    const NarrowCase narrowCases[] = {
        {1252, u"a\x65E5z", "a?z"},
        {20127, u"\x00E9", "?"},
        {932, u"\x00E9\x65E5", "?\x93\xFA"},
        {1251, u"\x03A9", "?"},
        {1252, u"\xD83D\xDE00!", "?!"},        // one replacement for a pair
        {1252, u"\xD83Dx", "?x"},              // lone high surrogate
        {1252, u"x\xDE00", "x?"},              // lone low surrogate
        {1252, u"x\xD83D", "x?"},              // high surrogate at the end
        {65001, u"a\xDE00", "a\xEF\xBF\xBD"},  // UTF-8 gets U+FFFD
    };
    for (const NarrowCase& c : narrowCases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << Hex(c.wide));
        EXPECT_EQ(Hex(ToNarrow(c.codePage, c.wide)), Hex(c.expected));
    }

    struct WideCase {
        std::uint32_t codePage;
        std::string bytes;
        std::u16string expected;
    };
    const WideCase wideCases[] = {
        {65001,
         "a\xFF"
         "b",
         u"a\xFFFD"
         u"b"},
        {65001, "\xC0\x80", u"\xFFFD\xFFFD"},
        {65001, "\xE2\x82", u"\xFFFD\xFFFD"},
        {932, "x\x93", u"x\xFFFD"},  // lead byte without trail byte
        {1252, "\x81", u"\xFFFD"},
        {20127,
         "\x80"
         "A",
         u"\xFFFD"
         u"A"},
    };
    for (const WideCase& c : wideCases) {
        SCOPED_TRACE(testing::Message() << c.codePage << " " << Hex(c.bytes));
        EXPECT_EQ(Hex(ToWide(c.codePage, c.bytes)), Hex(c.expected));
    }
}

TEST_F(CodePageTest, TwoCallFormCountsTheNulAndRefusesBadArguments) {
    // -1: up to and including the NUL; the size query counts it.
    EXPECT_EQ(MultiByteToWide(1252, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(WideToMultiByte(1252, u"abc", -1, nullptr, 0), 4);
    EXPECT_EQ(WideToMultiByte(932, u"\x65E5", -1, nullptr, 0), 3);
    // Bytes after the NUL are not looked at.
    EXPECT_EQ(MultiByteToWide(65001, "ab\0\xFF", -1, nullptr, 0), 3);

    // Filled with '#' so that any write past the returned count would show.
    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    EXPECT_EQ(MultiByteToWide(1252, "abc", -1, wide, 3), 0) << "no room for the NUL";
    EXPECT_EQ(MultiByteToWide(1252, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide, 4), std::u16string(u"abc\0", 4));

    char narrow[3] = {'#', '#', '#'};
    // A buffer too small for the two-byte result gives 0. The '#' left in the third byte shows
    // nothing is written past the count.
    EXPECT_EQ(WideToMultiByte(932, u"\x65E5", 1, narrow, 1), 0);
    EXPECT_EQ(WideToMultiByte(932, u"\x65E5", 1, narrow, 3), 2);
    EXPECT_EQ(Hex(std::string_view(narrow, 3)), Hex("\x93\xFA#"));

    // Unknown pages fail even the size query with 0.
    for (std::uint32_t unknown : {12345u, 1u, 2u, 1200u, 54936u}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(IsCodePageSupported(unknown));
        EXPECT_EQ(MultiByteToWide(unknown, "abc", -1, nullptr, 0), 0);
        EXPECT_EQ(WideToMultiByte(unknown, u"abc", -1, nullptr, 0), 0);
    }
    // A null input, a zero length, a negative length other than -1, or a nonzero size with a null
    // buffer all return 0.
    EXPECT_EQ(MultiByteToWide(1252, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWide(1252, "abc", 0, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWide(1252, "abc", -2, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWide(1252, "abc", 3, nullptr, 5), 0);
    EXPECT_EQ(WideToMultiByte(1252, nullptr, -1, nullptr, 0), 0);
    EXPECT_EQ(WideToMultiByte(1252, u"abc", 0, nullptr, 0), 0);
    EXPECT_EQ(WideToMultiByte(1252, u"abc", -7, nullptr, 0), 0);
}

// Until a thread sets its own page, it reads the process page at every call. The symbolic names
// resolve to whatever pages are current when the conversion runs.
TEST_F(CodePageTest, AnsiPagesDefaultTo1252AndFollowTheSetters) {
    EXPECT_EQ(GetProcessAnsiCodePage(), 1252u);
    EXPECT_EQ(GetThreadAnsiCodePage(), 1252u);
    EXPECT_EQ(Hex(ToNarrow(kProcessAnsiCodePage, u"\x00E9")), Hex("\xE9"));

    SetProcessAnsiCodePage(932);
    EXPECT_EQ(GetThreadAnsiCodePage(), 932u) << "the thread follows the process page";
    EXPECT_EQ(Hex(ToNarrow(kProcessAnsiCodePage, u"\x65E5")), Hex("\x93\xFA"));
    EXPECT_EQ(Hex(ToNarrow(kThreadAnsiCodePage, u"\x65E5")), Hex("\x93\xFA"));

    SetThreadAnsiCodePage(65001);
    EXPECT_EQ(GetThreadAnsiCodePage(), 65001u);
    EXPECT_EQ(GetProcessAnsiCodePage(), 932u);
    EXPECT_EQ(Hex(ToNarrow(kThreadAnsiCodePage, u"\x65E5")), Hex("\xE6\x97\xA5"));
    EXPECT_EQ(Hex(ToNarrow(kProcessAnsiCodePage, u"\x65E5")), Hex("\x93\xFA"));

    // Another thread keeps following the process page.
    std::uint32_t other = 0;
    // The override belongs only to the thread that set it.
    std::thread([&other] { other = GetThreadAnsiCodePage(); }).join();
    EXPECT_EQ(other, 932u);

    SetThreadAnsiCodePage(kThreadAnsiCodePage);  // cannot name itself
    EXPECT_EQ(GetThreadAnsiCodePage(), 932u);
    SetThreadAnsiCodePage(1251);
    // Reset drops the override, and the thread goes back to the process page.
    ResetThreadAnsiCodePage();
    EXPECT_EQ(GetThreadAnsiCodePage(), 932u);

    // An unsupported process page makes kProcessAnsiCodePage unsupported as well, and conversions
    // through it return 0.
    SetProcessAnsiCodePage(12345);
    EXPECT_FALSE(IsCodePageSupported(kProcessAnsiCodePage));
    EXPECT_EQ(WideToMultiByte(kProcessAnsiCodePage, u"a", -1, nullptr, 0), 0);
    SetProcessAnsiCodePage(kThreadAnsiCodePage);  // a loop of names fails, not hangs
    EXPECT_EQ(MultiByteToWide(kThreadAnsiCodePage, "a", -1, nullptr, 0), 0);
}

// Four threads each set their own page and convert 2000 times in both directions. The atomic
// counter gathers any mismatch that one thread's page setting would cause in another thread's
// conversions.
TEST_F(CodePageTest, ThreadsConvertWithTheirOwnPagesConcurrently) {
    struct Job {
        std::uint32_t codePage;
        std::u16string wide;
        std::string bytes;
    };
    const std::vector<Job> jobs = {
        {932, u"\x65E5\x672C\x8A9E", "\x93\xFA\x96\x7B\x8C\xEA"},
        {1252, u"caf\x00E9", "caf\xE9"},
        {65001, u"caf\x00E9", "caf\xC3\xA9"},
        {1251, u"\x0416", "\xC6"},
    };
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (const Job& job : jobs) {
        threads.emplace_back([&job, &failures] {
            SetThreadAnsiCodePage(job.codePage);
            for (int i = 0; i < 2000; ++i) {
                if (ToNarrow(kThreadAnsiCodePage, job.wide) != job.bytes) ++failures;
                if (ToWide(kThreadAnsiCodePage, job.bytes) != job.wide) ++failures;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

// NativePath gives UTF-8 and returns an empty string for a lone high or low surrogate. An empty
// input also gives an empty string, so an empty result does not always mean failure.
TEST_F(CodePageTest, NativePathsAreUtf8AndRefuseLoneSurrogates) {
    EXPECT_EQ(Hex(NativePath(u"/tmp/caf\x00E9/\xD83D\xDE00")),
              Hex("/tmp/caf\xC3\xA9/\xF0\x9F\x98\x80"));
    EXPECT_EQ(NativePath(u"/tmp/a\xD800"), "");
    EXPECT_EQ(NativePath(u"/tmp/\xDC00"
                         u"a"),
              "");
    EXPECT_EQ(NativePath(u""), "");
    // The process ANSI page plays no part.
    SetProcessAnsiCodePage(932);
    EXPECT_EQ(Hex(NativePath(u"\x00E9")), Hex("\xC3\xA9"));

    EXPECT_EQ(WidePath("/tmp/caf\xC3\xA9"), u"/tmp/caf\x00E9");
    EXPECT_EQ(WidePath(""), u"");

    struct Join {
        std::u16string folder;
        std::u16string name;
        std::u16string expected;
    };
    // JoinPath adds one '/' unless the folder already ends in one. An empty folder gives the name
    // alone, and an empty name still gets the separator.
    const Join joins[] = {
        {u"/var/lib", u"extbin.psz", u"/var/lib/extbin.psz"},
        {u"/var/lib/", u"extbin.psz", u"/var/lib/extbin.psz"},
        {u"", u"extbin.psz", u"extbin.psz"},
        {u"/", u"x", u"/x"},
        {u"a", u"", u"a/"},
    };
    for (const Join& j : joins) {
        SCOPED_TRACE(Hex(j.folder) + "+ " + Hex(j.name));
        EXPECT_EQ(JoinPath(j.folder, j.name), j.expected);
    }
}

}  // namespace
}  // namespace capsdb::platform
