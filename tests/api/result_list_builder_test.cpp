/*
 * Tests the builders that turn item snapshots, static item info, name lists and data items into
 * tagged C records linked by pointers. Each record is read back as raw bytes at fixed offsets, the
 * way a host would read it. Replaced global allocation operators count the blocks still alive,
 * catch new/delete mismatches and make a chosen allocation fail. Each test can then check that
 * ReleaseResultList frees everything and that a failed build leaves nothing behind. Fixture
 * helpers assemble ItemInfo snapshots with rules, conditions and entries, and the one-block
 * builders are compared with the linked builders through a text dump.
 */
#include "capsdb/capsdb_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/api/item_node_block.h"
#include "capsdb/api/result_list_builder.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/string_item.h"
#include "tests/api/item_node_dump.h"
#include "tests/support/model_builders.h"

// ---- Allocation probe ---------------------------------------------------------
//
// This test program replaces the global allocation operators so that every
// block remembers whether it came from new or new[] and whether it was made
// while a probe was running. A probe then tells how many of its blocks are
// still alive, how many were freed with the wrong operator, and can make the
// n-th allocation fail. Fresh blocks are filled with a non-zero pattern so
// that padding the builders forget to clear shows in every build.

namespace {

// Sits in front of every block; alignas(16) and the static_assert keep the pointer handed out
// after it 16-byte aligned, so callers of operator new get suitably aligned memory.
struct alignas(16) BlockHeader {
    std::uint32_t kind;     // 1: new, 2: new[]
    std::uint32_t tracked;  // made while a probe was running
};
static_assert(sizeof(BlockHeader) == 16);

// Probe state is global and atomic because the allocation operators have no other context;
// AllocationProbe writes these values, and AllocateBlock and ReleaseBlock read and update them.
std::atomic<bool> gTracking{false};
std::atomic<long> gLive{0};
std::atomic<long> gMismatches{0};
// Tracked allocations still allowed before one throws: -1 means never, 0 means the next tracked
// allocation throws.
std::atomic<long> gFailAfter{-1};
// Counts injected failures, so a test can tell an injected bad_alloc apart from a run where none
// was raised.
std::atomic<long> gInjected{0};

// Only tracked allocations count gFailAfter down. With 2, the first two tracked allocations
// succeed and the third throws. Once the count reaches zero it stays there, so every later tracked
// allocation also fails until Stop. Untracked allocations never fail.
void* AllocateBlock(std::size_t size, std::uint32_t kind) {
    const bool tracked = gTracking.load();
    if (tracked) {
        const long failAfter = gFailAfter.load();
        if (failAfter == 0) {
            ++gInjected;
            throw std::bad_alloc();
        }
        if (failAfter > 0) {
            gFailAfter.store(failAfter - 1);
        }
    }
    // malloc rather than new keeps this from recursing into the replaced operators; the caller
    // gets the bytes just after the header.
    auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (header == nullptr) {
        throw std::bad_alloc();
    }
    header->kind = kind;
    // Whether a block is counted is fixed when it is made, so freeing a block made outside a probe
    // never lowers gLive.
    header->tracked = tracked ? 1 : 0;
    if (tracked) {
        ++gLive;
    }
    // Any byte a builder leaves unwritten keeps this non-zero fill, which is what ExpectRecord's
    // padding checks detect.
    std::memset(header + 1, 0xA5, size);
    return header + 1;
}

// Null is ignored, as deleting null must be. The kind stored at allocation is compared with the
// operator now freeing it, so new[] released by delete counts as a mismatch; the block is still
// freed.
void ReleaseBlock(void* block, std::uint32_t kind) {
    if (block == nullptr) {
        return;
    }
    // Steps back over the header that AllocateBlock placed in front of the returned pointer.
    auto* header = static_cast<BlockHeader*>(block) - 1;
    if (header->kind != kind) {
        ++gMismatches;
    }
    if (header->tracked != 0) {
        --gLive;
    }
    std::free(header);
}

}  // namespace

// Every form of new routes through AllocateBlock, so no allocation escapes the header; the nothrow
// forms turn any throw, injected failures included, into null.
void* operator new(std::size_t size) { return AllocateBlock(size, 1); }
void* operator new[](std::size_t size) { return AllocateBlock(size, 2); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateBlock(size, 1);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return AllocateBlock(size, 2);
    } catch (...) {
        return nullptr;
    }
}
// Every form of delete routes through ReleaseBlock; the sized forms ignore the size because the
// header already holds what the check needs.
void operator delete(void* block) noexcept { ReleaseBlock(block, 1); }
void operator delete[](void* block) noexcept { ReleaseBlock(block, 2); }
void operator delete(void* block, std::size_t) noexcept { ReleaseBlock(block, 1); }
void operator delete[](void* block, std::size_t) noexcept { ReleaseBlock(block, 2); }
void operator delete(void* block, const std::nothrow_t&) noexcept { ReleaseBlock(block, 1); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { ReleaseBlock(block, 2); }

namespace capsdb {
namespace {

// Counts the blocks made and freed between its construction and Stop().
class AllocationProbe {
public:
    // Resets every counter before tracking starts, so each probe counts from zero; because the
    // state is global, only one probe can be meaningful at a time.
    explicit AllocationProbe(long failAfter = -1) {
        gLive = 0;
        gMismatches = 0;
        gFailAfter = failAfter;
        gInjected = 0;
        gTracking = true;
    }
    ~AllocationProbe() { Stop(); }
    AllocationProbe(const AllocationProbe&) = delete;
    AllocationProbe& operator=(const AllocationProbe&) = delete;

    // Counters stay readable after Stop. Resetting gFailAfter keeps a later Resume or probe from
    // inheriting a pending failure.
    void Stop() {
        gTracking = false;
        gFailAfter = -1;
    }
    // Blocks that the test itself makes while it reads a list are not
    // counted.
    void Pause() { gTracking = false; }
    // Counters are not reset, so blocks made while paused are untracked and never affect Live,
    // even when freed later.
    void Resume() { gTracking = true; }
    long Live() const { return gLive.load(); }
    long Mismatches() const { return gMismatches.load(); }
    // True when the planned allocation failure was raised.
    bool FailureRaised() const { return gInjected.load() != 0; }
};

// ---- Reading records as the host does: bytes at offsets -----------------------

template <class T>
T At(const void* record, std::size_t offset) {
    // memcpy reads the value without assuming alignment or the record's real type; T must be
    // trivially copyable.
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof(T));
    return value;
}

const void* PointerAt(const void* record, std::size_t offset) {
    return At<const void*>(record, offset);
}

// The text at offset; "<null>" for a null pointer.
std::u16string TextAt(const void* record, std::size_t offset) {
    // Texts are null-terminated char16_t strings owned by the record; the returned u16string is a
    // copy up to the terminator.
    const auto* text = At<const char16_t*>(record, offset);
    return text == nullptr ? u"<null>" : std::u16string(text);
}

// The tag is the first four bytes in memory order, which is how every tag is compared below.
std::string TagOf(const void* record) { return std::string(static_cast<const char*>(record), 4); }

// Checks the tag and that every padding byte (offset, width) is zero.
void ExpectRecord(const void* record, const char* tag,
                  std::vector<std::pair<std::size_t, std::size_t>> padding) {
    // ASSERT_NE returns only from this helper, so a null record skips the byte checks and the
    // caller continues.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(TagOf(record), tag);
    const auto* bytes = static_cast<const unsigned char*>(record);
    for (const auto& [offset, width] : padding) {
        for (std::size_t i = offset; i < offset + width; ++i) {
            EXPECT_EQ(bytes[i], 0) << tag << " padding byte " << i;
        }
    }
}

// The texts of a DTVL list, checking each record on the way.
std::vector<std::u16string> DataValueTexts(const void* head) {
    std::vector<std::u16string> texts;
    // Every list record keeps its next pointer at offset 8, after the 4-byte tag and 4 padding
    // bytes; the walk stops at null.
    for (const void* node = head; node != nullptr; node = PointerAt(node, 8)) {
        ExpectRecord(node, "DTVL", {{4, 4}});
        texts.push_back(TextAt(node, 16));
    }
    return texts;
}

// A CNDL list as "item op value" lines.
std::vector<std::u16string> ConditionLines(const void* head) {
    std::vector<std::u16string> lines;
    for (const void* node = head; node != nullptr; node = PointerAt(node, 8)) {
        ExpectRecord(node, "CNDL", {{4, 4}});
        // CNDL keeps the item at 16, the value at 24 and the operator at 32, so the offsets are
        // read out of order to print "item op value".
        lines.push_back(TextAt(node, 16) + u" " + TextAt(node, 32) + u" " + TextAt(node, 24));
    }
    return lines;
}

// ---- Snapshot fixtures ----------------------------------------------------------

std::shared_ptr<ConditionInfo> Condition(std::u16string item, std::u16string op,
                                         std::u16string value) {
    // ConditionInfo takes item, value, operator, while this helper takes the operator before the
    // value so fixtures read like the printed line.
    return std::make_shared<ConditionInfo>(std::move(item), std::move(value), std::move(op));
}

std::shared_ptr<ConstraintInfo> Rule(bool held,
                                     std::vector<std::shared_ptr<ConditionInfo>> conditions,
                                     std::u16string fixValue = u"") {
    auto rule = std::make_shared<ConstraintInfo>();
    rule->held = held;
    rule->conditions = std::move(conditions);
    // The fixvalue text goes in text; the empty default means the rule has none.
    rule->text = std::move(fixValue);
    return rule;
}

// Display text and data values come from the name: "plain" gives "Show plain", "plain-1" and
// "plain-2".
std::shared_ptr<EntryInfo> Entry(std::u16string name, bool unavailable,
                                 ConstraintInfoList rules = {}) {
    auto entry = std::make_shared<EntryInfo>();
    entry->entryName = name;
    entry->displayText = u"Show " + name;
    entry->unavailable = unavailable;
    entry->dataValueTexts = {name + u"-1", name + u"-2"};
    entry->constraints = std::move(rules);
    return entry;
}

// Name, current and saved value are the same for every fixture, so tests differ only in type name
// and type data.
std::shared_ptr<ItemInfo> Info(std::u16string typeName, std::unique_ptr<ItemTypeData> typeData) {
    auto info = std::make_shared<ItemInfo>();
    info->name = u"mediatype";
    info->currentValue = u"plain";
    info->savedValue = u"thick";
    info->typeName = std::move(typeName);
    info->typeData = std::move(typeData);
    return info;
}

std::unique_ptr<EntryInfoList> Entries(std::vector<std::shared_ptr<EntryInfo>> entries) {
    auto list = std::make_unique<EntryInfoList>();
    list->entries = std::move(entries);
    return list;
}

// A pick-one item info with every field set and two entries, one locked out
// (and with the third flag, which only plug-in items set).
std::shared_ptr<ItemInfo> FullPickOneInfo() {
    auto locked = Entry(u"glossy", false);
    locked->locked = true;
    locked->thirdFlag = true;
    auto info =
        Info(u"pickone",
             Entries({Entry(u"plain", false, {Rule(false, {Condition(u"duplex", u"==", u"on")})}),
                      locked}));
    // Every flag is set so each shows as 1 at its offset.
    info->ruleActive = true;
    info->valueFixed = true;
    info->hidden = true;
    info->entryCount = 2;
    info->readOnlyMark = true;
    info->rules = {
        Rule(true, {Condition(u"duplex", u"==", u"on"), Condition(u"staple", u"!=", u"none")},
             u"plain"),
        Rule(false, {Condition(u"booklet", u"is", u"nothing")})};
    return info;
}

// ---- Layout and contents ------------------------------------------------------------

TEST(ResultListTagsTest, EachTagHoldsItsLettersInReadingOrder) {
    // Each tag constant, viewed as bytes in memory, must spell its four letters in reading order.
    const std::vector<std::pair<std::uint32_t, const char*>> tags = {
        {CDB_TAG_NAME, "NAME"}, {CDB_TAG_ITEM, "ITEM"}, {CDB_TAG_ITIN, "ITIN"},
        {CDB_TAG_DTIT, "DTIT"}, {CDB_TAG_DTIN, "DTIN"}, {CDB_TAG_POEI, "POEI"},
        {CDB_TAG_DTVL, "DTVL"}, {CDB_TAG_CSRL, "CSRL"}, {CDB_TAG_CNDL, "CNDL"},
        {CDB_TAG_PICK, "PICK"}, {CDB_TAG_STRN, "STRN"}, {CDB_TAG_TABL, "TABL"},
        {CDB_TAG_RANG, "RANG"}};
    for (const auto& [tag, letters] : tags) {
        SCOPED_TRACE(letters);
        EXPECT_EQ(TagOf(&tag), letters);
    }
    // Besides the byte order checked in the loop, the numeric value of one tag is pinned as well.
    EXPECT_EQ(CDB_TAG_NAME, 0x454D414Eu);
}

TEST(ItemNodeTest, PickOneItemCarriesEveryFieldAtItsOffset) {
    const auto info = FullPickOneInfo();
    // The probe starts after the fixture is built, so only the builder's blocks are counted.
    AllocationProbe probe;
    ItemNode* item = BuildItemNode(info);
    // Paused so that the strings made while reading the record are not counted as live.
    probe.Pause();
    ASSERT_NE(item, nullptr);

    // ITEM padding sits at 4..8 and 52..56; the other bytes up to 80 are texts, flags, the type
    // data pointer and the entry count.
    ExpectRecord(item, "ITEM", {{4, 4}, {52, 4}});
    EXPECT_EQ(TextAt(item, 8), u"mediatype");
    EXPECT_EQ(TextAt(item, 16), u"") << "the second text is an empty text, not null";
    EXPECT_EQ(TextAt(item, 24), u"plain");
    EXPECT_EQ(TextAt(item, 32), u"thick");
    EXPECT_EQ(At<std::uint32_t>(item, 40), 1u);
    EXPECT_EQ(At<std::uint32_t>(item, 44), 1u);
    EXPECT_EQ(At<std::uint32_t>(item, 48), 1u);
    EXPECT_EQ(TextAt(item, 56), u"pickone");
    // The entry count of 2 comes from info->entryCount.
    EXPECT_EQ(At<std::int32_t>(item, 72), 2);
    EXPECT_EQ(At<std::uint32_t>(item, 76), 1u);

    // The item's rules: held flag, conditions in order, the fixvalue text
    // only where the rule has one.
    const void* rule = PointerAt(item, 80);
    // CSRL layout: next at 8, held flag at 16, padding at 20, condition list at 24, fixvalue text
    // at 32.
    ExpectRecord(rule, "CSRL", {{4, 4}, {20, 4}});
    EXPECT_EQ(At<std::uint32_t>(rule, 16), 1u);
    EXPECT_EQ(ConditionLines(PointerAt(rule, 24)),
              (std::vector<std::u16string>{u"duplex == on", u"staple != none"}));
    EXPECT_EQ(TextAt(rule, 32), u"plain");
    rule = PointerAt(rule, 8);
    ExpectRecord(rule, "CSRL", {{4, 4}, {20, 4}});
    EXPECT_EQ(At<std::uint32_t>(rule, 16), 0u);
    EXPECT_EQ(ConditionLines(PointerAt(rule, 24)),
              (std::vector<std::u16string>{u"booklet is nothing"}));
    // The second rule was given no fixvalue, so its text pointer is null rather than an empty
    // text.
    EXPECT_EQ(PointerAt(rule, 32), nullptr);
    EXPECT_EQ(PointerAt(rule, 8), nullptr);

    // The entries in order, with their flags, data values and rules.
    const void* pick = PointerAt(item, 64);
    // PICK layout: next at 8, name at 16, display text at 24, three flags at 32..44, padding at
    // 44, data values at 48, rules at 56.
    ExpectRecord(pick, "PICK", {{4, 4}, {44, 4}});
    EXPECT_EQ(TextAt(pick, 16), u"plain");
    EXPECT_EQ(TextAt(pick, 24), u"Show plain");
    EXPECT_EQ(At<std::uint32_t>(pick, 32), 0u);
    EXPECT_EQ(At<std::uint32_t>(pick, 36), 0u);
    EXPECT_EQ(At<std::uint32_t>(pick, 40), 0u);
    EXPECT_EQ(DataValueTexts(PointerAt(pick, 48)),
              (std::vector<std::u16string>{u"plain-1", u"plain-2"}));
    const void* entryRule = PointerAt(pick, 56);
    ExpectRecord(entryRule, "CSRL", {{4, 4}, {20, 4}});
    EXPECT_EQ(ConditionLines(PointerAt(entryRule, 24)),
              (std::vector<std::u16string>{u"duplex == on"}));
    pick = PointerAt(pick, 8);
    ExpectRecord(pick, "PICK", {{4, 4}, {44, 4}});
    EXPECT_EQ(TextAt(pick, 16), u"glossy");
    EXPECT_EQ(At<std::uint32_t>(pick, 36), 1u);
    // The locked entry has no rules, so its rule pointer is null, and as the last entry its next
    // pointer is null.
    EXPECT_EQ(PointerAt(pick, 56), nullptr);
    EXPECT_EQ(PointerAt(pick, 8), nullptr);

    probe.Resume();
    // The one-block build of the same info must dump identically; dumping is done while paused
    // because it allocates strings.
    ItemNode* block = BuildItemNodeBlock(info);
    probe.Pause();
    EXPECT_EQ(test::DumpItemNode(block), test::DumpItemNode(item));
    probe.Resume();
    // Live 0 after both releases shows that each freed all it made; Mismatches 0 shows that each
    // block was freed with its matching operator.
    ReleaseResultList(block);
    ReleaseResultList(item);
    probe.Stop();
    EXPECT_EQ(probe.Live(), 0);
    EXPECT_EQ(probe.Mismatches(), 0);
}

TEST(ItemNodeTest, FormatRecordsCarryTheLimitAtTheirOffsets) {
    {
        SCOPED_TRACE("range");
        AllocationProbe probe;
        // RANG has no padding: the tag is followed directly by four ints, in the order given to
        // RangeInfo.
        ItemNode* item = BuildItemNode(Info(u"range", std::make_unique<RangeInfo>(-5, 300, 7, 10)));
        ASSERT_NE(item, nullptr);
        const void* range = PointerAt(item, 64);
        ExpectRecord(range, "RANG", {});
        EXPECT_EQ(At<std::int32_t>(range, 4), -5);
        EXPECT_EQ(At<std::int32_t>(range, 8), 300);
        EXPECT_EQ(At<std::int32_t>(range, 12), 7);
        EXPECT_EQ(At<std::int32_t>(range, 16), 10);
        ReleaseResultList(item);
        EXPECT_EQ(probe.Live(), 0);
    }
    {
        SCOPED_TRACE("string");
        AllocationProbe probe;
        ItemNode* item = BuildItemNode(Info(
            u"string", std::make_unique<StringLimitInfo>(1, 63, u"alphanumeric;0x20", 1, 1, 1)));
        ASSERT_NE(item, nullptr);
        const void* format = PointerAt(item, 64);
        ExpectRecord(format, "STRN", {{12, 4}, {36, 4}});
        EXPECT_EQ(At<std::int32_t>(format, 4), 1);
        EXPECT_EQ(At<std::int32_t>(format, 8), 63);
        EXPECT_EQ(TextAt(format, 16), u"alphanumeric;0x20");
        EXPECT_EQ(At<std::uint32_t>(format, 24), 1u);
        EXPECT_EQ(At<std::uint32_t>(format, 28), 1u);
        EXPECT_EQ(At<std::uint32_t>(format, 32), 1u);
        ReleaseResultList(item);
        EXPECT_EQ(probe.Live(), 0);
    }
    {
        SCOPED_TRACE("table");
        AllocationProbe probe;
        ItemNode* item = BuildItemNode(
            Info(u"table", std::make_unique<StringLimitInfo>(0, 20, u"from:to\\cpage;", 1, 0, 0)));
        ASSERT_NE(item, nullptr);
        const void* format = PointerAt(item, 64);
        ExpectRecord(format, "TABL", {{4, 4}, {28, 4}});
        EXPECT_EQ(TextAt(format, 8), u"from:to\\cpage;");
        EXPECT_EQ(At<std::int32_t>(format, 16), 0);
        EXPECT_EQ(At<std::int32_t>(format, 20), 20);
        EXPECT_EQ(At<std::uint32_t>(format, 24), 1u);
        ReleaseResultList(item);
        EXPECT_EQ(probe.Live(), 0);
        EXPECT_EQ(probe.Mismatches(), 0);
    }
}

// The type data is chosen by the exact type name, and the four kinds that
// have type data fail without it (or with type data of another kind).
TEST(ItemNodeTest, TypeDataFollowsTheExactTypeName) {
    struct Case {
        const char* label;
        std::u16string typeName;
        std::function<std::unique_ptr<ItemTypeData>()> typeData;
        // The three outcomes are a record with this tag, an item whose type data pointer is null,
        // and no item at all.
        const char* expectedTag;  // "" for null type data, nullptr for no record
    };
    const auto none = [] { return std::unique_ptr<ItemTypeData>(); };
    const auto range = [] { return std::make_unique<RangeInfo>(1, 2, 1, 1); };
    const auto limit = [] { return std::make_unique<StringLimitInfo>(0, 9, u"nocheck", 0, 0, 0); };
    const auto entries = [] { return Entries({Entry(u"a", false)}); };
    // The names are matched exactly and case by case. "Range" and "stringx" still give an item,
    // only without type data, while a known name with missing or wrong-kind data makes the whole
    // build null.
    const std::vector<Case> cases = {
        {"pickone", u"pickone", entries, "PICK"},
        {"range", u"range", range, "RANG"},
        {"string", u"string", limit, "STRN"},
        {"table", u"table", limit, "TABL"},
        {"storage item", u"attribute", none, ""},
        {"other name with data", u"Range", range, ""},
        {"name with a longer tail", u"stringx", limit, ""},
        {"pickone without entries", u"pickone", none, nullptr},
        {"range without range", u"range", none, nullptr},
        {"string without limit", u"string", none, nullptr},
        {"table without limit", u"table", none, nullptr},
        {"string with a range", u"string", range, nullptr},
        {"range with a limit", u"range", limit, nullptr},
        {"pickone with a limit", u"pickone", limit, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto info = Info(c.typeName, c.typeData());
        // A rule with a fixvalue is added to every case, so the dump comparison covers rule lists
        // too.
        info->rules = {Rule(true, {Condition(u"x", u"==", u"y")}, u"v")};
        // One probe covers both builds, so Live 0 at the end means both the linked and the
        // one-block record were fully released.
        AllocationProbe probe;
        ItemNode* item = BuildItemNode(info);
        // The same record in one block.
        ItemNode* block = BuildItemNodeBlock(info);
        probe.Pause();
        EXPECT_EQ(test::DumpItemNode(block), test::DumpItemNode(item));
        probe.Resume();
        // Released before the branch; in the null cases the block is null too, and releasing null
        // does nothing.
        ReleaseResultList(block);
        if (c.expectedTag == nullptr) {
            EXPECT_EQ(item, nullptr);
        } else {
            ASSERT_NE(item, nullptr);
            const void* typeData = PointerAt(item, 64);
            if (*c.expectedTag == '\0') {
                EXPECT_EQ(typeData, nullptr);
            } else {
                ASSERT_NE(typeData, nullptr);
                EXPECT_EQ(TagOf(typeData), c.expectedTag);
            }
            ReleaseResultList(item);
        }
        probe.Stop();
        EXPECT_EQ(probe.Live(), 0);
        EXPECT_EQ(probe.Mismatches(), 0);
    }
    // A null info gives null from both builders; this runs outside any probe.
    EXPECT_EQ(BuildItemNode(nullptr), nullptr);
    EXPECT_EQ(BuildItemNodeBlock(nullptr), nullptr);
}

// Conditions on generated inner items are dropped from an entry's rules, and
// an unavailable entry with a rule left without conditions is not listed.
TEST(ItemNodeTest, EntriesBarredOnlyByGeneratedItemsAreLeftOut) {
    const auto generated = [] {
        return Condition(u"geneinneritem_modelcolortype", u"==", u"mono");
    };
    // Expected outcome: only mixed, availableGenerated and otherCase stay. generatedOnly and
    // markInTheMiddle are unavailable entries whose only rule loses all its conditions;
    // "my_geneinneritem_tray" shows that the mark is found anywhere in the name.
    // secondRuleGenerated goes because one emptied rule is enough. unconditional goes because its
    // rule already had no conditions. otherCase stays because the match is case-sensitive.
    // availableGenerated stays because it is available.
    const auto info = Info(
        u"pickone",
        Entries({
            Entry(u"generatedOnly", true, {Rule(true, {generated()}, u"fix")}),
            Entry(u"mixed", true,
                  {Rule(true, {generated(), Condition(u"duplex", u"==", u"on")}, u"fix")}),
            Entry(u"markInTheMiddle", true,
                  {Rule(true, {Condition(u"my_geneinneritem_tray", u"==", u"1")})}),
            Entry(u"availableGenerated", false, {Rule(false, {generated()})}),
            Entry(u"secondRuleGenerated", true,
                  {Rule(true, {Condition(u"staple", u"==", u"on")}), Rule(false, {generated()})}),
            Entry(u"unconditional", true, {Rule(true, {})}),
            Entry(u"otherCase", true, {Rule(true, {Condition(u"GENEINNERITEM_x", u"==", u"1")})}),
        }));
    // Deliberately 7 although only 3 entries are listed; the item's count is checked against this
    // below.
    info->entryCount = 7;

    std::vector<std::u16string> listed;
    AllocationProbe probe;
    ItemNode* item = BuildItemNode(info);
    probe.Pause();
    ASSERT_NE(item, nullptr);
    for (const void* pick = PointerAt(item, 64); pick != nullptr; pick = PointerAt(pick, 8)) {
        listed.push_back(TextAt(pick, 16));
        const std::u16string name = listed.back();
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        const void* rule = PointerAt(pick, 56);
        ASSERT_NE(rule, nullptr);
        // Entry rules were given "fix" in the fixture, yet the record carries no fixvalue text.
        EXPECT_EQ(PointerAt(rule, 32), nullptr) << "entry rules carry no fixvalue text";
        if (name == u"mixed") {
            EXPECT_EQ(At<std::uint32_t>(pick, 32), 1u) << "listed as unavailable";
            EXPECT_EQ(At<std::uint32_t>(rule, 16), 1u);
            EXPECT_EQ(ConditionLines(PointerAt(rule, 24)),
                      (std::vector<std::u16string>{u"duplex == on"}));
        } else if (name == u"availableGenerated") {
            // The rule record survives with an empty condition list and stays the only rule.
            EXPECT_EQ(PointerAt(rule, 24), nullptr);
            EXPECT_EQ(PointerAt(rule, 8), nullptr);
        }
    }
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"mixed", u"availableGenerated", u"otherCase"}));
    EXPECT_EQ(At<std::int32_t>(item, 72), 7) << "the entry count is the info's, not the list's";
    probe.Resume();
    ItemNode* block = BuildItemNodeBlock(info);
    probe.Pause();
    EXPECT_EQ(test::DumpItemNode(block), test::DumpItemNode(item));
    probe.Resume();
    ReleaseResultList(block);
    ReleaseResultList(item);
    probe.Stop();
    EXPECT_EQ(probe.Live(), 0);
}

TEST(ItemNodeTest, FilteringKeepsHeldFlagsAndDropsTheFixvalueText) {
    // "xgeneinneritem_" is dropped too, confirming that the mark is matched anywhere in the item
    // name.
    const ConstraintInfoList rules = {
        Rule(true,
             {Condition(u"a", u"==", u"1"), Condition(u"xgeneinneritem_", u"==", u"2"),
              Condition(u"b", u"!=", u"3")},
             u"fixed"),
        Rule(false, {Condition(u"geneinneritem_c", u"==", u"4")}, u"other")};
    // The result is a new list; the checks at the end show that the input rules keep their three
    // conditions and fixvalue.
    const ConstraintInfoList filtered = FilterGeneratedConditions(rules);
    ASSERT_EQ(filtered.size(), 2u);
    EXPECT_TRUE(filtered[0]->held);
    ASSERT_EQ(filtered[0]->conditions.size(), 2u);
    EXPECT_EQ(filtered[0]->conditions[0]->itemName, u"a");
    EXPECT_EQ(filtered[0]->conditions[1]->itemName, u"b");
    EXPECT_EQ(filtered[0]->text, u"");
    EXPECT_FALSE(filtered[1]->held);
    // A rule whose conditions are all removed is kept, empty, with its held flag.
    EXPECT_TRUE(filtered[1]->conditions.empty());
    // The input is left as it was.
    EXPECT_EQ(rules[0]->conditions.size(), 3u);
    EXPECT_EQ(rules[0]->text, u"fixed");
}

// A pick-one item of a real model: an entry that a rule on a generated
// inner item makes unavailable does not reach the host.
TEST(ItemNodeTest, PickOneItemOfAModelHidesEntriesBarredByGeneratedItems) {
    // Both switches are on, so after RevalidateAll "color" is barred only by the generated item
    // and "blackandwhite" by duplex.
    CapsModel model;
    test::AddSwitch(model, u"geneinneritem_modelcolortype", true);
    test::AddSwitch(model, u"duplex", true);
    test::PickOneSpec spec;
    spec.name = u"colorbw";
    spec.rawDefault = u"auto";
    spec.entries = test::Named({u"auto", u"color", u"blackandwhite"});
    spec.entries[1].rules = {test::WhenItemIs(u"geneinneritem_modelcolortype", u"on")};
    spec.entries[2].rules = {test::WhenItemIs(u"duplex", u"on")};
    model.AddItem(test::MakePickOneItem(&model, spec).release());
    model.RevalidateAll();

    // No probe is used here; the test checks only which entries reach the record and their
    // unavailable flag at 32.
    ItemNode* item = BuildItemNode(model.FindItem(u"colorbw")->GetItemInfo());
    ASSERT_NE(item, nullptr);
    std::vector<std::u16string> listed;
    std::vector<std::uint32_t> unavailable;
    for (const void* pick = PointerAt(item, 64); pick != nullptr; pick = PointerAt(pick, 8)) {
        listed.push_back(TextAt(pick, 16));
        unavailable.push_back(At<std::uint32_t>(pick, 32));
    }
    EXPECT_EQ(listed, (std::vector<std::u16string>{u"auto", u"blackandwhite"}));
    EXPECT_EQ(unavailable, (std::vector<std::uint32_t>{0u, 1u}));
    ReleaseResultList(item);
}

TEST(ItemStaticInfoNodeTest, CarriesNamesDataInfoAndPickOneEntries) {
    StaticInfo info;
    info.name = u"mediatype";
    info.displayName = u"Media Type";
    // DTIN records are checked for the -1 at 16, the type text at 24 and the size at 32; the first
    // constructor argument is not read back.
    info.dataInfo = {DataInfoEntry(3, -1, u"char", 16), DataInfoEntry(4, -1, u"long", 4)};
    info.typeName = u"pickone";
    auto plain = std::make_shared<EntryStaticInfo>();
    plain->entryName = u"plain";
    plain->displayText = u"Plain Paper";
    plain->dataValueTexts = {u"P", u"1"};
    auto thick = std::make_shared<EntryStaticInfo>();
    thick->entryName = u"thick";
    // thick has neither display text nor data values; below, that gives an empty text at 24 and a
    // null data value list.
    info.entries = std::make_unique<EntryStaticInfoList>(EntryStaticInfoList{plain, thick});

    AllocationProbe probe;
    ItemStaticInfoNode* node = BuildItemStaticInfoNode(info);
    probe.Pause();
    ExpectRecord(node, "ITIN", {{4, 4}});
    EXPECT_EQ(TextAt(node, 8), u"mediatype");
    EXPECT_EQ(TextAt(node, 16), u"Media Type");
    EXPECT_EQ(TextAt(node, 32), u"pickone");

    std::vector<std::u16string> types;
    std::vector<std::int32_t> sizes;
    // The DTIN list hangs off offset 24 and the POEI entry list off offset 40.
    for (const void* dtin = PointerAt(node, 24); dtin != nullptr; dtin = PointerAt(dtin, 8)) {
        ExpectRecord(dtin, "DTIN", {{4, 4}, {20, 4}, {36, 4}});
        EXPECT_EQ(At<std::int32_t>(dtin, 16), -1);
        types.push_back(TextAt(dtin, 24));
        sizes.push_back(At<std::int32_t>(dtin, 32));
    }
    EXPECT_EQ(types, (std::vector<std::u16string>{u"char", u"long"}));
    EXPECT_EQ(sizes, (std::vector<std::int32_t>{16, 4}));

    const void* entry = PointerAt(node, 40);
    ExpectRecord(entry, "POEI", {{4, 4}});
    EXPECT_EQ(TextAt(entry, 16), u"plain");
    EXPECT_EQ(TextAt(entry, 24), u"Plain Paper");
    EXPECT_EQ(DataValueTexts(PointerAt(entry, 32)), (std::vector<std::u16string>{u"P", u"1"}));
    entry = PointerAt(entry, 8);
    ExpectRecord(entry, "POEI", {{4, 4}});
    EXPECT_EQ(TextAt(entry, 16), u"thick");
    EXPECT_EQ(TextAt(entry, 24), u"");
    EXPECT_EQ(PointerAt(entry, 32), nullptr);
    EXPECT_EQ(PointerAt(entry, 8), nullptr);

    probe.Resume();
    ReleaseResultList(node);
    probe.Stop();
    EXPECT_EQ(probe.Live(), 0);
    EXPECT_EQ(probe.Mismatches(), 0);
}

TEST(ItemStaticInfoNodeTest, EntriesOnlyForTheExactTypeNamePickOne) {
    // None of these names is exactly "pickone", so entries are left out. The data info is empty,
    // so the DTIN pointer is null as well.
    for (const std::u16string typeName : {u"string", u"pickonenoreset", u"PickOne"}) {
        SCOPED_TRACE(std::string(typeName.begin(), typeName.end()));
        StaticInfo info;
        info.name = u"item";
        info.typeName = typeName;
        info.entries = std::make_unique<EntryStaticInfoList>(
            EntryStaticInfoList{std::make_shared<EntryStaticInfo>()});
        AllocationProbe probe;
        ItemStaticInfoNode* node = BuildItemStaticInfoNode(info);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PointerAt(node, 40), nullptr);
        EXPECT_EQ(PointerAt(node, 24), nullptr);
        ReleaseResultList(node);
        probe.Stop();
        EXPECT_EQ(probe.Live(), 0);
    }
}

TEST(FlatListsTest, NameAndDataItemListsKeepTheirOrder) {
    const std::vector<std::u16string> input = {u"duplex", u"staple", u"mediatype"};
    // DTIT layout: int at 16, type text at 24, size at 32, value text at 40; an empty value stays
    // an empty text.
    const std::vector<DataItemRecord> records = {DataItemRecord(-1, u"char", 16, u"A4"),
                                                 DataItemRecord(7, u"long", 4, u"")};
    AllocationProbe probe;
    NameNode* names = BuildNameList(input);
    DataItemNode* items = BuildDataItemList(records);
    probe.Pause();
    std::vector<std::u16string> texts;
    for (const void* node = names; node != nullptr; node = PointerAt(node, 8)) {
        ExpectRecord(node, "NAME", {{4, 4}});
        texts.push_back(TextAt(node, 16));
    }
    EXPECT_EQ(texts, input);

    const void* item = items;
    ExpectRecord(item, "DTIT", {{4, 4}, {20, 4}, {36, 4}});
    EXPECT_EQ(At<std::int32_t>(item, 16), -1);
    EXPECT_EQ(TextAt(item, 24), u"char");
    EXPECT_EQ(At<std::int32_t>(item, 32), 16);
    EXPECT_EQ(TextAt(item, 40), u"A4");
    item = PointerAt(item, 8);
    ExpectRecord(item, "DTIT", {{4, 4}, {20, 4}, {36, 4}});
    EXPECT_EQ(At<std::int32_t>(item, 16), 7);
    EXPECT_EQ(TextAt(item, 40), u"");
    EXPECT_EQ(PointerAt(item, 8), nullptr);

    probe.Resume();
    ReleaseResultList(names);
    ReleaseResultList(items);
    probe.Stop();
    EXPECT_EQ(probe.Live(), 0);
    EXPECT_EQ(probe.Mismatches(), 0);

    // Empty input yields a null head rather than an empty record.
    EXPECT_EQ(BuildNameList({}), nullptr);
    EXPECT_EQ(BuildDataItemList({}), nullptr);
}

// ---- Release ------------------------------------------------------------------------

// Only the four head kinds release anything; a sub-list, a record of an
// unknown tag and a null head are left alone.
TEST(ReleaseResultListTest, OtherHeadsReleaseNothing) {
    // The sub-lists are built before the probe, so their blocks are untracked.
    const auto info = FullPickOneInfo();
    PickOneOptionNode* picks = BuildPickOneOptionList(*info);
    ConstraintNode* rules = BuildConstraintList(info->rules);
    DataValueNode* values = BuildDataValueList({u"v"});
    NameNode* unknown = BuildNameList({u"name"});
    // Retagging gives a NAME list a tag that ReleaseResultList does not know.
    unknown->tag = CDB_LIST_TAG('N', 'A', 'M', 'F');

    AllocationProbe probe;
    ReleaseResultList(nullptr);
    for (void* head : std::vector<void*>{picks, rules, values, unknown}) {
        ReleaseResultList(head);
    }
    probe.Stop();
    // Live 0 here shows only that the releases made no tracked allocations; the reads below are
    // what show the lists were not freed.
    EXPECT_EQ(probe.Live(), 0);
    // Still intact (a release would have freed them under the sanitizers).
    EXPECT_EQ(TextAt(picks, 16), u"plain");
    EXPECT_EQ(TextAt(PointerAt(rules, 24), 16), u"duplex");
    EXPECT_EQ(TextAt(values, 16), u"v");
    EXPECT_EQ(TextAt(unknown, 16), u"name");

    // Each sub-list goes to its own free function; the retagged list is still a name list
    // underneath, so FreeNameList frees it.
    FreePickOneOptionList(picks);
    FreeConstraintList(rules);
    FreeDataValueList(values);
    FreeNameList(unknown);
}

// A failure at any allocation frees everything built so far: BuildItemNode
// answers null, the list builders raise the allocation failure.
TEST(ReleaseResultListTest, AFailedBuildLeavesNothingBehind) {
    const auto info = FullPickOneInfo();
    StaticInfo staticInfo;
    staticInfo.name = u"mediatype";
    staticInfo.typeName = u"pickone";
    staticInfo.dataInfo = {DataInfoEntry(1, -1, u"char", 2)};
    auto entry = std::make_shared<EntryStaticInfo>();
    entry->entryName = u"plain";
    entry->dataValueTexts = {u"a", u"b"};
    // The same entry is listed twice, adding allocation points to the run.
    staticInfo.entries = std::make_unique<EntryStaticInfoList>(EntryStaticInfoList{entry, entry});
    const std::vector<DataItemRecord> dataItems = {DataItemRecord(-1, u"char", 2, u"x"),
                                                   DataItemRecord(-1, u"long", 4, u"y")};
    const std::vector<std::u16string> names = {u"a", u"b", u"c"};

    const std::vector<std::pair<const char*, std::function<void*()>>> builders = {
        {"ITEM", [&] { return static_cast<void*>(BuildItemNode(info)); }},
        {"ITIN", [&] { return static_cast<void*>(BuildItemStaticInfoNode(staticInfo)); }},
        {"DTIT", [&] { return static_cast<void*>(BuildDataItemList(dataItems)); }},
        {"NAME", [&] { return static_cast<void*>(BuildNameList(names)); }},
    };
    // Each run lets failAfter tracked allocations succeed and fails the next. If a build made 12
    // allocations, runs 0 to 11 fail and run 12 succeeds and ends the loop.
    for (const auto& [label, build] : builders) {
        long failures = 0;
        for (long failAfter = 0;; ++failAfter) {
            SCOPED_TRACE(std::string(label) + " failing at allocation " +
                         std::to_string(failAfter));
            void* head = nullptr;
            bool raised = false;
            AllocationProbe probe(failAfter);
            try {
                head = build();
            } catch (const std::bad_alloc&) {
                raised = true;
            }
            // Checked through the probe rather than through raised, because BuildItemNode reports
            // its failure with null.
            const bool failed = probe.FailureRaised();
            // Stopping before the release is fine, because each block's header still says it was
            // tracked, so freeing it lowers Live.
            probe.Stop();
            if (!failed) {
                ASSERT_NE(head, nullptr);
                ReleaseResultList(head);
                EXPECT_EQ(probe.Live(), 0);
                break;
            }
            ++failures;
            EXPECT_EQ(head, nullptr);
            EXPECT_EQ(raised, std::string(label) != "ITEM") << "only BuildItemNode answers null";
            EXPECT_EQ(probe.Live(), 0);
            EXPECT_EQ(probe.Mismatches(), 0);
            // Stops the loop should a build never complete without hitting the injected failure.
            ASSERT_LT(failAfter, 1000);
        }
        // More than five failure points shows that every builder allocates piece by piece, so many
        // partial states are exercised.
        EXPECT_GT(failures, 5) << label;
    }
}

// ---- Records in one block --------------------------------------------------------

// The ITEM record built in one block, from an info and straight from a model
// item: one allocation, freed by the release; a failure at any allocation
// leaves nothing behind (the block's own failure answers null, a failure
// while the item is read passes on).
TEST(ItemNodeBlockAllocationTest, OneBlockReleasedWholeAndNothingLeftOnFailure) {
    const auto info = FullPickOneInfo();
    CapsModel model;
    test::AddSwitch(model, u"duplex", true);
    test::PickOneSpec spec;
    spec.name = u"media";
    spec.rawDefault = u"plain";
    spec.rules = {test::WhenItemIs(u"duplex", u"on")};
    spec.entries = test::Named({u"plain", u"glossy", u"thick"});
    spec.entries[1].rules = {test::WhenItemIs(u"duplex", u"on")};
    spec.entries[2].dataValues = {{1, u"T"}};
    // The model item gets a model-level rule, a rule on glossy and data values on thick, so the
    // block holds rules, entries and data values.
    model.AddItem(test::MakePickOneItem(&model, spec));
    model.RevalidateAll();
    CapsItem* item = model.FindItem(u"media");

    const std::vector<std::pair<const char*, std::function<ItemNode*()>>> builders = {
        {"from an info", [&] { return BuildItemNodeBlock(info); }},
        {"from a model item", [&] { return BuildItemNodeFromItem(*item); }},
    };
    for (const auto& [label, build] : builders) {
        long failures = 0;
        for (long failAfter = 0;; ++failAfter) {
            SCOPED_TRACE(std::string(label) + " failing at allocation " +
                         std::to_string(failAfter));
            ItemNode* head = nullptr;
            AllocationProbe probe(failAfter);
            try {
                head = build();
            } catch (const std::bad_alloc&) {
            }
            // An injected failure may surface either as a throw or as a null result, so only the
            // probe's flag decides.
            const bool failed = probe.FailureRaised();
            if (!failed) {
                ASSERT_NE(head, nullptr);
                EXPECT_TRUE(IsItemNodeBlock(*head));
                // Checked while the probe still tracks: the whole record, its lists and texts must
                // be one tracked block.
                EXPECT_EQ(probe.Live(), 1) << "the record, its lists and texts: one block";
                // A sub-list is never released on its own.
                ReleaseResultList(head->typeData);
                ReleaseResultList(head->constraints);
                EXPECT_EQ(probe.Live(), 1);
                ReleaseResultList(head);
                probe.Stop();
                EXPECT_EQ(probe.Live(), 0);
                EXPECT_EQ(probe.Mismatches(), 0);
                break;
            }
            probe.Stop();
            ++failures;
            EXPECT_EQ(head, nullptr);
            EXPECT_EQ(probe.Live(), 0);
            // Stops the loop, since a one-block build needs only a few allocations.
            ASSERT_LT(failAfter, 10);
        }
        // There is at least one failure point: the block's own allocation.
        EXPECT_GE(failures, 1) << label;
    }
}

}  // namespace
}  // namespace capsdb
