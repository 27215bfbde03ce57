/*
 * Tests the device-information steps, which read trays, the model name, copy control and generic
 * function types from a device option source and write them into a caps model. A scripted source
 * answers from its public fields and records each question in `asked`, so tests can check both the
 * values written and the order of the calls. The fixture builds a model with the items those steps
 * write and seeds the paper-settings table with "tray3:a3;". Parameterised suites then vary the
 * source's answers for each step, for the combined ApplyDeviceInformation, and for null arguments.
 * Expected and actual texts are compared as UTF-8 so that failures print readably.
 */
#include "capsdb/custom/device_information.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/caps_db_error.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/built_in_features.h"
#include "capsdb/custom/paper_settings_table.h"
#include "capsdb/device/device_option_source.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/customization_model.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using device::CopyControlInfo;
using device::DeviceTrayEntry;
using test::EntrySpec;
using test::PickOneSpec;
using test::ValueOf;

// Converts UTF-16 model text to UTF-8 so that gtest can print both sides of a failed comparison.
std::string Narrow(std::u16string_view text) { return WideToUtf8(text); }

// Builds a gtest parameter name from the case label by turning each non-alphanumeric character
// into '_', so "no trays empty the list" becomes "no_trays_empty_the_list"; labels within one
// suite must stay distinct after this mapping.
template <typename Case>
std::string CaseName(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* c = info.param.label; *c != '\0'; ++c) {
        // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

// A device that answers what the test scripts, and notes which questions
// were asked, in order.
class ScriptedOptionSource : public device::DeviceOptionSource {
public:
    // Chooses what GetGenericFunctionTypes throws after it has filled the names: CapsDBError,
    // std::bad_alloc, or a plain int that does not derive from std::exception.
    enum class Throw { kNone, kModuleError, kOutOfMemory, kNonStandard };

    // Appends to the caller's vector and returns traysAnswer even when it is false, so tests can
    // check that the caller still uses entries a failed read filled in.
    bool GetTrays(std::vector<DeviceTrayEntry>* entries) override {
        asked.push_back("trays");
        entries->insert(entries->end(), trays.begin(), trays.end());
        return traysAnswer;
    }
    std::u16string GetModelName() override {
        asked.push_back("model name");
        return modelName;
    }
    bool GetCopyControl(CopyControlInfo* info) override {
        asked.push_back("copy control");
        // Keeps the record as the caller passed it, so tests can check that the caller hands over
        // a default-constructed CopyControlInfo.
        copyControlGiven = *info;
        // On a failed answer the record is still overwritten, so tests can check that the caller
        // ignores what a failing back end leaves behind.
        if (!copyControlAnswer) {
            // A back end without an answer may still have touched the record.
            info->enabled = true;
            info->mode = u"printer";
            return false;
        }
        *info = copyControl;
        return true;
    }
    // Names are appended before any throw, so a throwing source still leaves partial output; the
    // return is true only when the vector ends up non-empty.
    bool GetGenericFunctionTypes(TextList* names) override {
        asked.push_back("function types");
        names->insert(names->end(), functionTypes.begin(), functionTypes.end());
        switch (functionTypesThrow) {
            case Throw::kModuleError:
                throw CapsDBError("no answer");
            case Throw::kOutOfMemory:
                throw std::bad_alloc();
            case Throw::kNonStandard:
                throw 7;
            case Throw::kNone:
                break;
        }
        return !names->empty();
    }

    std::vector<DeviceTrayEntry> trays;
    // Returned by GetTrays whatever entries it filled in.
    bool traysAnswer = true;
    std::u16string modelName = u"Other Printer";
    bool copyControlAnswer = true;
    CopyControlInfo copyControl;
    // Starts with values that differ from a default CopyControlInfo, so a test comparing it with
    // CopyControlInfo{} fails if the question was never asked.
    CopyControlInfo copyControlGiven{true, u"unread", u"unread"};
    TextList functionTypes;
    Throw functionTypesThrow = Throw::kNone;
    // One label per call, in call order; tests compare the whole sequence.
    std::vector<std::string> asked;
};

// Only the tray and paper vary between test entries; the remaining three fields are the same for
// every entry built here.
DeviceTrayEntry Tray(std::u16string tray, std::u16string paper) {
    return DeviceTrayEntry{std::move(tray), std::move(paper), u"lef", u"plain", false};
}

// A model with every item the device information writes:
//   papersettings_inputtray (tray1*, tray2, tray3, bypasstray, "hall:way"),
//   papersettings_papersize (a4*, letter, a3; left out when WithPaperSizes
//   answers false), the paper-settings table
//   "papersettings_list" (given "tray3:a3;" at first), acc_tray2 (off*, on),
//   printer_copycontrolprint (unset*, on, off), the storage attributes
//   printer_copycontrolprint_mode and _type ("unset"), and the storage
//   attributes genericfunctiontype2, 3 and 11 ("unset"); there are no
//   genericfunctiontype1 and 4 to 10.
class DeviceInformationModel : public testing::Test {
protected:
    // The items are added in a fixed order; if a fatal assertion fails here, gtest skips the test
    // body.
    void SetUp() override {
        PickOneSpec trays{u"papersettings_inputtray"};
        trays.rawDefault = u"tray1";
        trays.entries = test::Named({u"tray1", u"tray2", u"tray3", u"bypasstray", u"hall:way"});
        model_.AddItem(test::MakePickOneItem(&model_, trays));
        if (WithPaperSizes()) {
            PickOneSpec papers{u"papersettings_papersize"};
            papers.rawDefault = u"a4";
            papers.entries = test::Named({u"a4", u"letter", u"a3"});
            model_.AddItem(test::MakePickOneItem(&model_, papers));
        }
        auto table = CreatePaperSettingsTable(&model_);
        ASSERT_TRUE(table);
        // The raw pointer is taken before ownership moves into the model and stays valid as long
        // as model_ lives.
        table_ = table.get();
        model_.AddItem(std::move(table));
        // Seeds the list so that tests can tell a step that replaced it from one that left it
        // alone; the null-argument tests expect "tray3:a3;" unchanged.
        ASSERT_TRUE(table_->SetCurrentValue(u"tray3:a3;", 0));

        PickOneSpec accTray2{u"acc_tray2"};
        accTray2.rawDefault = u"off";
        accTray2.entries = test::Named({u"off", u"on"});
        model_.AddItem(test::MakePickOneItem(&model_, accTray2));
        PickOneSpec copyControl{u"printer_copycontrolprint"};
        copyControl.rawDefault = u"unset";
        copyControl.entries = test::Named({u"unset", u"on", u"off"});
        model_.AddItem(test::MakePickOneItem(&model_, copyControl));
        // Items 2, 3 and 11 exist but 1 and 4 to 10 do not, so FunctionTypes can check that
        // numbering continues past missing items and that none is created.
        for (const char16_t* name :
             {u"printer_copycontrolprint_mode", u"printer_copycontrolprint_type",
              u"genericfunctiontype2", u"genericfunctiontype3", u"genericfunctiontype11"}) {
            model_.AddItem(std::make_unique<StorageItem>(name, u"attribute", u"unset"));
        }
    }

    // Overridden by DeviceInformationWithoutPaperSizes to leave out papersettings_papersize.
    virtual bool WithPaperSizes() const { return true; }

    // The ASSERT only returns from this helper, but a failure still marks the test as failed.
    void SetAccTray2(const std::u16string& value) {
        ASSERT_TRUE(model_.FindItem(u"acc_tray2")->SetCurrentValue(value, 0));
    }

    // Current value of the named item, as UTF-8.
    std::string Value(std::u16string_view name) { return Narrow(ValueOf(model_, name)); }

    CapsModel model_;
    PaperSettingsTable* table_ = nullptr;
    ScriptedOptionSource source_;
};

// --- Tray and paper pairs ------------------------------------------------

struct TrayPairCase {
    const char* label;
    std::vector<DeviceTrayEntry> trays;
    bool answer;
    // Expected given text of the paper-settings table after the step.
    std::u16string joined;
};

class TrayPairs : public DeviceInformationModel,
                  public testing::WithParamInterface<TrayPairCase> {};

// ApplyTrayPaperPairs is expected to return true in every case, including when the source's read
// reports failure.
TEST_P(TrayPairs, BecomeThePaperSettingsList) {
    source_.trays = GetParam().trays;
    source_.traysAnswer = GetParam().answer;

    EXPECT_TRUE(ApplyTrayPaperPairs(&model_, &source_));

    EXPECT_EQ(Narrow(table_->GetGivenText()), Narrow(GetParam().joined));
}

// From the cases: accepted pairs keep the device order; the tray and the paper must each name an
// entry, compared with their case; repeats of one tray are kept; ':' in a key is escaped as "\c";
// an empty answer clears the seeded "tray3:a3;".
INSTANTIATE_TEST_SUITE_P(
    Devices, TrayPairs,
    testing::Values(
        TrayPairCase{"accepted pairs in the device order",
                     {Tray(u"tray2", u"a4"), Tray(u"tray1", u"letter"), Tray(u"bypasstray", u"a3")},
                     true,
                     u"tray2:a4;tray1:letter;bypasstray:a3;"},
        TrayPairCase{"unknown tray refused",
                     {Tray(u"tray9", u"a4"), Tray(u"tray1", u"a4")},
                     true,
                     u"tray1:a4;"},
        TrayPairCase{"unknown paper refused",
                     {Tray(u"tray1", u"b5"), Tray(u"tray2", u"a3")},
                     true,
                     u"tray2:a3;"},
        TrayPairCase{"empty paper refused", {Tray(u"tray1", u"")}, true, u""},
        TrayPairCase{"names compared with their case",
                     {Tray(u"Tray1", u"a4"), Tray(u"tray1", u"A4")},
                     true,
                     u""},
        TrayPairCase{"two entries of one tray give two records",
                     {Tray(u"tray1", u"a4"), Tray(u"tray1", u"letter")},
                     true,
                     u"tray1:a4;tray1:letter;"},
        TrayPairCase{
            "a separator in a key is escaped", {Tray(u"hall:way", u"a4")}, true, u"hall\\cway:a4;"},
        TrayPairCase{"a failed read still uses what it filled",
                     {Tray(u"tray3", u"letter")},
                     false,
                     u"tray3:letter;"},
        TrayPairCase{"no trays empty the list", {}, true, u""}),
    CaseName<TrayPairCase>);

// The given text keeps both tray2 records, but the table value lists each tray entry once, in item
// order, with the tray's first record (tray2:a3, not letter) and "unspecified" for trays without a
// record.
TEST_F(DeviceInformationModel, TheTableShowsTheFirstRecordOfATray) {
    source_.trays = {Tray(u"tray2", u"a3"), Tray(u"tray2", u"letter"), Tray(u"tray1", u"a4")};

    ASSERT_TRUE(ApplyTrayPaperPairs(&model_, &source_));

    EXPECT_EQ(Value(u"papersettings_list"),
              "tray1:a4;tray2:a3;tray3:unspecified;bypasstray:unspecified;"
              "hall\\cway:unspecified;");
}

class DeviceInformationWithoutPaperSizes : public DeviceInformationModel {
protected:
    bool WithPaperSizes() const override { return false; }
};

// Without the paper-size item no paper can be accepted, so three trays give zero records, and on a
// listed model acc_tray2 drops from on to off; what counts is accepted records, not trays
// reported.
TEST_F(DeviceInformationWithoutPaperSizes, NoPairIsAccepted) {
    source_.modelName = std::u16string(BuiltInModelList()[0]);
    source_.trays = {Tray(u"tray1", u"a4"), Tray(u"tray2", u"a4"), Tray(u"tray3", u"a4")};
    SetAccTray2(u"on");

    EXPECT_TRUE(ApplyTrayPaperPairs(&model_, &source_));

    EXPECT_EQ(Narrow(table_->GetGivenText()), "");
    EXPECT_EQ(Value(u"acc_tray2"), "off");
}

// A model lacking every written item is left with its single item, the step still returns true,
// and all four questions are asked in order.
TEST(DeviceInformationItems, ModelWithoutTheItemsIsLeftAsItWas) {
    CapsModel model;
    model.AddItem(std::make_unique<StorageItem>(u"unrelated", u"attribute", u"kept"));
    ScriptedOptionSource source;
    source.modelName = std::u16string(BuiltInModelList()[1]);
    source.trays = {Tray(u"tray1", u"a4")};
    source.copyControl = CopyControlInfo{true, u"driver", u"copyguard"};
    source.functionTypes = {u"scan", u"fax"};

    EXPECT_TRUE(ApplyDeviceInformation(&model, &source));

    EXPECT_EQ(model.GetItems().size(), 1u);
    EXPECT_EQ(Narrow(ValueOf(model, u"unrelated")), "kept");
    EXPECT_EQ(source.asked,
              (std::vector<std::string>{"trays", "model name", "copy control", "function types"}));
}

// --- The second tray of the listed models --------------------------------

struct SecondTrayCase {
    const char* label;
    std::u16string modelName;
    std::vector<DeviceTrayEntry> trays;
    std::u16string before;
    std::u16string after;
};

class SecondTray : public DeviceInformationModel,
                   public testing::WithParamInterface<SecondTrayCase> {};

// The test sets acc_tray2 to the "before" value, runs the tray step, and expects the "after"
// value.
TEST_P(SecondTray, FollowsTheNumberOfRecords) {
    SetAccTray2(GetParam().before);
    source_.modelName = GetParam().modelName;
    source_.trays = GetParam().trays;

    EXPECT_TRUE(ApplyTrayPaperPairs(&model_, &source_));

    EXPECT_EQ(Value(u"acc_tray2"), Narrow(GetParam().after));
}

// Accepted-record sets of two, three and four pairs, shared by the SecondTray and later suites.
const std::vector<DeviceTrayEntry> kTwoPairs = {Tray(u"tray1", u"a4"), Tray(u"tray2", u"a3")};
const std::vector<DeviceTrayEntry> kThreePairs = {Tray(u"tray1", u"a4"), Tray(u"tray2", u"a3"),
                                                  Tray(u"bypasstray", u"letter")};
const std::vector<DeviceTrayEntry> kFourPairs = {Tray(u"tray1", u"a4"), Tray(u"tray2", u"a3"),
                                                 Tray(u"tray3", u"a3"),
                                                 Tray(u"bypasstray", u"letter")};

// Index into BuiltInModelList; the cases use indices 0 to 3, so the list needs at least four
// entries.
std::u16string ListedModel(std::size_t index) { return std::u16string(BuiltInModelList()[index]); }

// For a listed model, acc_tray2 becomes on when exactly three records are accepted, even two of
// one tray, and off for zero, two or four; refused entries do not count. Names not matched exactly
// leave acc_tray2 as it was, including a trailing blank or an empty name.
INSTANTIATE_TEST_SUITE_P(
    Devices, SecondTray,
    testing::Values(
        SecondTrayCase{"first listed three pairs", ListedModel(0), kThreePairs, u"off", u"on"},
        SecondTrayCase{"last listed three pairs", ListedModel(3), kThreePairs, u"off", u"on"},
        SecondTrayCase{"three records of two trays",
                       ListedModel(1),
                       {Tray(u"tray1", u"a4"), Tray(u"tray1", u"a3"), Tray(u"tray2", u"a4")},
                       u"off",
                       u"on"},
        SecondTrayCase{"listed two pairs", ListedModel(2), kTwoPairs, u"on", u"off"},
        SecondTrayCase{"listed four pairs", ListedModel(2), kFourPairs, u"on", u"off"},
        SecondTrayCase{"listed three entries one refused",
                       ListedModel(0),
                       {Tray(u"tray1", u"a4"), Tray(u"tray2", u"b5"), Tray(u"tray3", u"a3")},
                       u"on",
                       u"off"},
        SecondTrayCase{"listed no trays", ListedModel(1), {}, u"on", u"off"},
        SecondTrayCase{"other model three pairs", u"Other Printer", kThreePairs, u"off", u"off"},
        SecondTrayCase{"other model two pairs", u"Other Printer", kTwoPairs, u"on", u"on"},
        SecondTrayCase{"listed name in other case", u"vx 3301ab", kThreePairs, u"off", u"off"},
        SecondTrayCase{"listed name with a blank after it", ListedModel(0) + u" ", kTwoPairs, u"on",
                       u"on"},
        SecondTrayCase{"no model name", u"", kTwoPairs, u"on", u"on"}),
    CaseName<SecondTrayCase>);

// --- Copy control --------------------------------------------------------

struct CopyControlCase {
    const char* label;
    bool answer;
    CopyControlInfo info;
    bool result;
    std::u16string print;
    std::u16string mode;
    std::u16string type;
};

class CopyControl : public DeviceInformationModel,
                    public testing::WithParamInterface<CopyControlCase> {};

// Checks the return value, that the source received a default record, and the three item values.
TEST_P(CopyControl, SetsTheThreeItems) {
    source_.copyControlAnswer = GetParam().answer;
    source_.copyControl = GetParam().info;

    EXPECT_EQ(ApplyCopyControl(&model_, &source_), GetParam().result);

    EXPECT_EQ(source_.copyControlGiven, CopyControlInfo{});
    EXPECT_EQ(Value(u"printer_copycontrolprint"), Narrow(GetParam().print));
    EXPECT_EQ(Value(u"printer_copycontrolprint_mode"), Narrow(GetParam().mode));
    EXPECT_EQ(Value(u"printer_copycontrolprint_type"), Narrow(GetParam().type));
}

// enabled maps to "on" or "off", and mode and type are copied verbatim, even when empty; a false
// answer leaves all three items "unset" and returns false, despite the record the source
// overwrote.
INSTANTIATE_TEST_SUITE_P(
    Devices, CopyControl,
    testing::Values(
        CopyControlCase{
            "enabled", true, {true, u"driver", u"copyguard"}, true, u"on", u"driver", u"copyguard"},
        CopyControlCase{"disabled",
                        true,
                        {false, u"printer", u"preventioncopypattern"},
                        true,
                        u"off",
                        u"printer",
                        u"preventioncopypattern"},
        CopyControlCase{"empty mode and type", true, {true, u"", u""}, true, u"on", u"", u""},
        CopyControlCase{
            "no answer changes nothing", false, {}, false, u"unset", u"unset", u"unset"}),
    CaseName<CopyControlCase>);

// A read-only mode item refuses its value, yet the step still returns true and sets the other two
// items; one refused item does not fail the step.
TEST_F(DeviceInformationModel, RefusedCopyControlValueIsNotReported) {
    model_.FindItem(u"printer_copycontrolprint_mode")->SetReadOnly();
    source_.copyControl = CopyControlInfo{true, u"partialoverride", u"copyguard"};

    EXPECT_TRUE(ApplyCopyControl(&model_, &source_));

    EXPECT_EQ(Value(u"printer_copycontrolprint"), "on");
    EXPECT_EQ(Value(u"printer_copycontrolprint_mode"), "unset");
    EXPECT_EQ(Value(u"printer_copycontrolprint_type"), "copyguard");
}

// --- Generic function types ----------------------------------------------

struct FunctionTypeCase {
    const char* label;
    TextList names;
    ScriptedOptionSource::Throw raise;
    bool result;
    // Expected values of genericfunctiontype2, 3 and 11 after the step.
    std::u16string second;
    std::u16string third;
    std::u16string eleventh;
};

class FunctionTypes : public DeviceInformationModel,
                      public testing::WithParamInterface<FunctionTypeCase> {};

// The name at list position n, counting from 1, goes to genericfunctiontypeN; the first name
// targets genericfunctiontype1, which the model lacks and which must not be created.
TEST_P(FunctionTypes, AreNumberedInListOrder) {
    source_.functionTypes = GetParam().names;
    source_.functionTypesThrow = GetParam().raise;

    EXPECT_EQ(ApplyGenericFunctionTypes(&model_, &source_), GetParam().result);

    EXPECT_EQ(model_.FindItem(u"genericfunctiontype1"), nullptr);
    EXPECT_EQ(Value(u"genericfunctiontype2"), Narrow(GetParam().second));
    EXPECT_EQ(Value(u"genericfunctiontype3"), Narrow(GetParam().third));
    EXPECT_EQ(Value(u"genericfunctiontype11"), Narrow(GetParam().eleventh));
}

using Raise = ScriptedOptionSource::Throw;

// With twelve names, n11 reaches item 11 while n4 to n10 and n12 find no item; with no names the
// step returns true although the source answered false; every kind of exception gives false and
// leaves all items unset, even after names were appended.
INSTANTIATE_TEST_SUITE_P(
    Devices, FunctionTypes,
    testing::Values(
        FunctionTypeCase{"numbering goes on past a missing item",
                         {u"print", u"scan", u"fax"},
                         Raise::kNone,
                         true,
                         u"scan",
                         u"fax",
                         u"unset"},
        FunctionTypeCase{"one name", {u"print"}, Raise::kNone, true, u"unset", u"unset", u"unset"},
        FunctionTypeCase{
            "two digit numbers",
            {u"n1", u"n2", u"n3", u"n4", u"n5", u"n6", u"n7", u"n8", u"n9", u"n10", u"n11", u"n12"},
            Raise::kNone,
            true,
            u"n2",
            u"n3",
            u"n11"},
        FunctionTypeCase{"empty name is set",
                         {u"print", u"", u"fax"},
                         Raise::kNone,
                         true,
                         u"",
                         u"fax",
                         u"unset"},
        FunctionTypeCase{"no names", {}, Raise::kNone, true, u"unset", u"unset", u"unset"},
        FunctionTypeCase{"module error",
                         {u"print", u"scan"},
                         Raise::kModuleError,
                         false,
                         u"unset",
                         u"unset",
                         u"unset"},
        FunctionTypeCase{
            "out of memory", {}, Raise::kOutOfMemory, false, u"unset", u"unset", u"unset"},
        FunctionTypeCase{"not a standard exception",
                         {},
                         Raise::kNonStandard,
                         false,
                         u"unset",
                         u"unset",
                         u"unset"}),
    CaseName<FunctionTypeCase>);

// --- All three steps -----------------------------------------------------

struct AllStepsCase {
    const char* label;
    bool copyControlAnswer;
    Raise functionTypesRaise;
    bool result;
    std::u16string print;
    std::u16string mode;
    std::u16string secondFunction;
};

class AllSteps : public DeviceInformationModel, public testing::WithParamInterface<AllStepsCase> {};

// Each question is asked even after an earlier step fails, and steps that succeed still write; the
// result is false if copy control fails or function types throw. Listed model 2 with three pairs
// turns acc_tray2 on.
TEST_P(AllSteps, AlwaysRunAndAnswerTogether) {
    source_.modelName = ListedModel(2);
    source_.trays = kThreePairs;
    source_.copyControlAnswer = GetParam().copyControlAnswer;
    source_.copyControl = CopyControlInfo{true, u"driver", u"copyguard"};
    source_.functionTypes = {u"print", u"scan"};
    source_.functionTypesThrow = GetParam().functionTypesRaise;

    EXPECT_EQ(ApplyDeviceInformation(&model_, &source_), GetParam().result);

    EXPECT_EQ(source_.asked,
              (std::vector<std::string>{"trays", "model name", "copy control", "function types"}));
    EXPECT_EQ(Narrow(table_->GetGivenText()), "tray1:a4;tray2:a3;bypasstray:letter;");
    EXPECT_EQ(Value(u"acc_tray2"), "on");
    EXPECT_EQ(Value(u"printer_copycontrolprint"), Narrow(GetParam().print));
    EXPECT_EQ(Value(u"printer_copycontrolprint_mode"), Narrow(GetParam().mode));
    EXPECT_EQ(Value(u"genericfunctiontype2"), Narrow(GetParam().secondFunction));
}

INSTANTIATE_TEST_SUITE_P(Devices, AllSteps,
                         testing::Values(AllStepsCase{"every answer", true, Raise::kNone, true,
                                                      u"on", u"driver", u"scan"},
                                         AllStepsCase{"no copy control", false, Raise::kNone, false,
                                                      u"unset", u"unset", u"scan"},
                                         AllStepsCase{"function types raise", true,
                                                      Raise::kModuleError, false, u"on", u"driver",
                                                      u"unset"}),
                         CaseName<AllStepsCase>);

// --- Null model or source ------------------------------------------------

struct NullCase {
    const char* label;
    // Each of the four entry points has this signature, so one test body covers them all.
    bool (*apply)(CapsModel*, device::DeviceOptionSource*);
};

class NullArguments : public DeviceInformationModel,
                      public testing::WithParamInterface<NullCase> {};

// Null model, null source or both make each entry point return false without asking the source
// anything, leaving the seeded table text and the "unset" values untouched.
TEST_P(NullArguments, AnswerFalseAndAskNothing) {
    source_.trays = kThreePairs;
    source_.copyControl = CopyControlInfo{true, u"driver", u"copyguard"};
    source_.functionTypes = {u"print", u"scan"};

    EXPECT_FALSE(GetParam().apply(nullptr, &source_));
    EXPECT_FALSE(GetParam().apply(&model_, nullptr));
    EXPECT_FALSE(GetParam().apply(nullptr, nullptr));

    EXPECT_TRUE(source_.asked.empty());
    EXPECT_EQ(Narrow(table_->GetGivenText()), "tray3:a3;");
    EXPECT_EQ(Value(u"printer_copycontrolprint"), "unset");
    EXPECT_EQ(Value(u"genericfunctiontype2"), "unset");
}

INSTANTIATE_TEST_SUITE_P(Steps, NullArguments,
                         testing::Values(NullCase{"all", ApplyDeviceInformation},
                                         NullCase{"trays", ApplyTrayPaperPairs},
                                         NullCase{"copy control", ApplyCopyControl},
                                         NullCase{"function types", ApplyGenericFunctionTypes}),
                         CaseName<NullCase>);

}  // namespace
}  // namespace capsdb
