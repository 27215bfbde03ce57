/*
 * Tests three UTF-16 text helpers with plain tables: SplitText with its option to drop a trailing
 * empty piece, along with SplitNonEmptyTail, then LowerCase and ReverseFindChar.
 */
#include "capsdb/common/text_operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/support/hex_text.h"

namespace capsdb {
namespace {

using test::Hex;

TEST(TextOperationsTest, SplitTextKeepsInnerEmptyPiecesAndOptionallyTheTrailingOne) {
    struct Case {
        std::u16string text;
        std::u16string delimiter;
        bool drop;
        TextList expected;
    };
    // Delimiters are matched from the left without overlap, so "a:::b" split at "::" gives "a" and
    // ":b". With drop set, only the final empty piece goes: ";" still leaves one empty piece, and
    // "" leaves none.
    const Case cases[] = {
        {u"a;;b", u";", false, {u"a", u"", u"b"}},
        {u"a;;b", u";", true, {u"a", u"", u"b"}},
        {u"a;b;", u";", false, {u"a", u"b", u""}},
        {u"a;b;", u";", true, {u"a", u"b"}},
        {u"", u";", false, {u""}},
        {u"", u";", true, {}},
        {u"a::b", u"::", false, {u"a", u"b"}},
        {u"a:b::c:", u"::", false, {u"a:b", u"c:"}},
        {u";a", u";", true, {u"", u"a"}},
        {u";", u";", true, {u""}},
        {u";", u";", false, {u"", u""}},
        {u"abc", u";", true, {u"abc"}},
        {u"a;;", u";", true, {u"a", u""}},
        {u"a:::b", u"::", false, {u"a", u":b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << Hex(c.text) << " at " << Hex(c.delimiter) << " drop " << c.drop);
        EXPECT_EQ(SplitText(c.text, c.delimiter, c.drop), c.expected);
        // SplitNonEmptyTail is checked only in the drop cases, where it must give the same list as
        // SplitText.
        if (c.drop) {
            EXPECT_EQ(SplitNonEmptyTail(c.text, c.delimiter), c.expected);
        }
    }
}

TEST(TextOperationsTest, LowerCaseChangesOnlyAsciiLetters) {
    // Only A to Z change. Non-ASCII capitals, as in the second check, stay as they are, and an
    // embedded NUL is kept.
    EXPECT_EQ(LowerCase(u"ABC xyz [@Z]"), u"abc xyz [@z]");
    EXPECT_EQ(LowerCase(u"\x00C0\x00C9\x0130\x03A9\xFF21"), u"\x00C0\x00C9\x0130\x03A9\xFF21");
    EXPECT_EQ(LowerCase(std::u16string(u"A\0B", 3)), std::u16string(u"a\0b", 3));
}

TEST(TextOperationsTest, ReverseFindCharAnswersTheLastIndex) {
    struct Case {
        std::u16string text;
        char16_t unit;
        std::int64_t expected;
    };
    // The index is counted from the start of the text, and -1 means the unit does not occur,
    // including in empty text.
    const Case cases[] = {
        {u"a\\b\\c", u'\\', 3}, {u"\\abc", u'\\', 0}, {u"abc", u'\\', -1},
        {u"", u'\\', -1},       {u"a;b;", u';', 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.text));
        EXPECT_EQ(ReverseFindChar(c.text, c.unit), c.expected);
    }
}

}  // namespace
}  // namespace capsdb
