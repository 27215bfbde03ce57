// Data values read from an archive, in model storage and on the heap: the
// text comes out whole at every length, and a value cut short by the end of
// the data keeps what it has without reading past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/model_storage.h"
#include "capsdb/model/pick_one_entry.h"

namespace capsdb {
namespace {

BinaryArchive Loaded(const std::vector<std::uint8_t>& raw) {
    BinaryArchive archive;
    std::vector<std::uint8_t> packed;
    EXPECT_TRUE(PackBuffer(raw.data(), static_cast<std::uint32_t>(raw.size()), &packed));
    EXPECT_TRUE(archive.LoadPacked(packed));
    return archive;
}

TEST(EntryDataValueRead, TextsOfEveryLengthAroundTheShortOnesReadBack) {
    for (bool inStorage : {false, true}) {
        // Written one after another, so that the last ones lie near the end
        // of the data and the others have more data behind them.
        std::vector<std::u16string> texts;
        BinaryArchive writer;
        for (std::int32_t length = 0; length <= 18; ++length) {
            std::u16string text;
            for (std::int32_t i = 0; i < length; ++i) text += static_cast<char16_t>(u'0' + i % 10);
            texts.push_back(text);
            EntryDataValue(1000 + length, text).Serialize(writer);
        }
        ModelStorage storage;
        BinaryArchive reader = Loaded(writer.Data());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(::testing::Message()
                         << "text of " << i << " units, in storage " << inStorage);
            std::unique_ptr<EntryDataValue> value =
                ReadEntryDataValue(reader, inStorage ? &storage : nullptr);
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(value->GetId(), static_cast<std::int32_t>(1000 + i));
            EXPECT_EQ(value->GetText(), texts[i]);
        }
        EXPECT_EQ(reader.Remaining(), 0u);
    }
}

TEST(EntryDataValueRead, ValueCutShortKeepsWhatItHas) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> raw;
        std::int32_t id;
        std::u16string text;
        std::uint32_t position;
    };
    const Case cases[] = {
        {"nothing", {}, 0, u"", 0},
        {"an id only", {7, 0, 0, 0}, 7, u"", 4},
        {"an id and a count only", {7, 0, 0, 0, 2, 0, 0, 0}, 7, u"", 4},
        {"a count beyond the data", {7, 0, 0, 0, 40, 0, 0, 0, 0x61, 0}, 7, u"", 8},
        {"a text without its 0x0000 unit",
         {7, 0, 0, 0, 4, 0, 0, 0, 0x61, 0, 0x62, 0},
         7,
         u"ab",
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryArchive archive = Loaded(c.raw.empty() ? std::vector<std::uint8_t>{0} : c.raw);
        if (c.raw.empty()) {
            std::uint8_t byte = 0;
            ASSERT_TRUE(archive.ReadByte(byte));  // nothing left to read
        }
        ModelStorage storage;
        std::unique_ptr<EntryDataValue> value = ReadEntryDataValue(archive, &storage);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->GetId(), c.id);
        EXPECT_EQ(value->GetText(), c.text);
        EXPECT_EQ(archive.ReadPosition(), c.position + (c.raw.empty() ? 1u : 0u));
    }
}

}  // namespace
}  // namespace capsdb
