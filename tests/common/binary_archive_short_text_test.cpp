// Short texts are read from one fixed-size look at the data when enough bytes
// follow them, and unit by unit near the end of the data. Both ways must give
// the same text, answer and read position, whatever lies after the count and
// whatever the destination held before.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"

namespace capsdb {
namespace {

using Bytes = std::vector<std::uint8_t>;

BinaryArchive LoadedWith(const Bytes& raw) {
    BinaryArchive archive;
    std::vector<std::uint8_t> packed;
    EXPECT_TRUE(PackBuffer(raw.data(), static_cast<std::uint32_t>(raw.size()), &packed));
    EXPECT_TRUE(archive.LoadPacked(packed));
    return archive;
}

Bytes Field(std::uint32_t count, std::initializer_list<char16_t> units) {
    Bytes raw;
    for (int shift : {0, 8, 16, 24}) raw.push_back(static_cast<std::uint8_t>(count >> shift));
    for (char16_t unit : units) {
        raw.push_back(static_cast<std::uint8_t>(unit));
        raw.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return raw;
}

TEST(BinaryArchiveShortText, SameResultWhateverFollowsAndWhateverWasHeld) {
    struct Case {
        const char* what;
        Bytes field;
        bool result;
        std::u16string text;  // kPrevious: unchanged
        std::uint32_t position;
    };
    const std::u16string kPrevious = u"<unchanged>";
    // Odd counts end in half a unit: the trailing byte is cut off here so
    // that the data after it starts right away.
    auto oddField = [](std::uint32_t count, std::initializer_list<char16_t> units) {
        Bytes raw = Field(count, units);
        raw.pop_back();
        return raw;
    };
    const Case cases[] = {
        {"empty text", Field(2, {0}), true, u"", 6},
        {"one unit", Field(4, {u'a', 0}), true, u"a", 8},
        {"six units", Field(14, {u'a', u'b', u'c', u'd', u'e', u'f', 0}), true, u"abcdef", 18},
        {"seven units", Field(16, {u'a', u'b', u'c', u'd', u'e', u'f', u'g', 0}), true, u"abcdefg",
         20},
        {"seven units without a 0x0000 unit", Field(14, {u'a', u'b', u'c', u'd', u'e', u'f', u'g'}),
         true, u"abcdefg", 18},
        {"eight units without a 0x0000 unit",
         Field(16, {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h'}), true, u"abcdefgh", 20},
        {"eight units", Field(18, {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', 0}), true,
         u"abcdefgh", 22},
        {"no 0x0000 unit", Field(4, {u'a', u'b'}), true, u"ab", 8},
        {"0x0000 unit first", Field(8, {0, u'a', u'b', 0}), true, u"", 12},
        {"0x0000 unit in the middle", Field(12, {u'a', u'b', 0, u'c', u'd', 0}), true, u"ab", 16},
        {"odd count of 1", oddField(1, {u'a'}), true, u"", 5},
        {"odd count: the last half unit is not read", oddField(5, {u'a', u'b', u'c'}), true, u"ab",
         9},
        {"odd count of 15", oddField(15, {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h'}), true,
         u"abcdefg", 19},
        {"odd count of 17", oddField(17, {u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i'}),
         true, u"abcdefgh", 21},
        {"units with high bytes and zero low bytes", Field(8, {0x3042, 0x0100, 0xFFFF, 0}), true,
         u"\u3042\u0100\uFFFF", 12},
        {"count 0", Field(0, {}), true, kPrevious, 4},
        {"count beyond the data", Field(0x7FFFFFFF, {u'a', 0}), false, kPrevious, 4},
        {"count 0xFFFFFFFF", Field(0xFFFFFFFF, {u'a', 0}), false, kPrevious, 4},
    };
    // What follows the string: nothing (fewer bytes than a short text's look
    // takes), a few bytes, or plenty, as units that would extend the text.
    const Bytes trailers[] = {{}, {0x78, 0}, Bytes(24, 0), Bytes(24, 0x41), Bytes(40, 0xFF)};
    const std::u16string destinations[] = {u"", u"ab", kPrevious,
                                           std::u16string(40, u'z')};  // on the heap
    for (const Case& c : cases) {
        for (const Bytes& trailer : trailers) {
            for (const std::u16string& destination : destinations) {
                SCOPED_TRACE(::testing::Message()
                             << c.what << ", " << trailer.size() << " bytes after, destination of "
                             << destination.size() << " units");
                Bytes raw = c.field;
                raw.insert(raw.end(), trailer.begin(), trailer.end());
                BinaryArchive archive = LoadedWith(raw);
                std::u16string text = destination;
                EXPECT_EQ(archive.ReadString(text), c.result);
                EXPECT_EQ(text, c.text == kPrevious ? destination : c.text);
                EXPECT_EQ(archive.ReadPosition(), c.position);
            }
        }
    }
}

// Texts of every length around the short ones, one after another in one
// archive and read into one reused string: each comes out whole and alone,
// whether it is read inline or, near the end of the data, unit by unit.
TEST(BinaryArchiveShortText, RunOfTextsReadsBackIntoOneString) {
    std::vector<std::u16string> written;
    BinaryArchive writer;
    for (std::uint32_t length = 0; length <= 20; ++length) {
        std::u16string text;
        for (std::uint32_t i = 0; i < length; ++i)
            text += static_cast<char16_t>(0x0101 * (length + 1) + 0x1F * i);  // no 0x0000 unit
        written.push_back(text);
        writer.WriteString(text);
    }
    // Then the same lengths again from the longest down, so that a shorter
    // text follows a longer one in the reused string.
    for (std::size_t i = written.size(); i-- > 0;) {
        written.push_back(written[i]);
        writer.WriteString(written[i]);
    }
    BinaryArchive reader = LoadedWith(writer.Data());
    std::u16string text;
    std::uint32_t position = 0;
    for (const std::u16string& expected : written) {
        SCOPED_TRACE(::testing::Message()
                     << "text of " << expected.size() << " units at " << position);
        ASSERT_TRUE(reader.ReadString(text));
        EXPECT_EQ(text, expected);
        position += 4 + 2 * static_cast<std::uint32_t>(expected.size()) + 2;
        EXPECT_EQ(reader.ReadPosition(), position);
    }
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(reader.ReadString(text));
}

}  // namespace
}  // namespace capsdb
