/*
 * Tests ConstraintCondition and ConstraintRule against models filled with stub or storage items. A
 * condition names an item (or a macro that stands for one or several), an operator and a
 * right-hand side; Evaluate answers whether it holds and records a matched name and value. A rule
 * evaluates its conditions in order, stops at the first that fails, and carries fix-value and
 * hidden attributes whose answers may depend on HostServices. Archive tests write conditions and
 * rules with BinaryArchive, read them back with ReadConstraintCondition or ReadConstraintRule, and
 * check byte-exact round trips and bounded reads of cut input. Cost tests wrap each evaluation in
 * a ChainRunScope and compare ChainRunScope::Spent() between a long-valued model and its short
 * twin.
 */
#include "capsdb/model/constraint_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/caps_db_error.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/storage_item.h"

#include "tests/support/model_builders.h"
#include "tests/support/stub_item.h"

namespace capsdb {
namespace {

using TestItem = test::StubItem;

// gtest builds a fresh fixture for each TEST_F, so every test starts from an empty model that its
// conditions point at.
class ConditionTest : public ::testing::Test {
protected:
    // The model owns the item from here on, as CapsModel deletes its items when it goes; the
    // returned pointer is only kept to change the item's value or error behaviour later.
    TestItem* Add(std::u16string name, std::u16string value) {
        auto* item = new TestItem(std::move(name), std::move(value));
        model.AddItem(item);
        return item;
    }
    CapsModel model;
};

// One expected outcome per row. Every row that does not hold expects an empty matched name and
// value, because a failed evaluation clears the match.
struct ConditionCase {
    const char16_t* item;
    const char16_t* op;
    const char16_t* rhs;
    bool holds;
    const char16_t* matchedName;
    const char16_t* matchedValue;
};

// Truncates each UTF-16 unit to one char, which is enough for the ASCII texts shown in
// SCOPED_TRACE; it is not a real conversion.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

TEST_F(ConditionTest, OperatorsOnPlainItems) {
    Add(u"duplex", u"on");
    Add(u"papersize", u"a4");
    Add(u"other", u"a4");
    Add(u"empty", u"");
    // "==" and "!=" compare exactly and case-sensitively; "is nothing" holds only when no item of
    // that name exists; "is" with any other text, "=" and an empty operator never hold. A holding
    // "!=" records the right-hand side ("off"), not the item's value ("on").
    const ConditionCase cases[] = {
        {u"duplex", u"==", u"on", true, u"duplex", u"on"},
        {u"duplex", u"==", u"On", false, u"", u""},
        {u"Duplex", u"==", u"on", false, u"", u""},  // names are case-sensitive
        {u"duplex", u"!=", u"off", true, u"duplex", u"off"},
        {u"duplex", u"!=", u"on", false, u"", u""},
        {u"duplex", u"is", u"nothing", false, u"", u""},
        {u"duplex", u"is", u"on", false, u"", u""},
        {u"duplex", u"=", u"on", false, u"", u""},
        {u"duplex", u"", u"on", false, u"", u""},
        {u"missing", u"is", u"nothing", true, u"missing", u"nothing"},
        {u"missing", u"is", u"Nothing", false, u"", u""},
        {u"missing", u"!=", u"x", false, u"", u""},
        {u"missing", u"==", u"", false, u"", u""},
        {u"", u"is", u"nothing", true, u"", u"nothing"},
        // Right-hand macros: the last element of the expansion counts, and the
        // match records the text as written.
        {u"papersize", u"==", u"@refitem:other", true, u"papersize", u"@refitem:other"},
        {u"papersize", u"!=", u"@refitem:other", false, u"", u""},
        {u"empty", u"==", u"@refitem:nosuchitem", true, u"empty", u"@refitem:nosuchitem"},
        {u"papersize", u"==", u"@nosuchmacro", false, u"", u""},
        // A left-hand value macro is compared by its values.
        {u"@refitem:papersize", u"==", u"a4", true, u"@refitem:papersize", u"a4"},
        {u"@refitem:papersize", u"==", u"a3", false, u"", u""},
    };
    // Each case is checked three ways: the live match, GetInfo (which follows the match) and
    // GetDeclaredInfo (which always reports the condition as written). Only the operator is the
    // same in both infos.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.item) + " " + Narrow(c.op) + " " + Narrow(c.rhs));
        ConstraintCondition condition(&model, c.item, c.op, c.rhs);
        EXPECT_EQ(condition.Evaluate(), c.holds);
        EXPECT_EQ(condition.GetMatchedName(), c.matchedName);
        EXPECT_EQ(condition.GetMatchedValue(), c.matchedValue);
        auto info = condition.GetInfo();
        EXPECT_EQ(info->itemName, c.matchedName);
        EXPECT_EQ(info->value, c.matchedValue);
        EXPECT_EQ(info->op, c.op);
        auto declared = condition.GetDeclaredInfo();
        EXPECT_EQ(declared->itemName, c.item);
        EXPECT_EQ(declared->value, c.rhs);
        EXPECT_EQ(declared->op, c.op);
    }
}

// The table's trays are tray1 then tray2. As a right-hand macro only the last tray counts, so the
// condition holds while inputtray is tray2 and fails once it is tray1, even though tray1 is also
// in the table.
TEST_F(ConditionTest, RightHandMacroWithSeveralValuesUsesTheLast) {
    Add(u"chapterpages_setting", u"1-3:on:tray1;4-5:on:tray2;");
    TestItem* tray = Add(u"inputtray", u"tray2");
    ConstraintCondition condition(&model, u"inputtray", u"==", u"@chapterpages_inputtray");
    EXPECT_TRUE(condition.Evaluate());
    tray->SetCurrentValue(u"tray1", 1);
    EXPECT_FALSE(condition.Evaluate());
}

// Left-hand macros choose which item or items are read, and the recorded name is the item that
// matched, not the macro.
TEST_F(ConditionTest, LeftHandMacros) {
    Add(u"slipsheet", u"on");
    Add(u"transparency_inputtray", u"tray1");
    Add(u"slipsheet_inputtray", u"tray3");
    Add(u"chapterpages", u"on");
    Add(u"chapterpages_setting", u"1-3:on:tray5;4-5:on:tray6;");
    Add(u"papersize", u"+custom1");
    // @documentbody_inputtray reaches both slipsheet_inputtray and transparency_inputtray, each
    // winning for its own value. For @base_pickoneelement the text after ":" splits at ",": with
    // papersize,+custom1 and "plain" the match is name "papersize_+custom1" and value
    // "papersize_plain".
    const ConditionCase cases[] = {
        {u"@documentbody_inputtray", u"==", u"tray3", true, u"slipsheet_inputtray", u"tray3"},
        {u"@documentbody_inputtray", u"==", u"tray1", true, u"transparency_inputtray", u"tray1"},
        {u"@documentbody_inputtray", u"==", u"tray9", false, u"", u""},
        // "standardpages_mediatype" and friends are not in the model.
        {u"@documentbody_mediatype", u"is", u"nothing", true, u"transparency_mediatype",
         u"nothing"},
        // The chapter trays come in as a macro item with its own match form.
        {u"@all_inputtray", u"==", u"tray6", true, u"chapterpages_inputtray", u"tray6"},
        {u"@chapterpages_inputtray", u"==", u"tray5", true, u"chapterpages_inputtray", u"tray5"},
        {u"@base_pickoneelement:papersize,+custom1", u"==", u"plain", true, u"papersize_+custom1",
         u"papersize_plain"},
        {u"@base_pickoneelement:papersize,+custom1", u"==", u"a4", false, u"", u""},
        // Without a ":" the prefix and suffix are empty; no reads out of bounds.
        {u"@base_pickoneelement", u"==", u"", true, u"_", u"_"},
        {u"@base_pickoneelement:papersize", u"==", u"", true, u"papersize_", u"papersize_"},
    };
    // Only the result and the match are checked here; the info views are covered by the plain-item
    // test above.
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.item) + " " + Narrow(c.op) + " " + Narrow(c.rhs));
        ConstraintCondition condition(&model, c.item, c.op, c.rhs);
        EXPECT_EQ(condition.Evaluate(), c.holds);
        EXPECT_EQ(condition.GetMatchedName(), c.matchedName);
        EXPECT_EQ(condition.GetMatchedValue(), c.matchedValue);
    }
}

// A model whose items hold values of `units` units (1 gives the short
// twin): "big", "twin" (the same value), "other" (one that differs in its
// last unit), "tray" (a tray name) and a chapter-pages table of many
// records of tray "t1" and a last one of "t2" (two records in the twin).
std::unique_ptr<CapsModel> LongValueModel(std::size_t units) {
    // Builds both models of a cost test, so twin and long model differ only in value lengths.
    auto model = std::make_unique<CapsModel>();
    // "other" differs from "big" in its last unit alone, so an equal-length comparison has to run
    // to the end to tell them apart.
    const std::u16string big(units, u'v');
    std::u16string other = big;
    other.back() = u'w';
    std::u16string records;
    // The record count is units / 8, but at least 1: units 1 gives one "1:a:t1;" record plus the
    // final "2:a:t2;", while 1 Mi units gives 131,072 t1 records plus the t2 one.
    for (std::size_t r = 0; r < std::max<std::size_t>(1, units / 8); ++r) records += u"1:a:t1;";
    records += u"2:a:t2;";
    for (const auto& [name, value] : {std::pair<const char16_t*, std::u16string>{u"big", big},
                                      {u"twin", big},
                                      {u"other", other},
                                      {u"tray", u"t2"},
                                      {u"chapterpages_setting", records}}) {
        // Every value goes into a StorageItem of kind "attribute", which takes the value as given.
        model->AddItem(std::make_unique<StorageItem>(name, u"attribute", value));
    }
    return model;
}

// Each form of a condition that reads another item's value: the item with
// a text or a macro, a macro item naming it, the chapter-pages trays. Over
// values of 1 Mi units each answers and matches as over its short twin.
// After its first evaluation (which may make the trays, or compare two long
// values of one length, counted by their length) it spends what the twin
// spends: the cost follows the condition's own text.
TEST(LongValueConditions, AnswerAsTheirShortTwinsAtTheCostOfTheirText) {
    // Each row is evaluated in a fresh short and long model. holds is expected in both rounds.
    const struct Case {
        const char16_t* item;
        const char16_t* op;
        const char16_t* rhs;
        bool holds;
        // The first evaluation compares two long values of one length.
        bool readsBoth;
    } cases[] = {
        {u"big", u"==", u"x", false, false},
        {u"big", u"!=", u"x", true, false},
        {u"big", u"==", u"@x", false, false},
        {u"big", u"!=", u"@x", true, false},
        {u"big", u"==", u"@refitem:twin", true, true},
        {u"big", u"!=", u"@refitem:twin", false, true},
        {u"big", u"==", u"@refitem:other", false, true},
        {u"@refitem:big", u"==", u"x", false, false},
        {u"@refitem:big", u"!=", u"x", true, false},
        {u"@refitem:big", u"==", u"@refitem:twin", true, true},
        {u"@refitem:big", u"==", u"@refitem:tray", false, false},
        {u"@chapterpages_inputtray", u"==", u"t2", true, false},
        {u"@chapterpages_inputtray", u"==", u"t3", false, false},
        {u"@chapterpages_inputtray", u"!=", u"t1", true, false},
        {u"@chapterpages_inputtray", u"==", u"@refitem:tray", true, false},
        {u"@chapterpages_inputtray", u"==", u"@refitem:big", false, false},
        {u"@chapterpages_inputtray", u"!=", u"@refitem:big", true, false},
        {u"@chapterpages_inputtray", u"is", u"t2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.item) + " " + Narrow(c.op) + " " + Narrow(c.rhs));
        // Fresh models: nothing is kept from another case.
        const std::unique_ptr<CapsModel> shortModel = LongValueModel(1);
        // 1 << 20 = 1,048,576 units per value.
        const std::unique_ptr<CapsModel> longModel = LongValueModel(std::size_t{1} << 20);
        // Both conditions share the same text and differ only in their model, so any gap in Spent
        // comes from the values they read.
        ConstraintCondition twin(shortModel.get(), c.item, c.op, c.rhs);
        ConstraintCondition condition(longModel.get(), c.item, c.op, c.rhs);
        std::uint64_t twinSpent[2] = {};
        std::uint64_t spent[2] = {};
        // Round 0 may build trays or compare long values. Round 1 must cost exactly what the twin
        // costs.
        for (int round = 0; round < 2; ++round) {
            {
                // The scope covers only the twin's evaluation and closes before the long one
                // opens, so each Spent() reading counts one evaluation.
                const ChainRunScope run;
                EXPECT_EQ(twin.Evaluate(), c.holds);
                twinSpent[round] = ChainRunScope::Spent();
            }
            const ChainRunScope run;
            EXPECT_EQ(condition.Evaluate(), c.holds);
            spent[round] = ChainRunScope::Spent();
            // The matches must agree in both rounds, so a long value never shows up in what the
            // condition records.
            EXPECT_EQ(condition.GetMatchedName(), twin.GetMatchedName());
            EXPECT_EQ(condition.GetMatchedValue(), twin.GetMatchedValue());
        }
        // Comparing two 1 Mi values must show in the first round: at least (1 << 20) / 8 = 131,072
        // more than the twin.
        if (c.readsBoth) {
            EXPECT_GE(spent[0], twinSpent[0] + (std::size_t{1} << 20) / 8);
        }
        // A repeat evaluation with unchanged values costs nothing that grows with value length.
        EXPECT_EQ(spent[1], twinSpent[1]);
    }
}

// Two long values of one length are compared again once either changes.
TEST(LongValueConditions, KeptComparisonsFollowChangesOfEitherValue) {
    // 1 << 16 = 65,536 units, long enough for a kept comparison to matter.
    const std::unique_ptr<CapsModel> model = LongValueModel(std::size_t{1} << 16);
    CapsItem* twin = model->FindItem(u"twin");
    CapsItem* big = model->FindItem(u"big");
    const std::u16string same = big->GetCurrentValue();
    std::u16string other = same;
    // Same length as "big", different only in the middle unit, so the length alone cannot settle
    // equality.
    other[other.size() / 2] = u'w';
    ConstraintCondition plain(model.get(), u"big", u"==", u"@refitem:twin");
    ConstraintCondition macro(model.get(), u"@refitem:big", u"==", u"@refitem:twin");
    const struct {
        CapsItem* item;
        const std::u16string* value;
        bool holds;
    } steps[] = {
        {twin, &same, true}, {twin, &other, false}, {twin, &same, true},
        {big, &other, false}, {twin, &other, true}, {big, &same, false},
    };
    for (const auto& step : steps) {
        // A force of 0 must still be accepted by StorageItem, or the step would test nothing.
        ASSERT_TRUE(step.item->SetCurrentValue(*step.value, 0));
        // Evaluating twice catches a kept result that goes stale after its first reuse.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(plain.Evaluate(), step.holds);
            EXPECT_EQ(macro.Evaluate(), step.holds);
        }
    }
}

// The trays are made again whenever the table's value changes, also to a
// value of the same length.
TEST(LongValueConditions, ChapterTraysFollowEveryChangeOfTheTable) {
    CapsModel model;
    // Two records, and t2 is among the trays.
    auto* table = new StorageItem(u"chapterpages_setting", u"attribute", u"1:a:t1;2:a:t2;");
    model.AddItem(table);
    ConstraintCondition condition(&model, u"@chapterpages_inputtray", u"==", u"t2");
    EXPECT_TRUE(condition.Evaluate());
    // As a left-hand macro any tray may match: "1:a:t2;2:a:t3;" holds because of its first record.
    // The first change keeps the value's length and must still be noticed. An empty table has no
    // trays, and "5:b:t2" with no closing ";" still yields t2.
    for (const auto& [value, holds] : {std::pair<const char16_t*, bool>{u"1:a:t1;2:a:t3;", false},
                                       {u"1:a:t2;2:a:t3;", true},
                                       {u"1:a:t1;", false},
                                       {u"", false},
                                       {u"5:b:t2", true}}) {
        SCOPED_TRACE(Narrow(value));
        ASSERT_TRUE(table->SetCurrentValue(value, 0));
        EXPECT_EQ(condition.Evaluate(), holds);
    }
}

// The stub's read fails in one of two ways. With throwOnRead 1 the condition absorbs the error,
// answers false and clears its match; with 2 the std::runtime_error passes out of Evaluate.
TEST_F(ConditionTest, ModuleErrorsCountAsNotHoldingOtherErrorsPass) {
    TestItem* duplex = Add(u"duplex", u"on");
    ConstraintCondition condition(&model, u"duplex", u"==", u"on");
    ASSERT_TRUE(condition.Evaluate());
    ASSERT_EQ(condition.GetMatchedName(), u"duplex");

    duplex->throwOnRead = 1;
    EXPECT_FALSE(condition.Evaluate());
    EXPECT_TRUE(condition.GetMatchedName().empty());
    EXPECT_TRUE(condition.GetMatchedValue().empty());

    duplex->throwOnRead = 2;
    EXPECT_THROW(condition.Evaluate(), std::runtime_error);
}

// The lookup of a missing item is not kept as a miss: adding duplex afterwards flips both
// conditions, and a later value change is seen as well.
TEST_F(ConditionTest, LaterAdditionsAreSeenByEarlierEvaluatedConditions) {
    ConstraintCondition absent(&model, u"duplex", u"is", u"nothing");
    ConstraintCondition equal(&model, u"duplex", u"==", u"on");
    EXPECT_TRUE(absent.Evaluate());
    EXPECT_FALSE(equal.Evaluate());
    TestItem* duplex = Add(u"duplex", u"on");
    EXPECT_FALSE(absent.Evaluate());
    EXPECT_TRUE(equal.Evaluate());
    duplex->SetCurrentValue(u"off", 1);
    EXPECT_FALSE(equal.Evaluate());
}

// With no model, only "is nothing" holds; a macro on the left answers false instead of failing.
TEST(ConditionWithoutModel, OnlyIsNothingHolds) {
    EXPECT_TRUE(ConstraintCondition(nullptr, u"duplex", u"is", u"nothing").Evaluate());
    EXPECT_FALSE(ConstraintCondition(nullptr, u"duplex", u"!=", u"on").Evaluate());
    EXPECT_FALSE(ConstraintCondition(nullptr, u"@all_inputtray", u"==", u"x").Evaluate());
}

// Builds a rule whose attributes are absent and whose services are null unless given; the
// condition list is moved into the rule.
std::unique_ptr<ConstraintRule> Rule(CapsModel* model, ConditionList conditions,
                                     XmlAttributeValue fix = XmlAttributeValue(),
                                     XmlAttributeValue hidden = XmlAttributeValue(),
                                     const HostServices* services = nullptr) {
    return std::make_unique<ConstraintRule>(model, services, std::move(fix), std::move(hidden),
                                            std::move(conditions));
}

// GetLastResult is false until the first evaluation. A rule with no conditions then holds, with no
// held conditions, and with empty text because it has no fix attribute.
TEST_F(ConditionTest, RuleWithoutConditionsHolds) {
    auto rule = Rule(&model, {});
    EXPECT_FALSE(rule->GetLastResult());
    EXPECT_TRUE(rule->Evaluate());
    EXPECT_TRUE(rule->GetLastResult());
    auto held = rule->GetHeldInfo();
    EXPECT_TRUE(held->held);
    EXPECT_TRUE(held->conditions.empty());
    EXPECT_TRUE(held->text.empty());
}

TEST_F(ConditionTest, RuleStopsAtTheFirstFailingCondition) {
    TestItem* duplex = Add(u"duplex", u"on");
    Add(u"staple", u"left");
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"duplex", u"==", u"on"));
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"staple", u"==", u"left"));
    // Fix text "a4" shows up later in GetInfo even when the rule fails.
    auto rule = Rule(&model, std::move(conditions), XmlAttributeValue(u"a4"));
    ASSERT_TRUE(rule->Evaluate());
    auto held = rule->GetHeldInfo();
    ASSERT_EQ(held->conditions.size(), 2u);
    EXPECT_EQ(held->conditions[1]->itemName, u"staple");

    // The first condition now fails, so the rule stops before reaching "staple".
    duplex->SetCurrentValue(u"off", 1);
    EXPECT_FALSE(rule->Evaluate());
    EXPECT_FALSE(rule->GetLastResult());
    // The second condition was not evaluated: it keeps its earlier match.
    EXPECT_EQ(rule->GetConditions()[0]->GetMatchedName(), u"");
    EXPECT_EQ(rule->GetConditions()[1]->GetMatchedName(), u"staple");

    // After a failure GetHeldInfo is empty, while GetInfo still lists every declared condition and
    // the fix text.
    auto empty = rule->GetHeldInfo();
    EXPECT_FALSE(empty->held);
    EXPECT_TRUE(empty->conditions.empty());
    auto info = rule->GetInfo();
    EXPECT_FALSE(info->held);
    EXPECT_EQ(info->text, u"a4");
    ASSERT_EQ(info->conditions.size(), 2u);
    EXPECT_EQ(info->conditions[0]->itemName, u"duplex");
    EXPECT_EQ(info->conditions[0]->value, u"on");
}

TEST(ConstraintRuleAttributes, FixedValuesAndHiddenState) {
    // Supplies "user1" as the login name for rules that are given these services.
    HostServices services(u"user1");
    struct Case {
        const char* label;
        XmlAttributeValue fix;
        XmlAttributeValue hidden;
        const HostServices* services;
        bool hasFixed;
        TextList fixedValues;
        std::u16string infoText;
        bool hasHidden;
        bool hiddenValue;
    } cases[] = {
        {"plain fixvalue",
         XmlAttributeValue(u"a4"),
         XmlAttributeValue(u"yes"),
         nullptr,
         true,
         {u"a4"},
         u"a4",
         true,
         true},
        {"login name with a source",
         XmlAttributeValue(u"@loginname"),
         XmlAttributeValue(u"Yes"),
         &services,
         true,
         {u"user1", u"unknown"},
         u"@loginname",
         true,
         false},
        {"login name without a source",
         XmlAttributeValue(u"@loginname"),
         XmlAttributeValue(u""),
         nullptr,
         true,
         {},
         u"@loginname",
         true,
         false},
        {"absent attributes",
         XmlAttributeValue(),
         XmlAttributeValue(),
         nullptr,
         false,
         {u""},
         u"",
         false,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A null model is enough here, since no conditions are evaluated.
        auto rule = Rule(nullptr, {}, c.fix, c.hidden, c.services);
        EXPECT_EQ(rule->HasFixedValue(), c.hasFixed);
        EXPECT_EQ(*rule->GetFixedValues(), c.fixedValues);
        EXPECT_EQ(rule->GetInfo()->text, c.infoText);
        EXPECT_EQ(rule->HasHiddenState(), c.hasHidden);
        EXPECT_EQ(rule->IsHiddenValue(), c.hiddenValue);
    }
}

using test::ReadableArchive;

TEST_F(ConditionTest, ConditionAndRuleArchiveRoundTrip) {
    Add(u"duplex", u"on");
    HostServices services(u"user1");
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"duplex", u"!=", u"off"));
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"gone", u"is", u"nothing"));
    auto rule = Rule(&model, std::move(conditions), XmlAttributeValue(u"@refitem:duplex"),
                     XmlAttributeValue(u"no"));
    // Evaluates first, so that the archive holds real matches and a true last result.
    ASSERT_TRUE(rule->Evaluate());

    BinaryArchive written;
    EXPECT_TRUE(rule->Serialize(written));
    // ReadableArchive makes the written bytes readable from the start.
    BinaryArchive archive = ReadableArchive(written.Data());
    CapsModel other;
    // Read into a different model with services, to show these come from the read call and not
    // from the bytes.
    auto read = ReadConstraintRule(archive, &other, &services);
    EXPECT_EQ(archive.Remaining(), 0u);

    EXPECT_TRUE(read->GetLastResult());
    EXPECT_EQ(read->GetModel(), &other);
    EXPECT_EQ(read->GetLoginNames(), &services);
    EXPECT_TRUE(read->GetFixValueAttribute().HasValue());
    EXPECT_EQ(read->GetFixValueAttribute().GetValue(), u"@refitem:duplex");
    EXPECT_EQ(read->GetHiddenAttribute().GetValue(), u"no");
    ASSERT_EQ(read->GetConditions().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& a = *rule->GetConditions()[i];
        const auto& b = *read->GetConditions()[i];
        EXPECT_EQ(b.GetItemName(), a.GetItemName());
        EXPECT_EQ(b.GetOperator(), a.GetOperator());
        EXPECT_EQ(b.GetRightHandSide(), a.GetRightHandSide());
        EXPECT_EQ(b.GetMatchedName(), a.GetMatchedName());
        EXPECT_EQ(b.GetMatchedValue(), a.GetMatchedValue());
        EXPECT_EQ(b.GetModel(), &other);
    }
    // The "is nothing" match on the absent item "gone" records the value "nothing".
    EXPECT_EQ(read->GetConditions()[1]->GetMatchedValue(), u"nothing");
    // The held info of a read rule shows the stored matches.
    EXPECT_EQ(read->GetHeldInfo()->conditions[0]->itemName, u"duplex");

    // Writing the read rule again must give the same bytes, so nothing is lost or normalised on
    // the way through.
    BinaryArchive again;
    read->Serialize(again);
    EXPECT_EQ(again.Data(), written.Data());
}

// Each row writes item, "==", right-hand side and a stored match; the match must come back
// exactly, including partial or mismatched pairs.
TEST(ConstraintConditionArchive, StoredMatchesReadBackExactly) {
    // The condition's own name and right-hand side are recognised when they
    // are the stored match; every other match is read as it stands.
    struct Case {
        const char16_t* item;
        const char16_t* rhs;
        const char16_t* matchedName;
        const char16_t* matchedValue;
    };
    const Case cases[] = {
        {u"duplex_setting", u"longedge_binding", u"", u""},
        {u"duplex_setting", u"longedge_binding", u"duplex_setting", u"longedge_binding"},
        {u"duplex_setting", u"longedge_binding", u"duplex_setting", u"shortedge_binding"},
        {u"duplex_setting", u"longedge_binding", u"duplex_setting", u""},
        {u"duplex_setting", u"longedge_binding", u"duplex", u"longedge_binding"},
        {u"duplex_setting", u"longedge_binding", u"", u"longedge_binding"},
        {u"", u"", u"", u""},
        {u"", u"x", u"", u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.item) + " " + Narrow(c.matchedName) + "=" + Narrow(c.matchedValue));
        BinaryArchive written;
        for (const char16_t* text : {c.item, u"==", c.rhs, c.matchedName, c.matchedValue}) {
            written.WriteString(text);
        }
        BinaryArchive archive = ReadableArchive(written.Data());
        CapsModel model;
        // The model is empty, so reading must not depend on the named items existing.
        auto read = ReadConstraintCondition(archive, &model);
        EXPECT_EQ(archive.Remaining(), 0u);
        EXPECT_EQ(read->GetItemName(), c.item);
        EXPECT_EQ(read->GetRightHandSide(), c.rhs);
        EXPECT_EQ(read->GetMatchedName(), c.matchedName);
        EXPECT_EQ(read->GetMatchedValue(), c.matchedValue);
        EXPECT_EQ(read->GetInfo()->itemName, c.matchedName);
        BinaryArchive again;
        read->Serialize(again);
        EXPECT_EQ(again.Data(), written.Data());
        // A new evaluation replaces the stored match.
        EXPECT_FALSE(read->Evaluate());
        EXPECT_EQ(read->GetMatchedName(), u"");
        EXPECT_EQ(read->GetMatchedValue(), u"");
    }
}

// Rule layout: fix flag byte, fix text, hidden flag byte, hidden text, int32 condition count, the
// conditions, then a byte read as the last result (1 here, hence true below).
TEST(ConstraintRuleArchive, AbsentAttributesAndOtherFlagsReadAsAbsent) {
    BinaryArchive written;
    written.WriteByte(2);  // a flag other than 1: absent, text dropped
    written.WriteString(u"a4");
    written.WriteByte(0);
    written.WriteString(u"yes");
    written.WriteInt32(-3);  // a negative count reads as 0
    written.WriteByte(1);
    BinaryArchive archive = ReadableArchive(written.Data());
    auto rule = ReadConstraintRule(archive, nullptr, nullptr);
    EXPECT_FALSE(rule->GetFixValueAttribute().HasValue());
    EXPECT_TRUE(rule->GetFixValueAttribute().GetValue().empty());
    EXPECT_FALSE(rule->GetHiddenAttribute().HasValue());
    EXPECT_TRUE(rule->GetConditions().empty());
    EXPECT_TRUE(rule->GetLastResult());
}

// Every proper prefix of a valid rule, from 0 bytes up to one byte short, must read without
// leaving the buffer.
TEST(ConstraintRuleArchive, CutAndDamagedArchivesReadWithinBounds) {
    CapsModel model;
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"a", u"==", u"b"));
    conditions.push_back(std::make_unique<ConstraintCondition>(&model, u"c", u"!=", u"d"));
    auto rule =
        Rule(&model, std::move(conditions), XmlAttributeValue(u"x"), XmlAttributeValue(u"yes"));
    BinaryArchive written;
    rule->Serialize(written);
    const auto& full = written.Data();
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        SCOPED_TRACE(cut);
        BinaryArchive archive =
            ReadableArchive(std::vector<std::uint8_t>(full.begin(), full.begin() + cut));
        auto read = ReadConstraintRule(archive, &model, nullptr);
        // The read position never passes the limit, whatever the cut.
        EXPECT_LE(archive.ReadPosition(), archive.ReadLimit());
        // A cut string leaves the rest misaligned, so later fields read
        // whatever bytes follow; the read stays bounded all the same.
        EXPECT_LE(read->GetConditions().size(), static_cast<std::size_t>(kShortArchiveTail));
    }

    // A condition cut after its operator: the rest stays empty.
    BinaryArchive cutCondition;
    // Only item and operator are written; the right-hand side and both matches are missing.
    cutCondition.WriteString(u"duplex");
    cutCondition.WriteString(u"==");
    BinaryArchive archive = ReadableArchive(cutCondition.Data());
    auto condition = ReadConstraintCondition(archive, &model);
    EXPECT_EQ(condition->GetItemName(), u"duplex");
    EXPECT_EQ(condition->GetOperator(), u"==");
    EXPECT_TRUE(condition->GetRightHandSide().empty());

    // A huge condition count with nothing behind it stays bounded.
    BinaryArchive huge;
    huge.WriteByte(0);
    huge.WriteString(u"");
    huge.WriteByte(0);
    huge.WriteString(u"");
    // 0x7fffffff = 2,147,483,647 conditions are claimed with no bytes behind them.
    huge.WriteInt32(0x7fffffff);
    BinaryArchive hugeArchive = ReadableArchive(huge.Data());
    auto bounded = ReadConstraintRule(hugeArchive, &model, nullptr);
    // The reader makes exactly kShortArchiveTail conditions rather than trying to honour the
    // count.
    EXPECT_EQ(bounded->GetConditions().size(), static_cast<std::size_t>(kShortArchiveTail));
}

}  // namespace
}  // namespace capsdb
