#include "capsdb/model/item_filter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// An item that takes any value except the refused ones and counts what is
// done to it, so that the tests see exactly which operations reach it.
class ProbeItem : public CapsItem {
public:
    explicit ProbeItem(std::u16string name, std::u16string value = u"", std::int32_t priority = 0,
                       std::u16string category = u"feature")
        : CapsItem(std::move(name), std::move(category), std::move(value), false, priority, {},
                   {}) {}

    bool SetCurrentValue(std::u16string value, std::int32_t force) override {
        sets.emplace_back(value, force);
        spentAtSet.push_back(ChainRunScope::Spent());
        if (refused.count(value) != 0) {
            return false;
        }
        currentValue_ = std::move(value);
        return true;
    }
    bool Revalidate() override {
        ++revalidations;
        return CapsItem::Revalidate();
    }
    std::u16string GetTypeName() override { return u"probe"; }
    std::u16string GetDataValue(std::int32_t) override { return currentValue_; }

    std::vector<std::pair<std::u16string, std::int32_t>> sets;
    std::set<std::u16string> refused;
    int revalidations = 0;
    // What the run in progress had spent at each set.
    std::vector<std::uint64_t> spentAtSet;
};

ConditionList When(CapsModel& model, const std::u16string& item, const std::u16string& value) {
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, item, u"==", value));
    return conditions;
}

class ItemFilterTest : public ::testing::Test {
protected:
    ProbeItem* AddProbe(std::u16string name, std::u16string value = u"",
                        std::int32_t priority = 0) {
        auto item = std::make_unique<ProbeItem>(std::move(name), std::move(value), priority);
        ProbeItem* raw = item.get();
        model.AddItem(std::move(item));
        return raw;
    }

    // Wraps the item the model holds under `name` in a chain filter.
    ChainFilter* PlaceChain(const std::u16string& name, ChainEntryList entries) {
        auto filter = CreateChainFilter(name, model.FindItem(name), &model, entries);
        ChainFilter* raw = filter.get();
        model.ReplaceItem(std::move(filter));
        return raw;
    }

    CorrectionFilter* PlaceCorrection(const std::u16string& name, CorrectionList corrections) {
        auto filter = CreateCorrectionFilter(name, model.FindItem(name), &model, corrections);
        CorrectionFilter* raw = filter.get();
        model.ReplaceItem(std::move(filter));
        return raw;
    }

    static ChainEntryList Chain(std::u16string trigger, std::u16string target, std::u16string value,
                                ConditionList conditions = {}) {
        ChainEntryList entries;
        entries.push_back(std::make_unique<ChainEntry>(std::move(trigger), std::move(target),
                                                       std::move(value), std::move(conditions)));
        return entries;
    }

    std::unique_ptr<CorrectionEntry> Correction(std::u16string value,
                                                ConditionList conditions = {}) {
        return std::make_unique<CorrectionEntry>(&model, XmlAttributeValue(std::move(value)),
                                                 std::move(conditions));
    }

    CapsModel model;
};

TEST_F(ItemFilterTest, PassesOperationsToTheWrappedItemAndNestsOneLevelAtATime) {
    auto item =
        test::MakePickOneItem(&model, {.name = u"duplex",
                                       .category = u"option",
                                       .rawDefault = u"off",
                                       .priority = 7,
                                       .entries = test::Named({u"off", u"long", u"short"})});
    PickOneItem* real = item.get();
    model.AddItem(std::move(item));
    ChainFilter* chain = PlaceChain(u"duplex", Chain(u"x", u"y", u"z"));
    CorrectionFilter* correction = PlaceCorrection(u"duplex", {});

    EXPECT_EQ(model.FindItem(u"duplex"), correction);
    EXPECT_EQ(correction->GetInnerItem(), chain);
    EXPECT_EQ(chain->GetInnerItem(), real);
    EXPECT_EQ(correction->GetBaseItem(), real);
    EXPECT_EQ(correction->GetOwnName(), u"duplex");
    EXPECT_EQ(model.ItemCount(), 1u);

    EXPECT_EQ(correction->GetTypeName(), u"pickone");
    EXPECT_EQ(correction->GetPriority(), 7);
    EXPECT_EQ(correction->GetCategory(), u"option");
    // Kind, full info and the hidden state are the item's, not the filter's
    // own ("nooption", hidden).
    EXPECT_EQ(correction->GetKind(), u"device");
    EXPECT_FALSE(correction->IsHidden());
    auto info = correction->GetItemInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->typeName, u"pickone");
    EXPECT_EQ(info->currentValue, u"off");
    auto full = correction->GetFullItemInfo();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, u"duplex");
    EXPECT_EQ(full->currentValue, u"off");
    EXPECT_FALSE(full->hidden);

    EXPECT_TRUE(correction->SetHidden(true));
    EXPECT_TRUE(real->IsHidden());
    EXPECT_TRUE(correction->IsHidden());

    EXPECT_TRUE(correction->SetCurrentValue(u"long", 1));
    EXPECT_EQ(real->GetCurrentValue(), u"long");
    EXPECT_EQ(correction->GetCurrentValue(), u"long");
    EXPECT_FALSE(correction->SetCurrentValue(u"none", 1));
    EXPECT_EQ(real->GetCurrentValue(), u"long");
}

TEST_F(ItemFilterTest, ReadOnlyFilterRefusesSetsThroughItWithoutTouchingTheItem) {
    // One filter of each kind around its own item; the read-only flag is the
    // filter's own.
    ProbeItem* items[3] = {AddProbe(u"a", u"1"), AddProbe(u"b", u"1"), AddProbe(u"c", u"1")};
    PlaceChain(u"a", Chain(u"2", u"b", u"9"));
    PlaceCorrection(u"b", {});
    ConversionStepList steps;
    steps.push_back(std::make_unique<ConversionStep>(u"a", u"inchtomm_round", ConditionList{}));
    model.ReplaceItem(CreateConversionChainFilter(u"c", model.FindItem(u"c"), &model, steps));

    for (int i = 0; i < 3; ++i) {
        const std::u16string name(1, static_cast<char16_t>(u'a' + i));
        SCOPED_TRACE(std::string(1, static_cast<char>('a' + i)));
        CapsItem* filter = model.FindItem(name);
        filter->SetReadOnly();
        EXPECT_TRUE(filter->IsReadOnly());
        EXPECT_FALSE(items[i]->IsReadOnly());
        for (std::int32_t force : {0, 1}) {
            EXPECT_FALSE(filter->SetCurrentValue(u"2", force));
        }
        EXPECT_TRUE(items[i]->sets.empty());
        EXPECT_EQ(items[i]->GetCurrentValue(), u"1");
        // The item itself still takes values set on it directly.
        EXPECT_TRUE(items[i]->SetCurrentValue(u"3", 0));
    }
}

TEST_F(ItemFilterTest, CreatorsRefuseAMissingItemOrModelAndLeaveTheRecords) {
    ProbeItem item(u"x");
    ChainEntryList entries = Chain(u"a", u"b", u"c");
    EXPECT_EQ(CreateChainFilter(u"x", nullptr, &model, entries), nullptr);
    EXPECT_EQ(CreateChainFilter(u"x", &item, nullptr, entries), nullptr);
    EXPECT_EQ(entries.size(), 1u);
    CorrectionList corrections;
    corrections.push_back(Correction(u"v"));
    EXPECT_EQ(CreateCorrectionFilter(u"x", nullptr, &model, corrections), nullptr);
    EXPECT_EQ(CreateCorrectionFilter(u"x", &item, nullptr, corrections), nullptr);
    EXPECT_EQ(corrections.size(), 1u);
}

// ---- Chain filter ---------------------------------------------------------------------

TEST_F(ItemFilterTest, ChainRunsOnlyAfterAnAcceptedNormalSet) {
    struct Case {
        const char* label;
        std::u16string value;
        std::int32_t force;
        bool accepted;
        bool chained;
    };
    const Case cases[] = {
        {"normal set", u"A4", 0, true, true},
        {"forced set", u"A4", 1, true, false},
        {"other force", u"A4", 2, true, false},
        {"refused set", u"bad", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CapsModel local;
        auto sourceItem = std::make_unique<ProbeItem>(u"size", u"A3");
        ProbeItem* source = sourceItem.get();
        source->refused.insert(u"bad");
        local.AddItem(std::move(sourceItem));
        auto targetItem = std::make_unique<ProbeItem>(u"tray", u"auto");
        ProbeItem* target = targetItem.get();
        local.AddItem(std::move(targetItem));
        ChainEntryList entries = Chain(u"A4", u"tray", u"tray2");
        local.ReplaceItem(CreateChainFilter(u"size", local.FindItem(u"size"), &local, entries));

        EXPECT_EQ(local.FindItem(u"size")->SetCurrentValue(c.value, c.force), c.accepted);
        // A chain revalidates the whole model exactly once, before it sets
        // the target.
        EXPECT_EQ(target->revalidations, c.chained ? 1 : 0);
        EXPECT_EQ(source->revalidations, c.chained ? 1 : 0);
        EXPECT_EQ(target->GetCurrentValue(), c.chained ? u"tray2" : u"auto");
        if (c.chained) {
            ASSERT_EQ(target->sets.size(), 1u);
            EXPECT_EQ(target->sets[0].second, 0);
        }
    }
}

TEST_F(ItemFilterTest, ChainEntryAppliesOnlyForItsExactTriggerHoldingConditionsAndPresentTarget) {
    AddProbe(u"switch", u"on");
    ProbeItem* target = AddProbe(u"tray", u"auto");
    struct Case {
        const char* label;
        std::u16string trigger;
        std::u16string targetName;
        std::u16string value;
        std::u16string switchMustBe;
        std::u16string newValue;
        bool applied;
    };
    const Case cases[] = {
        {"exact trigger", u"A4", u"tray", u"tray2", u"on", u"A4", true},
        {"case differs", u"A4", u"tray", u"tray2", u"on", u"a4", false},
        {"trailing blank", u"A4", u"tray", u"tray2", u"on", u"A4 ", false},
        {"condition fails", u"A4", u"tray", u"tray2", u"off", u"A4", false},
        {"target missing", u"A4", u"nosuchitem", u"tray2", u"on", u"A4", false},
        {"no target", u"A4", u"", u"tray2", u"on", u"A4", false},
        {"empty trigger and value", u"", u"tray", u"tray3", u"on", u"", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        target->sets.clear();
        ChainEntry entry(c.trigger, c.targetName, c.value, When(model, u"switch", c.switchMustBe));
        EXPECT_EQ(ApplyChainEntry(entry, &model, c.newValue), c.applied);
        EXPECT_EQ(target->sets.size(), c.applied ? 1u : 0u);
        if (c.applied) {
            EXPECT_EQ(target->GetCurrentValue(), c.value);
        }
    }
}

TEST_F(ItemFilterTest, ChainEntryTakesTheFirstValueOfAMacroAndSetsTargetsThroughTheirFilters) {
    // "@chapterpages_inputtray" expands to one tray per record.
    AddProbe(u"chapterpages_setting", u"1:a:tray5;2:b:tray6;");
    ProbeItem* tray = AddProbe(u"tray", u"auto");
    ProbeItem* next = AddProbe(u"next", u"none");
    // The target has its own chain filter: it runs as for any normal set.
    PlaceChain(u"tray", Chain(u"tray5", u"next", u"done"));

    ChainEntry entry(u"go", u"tray", u"@chapterpages_inputtray", {});
    EXPECT_TRUE(ApplyChainEntry(entry, &model, u"go"));
    EXPECT_EQ(tray->GetCurrentValue(), u"tray5");
    EXPECT_EQ(next->GetCurrentValue(), u"done");

    // A macro that expands to nothing sets nothing.
    ChainEntry empty(u"go", u"tray", u"@refitem:nosuchitem", {});
    EXPECT_FALSE(ApplyChainEntry(empty, &model, u"go"));
}

// ---- Correction filter -------------------------------------------------------------------

TEST_F(ItemFilterTest, CorrectionsSetTheItemBeforeItRevalidatesAndTheLastAcceptedOneWins) {
    AddProbe(u"switch", u"on");
    struct Case {
        const char* label;
        std::u16string refused;
        std::u16string expected;
    };
    const Case cases[] = {
        {"second accepted", u"", u"second"},
        {"second refused", u"second", u"first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CapsModel local;
        auto itemOwner = std::make_unique<ProbeItem>(u"media", u"plain");
        ProbeItem* item = itemOwner.get();
        item->refused.insert(c.refused);
        local.AddItem(std::move(itemOwner));
        CorrectionList corrections;
        corrections.push_back(std::make_unique<CorrectionEntry>(&local, XmlAttributeValue(u"first"),
                                                                ConditionList{}));
        corrections.push_back(std::make_unique<CorrectionEntry>(
            &local, XmlAttributeValue(u"second"), ConditionList{}));
        // Does not hold: never applied.
        corrections.push_back(std::make_unique<CorrectionEntry>(&local, XmlAttributeValue(u"third"),
                                                                When(local, u"nosuchitem", u"x")));
        local.ReplaceItem(
            CreateCorrectionFilter(u"media", local.FindItem(u"media"), &local, corrections));

        local.RevalidateAll();
        EXPECT_EQ(item->GetCurrentValue(), c.expected);
        ASSERT_EQ(item->sets.size(), 2u);
        EXPECT_EQ(item->sets[0], std::make_pair(std::u16string(u"first"), 0));
        EXPECT_EQ(item->sets[1], std::make_pair(std::u16string(u"second"), 0));
        EXPECT_EQ(item->revalidations, 1);
    }
}

TEST_F(ItemFilterTest, CorrectionHoldsOnlyWithPresentValueAndHoldingConditions) {
    AddProbe(u"switch", u"on");
    AddProbe(u"size", u"A4");
    struct Case {
        const char* label;
        XmlAttributeValue value;
        std::vector<std::pair<std::u16string, std::u16string>> conditions;
        bool holds;
        std::u16string expanded;
    };
    const Case cases[] = {
        {"no conditions", XmlAttributeValue(u"v"), {}, true, u"v"},
        {"all hold", XmlAttributeValue(u"v"), {{u"switch", u"on"}, {u"size", u"A4"}}, true, u"v"},
        {"second fails",
         XmlAttributeValue(u"v"),
         {{u"switch", u"on"}, {u"size", u"A3"}},
         false,
         u"v"},
        {"absent value", XmlAttributeValue(), {}, false, u""},
        {"present empty value", XmlAttributeValue(u""), {}, true, u""},
        {"macro value", XmlAttributeValue(u"@refitem:size"), {}, true, u"A4"},
        {"macro of nothing", XmlAttributeValue(u"@refitem:nosuchitem"), {}, true, u""},
        {"login name without host", XmlAttributeValue(u"@loginname"), {}, true, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConditionList conditions;
        for (const auto& [item, value] : c.conditions) {
            conditions.push_back(std::make_unique<ConstraintCondition>(&model, item, u"==", value));
        }
        CorrectionEntry entry(&model, c.value, std::move(conditions));
        EXPECT_EQ(entry.Holds(), c.holds);
        EXPECT_EQ(entry.GetValue(), c.expanded);
    }
}

// ---- Re-entry ------------------------------------------------------------------------------

TEST_F(ItemFilterTest, CorrectionAroundChainOnOneItemRevalidatesWithoutEndlessRecursion) {
    // The correction sets the item through its chain filter, which
    // revalidates the whole model and so comes back to the correction.
    ProbeItem* media = AddProbe(u"media", u"plain");
    ProbeItem* tray = AddProbe(u"tray", u"auto");
    PlaceChain(u"media", Chain(u"thick", u"tray", u"bypass"));
    PlaceCorrection(u"media", [&] {
        CorrectionList list;
        list.push_back(Correction(u"thick"));
        return list;
    }());

    model.RevalidateAll();
    EXPECT_EQ(media->GetCurrentValue(), u"thick");
    EXPECT_EQ(tray->GetCurrentValue(), u"bypass");
    // The outer walk and the chain's own walk, nothing more.
    EXPECT_EQ(tray->revalidations, 2);
    EXPECT_EQ(media->revalidations, 2);
}

TEST_F(ItemFilterTest, ChainsLeadingBackToTheirSourceEndAsPlainSets) {
    ProbeItem* a = AddProbe(u"a", u"0");
    ProbeItem* b = AddProbe(u"b", u"0");
    PlaceChain(u"a", Chain(u"1", u"b", u"1"));
    PlaceChain(u"b", Chain(u"1", u"a", u"1"));

    EXPECT_TRUE(model.FindItem(u"a")->SetCurrentValue(u"1", 0));
    EXPECT_EQ(a->GetCurrentValue(), u"1");
    EXPECT_EQ(b->GetCurrentValue(), u"1");
    // a's chain walk, b's chain walk; the set coming back to a is plain.
    EXPECT_EQ(a->revalidations, 2);
    ASSERT_EQ(a->sets.size(), 2u);
    EXPECT_EQ(b->sets.size(), 1u);
}

TEST_F(ItemFilterTest, NestedChainStepsAreBounded) {
    // A ring of many items, each chaining into the next: every set reaches a
    // new filter, so only the depth bound ends it.
    constexpr int kItems = 200;
    std::vector<ProbeItem*> items;
    for (int i = 0; i < kItems; ++i) {
        items.push_back(AddProbe(u"i" + std::u16string(1, static_cast<char16_t>(0x100 + i)), u"0"));
    }
    for (int i = 0; i < kItems; ++i) {
        PlaceChain(items[i]->GetName(), Chain(u"1", items[(i + 1) % kItems]->GetName(), u"1"));
    }
    EXPECT_TRUE(model.FindItem(items[0]->GetName())->SetCurrentValue(u"1", 0));
    // The first set and the chains nested in it, up to the bound; the next
    // set is plain and starts nothing more.
    const int reached = ChainFilter::kMaxNestedChainSteps + 1;
    for (int i = 0; i < kItems; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->GetCurrentValue(), i < reached ? u"1" : u"0");
    }
    EXPECT_EQ(items[0]->revalidations, ChainFilter::kMaxNestedChainSteps);
}

TEST_F(ItemFilterTest, AcyclicChainOfChainsRunsEveryLink) {
    ProbeItem* a = AddProbe(u"a", u"0");
    ProbeItem* b = AddProbe(u"b", u"0");
    ProbeItem* c = AddProbe(u"c", u"0");
    ProbeItem* d = AddProbe(u"d", u"0");
    PlaceChain(u"a", Chain(u"1", u"b", u"2"));
    PlaceChain(u"b", Chain(u"2", u"c", u"3"));
    PlaceChain(u"c", Chain(u"3", u"d", u"4"));

    EXPECT_TRUE(model.FindItem(u"a")->SetCurrentValue(u"1", 0));
    EXPECT_EQ(a->GetCurrentValue(), u"1");
    EXPECT_EQ(b->GetCurrentValue(), u"2");
    EXPECT_EQ(c->GetCurrentValue(), u"3");
    EXPECT_EQ(d->GetCurrentValue(), u"4");
    // One walk per chain step.
    EXPECT_EQ(d->revalidations, 3);
}

// ---- Chain work per call --------------------------------------------------------------------

// One chain entry of a shape: on `trigger`, `source` sets `target` to
// `value`, when `whenItem` (if any) holds `whenValue`. Entries of one source
// and layer go into one filter; each layer wraps the ones below it on the
// same item.
struct Link {
    std::u16string source;
    std::u16string trigger;
    std::u16string target;
    std::u16string value;
    std::u16string whenItem = u"";
    std::u16string whenValue = u"";
    int layer = 0;
};

// A model of probe items "a", "b", ... (all "0" at first) with the chains of
// `links` and, around them, the corrections of `corrected` ("item=value",
// one correction filter per item holding its corrections in order, each
// without conditions), then one normal set of "a" to "1", or one walk.
struct ChainShape {
    const char* label;
    int items;
    std::vector<Link> links;
    bool walkInstead = false;
    std::vector<std::u16string> corrected = {};  // "item=value"
    std::vector<std::u16string> refused = {};    // "item=value"
};

struct ChainOutcome {
    std::u16string values;  // each item's value, joined by " "
    int walks = 0;          // whole-model walks
    std::size_t sets = 0;   // sets that reached the items
};

std::u16string ItemLetter(int index) {
    return std::u16string(1, static_cast<char16_t>(u'a' + index));
}

ChainOutcome RunChainShape(const ChainShape& shape) {
    CapsModel model;
    std::vector<ProbeItem*> items;
    for (int i = 0; i < shape.items; ++i) {
        auto item = std::make_unique<ProbeItem>(ItemLetter(i), u"0");
        items.push_back(item.get());
        model.AddItem(std::move(item));
    }
    for (const std::u16string& refusal : shape.refused) {
        const std::size_t split = refusal.find(u'=');
        items[refusal[0] - u'a']->refused.insert(refusal.substr(split + 1));
    }
    int layers = 0;
    for (const Link& link : shape.links) layers = std::max(layers, link.layer + 1);
    for (int layer = 0; layer < layers; ++layer) {
        for (int i = 0; i < shape.items; ++i) {
            ChainEntryList entries;
            for (const Link& link : shape.links) {
                if (link.layer != layer || link.source != ItemLetter(i)) continue;
                entries.push_back(std::make_unique<ChainEntry>(
                    link.trigger, link.target, link.value,
                    link.whenItem.empty() ? ConditionList{}
                                          : When(model, link.whenItem, link.whenValue)));
            }
            if (entries.empty()) continue;
            model.ReplaceItem(
                CreateChainFilter(ItemLetter(i), model.FindItem(ItemLetter(i)), &model, entries));
        }
    }
    for (int i = 0; i < shape.items; ++i) {
        const std::u16string name = ItemLetter(i);
        CorrectionList corrections;
        for (const std::u16string& correction : shape.corrected) {
            if (correction.substr(0, correction.find(u'=')) != name) continue;
            corrections.push_back(std::make_unique<CorrectionEntry>(
                &model, XmlAttributeValue(correction.substr(correction.find(u'=') + 1)),
                ConditionList{}));
        }
        if (corrections.empty()) continue;
        model.ReplaceItem(CreateCorrectionFilter(name, model.FindItem(name), &model, corrections));
    }
    if (shape.walkInstead) {
        model.RevalidateAll();
    } else {
        EXPECT_TRUE(model.FindItem(u"a")->SetCurrentValue(u"1", 0));
    }
    ChainOutcome outcome;
    for (ProbeItem* item : items) {
        if (!outcome.values.empty()) outcome.values += u" ";
        outcome.values += item->GetCurrentValue();
        outcome.sets += item->sets.size();
    }
    outcome.walks = items.back()->revalidations;
    return outcome;
}

// A shape and the outcome it must end with.
struct ShapeCase {
    ChainShape shape;
    ChainOutcome expected;
};

template <std::size_t N>
void ExpectOutcomes(const ShapeCase (&cases)[N]) {
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.shape.label);
        const ChainOutcome outcome = RunChainShape(c.shape);
        EXPECT_EQ(outcome.values, c.expected.values);
        EXPECT_EQ(outcome.walks, c.expected.walks);
        EXPECT_EQ(outcome.sets, c.expected.sets);
    }
}

// Chains that do not repeat (depth 8 or less, each filter reached once in
// the set) end exactly as they did before chain work was bounded per set:
// the expected values, walks and sets are those the unbounded code gave.
TEST(ChainWorkTest, ChainsThatDoNotRepeatEndAsBefore) {
    // Items a, b, ... each chaining into the next: the last link's step is
    // the (count - 1)th nested one.
    const auto line = [](int count) {
        std::vector<Link> links;
        for (int i = 0; i + 1 < count; ++i) {
            links.push_back({ItemLetter(i), u"1", ItemLetter(i + 1), u"1"});
        }
        return links;
    };
    const ShapeCase cases[] = {
        {{"a line of eight nested steps", 9, line(9)}, {u"1 1 1 1 1 1 1 1 1", 8, 9}},
        // The ninth nested step is a plain set, as it always was.
        {{"a line of nine nested steps", 11, line(11)}, {u"1 1 1 1 1 1 1 1 1 0 0", 8, 9}},
        {{"fan-out into a tree",
          6,
          {{u"a", u"1", u"b", u"1"},
           {u"a", u"1", u"c", u"2"},
           {u"b", u"1", u"d", u"3"},
           {u"c", u"2", u"e", u"4"},
           {u"c", u"9", u"f", u"5"}}},
         {u"1 1 2 3 4 0", 3, 5}},
        {{"conditions read what earlier entries set",
          4,
          {{u"a", u"1", u"b", u"1"},
           {u"a", u"1", u"c", u"1", u"b", u"1"},
           {u"a", u"1", u"d", u"1", u"b", u"0"}}},
         {u"1 1 1 0", 1, 3}},
        {{"a pair leading back to its source",
          2,
          {{u"a", u"1", u"b", u"1"}, {u"b", u"1", u"a", u"1"}}},
         {u"1 1", 2, 3}},
        {{"two chain filters on one item",
          3,
          {{u"a", u"1", u"b", u"1"}, {u"a", u"1", u"c", u"1", u"", u"", 1}}},
         {u"1 1 1", 2, 3}},
        {{"a target that refuses the value",
          3,
          {{u"a", u"1", u"b", u"x"}, {u"b", u"x", u"c", u"1"}},
          false,
          {},
          {u"b=x"}},
         {u"1 0 0", 1, 2}},
        {{"a macro value", 3, {{u"a", u"1", u"b", u"@refitem:a"}, {u"b", u"1", u"c", u"2"}}},
         {u"1 1 2", 2, 3}},
        {{"a correction setting through a chain during a walk",
          3,
          {{u"a", u"1", u"b", u"2"}, {u"b", u"2", u"c", u"3"}},
          true,
          {u"a=1"}},
         {u"1 2 3", 3, 3}},
    };
    ExpectOutcomes(cases);
}

// Chains that reach one filter more than once without a cycle: every set
// through a chain filter applies its entries, in order, so these end with
// the values (and walks and sets) that the code gave before chain work was
// bounded per call, where nothing skipped a set for what ran before it.
TEST(ChainWorkTest, ChainsThatReachAFilterAgainEndAsBefore) {
    const ShapeCase cases[] = {
        {{"two entries of one trigger setting one target to different values",
          3,
          {{u"a", u"1", u"b", u"2"},
           {u"a", u"1", u"b", u"3"},
           {u"b", u"2", u"c", u"2"},
           {u"b", u"3", u"c", u"3"}}},
         {u"1 3 3", 3, 5}},
        {{"a diamond whose branches reach one item with different values",
          5,
          {{u"a", u"1", u"b", u"1"},
           {u"a", u"1", u"c", u"1"},
           {u"b", u"1", u"d", u"2"},
           {u"c", u"1", u"d", u"3"},
           {u"d", u"2", u"e", u"2"},
           {u"d", u"3", u"e", u"3"}}},
         {u"1 1 1 3 3", 5, 7}},
        {{"a diamond reaching one item with one value after a branch changed what it sets",
          6,
          {{u"a", u"1", u"b", u"1"},
           {u"a", u"1", u"c", u"1"},
           {u"b", u"1", u"d", u"1"},
           {u"c", u"1", u"f", u"1"},
           {u"c", u"1", u"d", u"1"},
           {u"d", u"1", u"e", u"x", u"f", u"0"},
           {u"d", u"1", u"e", u"y", u"f", u"1"}}},
         {u"1 1 1 1 y 1", 5, 8}},
        {{"two corrections that both hold on an item with a chain filter",
          3,
          {{u"b", u"1", u"c", u"1"}, {u"b", u"2", u"c", u"2"}},
          true,
          {u"b=1", u"b=2"}},
         {u"0 2 2", 3, 4}},
        {{"a correction in a step's walk, then an entry setting the item again",
          3,
          {{u"a", u"1", u"b", u"2"}, {u"b", u"1", u"c", u"1"}, {u"b", u"2", u"c", u"2"}},
          false,
          {u"b=1"}},
         {u"1 1 2", 3, 6}},
        {{"a target set three times that ends on its first value",
          4,
          {{u"a", u"1", u"b", u"1"},
           {u"a", u"1", u"b", u"2"},
           {u"a", u"1", u"b", u"1"},
           {u"b", u"2", u"d", u"2"},
           {u"b", u"1", u"c", u"@refitem:d"}}},
         {u"1 1 2 2", 4, 7}},
        {{"a diamond with branches of unequal length",
          6,
          {{u"a", u"1", u"b", u"1"},
           {u"a", u"1", u"c", u"1"},
           {u"b", u"1", u"d", u"2"},
           {u"c", u"1", u"e", u"1"},
           {u"e", u"1", u"d", u"3"},
           {u"d", u"2", u"f", u"2"},
           {u"d", u"3", u"f", u"3"}}},
         {u"1 1 1 3 1 3", 6, 8}},
    };
    ExpectOutcomes(cases);
}

// Two items whose chains lead into each other: the re-entry guard (a set
// that comes back to a filter while the filter's own step runs is plain)
// and the nesting depth end them, with the result the code gave before.
// With the guard off, the back-and-forth pair runs until the depth ends it
// and ends on other values.
TEST(ChainWorkTest, TwoItemCyclesEndBoundedAsBefore) {
    const ShapeCase cases[] = {
        {{"two items whose chains lead back and forth through other values",
          2,
          {{u"a", u"1", u"b", u"1"},
           {u"b", u"1", u"a", u"2"},
           {u"a", u"2", u"b", u"2"},
           {u"b", u"2", u"a", u"1"}}},
         {u"2 1", 2, 3}},
        {{"two items chaining each other through three filters each",
          2,
          {{u"a", u"1", u"b", u"1", u"", u"", 0},
           {u"b", u"1", u"a", u"1", u"", u"", 0},
           {u"a", u"1", u"b", u"1", u"", u"", 1},
           {u"b", u"1", u"a", u"1", u"", u"", 1},
           {u"a", u"1", u"b", u"1", u"", u"", 2},
           {u"b", u"1", u"a", u"1", u"", u"", 2}}},
         {u"1 1", 138, 139}},
    };
    ExpectOutcomes(cases);
}

// Items a, b, ... (count of them) each chaining every other on "1".
std::vector<Link> GroupLinks(int count) {
    std::vector<Link> links;
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j) {
            if (i != j) links.push_back({ItemLetter(i), u"1", ItemLetter(j), u"1"});
        }
    }
    return links;
}

// n items that each chain every other: every set that reaches a filter
// outside its own step starts a step, so the steps multiply up to the
// nesting depth ((n - 1)(n - 2)... of them). A small group ends as it did
// before; in a larger one the run's step cap ends the set, each step one
// walk, with every item set.
TEST(ChainWorkTest, ItemsChainingEveryOtherEndWithinTheRunsSteps) {
    const ChainOutcome four = RunChainShape({"group of four", 4, GroupLinks(4)});
    EXPECT_EQ(four.values, u"1 1 1 1");
    EXPECT_EQ(four.walks, 16);
    EXPECT_EQ(four.sets, 49u);
    for (int n : {9, 13, 26}) {
        SCOPED_TRACE(n);
        const ChainOutcome outcome = RunChainShape({"group", n, GroupLinks(n)});
        ASSERT_EQ(outcome.walks, ChainRunScope::kMaxChainSteps);
        std::u16string allSet;
        for (int i = 0; i < n; ++i) allSet += i ? u" 1" : u"1";
        EXPECT_EQ(outcome.values, allSet);
    }
}

// The step cap at its bound and one past it: a run that may start as many
// steps as the group of four needs ends as without the cap; one step fewer
// and the last set that would start a step is plain.
TEST(ChainWorkTest, StepCapAtAndOnePastItsBound) {
    const ChainOutcome unbounded = RunChainShape({"group of four", 4, GroupLinks(4)});
    {
        const ChainRunScope run(ChainRunScope::kDefaultAllowance, unbounded.walks);
        const ChainOutcome outcome = RunChainShape({"group of four", 4, GroupLinks(4)});
        EXPECT_EQ(outcome.walks, unbounded.walks);
        EXPECT_EQ(outcome.sets, unbounded.sets);
    }
    {
        const ChainRunScope run(ChainRunScope::kDefaultAllowance, unbounded.walks - 1);
        const ChainOutcome outcome = RunChainShape({"group of four", 4, GroupLinks(4)});
        EXPECT_EQ(outcome.walks, unbounded.walks - 1);
        // The plain set still reaches its item; only its entries are left out.
        EXPECT_LT(outcome.sets, unbounded.sets);
    }
}

// Each run is its own: a second set outside any run runs its steps anew,
// and sets and walks made inside an open run join it, so that what the
// first spent is not there for the others.
TEST_F(ItemFilterTest, SetsAndWalksInsideARunShareIt) {
    constexpr int kItems = 9;
    std::vector<ProbeItem*> items;
    for (int i = 0; i < kItems; ++i) items.push_back(AddProbe(ItemLetter(i), u"0"));
    for (int i = 0; i < kItems; ++i) {
        ChainEntryList entries;
        for (const Link& link : GroupLinks(kItems)) {
            if (link.source != ItemLetter(i)) continue;
            entries.push_back(std::make_unique<ChainEntry>(link.trigger, link.target, link.value,
                                                           ConditionList{}));
        }
        PlaceChain(ItemLetter(i), std::move(entries));
    }
    for (int set = 1; set <= 2; ++set) {
        SCOPED_TRACE(set);
        EXPECT_TRUE(model.FindItem(u"a")->SetCurrentValue(u"1", 0));
        EXPECT_EQ(items[0]->revalidations, ChainRunScope::kMaxChainSteps * set);
    }
    const int before = items[0]->revalidations;
    {
        // An open run that spends its steps on the first set: the second set
        // and the walk join it, so the set is plain and the walk is one walk.
        const ChainRunScope outer;
        EXPECT_TRUE(model.FindItem(u"a")->SetCurrentValue(u"1", 0));
        model.RevalidateAll();
        EXPECT_TRUE(model.FindItem(u"b")->SetCurrentValue(u"1", 0));
        // A scope opened inside joins the run too, whatever it asks for.
        const ChainRunScope inner(ChainRunScope::kDefaultAllowance, ChainRunScope::kMaxChainSteps);
        EXPECT_TRUE(model.FindItem(u"c")->SetCurrentValue(u"1", 0));
    }
    EXPECT_EQ(items[0]->revalidations - before, ChainRunScope::kMaxChainSteps + 1);
}

// An item whose sets reach the host, which makes a call of the interface
// of its own from within them (a plug-in's or storage callback).
class CallingItem : public ProbeItem {
public:
    using ProbeItem::ProbeItem;
    bool SetCurrentValue(std::u16string value, std::int32_t force) override {
        if (call) call();
        return ProbeItem::SetCurrentValue(std::move(value), force);
    }
    std::function<void()> call;
};

// A call of its own made from inside a chain step and inside a correction
// of another call (the calling thread's run, corrections and nested steps
// set aside, as each call of the interface has them): its chains nest as
// deep and its corrections apply as they do alone, and the outer run is
// left as it was, with what it had spent.
TEST_F(ItemFilterTest, ACallOfItsOwnInsideAChainStepOrACorrectionRunsAsAlone) {
    // The inner call's model: a ring of chain filters that only the depth
    // bound ends, and a correction.
    CapsModel inner;
    constexpr int kRing = 20;
    std::vector<ProbeItem*> ring;
    for (int i = 0; i < kRing; ++i) {
        auto item = std::make_unique<ProbeItem>(
            u"r" + std::u16string(1, static_cast<char16_t>(0x100 + i)), u"0");
        ring.push_back(item.get());
        inner.AddItem(std::move(item));
    }
    for (int i = 0; i < kRing; ++i) {
        ChainEntryList entries = Chain(u"1", ring[(i + 1) % kRing]->GetName(), u"1");
        inner.ReplaceItem(CreateChainFilter(ring[i]->GetName(), inner.FindItem(ring[i]->GetName()),
                                            &inner, entries));
    }
    auto fixedItem = std::make_unique<ProbeItem>(u"fixed", u"loose");
    ProbeItem* fixed = fixedItem.get();
    inner.AddItem(std::move(fixedItem));
    CorrectionList corrections;
    corrections.push_back(
        std::make_unique<CorrectionEntry>(&inner, XmlAttributeValue(u"tight"), ConditionList{}));
    inner.ReplaceItem(CreateCorrectionFilter(u"fixed", fixed, &inner, corrections));
    // What the inner call does: a set through the ring, and a walk that
    // applies the correction. What it reached.
    struct Reached {
        int ring = 0;
        bool corrected = false;
    };
    const auto innerCall = [&] {
        for (ProbeItem* item : ring) item->SetCurrentValue(u"0", 1);
        fixed->SetCurrentValue(u"loose", 1);
        const ChainRunScope run;
        inner.FindItem(ring[0]->GetName())->SetCurrentValue(u"1", 0);
        inner.RevalidateAll();
        Reached reached;
        for (ProbeItem* item : ring) reached.ring += item->GetCurrentValue() == u"1";
        reached.corrected = fixed->GetCurrentValue() == u"tight";
        return reached;
    };
    const Reached alone = [&] {
        const ChainRunScope::OwnCall run;
        const ItemFilter::OwnCall filters;
        return innerCall();
    }();
    ASSERT_EQ(alone.ring, ChainFilter::kMaxNestedChainSteps + 1);
    ASSERT_TRUE(alone.corrected);

    // The outer call: a chain step that sets the calling item, and a
    // correction of the calling item; each makes the inner call.
    auto calling = std::make_unique<CallingItem>(u"calling", u"0");
    CallingItem* callingItem = calling.get();
    model.AddItem(std::move(calling));
    AddProbe(u"source", u"0");
    PlaceChain(u"source", Chain(u"1", u"calling", u"chained"));
    PlaceCorrection(u"calling", [&] {
        CorrectionList list;
        list.push_back(Correction(u"corrected", When(model, u"source", u"2")));
        return list;
    }());
    std::vector<Reached> nested;
    std::vector<std::uint64_t> spentBefore, spentAfter;
    callingItem->call = [&] {
        spentBefore.push_back(ChainRunScope::Spent());
        {
            const ChainRunScope::OwnCall run;
            const ItemFilter::OwnCall filters;
            nested.push_back(innerCall());
        }
        spentAfter.push_back(ChainRunScope::Spent());
    };
    {
        const ChainRunScope run;
        // A chain step: the set of "source" chains into "calling".
        EXPECT_TRUE(model.FindItem(u"source")->SetCurrentValue(u"1", 0));
        // A correction: the walk corrects "calling".
        model.FindItem(u"source")->SetCurrentValue(u"2", 1);
        model.RevalidateAll();
    }
    ASSERT_GE(nested.size(), 2u);
    for (std::size_t i = 0; i < nested.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(nested[i].ring, alone.ring);
        EXPECT_EQ(nested[i].corrected, alone.corrected);
        EXPECT_EQ(spentAfter[i], spentBefore[i]);
    }
    EXPECT_EQ(callingItem->GetCurrentValue(), u"corrected");
}

// The corrections of one walk that set items through their chain filters
// share the walk's run: the first correction's chain into a group spends
// the run's steps, and the second correction's set is then plain.
TEST(ChainWorkTest, CorrectionsOfOneWalkShareItsRun) {
    ChainShape shape{"two corrections into a group", 10, GroupLinks(8), true, {u"i=1", u"j=1"}};
    shape.links.push_back({u"i", u"1", u"a", u"1"});
    shape.links.push_back({u"j", u"1", u"a", u"1"});
    const ChainOutcome outcome = RunChainShape(shape);
    // The walk, then the steps of the run.
    EXPECT_EQ(outcome.walks, 1 + ChainRunScope::kMaxChainSteps);
    EXPECT_EQ(outcome.values, u"1 1 1 1 1 1 1 1 1 1");
}

// A model whose walks are costly for their rules, not their items: items of
// many rules, each of a long macro condition, beside a source that fans out
// to targets that each chain into a sink. Each target notes what the run
// has spent when its set reaches it, right before its filter decides on its
// step.
struct HeavyFanOut {
    static constexpr int kTargets = 5;

    explicit HeavyFanOut(std::uint64_t allowance) {
        for (int i = 0; i < 3; ++i) {
            test::PickOneSpec spec{.name = u"heavy" + ItemLetter(i),
                                   .rawDefault = u"on",
                                   .entries = test::Named({u"on", u"off"})};
            spec.rules.assign(20, test::WhenItemIs(kMacro, u"on"));
            model.AddItem(test::MakePickOneItem(&model, spec));
        }
        auto sinkOwner = std::make_unique<ProbeItem>(u"sink", u"0");
        sink = sinkOwner.get();
        model.AddItem(std::move(sinkOwner));
        model.AddItem(std::make_unique<ProbeItem>(u"source", u"0"));
        ChainEntryList fanOut;
        for (int i = 0; i < kTargets; ++i) {
            const std::u16string name = u"t" + ItemLetter(i);
            auto target = std::make_unique<ProbeItem>(name, u"0");
            targets.push_back(target.get());
            model.AddItem(std::move(target));
            ChainEntryList toSink;
            toSink.push_back(std::make_unique<ChainEntry>(u"1", u"sink", u"1", ConditionList{}));
            model.ReplaceItem(CreateChainFilter(name, model.FindItem(name), &model, toSink));
            fanOut.push_back(std::make_unique<ChainEntry>(u"1", name, u"1", ConditionList{}));
        }
        model.ReplaceItem(CreateChainFilter(u"source", model.FindItem(u"source"), &model, fanOut));
        const ChainRunScope run(allowance);
        EXPECT_TRUE(model.FindItem(u"source")->SetCurrentValue(u"1", 0));
        spent = ChainRunScope::Spent();
    }

    // A macro name of 1,000 units that no macro knows.
    static inline const std::u16string kMacro = u"@" + std::u16string(999, u'x');

    CapsModel model;
    ProbeItem* sink = nullptr;
    std::vector<ProbeItem*> targets;
    std::uint64_t spent = 0;  // by the whole set
};

// The run's allowance counts the work done, here mostly the macro text of
// the rules' conditions. Every check comes before more work, so an
// allowance of all the work the set does changes nothing. At the work spent
// when the last target's set reaches its filter, that set is plain; one unit
// more and its step starts, but its walk spends the rest, so that the step
// applies no entry.
TEST(ChainWorkTest, AllowanceAtAndOnePastItsBoundOnHeavyRules) {
    const HeavyFanOut unbounded(ChainRunScope::kDefaultAllowance);
    constexpr int kTargets = HeavyFanOut::kTargets;
    ASSERT_EQ(unbounded.sink->sets.size(), static_cast<std::size_t>(kTargets));
    ASSERT_EQ(unbounded.sink->revalidations, 1 + kTargets);
    const std::uint64_t atLastTarget = unbounded.targets.back()->spentAtSet.back();
    // Every step before it walked 60 rules, each charged at least 125 units
    // for its macro text; counted in items, a step would cost about 10.
    EXPECT_GT(atLastTarget, kTargets * 60 * 125u);

    const struct {
        std::uint64_t allowance;
        int walks;
        int sinkSets;
    } cases[] = {
        {unbounded.spent, 1 + kTargets, kTargets},
        {atLastTarget + 1, 1 + kTargets, kTargets - 1},
        {atLastTarget, kTargets, kTargets - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowance);
        const HeavyFanOut run(c.allowance);
        EXPECT_EQ(run.targets.back()->spentAtSet.back(), atLastTarget);
        EXPECT_EQ(run.sink->revalidations, c.walks);
        EXPECT_EQ(run.sink->sets.size(), static_cast<std::size_t>(c.sinkSets));
        // The last target's set itself is taken.
        EXPECT_EQ(run.targets.back()->GetCurrentValue(), u"1");
    }
}

// Past the allowance a set is plain, and a run that has spent nothing has
// no steps when its allowance is 0.
TEST_F(ItemFilterTest, ASpentRunMakesSetsPlain) {
    ProbeItem* a = AddProbe(u"a", u"0");
    ProbeItem* b = AddProbe(u"b", u"0");
    PlaceChain(u"a", Chain(u"1", u"b", u"1"));
    const ChainRunScope spent(0);
    EXPECT_TRUE(model.FindItem(u"a")->SetCurrentValue(u"1", 0));
    EXPECT_EQ(a->GetCurrentValue(), u"1");
    EXPECT_EQ(b->GetCurrentValue(), u"0");
    EXPECT_EQ(a->revalidations, 0);
}

// ---- Cached form ------------------------------------------------------------------------------

BinaryArchive Readable(const BinaryArchive& written) {
    return test::ReadableArchive(written.Data());
}

TEST_F(ItemFilterTest, CachedFormsReadBackAroundWhatTheModelHolds) {
    AddProbe(u"media", u"plain");
    ChainEntryList chainEntries =
        Chain(u"thick", u"tray", u"@refitem:x", When(model, u"switch", u"on"));
    chainEntries.push_back(
        std::make_unique<ChainEntry>(u"thin", u"tray", u"auto", ConditionList{}));
    ChainFilter* chain = PlaceChain(u"media", std::move(chainEntries));
    CorrectionList corrections;
    corrections.push_back(Correction(u"thick", When(model, u"switch", u"on")));
    corrections.push_back(
        std::make_unique<CorrectionEntry>(&model, XmlAttributeValue(), ConditionList{}));
    CorrectionFilter* correction = PlaceCorrection(u"media", std::move(corrections));

    BinaryArchive written;
    EXPECT_TRUE(chain->Serialize(written));
    EXPECT_TRUE(correction->Serialize(written));

    // Read into a fresh model that holds the item.
    CapsModel fresh;
    auto real = std::make_unique<ProbeItem>(u"media", u"plain");
    ProbeItem* item = real.get();
    fresh.AddItem(std::move(real));
    BinaryArchive archive = Readable(written);

    std::u16string tag;
    ASSERT_TRUE(archive.ReadString(tag));
    EXPECT_EQ(tag, u"chainfilter");
    auto readChain = ReadChainFilter(archive, &fresh, nullptr);
    ASSERT_TRUE(readChain);
    EXPECT_EQ(readChain->GetInnerItem(), item);
    EXPECT_EQ(readChain->GetOwnName(), u"media");
    // The own part is the filter's: hidden, no category, kind "nooption".
    EXPECT_TRUE(readChain->IsHiddenAsLoaded());
    EXPECT_EQ(readChain->GetModel(), &fresh);
    ASSERT_EQ(readChain->GetEntries().size(), 2u);
    const ChainEntry& first = *readChain->GetEntries()[0];
    EXPECT_EQ(first.GetTrigger(), u"thick");
    EXPECT_EQ(first.GetTarget(), u"tray");
    EXPECT_EQ(first.GetValueExpression(), u"@refitem:x");
    ASSERT_EQ(first.GetConditions().size(), 1u);
    EXPECT_EQ(first.GetConditions()[0]->GetItemName(), u"switch");
    EXPECT_EQ(first.GetConditions()[0]->GetRightHandSide(), u"on");
    EXPECT_TRUE(readChain->GetEntries()[1]->GetConditions().empty());
    ChainFilter* chainPlaced = readChain.get();
    fresh.ReplaceItem(std::move(readChain));

    ASSERT_TRUE(archive.ReadString(tag));
    EXPECT_EQ(tag, u"correctfileter");
    auto readCorrection = ReadCorrectionFilter(archive, &fresh, nullptr);
    ASSERT_TRUE(readCorrection);
    EXPECT_EQ(readCorrection->GetInnerItem(), chainPlaced);
    EXPECT_EQ(readCorrection->GetBaseItem(), item);
    ASSERT_EQ(readCorrection->GetCorrections().size(), 2u);
    EXPECT_TRUE(readCorrection->GetCorrections()[0]->GetValueAttribute().HasValue());
    EXPECT_EQ(readCorrection->GetCorrections()[0]->GetValueAttribute().GetValue(), u"thick");
    EXPECT_EQ(readCorrection->GetCorrections()[0]->GetConditions().size(), 1u);
    // Written with a present byte of 0: never holds.
    EXPECT_FALSE(readCorrection->GetCorrections()[1]->GetValueAttribute().HasValue());
    EXPECT_FALSE(readCorrection->GetCorrections()[1]->Holds());
    EXPECT_EQ(archive.Remaining(), 0u);
    fresh.ReplaceItem(std::move(readCorrection));
    EXPECT_EQ(fresh.ItemCount(), 1u);
}

TEST_F(ItemFilterTest, CachedFilterOfAMissingItemIsDroppedAfterItsRecords) {
    AddProbe(u"media", u"plain");
    ChainFilter* chain = PlaceChain(u"media", Chain(u"a", u"b", u"c"));
    BinaryArchive written;
    chain->Serialize(written);
    written.WriteString(u"after");

    CapsModel other;
    BinaryArchive archive = Readable(written);
    std::u16string tag;
    ASSERT_TRUE(archive.ReadString(tag));
    EXPECT_EQ(ReadChainFilter(archive, &other, nullptr), nullptr);
    // The records were read past all the same.
    std::u16string next;
    ASSERT_TRUE(archive.ReadString(next));
    EXPECT_EQ(next, u"after");
    EXPECT_EQ(other.ItemCount(), 0u);
}

TEST_F(ItemFilterTest, DamagedCountsAndCutArchivesNeverReadPastTheData) {
    AddProbe(u"media", u"plain");
    BinaryArchive ownPart;
    ItemFilter(u"media", nullptr, &model).Serialize(ownPart);

    struct Case {
        const char* label;
        std::int32_t recordCount;
        std::int32_t conditionCount;
    };
    const Case cases[] = {
        {"negative record count", -5, 0},
        {"huge record count", 0x7fffffff, 0},
        {"negative condition count", 1, -1},
        {"huge condition count", 1, 0x7fffffff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        BinaryArchive written;
        for (std::uint8_t byte : ownPart.Data()) {
            written.WriteByte(byte);
        }
        written.WriteInt32(c.recordCount);
        // One complete correction, then nothing more.
        written.WriteByte(1);
        written.WriteString(u"v");
        written.WriteInt32(c.conditionCount);
        BinaryArchive archive = Readable(written);
        auto filter = ReadCorrectionFilter(archive, &model, nullptr);
        ASSERT_TRUE(filter);
        EXPECT_LE(filter->GetCorrections().size(), static_cast<std::size_t>(kShortArchiveTail));
        if (c.recordCount > 0) {
            ASSERT_GE(filter->GetCorrections().size(), 1u);
            EXPECT_EQ(filter->GetCorrections()[0]->GetValueAttribute().GetValue(), u"v");
            EXPECT_LE(filter->GetCorrections()[0]->GetConditions().size(),
                      static_cast<std::size_t>(kShortArchiveTail));
        } else {
            EXPECT_TRUE(filter->GetCorrections().empty());
        }
        EXPECT_LE(archive.ReadPosition(), archive.ReadLimit());
        // Not placed: the filter must not own the model's item.
        filter->SetInnerItem(nullptr);
    }
}

TEST_F(ItemFilterTest, EveryCutOfACachedFilterReadsSafely) {
    AddProbe(u"media", u"plain");
    ChainEntryList entries = Chain(u"thick", u"tray", u"x", When(model, u"switch", u"on"));
    ChainFilter* chain = PlaceChain(u"media", std::move(entries));
    BinaryArchive written;
    chain->Serialize(written);
    std::u16string tag;
    BinaryArchive probe = Readable(written);
    ASSERT_TRUE(probe.ReadString(tag));
    const std::size_t tagBytes = probe.ReadPosition();

    for (std::size_t cut = tagBytes + 1; cut < written.Data().size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::uint8_t> bytes(
            written.Data().begin() + static_cast<std::ptrdiff_t>(tagBytes),
            written.Data().begin() + static_cast<std::ptrdiff_t>(cut));
        BinaryArchive archive = test::ReadableArchive(bytes);
        std::unique_ptr<ChainFilter> filter;
        try {
            filter = ReadChainFilter(archive, &model, nullptr);
        } catch (const std::exception&) {
            // Allowed: the caller ends its reading there.
            continue;
        }
        EXPECT_LE(archive.ReadPosition(), archive.ReadLimit());
        if (filter) {
            filter->SetInnerItem(nullptr);
        }
    }
}

}  // namespace
}  // namespace capsdb
