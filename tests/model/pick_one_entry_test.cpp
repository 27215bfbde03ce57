/*
 * Tests for pick-one entries and custom pick-one entries: rule evaluation and the info records
 * built from it, custom availability from text, mark and a linked base, data values, and the
 * archive form. The fixture model holds two switch items, s1 and s2, that WhenItemIs rules test by
 * name. SetSwitch changes their state, IsUnavailable evaluates every rule and records each last
 * result, and GetHeldInfo reports from those recorded results rather than the present state. The
 * archive tests compare Serialize output with bytes built by PutInt and PutString, then read them
 * back through ReadTagged. Truncated and damaged inputs are checked against element-count bounds
 * based on kShortArchiveTail.
 */
#include "capsdb/model/pick_one_entry.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::AddSwitch;
using test::EntrySpec;
using test::MakeEntry;
using test::ReadableArchive;
using test::SetSwitch;
using test::WhenItemIs;

using Bytes = std::vector<std::uint8_t>;

// The archive encodings, written out by hand.
void PutInt(Bytes& bytes, std::int32_t value) {
    // The value is cast to unsigned so that shifting a negative value is well defined, and bytes
    // go out low byte first: -7 is 0xFFFFFFF9 and gives F9 FF FF FF.
    const auto v = static_cast<std::uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}
// The count is the byte length including a closing two-byte 0x0000 unit. For example, "a4" gives a
// count of 6, followed by 'a' 0 '4' 0 0 0, which is 10 bytes in all. Each unit is written low byte
// first.
void PutString(Bytes& bytes, std::u16string_view text) {
    PutInt(bytes, static_cast<std::int32_t>(2 * text.size() + 2));
    for (char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    // This is the closing unit, and it is included in the count written above.
    bytes.push_back(0);
    bytes.push_back(0);
}

// SetUp adds s1 and s2 before any test body runs, so every rule built with WhenItemIs has an item
// to test.
class PickOneEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddSwitch(model_, u"s1");
        AddSwitch(model_, u"s2");
    }

    std::unique_ptr<PickOneEntry> Entry(const EntrySpec& spec) { return MakeEntry(&model_, spec); }
    // The spec is taken by value, so setting custom here leaves the caller's spec unchanged while
    // MakeEntry builds the custom kind, which is then downcast.
    std::unique_ptr<CustomPickOneEntry> Custom(EntrySpec spec) {
        spec.custom = true;
        auto entry = MakeEntry(&model_, spec);
        return std::unique_ptr<CustomPickOneEntry>(
            dynamic_cast<CustomPickOneEntry*>(entry.release()));
    }

    CapsModel model_;
};

// Flattens the item name of each condition of each constraint, in order, so a test can see which
// rules an info record includes.
std::vector<std::u16string> ConditionItems(const EntryInfo& info) {
    std::vector<std::u16string> items;
    for (const auto& constraint : info.constraints) {
        for (const auto& condition : constraint->conditions) {
            items.push_back(condition->itemName);
        }
    }
    return items;
}

TEST_F(PickOneEntryTest, EveryRuleIsEvaluatedAndHeldInfoShowsOnlyTheHeldOnes) {
    auto entry = Entry({.name = u"a4",
                        .rules = {WhenItemIs(u"s1", u"on"), WhenItemIs(u"s2", u"on")},
                        .dataValues = {{7, u"A4"}, {8, u"9"}},
                        .displayText = u"A4 paper"});
    // Only s2 is switched on, so of the two rules only the second holds.
    SetSwitch(model_, u"s2", true);

    EXPECT_TRUE(entry->IsUnavailable());
    EXPECT_FALSE(entry->GetRules()[0]->GetLastResult());
    EXPECT_TRUE(entry->GetRules()[1]->GetLastResult());

    // Built from the last IsUnavailable call: it lists the data value texts and only the
    // constraints whose rules held.
    auto held = entry->GetHeldInfo();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->entryName, u"a4");
    EXPECT_EQ(held->displayText, u"A4 paper");
    EXPECT_TRUE(held->unavailable);
    EXPECT_FALSE(held->locked);
    EXPECT_FALSE(held->thirdFlag);
    EXPECT_EQ(held->dataValueTexts, (std::vector<std::u16string>{u"A4", u"9"}));
    EXPECT_EQ(ConditionItems(*held), (std::vector<std::u16string>{u"s2"}));

    // Unlike the held info, the full info lists every constraint with its held flag, leaves the
    // data value texts empty and reports available.
    auto full = entry->GetFullInfo();
    ASSERT_EQ(full->constraints.size(), 2u);
    EXPECT_FALSE(full->constraints[0]->held);
    EXPECT_TRUE(full->constraints[1]->held);
    EXPECT_TRUE(full->dataValueTexts.empty());
    EXPECT_FALSE(full->unavailable);
    EXPECT_EQ(full->displayText, u"A4 paper");

    // Evaluation does not stop at the first rule that holds.
    SetSwitch(model_, u"s1", true);
    EXPECT_TRUE(entry->IsUnavailable());
    EXPECT_EQ(ConditionItems(*entry->GetHeldInfo()), (std::vector<std::u16string>{u"s1", u"s2"}));
    // Switching s1 back off and evaluating again means only s2's rule is recorded as held before
    // the next step.
    SetSwitch(model_, u"s1", false);
    entry->IsUnavailable();

    // The held info shows the last evaluation, not the present state.
    SetSwitch(model_, u"s2", false);
    // No evaluation has run since s2 went off, so the record still says unavailable. The
    // IsUnavailable call below refreshes it to no held constraints.
    EXPECT_TRUE(entry->GetHeldInfo()->unavailable);
    EXPECT_FALSE(entry->IsUnavailable());
    EXPECT_FALSE(entry->GetHeldInfo()->unavailable);
    EXPECT_TRUE(entry->GetHeldInfo()->constraints.empty());
}

// (item name, value, operator) of each condition of each rule.
using Declared = std::vector<std::vector<std::vector<std::u16string>>>;
// Each condition comes out as {item, value, op}, while the spec declares conditions as {item, op,
// value}. For example, {u"s1", u"==", u"on"} becomes {u"s1", u"on", u"=="}.
Declared Conditions(const EntryInfo& info) {
    Declared rules;
    for (const auto& constraint : info.constraints) {
        auto& conditions = rules.emplace_back();
        for (const auto& condition : constraint->conditions) {
            conditions.push_back({condition->itemName, condition->value, condition->op});
        }
    }
    return rules;
}

TEST_F(PickOneEntryTest, FullInfoListsEveryRuleWithAllItsConditions) {
    // The third rule is empty. With s1 on and s2 off, the first rule holds (s1 == on and s2 !=
    // on), the second fails, and the empty rule holds because it has no condition that can fail.
    auto entry = Entry({.name = u"a4",
                        .rules = {{.conditions = {{u"s1", u"==", u"on"}, {u"s2", u"!=", u"on"}},
                                   .fixValue = u"letter"},
                                  WhenItemIs(u"s2", u"on"),
                                  {}},
                        .dataValues = {{7, u"A4"}},
                        .displayText = u"A4 paper"});
    const Declared declared = {
        {{u"s1", u"on", u"=="}, {u"s2", u"on", u"!="}}, {{u"s2", u"on", u"=="}}, {}};

    // Before any evaluation, and after one in which some rules held: always
    // every rule, each with every condition as declared.
    auto before = entry->GetFullInfo();
    EXPECT_EQ(Conditions(*before), declared);
    // No rule has been evaluated yet, so no constraint is flagged as held.
    for (const auto& constraint : before->constraints) EXPECT_FALSE(constraint->held);

    SetSwitch(model_, u"s1", true);
    EXPECT_TRUE(entry->IsUnavailable());
    auto full = entry->GetFullInfo();
    EXPECT_EQ(full->entryName, u"a4");
    EXPECT_EQ(full->displayText, u"A4 paper");
    EXPECT_EQ(Conditions(*full), declared);
    ASSERT_EQ(full->constraints.size(), 3u);
    EXPECT_TRUE(full->constraints[0]->held);
    EXPECT_FALSE(full->constraints[1]->held);
    EXPECT_TRUE(full->constraints[2]->held);
    // A constraint's text is its rule's fixValue, and it is empty for a rule declared without one.
    EXPECT_EQ(full->constraints[0]->text, u"letter");
    EXPECT_EQ(full->constraints[1]->text, u"");
    EXPECT_FALSE(full->unavailable);
    EXPECT_TRUE(full->dataValueTexts.empty());
    // The held info shows only the two rules that held.
    EXPECT_EQ(entry->GetHeldInfo()->constraints.size(), 2u);
}

// Name, data value texts and the unavailable flag are changed in the info but must all be ignored;
// only the display text is taken.
TEST_F(PickOneEntryTest, SetDisplayTextFromInfoTakesOnlyTheDisplayText) {
    auto entry = Entry({.name = u"a4", .dataValues = {{7, u"A4"}}});
    auto info = entry->GetFullInfo();
    info->entryName = u"letter";
    info->displayText = u"Letter paper";
    info->dataValueTexts = {u"LTR"};
    info->unavailable = true;
    entry->SetDisplayTextFromInfo(*info);
    EXPECT_EQ(entry->GetDisplayText(), u"Letter paper");
    EXPECT_EQ(entry->GetName(), u"a4");
    EXPECT_EQ(entry->GetDataValue(7), u"A4");
    EXPECT_FALSE(entry->IsUnavailable());
    EXPECT_EQ(entry->GetFullInfo()->displayText, u"Letter paper");
}

TEST_F(PickOneEntryTest, EntryWithoutRulesIsAvailable) {
    auto entry = Entry({.name = u"a4"});
    EXPECT_FALSE(entry->IsUnavailable());
    // A null rule is dropped, so the list stays empty. A rule that always holds then makes the
    // entry unavailable.
    entry->AddRule(nullptr);
    EXPECT_TRUE(entry->GetRules().empty());
    entry->AddRule(test::MakeRule(&model_, test::Always()));
    EXPECT_TRUE(entry->IsUnavailable());
}

// Chooses whether a custom entry has no base, a base whose s1 rule does not hold, or a base whose
// s1 rule holds.
enum class Link { kNone, kAvailableBase, kBarredBase };

TEST_F(PickOneEntryTest, CustomEntryAvailability) {
    struct Case {
        const char* label;
        std::u16string customText;
        bool mark;
        Link link;
        bool ownRuleHolds;
        bool unavailable;
    };
    // The table shows that text "1" or a set mark makes the entry available, while text "0" or ""
    // without a mark bars it. The entry's own rule holding bars it even with the mark set, and so
    // does a barred base.
    const Case cases[] = {
        {"switched on by its text", u"1", false, Link::kNone, false, false},
        {"text 0 without mark", u"0", false, Link::kNone, false, true},
        {"text 0 with mark", u"0", true, Link::kNone, false, false},
        {"empty text without mark", u"", false, Link::kNone, false, true},
        {"own rule holds", u"1", true, Link::kNone, true, true},
        {"linked to an available base", u"1", false, Link::kAvailableBase, false, false},
        {"linked to a barred base, text 1", u"1", false, Link::kBarredBase, false, true},
        {"linked to a barred base, marked", u"0", true, Link::kBarredBase, false, true},
    };
    auto plain = Entry({.name = u"plain", .rules = {WhenItemIs(u"s1", u"on")}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // s1 drives the base's rule, so it is on exactly in the barred-base case. s2 drives the
        // custom entry's own rule.
        SetSwitch(model_, u"s1", c.link == Link::kBarredBase);
        SetSwitch(model_, u"s2", c.ownRuleHolds);
        // A fresh custom entry is made for each case, so text, mark and link carry nothing over;
        // only the shared plain entry lives across cases.
        auto custom = Custom({.name = u"+custom1", .rules = {WhenItemIs(u"s2", u"on")}});
        custom->SetCustomText(c.customText);
        custom->SetCustomMark(c.mark);
        if (c.link != Link::kNone) {
            custom->LinkBaseEntry(plain.get());
        }
        EXPECT_EQ(custom->IsUnavailable(), c.unavailable);
        // All three parts are evaluated: the own rule and the base's rule
        // both have a fresh last result.
        EXPECT_EQ(custom->GetRules()[0]->GetLastResult(), c.ownRuleHolds);
        if (c.link != Link::kNone) {
            EXPECT_EQ(plain->GetRules()[0]->GetLastResult(), c.link == Link::kBarredBase);
        }
    }
}

TEST_F(PickOneEntryTest, CustomEntryHeldInfo) {
    struct Case {
        const char* label;
        std::u16string name;
        std::u16string customText;
        bool mark;
        Link link;
        bool unavailable;
        std::vector<std::u16string> conditionItems;
    };
    // A switched-off entry gets a generated condition on an item whose name is
    // "available_custommedia" plus the units of its name beyond the seventh. "+custom1" gives
    // suffix 1, while "+c" and "+custom" give none.
    const Case cases[] = {
        {"switched off", u"+custom1", u"0", false, Link::kNone, true, {u"available_custommedia1"}},
        {"short name", u"+c", u"0", false, Link::kNone, true, {u"available_custommedia"}},
        {"seven units", u"+custom", u"0", false, Link::kNone, true, {u"available_custommedia"}},
        {"marked", u"+custom1", u"0", true, Link::kNone, false, {}},
        {"base available", u"+custom1", u"1", false, Link::kAvailableBase, false, {}},
        {"base barred", u"+custom1", u"1", false, Link::kBarredBase, true, {u"s1"}},
        // A switched-off entry shows its own condition, not its base's.
        {"switched off and base barred",
         u"+custom2",
         u"0",
         false,
         Link::kBarredBase,
         true,
         {u"available_custommedia2"}},
    };
    auto plain = Entry({.name = u"plain", .rules = {WhenItemIs(u"s1", u"on")}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SetSwitch(model_, u"s1", c.link == Link::kBarredBase);
        auto custom = Custom({.name = c.name});
        custom->SetCustomText(c.customText);
        custom->SetCustomMark(c.mark);
        if (c.link != Link::kNone) {
            custom->LinkBaseEntry(plain.get());
        }
        custom->IsUnavailable();
        auto info = custom->GetHeldInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->unavailable, c.unavailable);
        EXPECT_EQ(ConditionItems(*info), c.conditionItems);
        // The table gives text "0" without a mark only in the switched-off cases. Their single
        // constraint must be held, carry no text, and compare the generated item with "off" by
        // "==".
        if (c.customText == u"0" && !c.mark) {
            ASSERT_EQ(info->constraints.size(), 1u);
            const auto& constraint = *info->constraints[0];
            EXPECT_TRUE(constraint.held);
            EXPECT_TRUE(constraint.text.empty());
            EXPECT_EQ(constraint.conditions[0]->value, u"off");
            EXPECT_EQ(constraint.conditions[0]->op, u"==");
        }
    }
}

TEST_F(PickOneEntryTest, CustomPaperSizesBeyondTheNumberAreNotListed) {
    struct Case {
        std::u16string name;
        std::optional<std::int32_t> number;  // none: the constructor's 10
        std::u16string customText;
        bool listed;
    };
    // The entries are listed only when the number in the name is at most the entry's number. With
    // the default 10, custompapersize11 is hidden, but with 12 it is listed. A name without digits
    // is listed even at number 0, while "x_custompapersize2_a" at number 1 is not.
    const Case cases[] = {
        {u"custompapersize10", std::nullopt, u"1", true},
        {u"custompapersize11", std::nullopt, u"1", false},
        {u"custompapersize10", 12, u"1", true},
        {u"custompapersize11", 12, u"1", true},
        {u"custompapersize3", 3, u"1", true},
        {u"custompapersize4", 3, u"1", false},
        {u"custompapersize", 0, u"1", true},
        {u"x_custompapersize2_a", 1, u"1", false},
        // A switched-off entry is listed with its condition whatever its
        // number.
        {u"custompapersize11", std::nullopt, u"0", true},
    };
    for (const auto& c : cases) {
        // Each unit is narrowed to char for the trace label, which is correct here because the
        // names are ASCII.
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        auto custom = Custom({.name = c.name});
        if (c.number) {
            custom->SetNumber(*c.number);
        }
        custom->SetCustomText(c.customText);
        EXPECT_EQ(custom->GetHeldInfo() != nullptr, c.listed);
    }
}

TEST_F(PickOneEntryTest, BaseEntryName) {
    auto plain = Entry({.name = u"plain"});
    EXPECT_EQ(plain->GetBaseEntryName(), u"plain");

    struct Case {
        std::u16string name;
        bool linked;
        std::u16string expected;
    };
    // "+custom" names take the linked base's name, or an empty name without a link.
    // custompapersize names keep their own name whether or not they are linked.
    const Case cases[] = {
        {u"+custom2", true, u"plain"},
        {u"+custom2", false, u""},
        {u"custompapersize5", true, u"custompapersize5"},
        {u"custompapersize5", false, u"custompapersize5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
        auto custom = Custom({.name = c.name});
        custom->LinkBaseEntry(c.linked ? plain.get() : nullptr);
        EXPECT_EQ(custom->GetBaseEntryName(), c.expected);
    }
}

TEST_F(PickOneEntryTest, EntriesLinkedInACycleDoNotRecurse) {
    // This builds a two-entry cycle and a self-link. IsUnavailable must return in both cases. Only
    // the first entry has a rule, and it holds once s1 is on.
    auto first = Custom({.name = u"+custom1", .rules = {WhenItemIs(u"s1", u"on")}});
    auto second = Custom({.name = u"+custom2"});
    first->LinkBaseEntry(second.get());
    second->LinkBaseEntry(first.get());
    auto self = Custom({.name = u"+custom3"});
    self->LinkBaseEntry(self.get());

    EXPECT_FALSE(self->IsUnavailable());
    ASSERT_NE(self->GetHeldInfo(), nullptr);
    EXPECT_FALSE(first->IsUnavailable());
    SetSwitch(model_, u"s1", true);
    // The second still borrows the first's state through the link.
    EXPECT_TRUE(second->IsUnavailable());
    auto info = second->GetHeldInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(ConditionItems(*info), (std::vector<std::u16string>{u"s1"}));
}

TEST_F(PickOneEntryTest, DataValues) {
    // Id 7 appears twice: GetDataValue returns the first text, "A4". Id 8 is missing and id 9 has
    // an empty text, and both give "".
    auto entry = Entry({.name = u"a4", .dataValues = {{7, u"A4"}, {7, u"LTR"}, {9, u""}}});
    struct Case {
        std::int32_t id;
        std::u16string expected;
    };
    for (const Case& c : {Case{7, u"A4"}, Case{8, u""}, Case{9, u""}}) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(entry->GetDataValue(c.id), c.expected);
    }
    EXPECT_TRUE(entry->HasDataValues());

    auto stat = entry->GetStaticInfo();
    EXPECT_EQ(stat->entryName, u"a4");
    // The static info keeps every text in list order, including the duplicate and the empty one.
    EXPECT_EQ(stat->dataValueTexts, (std::vector<std::u16string>{u"A4", u"LTR", u""}));

    EntryDataValueList replacement;
    replacement.push_back(std::make_unique<EntryDataValue>(8, u"B5"));
    // SetDataValues replaces the whole list, so id 7 is gone afterwards. An empty list leaves
    // HasDataValues false.
    entry->SetDataValues(std::move(replacement));
    EXPECT_EQ(entry->GetDataValue(7), u"");
    EXPECT_EQ(entry->GetDataValue(8), u"B5");
    entry->SetDataValues({});
    EXPECT_FALSE(entry->HasDataValues());
}

TEST(WrapSharedTest, NullThrowsBadAllocationAndARecordIsShared) {
    try {
        // A null pointer must throw an exception whose what() is "Bad Allocation". A real record
        // comes back with a single owner.
        WrapShared<EntryInfo>(nullptr);
        FAIL() << "no exception";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "Bad Allocation");
    }
    std::shared_ptr<EntryInfo> shared = WrapShared(new EntryInfo());
    EXPECT_EQ(shared.use_count(), 1);
}

TEST(CustomEntryFormatTest, RegistersApoeVersionOne) {
    std::map<std::u16string, std::int32_t> formats{{u"sle", 1}};
    // "apoe" is added at version 1 and the existing "sle" key stays as it was.
    RegisterCustomEntryFormat(formats);
    EXPECT_EQ(formats, (std::map<std::u16string, std::int32_t>{{u"apoe", 1}, {u"sle", 1}}));
}

// ---- Archive forms ----

EntrySpec SmallEntry(bool custom) {
    // Every list holds at least one element, and the local codes include -7 to check that a
    // negative value survives the little-endian encoding.
    return {.name = u"a4",
            .custom = custom,
            .dataValues = {{7, u"A4"}},
            .optionCodes = {5},
            .localOptionCodes = {6, -7},
            .pluginFunctionIds = {u"f1"},
            .optionAttributes = {{u"k", u"v"}},
            .displayText = u"A4 paper"};
}

// After the tag, the body holds the name, the rule count, the data value count with its (id, text)
// pairs, and the display text. It ends with four count-prefixed lists: option codes, local option
// codes, plug-in ids, and attribute key/value pairs.
Bytes SmallEntryBody() {
    Bytes bytes;
    PutString(bytes, u"a4");
    PutInt(bytes, 0);  // rules
    PutInt(bytes, 1);
    PutInt(bytes, 7);
    PutString(bytes, u"A4");
    PutString(bytes, u"A4 paper");
    PutInt(bytes, 1);
    PutInt(bytes, 5);
    PutInt(bytes, 2);
    PutInt(bytes, 6);
    PutInt(bytes, -7);
    PutInt(bytes, 1);
    PutString(bytes, u"f1");
    PutInt(bytes, 1);
    PutString(bytes, u"k");
    PutString(bytes, u"v");
    return bytes;
}

TEST_F(PickOneEntryTest, ArchiveFormIsExact) {
    Bytes plainExpected;
    PutString(plainExpected, u"poe");
    const Bytes body = SmallEntryBody();
    plainExpected.insert(plainExpected.end(), body.begin(), body.end());
    BinaryArchive plainArchive;
    ASSERT_TRUE(Entry(SmallEntry(false))->Serialize(plainArchive));
    EXPECT_EQ(plainArchive.Data(), plainExpected);

    Bytes customExpected;
    PutString(customExpected, u"ariaspoe");
    customExpected.insert(customExpected.end(), body.begin(), body.end());
    // A custom entry appends its custom text and then its number after the shared body.
    PutString(customExpected, u"0");
    PutInt(customExpected, 3);
    auto custom = Custom(SmallEntry(true));
    custom->SetCustomText(u"0");
    custom->SetNumber(3);
    custom->SetCustomMark(true);  // neither the mark nor the base is written
    // Linking the entry to itself also checks that serializing does not follow the base link.
    custom->LinkBaseEntry(custom.get());
    BinaryArchive customArchive;
    ASSERT_TRUE(custom->Serialize(customArchive));
    EXPECT_EQ(customArchive.Data(), customExpected);
}

// Reads one entry with its tag, as the item reader does.
std::unique_ptr<PickOneEntry> ReadTagged(BinaryArchive& archive, CapsModel* model,
                                         const ItemFormatRecord* format) {
    // The tag decides the reader: "ariaspoe" goes to the custom reader with the format record, and
    // any other tag must be "poe".
    std::u16string tag;
    EXPECT_TRUE(archive.ReadString(tag));
    if (tag == u"ariaspoe") {
        return ReadCustomPickOneEntry(archive, model, nullptr, format);
    }
    EXPECT_EQ(tag, u"poe");
    return ReadPickOneEntry(archive, model, nullptr);
}

TEST_F(PickOneEntryTest, RoundTripKeepsEveryWrittenField) {
    const ItemFormatRecord withApoe{12, 1, 1};
    for (bool custom : {false, true}) {
        SCOPED_TRACE(custom ? "ariaspoe" : "poe");
        EntrySpec spec = SmallEntry(custom);
        // Two rules and a second data value make the counts larger than one, so looping readers
        // are exercised.
        spec.rules = {WhenItemIs(u"s1", u"on", u"x"), WhenItemIs(u"s2", u"off")};
        spec.dataValues.push_back({8, u"second"});
        auto entry = custom ? std::unique_ptr<PickOneEntry>(Custom(spec)) : Entry(spec);
        if (custom) {
            auto* c = dynamic_cast<CustomPickOneEntry*>(entry.get());
            c->SetCustomText(u"0");
            c->SetNumber(4);
        }
        entry->IsUnavailable();  // the last results are written too
        BinaryArchive written;
        entry->Serialize(written);
        // Trailing bytes show that the reader stops at the entry's end.
        written.WriteInt32(0x5A5A5A5A);

        BinaryArchive archive = ReadableArchive(written.Data());
        auto read = ReadTagged(archive, &model_, &withApoe);
        ASSERT_NE(read, nullptr);
        std::int32_t trailer = 0;
        EXPECT_TRUE(archive.ReadInt32(trailer));
        EXPECT_EQ(trailer, 0x5A5A5A5A);

        EXPECT_EQ(read->GetName(), u"a4");
        EXPECT_EQ(read->GetDisplayText(), u"A4 paper");
        ASSERT_EQ(read->GetRules().size(), 2u);
        // The second rule tests s2 == off and s2 is off, so the held result written by Serialize
        // must come back after reading.
        EXPECT_TRUE(read->GetRules()[1]->GetLastResult());
        EXPECT_EQ(read->GetDataValue(8), u"second");
        EXPECT_EQ(read->GetOptionCodes(), (std::vector<std::int32_t>{5}));
        EXPECT_EQ(read->GetLocalOptionCodes(), (std::vector<std::int32_t>{6, -7}));
        EXPECT_EQ(read->GetPluginFunctionIds(), (std::vector<std::u16string>{u"f1"}));
        EXPECT_EQ(read->GetOptionAttributes(), (std::vector<OptionAttribute>{{u"k", u"v"}}));
        auto* readCustom = dynamic_cast<CustomPickOneEntry*>(read.get());
        EXPECT_EQ(readCustom != nullptr, custom);
        if (readCustom) {
            EXPECT_EQ(readCustom->GetCustomText(), u"0");
            EXPECT_EQ(readCustom->GetNumber(), 4);
            // The mark and the base are not in the archive, so a read entry has them at their
            // defaults.
            EXPECT_FALSE(readCustom->GetCustomMark());
            EXPECT_EQ(readCustom->GetBaseEntry(), nullptr);
        }

        BinaryArchive rewritten;
        read->Serialize(rewritten);
        rewritten.WriteInt32(0x5A5A5A5A);
        // Equal bytes show that reading keeps every written field and that writing is
        // deterministic for the same state.
        EXPECT_EQ(rewritten.Data(), written.Data());
    }
}

TEST_F(PickOneEntryTest, CustomNumberIsReadOnlyUnderApoeVersionOne) {
    struct Case {
        const char* label;
        std::optional<ItemFormatRecord> format;
        std::int32_t number;
    };
    const Case cases[] = {
        {"no format record", std::nullopt, 0},
        {"record of one format", ItemFormatRecord{8, 1, 1}, 0},
        {"apoe version 1", ItemFormatRecord{12, 0, 1}, 6},
        {"apoe version 2", ItemFormatRecord{12, 1, 2}, 0},
        {"apoe absent", ItemFormatRecord{12, 1, 0}, 0},
    };
    // Only the number is set. The custom text is left at its default, which the reads below show
    // as "1".
    auto custom = Custom({.name = u"custompapersize6"});
    custom->SetNumber(6);
    BinaryArchive written;
    custom->Serialize(written);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BinaryArchive archive = ReadableArchive(written.Data());
        auto read = ReadTagged(archive, &model_, c.format ? &*c.format : nullptr);
        auto* readCustom = dynamic_cast<CustomPickOneEntry*>(read.get());
        ASSERT_NE(readCustom, nullptr);
        EXPECT_EQ(readCustom->GetNumber(), c.number);
        EXPECT_EQ(readCustom->GetCustomText(), u"1");
        // Number 0 hides every numbered custom paper size.
        EXPECT_EQ(readCustom->GetHeldInfo() != nullptr, c.number == 6);
    }
}

TEST_F(PickOneEntryTest, TruncatedArchiveLeavesTheRestEmpty) {
    EntrySpec spec = SmallEntry(true);
    spec.rules = {WhenItemIs(u"s1", u"on")};
    auto entry = Custom(spec);
    BinaryArchive written;
    entry->Serialize(written);
    const Bytes& full = written.Data();
    const ItemFormatRecord withApoe{12, 1, 1};

    // Every cut reads without passing the end (a cut inside a string may
    // leave later fields reading what follows the string's count, but
    // never more elements than the bytes could hold plus the short tail).
    const std::size_t bound = full.size() / 4 + kShortArchiveTail;
    // That is a 4-byte count, 8 units of 2 bytes and a 2-byte closing unit, 22 bytes in all. Cuts
    // start after the tag so that ReadTagged always picks the custom reader.
    const std::size_t tagBytes = 4 + 2 * 8 + 2;  // "ariaspoe"
    for (std::size_t cut = tagBytes; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        BinaryArchive archive = ReadableArchive(Bytes(full.begin(), full.begin() + cut));
        auto read = ReadTagged(archive, &model_, &withApoe);
        auto* custom = dynamic_cast<CustomPickOneEntry*>(read.get());
        ASSERT_NE(custom, nullptr);
        EXPECT_TRUE(custom->GetName().empty() || custom->GetName() == u"a4");
        EXPECT_LE(custom->GetRules().size(), bound);
        EXPECT_LE(custom->GetDataValues().size(), bound);
        EXPECT_LE(custom->GetOptionCodes().size(), bound);
        EXPECT_LE(custom->GetLocalOptionCodes().size(), bound);
        EXPECT_LE(custom->GetPluginFunctionIds().size(), bound);
        EXPECT_LE(custom->GetOptionAttributes().size(), bound);
        // Only the last 4 bytes, the number, are missing. The number then stays 0 while the
        // attribute list was already read in full.
        if (cut + 4 == full.size()) {
            // Everything but the number.
            EXPECT_EQ(custom->GetNumber(), 0);
            EXPECT_EQ(custom->GetOptionAttributes().size(), 1u);
        }
        if (cut == full.size()) {
            // The number was never set, so the default 10 was written and is read back.
            EXPECT_EQ(custom->GetNumber(), 10);
        }
    }

    // An archive that ends right after the name gives an entry with only
    // that name.
    Bytes nameOnly;
    PutString(nameOnly, u"plain");
    BinaryArchive archive = ReadableArchive(nameOnly);
    auto read = ReadPickOneEntry(archive, &model_, nullptr);
    EXPECT_EQ(read->GetName(), u"plain");
    EXPECT_TRUE(read->GetRules().empty());
    EXPECT_FALSE(read->HasDataValues());
    EXPECT_TRUE(read->GetDisplayText().empty());
    EXPECT_TRUE(read->GetOptionCodes().empty());
}

TEST_F(PickOneEntryTest, DamagedCountsAreBounded) {
    // Negative counts read as 0 and reading goes on with the next field.
    Bytes negative;
    PutString(negative, u"a4");
    // Negative rule and data value counts read as empty lists. The fields that follow are still
    // read in place: display text "shown" and option codes {42}.
    PutInt(negative, -5);  // rules
    PutInt(negative, -1);  // data values
    PutString(negative, u"shown");
    PutInt(negative, 1);
    PutInt(negative, 42);
    {
        BinaryArchive archive = ReadableArchive(negative);
        auto read = ReadPickOneEntry(archive, &model_, nullptr);
        EXPECT_TRUE(read->GetRules().empty());
        EXPECT_FALSE(read->HasDataValues());
        EXPECT_EQ(read->GetDisplayText(), u"shown");
        EXPECT_EQ(read->GetOptionCodes(), (std::vector<std::int32_t>{42}));
    }

    // Huge counts make no more elements than the bytes behind them could
    // hold, plus a short default-made tail.
    struct Case {
        const char* label;
        // The field number chooses which count gets the huge value; the zero counts and empty text
        // written before it move that count onto the chosen field.
        int field;  // 0 rules, 1 data values, 2 option codes, 3 plug-in ids
    };
    for (const Case& c : {Case{"rules", 0}, Case{"data values", 1}, Case{"option codes", 2},
                          Case{"plug-in ids", 3}}) {
        SCOPED_TRACE(c.label);
        Bytes bytes;
        PutString(bytes, u"a4");
        if (c.field > 0) PutInt(bytes, 0);
        if (c.field > 1) {
            PutInt(bytes, 0);
            PutString(bytes, u"");
        }
        if (c.field > 2) {
            PutInt(bytes, 0);
            PutInt(bytes, 0);
        }
        // Only two 4-byte values follow the huge count, so the reader must stop well short of
        // 0x7FFFFFFF elements.
        PutInt(bytes, 0x7FFFFFFF);
        PutInt(bytes, 3);
        PutInt(bytes, 4);
        BinaryArchive archive = ReadableArchive(bytes);
        auto read = ReadPickOneEntry(archive, &model_, nullptr);
        const std::size_t made = c.field == 0   ? read->GetRules().size()
                                 : c.field == 1 ? read->GetDataValues().size()
                                 : c.field == 2 ? read->GetOptionCodes().size()
                                                : read->GetPluginFunctionIds().size();
        EXPECT_GT(made, 0u);
        // At most the two values behind the count plus the short tail can be made, and at least
        // one element must come out.
        EXPECT_LE(made, static_cast<std::size_t>(kShortArchiveTail) + 2);
    }
}

}  // namespace
}  // namespace capsdb
