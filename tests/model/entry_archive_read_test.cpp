// An entry's data values read from its archive form at every count around the
// few that are read without bounding (a whole list, a count that runs past
// the end of the data, a damaged count): the values that are there come out
// whole, the entry's later fields stay in place, and a count beyond the data
// never makes more than the short tail of default values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/pick_one_entry.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// The archive form of an entry without its tag: a name, no rules, `count`
// and the first `written` values, then (when `complete`) the display text and
// four empty lists.
std::vector<std::uint8_t> EntryBytes(std::int32_t count, std::int32_t written, bool complete) {
    BinaryArchive archive;
    archive.WriteString(u"entry_name");
    archive.WriteInt32(0);
    archive.WriteInt32(count);
    for (std::int32_t i = 0; i < written; ++i) {
        archive.WriteInt32(100 + i);
        // Short and long texts by turns.
        archive.WriteString(i % 2 == 0 ? u"v" + std::u16string(1, u'a' + i % 26)
                                       : u"a value long enough for the heap " +
                                             std::u16string(1, u'a' + i % 26));
    }
    if (complete) {
        archive.WriteString(u"Display text");
        for (int list = 0; list < 4; ++list) archive.WriteInt32(0);
    }
    return archive.Data();
}

TEST(EntryArchiveReadTest, DataValueCountsAroundTheShortTail) {
    struct Case {
        const char* label;
        std::int32_t count;
        std::int32_t written;
        bool complete;
        // Values read: the first `real` are the written ones, the rest are
        // made without bytes (id 0, empty text).
        std::size_t values;
        std::size_t real;
    };
    const Case cases[] = {
        {"none", 0, 0, true, 0, 0},
        {"a negative count", -3, 0, true, 0, 0},
        {"one", 1, 1, true, 1, 1},
        {"two", 2, 2, true, 2, 2},
        {"the whole short tail", 16, 16, true, 16, 16},
        {"one past the short tail", 17, 17, true, 17, 17},
        {"many", 40, 40, true, 40, 40},
        {"a count past the end of the data", 3, 1, false, 3, 1},
        {"a damaged count", 0x7fffffff, 2, false, 16, 2},
        {"a damaged count after a long list", 0x7fffffff, 20, false, 20, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<std::uint8_t> bytes = EntryBytes(c.count, c.written, c.complete);
        BinaryArchive archive = test::ReadableArchive(bytes);
        std::unique_ptr<PickOneEntry> entry = ReadPickOneEntry(archive, nullptr, nullptr);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetName(), u"entry_name");
        const EntryDataValueList& values = entry->GetDataValues();
        ASSERT_EQ(values.size(), c.values);
        // Never more room than the bytes could hold (a value takes at least
        // 10) and the short tail.
        EXPECT_LE(values.capacity(), bytes.size() / 10 + 16);
        const std::vector<std::uint8_t> again = EntryBytes(c.written, c.written, false);
        BinaryArchive expected = test::ReadableArchive(again);
        std::unique_ptr<PickOneEntry> reference = ReadPickOneEntry(expected, nullptr, nullptr);
        for (std::size_t i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(i);
            if (i < c.real) {
                EXPECT_EQ(values[i]->GetId(), static_cast<std::int32_t>(100 + i));
                EXPECT_EQ(values[i]->GetText(), reference->GetDataValues()[i]->GetText());
                EXPECT_FALSE(values[i]->GetText().empty());
            } else {
                EXPECT_EQ(values[i]->GetId(), 0);
                EXPECT_TRUE(values[i]->GetText().empty());
            }
        }
        if (c.complete) {
            EXPECT_EQ(entry->GetDisplayText(), u"Display text");
            EXPECT_EQ(archive.Remaining(), 0u);
            // Written back as read (a negative count is written as 0).
            BinaryArchive written;
            entry->Serialize(written);
            const std::vector<std::uint8_t> rewritten(written.Data().begin() + 4 + 8,
                                                      written.Data().end());
            EXPECT_EQ(rewritten, EntryBytes(std::max(c.count, 0), c.written, true));
        } else {
            EXPECT_TRUE(entry->GetDisplayText().empty());
        }
    }
}

}  // namespace
}  // namespace capsdb
