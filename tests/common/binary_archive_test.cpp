/*
 * Tests BinaryArchive end to end: fields written little-endian, read back with bounds checks,
 * strings measured by a byte count and the first 0x0000 unit, data packed as a 4-byte stated raw
 * length followed by a zlib stream, damaged packed data refused, and archives saved and loaded
 * through HostStorage backed by a FakeHost. The helpers build packed data directly with zlib, so a
 * test can state a raw length that differs from the stream's real content. Reads advance
 * ReadPosition and stop at ReadLimit, which only a load sets; a failed load leaves data, limit and
 * position as they were.
 */
#include "capsdb/common/binary_archive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "capsdb/host/host_storage.h"
#include "tests/support/fake_host.h"

namespace capsdb {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A zlib stream of `raw`, behind a stated raw length that may differ from it.
Bytes PackedWithStatedLength(const Bytes& raw, std::uint32_t statedLength) {
    // compressBound gives the largest stream zlib can produce for this input, so the buffer is
    // sized 4 + that first and trimmed afterwards to the size compress reports back in streamSize.
    uLongf streamSize = compressBound(raw.size());
    Bytes packed(4 + streamSize);
    // The stated length goes into the first 4 bytes, least significant first; for example 1000
    // becomes E8 03 00 00.
    for (int i = 0; i < 4; ++i) packed[i] = static_cast<std::uint8_t>(statedLength >> (8 * i));
    EXPECT_EQ(compress(packed.data() + 4, &streamSize, raw.data(), raw.size()), Z_OK);
    packed.resize(4 + streamSize);
    return packed;
}

// Packed data whose stated length matches the raw bytes, the only form the tests expect LoadPacked
// to accept when the stream is intact.
Bytes Packed(const Bytes& raw) {
    return PackedWithStatedLength(raw, static_cast<std::uint32_t>(raw.size()));
}

// An archive loaded with exactly these bytes, ready to be read.
BinaryArchive Loaded(const Bytes& raw) {
    // EXPECT_TRUE rather than ASSERT_TRUE, because gtest's ASSERT macros can only be used in
    // functions returning void.
    BinaryArchive archive;
    EXPECT_TRUE(archive.LoadPacked(Packed(raw)));
    return archive;
}

// A fixed-seed linear congruential sequence, so the bytes are the same on every run and compress
// poorly; bits 16 to 23 of the state are kept because the low bits of such a generator repeat with
// a short period.
Bytes Pseudorandom(std::size_t size) {
    Bytes bytes(size);
    std::uint32_t state = 12345;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

// The expected bytes fix the encoding: integers are little-endian two's complement, and a text is
// a 4-byte count of bytes, not units, followed by UTF-16LE units and a 0x0000 unit that the count
// includes, so "abc" has count 3 * 2 + 2 = 8.
TEST(BinaryArchiveWrite, EncodesFieldsByteExactly) {
    BinaryArchive archive;
    archive.WriteByte(0x7F);
    archive.WriteInt32(-1);
    archive.WriteInt32(1);
    archive.WriteInt32(std::numeric_limits<std::int32_t>::min());
    archive.WriteInt32(0x12345678);
    archive.WriteString(u"");
    archive.WriteString(u"abc");
    archive.WriteString(u"\u20AC");
    const Bytes expected = {
        0x7F,                                                                    // byte
        0xFF, 0xFF, 0xFF, 0xFF,                                                  // -1
        0x01, 0x00, 0x00, 0x00,                                                  // 1
        0x00, 0x00, 0x00, 0x80,                                                  // INT32_MIN
        0x78, 0x56, 0x34, 0x12,                                                  // 0x12345678
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00,                                      // ""
        0x08, 0x00, 0x00, 0x00, 0x61, 0x00, 0x62, 0x00, 0x63, 0x00, 0x00, 0x00,  // "abc"
        0x04, 0x00, 0x00, 0x00, 0xAC, 0x20, 0x00, 0x00,                          // U+20AC
    };
    EXPECT_EQ(archive.Data(), expected);
    // Writing never opens the archive for reading.
    EXPECT_EQ(archive.ReadLimit(), 0u);
    // ReadByte fails because writes leave ReadLimit at 0, even though Data holds 41 bytes.
    std::uint8_t byte = 0;
    EXPECT_FALSE(archive.ReadByte(byte));
}

TEST(BinaryArchiveWrite, CreateGivesAnEmptyArchive) {
    // Create gives a pointer to an archive whose buffer already reserves kReservedBytes of
    // capacity while its size stays 0.
    const auto archive = BinaryArchive::Create();
    ASSERT_NE(archive, nullptr);
    EXPECT_TRUE(archive->Data().empty());
    EXPECT_GE(archive->Data().capacity(), BinaryArchive::kReservedBytes);
    EXPECT_EQ(archive->ReadPosition(), 0u);
    EXPECT_EQ(archive->ReadLimit(), 0u);
}

TEST(BinaryArchiveRead, ReadsBackWhatWasWritten) {
    BinaryArchive writer;
    writer.WriteInt32(-7);
    writer.WriteString(u"caf\u00e9:;\\");
    writer.WriteByte(200);
    writer.WriteString(u"");

    BinaryArchive reader;
    // GetPacked followed by LoadPacked must reproduce the written bytes exactly and set ReadLimit
    // to their count.
    ASSERT_TRUE(reader.LoadPacked(writer.GetPacked()));
    EXPECT_EQ(reader.Data(), writer.Data());
    EXPECT_EQ(reader.ReadLimit(), writer.Data().size());

    std::int32_t number = 0;
    // The text starts as "old" so that the check below proves ReadString replaces the content
    // instead of appending to it.
    std::u16string text = u"old";
    std::uint8_t byte = 0;
    ASSERT_TRUE(reader.ReadInt32(number));
    EXPECT_EQ(number, -7);
    // HasMoreThan is strict: more than 4 bytes must remain, which is the case for any text field,
    // even the empty one that takes 6 bytes.
    ASSERT_TRUE(reader.HasMoreThan(4));
    ASSERT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, u"caf\u00e9:;\\");
    ASSERT_TRUE(reader.ReadByte(byte));
    EXPECT_EQ(byte, 200);
    ASSERT_TRUE(reader.HasMoreThan(4));
    ASSERT_TRUE(reader.ReadString(text));
    EXPECT_EQ(text, u"");
    // After the last field the position equals the limit, so each further read below must fail.
    EXPECT_EQ(reader.Remaining(), 0u);
    EXPECT_FALSE(reader.ReadByte(byte));
    EXPECT_FALSE(reader.ReadInt32(number));
    EXPECT_FALSE(reader.ReadString(text));
    // Failed reads leave their outputs as they were.
    EXPECT_EQ(number, -7);
    EXPECT_EQ(byte, 200);
}

// With 3 bytes loaded, ReadInt32 fails without moving the position or touching its output, and
// HasMoreThan(n) holds only while more than n bytes remain: true for 2, false for 3.
TEST(BinaryArchiveRead, FixedFieldsTakeOnlyWhatFits) {
    BinaryArchive archive = Loaded({0x01, 0x02, 0x03});
    std::int32_t number = 42;
    EXPECT_FALSE(archive.ReadInt32(number));
    EXPECT_EQ(number, 42);
    EXPECT_EQ(archive.ReadPosition(), 0u);
    EXPECT_EQ(archive.Remaining(), 3u);
    EXPECT_TRUE(archive.HasMoreThan(2));
    EXPECT_FALSE(archive.HasMoreThan(3));

    std::uint8_t byte = 0;
    for (std::uint8_t expected : {0x01, 0x02, 0x03}) {
        ASSERT_TRUE(archive.ReadByte(byte));
        EXPECT_EQ(byte, expected);
    }
    // A failed ReadByte keeps the last value read, 0x03.
    EXPECT_FALSE(archive.ReadByte(byte));
    EXPECT_EQ(byte, 0x03);
    EXPECT_EQ(archive.ReadPosition(), 3u);
}

TEST(BinaryArchiveRead, StringCountsAndTerminators) {
    struct Case {
        const char* what;
        Bytes raw;
        bool result;
        std::u16string text;  // starts as "keep"
        std::uint32_t position;
    };
    // The count is in bytes. A count that does not fit leaves the position at 4, past the count,
    // while fewer than 4 bytes leave it at 0. Count 0 succeeds but leaves the text as it was. For
    // the odd count 3, one whole unit 'a' is read and the half unit is stepped over, giving
    // position 4 + 3 = 7. In the last case the bytes 42 30, 00 01 and FF FE make 0x3042, 0x0100
    // and 0xFEFF, so a zero low byte does not end the text.
    const Case cases[] = {
        {"count beyond the remaining bytes", {0x0A, 0, 0, 0, 0x61, 0, 0, 0}, false, u"keep", 4},
        {"count far beyond the limit", {0xFF, 0xFF, 0xFF, 0xFF, 0x61, 0}, false, u"keep", 4},
        {"count 0", {0, 0, 0, 0, 0x61, 0}, true, u"keep", 4},
        {"fewer than 4 bytes", {0x02, 0, 0}, false, u"keep", 0},
        {"NUL in the middle", {0x08, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0}, true, u"a", 12},
        {"no terminator", {0x04, 0, 0, 0, 0x61, 0, 0x62, 0}, true, u"ab", 8},
        {"odd count", {0x03, 0, 0, 0, 0x61, 0, 0x62}, true, u"a", 7},
        {"count exactly the rest", {0x02, 0, 0, 0, 0, 0}, true, u"", 6},
        {"units of two bytes, one with a zero low byte",
         {0x08, 0, 0, 0, 0x42, 0x30, 0x00, 0x01, 0xFF, 0xFE, 0, 0},
         true,
         u"\u3042\u0100\uFEFF",
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryArchive archive = Loaded(c.raw);
        std::u16string text = u"keep";
        EXPECT_EQ(archive.ReadString(text), c.result);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(archive.ReadPosition(), c.position);
        // Skipping the text answers and moves exactly as reading it.
        BinaryArchive skipping = Loaded(c.raw);
        // SkipString must give the same answer and position as ReadString in every case, the
        // failures included.
        EXPECT_EQ(skipping.SkipString(), c.result);
        EXPECT_EQ(skipping.ReadPosition(), c.position);
    }
}

// Texts are measured several units at a time: the first 0x0000 unit must end
// the text wherever it falls, whatever the units around it hold (units whose
// high bit is set, or that a borrow from a zero unit below could flag), and at
// any byte offset of the data.
TEST(BinaryArchiveRead, StringEndsAtTheFirstZeroUnitAnywhere) {
    const char16_t fillers[] = {u'a', 0x0001, 0x0100, 0x8000, 0xFFFF, 0x7FFF};
    // Offset 1 puts the count and the units at an odd byte address, so unit reads are unaligned.
    for (std::uint32_t offset : {0u, 1u}) {
        for (char16_t filler : fillers) {
            // Lengths of 1 to 13 units cover texts shorter than one multi-unit step, several whole
            // steps, and steps with a partial tail.
            for (std::uint32_t units = 1; units <= 13; ++units) {
                // zeroAt == units: no 0x0000 unit among the counted ones.
                for (std::uint32_t zeroAt = 0; zeroAt <= units; ++zeroAt) {
                    SCOPED_TRACE(::testing::Message()
                                 << "offset " << offset << ", filler " << int(filler) << ", units "
                                 << units << ", zero at " << zeroAt);
                    Bytes raw(offset, 0x5A);
                    // The count is in bytes, and the position after the read is offset + 4 + count
                    // wherever the 0x0000 unit lies, since the whole counted field is consumed.
                    const std::uint32_t count = 2 * units;
                    for (int shift : {0, 8, 16, 24}) raw.push_back(std::uint8_t(count >> shift));
                    std::u16string expected;
                    for (std::uint32_t i = 0; i < units; ++i) {
                        // The units vary so that a text is not one repeated unit.
                        const char16_t unit =
                            i == zeroAt ? char16_t{0} : char16_t(filler ^ (i % 2 ? 0x0200 : 0));
                        // Only the units before zeroAt belong to the expected text; when zeroAt
                        // equals units, all of them do.
                        if (i < zeroAt) expected += unit;
                        raw.push_back(std::uint8_t(unit));
                        raw.push_back(std::uint8_t(unit >> 8));
                    }
                    // A trailing 0x0000 unit beyond the count is not part of it.
                    raw.insert(raw.end(), {0, 0});
                    BinaryArchive archive = Loaded(raw);
                    // The offset bytes are consumed one at a time so that the text read starts at
                    // the odd position.
                    for (std::uint32_t i = 0; i < offset; ++i) {
                        std::uint8_t skipped = 0;
                        ASSERT_TRUE(archive.ReadByte(skipped));
                    }
                    std::u16string text = u"keep";
                    ASSERT_TRUE(archive.ReadString(text));
                    EXPECT_EQ(text, expected);
                    EXPECT_EQ(archive.ReadPosition(), offset + 4 + count);
                }
            }
        }
    }
}

TEST(BinaryArchiveRead, SkipStringEqualToMovesOnlyPastTheSameText) {
    struct Case {
        const char* what;
        Bytes raw;
        std::u16string text;
        bool skipped;
        std::uint32_t position;
    };
    // The archive moves past the text only when its content, up to the first 0x0000 unit or the
    // end of the count, equals the given text, comparing whole units: 0x0161 does not match 'a'
    // (0x0061). Every mismatch or failure leaves the position at 0, unlike SkipString, which
    // leaves 4 after a bad count. Count 0 never matches, not even the empty text, while count 2
    // holding only 0x0000 matches it.
    const Case cases[] = {
        {"same text", {0x06, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0}, u"ab", true, 10},
        {"a longer text", {0x06, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0}, u"abc", false, 0},
        {"a shorter text", {0x06, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0}, u"a", false, 0},
        {"another unit", {0x06, 0, 0, 0, 0x61, 0, 0x62, 0, 0, 0}, u"aB", false, 0},
        {"high byte differs", {0x04, 0, 0, 0, 0x61, 0x01, 0, 0}, u"a", false, 0},
        {"units above one byte", {0x04, 0, 0, 0, 0x42, 0x30, 0, 0}, u"\u3042", true, 8},
        {"empty text", {0x02, 0, 0, 0, 0, 0}, u"", true, 6},
        {"NUL in the middle ends the text",
         {0x06, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0},
         u"a",
         true,
         10},
        {"no terminator", {0x04, 0, 0, 0, 0x61, 0, 0x62, 0}, u"ab", true, 8},
        {"count 0 never matches", {0, 0, 0, 0, 0x61, 0}, u"", false, 0},
        {"count beyond the remaining bytes", {0x0A, 0, 0, 0, 0x61, 0, 0, 0}, u"a", false, 0},
        {"fewer than 4 bytes", {0x02, 0, 0}, u"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryArchive archive = Loaded(c.raw);
        EXPECT_EQ(archive.SkipStringEqualTo(c.text), c.skipped);
        EXPECT_EQ(archive.ReadPosition(), c.position);
    }
}

TEST(BinaryArchivePack, PackedFormIsLengthThenZlibStream) {
    // The 9 raw bytes fit in the first byte of the stated length, so the other three must be 0;
    // after those 4 bytes, uncompress must inflate the rest back to the raw bytes.
    const Bytes raw = {'h', 'e', 'l', 'l', 'o', 0, 1, 2, 3};
    Bytes packed;
    ASSERT_TRUE(PackBuffer(raw.data(), static_cast<std::uint32_t>(raw.size()), &packed));
    ASSERT_GT(packed.size(), 6u);
    EXPECT_EQ(packed[0], raw.size());
    EXPECT_EQ(packed[1], 0);
    EXPECT_EQ(packed[2], 0);
    EXPECT_EQ(packed[3], 0);
    Bytes inflated(raw.size());
    uLongf inflatedSize = inflated.size();
    ASSERT_EQ(uncompress(inflated.data(), &inflatedSize, packed.data() + 4, packed.size() - 4),
              Z_OK);
    EXPECT_EQ(inflated, raw);

    BinaryArchive archive;
    for (std::uint8_t b : raw) archive.WriteByte(b);
    // GetPacked on an archive holding the same bytes must give identical output to PackBuffer.
    EXPECT_EQ(archive.GetPacked(), packed);
}

// PackBuffer refuses a null source, a null output or a zero length and leaves the output as it was
// ({9}); UnpackBuffer refuses a null archive or a null source, and an empty archive packs to an
// empty vector.
TEST(BinaryArchivePack, RejectsMissingArguments) {
    const Bytes raw = {1, 2, 3};
    Bytes packed = {9};
    EXPECT_FALSE(PackBuffer(nullptr, 3, &packed));
    EXPECT_FALSE(PackBuffer(raw.data(), 3, nullptr));
    EXPECT_FALSE(PackBuffer(raw.data(), 0, &packed));
    EXPECT_EQ(packed, Bytes{9});
    EXPECT_FALSE(UnpackBuffer(Packed(raw).data(), 20, nullptr));
    BinaryArchive archive;
    EXPECT_FALSE(UnpackBuffer(nullptr, 20, &archive));
    EXPECT_TRUE(BinaryArchive().GetPacked().empty());
}

TEST(BinaryArchivePack, LargeDataRoundTrips) {
    struct Case {
        const char* what;
        Bytes raw;
    };
    // The pseudorandom data packs to more bytes than it holds, and the repeated byte to far fewer,
    // so both a stream larger and one much smaller than the raw data must round-trip.
    const Case cases[] = {
        {"incompressible", Pseudorandom(300000)},
        {"highly compressible", Bytes(3000000, 0x55)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes packed;
        ASSERT_TRUE(PackBuffer(c.raw.data(), static_cast<std::uint32_t>(c.raw.size()), &packed));
        BinaryArchive archive;
        ASSERT_TRUE(archive.LoadPacked(packed));
        EXPECT_EQ(archive.Data(), c.raw);
        EXPECT_EQ(archive.ReadLimit(), c.raw.size());
    }
}

TEST(BinaryArchiveUnpack, RejectsDamagedPackedData) {
    const Bytes raw = Pseudorandom(1000);
    // Damaged variants: truncated drops the last 3 bytes, inside zlib's 4-byte Adler-32 trailer;
    // badChecksum flips a bit in the trailer's last byte; badHeader zeroes byte 4, the first zlib
    // header byte; damagedBody flips every seventh byte from offset 8 and stops before the
    // trailer.
    const Bytes good = Packed(raw);
    Bytes truncated(good.begin(), good.end() - 3);
    Bytes badChecksum = good;
    badChecksum[good.size() - 1] ^= 0x01;
    Bytes badHeader = good;
    badHeader[4] = 0x00;
    Bytes damagedBody = good;
    for (std::size_t i = 8; i < damagedBody.size() - 4; i += 7) damagedBody[i] ^= 0xA5;

    struct Case {
        const char* what;
        Bytes packed;
    };
    // The stated length must equal the inflated size exactly, so 999 and 1001 both fail for 1000
    // bytes, and 0 fails when the stream holds data.
    const Case cases[] = {
        {"exactly 4 bytes", {0x01, 0, 0, 0}},
        {"empty", {}},
        {"stated length smaller than the stream", PackedWithStatedLength(raw, 999)},
        {"stated length larger than the stream", PackedWithStatedLength(raw, 1001)},
        {"stated length 0 for data", PackedWithStatedLength(raw, 0)},
        {"huge stated length", PackedWithStatedLength(raw, 0xFFFFFFFFu)},
        {"truncated stream", truncated},
        {"bad checksum", badChecksum},
        {"bad zlib header", badHeader},
        {"damaged body", damagedBody},
        {"not a stream", {0x10, 0, 0, 0, 'j', 'u', 'n', 'k', '!', '!'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A loaded archive stays as it was after a failed load.
        BinaryArchive archive = Loaded({1, 2, 3, 4, 5});
        std::uint8_t byte = 0;
        ASSERT_TRUE(archive.ReadByte(byte));
        EXPECT_FALSE(archive.LoadPacked(c.packed));
        EXPECT_EQ(archive.Data(), (Bytes{1, 2, 3, 4, 5}));
        EXPECT_EQ(archive.ReadLimit(), 5u);
        EXPECT_EQ(archive.ReadPosition(), 1u);
        ASSERT_TRUE(archive.ReadByte(byte));
        EXPECT_EQ(byte, 2);
    }
}

TEST(BinaryArchiveUnpack, EmptyStreamWithLengthZeroLoadsAsEmpty) {
    BinaryArchive archive;
    // A stated length of 0 with a stream of nothing is accepted, unlike a stated 0 in front of a
    // stream with data.
    ASSERT_TRUE(archive.LoadPacked(PackedWithStatedLength({}, 0)));
    EXPECT_TRUE(archive.Data().empty());
    EXPECT_EQ(archive.ReadLimit(), 0u);
}

TEST(BinaryArchiveUnpack, ReadsStayInsideDataThatShrankUnderTheLimit) {
    // UnpackBuffer keeps the read limit; reads must still stop at the data.
    BinaryArchive archive = Loaded(Pseudorandom(100));
    std::int32_t number = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(archive.ReadInt32(number));
    const Bytes small = Packed({7, 8});
    ASSERT_TRUE(UnpackBuffer(small.data(), static_cast<std::uint32_t>(small.size()), &archive));
    EXPECT_EQ(archive.ReadLimit(), 100u);
    EXPECT_EQ(archive.Data(), (Bytes{7, 8}));
    EXPECT_EQ(archive.Remaining(), 0u);
    std::uint8_t byte = 0;
    std::u16string text;
    EXPECT_FALSE(archive.ReadByte(byte));
    EXPECT_FALSE(archive.ReadInt32(number));
    EXPECT_FALSE(archive.ReadString(text));
}

class BinaryArchiveStorageTest : public testing::Test {
protected:
    // valueName is the UTF-16 form of the narrow key the storage calls below use.
    test::FakeHost host;
    const std::u16string valueName = u"CDB_SERIALIZEDPSD";
};

TEST_F(BinaryArchiveStorageTest, SaveThenLoadThroughTheHost) {
    BinaryArchive writer;
    writer.WriteString(u"model");
    writer.WriteInt32(3);
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    // The host must end up holding exactly the packed form under the key.
    writer.SaveToStorage(storage, "CDB_SERIALIZEDPSD");
    ASSERT_TRUE(host.Value(valueName).has_value());
    EXPECT_EQ(*host.Value(valueName), writer.GetPacked());

    BinaryArchive reader;
    ASSERT_TRUE(reader.LoadFromStorage(storage, "CDB_SERIALIZEDPSD"));
    EXPECT_EQ(reader.Data(), writer.Data());
    EXPECT_EQ(reader.ReadLimit(), writer.Data().size());
}

TEST_F(BinaryArchiveStorageTest, EmptyArchiveStoresNothing) {
    const HostCallbacks callbacks = host.Callbacks();
    // An empty archive makes no host call at all, matching GetPacked giving an empty vector.
    BinaryArchive().SaveToStorage(HostStorage(&callbacks), "CDB_ACTIONPSD");
    EXPECT_TRUE(host.Calls().empty());
    EXPECT_TRUE(host.Values().empty());
}

TEST_F(BinaryArchiveStorageTest, LoadFailures) {
    struct Case {
        const char* what;
        std::optional<Bytes> stored;
        bool withGet;
    };
    // Each case uses a fresh FakeHost. The first argument of Callbacks chooses whether a get
    // function is offered, the second whether a set function is; every failure must leave
    // ReadLimit at 0. A HostStorage built without callbacks also fails.
    const Case cases[] = {
        {"no value", std::nullopt, true},
        {"value of 4 bytes", Bytes{0x05, 0, 0, 0}, true},
        {"value of 0 bytes", Bytes{}, true},
        {"damaged value", Bytes{0x05, 0, 0, 0, 0x78, 0x9C, 0xFF}, true},
        {"host without get function", Packed({1, 2, 3}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FakeHost local;
        if (c.stored) local.SetValue(valueName, *c.stored);
        const HostCallbacks callbacks = local.Callbacks(c.withGet, true);
        BinaryArchive archive;
        EXPECT_FALSE(archive.LoadFromStorage(HostStorage(&callbacks), "CDB_SERIALIZEDPSD"));
        EXPECT_EQ(archive.ReadLimit(), 0u);
    }
    BinaryArchive archive;
    EXPECT_FALSE(archive.LoadFromStorage(HostStorage(), "CDB_SERIALIZEDPSD"));
}

TEST_F(BinaryArchiveStorageTest, LoadRefusesAValueAboveTheCeiling) {
    // The stated raw length is checked before anything is inflated; the
    // archive keeps what it held.
    const Bytes raw = {1, 2, 3, 4, 5, 6};
    host.SetValue(valueName, Packed(raw));
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    BinaryArchive archive;
    archive.WriteByte(9);
    // The third argument is a ceiling on the stated raw length: 6 bytes fail against 5 and pass
    // against 6, so a length equal to the ceiling is allowed, and the refused load keeps the
    // written byte 9.
    EXPECT_FALSE(archive.LoadFromStorage(storage, "CDB_SERIALIZEDPSD", 5));
    EXPECT_EQ(archive.Data(), (Bytes{9}));
    EXPECT_EQ(archive.ReadLimit(), 0u);

    ASSERT_TRUE(archive.LoadFromStorage(storage, "CDB_SERIALIZEDPSD", 6));
    EXPECT_EQ(archive.Data(), raw);
    EXPECT_EQ(archive.ReadLimit(), 6u);
    EXPECT_EQ(archive.ReadPosition(), 0u);
}

// A host that refuses the value is still called once and stores nothing. A HostStorage without
// callbacks, or callbacks without a set function, makes no call, so the count stays at 1.
TEST_F(BinaryArchiveStorageTest, SaveIgnoresARefusingOrAbsentHost) {
    BinaryArchive writer;
    writer.WriteInt32(1);
    host.RefuseSet(valueName);
    const HostCallbacks refusing = host.Callbacks();
    writer.SaveToStorage(HostStorage(&refusing), "CDB_SERIALIZEDPSD");
    EXPECT_EQ(host.CallsFor(valueName).size(), 1u);
    EXPECT_FALSE(host.Value(valueName).has_value());

    writer.SaveToStorage(HostStorage(), "CDB_SERIALIZEDPSD");
    const HostCallbacks withoutSet = host.Callbacks(true, false);
    writer.SaveToStorage(HostStorage(&withoutSet), "CDB_SERIALIZEDPSD");
    EXPECT_EQ(host.Calls().size(), 1u);
}

}  // namespace
}  // namespace capsdb
