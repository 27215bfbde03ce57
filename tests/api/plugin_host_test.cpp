/*
 * Tests the plug-in host layer against a FakePluginHost, which records every call it receives and
 * counts the records it has handed out. The first fixture drives enumeration, initialisation,
 * feature and item-information queries, value sends and unloads on bare PluginRecords. It checks
 * which host functions are called, in what order, and how the host's raw records become
 * PluginFeature and ItemInfo values. The second fixture builds a whole CapsDBObject through
 * exported::CreateObject. It checks the call order during creation, the session-ready notice,
 * callbacks made from inside a plug-in call, and unloading on release. Both TearDowns require
 * every record the fake handed out to have been handed back.
 */
#include "capsdb/api/plugin_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_plugin_host.h"
#include "tests/support/installed_module.h"

namespace capsdb {
namespace {

using test::FakeHost;
using test::FakePluginCall;
using test::FakePluginCondition;
using test::FakePluginConstraint;
using test::FakePluginFeature;
using test::FakePluginHost;
using test::FakePluginOption;
using test::PluginFunction;
using test::ServiceFunction;
using Strings = std::vector<std::string>;

// Pairs the item-value reader with its text release. HostServices passes this pair on in the
// session-ready notice, so the host can read values and free the returned texts.
const ValueAccessFunctions kValueAccess{&PluginGetItemValue, &ReleaseHostText};

// Builds a fake feature whose current value starts equal to its default. The priority defaults to
// 0, and options and formats stay empty.
FakePluginFeature Feature(std::u16string name, std::u16string type, std::u16string value,
                          std::int32_t priority = 0) {
    FakePluginFeature feature;
    feature.name = std::move(name);
    feature.type = std::move(type);
    // The default is copied before value is moved from, because the move would leave the parameter
    // empty.
    feature.defaultValue = value;
    feature.value = std::move(value);
    feature.priority = priority;
    return feature;
}

// A pick-one feature "staple" with priority 15 and two available options, "none" (the default and
// current value) and "corner".
FakePluginFeature Staple() {
    FakePluginFeature feature = Feature(u"staple", u"pickone", u"none", 15);
    feature.options = {FakePluginOption{u"none", u"No staple", false, {}, {}},
                       FakePluginOption{u"corner", u"Corner", false, {}, {}}};
    return feature;
}

// Turns recorded calls into their plug-in names as UTF-8 in call order, so they can be compared
// with a Strings literal.
Strings PluginsOf(const std::vector<FakePluginCall>& calls) {
    Strings names;
    for (const FakePluginCall& call : calls) names.push_back(WideToUtf8(call.plugin));
    return names;
}

// ---- Without an object's model -------------------------------------------------

class PluginHostTest : public ::testing::Test {
protected:
    // Each list or data record the fake gave out must have been freed through FreePluginList or
    // FreeData by the end of every test.
    void TearDown() override { EXPECT_EQ(plugins_.OutstandingRecords(), 0u); }

    // A record already marked initialised, so the query functions go ahead and call the fake's
    // host table.
    PluginRecord Initialised(const std::u16string& name) {
        return PluginRecord{name, plugins_.Host(), true};
    }

    FakePluginHost plugins_;
};

TEST_F(PluginHostTest, EnumerationListsThePluginsAndHandsTheListBack) {
    // A null host and a host without a function table both give an empty list without any call.
    EXPECT_TRUE(EnumeratePlugins(nullptr).empty());

    PluginHost withoutTable{nullptr};
    EXPECT_TRUE(EnumeratePlugins(&withoutTable).empty());

    // A null list still goes back.
    plugins_.AddPlugin(u"alpha");
    // ListPlugins now answers null even though "alpha" is registered. The null must still be
    // handed back, as the FreePluginList call with nullRecord shows.
    plugins_.AnswerNullList();
    EXPECT_TRUE(EnumeratePlugins(plugins_.Host()).empty());
    EXPECT_EQ(plugins_.CallNames(), (Strings{"ListPlugins", "FreePluginList"}));
    EXPECT_TRUE(plugins_.CallsOf(PluginFunction::kFreePluginList)[0].nullRecord);
}

TEST_F(PluginHostTest, EnumerationKeepsTheHostsOrder) {
    for (const char16_t* name : {u"alpha", u"beta", u"gamma"}) plugins_.AddPlugin(name);
    const PluginRecordList records = EnumeratePlugins(plugins_.Host());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0]->name, u"alpha");
    EXPECT_EQ(records[2]->name, u"gamma");
    for (const auto& record : records) {
        EXPECT_EQ(record->host, plugins_.Host());
        // Enumeration only creates the records. InitializePlugin is what sets the flag.
        EXPECT_FALSE(record->initialised);
    }
    EXPECT_EQ(plugins_.CallNames(), (Strings{"ListPlugins", "FreePluginList"}));
    // ownRecord means the list handed back is the very one the fake gave out, not a copy.
    EXPECT_TRUE(plugins_.CallsOf(PluginFunction::kFreePluginList)[0].ownRecord);
}

TEST_F(PluginHostTest, InitialisationTellsTheHostRightBeforeEachPluginAndOnlyOnce) {
    FakeHost host;
    const HostServiceTable table = host.ServiceTable();
    const HostServices services(&table, u"tester", kValueAccess);
    CapsDBObject object;
    for (const char16_t* name : {u"alpha", u"beta", u"gamma"}) plugins_.AddPlugin(name);
    PluginRecordList records = EnumeratePlugins(plugins_.Host());

    // Records how many session-ready notices the host had received at the moment of each
    // InitializePlugin call. {1, 2, 3} means one notice came just before each plug-in.
    std::vector<std::size_t> readyBefore;
    plugins_.OnCall([&](const FakePluginCall& call) {
        if (call.function == PluginFunction::kInitializePlugin)
            readyBefore.push_back(host.ServiceCallsOf(ServiceFunction::kSessionReady).size());
    });
    // The second pass finds every record initialised, so neither the notice nor InitializePlugin
    // repeats: there are still three of each afterwards.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& record : records) InitializePlugin(*record, &object, u"Model", services);
    }
    EXPECT_EQ(readyBefore, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(PluginsOf(plugins_.CallsOf(PluginFunction::kInitializePlugin)),
              (Strings{"alpha", "beta", "gamma"}));
    for (const auto& record : records) EXPECT_TRUE(record->initialised);

    const auto ready = host.ServiceCallsOf(ServiceFunction::kSessionReady);
    ASSERT_EQ(ready.size(), 3u);
    EXPECT_EQ(ready[0].texts, std::vector<std::u16string>{u"Model"});
    EXPECT_EQ(ready[0].access.context, &object);
    EXPECT_EQ(ready[0].access.getItemValue, &PluginGetItemValue);

    // The callback table the first plug-in received carries the object as its context and the four
    // exported callbacks.
    const PluginCallbackTable callbacks =
        plugins_.CallsOf(PluginFunction::kInitializePlugin)[0].callbacks;
    EXPECT_EQ(callbacks.object, &object);
    EXPECT_EQ(callbacks.getItemValue, &PluginGetItemValue);
    EXPECT_EQ(callbacks.releaseText, &ReleaseHostText);
    EXPECT_EQ(callbacks.getItem, &PluginGetItem);
    EXPECT_EQ(callbacks.releaseList, &PluginReleaseList);
}

TEST_F(PluginHostTest, NoObjectNoInitialisation) {
    // A services object built only from a name; with a null object it is never reached.
    const HostServices services(u"tester");
    PluginRecord record{u"alpha", plugins_.Host(), false};
    // Without an object there is nothing for the plug-in to call back into. The record stays
    // uninitialised and the host is not called at all.
    InitializePlugin(record, nullptr, u"Model", services);
    EXPECT_FALSE(record.initialised);
    EXPECT_TRUE(plugins_.Calls().empty());
}

TEST_F(PluginHostTest, ARecordNotInitialisedIsNeverAsked) {
    plugins_.AddFeature(u"alpha", Staple());
    const PluginRecord record{u"alpha", plugins_.Host(), false};
    // Every query on an uninitialised record answers empty, null or false before touching the
    // host.
    EXPECT_TRUE(GetPluginFeatures(record).empty());
    EXPECT_EQ(GetPluginValueText(record, u"staple"), u"");
    EXPECT_EQ(GetPluginItemInfo(record, u"staple"), nullptr);
    EXPECT_FALSE(SendPluginValue(record, u"staple", u"corner"));
    EXPECT_TRUE(plugins_.Calls().empty());
}

TEST_F(PluginHostTest, FeaturesAreCopiedAndTheListHandedBack) {
    // The flags hidden and resettable count only when their value is exactly 1. Feature "sheets"
    // carries 2 for both and reads false, while "label" carries 1 and reads true.
    FakePluginFeature shown = Feature(u"sheets", u"range", u"10", -3);
    shown.hidden = 2;
    shown.resettable = 2;
    FakePluginFeature hidden = Feature(u"label", u"String", u"x", 7);
    hidden.hidden = 1;
    hidden.resettable = 1;
    plugins_.AddFeature(u"alpha", shown);
    plugins_.AddFeature(u"alpha", hidden);
    plugins_.AddPlugin(u"empty");

    const std::vector<PluginFeature> features = GetPluginFeatures(Initialised(u"alpha"));
    ASSERT_EQ(features.size(), 2u);
    EXPECT_EQ(features[0].name, u"sheets");
    // Every feature copied from the plug-in is given the category "feature".
    EXPECT_EQ(features[0].category, u"feature");
    EXPECT_EQ(features[0].defaultValue, u"10");
    EXPECT_FALSE(features[0].hidden);
    EXPECT_EQ(features[0].priority, -3);
    EXPECT_EQ(features[0].typeName, u"range");
    EXPECT_FALSE(features[0].resettable);
    EXPECT_TRUE(features[1].hidden);
    EXPECT_TRUE(features[1].resettable);
    EXPECT_EQ(features[1].typeName, u"String");

    // A plug-in with no features answers a null list, which is still handed back to FreeData
    // (freed[1].nullRecord).
    EXPECT_TRUE(GetPluginFeatures(Initialised(u"empty")).empty());
    const auto freed = plugins_.CallsOf(PluginFunction::kFreeData);
    ASSERT_EQ(freed.size(), 2u);
    EXPECT_TRUE(freed[0].ownRecord);
    EXPECT_TRUE(freed[1].nullRecord);
    EXPECT_EQ(PluginsOf(freed), (Strings{"alpha", "empty"}));
}

// One feature per conversion path. Pick-one becomes an EntryInfoList, range a RangeInfo, and
// string and table a StringLimitInfo. The type name "Range" matches no path, because the type name
// is compared with exact case.
TEST_F(PluginHostTest, ItemInformationConvertsEveryFormat) {
    FakePluginFeature staple = Staple();
    staple.options[1].unavailable = true;
    staple.options[1].dataValues = {u"d1", u"d2"};
    staple.options[1].constraints = {
        FakePluginConstraint{true, {FakePluginCondition{u"duplex", u"on", u"??"}}}};
    staple.constraints = {FakePluginConstraint{false, {}},
                          FakePluginConstraint{true,
                                               {FakePluginCondition{u"a", u"1", u"=="},
                                                FakePluginCondition{u"b", u"2", u"!="}}}};
    // With fixed set, the info reports ruleActive. valueFixed and readOnlyMark stay false, as the
    // expectations below show.
    staple.fixed = 1;
    staple.infoHidden = 1;
    staple.value = u"corner";
    FakePluginFeature range = Feature(u"sheets", u"range", u"4");
    // The first field of the range format is not carried over. The remaining four become minimum
    // -5, maximum 50, step 5 and magnification 10.
    range.range = PluginRangeFormat{0, -5, 50, 5, 10};
    FakePluginFeature string = Feature(u"label", u"string", u"x");
    string.string = PluginStringFormat{0, 1, 8, 0, nullptr, 1, 1, 0};
    // The character-type text is carried into StringLimitInfo exactly as the plug-in gives it.
    string.charType = u"numeric;0x41";
    FakePluginFeature table = Feature(u"bins", u"table", u"");
    table.columnNames = u"bin:size;";
    table.minimumRows = 2;
    table.maximumRows = 4;
    // A table becomes StringLimitInfo(minimumRows 2, maximumRows 4, columnNames, tableFlag 1, 0,
    // 0), as checked at the "bins" query.
    table.tableFlag = 1;
    FakePluginFeature other = Feature(u"misc", u"Range", u"1");
    for (const FakePluginFeature& f : {staple, range, string, table, other})
        plugins_.AddFeature(u"alpha", f);
    const PluginRecord record = Initialised(u"alpha");

    std::shared_ptr<ItemInfo> info = GetPluginItemInfo(record, u"staple");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, u"staple");
    EXPECT_EQ(info->currentValue, u"corner");
    EXPECT_TRUE(info->ruleActive);
    EXPECT_TRUE(info->hidden);
    EXPECT_EQ(info->typeName, u"pickone");
    EXPECT_EQ(info->entryCount, 2);
    EXPECT_TRUE(info->secondText.empty());
    EXPECT_TRUE(info->savedValue.empty());
    EXPECT_FALSE(info->valueFixed);
    EXPECT_FALSE(info->readOnlyMark);
    ASSERT_EQ(info->rules.size(), 2u);
    EXPECT_FALSE(info->rules[0]->held);
    EXPECT_TRUE(info->rules[1]->held);
    ASSERT_EQ(info->rules[1]->conditions.size(), 2u);
    EXPECT_EQ(info->rules[1]->conditions[1]->itemName, u"b");
    EXPECT_EQ(info->rules[1]->conditions[1]->op, u"!=");
    const auto* entries = info->TypeDataAs<EntryInfoList>();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->entries.size(), 2u);
    const EntryInfo& corner = *entries->entries[1];
    EXPECT_EQ(corner.entryName, u"corner");
    EXPECT_EQ(corner.displayText, u"Corner");
    EXPECT_TRUE(corner.unavailable);
    EXPECT_FALSE(entries->entries[0]->unavailable);
    EXPECT_EQ(corner.dataValueTexts, (std::vector<std::u16string>{u"d1", u"d2"}));
    ASSERT_EQ(corner.constraints.size(), 1u);
    EXPECT_EQ(corner.constraints[0]->conditions[0]->op, u"??");

    info = GetPluginItemInfo(record, u"sheets");
    const auto* numbers = info->TypeDataAs<RangeInfo>();
    ASSERT_NE(numbers, nullptr);
    EXPECT_EQ((std::vector<int>{numbers->minimum, numbers->maximum, numbers->step,
                                numbers->magnification}),
              (std::vector<int>{-5, 50, 5, 10}));

    info = GetPluginItemInfo(record, u"label");
    const auto* limit = info->TypeDataAs<StringLimitInfo>();
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(*limit, StringLimitInfo(1, 8, u"numeric;0x41", 1, 1, 0));

    info = GetPluginItemInfo(record, u"bins");
    limit = info->TypeDataAs<StringLimitInfo>();
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(*limit, StringLimitInfo(2, 4, u"bin:size;", 1, 0, 0));

    // Type names are compared exactly.
    info = GetPluginItemInfo(record, u"misc");
    EXPECT_EQ(info->typeName, u"Range");
    EXPECT_EQ(info->typeData, nullptr);

    // Each of the five queries asks the host once and hands its own record back.
    EXPECT_EQ(plugins_.CallsOf(PluginFunction::kGetFeatureInfo).size(), 5u);
    for (const FakePluginCall& call : plugins_.CallsOf(PluginFunction::kFreeData))
        EXPECT_TRUE(call.ownRecord);
}

TEST_F(PluginHostTest, MissingRecordsAndTextsGiveEmptyInformation) {
    // noInfo makes the host answer no information record at all. noFormat keeps the record but
    // drops its format.
    FakePluginFeature none = Feature(u"none", u"range", u"1");
    none.noInfo = true;
    FakePluginFeature noOptions = Staple();
    noOptions.noFormat = true;
    FakePluginFeature noRange = Feature(u"noRange", u"range", u"1");
    noRange.noFormat = true;
    FakePluginFeature blank = Staple();
    blank.name = u"blank";
    blank.nullTexts = true;
    blank.constraints = {FakePluginConstraint{true, {FakePluginCondition{u"a", u"b", u"c"}}}};
    for (const FakePluginFeature& f : {none, noOptions, noRange, blank})
        plugins_.AddFeature(u"alpha", f);
    const PluginRecord record = Initialised(u"alpha");

    std::shared_ptr<ItemInfo> info = GetPluginItemInfo(record, u"none");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, u"none");
    EXPECT_TRUE(info->typeName.empty());
    EXPECT_EQ(info->typeData, nullptr);
    // A missing information record is still passed to FreeData, as null.
    EXPECT_TRUE(plugins_.CallsOf(PluginFunction::kFreeData).back().nullRecord);
    // The value reader also answers an empty text when there is no record.
    EXPECT_EQ(GetPluginValueText(record, u"none"), u"");
    EXPECT_TRUE(plugins_.CallsOf(PluginFunction::kFreeData).back().nullRecord);

    info = GetPluginItemInfo(record, u"staple");
    const auto* entries = info->TypeDataAs<EntryInfoList>();
    ASSERT_NE(entries, nullptr);
    // A pick-one without a format still gets an entry list, just an empty one. A range without a
    // format gets no type data at all.
    EXPECT_TRUE(entries->entries.empty());
    EXPECT_EQ(GetPluginItemInfo(record, u"noRange")->typeData, nullptr);

    // Null texts read as empty; the record is still read.
    info = GetPluginItemInfo(record, u"blank");
    EXPECT_TRUE(info->currentValue.empty());
    EXPECT_TRUE(info->typeName.empty());
    ASSERT_EQ(info->rules.size(), 1u);
    EXPECT_TRUE(info->rules[0]->conditions[0]->itemName.empty());
}

// Every callable host function is removed, leaving only the free functions in the table.
TEST_F(PluginHostTest, AbsentHostFunctionsAreNotCalled) {
    plugins_.AddFeature(u"alpha", Staple());
    for (PluginFunction function :
         {PluginFunction::kListPlugins, PluginFunction::kGetFeatures,
          PluginFunction::kSetFeatureValue, PluginFunction::kGetFeatureInfo,
          PluginFunction::kRevalidateFeature, PluginFunction::kNotifyPlugin,
          PluginFunction::kUnloadPlugin, PluginFunction::kInitializePlugin}) {
        plugins_.LeaveOut(function);
    }
    // Each query or command then answers empty or false, or does nothing, without calling a
    // missing entry. The free functions are still called, with null.
    EXPECT_TRUE(EnumeratePlugins(plugins_.Host()).empty());
    const PluginRecord record = Initialised(u"alpha");
    EXPECT_TRUE(GetPluginFeatures(record).empty());
    EXPECT_EQ(GetPluginValueText(record, u"staple"), u"");
    EXPECT_FALSE(SendPluginValue(record, u"staple", u"corner"));
    EXPECT_FALSE(RevalidatePluginFeature(record, u"staple"));
    NotifyPlugin(record, 0);
    UnloadPlugin(record);
    // Only the hand-backs remain, null each time.
    EXPECT_EQ(plugins_.CallNames(), (Strings{"FreePluginList", "FreeData", "FreeData"}));
}

// A default-constructed object has no model. Null arguments and a missing model all give a null
// answer, and releasing a null list must not fail.
TEST_F(PluginHostTest, CallbacksAnswerNullForNullArgumentsAndNoModel) {
    CapsDBObject object;
    EXPECT_EQ(PluginGetItemValue(nullptr, u"duplex"), nullptr);
    EXPECT_EQ(PluginGetItemValue(&object, nullptr), nullptr);
    EXPECT_EQ(PluginGetItemValue(&object, u"duplex"), nullptr);
    EXPECT_EQ(PluginGetItem(nullptr, u"duplex"), nullptr);
    EXPECT_EQ(PluginGetItem(&object, nullptr), nullptr);
    EXPECT_EQ(PluginGetItem(&object, u"duplex"), nullptr);
    PluginReleaseList(nullptr);
}

// ---- With a database object ----------------------------------------------------------

constexpr char16_t kDriver[] = u"Office Driver";

// An object of "Sample P10" built from a main package beside a pretend
// module, with two plug-ins: "alpha" offers "staple" (pick-one, priority 15),
// "beta" offers "sheets" (range, priority 35).
class PluginObjectTest : public ::testing::Test {
protected:
    // Installs a module for kDriver, has the host report that driver name, and gives the plug-ins
    // "alpha" (staple) and "beta" (sheets at priority 35).
    void SetUp() override {
        ASSERT_TRUE(module_.Ready());
        host_.SetHostText(ServiceFunction::kDriverName, std::u16string(kDriver));
        plugins_.AddFeature(u"alpha", Staple());
        plugins_.AddFeature(u"beta", Feature(u"sheets", u"range", u"10", 35));
    }

    void TearDown() override {
        // The object is destroyed before the outstanding-record check, so the count is taken after
        // its teardown has run.
        object_.reset();
        EXPECT_EQ(plugins_.OutstandingRecords(), 0u);
    }

    // Creates the object as the exported creation does.
    void Create(PluginHost* pluginHost) {
        // Kept as members so the addresses handed to CreateObject stay valid for as long as the
        // object lives.
        callbacks_ = host_.Callbacks();
        table_ = host_.ServiceTable();
        object_.reset(exported::CreateObject(u"Sample P10", &callbacks_, &table_, u"tester", 0, 0,
                                             pluginHost));
        ASSERT_NE(object_, nullptr);
    }

    std::string Value(const std::u16string& name) {
        // Reads a value through the exported callback, turns a null answer into "<null>" and frees
        // the text with ReleaseHostText.
        char16_t* text = PluginGetItemValue(object_.get(), name.c_str());
        if (text == nullptr) return "<null>";
        const std::string value = WideToUtf8(text);
        ReleaseHostText(text);
        return value;
    }

    test::InstalledModule module_{kDriver};
    FakeHost host_;
    FakePluginHost plugins_;
    HostCallbacks callbacks_{};
    HostServiceTable table_{};
    std::unique_ptr<CapsDBObject> object_;
};

TEST_F(PluginObjectTest, CreationListsInitialisesAllThenAsksForFeatures) {
    Create(plugins_.Host());
    const Strings calls = plugins_.CallNames();
    ASSERT_GE(calls.size(), 8u);
    // Both plug-ins are initialised before either is asked for its features, and each feature list
    // is freed straight after its GetFeatures call.
    EXPECT_EQ(Strings(calls.begin(), calls.begin() + 8),
              (Strings{"ListPlugins", "FreePluginList", "InitializePlugin", "InitializePlugin",
                       "GetFeatures", "FreeData", "GetFeatures", "FreeData"}));
    EXPECT_EQ(PluginsOf(plugins_.CallsOf(PluginFunction::kGetFeatures)),
              (Strings{"alpha", "beta"}));
    // The finalisation revalidates the plug-in items, each starting unhandled.
    const auto revalidations = plugins_.CallsOf(PluginFunction::kRevalidateFeature);
    ASSERT_EQ(revalidations.size(), 2u);
    // Code 0 is the "unhandled" starting state that the finalisation passes for each plug-in item.
    EXPECT_EQ(revalidations[0].feature, u"staple");
    EXPECT_EQ(revalidations[0].code, 0);

    std::vector<std::u16string> features;
    object_->GetFeatureNames(features, nullptr);
    // The model's features in priority order: the built-in features and the
    // support features every model read from its documents gains among them.
    const Strings expected{
        "enablecollate",  "os_architecture", "os_spoolformat",      "os_directprinting",
        "currentmodel",   "modelselection",  "core_modelselection", "ext_modelselection",
        "paper_size",     "staple",          "inputtray",           "duplex",
        "sheets",         "copies",          "tonersave",           "supportduplex",
        "supportcollate", "supportstaple",   "wdpportname",         "btn_webdevicepage"};
    Strings names;
    for (const std::u16string& name : features) names.push_back(WideToUtf8(name));
    // The plug-in items sit among the built-in features by their priorities: "staple" at 15 and
    // "sheets" at 35.
    EXPECT_EQ(names, expected);
    for (const auto& record : object_->GetPluginRecords()) EXPECT_TRUE(record->initialised);
    // The saved values came from the plug-ins.
    EXPECT_EQ(object_->GetModel()->FindItem(u"sheets")->GetSavedValue(), u"10");
}

TEST_F(PluginObjectTest, TheHostGetsAWorkingValueAccessTableWithEachPlugin) {
    std::vector<std::string> read;
    // Runs when the host receives the value-access table and reads "duplex" through it. This
    // proves the table already works while the object is still being created.
    host_.OnValueAccess([&read](const ValueAccessTable& access) {
        char16_t* text = access.getItemValue(access.context, u"duplex");
        read.push_back(text != nullptr ? WideToUtf8(text) : "<null>");
        access.releaseText(text);
    });
    Create(plugins_.Host());
    const auto ready = host_.ServiceCallsOf(ServiceFunction::kSessionReady);
    // One session-ready notice per plug-in, so two, each with the object as its context.
    ASSERT_EQ(ready.size(), 2u);
    EXPECT_EQ(ready[0].access.context, object_.get());
    EXPECT_NE(ready[0].plugIns, nullptr);
    EXPECT_EQ(read, (Strings{Value(u"duplex"), Value(u"duplex")}));
    EXPECT_NE(read[0], "<null>");
}

TEST_F(PluginObjectTest, WithoutPluginsTheHostIsNotToldTheSessionIsReady) {
    // Without a plug-in host there are no records and no notice.
    Create(nullptr);
    EXPECT_TRUE(host_.ServiceCallsOf(ServiceFunction::kSessionReady).empty());
    EXPECT_TRUE(object_->GetPluginRecords().empty());
}

TEST_F(PluginObjectTest, PluginsMayCallBackFromInsideAHostCall) {
    Create(plugins_.Host());
    std::vector<std::string> seen;
    // Inside the plug-in's SetFeatureValue, the fake calls back into the object through the table
    // it received at initialisation.
    plugins_.OnCall([&](const FakePluginCall& call) {
        if (call.function != PluginFunction::kSetFeatureValue) return;
        const PluginCallbackTable* table = plugins_.CallbacksOf(call.plugin);
        ASSERT_NE(table, nullptr);
        for (const char16_t* name : {u"staple", u"duplex", u"unknown"}) {
            char16_t* text = table->getItemValue(table->object, name);
            seen.push_back(text != nullptr ? WideToUtf8(text) : "<null>");
            table->releaseText(text);
        }
        ItemNode* item = table->getItem(table->object, u"staple");
        ASSERT_NE(item, nullptr);
        seen.push_back(WideToUtf8(item->name));
        table->releaseList(item);
        EXPECT_EQ(table->getItem(table->object, u"unknown"), nullptr);
    });
    // Mode 1 sets the value. The re-entrant read of "staple" already answers "corner", and an
    // unknown name answers null from both getItemValue and getItem.
    ASSERT_TRUE(object_->SetItemValue(u"staple", u"corner", 1));
    // The plug-in already holds the new value when it reads it back.
    EXPECT_EQ(seen, (Strings{"corner", Value(u"duplex"), "<null>", "staple"}));
}

TEST_F(PluginObjectTest, ValueReaderLetsNoExceptionOut) {
    Create(plugins_.Host());
    // Every information request now throws. The value reader must catch this and answer null.
    plugins_.OnCall([](const FakePluginCall& call) {
        if (call.function == PluginFunction::kGetFeatureInfo) throw std::runtime_error("plug-in");
    });
    EXPECT_EQ(Value(u"staple"), "<null>");
    ItemNode* item = PluginGetItem(object_.get(), u"staple");
    // The item lookup still yields a node while information requests throw.
    EXPECT_NE(item, nullptr);
    PluginReleaseList(item);
}

TEST_F(PluginObjectTest, ResetAndNotificationReachThePlugins) {
    Create(plugins_.Host());
    // The plug-in now holds "corner", a value the item never set.
    plugins_.Feature(u"alpha", u"staple").value = u"corner";
    plugins_.ClearCalls();
    EXPECT_TRUE(object_->ResetItemValue(u"staple"));
    const auto sent = plugins_.CallsOf(PluginFunction::kSetFeatureValue);
    ASSERT_EQ(sent.size(), 1u);
    // The reset sends the feature's default "none", and the fake keeps what was sent, so the value
    // reads back "none".
    EXPECT_EQ(sent[0].value, u"none");
    EXPECT_EQ(Value(u"staple"), "none");

    // Each plug-in is notified in record order with the code given.
    EXPECT_TRUE(object_->NotifyPlugins(0));
    const auto notified = plugins_.CallsOf(PluginFunction::kNotifyPlugin);
    EXPECT_EQ(PluginsOf(notified), (Strings{"alpha", "beta"}));
    EXPECT_EQ(notified[1].code, 0);
}

TEST_F(PluginObjectTest, ReleaseUnloadsEveryPluginAfterTheModelIsGone) {
    Create(plugins_.Host());
    plugins_.ClearCalls();
    CapsDBObject* object = object_.get();
    Strings readDuringUnload;
    plugins_.OnCall([&](const FakePluginCall& call) {
        if (call.function == PluginFunction::kUnloadPlugin)
            readDuringUnload.push_back(object->GetModel() == nullptr ? "no model" : "model");
    });
    // release() hands ownership to ReleaseObject, so TearDown's reset finds nothing left to
    // destroy.
    exported::ReleaseObject(object_.release());
    EXPECT_EQ(plugins_.CallNames(), (Strings{"UnloadPlugin", "UnloadPlugin"}));
    EXPECT_EQ(PluginsOf(plugins_.Calls()), (Strings{"alpha", "beta"}));
    // The model is already gone at each UnloadPlugin, so the plug-ins are unloaded only after the
    // model has been torn down.
    EXPECT_EQ(readDuringUnload, (Strings{"no model", "no model"}));
}

}  // namespace
}  // namespace capsdb
