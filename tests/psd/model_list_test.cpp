#include "capsdb/psd/model_list.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using test::ArchiveBytes;
using test::Bytes;

TEST(ByteChecksumTest, SumsUnsignedBytesWithWrapAround) {
    EXPECT_EQ(ByteChecksum({}), 0);
    EXPECT_EQ(ByteChecksum({0x01, 0x02, 0x03}), 6);
    // Bytes above 0x7F count as 128 to 255, not as negative values.
    EXPECT_EQ(ByteChecksum({0x80, 0xFF}), 0x17F);

    // 8421505 bytes of 0xFF sum to 0x8000007F, which is negative as a signed
    // 32-bit value; 16843010 of them pass 2^32 and wrap to 254.
    Bytes large(8421505, 0xFF);
    EXPECT_EQ(ByteChecksum(large), static_cast<std::int32_t>(0x8000007Fu));
    large.resize(16843010, 0xFF);
    EXPECT_EQ(ByteChecksum(large), 254);
}

TEST(ModelListFormatTest, WritesTheExactRowLayout) {
    BinaryArchive archive;
    EXPECT_TRUE(PsdStore::WriteModelList({{u"M1", u"a.psd", u"a_0.ssd", u"1.0", -2}}, archive));
    const Bytes
        expected =
            {
                0x01, 0x00, 0x00, 0x00,                              // row count
                0x06, 0x00, 0x00, 0x00, 'M',  0,    '1', 0, 0,   0,  // model id
                0x0C, 0x00, 0x00, 0x00, 'a',  0,    '.', 0, 'p', 0, 's', 0, 'd', 0, 0,   0,  // PSD member
                0x10, 0x00, 0x00, 0x00, 'a',  0,    '_', 0, '0', 0, '.', 0, 's', 0, 's', 0, 'd', 0,
                0,    0,    0x08, 0x00, 0x00, 0x00, '1', 0, '.', 0, '0', 0, 0,   0,  // release version
                0xFE, 0xFF, 0xFF, 0xFF,                                              // checksum -2
            };
    EXPECT_EQ(archive.Data(), expected);

    // The precompiled member may be empty: the empty string form.
    BinaryArchive withoutPrecompiled;
    PsdStore::WriteModelList({{u"", u"", u"", u"", 0}}, withoutPrecompiled);
    EXPECT_EQ(withoutPrecompiled.Data(), test::ModelListBytes(1, {{u"", u"", u"", u"", 0}}).Data());
    EXPECT_EQ(withoutPrecompiled.Data().size(), 4u + 4 * 6 + 4);
}

TEST(ModelListFormatTest, WritingNoRowsWritesTheCountAndAnswersFalse) {
    BinaryArchive archive;
    EXPECT_FALSE(PsdStore::WriteModelList({}, archive));
    EXPECT_EQ(archive.Data(), (Bytes{0, 0, 0, 0}));
}

TEST(ModelListFormatTest, WrittenListsReadBack) {
    const std::vector<ModelListEntry> rows = {
        {u"Sample P10N", u"p_series.psd", u"", u"2.3", 123456},
        {u"Sample P10", u"p_series.psd", u"p_series_0.ssd", u"2.3", -7},
        {u"innerdata.psd", u"innerdata.psd", u"", u"1.0", 0x7FFFFFFF},
    };
    BinaryArchive archive;
    ASSERT_TRUE(PsdStore::WriteModelList(rows, archive));
    EXPECT_EQ(ReadModelListRows(archive.GetPacked()), rows);
    EXPECT_EQ(ReadModelListRows(test::PackedModelList(rows)), rows);
}

TEST(ModelListFormatTest, CountsAndDataThatDisagree) {
    const ModelListEntry a{u"A", u"a.psd", u"", u"1.0", 10};
    const ModelListEntry b{u"B", u"b.psd", u"b_0.ssd", u"1.1", 20};
    const ModelListEntry empty{};
    struct Case {
        const char* label;
        Bytes raw;
        std::optional<std::vector<ModelListEntry>> rows;
    };
    const std::vector<Case> cases = {
        {"count below the rows", test::ModelListBytes(1, {a, b}).Data(), std::vector{a}},
        {"count one above the rows", test::ModelListBytes(3, {a, b}).Data(),
         std::vector{a, b, empty}},
        {"huge count", test::ModelListBytes(0xFFFFFFFFu, {a}).Data(), std::vector{a, empty}},
        {"count 0 before rows", test::ModelListBytes(0, {a}).Data(), std::nullopt},
        {"count only, no rows", test::ModelListBytes(2, {}).Data(), std::vector{empty}},
        // Four trailing bytes are too few for a string but make an integer:
        // the row is four empty texts and that checksum.
        {"four trailing bytes", ArchiveBytes(test::ModelListBytes(3, {a})).Int32(7).Data(),
         std::vector{a, ModelListEntry{u"", u"", u"", u"", 7}, empty}},
        {"three trailing bytes", ArchiveBytes(test::ModelListBytes(5, {a})).Raw({1, 2, 3}).Data(),
         std::vector{a, empty}},
        {"count shorter than four bytes", Bytes{1, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadModelListRows(test::Pack(c.raw)), c.rows);
    }
}

TEST(ModelListFormatTest, StringsThatDoNotFitReadAsEmpty) {
    // The id claims 1000 bytes: it reads as empty and only its count is
    // passed; the next fields are read from the bytes after the count.
    ArchiveBytes raw;
    raw.Int32(1).Int32(1000).Text(u"m.psd").Text(u"").Text(u"1.0").Int32(5);
    EXPECT_EQ(ReadModelListRows(raw.Packed()),
              (std::vector<ModelListEntry>{{u"", u"m.psd", u"", u"1.0", 5}}));

    // A text ends at its first terminator; the rest of its bytes are passed.
    ArchiveBytes embedded;
    embedded.Int32(1)
        .Int32(10)
        .Raw({'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0})
        .Text(u"m.psd")
        .Text(u"")
        .Text(u"2")
        .Int32(1);
    EXPECT_EQ(ReadModelListRows(embedded.Packed()),
              (std::vector<ModelListEntry>{{u"a", u"m.psd", u"", u"2", 1}}));
}

TEST(ModelListFormatTest, DamagedBytesGiveNoList) {
    const Bytes good = test::PackedModelList({{u"A", u"a.psd", u"", u"1.0", 1}});
    Bytes truncated = good;
    truncated.resize(good.size() - 2);
    Bytes corrupted = good;
    corrupted.back() ^= 0x55;  // the stream's checksum no longer matches
    Bytes tooShortLength = good;
    tooShortLength[0] -= 1;  // the stream needs more room than stated

    struct Case {
        const char* label;
        Bytes packed;
        bool list;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"four bytes", {1, 0, 0, 0}, false},
        {"no zlib stream", {8, 0, 0, 0, 1, 2, 3, 4, 5}, false},
        {"truncated stream", truncated, false},
        {"corrupted stream", corrupted, false},
        {"stated length too small", tooShortLength, false},
        {"intact", good, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadModelListRows(c.packed).has_value(), c.list);
    }
}

}  // namespace
}  // namespace capsdb
