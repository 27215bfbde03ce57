/*
 * Checks the chapter pages table and the hidden combination table derived from it. The
 * ChapterModel fixture builds a model with the chapterpages and blocker switches, a tray list
 * whose entries carry rules, and optional limit items. It then creates both tables, keeping raw
 * pointers while the model or owned_ holds them. Each test sets a chapter text with a force of 0,
 * 1 or 2 and reads back the stored texts of both tables. Together they cover range expansion, tray
 * and field checks, merging of print mode and tray pairs, row limits and size ceilings, and what
 * forced writes and later reads do.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "capsdb/common/number_text.h"
#include "capsdb/common/record_codec.h"
#include "capsdb/custom/chapter_pages_table.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::AddSwitch;
using test::EntrySpec;
using test::PickOneSpec;
using test::SetSwitch;
using test::WhenItemIs;

// Copies each UTF-16 unit into a char; the texts compared here are ASCII, and std::string lets
// gtest print them on failure.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// A model with chapter pages and the trays:
//   tray1  serves every print mode;
//   tray2  cannot serve "bothsides" (a rule on the row's print mode);
//   tray3  is out while the switch "blocker" is on (a rule on the model);
//   tray4  has a rule without conditions: it never serves.
class ChapterModel : public testing::Test {
protected:
    // Each absent optional leaves its limit item out of the model. The switches, trays and limit
    // items are added before the tables are created, because the tables read their limits at
    // creation.
    void Build(std::optional<std::u16string> maxEntries = std::nullopt,
               std::optional<std::u16string> maxPage = std::nullopt,
               std::optional<std::u16string> combinationNumber = std::nullopt,
               bool withCombination = true) {
        AddSwitch(model_, u"chapterpages", true);
        // blocker starts off, so tray3 serves until a test turns the switch on.
        AddSwitch(model_, u"blocker", false);
        PickOneSpec trays;
        trays.name = u"chapterpages_inputtray";
        trays.rawDefault = u"tray1";
        trays.entries = {
            EntrySpec{u"tray1"},
            EntrySpec{u"tray2", false, {WhenItemIs(u"chapterpages_printmode", u"bothsides")}},
            EntrySpec{u"tray3", false, {WhenItemIs(u"blocker", u"on")}},
            EntrySpec{u"tray4", false, {test::Always()}}};
        model_.AddItem(test::MakePickOneItem(&model_, trays));
        AddStorage(u"chapterpages_maxentries", maxEntries);
        AddStorage(u"chapterpages_maxpage", maxPage);
        AddStorage(u"chapterpages_combinationnumber", combinationNumber);
        auto chapter = CreateChapterPagesTable(&model_);
        auto combination = CreateChapterCombinationTable(&model_);
        ASSERT_TRUE(chapter && combination);
        // The pointers are taken before the moves; afterwards the model, or owned_ when the
        // combination table is left out, keeps the objects alive.
        chapter_ = chapter.get();
        combination_ = combination.get();
        model_.AddItem(std::move(chapter));
        // Leaving the combination table out of the model tests a chapter table with no partner in
        // the model to update.
        if (withCombination)
            model_.AddItem(std::move(combination));
        else
            owned_ = std::move(combination);
    }

    // A missing value adds no item, so the table falls back to its default limit.
    void AddStorage(const std::u16string& name, const std::optional<std::u16string>& value) {
        if (value) model_.AddItem(std::make_unique<StorageItem>(name, u"feature", *value));
    }

    // The stored texts, read without re-validation.
    std::u16string Chapter() { return chapter_->GetDataValue(0); }
    std::u16string Combination() { return combination_->GetDataValue(0); }

    CapsModel model_;
    ChapterPagesTable* chapter_ = nullptr;
    ChapterCombinationTable* combination_ = nullptr;
    std::unique_ptr<ChapterCombinationTable> owned_;
};

TEST(ChapterTablesCreation, OnlyForModelsWithChapterPages) {
    CapsModel none;
    // A model without the chapterpages switch, or a null model, gets neither table.
    EXPECT_EQ(CreateChapterPagesTable(&none), nullptr);
    EXPECT_EQ(CreateChapterCombinationTable(&none), nullptr);
    EXPECT_EQ(CreateChapterPagesTable(nullptr), nullptr);

    CapsModel model;
    AddSwitch(model, u"chapterpages", true);
    auto chapter = CreateChapterPagesTable(&model);
    auto combination = CreateChapterCombinationTable(&model);
    ASSERT_TRUE(chapter && combination);
    EXPECT_EQ(chapter->GetName(), u"chapterpages_setting");
    EXPECT_EQ(chapter->GetColumnNames(),
              (std::vector<std::u16string>{u"chapterpages_pagenumber", u"chapterpages_printmode",
                                           u"chapterpages_inputtray"}));
    EXPECT_FALSE(chapter->IsHidden());
    // Only the chapter table is shown; the combination table is hidden and has two columns,
    // without the page number.
    EXPECT_TRUE(combination->IsHidden());
    EXPECT_EQ(combination->GetColumnNames(),
              (std::vector<std::u16string>{u"chapterpages_printmode", u"chapterpages_inputtray"}));
    // Without the limit items both allow 100 rows.
    EXPECT_EQ(chapter->GetLimits().at(0)->GetMaximum(), 100);
    EXPECT_EQ(combination->GetLimits().at(0)->GetMaximum(), 100);
}

TEST_F(ChapterModel, RowLimitsAreReadAtCreation) {
    // " 7 rows" reads as 7 for the chapter table's limit, while "x" as
    // chapterpages_combinationnumber gives the combination table a limit of 0.
    Build(u" 7 rows", std::nullopt, u"x");
    EXPECT_EQ(chapter_->GetLimits().at(0)->GetMaximum(), 7);
    EXPECT_EQ(combination_->GetLimits().at(0)->GetMaximum(), 0);
}

struct ChapterCase {
    const char* label;
    std::u16string text;
    std::u16string value;
    std::u16string combination;
};

class ChapterRows : public ChapterModel, public testing::WithParamInterface<ChapterCase> {};

TEST_P(ChapterRows, AreCheckedExpandedAndCombined) {
    Build();
    // blocker on takes tray3 out for every case.
    SetSwitch(model_, u"blocker", true);
    const ChapterCase& c = GetParam();
    // Rows with unknown or refusing trays or bad page lists are dropped one by one and a lead page
    // loses its tray, but a row with the wrong field count empties the whole value. The
    // combination keeps one pair per print mode and tray, turns leaveblank into oneside on the
    // same tray, and leaves lead pages out.
    ASSERT_TRUE(chapter_->SetCurrentValue(c.text, 0));
    EXPECT_EQ(Narrow(Chapter()), Narrow(c.value));
    EXPECT_EQ(Narrow(Combination()), Narrow(c.combination));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ChapterRows,
    testing::Values(
        ChapterCase{"range expands", u"2-4:oneside:tray1;",
                    u"2:oneside:tray1;3:oneside:tray1;4:oneside:tray1;", u"oneside:tray1;"},
        ChapterCase{"only the first range", u"3,1:leaveblank:tray1;", u"1:leaveblank:tray1;",
                    u"leaveblank:tray1;"},
        ChapterCase{"reversed range", u"3-2:oneside:tray1;", u"2:oneside:tray1;3:oneside:tray1;",
                    u"oneside:tray1;"},
        ChapterCase{"multipages as written", u" 1 - 3 ,9:multipages:tray1;",
                    u" 1 - 3 ,9:multipages:tray1;", u"multipages:tray1;"},
        ChapterCase{"lead page loses its tray", u"1:leadchapterpage:nosuchtray;",
                    u"1:leadchapterpage:;", u""},
        ChapterCase{"unknown tray dropped", u"1:oneside:nosuchtray;2:oneside:tray1;",
                    u"2:oneside:tray1;", u"oneside:tray1;"},
        ChapterCase{"tray refuses the print mode", u"1:bothsides:tray2;2:oneside:tray2;",
                    u"2:oneside:tray2;", u"oneside:tray2;"},
        ChapterCase{"tray out by a model rule", u"1:oneside:tray3;", u"", u""},
        ChapterCase{"tray rule without conditions", u"1:oneside:tray4;", u"", u""},
        ChapterCase{"bad page list dropped", u"x:oneside:tray1;1,,2:oneside:tray1;5:oneside:tray1;",
                    u"5:oneside:tray1;", u"oneside:tray1;"},
        ChapterCase{"other print modes pass", u"4:slipsheet:tray1;", u"4:slipsheet:tray1;",
                    u"slipsheet:tray1;"},
        ChapterCase{"wrong field count empties", u"1:oneside;", u"", u""},
        ChapterCase{"combination merges", u"1:leaveblank:tray1;2:oneside:tray1;3:oneside:tray1;",
                    u"1:leaveblank:tray1;2:oneside:tray1;3:oneside:tray1;", u"oneside:tray1;"}),
    [](const testing::TestParamInfo<ChapterCase>& info) {
        // Parameter names may hold only letters, digits and underscores, so every other character
        // of the label becomes '_'; the cast keeps std::isalnum defined for chars above 127.
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

TEST_F(ChapterModel, WithoutTrayItemNoRowStays) {
    // A model without a chapterpages_inputtray item: the set succeeds, but no row is kept, not
    // even the lead page row whose tray is cleared anyway.
    CapsModel model;
    AddSwitch(model, u"chapterpages", true);
    auto chapter = CreateChapterPagesTable(&model);
    ASSERT_TRUE(chapter);
    EXPECT_TRUE(chapter->SetCurrentValue(u"1:leadchapterpage:;2:oneside:tray1;", 0));
    EXPECT_EQ(chapter->GetDataValue(0), u"");
}

TEST_F(ChapterModel, MaximumPageChecksTheFirstRange) {
    Build(std::nullopt, u"100");
    // Only the first range is checked against the maximum page: 1-3 passes, and the 900 after it
    // is kept as written for multipages.
    ASSERT_TRUE(chapter_->SetCurrentValue(u"1-3,900:multipages:tray1;", 0));
    const std::u16string kept = Chapter();
    const std::u16string keptCombination = Combination();
    EXPECT_EQ(kept, u"1-3,900:multipages:tray1;");

    // A first range past 100 is refused, and force 2 does not skip this check; both tables keep
    // their texts.
    EXPECT_FALSE(chapter_->SetCurrentValue(u"150-160:oneside:tray2;", 0));
    EXPECT_FALSE(chapter_->SetCurrentValue(u"5:oneside:tray1;101:multipages:tray1;", 2));
    EXPECT_EQ(Chapter(), kept);
    EXPECT_EQ(Combination(), keptCombination);
    // Page 100 is the last one allowed.
    EXPECT_TRUE(chapter_->SetCurrentValue(u"99-100:oneside:tray1;", 0));
}

TEST_F(ChapterModel, HugeRangeBeyondMaximumPageFailsWithoutExpanding) {
    // With rows unbounded ("-1"), only the maximum page can refuse the range; it does so before
    // expanding, which the five-second bound checks.
    Build(u"-1", u"100");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1-999999999:oneside:tray1;", 2));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(Chapter(), u"");
}

TEST_F(ChapterModel, MalformedMaximumPageReadsAsNoMaximum) {
    // Unlike " 7 rows" for the row limit, "12 pages" as the maximum page reads as no maximum at
    // all, so 5000 passes and neither read throws.
    Build(std::nullopt, u"12 pages");
    EXPECT_NO_THROW(chapter_->GetCurrentValue());
    EXPECT_TRUE(chapter_->SetCurrentValue(u"5000:oneside:tray1;", 0));
    EXPECT_EQ(chapter_->GetCurrentValue(), u"5000:oneside:tray1;");
    EXPECT_NO_THROW(chapter_->GetItemInfo());
}

TEST_F(ChapterModel, RowLimitWithForceZeroAndOthers) {
    Build();
    // The default limit is 100 rows: 1-100 fits, 1-101 is refused at force 0 and keeps the old
    // text, and force 2 stores all 101.
    EXPECT_TRUE(chapter_->SetCurrentValue(u"1-100:oneside:tray1;", 0));
    EXPECT_EQ(ParseRecordList(Chapter()).size(), 100u);
    const std::u16string kept = Chapter();
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1-101:oneside:tray1;", 0));
    EXPECT_EQ(Chapter(), kept);
    EXPECT_TRUE(chapter_->SetCurrentValue(u"1-101:oneside:tray1;", 2));
    EXPECT_EQ(ParseRecordList(Chapter()).size(), 101u);
}

TEST_F(ChapterModel, HugeExpansionIsRefusedOrKeepsNoRows) {
    // Force 0: beyond the row limit, refused as the full expansion would be.
    Build();
    ASSERT_TRUE(chapter_->SetCurrentValue(u"7:oneside:tray1;", 0));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1-999999999:oneside:tray1;", 0));
    EXPECT_EQ(Chapter(), u"7:oneside:tray1;");
    EXPECT_EQ(Combination(), u"oneside:tray1;");
    // Other forces skip the limit: the expansion cannot be made and no row
    // stays, in either table.
    EXPECT_TRUE(chapter_->SetCurrentValue(u"1-999999999:oneside:tray1;5:multipages:tray1;", 2));
    EXPECT_EQ(Chapter(), u"");
    EXPECT_EQ(Combination(), u"");
    // Both sets together stay under five seconds, so neither one expanded the huge range row by
    // row.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(ChapterModel, UnboundedRowLimitStillBoundsTheExpansion) {
    Build(u"-1");
    // An unbounded row limit still leaves the huge range with no rows: the set succeeds, but the
    // expansion ceiling applies anyway.
    EXPECT_TRUE(chapter_->SetCurrentValue(u"1-999999999:oneside:tray1;", 0));
    EXPECT_EQ(Chapter(), u"");
}

TEST_F(ChapterModel, TextsBeyondTheTableCeilingsAreRefused) {
    Build(u"-1");
    // Each row "1:x:tray1;" is valid on its own, so only the row count can refuse the text.
    const auto rows = [](std::size_t count) {
        std::u16string text;
        for (std::size_t i = 0; i < count; ++i) text += u"1:x:tray1;";
        return text;
    };
    ASSERT_TRUE(chapter_->SetCurrentValue(u"2:oneside:tray1;", 0));
    const std::u16string tooManyRows = rows(kMaxTableRows + 1);
    // The prefix, kMaxTableTextUnits backslashes and the closing ';' make a text longer than the
    // unit ceiling.
    const std::u16string tooLong =
        u"1-2:oneside:" + std::u16string(kMaxTableTextUnits, u'\\') + u";";
    // The ceilings hold at every force, and a refused text leaves both tables as they were.
    for (std::int32_t force : {0, 1, 2}) {
        SCOPED_TRACE(force);
        EXPECT_FALSE(chapter_->SetCurrentValue(tooManyRows, force));
        EXPECT_FALSE(chapter_->SetCurrentValue(tooLong, force));
        EXPECT_EQ(Chapter(), u"2:oneside:tray1;");
        EXPECT_EQ(Combination(), u"oneside:tray1;");
    }
    // Exactly kMaxTableRows rows are accepted, and the identical pairs merge into one combination
    // row.
    EXPECT_TRUE(chapter_->SetCurrentValue(rows(kMaxTableRows), 0));
    EXPECT_EQ(ParseRecordList(Chapter()).size(), kMaxTableRows);
    EXPECT_EQ(Combination(), u"x:tray1;");
}

TEST_F(ChapterModel, ExpansionsBeyondTheRowCeilingKeepNoRows) {
    Build(u"-1");
    ASSERT_TRUE(chapter_->SetCurrentValue(u"7:oneside:tray1;", 0));
    // upTo(n) gives a single range that expands to n rows.
    const auto upTo = [](std::size_t last) {
        return u"1-" + UnsignedToText(static_cast<std::uint32_t>(last)) + u":x:tray1;";
    };
    EXPECT_TRUE(chapter_->SetCurrentValue(upTo(kMaxExpandedChapterRows), 0));
    EXPECT_EQ(ParseRecordList(Chapter()).size(), kMaxExpandedChapterRows);
    EXPECT_EQ(Combination(), u"x:tray1;");
    // One row past the expansion ceiling is accepted but keeps no rows in either table, unlike the
    // refusals at the table ceilings.
    EXPECT_TRUE(chapter_->SetCurrentValue(upTo(kMaxExpandedChapterRows + 1), 0));
    EXPECT_EQ(Chapter(), u"");
    EXPECT_EQ(Combination(), u"");
    // A long print mode copied to every page makes a text beyond the
    // ceiling as surely.
    const std::u16string mode(kMaxExpandedChapterUnits / 100, u'm');
    // 100 copies of the mode alone add up to about kMaxExpandedChapterUnits, so the 100-row text,
    // with its page numbers, trays and separators, passes the ceiling, while the 99-row text is
    // expected to fit.
    ASSERT_TRUE(chapter_->SetCurrentValue(u"1-99:" + mode + u":tray1;", 0));
    EXPECT_EQ(ParseRecordList(Chapter()).size(), 99u);
    EXPECT_TRUE(chapter_->SetCurrentValue(u"1-100:" + mode + u":tray1;", 0));
    EXPECT_EQ(Chapter(), u"");
}

TEST_F(ChapterModel, RefusedCombinationLeavesTheChapterTable) {
    Build(std::nullopt, std::nullopt, u"1");
    ASSERT_TRUE(chapter_->SetCurrentValue(u"1:oneside:tray1;", 0));
    // chapterpages_combinationnumber "1" limits the combination table to one row; two distinct
    // pairs would make two, so the whole set is refused and the chapter table keeps its text.
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1:oneside:tray1;2:bothsides:tray1;", 0));
    EXPECT_EQ(Chapter(), u"1:oneside:tray1;");
    EXPECT_EQ(Combination(), u"oneside:tray1;");
    // A lock on the combination table refuses unforced sets too.
    ASSERT_TRUE(combination_->AttachLock(
        std::make_unique<FeatureLock>(false, u"", std::vector<std::u16string>{})));
    // The attached lock makes this unforced set fail, and the chapter text stays as it was.
    EXPECT_FALSE(chapter_->SetCurrentValue(u"3:oneside:tray1;", 0));
    EXPECT_EQ(Chapter(), u"1:oneside:tray1;");
}

TEST_F(ChapterModel, RefusedChapterSetLeavesTheCombinationTable) {
    Build(u"2");
    ASSERT_TRUE(chapter_->SetCurrentValue(u"1:leaveblank:tray1;", 0));
    // The row limit is 2 and 1-3 expands to three rows, so the set fails before the combination
    // table is written.
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1-3:oneside:tray2;", 0));
    EXPECT_EQ(Chapter(), u"1:leaveblank:tray1;");
    EXPECT_EQ(Combination(), u"leaveblank:tray1;");
}

TEST_F(ChapterModel, WithoutCombinationTableOnlyTheChapterTableChanges) {
    Build(std::nullopt, std::nullopt, std::nullopt, /*withCombination=*/false);
    EXPECT_TRUE(chapter_->SetCurrentValue(u"1-2:oneside:tray1;", 0));
    // The chapter table expands as usual; the combination table outside the model stays empty.
    EXPECT_EQ(Chapter(), u"1:oneside:tray1;2:oneside:tray1;");
    EXPECT_EQ(Combination(), u"");
}

TEST_F(ChapterModel, RuleRefusesUnforcedSetsAndReadsRecheckForcedText) {
    Build();
    // Turning chapterpages off and revalidating makes the table's rule active: forces 0 and 2 are
    // then refused, and only force 1 stores the text.
    SetSwitch(model_, u"chapterpages", false);
    chapter_->Revalidate();
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1:oneside:tray1;", 0));
    EXPECT_FALSE(chapter_->SetCurrentValue(u"1:oneside:tray1;", 2));
    ASSERT_TRUE(chapter_->SetCurrentValue(u"2-3:oneside:tray1;x:y;", 1));
    // Stored as given; the combination table is not touched yet.
    EXPECT_EQ(Chapter(), u"2-3:oneside:tray1;x:y;");
    EXPECT_EQ(Combination(), u"");
    // A read checks and rewrites the text (here: a row of two fields makes
    // it one without rows).
    EXPECT_EQ(chapter_->GetCurrentValue(), u"");

    ASSERT_TRUE(chapter_->SetCurrentValue(u"2-3:oneside:tray1;", 1));
    // GetItemInfo reads the value as GetCurrentValue does: the forced range is expanded and the
    // combination table written, and the info still shows the rule as active.
    const std::shared_ptr<ItemInfo> info = chapter_->GetItemInfo();
    EXPECT_EQ(info->currentValue, u"2:oneside:tray1;3:oneside:tray1;");
    EXPECT_EQ(Combination(), u"oneside:tray1;");
    EXPECT_TRUE(info->ruleActive);
    EXPECT_EQ(info->typeName, u"table");
}

// A condition on the trays reads what the table holds after each kind of
// write: a checked set, a forced set of a text stored as given, and a read
// that rewrites or empties the text; the trays kept from an earlier value
// are never read again.
TEST_F(ChapterModel, ConditionsOnTheTraysFollowEveryWriteOfTheTable) {
    // A row limit of 8 makes the forced "1-9" text empty on the next read.
    Build(u"8");
    ConstraintCondition tray2(&model_, u"@chapterpages_inputtray", u"==", u"tray2");
    // other holds when some row's tray is not tray1, and never on an empty table; trayB holds only
    // while a row's tray is "b".
    ConstraintCondition other(&model_, u"@chapterpages_inputtray", u"!=", u"tray1");
    ConstraintCondition trayB(&model_, u"@chapterpages_inputtray", u"==", u"b");
    // Each side's read of the table rewrites its text: the other side's
    // value must not be a view of the text it replaced.
    ConstraintCondition sameText(&model_, u"@refitem:chapterpages_setting", u"==",
                                 u"@refitem:chapterpages_setting");
    // The right-hand side's read rewrites the combination table that the
    // left-hand side has read: the combination as it was is compared with
    // the chapter table as its read leaves it.
    ConstraintCondition combination(&model_, u"@refitem:chapterpages_combination", u"==",
                                    u"@refitem:chapterpages_setting");
    // Each step sets the text with the force given, or (no text) reads the
    // table's value, which checks and rewrites it; then both conditions are
    // evaluated.
    const struct {
        const char16_t* text;
        std::int32_t force;
        bool tray2Holds;
        bool otherHolds;
        bool trayBHolds = false;
    } steps[] = {
        {u"1:oneside:tray1;", 0, false, false},
        {u"1:oneside:tray2;", 0, true, true},
        {u"1:oneside:tray1;", 0, false, false},
        {u"1-2:oneside:tray1;3:oneside:tray2;", 2, true, true},
        {u"1:oneside:tray2;x:y;", 1, true, true},  // stored as given
        {nullptr, 0, false, false},                // a read empties it
        {u"1-9:oneside:tray2;", 1, true, true},
        {nullptr, 0, false, false},  // beyond the row limit: emptied
        {u"4:oneside:tray3;", 1, false, true},
        {u"4:oneside:tray2;", 1, true, true},
        // Texts so short that the string holds them in place: only the
        // item's state tells the two apart.
        {u"::a;", 1, false, true},
        {u"::b;", 1, false, true, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.text ? Narrow(step.text) : std::string("read"));
        if (step.text) {
            // Every write changes the value's version, looked at before
            // anything reads the table (a read rewrites the text and changes
            // it too): a forced write that kept the version would leave a
            // comparison kept against the old text standing.
            const std::uint64_t version = chapter_->GetValueVersion();
            ASSERT_TRUE(chapter_->SetCurrentValue(step.text, step.force));
            EXPECT_NE(chapter_->GetValueVersion(), version);
        } else {
            (void)chapter_->GetCurrentValue();
        }
        EXPECT_EQ(tray2.Evaluate(), step.tray2Holds);
        EXPECT_EQ(other.Evaluate(), step.otherHolds);
        EXPECT_EQ(trayB.Evaluate(), step.trayBHolds);
        EXPECT_TRUE(sameText.Evaluate());
        const std::u16string combinationBefore = Combination();
        const bool combinationHolds = combination.Evaluate();
        EXPECT_EQ(combinationHolds, combinationBefore == Chapter());
    }
}

TEST_F(ChapterModel, ReadOfATextBeyondTheLimitEmptiesTheValue) {
    // The forced five-row range is stored as given; reading it expands past the limit of 2 rows
    // and empties the value.
    Build(u"2");
    ASSERT_TRUE(chapter_->SetCurrentValue(u"1-5:oneside:tray1;", 1));
    EXPECT_EQ(chapter_->GetCurrentValue(), u"");
}

struct MergeCase {
    const char* label;
    std::u16string text;
    std::u16string merged;
};

class CombinationMerge : public testing::TestWithParam<MergeCase> {};

TEST_P(CombinationMerge, KeepsDistinctPairs) {
    // The combination table can be built on its own with a row limit, without a model.
    ChapterCombinationTable table(100);
    // Merging turns leaveblank and oneside on one tray into oneside, puts bothsides in the place
    // of an earlier leaveblank, keeps repeats once, drops lead pages and keeps different trays
    // apart.
    ASSERT_TRUE(table.SetCurrentValue(GetParam().text, 0));
    EXPECT_EQ(Narrow(table.GetCurrentValue()), Narrow(GetParam().merged));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CombinationMerge,
    testing::Values(
        MergeCase{"leaveblank then oneside", u"leaveblank:t;oneside:t;", u"oneside:t;"},
        MergeCase{"oneside then leaveblank", u"oneside:t;leaveblank:t;", u"oneside:t;"},
        MergeCase{"bothsides replaces leaveblank in place",
                  u"leaveblank:a;leaveblank:b;bothsides:a;", u"bothsides:a;leaveblank:b;"},
        MergeCase{"same pair once", u"oneside:t;oneside:t;", u"oneside:t;"},
        MergeCase{"both sided modes kept", u"oneside:t;bothsides:t;", u"oneside:t;bothsides:t;"},
        MergeCase{"lead page dropped", u"leadchapterpage:t;multipages:t;", u"multipages:t;"},
        MergeCase{"trays apart", u"leaveblank:a;oneside:b;", u"leaveblank:a;oneside:b;"},
        MergeCase{"converted row blocks its pair",
                  u"leaveblank:t;oneside:t;oneside:t;leaveblank:t;", u"oneside:t;"},
        MergeCase{"empty", u"", u""}),
    [](const testing::TestParamInfo<MergeCase>& info) {
        // Same label-to-name mapping as for ChapterRows, since parameter names allow only letters,
        // digits and underscores.
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

TEST(ChapterCombinationTable, FieldCountAndRowLimit) {
    // A limit of one row.
    ChapterCombinationTable table(1);
    ASSERT_TRUE(table.SetCurrentValue(u"oneside:a;", 0));
    // A row of three fields is refused, as are two distinct rows over the limit of one, and the
    // stored text stays.
    EXPECT_FALSE(table.SetCurrentValue(u"oneside:a:x;", 0));
    EXPECT_FALSE(table.SetCurrentValue(u"oneside:a;oneside:b;", 0));
    EXPECT_EQ(table.GetCurrentValue(), u"oneside:a;");
    // Merging happens before the limit is applied.
    EXPECT_TRUE(table.SetCurrentValue(u"leaveblank:a;oneside:a;", 0));
    // Force 2 lets two rows past the limit of one.
    EXPECT_TRUE(table.SetCurrentValue(u"oneside:a;oneside:b;", 2));
    EXPECT_EQ(table.GetCurrentValue(), u"oneside:a;oneside:b;");
}

}  // namespace
}  // namespace capsdb
