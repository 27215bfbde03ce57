/*
 * Tests the paper-settings table, an item built from the model's input-tray pick-one item whose
 * value is a text of "tray:size;" rows. Each test uses a fixture model with trays A, B and C,
 * where B is hidden by a switch. The table keeps a set text as the given text and rebuilds its
 * value from it in tray order, one row per available tray, with "unspecified" for trays the text
 * leaves out. The tests also cover forced sets, locks, defaults, resets, the row and length
 * ceilings, and creation without a usable tray item.
 */
#include <gtest/gtest.h>

#include <string>

#include "capsdb/model/feature_lock.h"
#include "capsdb/custom/paper_settings_table.h"
#include "capsdb/model/caps_model.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::AddSwitch;
using test::EntrySpec;
using test::PickOneSpec;
using test::SetSwitch;
using test::WhenItemIs;

// Copies each UTF-16 unit into a char, which keeps ASCII texts intact, so failed comparisons print
// readable text.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Trays A, B and C; B is unavailable while the switch "noB" is on.
class PaperSettingsModel : public testing::Test {
protected:
    void SetUp() override {
        // The switch starts on, so tray B begins unavailable.
        AddSwitch(model_, u"noB", true);
        PickOneSpec trays;
        trays.name = u"papersettings_inputtray";
        trays.rawDefault = u"A";
        trays.entries = {EntrySpec{u"A"}, EntrySpec{u"B", false, {WhenItemIs(u"noB", u"on")}},
                         EntrySpec{u"C"}};
        model_.AddItem(test::MakePickOneItem(&model_, trays));
        // The table is made only after the tray item is in the model. The model then owns it, and
        // table_ is a borrowed pointer that is valid as long as model_ lives.
        auto table = CreatePaperSettingsTable(&model_);
        ASSERT_TRUE(table);
        table_ = table.get();
        model_.AddItem(std::move(table));
    }

    // Reads the stored data value as it stands, so a test can tell whether a refresh has already
    // happened.
    std::u16string Stored() { return table_->GetDataValue(0); }

    CapsModel model_;
    PaperSettingsTable* table_ = nullptr;
};

TEST_F(PaperSettingsModel, StartsWithEveryAvailableTrayUnspecified) {
    EXPECT_EQ(table_->GetName(), u"papersettings_list");
    // The limit's maximum is 3 here, while the value below lists only the two available trays.
    EXPECT_EQ(table_->GetLimits().at(0)->GetMaximum(), 3);
    EXPECT_EQ(Narrow(Stored()), "A:unspecified;C:unspecified;");
    EXPECT_EQ(table_->GetDefaultValue(), u"A:unspecified;C:unspecified;");
}

struct TrayCase {
    const char* label;
    std::u16string text;
    std::u16string value;
};

class PaperSettingsRows : public PaperSettingsModel,
                          public testing::WithParamInterface<TrayCase> {};

// Every case is accepted; the value is rebuilt from the text, while GetGivenText returns the text
// unchanged.
TEST_P(PaperSettingsRows, FollowTheTrayList) {
    EXPECT_TRUE(table_->SetCurrentValue(GetParam().text, 0));
    EXPECT_EQ(Narrow(table_->GetCurrentValue()), Narrow(GetParam().value));
    EXPECT_EQ(table_->GetGivenText(), GetParam().text);
}

// Rows are put in tray order and the unavailable B is dropped. A row with an empty size, an
// unknown tray or a field count other than two is skipped, which leaves its tray unspecified. For
// a tray named twice the first row is used, and an empty text gives the all-unspecified value.
INSTANTIATE_TEST_SUITE_P(
    Texts, PaperSettingsRows,
    testing::Values(TrayCase{"entry order", u"C:a4;A:letter;B:a3;", u"A:letter;C:a4;"},
                    TrayCase{"empty size", u"A:;", u"A:unspecified;C:unspecified;"},
                    TrayCase{"unknown tray", u"Z:a4;C:a5;", u"A:unspecified;C:a5;"},
                    TrayCase{"first row wins", u"A:a4;A:a3;", u"A:a4;C:unspecified;"},
                    TrayCase{"wrong field count", u"A:a4:x;", u"A:unspecified;C:unspecified;"},
                    TrayCase{"empty", u"", u"A:unspecified;C:unspecified;"}),
    [](const testing::TestParamInfo<TrayCase>& info) {
        // Test names may hold only letters, digits and underscores, so every other character of
        // the label becomes '_'; for example "first row wins" gives first_row_wins.
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

TEST_F(PaperSettingsModel, UnavailableTrayKeepsItsRowForLater) {
    ASSERT_TRUE(table_->SetCurrentValue(u"C:a4;A:letter;B:a3;", 0));
    EXPECT_EQ(Stored(), u"A:letter;C:a4;");
    SetSwitch(model_, u"noB", false);
    // The stored value follows at the next read of the value or the info.
    EXPECT_EQ(Stored(), u"A:letter;C:a4;");
    // The info read rebuilds the value from the given text, so B's kept row returns as a3, placed
    // between A and C.
    EXPECT_EQ(table_->GetItemInfo()->currentValue, u"A:letter;B:a3;C:a4;");
    // With B hidden again, the next read drops its row once more.
    SetSwitch(model_, u"noB", true);
    EXPECT_EQ(table_->GetCurrentValue(), u"A:letter;C:a4;");
}

TEST_F(PaperSettingsModel, ForcedTextIsNormalisedAtTheNextRead) {
    // Force 1 keeps the text as given but leaves the stored value untouched until GetCurrentValue
    // rebuilds it, which also drops the unknown Z row.
    ASSERT_TRUE(table_->SetCurrentValue(u"C:a4;Z:x;", 1));
    EXPECT_EQ(Stored(), u"A:unspecified;C:unspecified;");
    EXPECT_EQ(table_->GetGivenText(), u"C:a4;Z:x;");
    EXPECT_EQ(table_->GetCurrentValue(), u"A:unspecified;C:a4;");
}

TEST_F(PaperSettingsModel, LockRefusesUnforcedSets) {
    // A lock built with these arguments refuses the plain set with force 0 but lets force 1
    // through.
    ASSERT_TRUE(table_->AttachLock(
        std::make_unique<FeatureLock>(false, u"", std::vector<std::u16string>{})));
    EXPECT_FALSE(table_->SetCurrentValue(u"A:a4;", 0));
    EXPECT_TRUE(table_->SetCurrentValue(u"A:a4;", 1));
    EXPECT_EQ(table_->GetCurrentValue(), u"A:a4;C:unspecified;");
}

TEST_F(PaperSettingsModel, DefaultIsTheGivenText) {
    // The default is kept as the given text, and the stored value follows it, with A filled in as
    // unspecified.
    EXPECT_TRUE(table_->SetDefaultValue(u"C:a3;"));
    EXPECT_EQ(table_->GetDefaultValue(), u"C:a3;");
    EXPECT_EQ(Stored(), u"A:unspecified;C:a3;");
    // Clearing returns the default to one unspecified row per available tray and empties the given
    // text.
    EXPECT_TRUE(table_->ClearTable());
    EXPECT_EQ(table_->GetDefaultValue(), u"A:unspecified;C:unspecified;");
    EXPECT_EQ(table_->GetGivenText(), u"");
}

TEST_F(PaperSettingsModel, ResetForgetsRowsOfUnavailableTrays) {
    // The value already equals the default, but the given text still holds a
    // row for the unavailable tray B.
    ASSERT_TRUE(table_->SetCurrentValue(u"B:a3;", 0));
    ASSERT_EQ(table_->GetCurrentValue(), table_->GetDefaultValue());
    // Resetting clears the given text even though the value already matched the default; otherwise
    // turning B on would bring back B:a3.
    EXPECT_TRUE(table_->ResetValue());
    SetSwitch(model_, u"noB", false);
    EXPECT_EQ(Narrow(table_->GetCurrentValue()), "A:unspecified;B:unspecified;C:unspecified;");
}

TEST_F(PaperSettingsModel, TextsBeyondTheTableCeilingsAreRefused) {
    // Builds a text of exactly count five-unit rows: "C:a4;" first, then "A:a3;" rows until the
    // length reaches 5 * count. For example, rows(3) is "C:a4;A:a3;A:a3;".
    const auto rows = [](std::size_t count) {
        std::u16string text = u"C:a4;";
        while (text.size() < 5 * count) text += u"A:a3;";
        return text;
    };
    ASSERT_TRUE(table_->SetCurrentValue(u"A:a5;", 0));
    // One row whose size alone is kMaxTableTextUnits units long.
    const std::u16string longSize = u"A:" + std::u16string(kMaxTableTextUnits, u'z') + u";";
    const std::u16string tooManyRows = rows(kMaxTableRows + 1);
    // No force level gets past the ceilings, and a refused text changes neither the given text nor
    // the value.
    for (std::int32_t force : {0, 1, 2}) {
        SCOPED_TRACE(force);
        EXPECT_FALSE(table_->SetCurrentValue(tooManyRows, force));
        EXPECT_FALSE(table_->SetCurrentValue(longSize, force));
        EXPECT_EQ(table_->GetGivenText(), u"A:a5;");
        EXPECT_EQ(table_->GetCurrentValue(), u"A:a5;C:unspecified;");
    }
    EXPECT_FALSE(table_->SetDefaultValue(tooManyRows));
    EXPECT_EQ(table_->GetDefaultValue(), u"A:unspecified;C:unspecified;");
    // Exactly kMaxTableRows rows are accepted. The many A rows collapse to the first one, and C's
    // leading row is moved after A.
    EXPECT_TRUE(table_->SetCurrentValue(rows(kMaxTableRows), 0));
    EXPECT_EQ(table_->GetCurrentValue(), u"A:a3;C:a4;");
}

TEST(PaperSettingsCreation, NeedsATrayItem) {
    // Without a model, or without the tray item in it, no table is made.
    EXPECT_EQ(CreatePaperSettingsTable(nullptr), nullptr);
    CapsModel model;
    EXPECT_EQ(CreatePaperSettingsTable(&model), nullptr);
    // A tray item that offers no entries gives an empty table.
    PickOneSpec trays;
    trays.name = u"papersettings_inputtray";
    model.AddItem(test::MakePickOneItem(&model, trays));
    auto table = CreatePaperSettingsTable(&model);
    ASSERT_TRUE(table);
    EXPECT_EQ(table->GetCurrentValue(), u"");
    // The set is accepted, but with no trays the rebuilt value stays empty.
    EXPECT_TRUE(table->SetCurrentValue(u"A:a4;", 0));
    EXPECT_EQ(table->GetCurrentValue(), u"");
}

}  // namespace
}  // namespace capsdb
