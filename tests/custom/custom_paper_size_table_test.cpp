/*
 * Tests the custom paper size table: a CapsModel with pick-one paper features, range registers and
 * a max-entries storage item, from which CreateCustomPaperSizeTable builds a table of six-field
 * rows against a fake host. The tests cover the default rows, host texts that name the rows and
 * the unit, the display names the table publishes onto paper features, repair of out-of-range
 * rows, refused texts and ceilings, default-value handling, and growth through
 * UpdateCustomPaperSizeTable. Each test adds the features and registers it needs before Create,
 * because the table is built from the model as it stands then. The fixture records every
 * setting-text call, so a test can check what the table asked the host for.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "capsdb/common/record_codec.h"
#include "capsdb/custom/custom_paper_size_table.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/platform/locale.h"
#include "tests/support/fake_host.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::PickOneSpec;

// Copies each UTF-16 unit into one char, so a failed comparison prints readable text; this is
// faithful only for ASCII.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// Builds the text form that SetCurrentValue takes and GetCurrentValue returns; the test at the
// refused texts shows fields split by ':' and each row ended by ';'.
std::u16string Rows(std::initializer_list<RecordFields> rows) { return JoinRecordList(rows); }

// The A4 row: name, unit, inch width and length with three places (8.266 x 11.690), then
// millimetre width and length with one place (210.0 x 297.0). These numbers match the ones
// AddRegisters uses.
RecordFields DefaultRow(std::u16string name) {
    return {std::move(name), u"mm", u"8266", u"11690", u"2100", u"2970"};
}

class CustomPaperModel : public testing::Test {
protected:
    CustomPaperModel() {
        // Unless a test scripts them, the host has no texts for the two keys
        // (a null answer and an empty one).
        host_.SetSettingText(u"documentsize", std::nullopt);
        host_.SetSettingText(u"custompapersize_unit_register", u"");
    }
    // The display test changes the process-wide decimal separator, so it is reset here; otherwise
    // later tests would show "210,0".
    void TearDown() override { platform::ResetLocaleSettings(); }

    // A paper-size feature with the options custompapersize1 to 3 and a4.
    PickOneItem* AddPaperFeature(const std::u16string& name) {
        PickOneSpec spec;
        spec.name = name;
        // The paper default stays on a4. That option is not one of the table's, so its shown name
        // stays empty.
        spec.rawDefault = u"a4";
        spec.entries =
            test::Named({u"a4", u"custompapersize1", u"custompapersize2", u"custompapersize3"});
        auto item = test::MakePickOneItem(&model_, spec);
        // The pointer is taken before ownership moves into model_, and it stays valid while the
        // fixture lives.
        PickOneItem* raw = item.get();
        model_.AddItem(std::move(item));
        return raw;
    }

    // Magnification is the number of decimal places in the shown size: 8266 with 3 shows as 8.266,
    // and 2100 with 1 shows as 210.0.
    void AddRange(const std::u16string& name, const std::u16string& value, std::int32_t minimum,
                  std::int32_t maximum, std::int32_t magnification) {
        model_.AddItem(std::make_unique<RangeItem>(name, u"feature", value, false, 0,
                                                   std::vector<DataInfoEntry>{}, RuleList{},
                                                   minimum, maximum, 1, magnification));
    }

    // The four dimension registers, at the A4 size: inches 1000 to 20000 (3
    // places), millimetres 500 to 5000 (1 place).
    void AddRegisters() {
        AddRange(u"custompapersize_width_inch_register", u"8266", 1000, 20000, 3);
        AddRange(u"custompapersize_length_inch_register", u"11690", 1000, 20000, 3);
        AddRange(u"custompapersize_width_mm_register", u"2100", 500, 5000, 1);
        AddRange(u"custompapersize_length_mm_register", u"2970", 500, 5000, 1);
    }

    void AddStorage(const std::u16string& name, const std::u16string& value) {
        model_.AddItem(std::make_unique<StorageItem>(name, u"feature", value));
    }

    // Creates the table and adds it to the model.
    CustomPaperSizeTable* Create(const std::u16string& maxEntries = u"3") {
        // The table's row count comes from this item: the default "3" gives three rows and a limit
        // maximum of 3.
        AddStorage(u"custompapersize_maxentries", maxEntries);
        // This returns null when the max-entries item, the host services or the model is missing.
        auto table = CreateCustomPaperSizeTable(u"Model X", hostServices_, &model_);
        EXPECT_TRUE(table);
        CustomPaperSizeTable* raw = table.get();
        // The table is owned by the model, and that is where UpdateCustomPaperSizeTable later
        // finds it.
        model_.AddItem(std::move(table));
        return raw;
    }

    std::u16string Shown(PickOneItem* feature, const std::u16string& option) {
        // Returns the name the table published for this option, or an empty text for options it
        // does not own.
        return feature->GetValueDisplayName(option);
    }

    // The host's setting texts and what the table asked for.
    void SetHostText(const std::u16string& key, const std::u16string& text) {
        host_.SetSettingText(key, text);
    }
    std::vector<std::u16string> Asked() const {
        std::vector<std::u16string> asked;
        for (const test::FakeServiceCall& call :
             host_.ServiceCallsOf(test::ServiceFunction::kSettingText)) {
            // Each call is rendered as its first three texts joined by '|', in call order, for
            // example "documentsize|custompapersize|Model X".
            asked.push_back(call.texts.at(0) + u"|" + call.texts.at(1) + u"|" + call.texts.at(2));
        }
        return asked;
    }

    CapsModel model_;
    test::FakeHost host_;
    // The declaration order matters: host_ is built before its table is copied, and table_ is
    // built before services_ takes its address.
    HostServiceTable table_ = host_.ServiceTable();
    HostServices services_{&table_, u"tester", ValueAccessFunctions{}};
    const HostServices* hostServices_ = &services_;
};

TEST_F(CustomPaperModel, DefaultRowsAndPublishedOptions) {
    PickOneItem* documentSize = AddPaperFeature(u"documentsize");
    CustomPaperSizeTable* table = Create();
    EXPECT_EQ(table->GetName(), u"custompapersize_setting");
    EXPECT_EQ(table->GetColumnNames().size(), 6u);
    const std::u16string expected =
        Rows({DefaultRow(u"Custom Paper Size1"), DefaultRow(u"Custom Paper Size2"),
              DefaultRow(u"Custom Paper Size3")});
    EXPECT_EQ(Narrow(table->GetCurrentValue()), Narrow(expected));
    EXPECT_EQ(table->GetDefaultValue(), expected);
    // The first limit's maximum follows the max-entries value, 3 here.
    EXPECT_EQ(table->GetLimits().at(0)->GetMaximum(), 3);
    // Row 2 is named by its 1-based index; 2100 and 2970 at one place give "210.0 x 297.0",
    // followed by the unit text "mm".
    EXPECT_EQ(Narrow(Shown(documentSize, u"custompapersize2")),
              "Custom Paper Size2(210.0 x 297.0 mm)");
    EXPECT_EQ(Shown(documentSize, u"a4"), u"");
    // The table asks the host for two texts: the row name under documentsize and the unit name
    // under the unit register.
    EXPECT_EQ(Asked(), (std::vector<std::u16string>{u"documentsize|custompapersize|Model X",
                                                    u"custompapersize_unit_register|mm|Model X"}));
}

TEST_F(CustomPaperModel, HostTextsNameTheRowsAndTheUnit) {
    PickOneItem* printSize = AddPaperFeature(u"printsize");
    // Host texts replace the base row name and the shown unit word.
    SetHostText(u"documentsize", u"Eigenes Format");
    SetHostText(u"custompapersize_unit_register", u"Millimeter");
    CustomPaperSizeTable* table = Create(u"1");
    // The stored unit field stays "mm"; only the display uses "Millimeter".
    EXPECT_EQ(table->GetCurrentValue(), Rows({DefaultRow(u"Eigenes Format1")}));
    EXPECT_EQ(Narrow(Shown(printSize, u"custompapersize1")),
              "Eigenes Format1(210.0 x 297.0 Millimeter)");
}

TEST_F(CustomPaperModel, DefaultRowValuesComeFromTheRegisters) {
    // Storage items with register names also feed the default row. Width 8500 and unit "inch" come
    // from them, and the other fields keep the A4 numbers.
    AddStorage(u"custompapersize_unit_register", u"inch");
    AddStorage(u"custompapersize_width_inch_register", u"8500");
    CustomPaperSizeTable* table = Create(u"1");
    EXPECT_EQ(
        Narrow(table->GetCurrentValue()),
        Narrow(Rows({{u"Custom Paper Size1", u"inch", u"8500", u"11690", u"2100", u"2970"}})));
}

// One display case: label becomes the test name, row is set as the only row, separator is the user
// decimal separator, and shown is the expected display name.
struct DisplayCase {
    const char* label;
    RecordFields row;
    std::u16string separator;
    std::string shown;
};

class CustomPaperDisplay : public CustomPaperModel,
                           public testing::WithParamInterface<DisplayCase> {};

TEST_P(CustomPaperDisplay, ShowsUnitsMagnificationsAndSeparator) {
    PickOneItem* documentSize = AddPaperFeature(u"documentsize");
    PickOneItem* paperSettings = AddPaperFeature(u"papersettings_papersize");
    AddRegisters();
    CustomPaperSizeTable* table = Create();
    // The separator is set before SetCurrentValue, so the names published by that set use it.
    platform::SetUserDecimalSeparator(GetParam().separator);
    ASSERT_TRUE(table->SetCurrentValue(Rows({GetParam().row}), 0));
    EXPECT_EQ(Narrow(Shown(documentSize, u"custompapersize1")), GetParam().shown);
    // Every pick-one paper feature gets the same published name, not only documentsize.
    EXPECT_EQ(Narrow(Shown(paperSettings, u"custompapersize1")), GetParam().shown);
}

// For inch rows the inch fields are shown with three places and '"' marks and no unit word: 8266
// becomes 8.266". For mm rows the mm fields are shown with one place: 2159 becomes 215.9.
INSTANTIATE_TEST_SUITE_P(
    Rows, CustomPaperDisplay,
    testing::Values(DisplayCase{"inch",
                                {u"Big", u"inch", u"8266", u"11690", u"2100", u"2970"},
                                u".",
                                "Big(8.266\" x 11.690\")"},
                    DisplayCase{"mm",
                                {u"A", u"mm", u"8266", u"11690", u"2159", u"2794"},
                                u".",
                                "A(215.9 x 279.4 mm)"},
                    DisplayCase{"comma separator",
                                {u"A", u"mm", u"8266", u"11690", u"2159", u"2794"},
                                u",",
                                "A(215,9 x 279,4 mm)"},
                    DisplayCase{"inch with comma",
                                {u"B", u"inch", u"8500", u"11000", u"2159", u"2794"},
                                u",",
                                "B(8,500\" x 11,000\")"},
                    // Another unit is checked against the inch ranges but shown in
                    // millimetres.
                    DisplayCase{"other unit",
                                {u"P", u"point", u"8266", u"11690", u"2100", u"2970"},
                                u".",
                                "P(210.0 x 297.0 mm)"}),
    [](const testing::TestParamInfo<DisplayCase>& info) {
        // Test names may hold only letters, digits and '_', so "comma separator" becomes
        // "comma_separator".
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

TEST_F(CustomPaperModel, MissingRegistersGiveDefaultPlaces) {
    PickOneItem* documentSize = AddPaperFeature(u"documentsize");
    CustomPaperSizeTable* table = Create();
    ASSERT_TRUE(table->SetCurrentValue(Rows({{u"I", u"inch", u"850", u"1100", u"-5", u"x"},
                                             {u"M", u"mm", u"1", u"2", u"-5", u"x"}}),
                                       0));
    // Without registers an inch row is shown with two places: 850 gives 8.50 and 1100 gives 11.00.
    EXPECT_EQ(Narrow(Shown(documentSize, u"custompapersize1")), "I(8.50\" x 11.00\")");
    // A millimetre row keeps one place, so -5 shows as -0.5, and the unparsable "x" shows as 0.0.
    EXPECT_EQ(Narrow(Shown(documentSize, u"custompapersize2")), "M(-0.5 x 0.0 mm)");
    // Without the registers no row is repaired.
    EXPECT_EQ(ParseRecordList(table->GetCurrentValue()).at(1).at(4), u"-5");
}

// One repair case: the row set, and the row expected to be stored after the set.
struct RepairCase {
    const char* label;
    RecordFields row;
    RecordFields stored;
};

class CustomPaperRepair : public CustomPaperModel,
                          public testing::WithParamInterface<RepairCase> {};

TEST_P(CustomPaperRepair, OutOfRangeRowsGetTheDefaultSize) {
    AddRegisters();
    CustomPaperSizeTable* table = Create();
    // A row out of its unit's register range is stored as DefaultRow under its own name.
    ASSERT_TRUE(table->SetCurrentValue(Rows({GetParam().row}), 0));
    EXPECT_EQ(Narrow(table->GetCurrentValue()), Narrow(Rows({GetParam().stored})));
}

// Millimetre rows are checked only on the mm fields, so inch 1 x 1 passes. 5001 is above the 5000
// maximum, and "x" is no number, so both are replaced. Inch rows are checked only on inch fields,
// so 1000 and 20000 pass at the bounds while 999 fails. "MM" does not match "mm", so it is checked
// on the inch fields, where 1000 x 1000 passes.
INSTANTIATE_TEST_SUITE_P(
    Rows, CustomPaperRepair,
    testing::Values(
        RepairCase{"mm in range",
                   {u"N", u"mm", u"1", u"1", u"600", u"700"},
                   {u"N", u"mm", u"1", u"1", u"600", u"700"}},
        RepairCase{
            "mm width out", {u"N", u"mm", u"5000", u"5000", u"5001", u"700"}, DefaultRow(u"N")},
        RepairCase{"mm length not a number",
                   {u"N", u"mm", u"5000", u"5000", u"600", u"x"},
                   DefaultRow(u"N")},
        RepairCase{"inch checked on inches",
                   {u"N", u"inch", u"1000", u"20000", u"1", u"1"},
                   {u"N", u"inch", u"1000", u"20000", u"1", u"1"}},
        RepairCase{"inch out", {u"N", u"inch", u"999", u"2000", u"600", u"700"}, DefaultRow(u"N")},
        RepairCase{"other unit on inches",
                   {u"N", u"MM", u"1000", u"1000", u"1", u"1"},
                   {u"N", u"MM", u"1000", u"1000", u"1", u"1"}}),
    [](const testing::TestParamInfo<RepairCase>& info) {
        // Same naming rule as the display cases: "mm width out" becomes "mm_width_out".
        std::string name;
        for (const char* c = info.param.label; *c; ++c)
            name += (std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_');
        return name;
    });

TEST_F(CustomPaperModel, RefusedTextsAreReportedAndChangeNothing) {
    CustomPaperSizeTable* table = Create(u"2");
    const std::u16string before = table->GetCurrentValue();
    // Seven fields, or three rows for a limit of two (force 0): not stored.
    EXPECT_FALSE(table->SetCurrentValue(u"a:mm:1:2:3:4:5;", 0));
    EXPECT_FALSE(
        table->SetCurrentValue(Rows({DefaultRow(u"a"), DefaultRow(u"b"), DefaultRow(u"c")}), 0));
    // A refused set leaves the current text exactly as it was.
    EXPECT_EQ(table->GetCurrentValue(), before);
    // Other forces skip the row limit.
    EXPECT_TRUE(
        table->SetCurrentValue(Rows({DefaultRow(u"a"), DefaultRow(u"b"), DefaultRow(u"c")}), 2));
    // The table now holds more rows than its max-entries value of 2.
    EXPECT_EQ(ParseRecordList(table->GetCurrentValue()).size(), 3u);
}

TEST_F(CustomPaperModel, TextsBeyondTheTableCeilingsAreRefused) {
    CustomPaperSizeTable* table = Create(u"2");
    const auto rows = [](std::size_t count) {
        // Every generated row is valid, so only the row count can cause a refusal.
        RecordList list(count, RecordFields{u"a", u"mm", u"1", u"1", u"1", u"1"});
        return JoinRecordList(list);
    };
    const std::u16string before = table->GetCurrentValue();
    const std::u16string defaultBefore = table->GetDefaultValue();
    const std::u16string longName =
        Rows({DefaultRow(std::u16string(kMaxTableTextUnits, u'n'))});
    const std::u16string tooManyRows = rows(kMaxTableRows + 1);
    // The max-entries limit applies only at force 0, but these ceilings hold at every force.
    for (std::int32_t force : {0, 1, 2}) {
        SCOPED_TRACE(force);
        EXPECT_FALSE(table->SetCurrentValue(tooManyRows, force));
        EXPECT_FALSE(table->SetCurrentValue(longName, force));
        EXPECT_EQ(table->GetCurrentValue(), before);
    }
    EXPECT_FALSE(table->SetDefaultValue(tooManyRows));
    EXPECT_FALSE(table->SetDefaultValue(longName));
    // SetDefaultValue keeps the same ceilings, and a refusal leaves the default unchanged.
    EXPECT_EQ(table->GetDefaultValue(), defaultBefore);
    // At the ceiling, a set that skips the row limit is taken.
    EXPECT_TRUE(table->SetCurrentValue(rows(kMaxTableRows), 2));
    EXPECT_EQ(ParseRecordList(table->GetCurrentValue()).size(), kMaxTableRows);
}

TEST_F(CustomPaperModel, SetDefaultValueReplacesLeadingRowsOnly) {
    CustomPaperSizeTable* table = Create();
    const RecordFields mine{u"Mine", u"inch", u"8500", u"11000", u"2159", u"2794"};
    // One row replaces only the first default row; rows 2 and 3 keep their generated names.
    ASSERT_TRUE(table->SetDefaultValue(Rows({mine})));
    const std::u16string expected =
        Rows({mine, DefaultRow(u"Custom Paper Size2"), DefaultRow(u"Custom Paper Size3")});
    EXPECT_EQ(table->GetDefaultValue(), expected);
    // Setting the default also sets the current value to it.
    EXPECT_EQ(table->GetCurrentValue(), expected);
    // Two fields is no valid row, so the default is kept.
    EXPECT_FALSE(table->SetDefaultValue(u"a:b;"));
    EXPECT_EQ(table->GetDefaultValue(), expected);
}

TEST_F(CustomPaperModel, ResetPublishesTheDefaultRows) {
    PickOneItem* documentSize = AddPaperFeature(u"documentsize");
    CustomPaperSizeTable* table = Create();
    // A new default becomes the value too, but is not published.
    ASSERT_TRUE(table->SetDefaultValue(Rows({{u"Mine", u"inch", u"850", u"1100", u"2159", u"2794"}})));
    ASSERT_EQ(table->GetCurrentValue(), table->GetDefaultValue());
    // Only the reset publishes the new rows. With no registers, 850 x 1100 shows with two places.
    EXPECT_TRUE(table->ResetValue());
    EXPECT_EQ(Narrow(Shown(documentSize, u"custompapersize1")), "Mine(8.50\" x 11.00\")");
    EXPECT_EQ(Narrow(Shown(documentSize, u"custompapersize2")),
              "Custom Paper Size2(210.0 x 297.0 mm)");
}

TEST_F(CustomPaperModel, GrowsOverTheCurrentRows) {
    CustomPaperSizeTable* table = Create(u"10");
    RecordList rows = ParseRecordList(table->GetCurrentValue());
    // Only row 0 is changed, so the growth check can tell kept rows from new ones.
    rows[0] = {u"Mine", u"mm", u"1", u"2", u"1000", u"2000"};
    ASSERT_TRUE(table->SetCurrentValue(JoinRecordList(rows), 0));

    model_.FindItem(u"custompapersize_maxentries")->SetCurrentValue(u"12", 0);
    ASSERT_TRUE(UpdateCustomPaperSizeTable(&model_, hostServices_, u"Model X"));
    RecordList grown = ParseRecordList(table->GetCurrentValue());
    ASSERT_EQ(grown.size(), 12u);
    EXPECT_EQ(grown[0], rows[0]);
    EXPECT_EQ(grown[9], rows[9]);
    // New rows are default rows named by their 1-based index, 11 and 12 here.
    EXPECT_EQ(grown[10], DefaultRow(u"Custom Paper Size11"));
    EXPECT_EQ(grown[11], DefaultRow(u"Custom Paper Size12"));
    EXPECT_EQ(table->GetLimits().at(0)->GetMaximum(), 12);
    // Compared with the row count at creation: 12 again rebuilds.
    EXPECT_TRUE(UpdateCustomPaperSizeTable(&model_, hostServices_, u"Model X"));
    EXPECT_EQ(ParseRecordList(table->GetCurrentValue()), grown);

    // 10 is not more than the row count at creation, so nothing is rebuilt and the update reports
    // false.
    model_.FindItem(u"custompapersize_maxentries")->SetCurrentValue(u"10", 0);
    EXPECT_FALSE(UpdateCustomPaperSizeTable(&model_, hostServices_, u"Model X"));
    // An empty model name, null host services or a null model each make the update report false.
    EXPECT_FALSE(UpdateCustomPaperSizeTable(&model_, hostServices_, u""));
    EXPECT_FALSE(UpdateCustomPaperSizeTable(&model_, nullptr, u"Model X"));
    EXPECT_FALSE(UpdateCustomPaperSizeTable(nullptr, hostServices_, u"Model X"));
}

TEST_F(CustomPaperModel, GrowthTakesRowsOfTheLastDefaultText) {
    CustomPaperSizeTable* table = Create(u"1");
    const RecordFields second{u"Second", u"mm", u"1", u"2", u"1000", u"2000"};
    // The default keeps one row, but the text given is remembered.
    ASSERT_TRUE(table->SetDefaultValue(Rows({DefaultRow(u"First"), second})));
    model_.FindItem(u"custompapersize_maxentries")->SetCurrentValue(u"3", 0);
    ASSERT_TRUE(UpdateCustomPaperSizeTable(&model_, hostServices_, u"Model X"));
    // Row 2 comes from the remembered text, and row 3, which that text lacks, is generated.
    EXPECT_EQ(Narrow(table->GetCurrentValue()),
              Narrow(Rows({DefaultRow(u"First"), second, DefaultRow(u"Custom Paper Size3")})));
}

TEST_F(CustomPaperModel, HugeRowCountsAreNotBuilt) {
    const auto start = std::chrono::steady_clock::now();
    // At the largest int32 value no rows are built, and the current text stays empty.
    CustomPaperSizeTable* table = Create(u"2147483647");
    EXPECT_EQ(table->GetCurrentValue(), u"");
    model_.FindItem(u"custompapersize_maxentries")->SetCurrentValue(u"3", 0);
    EXPECT_FALSE(UpdateCustomPaperSizeTable(&model_, hostServices_, u"Model X"));
    // The time bound checks that neither creation nor update walks through that count.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(CustomPaperModel, NonPickOnePaperFeaturesAreSkipped) {
    // documentsize is a storage item here, so it gets no names, while printsize still does.
    AddStorage(u"documentsize", u"a4");
    PickOneItem* printSize = AddPaperFeature(u"printsize");
    Create(u"1");
    EXPECT_EQ(Narrow(Shown(printSize, u"custompapersize1")),
              "Custom Paper Size1(210.0 x 297.0 mm)");
}

TEST_F(CustomPaperModel, NoTableWithoutItsPrerequisites) {
    // Without the max-entries item no table is created.
    EXPECT_EQ(CreateCustomPaperSizeTable(u"Model X", hostServices_, &model_), nullptr);
    AddStorage(u"custompapersize_maxentries", u"3");
    EXPECT_EQ(CreateCustomPaperSizeTable(u"Model X", nullptr, &model_), nullptr);
    EXPECT_EQ(CreateCustomPaperSizeTable(u"Model X", hostServices_, nullptr), nullptr);
    // With no table in the model there is nothing to update.
    EXPECT_FALSE(UpdateCustomPaperSizeTable(&model_, hostServices_, u"Model X"));
}

}  // namespace
}  // namespace capsdb
