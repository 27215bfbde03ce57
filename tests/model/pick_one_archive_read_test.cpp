// Pick-one items and entries as the model archive reader makes them: the
// rarer entry lists, the forms of the entry tags, and the entry index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/model_storage.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::EntrySpec;
using test::MakeEntry;
using test::MakePickOneItem;
using test::ReadableArchive;

using Bytes = std::vector<std::uint8_t>;

// Appends what the archive writes for an integer.
void PutInt(Bytes& bytes, std::int32_t value) {
    BinaryArchive out;
    out.WriteInt32(value);
    bytes.insert(bytes.end(), out.Data().begin(), out.Data().end());
}
// Appends what the archive writes for a text; with `extraUnits`, a stored
// text that holds them after a 0x0000 unit (a reader stops at that unit).
void PutString(Bytes& bytes, std::u16string_view text, std::u16string_view extraUnits = {}) {
    std::u16string units(text);
    if (!extraUnits.empty()) {
        units.push_back(u'\0');
        units.append(extraUnits);
    }
    BinaryArchive out;
    out.WriteString(units);
    bytes.insert(bytes.end(), out.Data().begin(), out.Data().end());
}

// Entries that have none, one or all of the four rarer lists.
struct RareListsCase {
    const char* label;
    EntrySpec spec;
};

std::vector<RareListsCase> RareListsCases() {
    return {
        {"none", {.name = u"plain", .displayText = u"Plain"}},
        {"option codes", {.name = u"codes", .optionCodes = {7, -2}}},
        {"local option codes", {.name = u"local", .localOptionCodes = {9}}},
        {"function ids", {.name = u"ids", .pluginFunctionIds = {u"fn_a", u"fn_b"}}},
        {"attributes", {.name = u"attrs", .optionAttributes = {{u"k", u"v"}, {u"k2", u""}}}},
        {"custom entry with all",
         {.name = u"+custom1",
          .custom = true,
          .dataValues = {{1, u"value"}},
          .optionCodes = {1},
          .localOptionCodes = {2, 3},
          .pluginFunctionIds = {u"f"},
          .optionAttributes = {{u"a", u"b"}}}},
    };
}

void ExpectListsOf(PickOneEntry& entry, const EntrySpec& spec) {
    EXPECT_EQ(entry.GetName(), spec.name);
    EXPECT_EQ(entry.GetDisplayText(), spec.displayText);
    EXPECT_EQ(entry.GetOptionCodes(), spec.optionCodes);
    EXPECT_EQ(entry.GetLocalOptionCodes(), spec.localOptionCodes);
    EXPECT_EQ(entry.GetPluginFunctionIds(), spec.pluginFunctionIds);
    EXPECT_EQ(entry.GetOptionAttributes(), spec.optionAttributes);
    EXPECT_EQ(entry.HasDataValues(), !spec.dataValues.empty());
}

Bytes WrittenModelOf(const std::vector<RareListsCase>& cases) {
    CapsModel model;
    std::vector<EntrySpec> entries;
    for (const auto& c : cases) entries.push_back(c.spec);
    model.AddItem(MakePickOneItem(
        &model, {.name = u"paper_mediatype", .rawDefault = u"plain", .entries = entries}));
    BinaryArchive written;
    EXPECT_TRUE(WriteModelArchive(model, &written));
    return written.Data();
}

TEST(PickOneArchiveReadTest, RareEntryListsKeepTheirPlacesThroughAModelArchive) {
    const std::vector<RareListsCase> cases = RareListsCases();
    const Bytes bytes = WrittenModelOf(cases);

    // Two models from the same bytes; the first goes while the second is
    // used (the sanitizer build checks that nothing is shared).
    BinaryArchive firstArchive = ReadableArchive(bytes);
    std::unique_ptr<CapsModel> first = ReadModelArchive(&firstArchive, nullptr);
    BinaryArchive secondArchive = ReadableArchive(bytes);
    std::unique_ptr<CapsModel> second = ReadModelArchive(&secondArchive, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first.reset();

    auto* item = dynamic_cast<PickOneItem*>(second->FindItem(u"paper_mediatype"));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->GetEntries().size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        PickOneEntry* entry = item->GetEntries()[i];
        EXPECT_TRUE(ModelStoredObject::IsInStorage(entry));
        EXPECT_EQ(dynamic_cast<CustomPickOneEntry*>(entry) != nullptr, cases[i].spec.custom);
        ExpectListsOf(*entry, cases[i].spec);
    }
    BinaryArchive again;
    WriteModelArchive(*second, &again);
    EXPECT_EQ(again.Data(), bytes);
}

TEST(PickOneArchiveReadTest, EntriesMadeInCodeKeepEveryListAndWriteEmptyOnesAsZeroCounts) {
    CapsModel model;
    for (const auto& c : RareListsCases()) {
        SCOPED_TRACE(c.label);
        std::unique_ptr<PickOneEntry> entry = MakeEntry(&model, c.spec);
        ExpectListsOf(*entry, c.spec);
    }
    // The plain entry without any list, written out by hand.
    std::unique_ptr<PickOneEntry> entry =
        MakeEntry(&model, {.name = u"plain", .displayText = u"Plain"});
    Bytes expected;
    PutString(expected, u"poe");
    PutString(expected, u"plain");
    PutInt(expected, 0);  // rules
    PutInt(expected, 0);  // data values
    PutString(expected, u"Plain");
    for (int list = 0; list < 4; ++list) PutInt(expected, 0);
    BinaryArchive written;
    entry->Serialize(written);
    EXPECT_EQ(written.Data(), expected);
}

TEST(PickOneArchiveReadTest, CountsThatGiveNoElementLeaveTheRareListsEmpty) {
    // Negative and zero counts in every mix: the entry reads with none of
    // the lists and writes them back as four counts of 0.
    struct Case {
        const char* label;
        std::int32_t counts[4];
    };
    const Case cases[] = {
        {"negative option codes", {-1, 0, 0, 0}},
        {"negative attributes", {0, 0, 0, -7}},
        {"all negative", {-1, -2, -3, INT32_MIN}},
    };
    CapsModel model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes;
        PutString(bytes, u"a4");
        PutInt(bytes, 0);
        PutInt(bytes, 0);
        PutString(bytes, u"A4");
        for (std::int32_t count : c.counts) PutInt(bytes, count);
        PutInt(bytes, 0x5A5A5A5A);  // what follows the entry
        BinaryArchive archive = ReadableArchive(bytes);
        std::unique_ptr<PickOneEntry> read = ReadPickOneEntry(archive, &model, nullptr);
        ExpectListsOf(*read, {.name = u"a4", .displayText = u"A4"});
        std::int32_t trailer = 0;
        EXPECT_TRUE(archive.ReadInt32(trailer));
        EXPECT_EQ(trailer, 0x5A5A5A5A);

        BinaryArchive written;
        read->Serialize(written);
        const Bytes& out = written.Data();
        ASSERT_GE(out.size(), 16u);
        EXPECT_EQ(Bytes(out.end() - 16, out.end()), Bytes(16, 0));
    }
}

// The bytes of a pick-one item (after its type tag) with the given entries,
// each as its tag's bytes and its body; a trailer follows the item.
Bytes ItemWithEntries(const std::vector<Bytes>& entries) {
    CapsModel model;
    std::unique_ptr<PickOneItem> empty =
        MakePickOneItem(&model, {.name = u"tags", .rawDefault = u"first"});
    BinaryArchive written;
    empty->Serialize(written);
    Bytes tag;
    PutString(tag, u"pickone");
    // Without the type tag and without the entry count 0 at the end.
    Bytes bytes(written.Data().begin() + static_cast<std::ptrdiff_t>(tag.size()),
                written.Data().end() - 4);
    PutInt(bytes, static_cast<std::int32_t>(entries.size()));
    for (const Bytes& entry : entries) bytes.insert(bytes.end(), entry.begin(), entry.end());
    PutInt(bytes, 0x5A5A5A5A);
    return bytes;
}

std::u16string Wide(const char* ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// An entry's body (everything after its tag): only a name.
Bytes EntryBody(std::u16string_view name) {
    Bytes body;
    PutString(body, name);
    PutInt(body, 0);
    PutInt(body, 0);
    PutString(body, u"");
    for (int list = 0; list < 4; ++list) PutInt(body, 0);
    return body;
}

TEST(PickOneArchiveReadTest, EveryStoredFormOfAnEntryTagIsReadAsBefore) {
    struct Case {
        const char* label;
        std::u16string tag;
        std::u16string extraUnits;  // inside the count, after the closing unit
        bool custom;
    };
    const Case cases[] = {
        {"plain tag as written", u"poe", u"", false},
        {"plain tag with a longer count", u"poe", std::u16string(1, u'\0'), false},
        {"plain tag with units after its end", u"poe", u"xy", false},
        {"custom tag", u"ariaspoe", u"", true},
        {"custom tag with units after its end", u"ariaspoe", u"z", true},
        {"unknown tag", u"pox", u"", false},
        {"longer tag beginning with the plain one", u"poem", u"", false},
        {"empty tag", u"", u"", false},
    };
    std::vector<Bytes> entries;
    for (const Case& c : cases) {
        Bytes entry;
        PutString(entry, c.tag, c.extraUnits);
        const Bytes body = EntryBody(Wide(c.label));
        entry.insert(entry.end(), body.begin(), body.end());
        if (c.custom) PutString(entry, u"1");  // the custom text
        entries.push_back(std::move(entry));
    }
    CapsModel model;
    BinaryArchive archive = ReadableArchive(ItemWithEntries(entries));
    std::unique_ptr<PickOneItem> item = ReadPickOneItem(archive, &model, nullptr, nullptr);
    std::int32_t trailer = 0;
    EXPECT_TRUE(archive.ReadInt32(trailer));
    EXPECT_EQ(trailer, 0x5A5A5A5A);
    const std::vector<PickOneEntry*> read = item->GetEntries();
    ASSERT_EQ(read.size(), std::size(cases));
    for (std::size_t i = 0; i < read.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(read[i]->GetName(), Wide(cases[i].label));
        EXPECT_EQ(dynamic_cast<CustomPickOneEntry*>(read[i]) != nullptr, cases[i].custom);
    }
}

TEST(PickOneArchiveReadTest, EntriesAreFoundByTheirWholeNameInSmallAndLargeItems) {
    // Names that share their first four units, that are prefixes of each
    // other, that hold a 0x0000 unit, and units above 0x7FFF (ordered as
    // unsigned code units); "abcdX" twice (the first is found).
    const std::vector<std::u16string> names = {u"abcdX",
                                               u"abcd",
                                               u"abcdA",
                                               u"ab",
                                               std::u16string(u"ab\0", 3),
                                               u"\xFFFF",
                                               u"\x8000",
                                               std::u16string(u"\x8000"
                                                              u"a"),
                                               u"a",
                                               u"",
                                               u"abcdX",
                                               u"zz",
                                               u"abcdXY"};
    const std::vector<std::u16string> absent = {
        u"abc", u"abcdY", u"abcdXZ", std::u16string(u"ab\0\0", 4), u"\x7FFF", u"b", u"zzz"};
    struct Case {
        const char* label;
        int fillers;  // more entries, in falling order, before the names
    };
    for (const Case& c : {Case{"few entries", 0}, Case{"many entries", 80}}) {
        SCOPED_TRACE(c.label);
        std::vector<EntrySpec> entries;
        for (int i = c.fillers; i > 0; --i) {
            entries.push_back({.name = Wide(("filler" + std::to_string(i)).c_str())});
        }
        for (const auto& name : names) entries.push_back({.name = name});
        CapsModel model;
        std::unique_ptr<PickOneItem> item =
            MakePickOneItem(&model, {.name = u"index", .rawDefault = u"a", .entries = entries});
        const std::vector<PickOneEntry*> listed = item->GetEntries();
        for (std::size_t i = 0; i < listed.size(); ++i) {
            // The first entry of each name is the one found.
            std::size_t first = 0;
            while (listed[first]->GetName() != listed[i]->GetName()) ++first;
            EXPECT_EQ(item->FindEntry(listed[i]->GetName()), listed[first]) << i;
        }
        for (const auto& name : absent) {
            EXPECT_EQ(item->FindEntry(name), nullptr) << name.size();
        }
    }
}

TEST(PickOneArchiveReadTest, EveryStoredKindIsKeptAndTheDeviceKindStillSelectsByCodes) {
    struct Case {
        const char* label;
        std::u16string kind;
        std::u16string extraUnits;  // inside the count, after the closing unit
        std::u16string expected;
    };
    const Case cases[] = {
        {"no option", u"nooption", u"", u"nooption"},
        {"device", u"device", u"", u"device"},
        {"plug-in", u"plugin", u"", u"plugin"},
        {"device with units after its end", u"device", u"xy", u"device"},
        {"longer text beginning with device", u"devicex", u"", u"devicex"},
        {"empty", u"", u"", u""},
        {"long unknown kind", u"a_kind_longer_than_any_short_text", u"",
         u"a_kind_longer_than_any_short_text"},
    };
    CapsModel model;
    std::unique_ptr<PickOneItem> made = MakePickOneItem(
        &model, {.name = u"tray",
                 .rawDefault = u"e2",
                 .entries = {{.name = u"e1", .optionCodes = {5}}, {.name = u"e2"}}});
    ASSERT_EQ(made->GetKind(), u"nooption");
    BinaryArchive written;
    made->Serialize(written);
    Bytes tag;
    PutString(tag, u"pickone");
    const Bytes item(written.Data().begin() + static_cast<std::ptrdiff_t>(tag.size()),
                     written.Data().end());
    Bytes storedKind;
    PutString(storedKind, u"nooption");
    const auto at = std::search(item.begin(), item.end(), storedKind.begin(), storedKind.end());
    ASSERT_NE(at, item.end());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bytes(item.begin(), at);
        PutString(bytes, c.kind, c.extraUnits);
        bytes.insert(bytes.end(), at + static_cast<std::ptrdiff_t>(storedKind.size()), item.end());
        BinaryArchive archive = ReadableArchive(bytes);
        std::unique_ptr<PickOneItem> read = ReadPickOneItem(archive, &model, nullptr, nullptr);
        EXPECT_EQ(read->GetKind(), c.expected);
        EXPECT_EQ(archive.Remaining(), 0u);

        // Written back with the kind's text as read.
        Bytes expected(item.begin(), at);
        PutString(expected, c.expected);
        expected.insert(expected.end(), at + static_cast<std::ptrdiff_t>(storedKind.size()),
                        item.end());
        BinaryArchive again;
        read->Serialize(again);
        EXPECT_EQ(Bytes(again.Data().begin() + static_cast<std::ptrdiff_t>(tag.size()),
                        again.Data().end()),
                  expected);

        // Only an item of the device kind takes the entry that meets the codes.
        read->ApplyDeviceCodes(u"option", {5});
        EXPECT_EQ(read->GetCurrentValue(), c.expected == u"device" ? u"e1" : u"e2");
    }
}

// The archive's skips that these readers use never look past the read limit,
// also where the data goes on behind it, and change nothing when they fail.
TEST(ArchiveSkipTest, SkipsMatchOnlyWhatLiesBeforeTheReadLimit) {
    constexpr auto kStoredPoe = StoredStringForm(u"poe");
    Bytes poe;
    PutString(poe, u"poe");
    ASSERT_EQ(Bytes(kStoredPoe.begin(), kStoredPoe.end()), poe);

    struct Case {
        const char* label;
        Bytes readable;   // up to the read limit
        Bytes behind;     // data behind the read limit
        bool zeroCounts;  // SkipZeroInt32s(4) moves on
        bool plainTag;    // SkipBytesEqualTo(the stored "poe") moves on
    };
    const Case cases[] = {
        {"four zero counts", Bytes(16, 0), {}, true, false},
        {"four zero counts and more", Bytes(20, 0), {}, true, false},
        {"three zero counts before the limit", Bytes(12, 0), Bytes(4, 0), false, false},
        {"a count of 1 among zeros",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0},
         {},
         false,
         false},
        {"a count with only its high byte set",
         {0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0},
         {},
         false,
         false},
        {"the plain tag", poe, {}, false, true},
        {"the plain tag cut by the limit", Bytes(poe.begin(), poe.end() - 1), {0}, false, false},
        {"another tag of the same length",
         {8, 0, 0, 0, 'p', 0, 'o', 0, 'x', 0, 0, 0},
         {},
         false,
         false},
        {"nothing", {}, Bytes(16, 0), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (bool zeroCounts : {true, false}) {
            BinaryArchive archive = ReadableArchive(c.readable);
            // Written after loading: behind the read limit.
            for (std::uint8_t byte : c.behind) archive.WriteByte(byte);
            const bool moved =
                zeroCounts ? archive.SkipZeroInt32s(4) : archive.SkipBytesEqualTo(kStoredPoe);
            const bool expected = zeroCounts ? c.zeroCounts : c.plainTag;
            EXPECT_EQ(moved, expected) << zeroCounts;
            EXPECT_EQ(archive.ReadPosition(), expected ? (zeroCounts ? 16u : poe.size()) : 0u);
        }
    }
}

}  // namespace
}  // namespace capsdb
