/*
 * Exercises the functions that copy a device option source's answers into a caps model, and the
 * updater that runs them in sequence. FakeSource stands in for the device. Each answer is an
 * optional, and leaving one unset makes that question report no answer. Every question is appended
 * to a call log, so tests can check which questions were asked, in what order, or that none were.
 * CodeRecordingItem captures the option codes handed to items, while pick-one items from the test
 * builders show the values the steps choose. Tests cover each step alone, null inputs, and the
 * updater's modes, order and behaviour when a question throws.
 */
#include "capsdb/custom/device_info_updater.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using device::DeviceTrayEntry;
using device::WideCustomMediaRecord;
using Names = std::vector<std::u16string>;
using Codes = std::vector<std::int32_t>;

// A device option source with scripted answers that logs the questions it
// is asked. An unset answer is a question the device does not answer.
class FakeSource : public device::DeviceOptionSource {
public:
    // The key and raw unsigned codes returned together by both option questions; the key decides
    // which of an entry's code lists the reported codes are matched against.
    struct OptionAnswer {
        std::u16string key;
        std::vector<std::uint32_t> codes;
    };

    // Answers for the installed and generic option questions; leaving either unset makes that
    // question return false without writing its outputs.
    std::optional<OptionAnswer> installed;
    std::optional<OptionAnswer> generic;
    std::optional<std::u16string> memory;
    std::optional<std::u16string> postScript;
    std::optional<std::pair<std::u16string, std::u16string>> colorAndPaper;
    std::optional<std::vector<DeviceTrayEntry>> trays;
    // Returned as-is by the media question, whatever records it appends; the custom media tests
    // show the model changes only when this is 1 and records were given.
    std::uint32_t mediaResult = 0;
    std::vector<WideCustomMediaRecord> media;
    // The question that throws instead of answering.
    std::string throwAt;

    // Question names in call order; Ask appends before it checks throwAt, so a throwing question
    // is still the last entry here.
    std::vector<std::string> calls;
    // Last storage pointer passed to the media question, letting tests check that the caller
    // forwarded its storage argument unchanged.
    const HostStorage* storageSeen = nullptr;

    // Appends rather than replaces, so records already in the caller's vector are kept; the
    // storage pointer is captured before any records are copied.
    std::uint32_t GetCustomMediaTypes(std::vector<WideCustomMediaRecord>* records,
                                      const HostStorage* storage) override {
        Ask("media");
        storageSeen = storage;
        records->insert(records->end(), media.begin(), media.end());
        return mediaResult;
    }
    bool GetInstalledOptions(std::u16string* key, std::vector<std::uint32_t>* codes) override {
        Ask("installed");
        return Options(installed, key, codes);
    }
    bool GetGenericModelOptions(std::u16string* key, std::vector<std::uint32_t>* codes) override {
        Ask("generic");
        return Options(generic, key, codes);
    }
    // An unset trays is no answer, while an engaged empty vector is an answer with zero trays; the
    // tray tests expect these two to have different effects.
    bool GetTrays(std::vector<DeviceTrayEntry>* entries) override {
        Ask("trays");
        if (!trays) return false;
        *entries = *trays;
        return true;
    }
    // Both outputs are written together or not at all; an unset pair leaves both strings untouched
    // and returns false.
    bool GetColorAndMaxPaper(std::u16string* colorType, std::u16string* maxPaper) override {
        Ask("color");
        if (!colorAndPaper) return false;
        *colorType = colorAndPaper->first;
        *maxPaper = colorAndPaper->second;
        return true;
    }
    // The name is written only when scripted, so on no answer the caller's string keeps whatever
    // it held before.
    bool GetMemorySize(std::u16string* name) override {
        Ask("memory");
        if (memory) *name = *memory;
        return memory.has_value();
    }
    bool GetPostScriptType(std::u16string* name) override {
        Ask("postscript");
        if (postScript) *name = *postScript;
        return postScript.has_value();
    }
    // Copy control and generic function questions never answer; they only make the updater's
    // device information sequence visible in the call log.
    bool GetCopyControl(device::CopyControlInfo*) override {
        Ask("copy control");
        return false;
    }
    bool GetGenericFunctionTypes(TextList*) override {
        Ask("functions");
        return false;
    }
    // Answers 0 only for the exact name GetModelName returns and 1 for any other, so a test can
    // tell that the argument reached the source unchanged.
    std::uint32_t RefreshModelName(const std::u16string& name) override {
        Ask("refresh");
        return name == u"Device Alpha" ? 0 : 1;
    }
    std::u16string GetModelName() override {
        Ask("model name");
        return u"Device Alpha";
    }

private:
    // The question is logged before the throw check, so the failing question is recorded. An empty
    // throwAt matches none of the question names used here, so nothing throws by default.
    void Ask(const std::string& question) {
        calls.push_back(question);
        if (question == throwAt) throw std::runtime_error("device gone");
    }
    // Shared by both option questions: copies key and codes only when an answer is scripted,
    // otherwise reports false.
    static bool Options(const std::optional<OptionAnswer>& answer, std::u16string* key,
                        std::vector<std::uint32_t>* codes) {
        if (!answer) return false;
        *key = answer->key;
        *codes = answer->codes;
        return true;
    }
};

// An item that records the device codes it is handed; `kind` replaces the
// kind its category gives when not empty.
class CodeRecordingItem : public CapsItem {
public:
    // Name, category and priority go to CapsItem; the remaining base arguments are left empty or
    // false.
    CodeRecordingItem(std::u16string name, std::u16string category, std::int32_t priority = 0,
                      std::u16string kind = {})
        : CapsItem(std::move(name), std::move(category), u"", false, priority, {}, {}),
          kind_(std::move(kind)) {}

    // Accepts every value and ignores the second argument, so setting a value on this item never
    // reports failure.
    bool SetCurrentValue(std::u16string value, std::int32_t) override {
        currentValue_ = std::move(value);
        return true;
    }
    std::u16string GetTypeName() override { return u"recording"; }
    std::u16string GetDataValue(std::int32_t) override { return {}; }
    // Falls back to the category's kind when kind_ is empty; the installed-options fixture uses a
    // non-empty kind to check that an option-category item can still be left out by its kind.
    std::u16string GetKind() override { return kind_.empty() ? CapsItem::GetKind() : kind_; }
    // Stores each call instead of matching codes, so tests can see the key passed along and the
    // codes after conversion to signed.
    void ApplyDeviceCodes(const std::u16string& source, const Codes& codes) override {
        received.emplace_back(source, codes);
    }

    // One pair per ApplyDeviceCodes call, in call order; tests clear it between cases.
    std::vector<std::pair<std::u16string, Codes>> received;

private:
    std::u16string kind_;
};

// Returns a sentinel text when no item has the name, so a missing item shows up as a readable
// mismatch instead of a null dereference.
std::u16string Value(CapsModel& model, std::u16string_view name) {
    CapsItem* item = model.FindItem(name);
    return item ? item->GetCurrentValue() : u"<absent>";
}

// The model takes ownership of the item. The returned raw pointer stays usable only while the
// model lives, which is why fixtures keep the model and these pointers as members together.
CodeRecordingItem* AddRecorder(CapsModel& model, std::u16string name, std::u16string category,
                               std::int32_t priority = 0, std::u16string kind = {}) {
    auto item = std::make_unique<CodeRecordingItem>(std::move(name), std::move(category), priority,
                                                    std::move(kind));
    CodeRecordingItem* raw = item.get();
    model.AddItem(std::move(item));
    return raw;
}

// Passes the model to the builder as well as handing ownership of the built item to it.
void AddPickOne(CapsModel& model, test::PickOneSpec spec) {
    model.AddItem(test::MakePickOneItem(&model, spec));
}

// A two-entry on/off pick-one in the attribute category starting at the given value; the tray
// tests use it for items the tray step switches.
void AddOnOff(CapsModel& model, const std::u16string& name, const std::u16string& value) {
    AddPickOne(model, {.name = name,
                       .category = u"attribute",
                       .rawDefault = value,
                       .entries = test::Named({u"on", u"off"})});
}

// ---- Option item names -----------------------------------------------------------------

TEST(ListOptionItemNamesTest, OptionCategoryInPriorityOrder) {
    CapsModel model;
    // Items are added out of priority order, so the expected list shows sorting by priority (10,
    // 20, 30) rather than by insertion.
    AddRecorder(model, u"late_option", u"option", 30);
    AddRecorder(model, u"a_feature", u"feature", 5);
    AddRecorder(model, u"plugin_option", u"plugin", 20);
    AddRecorder(model, u"early_option", u"option", 10);
    AddRecorder(model, u"an_attribute", u"attribute", 1);
    // A plug-in item counts as an option; features and attributes do not.
    EXPECT_EQ(ListOptionItemNames(&model),
              (Names{u"early_option", u"plugin_option", u"late_option"}));
    // A null model yields an empty list rather than an error.
    EXPECT_TRUE(ListOptionItemNames(nullptr).empty());
}

// ---- Installed options -------------------------------------------------------------------

class InstalledOptionsTest : public ::testing::Test {
protected:
    // Adds two plain option items, an option named postscript_type, a plug-in item, an option
    // whose kind is overridden to nooption, and a feature; only the first two are expected to
    // receive codes.
    void SetUp() override {
        device_ = AddRecorder(model_, u"finisher", u"option", 10);
        second_ = AddRecorder(model_, u"hdd", u"option", 20);
        postScript_ = AddRecorder(model_, u"postscript_type", u"option", 15);
        plugin_ = AddRecorder(model_, u"plugin_finisher", u"plugin", 30);
        noOption_ = AddRecorder(model_, u"quiet_option", u"option", 40, u"nooption");
        feature_ = AddRecorder(model_, u"duplex", u"feature", 5);
    }

    CapsModel model_;
    FakeSource source_;
    CodeRecordingItem* device_ = nullptr;
    CodeRecordingItem* second_ = nullptr;
    CodeRecordingItem* postScript_ = nullptr;
    CodeRecordingItem* plugin_ = nullptr;
    CodeRecordingItem* noOption_ = nullptr;
    CodeRecordingItem* feature_ = nullptr;
};

TEST_F(InstalledOptionsTest, CodesReachOnlyDeviceOptionsOtherThanThePostScriptType) {
    struct Case {
        const char* label;
        std::u16string printer;
        std::string question;
        std::u16string key;
    };
    // An empty printer name and a named printer both ask the installed question; the generic
    // printer name asks the generic question instead. In each case the answered key is handed on
    // unchanged.
    const Case cases[] = {
        {"own printer, bidi key", u"", "installed", u"localoption"},
        {"named printer", u"Some Queue", "installed", u"option"},
        {"generic printer", kGenericPrinterName, "generic", u"option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Every recorder is cleared so each case checks only the calls made in that case.
        for (CodeRecordingItem* item :
             {device_, second_, postScript_, plugin_, noOption_, feature_})
            item->received.clear();
        source_.calls.clear();
        // 0xFFFFFFFF checks the unsigned-to-signed step: the same 32 bits read as int32 give -1,
        // while 5 and 40 stay the same.
        const FakeSource::OptionAnswer answer{c.key, {5, 0xFFFFFFFFu, 40}};
        // Both questions get the same answer so the expected codes do not depend on which one is
        // asked; the call log checks that separately.
        source_.installed = answer;
        source_.generic = answer;

        ApplyInstalledOptions(&source_, &model_, c.printer);

        EXPECT_EQ(source_.calls, std::vector<std::string>{c.question});
        // The bits stay as the device gave them; the items compare signed.
        const std::vector<std::pair<std::u16string, Codes>> expected = {{c.key, {5, -1, 40}}};
        EXPECT_EQ(device_->received, expected);
        EXPECT_EQ(second_->received, expected);
        // postscript_type is in the option category, yet it is expected to get no codes.
        EXPECT_TRUE(postScript_->received.empty());
        EXPECT_TRUE(plugin_->received.empty());
        EXPECT_TRUE(noOption_->received.empty());
        EXPECT_TRUE(feature_->received.empty());
    }
}

// Neither option answer is scripted, so both questions return false and no item is handed any
// codes.
TEST_F(InstalledOptionsTest, NoAnswerHandsNothing) {
    ApplyInstalledOptions(&source_, &model_, u"");
    ApplyInstalledOptions(&source_, &model_, kGenericPrinterName);
    EXPECT_EQ(source_.calls, (std::vector<std::string>{"installed", "generic"}));
    EXPECT_TRUE(device_->received.empty());
}

// Each entry has separate code lists for the option and localoption keys, and the reported key
// chooses which list the codes are compared with.
TEST(InstalledOptionsPickOneTest, TheEntryCarryingAReportedCodeIsChosen) {
    CapsModel model;
    AddPickOne(model,
               {.name = u"finisher",
                .category = u"option",
                .rawDefault = u"none",
                .entries = {{.name = u"none"},
                            {.name = u"small", .optionCodes = {7}, .localOptionCodes = {8}},
                            {.name = u"large", .optionCodes = {9}, .localOptionCodes = {10}}}});
    FakeSource source;
    struct Case {
        std::u16string key;
        std::vector<std::uint32_t> codes;
        std::u16string value;
    };
    // option {9} matches large; option {7, 1} matches small through 7, since 1 is in no list;
    // localoption {9} gives none because 9 is only in large's option list; an empty list gives
    // none. The model is reused, so the none results also show an earlier choice being replaced.
    const Case cases[] = {
        {u"option", {9}, u"large"},      {u"option", {7, 1}, u"small"},
        {u"localoption", {8}, u"small"}, {u"localoption", {9}, u"none"},
        {u"option", {}, u"none"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE takes narrow text, so the UTF-16 label is converted first.
        SCOPED_TRACE(WideToUtf8(c.key + u" -> " + c.value));
        source.installed = FakeSource::OptionAnswer{c.key, c.codes};
        ApplyInstalledOptions(&source, &model, u"");
        EXPECT_EQ(Value(model, u"finisher"), c.value);
    }
}

// ---- Memory, PostScript type, colour and paper ----------------------------------------------

TEST(DeviceValueStepsTest, ValuesAreTakenOnlyWhenAnsweredAndPresent) {
    // Each case scripts a fresh source, runs one step on a fresh model, and checks both the
    // questions asked and the resulting item values.
    struct Case {
        const char* label;
        std::function<void(FakeSource&)> script;
        std::function<void(FakeSource*, CapsModel*)> step;
        bool withItems;
        std::vector<std::string> questions;
        std::vector<std::pair<std::u16string, std::u16string>> values;
    };
    const auto memory = [](FakeSource* s, CapsModel* m) { ApplyMemorySize(s, m); };
    const auto postScript = [](FakeSource* s, CapsModel* m) { ApplyPostScriptType(s, m); };
    const auto color = [](FakeSource* s, CapsModel* m) { ApplyColorAndMaxPaper(s, m); };
    // Notable cases: 3mb is not a memory entry, so 64mb stays; an empty PostScript answer leaves
    // the default, like no answer; the PostScript step asks nothing without its item, while the
    // memory step still asks; the paper item keeps a4 when the colour item is absent.
    const Case cases[] = {
        {"memory answered",
         [](FakeSource& s) { s.memory = u"256mb"; },
         memory,
         true,
         {"memory"},
         {{u"memory", u"256mb"}}},
        {"memory not answered",
         [](FakeSource&) {},
         memory,
         true,
         {"memory"},
         {{u"memory", u"64mb"}}},
        {"memory refused by the item",
         [](FakeSource& s) { s.memory = u"3mb"; },
         memory,
         true,
         {"memory"},
         {{u"memory", u"64mb"}}},
        {"memory without the item",
         [](FakeSource& s) { s.memory = u"256mb"; },
         memory,
         false,
         {"memory"},
         {{u"memory", u"<absent>"}}},
        {"postscript answered",
         [](FakeSource& s) { s.postScript = u"adobepostscript"; },
         postScript,
         true,
         {"postscript"},
         {{u"postscript_type", u"adobepostscript"}}},
        {"postscript answered empty",
         [](FakeSource& s) { s.postScript = u""; },
         postScript,
         true,
         {"postscript"},
         {{u"postscript_type", u"emulationpostscript"}}},
        {"postscript not answered",
         [](FakeSource&) {},
         postScript,
         true,
         {"postscript"},
         {{u"postscript_type", u"emulationpostscript"}}},
        {"postscript without the item is not asked",
         [](FakeSource& s) { s.postScript = u"adobepostscript"; },
         postScript,
         false,
         {},
         {}},
        {"colour and paper answered",
         [](FakeSource& s) {
             // The pair holds the colour type first and the maximum paper second, matching the
             // order FakeSource writes them out.
             s.colorAndPaper = {u"monochrome", u"a3"};
         },
         color,
         true,
         {"color"},
         {{u"geneinneritem_modelcolortype", u"monochrome"},
          {u"geneinneritem_maxpapersize", u"a3"}}},
        {"colour and paper not answered",
         [](FakeSource&) {},
         color,
         true,
         {"color"},
         {{u"geneinneritem_modelcolortype", u"color"}, {u"geneinneritem_maxpapersize", u"a4"}}},
        {"paper not set without the colour item",
         [](FakeSource& s) {
             // Only the paper item exists here, and the expected a4 shows the answered paper is
             // not applied without the colour item.
             s.colorAndPaper = {u"monochrome", u"a3"};
         },
         color,
         false,
         {"color"},
         {{u"geneinneritem_maxpapersize", u"a4"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CapsModel model;
        // Without items, memory, postscript_type and the colour item are left out; the paper item
        // is always added.
        if (c.withItems) {
            AddPickOne(model, {.name = u"memory",
                               .rawDefault = u"64mb",
                               .entries = test::Named({u"64mb", u"256mb"})});
            AddPickOne(model,
                       {.name = u"postscript_type",
                        .category = u"option",
                        .rawDefault = u"emulationpostscript",
                        .entries = test::Named({u"emulationpostscript", u"adobepostscript"})});
            AddPickOne(model, {.name = u"geneinneritem_modelcolortype",
                               .rawDefault = u"color",
                               .entries = test::Named({u"color", u"monochrome"})});
        }
        AddPickOne(model, {.name = u"geneinneritem_maxpapersize",
                           .rawDefault = u"a4",
                           .entries = test::Named({u"a4", u"a3"})});
        FakeSource source;
        c.script(source);
        c.step(&source, &model);
        EXPECT_EQ(source.calls, c.questions);
        for (const auto& [name, value] : c.values) EXPECT_EQ(Value(model, name), value) << "item";
    }
}

// ---- Input trays ------------------------------------------------------------------------------

TEST(InputTraysTest, ATrayIsOnExactlyWhenTheDeviceReportsItsKey) {
    CapsModel model;
    AddOnOff(model, u"geneinneritem_inputtray_tray1", u"off");
    AddOnOff(model, u"geneinneritem_inputtray_tray2", u"on");
    AddOnOff(model, u"geneinneritem_inputtray_tray3lct", u"off");
    AddOnOff(model, u"geneinneritem_inputtray_bypasstray", u"on");
    // This name lacks the geneinneritem_inputtray_ prefix, so it is expected to stay on, unlike
    // the prefixed tray2 item.
    AddOnOff(model, u"inputtray_tray2", u"on");
    FakeSource source;
    // Only each entry's first field is compared with the tray part of the item names; the other
    // fields vary here without affecting the result.
    source.trays = std::vector<DeviceTrayEntry>{{u"tray1", u"a4", u"", u"", false},
                                                {u"tray3lct", u"", u"", u"", false},
                                                {u"BypassTray", u"", u"", u"", false}};
    ApplyInputTrays(&source, &model);
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_tray1"), u"on");
    // tray2 started on and is not reported, so it is turned off.
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_tray2"), u"off");
    // The tray is the part after the last "_".
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_tray3lct"), u"on");
    // Keys compare case-sensitively.
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_bypasstray"), u"off");
    // Only names holding the prefix take part.
    EXPECT_EQ(Value(model, u"inputtray_tray2"), u"on");
}

// An unset trays answer leaves the item on; an engaged empty list then turns every prefixed tray
// item off.
TEST(InputTraysTest, NoTrayAnswerLeavesTheItemsAndNoTraysTurnsThemOff) {
    CapsModel model;
    AddOnOff(model, u"geneinneritem_inputtray_tray1", u"on");
    FakeSource source;
    ApplyInputTrays(&source, &model);
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_tray1"), u"on");
    source.trays = std::vector<DeviceTrayEntry>{};
    ApplyInputTrays(&source, &model);
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_tray1"), u"off");
}

// ---- Custom media types -------------------------------------------------------------------------

class CustomMediaStepTest : public ::testing::Test {
protected:
    // The listing item starts at a known value so tests can tell whether the step replaced it; the
    // media item has two custom entries that records can link to base entries.
    void SetUp() override {
        model_.AddItem(
            std::make_unique<StorageItem>(u"custommediatype_info", u"attribute", u"earlier"));
        AddPickOne(model_, {.name = u"cover_mediatype",
                            .rawDefault = u"plain",
                            .entries = {{.name = u"plain"},
                                        {.name = u"thick"},
                                        {.name = u"+custom1", .custom = true},
                                        {.name = u"+custom2", .custom = true}}});
    }

    // Returns null when the item is missing or not a PickOneItem, or when the named entry is not a
    // CustomPickOneEntry.
    CustomPickOneEntry* Custom(const std::u16string& entry) {
        auto* item = dynamic_cast<PickOneItem*>(model_.FindItem(u"cover_mediatype"));
        return item ? dynamic_cast<CustomPickOneEntry*>(item->FindEntry(entry)) : nullptr;
    }

    CapsModel model_;
    FakeSource source_;
    // Only its address matters: it is passed through to the source and compared with what the
    // source saw.
    HostStorage storage_{nullptr};
};

// With result 1 and two records, the step returns the source's result, forwards the storage,
// rewrites the listing, and links each custom entry to the base entry named in its record's third
// field.
TEST_F(CustomMediaStepTest, RecordsFillTheListingAndLinkTheEntries) {
    source_.mediaResult = 1;
    source_.media = {{u"+custom1", u"A", u"plain", 2}, {u"+custom2", u"B", u"thick", 0}};
    EXPECT_EQ(ApplyCustomMediaTypes(&source_, &model_, &storage_), 1u);
    EXPECT_EQ(source_.storageSeen, &storage_);
    EXPECT_EQ(Value(model_, u"custommediatype_info"), u"A\n2\n\nB\n0\n\n\n\n");
    ASSERT_NE(Custom(u"+custom1"), nullptr);
    ASSERT_NE(Custom(u"+custom2"), nullptr);
    EXPECT_EQ(model_.FindItem(u"cover_mediatype")->GetBaseEntryName(u"+custom1"), u"plain");
    EXPECT_EQ(model_.FindItem(u"cover_mediatype")->GetBaseEntryName(u"+custom2"), u"thick");
}

// No records, or records that come with an answer other than 1, change
// nothing in the model.
TEST_F(CustomMediaStepTest, NoRecordsOrAFailedReadLeaveTheModel) {
    CapsItem* media = model_.FindItem(u"cover_mediatype");
    // Captured before the cases so each can check the link is unchanged; the assertion ensures it
    // is not already plain, which would make the later check prove nothing.
    const std::u16string unlinked = media->GetBaseEntryName(u"+custom1");
    ASSERT_NE(unlinked, u"plain");
    struct Case {
        std::uint32_t result;
        std::vector<WideCustomMediaRecord> records;
    };
    // Result 1 without records, and results 0 and 2 with a record; in every case the step still
    // returns the source's result unchanged.
    const Case cases[] = {
        {1, {}},
        {0, {{u"+custom1", u"A", u"plain", 2}}},
        {2, {{u"+custom1", u"A", u"plain", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        source_.mediaResult = c.result;
        source_.media = c.records;
        EXPECT_EQ(ApplyCustomMediaTypes(&source_, &model_, &storage_), c.result);
        EXPECT_EQ(Value(model_, u"custommediatype_info"), u"earlier");
        EXPECT_EQ(media->GetBaseEntryName(u"+custom1"), unlinked);
    }
}

// ---- Null arguments ----------------------------------------------------------------------------

TEST(DeviceStepsNullTest, ANullSourceOrModelAsksAndChangesNothing) {
    // Every answer is scripted, so any question that reached the source would be logged and could
    // change the model.
    CapsModel model;
    AddOnOff(model, u"geneinneritem_inputtray_tray1", u"on");
    FakeSource source;
    source.trays = std::vector<DeviceTrayEntry>{};
    source.installed = FakeSource::OptionAnswer{u"option", {1}};
    source.memory = u"x";
    source.postScript = u"x";
    source.colorAndPaper = {u"x", u"y"};
    source.mediaResult = 1;
    // The first pass has a null source and a real model, the second a real source and a null
    // model; no step may ask a question in either.
    for (const bool nullSource : {true, false}) {
        SCOPED_TRACE(nullSource);
        FakeSource* s = nullSource ? nullptr : &source;
        CapsModel* m = nullSource ? &model : nullptr;
        ApplyInstalledOptions(s, m, u"");
        ApplyMemorySize(s, m);
        ApplyPostScriptType(s, m);
        // A null input returns 0 even though mediaResult is 1, showing the source was not
        // consulted.
        EXPECT_EQ(ApplyCustomMediaTypes(s, m, nullptr), 0u);
        ApplyColorAndMaxPaper(s, m);
        ApplyInputTrays(s, m);
    }
    EXPECT_TRUE(source.calls.empty());
    // trays is an empty answer, which would have turned tray1 off had the tray step run against
    // this model.
    EXPECT_EQ(Value(model, u"geneinneritem_inputtray_tray1"), u"on");
}

// ---- The update ----------------------------------------------------------------------------------

class UpdaterTest : public ::testing::Test {
protected:
    // Every question gets an answer the steps accept, so a skipped or extra question shows in the
    // log. The shared pointer keeps the source inspectable after the updater gets it.
    void SetUp() override {
        source_ = std::make_shared<FakeSource>();
        source_->installed = FakeSource::OptionAnswer{u"option", {}};
        source_->generic = FakeSource::OptionAnswer{u"option", {}};
        source_->memory = u"256mb";
        source_->postScript = u"adobepostscript";
        source_->colorAndPaper = {u"monochrome", u"a3"};
        source_->trays = std::vector<DeviceTrayEntry>{};
        source_->mediaResult = 1;
        updater_ = std::make_unique<DeviceInfoUpdaterImpl>(source_, nullptr);
        // A rule that always holds and fixes "checked": it is applied only
        // when the model is revalidated.
        AddPickOne(model_, {.name = u"revalidated",
                            .rawDefault = u"unchecked",
                            .rules = {test::Always(u"checked")},
                            .entries = test::Named({u"unchecked", u"checked"})});
    }

    CapsModel model_;
    std::shared_ptr<FakeSource> source_;
    std::unique_ptr<DeviceInfoUpdaterImpl> updater_;
    HostStorage storage_{nullptr};
};

TEST_F(UpdaterTest, EachModeAsksItsQuestionsInOrderAndRevalidates) {
    // The questions of the support features' device information: trays,
    // model name, copy control, generic functions.
    const std::string kDeviceInformation = "device information";
    struct Case {
        std::int32_t mode;
        std::vector<std::string> questions;
    };
    // Modes 0 and 1 take the installed path with memory, media and PostScript; mode 2 takes the
    // generic path with colour and trays before the device information.
    const Case cases[] = {
        {0, {"installed", "memory", "media", kDeviceInformation, "postscript"}},
        {1, {"installed", "memory", "media", kDeviceInformation, "postscript"}},
        {2, {"generic", "color", "trays", kDeviceInformation}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh model per mode, with its own postscript_type item, because the PostScript step
        // asks nothing without that item.
        CapsModel model;
        AddPickOne(model, {.name = u"postscript_type",
                           .category = u"option",
                           .rawDefault = u"emulationpostscript",
                           .entries = test::Named({u"emulationpostscript", u"adobepostscript"})});
        AddPickOne(model, {.name = u"revalidated",
                           .rawDefault = u"unchecked",
                           .rules = {test::Always(u"checked")},
                           .entries = test::Named({u"unchecked", u"checked"})});
        source_->calls.clear();
        updater_->Update(&model, &storage_, c.mode);
        std::vector<std::string> expected;
        // Expands the placeholder into the four questions of the device information sequence.
        for (const std::string& question : c.questions) {
            if (question == kDeviceInformation) {
                expected.insert(expected.end(),
                                {"trays", "model name", "copy control", "functions"});
            } else {
                expected.push_back(question);
            }
        }
        EXPECT_EQ(source_->calls, expected);
        // The always-true rule sets checked only on revalidation, so this shows each mode
        // revalidates at the end.
        EXPECT_EQ(Value(model, u"revalidated"), u"checked");
    }
    // Checked after the loop; mode 2 asks no media question, so the storage seen was passed by
    // mode 1.
    EXPECT_EQ(source_->storageSeen, &storage_);
}

TEST_F(UpdaterTest, ModesOutsideZeroToTwoDoNothing) {
    // INT32_MIN and -1 check negative values, and 3 the first value above the range; none may ask
    // questions or revalidate.
    for (const std::int32_t mode : {3, -1, 100, INT32_MIN}) {
        SCOPED_TRACE(mode);
        updater_->Update(&model_, &storage_, mode);
        EXPECT_TRUE(source_->calls.empty());
        EXPECT_EQ(Value(model_, u"revalidated"), u"unchecked");
    }
}

TEST_F(UpdaterTest, AFailingQuestionEndsTheUpdateWithoutRevalidation) {
    // The memory item is added so the effect of the step before the failure can be seen.
    AddPickOne(
        model_,
        {.name = u"memory", .rawDefault = u"64mb", .entries = test::Named({u"64mb", u"256mb"})});
    // media is the third question of mode 0, so installed and memory run first and the rest are
    // never asked.
    source_->throwAt = "media";
    updater_->Update(&model_, &storage_, 0);
    EXPECT_EQ(source_->calls, (std::vector<std::string>{"installed", "memory", "media"}));
    // The steps before stay applied; the model is not revalidated.
    EXPECT_EQ(Value(model_, u"memory"), u"256mb");
    EXPECT_EQ(Value(model_, u"revalidated"), u"unchecked");
}

// A null model ends the update before any question, on both the installed and the generic path.
TEST_F(UpdaterTest, ANullModelStillEndsQuietly) {
    updater_->Update(nullptr, &storage_, 0);
    updater_->Update(nullptr, &storage_, 2);
    EXPECT_TRUE(source_->calls.empty());
}

// These calls pass straight to the source, each logging one question, and return its answers
// unchanged.
TEST_F(UpdaterTest, ModelNameQuestionsGoToTheSource) {
    EXPECT_EQ(updater_->RefreshModelName(u"Device Alpha"), 0u);
    EXPECT_EQ(updater_->RefreshModelName(u"Device Beta"), 1u);
    EXPECT_EQ(updater_->GetModelName(), u"Device Alpha");
    EXPECT_EQ(source_->calls, (std::vector<std::string>{"refresh", "refresh", "model name"}));
}

}  // namespace
}  // namespace capsdb
