/*
 * Tests the unit conversion helpers and the conversion chain filter, which wraps a model item and,
 * on each set, converts the new value into other items through a list of typed steps. ConvertUnits
 * and ClampToRange are checked first as plain functions. The filter tests build a CapsModel, add
 * items, and replace one with a filter through the fixture's Wrap, so later lookups by name reach
 * the filter. ProbeItem records each set with its force, which shows which force a conversion
 * passed on and whether a set reached the inner item. Several tests follow the synced flag, which
 * a forced set that converts clears and model revalidation restores.
 */
#include "capsdb/model/conversion_chain_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// Copies each UTF-16 unit into a char, which keeps the ASCII labels used here readable in trace
// output.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Each case runs through both overloads, the one taking the type text and the one taking a
// ConversionStep, so the two must agree. The results imply fixed ratios: inchtomm multiplies by
// 2.54 (850 → 2159), inchtopoint by 7.2 (1100 → 7920), pointtomm by 25.4/72 (720 → 254), and the
// reverse types divide. A half such as 25 × 2.54 = 63.5 becomes 64, and −63.5 becomes −64.
TEST(ConvertUnitsTest, ConvertsEveryTypeRoundingHalvesAwayFromZero) {
    struct Case {
        std::u16string type;
        std::u16string value;
        std::u16string expected;
    };
    // mmtoinch turns 2970 into 2970 / 2.54 = 1169.29, which rounds down to 1169. mmtopoint turns
    // 2100 into 2100 × 72 / 25.4 = 5952.76, which rounds up to 5953. The input "-0" comes back
    // without its sign.
    const Case cases[] = {
        {u"inchtomm_round", u"850", u"2159"},
        {u"mmtoinch_round", u"2159", u"850"},
        {u"mmtoinch_round", u"2970", u"1169"},
        {u"mmtopoint_round", u"2100", u"5953"},
        {u"inchtopoint_round", u"1100", u"7920"},
        {u"pointtoinch_round", u"7920", u"1100"},
        {u"pointtomm_round", u"720", u"254"},
        // Halves round away from zero, on both sides.
        {u"inchtomm_round", u"25", u"64"},
        {u"inchtomm_round", u"-25", u"-64"},
        {u"inchtomm_round", u"-5", u"-13"},
        {u"pointtoinch_round", u"18", u"3"},
        {u"pointtoinch_round", u"-18", u"-3"},
        // 10260 x 25.4 falls just below the half in double precision.
        {u"pointtomm_round", u"10260", u"3619"},
        {u"inchtomm_round", u"0", u"0"},
        {u"inchtomm_round", u"-0", u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.type) + " of '" + Narrow(c.value) + "'");
        EXPECT_EQ(ConvertUnits(c.type, c.value), c.expected);
        // No model is involved, so the target name "target" plays no part; the step's type selects
        // the conversion.
        const ConversionStep step(u"target", c.type, {});
        EXPECT_EQ(ConvertUnits(step, c.value), c.expected);
    }
}

// The value is read like wcstol in base 10. Leading whitespace is skipped, one sign may come
// first, and digits stop at the first other character. So "850mm" reads 850, "85 0" reads 85 (85 ×
// 2.54 = 215.9 → 216), and "0850" is not taken as octal. Text without a digit right after the
// optional sign, such as "- 5", reads 0 and converts to "0".
TEST(ConvertUnitsTest, ReadsTheNumberLikeTheWideToLongConversion) {
    struct Case {
        std::u16string value;
        std::u16string expected;  // inchtomm_round
    };
    const Case cases[] = {
        {u"850mm", u"2159"}, {u" 850", u"2159"}, {u"\t\n 850", u"2159"}, {u"+850", u"2159"},
        {u"abc", u"0"},      {u"", u"0"},        {u"-", u"0"},           {u"- 5", u"0"},
        {u"85 0", u"216"},   {u"0850", u"2159"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("'" + Narrow(c.value) + "'");
        EXPECT_EQ(ConvertUnits(u"inchtomm_round", c.value), c.expected);
    }
}

// Out-of-range input is first pinned to the int32 limit. So 2147483647 / 2.54 = 845466002.76 →
// 845466003, and 2147483648 is read as 2147483647, giving 2147483647 / 7.2 = 298261617.6 →
// 298261618. Products past the limits, such as 10^9 × 7.2, come back as the limit. By contrast,
// 845465982 × 2.54 = 2147483594.28 stays below it.
TEST(ConvertUnitsTest, SaturatesInputsAndResultsAtThe32BitLimits) {
    struct Case {
        std::u16string type;
        std::u16string value;
        std::u16string expected;
    };
    const Case cases[] = {
        // The input saturates before the conversion.
        {u"mmtoinch_round", u"99999999999999999999", u"845466003"},
        {u"mmtoinch_round", u"-99999999999999999999", u"-845466003"},
        {u"pointtoinch_round", u"2147483648", u"298261618"},
        // The result saturates after it.
        {u"inchtomm_round", u"2147483647", u"2147483647"},
        {u"inchtomm_round", u"-2147483648", u"-2147483648"},
        {u"inchtopoint_round", u"1000000000", u"2147483647"},
        {u"mmtopoint_round", u"-1000000000", u"-2147483648"},
        // Just inside: no saturation.
        {u"inchtomm_round", u"845465982", u"2147483594"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.type) + " of '" + Narrow(c.value) + "'");
        EXPECT_EQ(ConvertUnits(c.type, c.value), c.expected);
    }
}

// Type names match only exactly. A different case, a missing "_round" suffix, a trailing space and
// an unlisted pair each give the empty text, not the input unchanged.
TEST(ConvertUnitsTest, UnknownTypesGiveTheEmptyText) {
    for (const std::u16string type :
         {u"", u"InchToMM_round", u"inchtomm", u"inchtomm_round ", u"mmtomm_round"}) {
        SCOPED_TRACE("'" + Narrow(type) + "'");
        EXPECT_EQ(ConvertUnits(type, u"850"), u"");
    }
}

// Builds a range item of type "feature" with bounds minimum..maximum and no data info or rules,
// for tests that need a clamping target.
std::unique_ptr<RangeItem> MakeRange(std::u16string name, std::u16string value,
                                     std::int32_t minimum, std::int32_t maximum) {
    return std::make_unique<RangeItem>(std::move(name), u"feature", std::move(value), false, 0,
                                       std::vector<DataInfoEntry>{}, RuleList{}, minimum, maximum,
                                       1, 1);
}

// A number outside the bounds is replaced by that bound as text, while a number inside returns the
// text untouched, so " 2000mm" keeps its space and suffix. Empty text reads as 0: it clamps to 100
// in 100..5000 and to −5 in −10..−5. 99999999999 saturates above 5000. An item that is not a
// range, and a null target, pass the text through.
TEST(ClampToRangeTest, ClampsToTheBoundsOfARangeTargetOnly) {
    auto range = MakeRange(u"width", u"1000", 100, 5000);
    auto negative = MakeRange(u"offset", u"-7", -10, -5);
    CapsModel model;
    // The pick-one item serves as a target that is not a range.
    auto pickOne = test::MakePickOneItem(
        &model, {.name = u"size", .rawDefault = u"A4", .entries = test::Named({u"A4"})});
    struct Case {
        const char* label;
        CapsItem* target;
        std::u16string text;
        std::u16string expected;
    };
    const Case cases[] = {
        {"below", range.get(), u"50", u"100"},
        {"above", range.get(), u"6000", u"5000"},
        {"inside", range.get(), u"2000", u"2000"},
        {"on the bounds", range.get(), u"5000", u"5000"},
        {"inside, text kept as it is", range.get(), u" 2000mm", u" 2000mm"},
        {"no number reads as 0", range.get(), u"", u"100"},
        {"beyond 32 bits", range.get(), u"99999999999", u"5000"},
        {"negative range, 0 above it", negative.get(), u"", u"-5"},
        {"negative range, inside", negative.get(), u"-6", u"-6"},
        {"not a range", pickOne.get(), u"50", u"50"},
        {"no target", nullptr, u"50", u"50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ClampToRange(c.text, c.target), c.expected);
    }
}

// ---- The filter ------------------------------------------------------------------------

// An item that takes every value and records the sets, so that the tests
// see the force each conversion used.
class ProbeItem : public CapsItem {
public:
    // The type is "feature" and the read-only flag is false, with no entries or rules.
    explicit ProbeItem(std::u16string name, std::u16string value = u"")
        : CapsItem(std::move(name), u"feature", std::move(value), false, 0, {}, {}) {}
    // Records each set with its force and never refuses one, so a test can read which value and
    // force a conversion passed on.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override {
        sets.emplace_back(value, force);
        currentValue_ = std::move(value);
        return true;
    }
    // Also overwrites the current value but adds nothing to sets, which lets tests tell a default
    // conversion from a current-value set.
    bool SetDefaultValue(std::u16string value) override {
        defaultValue_ = value;
        currentValue_ = std::move(value);
        return true;
    }
    // Counts calls so tests can see whether revalidation reached this inner item.
    bool Revalidate() override {
        ++revalidations;
        return false;
    }
    std::u16string GetTypeName() override { return u"probe"; }
    // Ignores the index and returns the current value.
    std::u16string GetDataValue(std::int32_t) override { return currentValue_; }

    // Each (value, force) pair passed to SetCurrentValue, in call order.
    std::vector<std::pair<std::u16string, std::int32_t>> sets;
    int revalidations = 0;
};

class ConversionChainFilterTest : public ::testing::Test {
protected:
    // Hands the item to the model and returns the raw pointer taken beforehand. Tests keep reading
    // the inner item through it even after Wrap puts a filter in its place.
    template <class Item>
    Item* Add(std::unique_ptr<Item> item) {
        Item* raw = item.get();
        model.AddItem(std::move(item));
        return raw;
    }

    // Wraps the item named `name` in a conversion chain filter with one step
    // per (target, type) pair.
    ConversionChainFilter* Wrap(const std::u16string& name,
                                std::vector<std::pair<std::u16string, std::u16string>> steps,
                                ConditionList firstStepConditions = {}) {
        ConversionStepList list;
        for (auto& [target, type] : steps) {
            // The emptiness check runs before each push_back, so only the first step receives
            // firstStepConditions and later steps get an empty list.
            list.push_back(std::make_unique<ConversionStep>(
                target, type, list.empty() ? std::move(firstStepConditions) : ConditionList{}));
        }
        // The filter wraps what the model holds under name at this moment. ReplaceItem then puts
        // the filter in its place, so Find(name) and later sets by name go through it.
        auto filter = CreateConversionChainFilter(name, model.FindItem(name), &model, list);
        ConversionChainFilter* raw = filter.get();
        model.ReplaceItem(std::move(filter));
        return raw;
    }

    CapsItem* Find(const std::u16string& name) { return model.FindItem(name); }

    CapsModel model;
};

// Two items convert into each other. A forced set (force 1) whose step reaches a synced partner
// converts and clears the setter's flag. The partner's value is written past its filter, so the
// partner stays synced and does not convert back. A forced set on that partner then finds an
// unsynced target, skips it and leaves both synced. After RevalidateAll both are synced, so 3000
// mm converts to 3000 / 2.54 = 1181.1 → 1181.
TEST_F(ConversionChainFilterTest, ForcedSetsBetweenTwoPartnersKeepTheForcedValue) {
    RangeItem* inch = Add(MakeRange(u"width_inch", u"850", 0, 100000));
    RangeItem* mm = Add(MakeRange(u"width_mm", u"2159", 0, 100000));
    ConversionChainFilter* inchFilter = Wrap(u"width_inch", {{u"width_mm", u"inchtomm_round"}});
    ConversionChainFilter* mmFilter = Wrap(u"width_mm", {{u"width_inch", u"mmtoinch_round"}});

    struct Step {
        const char* label;
        bool revalidateFirst;
        const char16_t* item;
        std::u16string value;
        std::u16string inchAfter;
        std::u16string mmAfter;
        bool inchSynced;
        bool mmSynced;
    };
    struct Scenario {
        const char* label;
        std::vector<Step> steps;
    };
    const Scenario scenarios[] = {
        {"forced sets in turn",
         {
             {"A converts into B, A unsynced", false, u"width_inch", u"1000", u"1000", u"2540",
              false, true},
             {"B converts nothing, both synced", false, u"width_mm", u"3000", u"1000", u"3000",
              true, true},
             {"A converts again", false, u"width_inch", u"100", u"100", u"254", false, true},
         }},
        {"a revalidation in between",
         {
             {"A converts into B", false, u"width_inch", u"1000", u"1000", u"2540", false, true},
             {"after revalidating, B converts into A", true, u"width_mm", u"3000", u"1181", u"3000",
              true, false},
         }},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.label);
        // Resets the flags left by the previous scenario, so each scenario starts with both
        // partners synced.
        model.RevalidateAll();
        ASSERT_TRUE(inchFilter->IsConversionSynced());
        ASSERT_TRUE(mmFilter->IsConversionSynced());
        for (const Step& step : scenario.steps) {
            SCOPED_TRACE(step.label);
            if (step.revalidateFirst) {
                model.RevalidateAll();
            }
            // Find returns the filter, so the set passes through its conversion step.
            EXPECT_TRUE(Find(step.item)->SetCurrentValue(step.value, 1));
            EXPECT_EQ(inch->GetCurrentValue(), step.inchAfter);
            EXPECT_EQ(mm->GetCurrentValue(), step.mmAfter);
            EXPECT_EQ(inchFilter->IsConversionSynced(), step.inchSynced);
            EXPECT_EQ(mmFilter->IsConversionSynced(), step.mmSynced);
        }
    }
}

// With force 0 each step passes force 0 to its target: 1100 × 2.54 = 2794 and 1100 × 7.2 = 7920.
// Unlike the forced sets with force 1 in the other tests, this set leaves the filter synced.
TEST_F(ConversionChainFilterTest, NormalSetConvertsWithForceZeroAndKeepsItsOwnFlag) {
    Add(std::make_unique<ProbeItem>(u"inch", u"100"));
    ProbeItem* mm = Add(std::make_unique<ProbeItem>(u"mm", u"254"));
    ProbeItem* point = Add(std::make_unique<ProbeItem>(u"point", u"720"));
    ConversionChainFilter* filter =
        Wrap(u"inch", {{u"mm", u"inchtomm_round"}, {u"point", u"inchtopoint_round"}});

    EXPECT_TRUE(Find(u"inch")->SetCurrentValue(u"1100", 0));
    ASSERT_EQ(mm->sets.size(), 1u);
    EXPECT_EQ(mm->sets[0], std::make_pair(std::u16string(u"2794"), 0));
    ASSERT_EQ(point->sets.size(), 1u);
    EXPECT_EQ(point->sets[0], std::make_pair(std::u16string(u"7920"), 0));
    EXPECT_TRUE(filter->IsConversionSynced());

    // A set with another force hands that force on and also keeps the flag.
    EXPECT_TRUE(Find(u"inch")->SetCurrentValue(u"10", 2));
    // 10 × 2.54 = 25.4 rounds to 25, and the target sees force 2.
    EXPECT_EQ(mm->sets.back(), std::make_pair(std::u16string(u"25"), 2));
    EXPECT_TRUE(filter->IsConversionSynced());
}

TEST_F(ConversionChainFilterTest, StepsThatReachNoSyncedTargetDecideWhetherTheSourceResyncs) {
    // One forced set of "source" with a single step; afterwards the source is
    // synced again only when that step reached no target accepting values.
    struct Case {
        const char* label;
        std::u16string target;
        bool conditionHolds;
        bool targetUnsynced;
        bool sourceSynced;
        bool targetSet;
    };
    // With the partner synced, the converted 100 is written and the source is left unsynced. With
    // the partner unsynced, nothing is written and the source ends synced. A failing condition
    // writes nothing yet leaves the source unsynced. A target name the model lacks writes nothing,
    // and the source ends synced.
    const Case cases[] = {
        {"synced target", u"partner", true, false, false, true},
        {"unsynced target", u"partner", true, true, true, false},
        {"condition fails", u"partner", false, true, false, false},
        {"missing target", u"nosuchitem", true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh model per case keeps flags and recorded sets from carrying over into the next
        // case.
        CapsModel local;
        auto owned = std::make_unique<ProbeItem>(u"partner", u"0");
        ProbeItem* partner = owned.get();
        local.AddItem(std::move(owned));
        local.AddItem(std::make_unique<ProbeItem>(u"switch", u"on"));
        local.AddItem(std::make_unique<ProbeItem>(u"source", u"0"));
        ConversionStepList partnerSteps;
        partnerSteps.push_back(
            std::make_unique<ConversionStep>(u"source", u"mmtoinch_round", ConditionList{}));
        // The partner converts back into the source, which is how it becomes unsynced in the cases
        // that need it.
        auto partnerFilter = CreateConversionChainFilter(u"partner", partner, &local, partnerSteps);
        ConversionChainFilter* partnerRaw = partnerFilter.get();
        local.ReplaceItem(std::move(partnerFilter));
        if (c.targetUnsynced) {
            // Forced set of the partner, whose step reaches the synced source.
            ASSERT_TRUE(partnerRaw->SetCurrentValue(u"5", 1));
            ASSERT_FALSE(partnerRaw->IsConversionSynced());
            // The forced set recorded "5" in the partner's own sets. Clearing them leaves only
            // what the source's conversion writes.
            partner->sets.clear();
        }
        ConditionList conditions;
        // The switch holds "on", so comparing it with "off" makes the step's condition fail.
        conditions.push_back(std::make_unique<ConstraintCondition>(
            &local, u"switch", u"==", c.conditionHolds ? u"on" : u"off"));
        ConversionStepList steps;
        steps.push_back(
            std::make_unique<ConversionStep>(c.target, u"inchtomm_round", std::move(conditions)));
        auto filter =
            CreateConversionChainFilter(u"source", local.FindItem(u"source"), &local, steps);
        ConversionChainFilter* source = filter.get();
        local.ReplaceItem(std::move(filter));

        EXPECT_TRUE(source->SetCurrentValue(u"100", 1));
        EXPECT_EQ(source->IsConversionSynced(), c.sourceSynced);
        EXPECT_EQ(partner->sets.size(), c.targetSet ? 1u : 0u);
        if (c.target == u"partner" && c.conditionHolds) {
            // An unsynced partner is marked synced again by the source.
            EXPECT_TRUE(partnerRaw->IsConversionSynced());
        }
    }
}

TEST_F(ConversionChainFilterTest, ConvertsIntoTheTargetsInnermostItemPastItsFilters) {
    Add(std::make_unique<ProbeItem>(u"inch", u"0"));
    ProbeItem* mm = Add(std::make_unique<ProbeItem>(u"mm", u"0"));
    ProbeItem* other = Add(std::make_unique<ProbeItem>(u"other", u"0"));
    // The target's own chain filter would revalidate the model and set
    // "other" if the conversion went through it.
    ChainEntryList entries;
    entries.push_back(std::make_unique<ChainEntry>(u"254", u"other", u"chained", ConditionList{}));
    // mm is wrapped in a plain chain filter before inch gets its conversion filter, so the
    // conversion meets that filter when it looks up mm.
    model.ReplaceItem(CreateChainFilter(u"mm", model.FindItem(u"mm"), &model, entries));
    Wrap(u"inch", {{u"mm", u"inchtomm_round"}});

    EXPECT_TRUE(Find(u"inch")->SetCurrentValue(u"100", 0));
    // The value lands in the probe under the chain filter: mm reads 254, "other" keeps 0, and mm
    // was never revalidated.
    EXPECT_EQ(mm->GetCurrentValue(), u"254");
    EXPECT_EQ(other->GetCurrentValue(), u"0");
    EXPECT_EQ(mm->revalidations, 0);
}

// Converted values outside a range target are clamped. 10 × 2.54 = 25.4 → 25 is raised to 100,
// 100000 × 2.54 = 254000 is lowered to 5000, and 1000 → 2540 lies inside.
TEST_F(ConversionChainFilterTest, ConvertedValuesAreClampedToARangeTarget) {
    Add(std::make_unique<ProbeItem>(u"inch", u"0"));
    RangeItem* mm = Add(MakeRange(u"mm", u"1000", 100, 5000));
    Add(std::make_unique<ProbeItem>(u"label", u"x"));
    Wrap(u"inch", {{u"mm", u"inchtomm_round"}, {u"label", u"unknown_round"}});
    struct Case {
        std::u16string inch;
        std::u16string mm;
    };
    for (const Case& c : {Case{u"10", u"100"}, Case{u"100000", u"5000"}, Case{u"1000", u"2540"}}) {
        SCOPED_TRACE(Narrow(c.inch));
        EXPECT_TRUE(Find(u"inch")->SetCurrentValue(c.inch, 1));
        EXPECT_EQ(mm->GetCurrentValue(), c.mm);
        // Resyncs the source after each forced set, so every iteration starts from the same state.
        model.RevalidateAll();
    }
    // An unknown type offers the empty text to a target that is no range.
    EXPECT_EQ(Find(u"label")->GetCurrentValue(), u"");

    // And to a range target the bound that 0 lies outside of.
    CapsModel local;
    local.AddItem(std::make_unique<ProbeItem>(u"src", u"0"));
    auto range = MakeRange(u"dst", u"1000", 100, 5000);
    RangeItem* dst = range.get();
    local.AddItem(std::move(range));
    ConversionStep step(u"dst", u"unknown_round", {});
    // The unknown type yields the empty text, which reads as 0 and lies below 100, so the clamp
    // writes "100". A null report pointer is accepted.
    EXPECT_TRUE(ApplyConversionStep(step, &local, u"850", nullptr, kConvertCurrentValue, 0));
    EXPECT_EQ(dst->GetCurrentValue(), u"100");
}

// A read-only filter refuses SetCurrentValue and converts nothing, yet SetDefaultValue still goes
// through. 1100 × 2.54 = 2794 reaches the target by SetDefaultValue, which the probe's empty sets
// confirm.
TEST_F(ConversionChainFilterTest, DefaultValueIsConvertedWhateverTheReadOnlyFlag) {
    RangeItem* inch = Add(MakeRange(u"inch", u"100", 0, 100000));
    ProbeItem* mm = Add(std::make_unique<ProbeItem>(u"mm", u"254"));
    ConversionChainFilter* filter = Wrap(u"inch", {{u"mm", u"inchtomm_round"}});
    filter->SetReadOnly();

    EXPECT_FALSE(filter->SetCurrentValue(u"200", 0));
    EXPECT_EQ(inch->GetCurrentValue(), u"100");
    EXPECT_TRUE(mm->sets.empty());

    EXPECT_TRUE(filter->SetDefaultValue(u"1100"));
    EXPECT_EQ(inch->GetDefaultValue(), u"1100");
    EXPECT_EQ(mm->GetDefaultValue(), u"2794");
    EXPECT_TRUE(mm->sets.empty());

    // A default the item refuses converts nothing.
    EXPECT_FALSE(filter->SetDefaultValue(u"-1"));
    // −1 lies below the inner range's minimum 0, so the inner item refuses it and the target keeps
    // 2794.
    EXPECT_EQ(mm->GetDefaultValue(), u"2794");
}

// The mode picks which value of the target receives the converted text: the current value, the
// default (which the probe also copies to current), or, for any other mode, neither, while the
// call still returns true. The report flag says whether the target was found; a missing target
// returns false and clears it.
TEST_F(ConversionChainFilterTest, ApplyConversionStepModesAndReports) {
    ProbeItem* target = Add(std::make_unique<ProbeItem>(u"mm", u"0"));
    ConversionStep step(u"mm", u"inchtomm_round", {});
    struct Case {
        const char* label;
        std::int32_t mode;
        bool answer;
        std::u16string current;
        std::u16string defaultValue;
    };
    const Case cases[] = {
        {"current value", kConvertCurrentValue, true, u"254", u"0"},
        {"default value", kConvertDefaultValue, true, u"254", u"254"},
        {"other mode", 5, true, u"0", u"0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Resets both values of the probe to 0, so each case starts from the same state.
        target->SetDefaultValue(u"0");
        bool report = false;
        EXPECT_EQ(ApplyConversionStep(step, &model, u"100", &report, c.mode, 0), c.answer);
        EXPECT_TRUE(report);
        EXPECT_EQ(target->GetCurrentValue(), c.current);
        EXPECT_EQ(target->GetDefaultValue(), c.defaultValue);
    }
    bool report = true;
    ConversionStep missing(u"nosuchitem", u"inchtomm_round", {});
    EXPECT_FALSE(ApplyConversionStep(missing, &model, u"100", &report, kConvertCurrentValue, 0));
    EXPECT_FALSE(report);
}

// The filter is unsynced when written, yet the filter read back reports synced, so the flag does
// not survive the round trip. The caller reads the type tag, and the reader consumes the rest
// exactly. Steps are kept even when their target, like "pt", is not in the model, and conditions
// stay attached to their step.
TEST_F(ConversionChainFilterTest, CachedFormReadsBackSynced) {
    Add(std::make_unique<ProbeItem>(u"inch", u"0"));
    Add(std::make_unique<ProbeItem>(u"switch", u"on"));
    Add(std::make_unique<ProbeItem>(u"mm", u"0"));
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"switch", u"==", u"on"));
    ConversionChainFilter* filter =
        Wrap(u"inch", {{u"mm", u"inchtomm_round"}, {u"pt", u"inchtopoint_round"}},
             std::move(conditions));
    ASSERT_TRUE(filter->SetCurrentValue(u"1", 1));
    ASSERT_FALSE(filter->IsConversionSynced());

    BinaryArchive written;
    EXPECT_TRUE(filter->Serialize(written));
    BinaryArchive archive = test::ReadableArchive(written.Data());
    std::u16string tag;
    ASSERT_TRUE(archive.ReadString(tag));
    EXPECT_EQ(tag, u"conversionchainfilter");

    CapsModel fresh;
    auto owned = std::make_unique<ProbeItem>(u"inch", u"0");
    ProbeItem* item = owned.get();
    fresh.AddItem(std::move(owned));
    // The reader takes the item named "inch" in the fresh model as the filter's inner item.
    auto read = ReadConversionChainFilter(archive, &fresh, nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(archive.Remaining(), 0u);
    EXPECT_TRUE(read->IsConversionSynced());
    EXPECT_EQ(read->GetInnerItem(), item);
    EXPECT_EQ(read->GetModel(), &fresh);
    ASSERT_EQ(read->GetSteps().size(), 2u);
    EXPECT_EQ(read->GetSteps()[0]->GetTarget(), u"mm");
    EXPECT_EQ(read->GetSteps()[0]->GetType(), u"inchtomm_round");
    ASSERT_EQ(read->GetSteps()[0]->GetConditions().size(), 1u);
    EXPECT_EQ(read->GetSteps()[0]->GetConditions()[0]->GetItemName(), u"switch");
    EXPECT_EQ(read->GetSteps()[1]->GetTarget(), u"pt");
    EXPECT_TRUE(read->GetSteps()[1]->GetConditions().empty());
    // The fresh model takes over the filter read back.
    fresh.ReplaceItem(std::move(read));

    // A model without the item drops the filter.
    CapsModel empty;
    BinaryArchive again = test::ReadableArchive(written.Data());
    ASSERT_TRUE(again.ReadString(tag));
    EXPECT_EQ(ReadConversionChainFilter(again, &empty, nullptr), nullptr);
}

// A filter with no steps has nothing to convert, so even a forced set leaves it synced. With a
// step into inch, a forced set of 254 unsyncs it. One RevalidateAll resyncs it and revalidates the
// inner inch item once.
TEST_F(ConversionChainFilterTest, RevalidationResyncsAndRevalidatesTheItem) {
    ProbeItem* inch = Add(std::make_unique<ProbeItem>(u"inch", u"0"));
    ConversionChainFilter* filter = Wrap(u"inch", {});
    // Without steps a forced set ends synced at once.
    EXPECT_TRUE(filter->SetCurrentValue(u"5", 1));
    EXPECT_TRUE(filter->IsConversionSynced());
    Add(std::make_unique<ProbeItem>(u"mm", u"0"));
    ConversionChainFilter* withStep = Wrap(u"mm", {{u"inch", u"mmtoinch_round"}});
    EXPECT_TRUE(withStep->SetCurrentValue(u"254", 1));
    EXPECT_FALSE(withStep->IsConversionSynced());
    model.RevalidateAll();
    EXPECT_TRUE(withStep->IsConversionSynced());
    EXPECT_EQ(inch->revalidations, 1);
    // Returns true on a filter that is already synced.
    EXPECT_TRUE(withStep->MarkConversionSynced());
}

}  // namespace
}  // namespace capsdb
