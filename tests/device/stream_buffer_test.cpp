/*
 * Exercises StreamString and the StreamBuffer growable array, including StringList, both by what
 * they report and by how often they allocate and release. Each buffer built here takes an allocate
 * function and a release function. The counting wrappers below forward to the host-block functions
 * and tally every call in one global Counts, which the fixture resets before each test. The
 * expected capacities follow one pattern: a buffer keeps a spare unit beyond its length, and an
 * append that would use up that spare unit grows the storage. Several tests append or assign from
 * the container's own storage, to check that the value survives a growth or an overlapping copy.
 */
#include "capsdb/device/stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capsdb/api/exported_functions.h"

namespace capsdb {
namespace {

// Allocation and release counted, over the host-block functions.
struct Counts {
    int allocations = 0;
    int releases = 0;
    int releasesOfNull = 0;
    bool refuse = false;
};
// Shared by all four wrappers and reset by SetUp, so every count in a test starts at zero.
Counts counts;

void* CountingAllocate(std::uint32_t count) {
    ++counts.allocations;
    // With refuse set, the attempt is still counted, but the buffer gets null and must report the
    // failure itself; RefusedStorageThrowsBadAllocAndKeepsTheBuffer expects a thrown "bad_alloc".
    return counts.refuse ? nullptr : AllocateWords(count);
}
void CountingRelease(void* block) {
    ++counts.releases;
    // Counted separately so a test can check that a buffer with no storage yet never hands its
    // null pointer to the release function.
    if (block == nullptr) ++counts.releasesOfNull;
    ReleaseStreamBlock(block);
}
// The string-array variants count into the same tallies, so StringList growths are measured the
// same way as number buffers.
void* CountingAllocateStrings(std::uint32_t count) {
    ++counts.allocations;
    return AllocateStreamStrings(count);
}
void CountingReleaseStrings(void* block) {
    ++counts.releases;
    ReleaseStreamStrings(block);
}

class StreamBufferTest : public ::testing::Test {
protected:
    void SetUp() override { counts = Counts(); }
};

// An empty StreamString still holds its terminator: Length 1, and Capacity 2 once the spare unit
// is added.
TEST_F(StreamBufferTest, NewAndEmptyStreamStringsHoldOneZeroByte) {
    StreamString fresh;
    EXPECT_EQ(fresh.Length(), 1u);
    EXPECT_EQ(fresh.Capacity(), 2u);
    EXPECT_EQ(fresh.Text(), "");
    EXPECT_TRUE(fresh.Empty());

    StreamString assigned("abc");
    assigned.Assign("");
    EXPECT_EQ(assigned.Length(), 1u);
    EXPECT_EQ(assigned.Text(), "");
    EXPECT_EQ(assigned.CString()[0], '\0');
}

TEST_F(StreamBufferTest, AssignCountsTheTerminatorAndReservesOneToSpare) {
    StreamString text;
    // Length counts the terminator, so "hello" gives 5 + 1 = 6, and the capacity is 6 + 1 = 7.
    text.Assign("hello");
    EXPECT_EQ(text.Length(), 6u);
    EXPECT_EQ(text.Capacity(), 7u);
    EXPECT_STREQ(text.CString(), "hello");

    // A shorter text keeps the storage; a text with a zero byte ends there.
    text.Assign(std::string_view("ab\0cd", 5));
    // "ab\0cd" is stored only up to the zero byte: "ab" plus the terminator gives Length 3, and
    // the existing capacity of 7 is reused.
    EXPECT_EQ(text.Length(), 3u);
    EXPECT_EQ(text.Capacity(), 7u);
    EXPECT_EQ(text.Text(), "ab");

    StreamString copy;
    copy.CopyFrom(text);
    EXPECT_EQ(copy.Length(), 3u);
    EXPECT_EQ(copy.Text(), "ab");
}

TEST_F(StreamBufferTest, FirstReserveCopiesNothingAndReleasesNothing) {
    {
        StreamBuffer<std::uint32_t> buffer(&CountingAllocate, &CountingRelease);
        EXPECT_EQ(buffer.Data(), nullptr);
        // On a buffer whose data is still null, the first Reserve only allocates: Reserve(3) gives
        // 3 + 1 = 4 units, with one allocation and no release.
        buffer.Reserve(3);
        EXPECT_EQ(buffer.Capacity(), 4u);
        EXPECT_EQ(buffer.Length(), 0u);
        EXPECT_EQ(counts.allocations, 1);
        EXPECT_EQ(counts.releases, 0);
        buffer.Reserve(3);  // room already there
        EXPECT_EQ(counts.allocations, 1);
    }
    // Leaving the scope releases the single block exactly once.
    EXPECT_EQ(counts.releases, 1);
    EXPECT_EQ(counts.releasesOfNull, 0);
}

TEST_F(StreamBufferTest, AppendGrowsToTwiceTheLengthPlusOne) {
    StreamBuffer<std::uint32_t> list(&CountingAllocate, &CountingRelease);
    // Traced capacities: 2 after the first append; 4 when the second append would fill the spare
    // unit; still 4 at length 3; 8 at the fourth append. This matches twice the old length plus
    // one, with Reserve's spare unit added on top.
    list.Append(7);
    EXPECT_EQ(list.Capacity(), 2u);
    EXPECT_EQ(list.Length(), 1u);
    list.Append(8);
    EXPECT_EQ(list.Capacity(), 4u);
    EXPECT_EQ(list.Length(), 2u);
    list.Append(9);  // the spare unit is still free
    EXPECT_EQ(list.Capacity(), 4u);
    list.Append(10);
    EXPECT_EQ(list.Capacity(), 8u);
    for (std::uint32_t v = 11; v < 20; ++v) list.Append(v);
    ASSERT_EQ(list.Length(), 13u);
    for (std::uint32_t i = 0; i < list.Length(); ++i) EXPECT_EQ(list[i], 7 + i);
    // Each growth gave the old storage back once.
    EXPECT_EQ(counts.releases, counts.allocations - 1);
}

TEST_F(StreamBufferTest, RefusedStorageThrowsBadAllocAndKeepsTheBuffer) {
    StreamBuffer<std::uint32_t> list(&CountingAllocate, &CountingRelease);
    list.Append(1);
    counts.refuse = true;
    try {
        // Reserve(100) on a capacity of 2 must allocate, and the refused allocation surfaces as a
        // thrown const char*, not std::bad_alloc.
        list.Reserve(100);
        FAIL() << "no exception";
    } catch (const char* text) {
        EXPECT_STREQ(text, "bad_alloc");
    }
    // The throw leaves the length, the capacity and the stored unit as they were.
    EXPECT_EQ(list.Length(), 1u);
    EXPECT_EQ(list.Capacity(), 2u);
    EXPECT_EQ(list[0], 1u);

    // A count whose size does not fit is refused by the allocator.
    EXPECT_EQ(AllocateWords(0), nullptr);
    EXPECT_EQ(AllocateBytes(0), nullptr);
    StreamBuffer<std::uint8_t> bytes;
    // A default-constructed byte buffer: asking for UINT32_MAX units must throw and leave the
    // buffer without storage.
    EXPECT_THROW(bytes.Reserve(UINT32_MAX), const char*);
    EXPECT_EQ(bytes.Capacity(), 0u);
}

TEST_F(StreamBufferTest, GrowingAListOfTextsKeepsEveryTextAndDestroysTheOldArrayOnce) {
    {
        StringList list(&CountingAllocateStrings, &CountingReleaseStrings);
        std::vector<std::string> expected;
        for (int i = 0; i < 9; ++i) {
            expected.push_back("text " + std::string(static_cast<std::size_t>(i) * 7, 'x'));
            list.Append(StreamString(expected.back()));
        }
        ASSERT_EQ(list.Length(), expected.size());
        for (std::uint32_t i = 0; i < list.Length(); ++i) EXPECT_EQ(list[i].Text(), expected[i]);
        EXPECT_EQ(counts.allocations, 4);  // capacities 2, 4, 8, 16
        EXPECT_EQ(counts.releases, 3);
    }
    // Destroying the list releases its last array.
    EXPECT_EQ(counts.releases, 4);
    // The release function is called with null here and must return without failing.
    ReleaseStreamStrings(nullptr);
}

// Appending a unit of the list itself where the append grows the storage: the
// value is read before the old storage is released (the sanitizer build
// reports a read of freed memory otherwise).
template <typename Unit>
void AppendOwnUnitsAtEveryGrowth(StreamBuffer<Unit>& list, Unit first) {
    // Seeds the first unit; expected mirrors every append, so the whole contents can be compared
    // at the end.
    list.Append(first);
    std::vector<Unit> expected{first};
    for (int step = 0; step < 6; ++step) {
        // Fill up to the growth point, append the first unit there, then the last.
        while (list.Capacity() > list.Length() + 1) {
            // The cast keeps the sum in Unit's width, so byte values wrap past 0xFF.
            const Unit next = static_cast<Unit>(list[list.Length() - 1] + 1);
            list.Append(next);
            expected.push_back(next);
        }
        const std::uint32_t capacity = list.Capacity();
        // list[0] refers into the very storage this append replaces; EXPECT_GT confirms that the
        // append did grow it.
        list.Append(list[0]);
        EXPECT_GT(list.Capacity(), capacity);
        expected.push_back(expected.front());
        // Right after a growth there is room, so this append reads its argument from the current
        // storage.
        list.Append(list[list.Length() - 1]);
        expected.push_back(expected.back());
    }
    ASSERT_EQ(list.Length(), expected.size());
    for (std::uint32_t i = 0; i < list.Length(); ++i) EXPECT_EQ(list[i], expected[i]) << i;
}

TEST_F(StreamBufferTest, AppendingAUnitOfTheListItselfAtAGrowthPointKeepsItsValue) {
    StreamBuffer<std::uint8_t> bytes;
    AppendOwnUnitsAtEveryGrowth<std::uint8_t>(bytes, 0x41);
    StreamBuffer<std::uint32_t> words;
    AppendOwnUnitsAtEveryGrowth<std::uint32_t>(words, 0xC0FFEE);
    StreamBuffer<std::uint64_t> longWords;
    AppendOwnUnitsAtEveryGrowth<std::uint64_t>(longWords, std::uint64_t{7} << 40);

    // A list of texts: the old array's elements are destroyed by the growth.
    StringList texts(&CountingAllocateStrings, &CountingReleaseStrings);
    texts.Append(StreamString("the first text, longer than the spare bytes"));
    std::vector<std::string> expected{std::string(texts[0].Text())};
    for (int step = 0; step < 5; ++step) {
        while (texts.Capacity() > texts.Length() + 1) {
            expected.push_back("filler " + std::to_string(expected.size()));
            texts.Append(StreamString(expected.back()));
        }
        // Exactly one new allocation shows that this self-append is the one that grows the array,
        // whose old elements include texts[0].
        const int growths = counts.allocations;
        texts.Append(texts[0]);
        EXPECT_EQ(counts.allocations, growths + 1);
        expected.push_back(expected.front());
    }
    ASSERT_EQ(texts.Length(), expected.size());
    for (std::uint32_t i = 0; i < texts.Length(); ++i) EXPECT_EQ(texts[i].Text(), expected[i]) << i;
}

TEST_F(StreamBufferTest, AssigningAPieceOfTheTextItselfKeepsThePiece) {
    StreamString text("abcdefgh");
    // substr yields a view into text's own bytes, starting two bytes past where the new text is
    // written.
    text.Assign(text.Text().substr(2));  // overlaps the bytes it replaces
    EXPECT_EQ(text.Text(), "cdefgh");
    EXPECT_EQ(text.Length(), 7u);
    // Assigning or copying the whole text onto itself must leave it unchanged.
    text.Assign(text.Text());
    EXPECT_EQ(text.Text(), "cdefgh");
    text.CopyFrom(text);
    EXPECT_EQ(text.Text(), "cdefgh");
}

TEST_F(StreamBufferTest, NumberBuffersAreReleasedByTheHostReleaseFunction) {
    // CDB_ReleaseStream frees what the buffers allocate, whatever the unit;
    // the sanitizer build reports an allocator mismatch.
    for (std::uint32_t count : {1u, 3u, 1025u}) {
        // Blocks of 1, 3 and 1025 units in each unit width; the memsets write count times the unit
        // size in bytes, which checks that each block is that large.
        void* blocks[] = {AllocateBytes(count), AllocateWords(count), AllocateLongWords(count)};
        std::memset(blocks[0], 0xAB, count);
        std::memset(blocks[1], 0xAB, std::size_t{count} * 4);
        std::memset(blocks[2], 0xAB, std::size_t{count} * 8);
        // ReleaseStream takes a char16_t*, so every block is cast to that type whatever it holds.
        for (void* block : blocks) exported::ReleaseStream(static_cast<char16_t*>(block));
    }
    // The host's release function serves as a buffer's release function.
    StreamBuffer<std::uint64_t> list(&AllocateLongWords, [](void* block) {
        exported::ReleaseStream(static_cast<char16_t*>(block));
    });
    for (std::uint64_t v = 0; v < 20; ++v) list.Append(v << 40);
    EXPECT_EQ(list[19], std::uint64_t{19} << 40);
}

}  // namespace
}  // namespace capsdb
