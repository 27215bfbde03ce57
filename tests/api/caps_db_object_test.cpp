#include "capsdb/api/caps_db_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/api/model_finalizer.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/platform/module.h"
#include "capsdb/platform/system.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/fake_host.h"
#include "tests/support/installed_module.h"
#include "tests/support/model_builders.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

namespace fs = std::filesystem;
using test::FakeHost;
using test::ServiceFunction;
using Names = std::vector<std::u16string>;

constexpr char16_t kCacheValue[] = u"CDB_SERIALIZEDPSD";
constexpr char16_t kDriver[] = u"Office Driver";

std::vector<std::string> Narrow(const Names& names) {
    std::vector<std::string> out;
    for (const std::u16string& name : names) out.push_back(WideToUtf8(name));
    return out;
}

std::string ValueOf(CapsDBObject& object, const std::u16string& name) {
    CapsItem* item = object.GetModel() ? object.GetModel()->FindItem(name) : nullptr;
    return item ? WideToUtf8(item->GetCurrentValue()) : "<absent>";
}

// The main package "capsdb64.psz" lies beside a pretend module
// "capsdb64.so" in a scratch folder; the common application-data folder is
// another scratch folder, holding the driver's extension package.
class CapsDBObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(module_.Ready());
        host_.SetHostText(ServiceFunction::kDriverName, std::u16string(kDriver));
    }

    // Creates an object as the exported creation does: an object whose Open
    // fails is destroyed and null is answered.
    std::unique_ptr<CapsDBObject> Create(const std::u16string& modelName, bool withGet = true,
                                         bool withSet = true) {
        callbacks_ = host_.Callbacks(withGet, withSet);
        table_ = host_.ServiceTable();
        const HostStorage storage(&callbacks_);
        const HostServices services(&table_, u"tester", {});
        auto object = std::make_unique<CapsDBObject>();
        if (!object->Open(modelName, storage, services, u"tester", false, 0, nullptr))
            return nullptr;
        return object;
    }

    std::size_t SetCallsOf(const std::u16string& name) const {
        std::size_t count = 0;
        for (const test::FakeHostCall& call : host_.CallsFor(name)) {
            if (call.kind == test::FakeHostCall::Kind::kSetData) ++count;
        }
        return count;
    }

    Names LoadedNotifications() const {
        Names names;
        for (const auto& call : host_.ServiceCallsOf(ServiceFunction::kModelLoaded)) {
            names.push_back(call.texts.empty() ? u"" : call.texts.front());
        }
        return names;
    }

    test::InstalledModule module_{kDriver};
    FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable table_{};
};

// The features of "Sample P10" with the inner item of the inner data, in the
// priorities the documents give them (10 to 50), and the support features
// that every model read from the documents gains ("enablecollate" without a
// priority, the others at 200).
const Names kP10Documents{u"paper_size", u"inputtray", u"duplex", u"copies", u"tonersave"};

// A model's features in priority order: the built-in ones of priority -1 and
// 0 and the support feature "enablecollate" come first, the documents'
// features next, then the printer address (300) and its web-page button
// (800), with the support features at 200 between them.
Names WithBuiltInFeatures(const Names& documentFeatures) {
    Names names{u"enablecollate",       u"os_architecture",   u"os_spoolformat",
                u"os_directprinting",   u"currentmodel",      u"modelselection",
                u"core_modelselection", u"ext_modelselection"};
    names.insert(names.end(), documentFeatures.begin(), documentFeatures.end());
    names.insert(names.end(), {u"supportduplex", u"supportcollate", u"supportstaple",
                               u"wdpportname", u"btn_webdevicepage"});
    return names;
}

const Names kP10Features = WithBuiltInFeatures(kP10Documents);

TEST_F(CapsDBObjectTest, CreatesFromTheDocumentsThenFromTheHostCache) {
    auto first = Create(u"Sample P10");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetModelName(), u"Sample P10");
    EXPECT_TRUE(first->IsFinalized());
    // Built from the documents, the model was handed to the host to keep,
    // and the host was told which model was built.
    EXPECT_EQ(SetCallsOf(kCacheValue), 1u);
    ASSERT_TRUE(host_.Value(kCacheValue).has_value());
    EXPECT_EQ(LoadedNotifications(), Names{u"Sample P10"});
    Names firstFeatures;
    first->GetFeatureNames(firstFeatures, nullptr);
    EXPECT_EQ(Narrow(firstFeatures), Narrow(kP10Features));
    // The driver's name reached the host's text release (no text leaks).
    EXPECT_EQ(host_.UnreleasedTexts(), 0u);

    // A second object for the queue reads the model back from the host's
    // cache: the cache is read, and a model from the cache is not written
    // back.
    host_.ClearCalls();
    host_.ClearServiceCalls();
    auto second = Create(u"Sample P10");
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(host_.CallsFor(kCacheValue).empty());
    EXPECT_EQ(SetCallsOf(kCacheValue), 0u);
    EXPECT_EQ(LoadedNotifications(), Names{u"Sample P10"});
    Names secondFeatures;
    second->GetFeatureNames(secondFeatures, nullptr);
    EXPECT_EQ(Narrow(secondFeatures), Narrow(kP10Features));
    Names attributes;
    second->GetAttributeNames(attributes);
    EXPECT_NE(std::find(attributes.begin(), attributes.end(), u"modelfamily"), attributes.end());
    EXPECT_EQ(ValueOf(*second, u"paper_size"), "a4");
}

TEST_F(CapsDBObjectTest, ClonesAndExtensionModelsAreFoundThroughTheDriverDataFolder) {
    auto clone = Create(u"Sample P10DN");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetModelName(), u"Sample P10DN");

    // "Sample X30" is only in the extension package of the driver's folder.
    auto extension = Create(u"Sample X30");
    ASSERT_NE(extension, nullptr);
    Names features;
    extension->GetFeatureNames(features, nullptr);
    EXPECT_EQ(Narrow(features),
              Narrow(WithBuiltInFeatures({u"paper_size", u"duplex", u"tonersave"})));

    // Another driver's folder holds no extension package (the host's cache,
    // which holds "Sample X30" now, is emptied first).
    host_.RemoveValue(kCacheValue);
    host_.SetHostText(ServiceFunction::kDriverName, std::u16string(u"Other Driver"));
    EXPECT_EQ(Create(u"Sample X30"), nullptr);
}

TEST_F(CapsDBObjectTest, OpenFailsWhenNoModelCanBeBuilt) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        std::u16string modelName;
    };
    const std::vector<Case> cases{
        {"unknown model name", [] {}, u"Sample Z99"},
        {"no main package beside the module",
         [this] {
             platform::SetModuleFileNameForTesting(
                 test::InstalledModule::Handle(),
                 (module_.AppData().Path() / "capsdb64.so").u16string());
         },
         u"Sample P10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.arrange();
        host_.ClearServiceCalls();
        callbacks_ = host_.Callbacks();
        table_ = host_.ServiceTable();
        CapsDBObject object;
        EXPECT_FALSE(object.Open(c.modelName, HostStorage(&callbacks_),
                                 HostServices(&table_, u"tester", {}), u"tester", false, 0,
                                 nullptr));
        EXPECT_EQ(object.GetModelName(), u"");
        EXPECT_EQ(object.GetModel(), nullptr);
        EXPECT_FALSE(object.IsFinalized());
        EXPECT_TRUE(LoadedNotifications().empty());
        // Readers of an object without a model answer as for unknown items.
        Names names;
        object.GetFeatureNames(names, nullptr);
        EXPECT_TRUE(names.empty());
        EXPECT_EQ(object.GetItemInfo(u"paper_size"), nullptr);
        EXPECT_FALSE(object.SetItemValue(u"paper_size", u"letter", 0));
    }
}

TEST_F(CapsDBObjectTest, HostIsToldOfTheBuiltModelOnlyWhenItKeepsValues) {
    struct Case {
        const char* label;
        bool withGet;
        bool withSet;
        bool notified;
    };
    const std::vector<Case> cases{
        {"get and set", true, true, true},
        {"get only", true, false, false},
        {"set only", false, true, true},
        {"neither", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearServiceCalls();
        auto object = Create(u"Sample P20", c.withGet, c.withSet);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(LoadedNotifications().size(), c.notified ? 1u : 0u);
    }
}

// Items of a hand-made model listed in priority order: equal priorities keep
// their order in the model's list, categories match exactly, and a plug-in
// item counts as an option.
TEST_F(CapsDBObjectTest, ListsNamesOfACategoryInPriorityOrder) {
    CapsModel model;
    auto add = [&model](const std::u16string& name, const std::u16string& category,
                        std::int32_t priority) {
        model.AddItem(test::MakePickOneItem(
            &model, test::PickOneSpec{.name = name,
                                      .category = category,
                                      .rawDefault = u"on",
                                      .priority = priority,
                                      .entries = test::Named({u"on", u"off"})}));
    };
    add(u"late", u"feature", 30);
    add(u"early", u"feature", 10);
    add(u"tie_first", u"feature", 20);
    add(u"device_option", u"option", 5);
    add(u"tie_second", u"feature", 20);
    add(u"capitalised", u"Feature", 1);
    add(u"from_plugin", u"plugin", 25);

    CapsDBObject object;
    Names features;
    object.GetFeatureNames(features, &model);
    EXPECT_EQ(Narrow(features), Narrow({u"early", u"tie_first", u"tie_second", u"late"}));
    Names options;
    object.GetOptionNames(options, &model);
    EXPECT_EQ(Narrow(options), Narrow({u"device_option", u"from_plugin"}));
    Names other;
    object.GetItemNamesOfCategory(other, &model, u"Feature");
    EXPECT_EQ(Narrow(other), Narrow({u"capitalised"}));

    // Items added later take their place at the next listing.
    add(u"first_now", u"feature", 0);
    features.clear();
    object.GetFeatureNames(features, &model);
    EXPECT_EQ(Narrow(features),
              Narrow({u"first_now", u"early", u"tie_first", u"tie_second", u"late"}));
}

// In "Sample P10", the entry "manual" of "inputtray" cannot be chosen while
// "paper_size" is "legal"; a revalidation then moves "inputtray" back to its
// default "auto".
TEST_F(CapsDBObjectTest, SetItemValueRevalidatesAtOnceOrAtTheNextRead) {
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);

    EXPECT_TRUE(object->SetItemValue(u"inputtray", u"manual", 0));
    EXPECT_TRUE(object->IsFinalized());

    // Mode 1 takes the value and leaves the revalidation to the next read.
    EXPECT_TRUE(object->SetItemValue(u"paper_size", u"legal", 1));
    EXPECT_FALSE(object->IsFinalized());
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "manual");
    auto info = object->GetItemInfo(u"inputtray");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->currentValue, u"auto");
    EXPECT_TRUE(object->IsFinalized());

    // Mode 0 (and any mode other than 1) revalidates the whole model at once.
    for (std::uint32_t mode : {0u, 2u}) {
        SCOPED_TRACE(mode);
        ASSERT_TRUE(object->SetItemValue(u"paper_size", u"a4", 0));
        ASSERT_TRUE(object->SetItemValue(u"inputtray", u"manual", 0));
        EXPECT_TRUE(object->SetItemValue(u"paper_size", u"legal", mode));
        EXPECT_TRUE(object->IsFinalized());
        EXPECT_EQ(ValueOf(*object, u"inputtray"), "auto");
    }

    // Refusals answer 0 and leave the flag as it was, set or clear.
    struct Refusal {
        const char* label;
        std::u16string item;
        std::u16string value;
        std::uint32_t mode;
    };
    const std::vector<Refusal> refusals{
        {"unknown item", u"no_such_item", u"a4", 0},
        {"unknown item, forced", u"no_such_item", u"a4", 1},
        {"value without an entry", u"paper_size", u"tabloid", 0},
        {"value without an entry, forced", u"paper_size", u"tabloid", 1},
        {"names differ in case", u"Paper_Size", u"letter", 0},
        {"unavailable entry", u"inputtray", u"manual", 0},
    };
    for (bool finalizedBefore : {true, false}) {
        for (const Refusal& r : refusals) {
            SCOPED_TRACE(std::string(r.label) + (finalizedBefore ? ", finalised" : ", stale"));
            if (finalizedBefore) {
                object->FinalizeModel(object->GetModel());
            } else {
                object->ClearFinalized();
            }
            EXPECT_FALSE(object->SetItemValue(r.item, r.value, r.mode));
            EXPECT_EQ(object->IsFinalized(), finalizedBefore);
        }
    }

    // An entry that an ordinary set finds unavailable is still taken when
    // forced.
    ASSERT_EQ(ValueOf(*object, u"paper_size"), "legal");
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "auto");
    EXPECT_TRUE(object->SetItemValue(u"inputtray", u"manual", 1));
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "manual");
}

// Which readers revalidate a model that a forced change left stale.
TEST_F(CapsDBObjectTest, OnlyTheValueReadersFinaliseAStaleModel) {
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);

    struct Reader {
        const char* label;
        std::function<void(CapsDBObject&)> read;
        bool finalises;
    };
    const std::vector<Reader> readers{
        {"item info", [](CapsDBObject& o) { o.GetItemInfo(u"inputtray"); }, true},
        {"item info of an unknown item", [](CapsDBObject& o) { o.GetItemInfo(u"nothing"); }, true},
        {"data items", [](CapsDBObject& o) { o.GetDataItems(u"paper_size"); }, true},
        {"display string",
         [](CapsDBObject& o) {
             std::u16string text;
             o.GetDisplayString(u"inputtray", u"", text);
         },
         true},
        {"full item info", [](CapsDBObject& o) { o.GetFullItemInfo(u"inputtray"); }, false},
        {"static info", [](CapsDBObject& o) { o.GetItemStaticInfo(u"inputtray"); }, false},
        {"feature names",
         [](CapsDBObject& o) {
             Names n;
             o.GetFeatureNames(n, nullptr);
         },
         false},
        {"attribute names",
         [](CapsDBObject& o) {
             Names n;
             o.GetAttributeNames(n);
         },
         false},
    };
    for (const Reader& r : readers) {
        SCOPED_TRACE(r.label);
        ASSERT_TRUE(object->SetItemValue(u"paper_size", u"a4", 0));
        ASSERT_TRUE(object->SetItemValue(u"inputtray", u"manual", 0));
        ASSERT_TRUE(object->SetItemValue(u"paper_size", u"legal", 1));
        ASSERT_FALSE(object->IsFinalized());

        r.read(*object);
        EXPECT_EQ(object->IsFinalized(), r.finalises);
        EXPECT_EQ(ValueOf(*object, u"inputtray"), r.finalises ? "auto" : "manual");
    }

    // The full information of a stale model shows the forced state as it is.
    auto full = object->GetFullItemInfo(u"inputtray");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->currentValue, u"manual");
    EXPECT_EQ(object->GetFullItemInfo(u"nothing"), nullptr);
    EXPECT_TRUE(object->GetItemStaticInfo(u"nothing").name.empty());
    EXPECT_EQ(object->GetItemStaticInfo(u"inputtray").name, u"inputtray");
}

TEST_F(CapsDBObjectTest, ResetsSingleAndMultipleItems) {
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);

    // A single reset returns to the default and waits for the next read.
    ASSERT_TRUE(object->SetItemValue(u"paper_size", u"letter", 0));
    EXPECT_TRUE(object->ResetItemValue(u"paper_size"));
    EXPECT_EQ(ValueOf(*object, u"paper_size"), "a4");
    EXPECT_FALSE(object->IsFinalized());
    object->FinalizeModel(object->GetModel());
    EXPECT_FALSE(object->ResetItemValue(u"no_such_item"));
    EXPECT_TRUE(object->IsFinalized());

    // Forced multiple values: unknown names are skipped, the others taken
    // without revalidation.
    object->SetMultipleValues(
        {{u"inputtray", u"manual"}, {u"no_such_item", u"x"}, {u"paper_size", u"legal"}});
    EXPECT_FALSE(object->IsFinalized());
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "manual");
    EXPECT_EQ(ValueOf(*object, u"paper_size"), "legal");

    // An empty list still marks the model stale.
    object->FinalizeModel(object->GetModel());
    object->SetMultipleValues({});
    EXPECT_FALSE(object->IsFinalized());

    // Resetting several items revalidates at once (the forced "legal" now
    // moves "inputtray" off "manual") and leaves the model stale for the
    // next read.
    object->SetMultipleValues(
        {{u"duplex", u"longedge"}, {u"inputtray", u"manual"}, {u"paper_size", u"legal"}});
    object->ResetMultipleValues({u"no_such_item", u"duplex"});
    EXPECT_EQ(ValueOf(*object, u"duplex"), "off");
    EXPECT_EQ(ValueOf(*object, u"paper_size"), "legal");
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "auto");
    EXPECT_FALSE(object->IsFinalized());

    // Also with no names at all.
    object->SetMultipleValues({{u"inputtray", u"manual"}});
    object->ResetMultipleValues({});
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "auto");
    EXPECT_FALSE(object->IsFinalized());
}

TEST_F(CapsDBObjectTest, CreationSavesTheFinalisedValues) {
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);
    for (CapsItem* item : object->GetModel()->GetItemsInPriorityOrder()) {
        SCOPED_TRACE(WideToUtf8(item->GetName()));
        EXPECT_EQ(item->GetSavedValue(), item->GetCurrentValue());
    }

    // Item information reports the value saved at creation, not the new one.
    ASSERT_TRUE(object->SetItemValue(u"paper_size", u"letter", 0));
    auto info = object->GetItemInfo(u"paper_size");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->currentValue, u"letter");
    EXPECT_EQ(info->savedValue, u"a4");

    object->SaveItemValues(object->GetModel());
    EXPECT_EQ(object->GetItemInfo(u"paper_size")->savedValue, u"letter");
}

TEST_F(CapsDBObjectTest, DataItemsAndDisplayStringsFollowTheCurrentValue) {
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);

    // "paper_size" carries data value 9 for "a4" and 1 for "letter".
    auto items = object->GetDataItems(u"paper_size");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value, u"9");
    ASSERT_TRUE(object->SetItemValue(u"paper_size", u"letter", 1));
    items = object->GetDataItems(u"paper_size");
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value, u"1");
    EXPECT_TRUE(object->GetDataItems(u"no_such_item").empty());

    // Display strings: false for an unknown item, which leaves the text alone.
    std::u16string text = u"unchanged";
    EXPECT_FALSE(object->GetDisplayString(u"no_such_item", u"", text));
    EXPECT_EQ(text, u"unchanged");
    // The documents give no display texts: a known item answers true and
    // hands over its (empty) text, for its own name and for a value.
    EXPECT_TRUE(object->GetDisplayString(u"paper_size", u"", text));
    EXPECT_EQ(text, u"");
    text = u"unchanged";
    EXPECT_TRUE(object->GetDisplayString(u"paper_size", u"letter", text));
    EXPECT_EQ(text, u"");
}

TEST_F(CapsDBObjectTest, FinalisingAdjustsTheColourItemsOfAnyModelAndSetsTheFlag) {
    CapsDBObject object;
    object.FinalizeModel(nullptr);
    EXPECT_FALSE(object.IsFinalized());
    object.SaveItemValues(nullptr);

    // A model that is not the object's own: the flag is the object's.
    CapsModel model;
    model.AddItem(test::MakePickOneItem(
        &model, test::PickOneSpec{.name = kColorChoiceItem,
                                  .rawDefault = u"color",
                                  .entries = test::Named({u"color", u"blackandwhite"})}));
    model.AddItem(std::make_unique<StorageItem>(kDeviceColorTypeItem, u"attribute", u"monochrome"));
    model.AddItem(test::MakePickOneItem(
        &model, test::PickOneSpec{.name = kPrinterColorSpecItem,
                                  .rawDefault = u"color",
                                  .entries = test::Named({u"color", u"monochrome"})}));
    // Revalidation runs after the adjustments: this rule fixes "mirror" once
    // "colorbw" has become "blackandwhite".
    model.AddItem(test::MakePickOneItem(
        &model,
        test::PickOneSpec{.name = u"mirror",
                          .rawDefault = u"color",
                          .priority = 5,
                          .rules = {test::WhenItemIs(kColorChoiceItem, u"blackandwhite", u"bw")},
                          .entries = test::Named({u"color", u"bw"})}));

    object.FinalizeModel(&model);
    EXPECT_TRUE(object.IsFinalized());
    EXPECT_EQ(model.FindItem(kPrinterColorSpecItem)->GetCurrentValue(), u"monochrome");
    EXPECT_EQ(model.FindItem(kColorChoiceItem)->GetCurrentValue(), u"blackandwhite");
    EXPECT_EQ(model.FindItem(u"mirror")->GetCurrentValue(), u"bw");

    object.SaveItemValues(&model);
    for (CapsItem* item : model.GetItemsInPriorityOrder()) {
        EXPECT_EQ(item->GetSavedValue(), item->GetCurrentValue());
    }
}

TEST_F(CapsDBObjectTest, NotifyingPluginsFinalisesTheModel) {
    auto object = Create(u"Sample P10");
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->GetPluginRecords().empty());
    ASSERT_TRUE(object->SetItemValue(u"inputtray", u"manual", 0));
    ASSERT_TRUE(object->SetItemValue(u"paper_size", u"legal", 1));
    EXPECT_TRUE(object->NotifyPlugins(0));
    EXPECT_TRUE(object->IsFinalized());
    EXPECT_EQ(ValueOf(*object, u"inputtray"), "auto");
}

}  // namespace
}  // namespace capsdb
