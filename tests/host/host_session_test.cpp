// Drives the built module as a host does: a copy of the shared library is
// loaded with dlopen from a folder that holds its main package beside it, and
// every call goes through the functions of the public header, with the fake
// host's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/capsdb.h"
#include "tests/support/fake_host.h"
#include "tests/support/fake_plugin_host.h"
#include "tests/support/loaded_module_copy.h"
#include "tests/support/nested_paths.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/stack_thread.h"

namespace {

using capsdb::test::FakeHost;
using capsdb::test::LoadedModuleCopy;
using capsdb::test::PsdPackageBuilder;

// Must equal the model id in kModelDocument; CreateObject answers null for any other name.
constexpr char16_t kModel[] = u"Host Model";

// One model with pick-one items tied by rules, a range, a string, an option
// and an attribute. "manual" is unavailable while the paper is legal; duplex
// is fixed to "off" while the tray is manual.
constexpr char kModelDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<psd version="1.1" release_version="1.0">
  <model id="Host Model">
    <item name="paper_size" category="feature" type="pickone" default="a4" priority="10">
      <datainfo id="1" offset="0" type="short" size="2"/>
      <pickone name="a4"><datavalue id="1" value="9"/></pickone>
      <pickone name="letter"><datavalue id="1" value="1"/></pickone>
      <pickone name="legal"><datavalue id="1" value="5"/></pickone>
    </item>
    <item name="inputtray" category="feature" type="pickone" default="auto" priority="20">
      <pickone name="auto"/>
      <pickone name="tray1"/>
      <pickone name="manual">
        <constraint><condition expression="paper_size == legal"/></constraint>
      </pickone>
    </item>
    <item name="duplex" category="feature" type="pickone" default="off" priority="30">
      <datainfo id="2" offset="2" type="char" size="1"/>
      <constraint fixvalue="off"><condition expression="inputtray == manual"/></constraint>
      <pickone name="off"><datavalue id="2" value="0"/></pickone>
      <pickone name="longedge"><datavalue id="2" value="1"/></pickone>
      <pickone name="shortedge"><datavalue id="2" value="2"/></pickone>
    </item>
    <item name="copies" category="feature" type="range" default="1" priority="40">
      <range min="1" max="999" step="1" magnification="1"/>
    </item>
    <item name="jobname" category="feature" type="string" default="" priority="50">
      <string min="0" max="31" chartype="nocheck"/>
    </item>
    <item name="stapler" category="option" type="pickone" default="none" priority="5">
      <pickone name="none"/>
      <pickone name="installed"/>
    </item>
    <item name="modelfamily" category="attribute" default="h-series"/>
  </model>
</psd>
)";

// The action document: copies set to 42 selects short-edge duplex.
constexpr char kActionDocument[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<actionpsd>
  <item name="copies">
    <chain trigger="42" target="duplex" value="shortedge"/>
  </item>
</actionpsd>
)";

// The package holds the model document, the action document, a check entry for the model document
// and a minimal inner document. It is loaded once per suite.
PsdPackageBuilder HostPackage() {
    PsdPackageBuilder package;
    package.AddText(u"host_models.psd", kModelDocument);
    package.AddText(u"actiondata.psd", kActionDocument);
    package.AddCheckFor(u"host_models.psd");
    package.AddText(u"innerdata.psd", "<?xml version=\"1.0\"?><innerpsd version=\"1.0\"/>");
    return package;
}

using Api = capsdb::test::ModuleApi;

class HostSessionTest : public ::testing::Test {
protected:
    // One loaded module copy serves the whole suite. SetUp asserts that it became ready before any
    // test uses it.
    static void SetUpTestSuite() { module_ = new LoadedModuleCopy(HostPackage()); }
    static void TearDownTestSuite() {
        delete module_;
        module_ = nullptr;
    }

    // Each test gets a fresh FakeHost and a fresh object. callbacks_ and services_ are members so
    // the pointers passed to CreateObject stay valid until TearDown.
    void SetUp() override {
        ASSERT_TRUE(module_->Ready());
        callbacks_ = host_.Callbacks();
        services_ = host_.ServiceTable();
        object_ = api().CreateObject(kModel, &callbacks_, &services_, u"user1", 0, 0, nullptr);
        ASSERT_NE(object_, nullptr);
    }
    void TearDown() override {
        // The object is released before the count is checked, so every host text the module took
        // must be released by the end of the object's life.
        if (object_ != nullptr) api().ReleaseObject(object_);
        EXPECT_EQ(host_.UnreleasedTexts(), 0u);
    }

    static const Api& api() { return module_->Functions(); }

    // The text as the host sees it, released through the module; nullopt for
    // a null answer.
    std::optional<std::u16string> Take(char16_t* text) const {
        // A null result passes through as nullopt and is not released.
        if (text == nullptr) return std::nullopt;
        // The text is copied before ReleaseStream because the release frees it.
        std::u16string copy(text);
        api().ReleaseStream(text);
        return copy;
    }

    // Reads one item's current value. It gives nullopt for a null answer, such as for an unknown
    // item.
    std::optional<std::u16string> Value(const char16_t* item) const {
        return Take(api().GetItemCurrentValue(object_, item));
    }

    // The names of a NAME list, which is released.
    std::vector<std::u16string> Names(NameNode* list) const {
        std::vector<std::u16string> names;
        // Every node must carry the NAME tag. The whole list is then freed by releasing its head.
        for (NameNode* node = list; node != nullptr; node = node->next) {
            EXPECT_EQ(node->tag, static_cast<uint32_t>(CDB_TAG_NAME));
            names.emplace_back(node->text);
        }
        api().ReleaseList(list);
        return names;
    }

    static LoadedModuleCopy* module_;
    FakeHost host_;
    HostCallbacks callbacks_{};
    HostServiceTable services_{};
    CapsDBObject* object_ = nullptr;
};

LoadedModuleCopy* HostSessionTest::module_ = nullptr;

// The names of `names` that are among `wanted`, in their order.
std::vector<std::u16string> Among(const std::vector<std::u16string>& names,
                                  const std::vector<std::u16string>& wanted) {
    std::vector<std::u16string> found;
    for (const std::u16string& name : names) {
        if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) found.push_back(name);
    }
    return found;
}

TEST_F(HostSessionTest, CreationAnswersTheModelAndFailsWithoutOne) {
    EXPECT_EQ(Take(api().GetModelName(object_)), u"Host Model");
    // The host was told which model was built.
    const auto loaded = host_.ServiceCallsOf(capsdb::test::ServiceFunction::kModelLoaded);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].texts.at(0), u"Host Model");

    // Without host records the model is built all the same.
    CapsDBObject* bare = api().CreateObject(kModel, nullptr, nullptr, u"user2", 1, 7, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(Take(api().GetModelName(bare)), u"Host Model");
    api().ReleaseObject(bare);

    // An unknown model, a null model name or a null login name each makes creation answer null.
    EXPECT_EQ(api().CreateObject(u"No Such Model", &callbacks_, &services_, u"u", 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(api().CreateObject(nullptr, &callbacks_, &services_, u"u", 0, 0, nullptr), nullptr);
    EXPECT_EQ(api().CreateObject(kModel, &callbacks_, &services_, nullptr, 0, 0, nullptr), nullptr);
}

TEST_F(HostSessionTest, NameListsComeByCategoryInPriorityOrder) {
    const std::vector<std::u16string> ours = {u"paper_size", u"inputtray", u"duplex",     u"copies",
                                              u"jobname",    u"stapler",   u"modelfamily"};
    // Among filters out features the module adds itself. The five document features come back in
    // priority order 10 to 50, while stapler (an option) and modelfamily (an attribute) are listed
    // separately.
    EXPECT_EQ(Among(Names(api().GetFeatureNameList(object_)), ours),
              (std::vector<std::u16string>{u"paper_size", u"inputtray", u"duplex", u"copies",
                                           u"jobname"}));
    EXPECT_EQ(Among(Names(api().GetOptionNameList(object_)), ours),
              std::vector<std::u16string>{u"stapler"});
    EXPECT_EQ(Among(Names(api().GetAttributeNameList(object_)), ours),
              std::vector<std::u16string>{u"modelfamily"});
    // No extension library names exist for this package, so the answer is null rather than an
    // empty list.
    EXPECT_EQ(api().GetExtendDLLFileNameList(object_), nullptr);
}

TEST_F(HostSessionTest, ItemActionsActOnACreatedObject) {
    // A value other than the trigger leaves the chain's target alone.
    ASSERT_EQ(api().SetItemCurrentValue(object_, u"copies", u"41", 0), 1);
    EXPECT_EQ(Value(u"duplex"), u"off");
    ASSERT_EQ(api().SetItemCurrentValue(object_, u"copies", u"42", 0), 1);
    EXPECT_EQ(Value(u"copies"), u"42");
    // Setting copies to the trigger value 42 fires the chain, which sets duplex.
    EXPECT_EQ(Value(u"duplex"), u"shortedge");
}

TEST_F(HostSessionTest, NullArgumentsGiveTheFailureAnswer) {
    const Api& f = api();
    EXPECT_EQ(f.GetModelName(nullptr), nullptr);
    EXPECT_EQ(f.DoUpdateNow(nullptr, 1), 0);
    EXPECT_EQ(f.GetFeatureNameList(nullptr), nullptr);
    EXPECT_EQ(f.GetOptionNameList(nullptr), nullptr);
    EXPECT_EQ(f.GetAttributeNameList(nullptr), nullptr);
    EXPECT_EQ(f.GetExtendDLLFileNameList(nullptr), nullptr);
    // Runs once with a null object and once with the real object and a null item name. Both must
    // give the failure answer.
    for (CapsDBObject* object : {static_cast<CapsDBObject*>(nullptr), object_}) {
        SCOPED_TRACE(object == nullptr ? "null object" : "null name");
        EXPECT_EQ(f.GetItem(object, nullptr), nullptr);
        EXPECT_EQ(f.GetItemCurrentValue(object, nullptr), nullptr);
        EXPECT_EQ(f.GetItemStaticInfo(object, nullptr), nullptr);
        EXPECT_EQ(f.GetDisplayString(object, nullptr, u"a4"), nullptr);
        EXPECT_EQ(f.GetDataItemList(object, nullptr), nullptr);
        EXPECT_EQ(f.SetItemCurrentValue(object, nullptr, u"a4", 0), 0);
        f.SetMultiItemCurrentValue(object, nullptr);
        f.ResetItemCurrentValue(object, nullptr);
        f.ResetMultiItemCurrentValue(object, nullptr);
    }
    EXPECT_EQ(f.SetItemCurrentValue(object_, u"paper_size", nullptr, 0), 0);
    EXPECT_EQ(f.GetItem(nullptr, u"paper_size"), nullptr);
    EXPECT_EQ(f.GetItemCurrentValue(nullptr, u"paper_size"), nullptr);
    EXPECT_EQ(f.SetItemCurrentValue(nullptr, u"paper_size", u"letter", 1), 0);
    f.ResetItemCurrentValue(nullptr, u"paper_size");
    f.SetMultiItemCurrentValue(nullptr, u"{\"paper_size\":\"letter\"}");
    f.ReleaseObject(nullptr);
    f.ReleaseStream(nullptr);
    f.ReleaseList(nullptr);
    EXPECT_EQ(f.UpdateExtPSZ(nullptr, nullptr), 0);
    // A readable package with a null output path still answers 0.
    EXPECT_EQ(f.UpdateSSD(module_->PackagePath().u16string().c_str(), nullptr), 0);
    // The object is untouched by all of it.
    EXPECT_EQ(Value(u"paper_size"), u"a4");
}

TEST_F(HostSessionTest, SetModesDecideAvailabilityRulesAndRevalidation) {
    struct Case {
        const char16_t* item;
        const char16_t* value;
        uint32_t mode;
        int taken;
        // After the next read.
        const char16_t* trayAfter;
        const char16_t* duplexAfter;
    };
    // While the paper is legal "manual" is unavailable: modes 0 and 2 refuse
    // it, mode 1 forces it and the next read's revalidation drops it again.
    // With the tray on manual, duplex is fixed to "off": every mode but 1
    // refuses "longedge" because the rule then fixes the value. A value the
    // item accepts normally is revalidated at once.
    const Case cases[] = {
        {u"paper_size", u"legal", 0, 1, u"auto", u"off"},
        {u"inputtray", u"manual", 0, 0, u"auto", u"off"},
        {u"inputtray", u"manual", 2, 0, u"auto", u"off"},
        {u"inputtray", u"manual", 1, 1, u"auto", u"off"},
        {u"paper_size", u"a4", 0, 1, u"auto", u"off"},
        {u"duplex", u"longedge", 0, 1, u"auto", u"longedge"},
        {u"inputtray", u"manual", 0, 1, u"manual", u"off"},
        {u"duplex", u"longedge", 0, 0, u"manual", u"off"},
        {u"duplex", u"longedge", 2, 0, u"manual", u"off"},
        {u"duplex", u"longedge", 1, 1, u"manual", u"off"},
        {u"duplex", u"nosuchentry", 1, 0, u"manual", u"off"},
        {u"nosuchitem", u"x", 1, 0, u"manual", u"off"},
    };
    // Cases run in order on one object, so each starts from the state the previous case left.
    // After forced "manual" with legal paper, the read puts the tray back to auto. Later, with a4
    // paper, "manual" is accepted and duplex drops from longedge to off at once. Unknown entries
    // and items are refused even in mode 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.item) + u"=" + c.value) + " mode " +
                     std::to_string(c.mode));
        EXPECT_EQ(api().SetItemCurrentValue(object_, c.item, c.value, c.mode), c.taken);
        EXPECT_EQ(Value(u"inputtray"), c.trayAfter);
        EXPECT_EQ(Value(u"duplex"), c.duplexAfter);
    }
}

TEST_F(HostSessionTest, ReadersRevalidateAStaleModel) {
    // Each reader that finalises sees duplex fixed to "off" after a forced
    // tray change left the model stale; each gets a fresh stale model.
    const auto makeStale = [this] {
        // The tray goes to tray1 first so that duplex can take longedge. Forcing the tray to
        // manual with mode 1 then leaves duplex longedge until something revalidates.
        ASSERT_EQ(api().SetItemCurrentValue(object_, u"inputtray", u"tray1", 0), 1);
        ASSERT_EQ(api().SetItemCurrentValue(object_, u"duplex", u"longedge", 0), 1);
        ASSERT_EQ(api().SetItemCurrentValue(object_, u"inputtray", u"manual", 1), 1);
    };

    makeStale();
    EXPECT_EQ(Value(u"duplex"), u"off");

    makeStale();
    ItemNode* item = api().GetItem(object_, u"duplex");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::u16string(item->currentValue), u"off");
    // Both flags show that the fixvalue rule on duplex now applies.
    EXPECT_EQ(item->ruleActive, 1u);
    EXPECT_EQ(item->valueFixed, 1u);
    api().ReleaseList(item);

    makeStale();
    DataItemNode* data = api().GetDataItemList(object_, u"duplex");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::u16string(data->value), u"0");  // the data value of "off"
    api().ReleaseList(data);
}

TEST_F(HostSessionTest, ItemDescriptionsOfEachKindAreReleasedWhole) {
    ItemNode* pick = api().GetItem(object_, u"inputtray");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->tag, static_cast<uint32_t>(CDB_TAG_ITEM));
    EXPECT_EQ(std::u16string(pick->typeName), u"pickone");
    // For this pickone item, secondText is an empty text, not null.
    EXPECT_EQ(std::u16string(pick->secondText), u"");
    EXPECT_EQ(pick->entryCount, 3);
    std::vector<std::u16string> entries;
    // For pickone items typeData is the list of entries, in document order.
    for (auto* node = static_cast<PickOneOptionNode*>(pick->typeData); node; node = node->next) {
        entries.emplace_back(node->entryName);
    }
    EXPECT_EQ(entries, (std::vector<std::u16string>{u"auto", u"tray1", u"manual"}));
    api().ReleaseList(pick);

    ItemNode* range = api().GetItem(object_, u"copies");
    ASSERT_NE(range, nullptr);
    ASSERT_NE(range->typeData, nullptr);
    // For range items typeData is a RangeFormatNode, and its maximum is the document's max of 999.
    const auto* bounds = static_cast<RangeFormatNode*>(range->typeData);
    EXPECT_EQ(bounds->tag, static_cast<uint32_t>(CDB_TAG_RANG));
    EXPECT_EQ(bounds->maximum, 999);
    api().ReleaseList(range);

    ItemNode* text = api().GetItem(object_, u"jobname");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(text->typeData, nullptr);
    EXPECT_EQ(static_cast<StringFormatNode*>(text->typeData)->maximum, 31);
    api().ReleaseList(text);

    ItemNode* attribute = api().GetItem(object_, u"modelfamily");
    ASSERT_NE(attribute, nullptr);
    // An attribute has no type data; its current value is the document default.
    EXPECT_EQ(attribute->typeData, nullptr);
    EXPECT_EQ(std::u16string(attribute->currentValue), u"h-series");
    api().ReleaseList(attribute);

    ItemStaticInfoNode* info = api().GetItemStaticInfo(object_, u"paper_size");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tag, static_cast<uint32_t>(CDB_TAG_ITIN));
    ASSERT_NE(info->dataInfo, nullptr);
    EXPECT_EQ(std::u16string(info->dataInfo->typeText), u"short");
    ASSERT_NE(info->entries, nullptr);
    EXPECT_EQ(std::u16string(info->entries->entryName), u"a4");
    ASSERT_NE(info->entries->dataValues, nullptr);
    // The first entry is a4, and its data value is "9", as in the document.
    EXPECT_EQ(std::u16string(info->entries->dataValues->text), u"9");
    api().ReleaseList(info);

    DataItemNode* data = api().GetDataItemList(object_, u"paper_size");
    ASSERT_NE(data, nullptr);
    // size 2 comes from the datainfo size of paper_size; the data value is that of the current
    // entry, a4.
    EXPECT_EQ(data->number, -1);
    EXPECT_EQ(data->size, 2);
    EXPECT_EQ(std::u16string(data->value), u"9");
    EXPECT_EQ(data->next, nullptr);
    api().ReleaseList(data);

    // Unknown items and items without data info answer null.
    for (const char16_t* name : {u"nosuchitem", u"Paper_Size"}) {
        EXPECT_EQ(api().GetItem(object_, name), nullptr);
        EXPECT_EQ(api().GetItemStaticInfo(object_, name), nullptr);
        EXPECT_EQ(api().GetItemCurrentValue(object_, name), nullptr);
        EXPECT_EQ(api().GetDisplayString(object_, name, nullptr), nullptr);
        EXPECT_EQ(api().GetDataItemList(object_, name), nullptr);
    }
    // copies is known but has no datainfo, so it has no data item list.
    EXPECT_EQ(api().GetDataItemList(object_, u"copies"), nullptr);
}

TEST_F(HostSessionTest, DisplayStringOfNullAndEmptyValueIsTheItemsOwn) {
    // A null value and an empty value must both give the display string of the item itself, which
    // is the same text.
    const auto ofNull = Take(api().GetDisplayString(object_, u"paper_size", nullptr));
    const auto ofEmpty = Take(api().GetDisplayString(object_, u"paper_size", u""));
    ASSERT_TRUE(ofNull.has_value());
    EXPECT_EQ(ofNull, ofEmpty);
    EXPECT_TRUE(Take(api().GetDisplayString(object_, u"paper_size", u"letter")).has_value());
}

TEST_F(HostSessionTest, MultiItemSetForcesStringMembersAndLeavesTheModelStale) {
    struct Case {
        const char16_t* json;
        const char16_t* copies;
        const char16_t* paper;
        const char16_t* duplex;
    };
    // Every case starts from the defaults (reset first). Forced values are
    // revalidated by the next read: a forced tray "manual" fixes duplex.
    const Case cases[] = {
        {u"{\"copies\":\"5\",\"paper_size\":\"letter\",\"nosuchitem\":\"x\"}", u"5", u"letter",
         u"off"},
        {u"{\"copies\":\"2\",\"copies\":\"7\"}", u"7", u"a4", u"off"},
        {u"{\"copies\":5,\"paper_size\":[\"letter\"],\"duplex\":null}", u"1", u"a4", u"off"},
        {u"{\"duplex\":\"longedge\",\"inputtray\":\"manual\"}", u"1", u"a4", u"off"},
        {u"{\"duplex\":\"shortedge\"}", u"1", u"a4", u"shortedge"},
        {u"[\"copies\",\"5\"]", u"1", u"a4", u"off"},
        {u"not json", u"1", u"a4", u"off"},
        {u"", u"1", u"a4", u"off"},
        {u"{\"copies\":\"9\",\"paper_size\":\"\xD800\"}", u"1", u"a4", u"off"},
        {u"{\"copies\":\"\\u0039\\u0039\"}", u"99", u"a4", u"off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.json)));
        // Returns the four items to their defaults, so each case starts from the same state no
        // matter what the previous case set.
        api().ResetMultiItemCurrentValue(object_,
                                         u"[\"copies\",\"paper_size\",\"duplex\",\"inputtray\"]");
        ASSERT_EQ(Value(u"copies"), u"1");
        api().SetMultiItemCurrentValue(object_, c.json);
        EXPECT_EQ(Value(u"copies"), c.copies);
        EXPECT_EQ(Value(u"paper_size"), c.paper);
        EXPECT_EQ(Value(u"duplex"), c.duplex);
    }
}

TEST_F(HostSessionTest, ResetsTakeNamesFromArraysAndMemberValues) {
    struct Case {
        const char16_t* json;
        bool copiesReset;
        bool paperReset;
    };
    // Array elements that are not strings are skipped. For an object, the member values are taken
    // as names, not the member keys. A bare string, unquoted names and a lone low surrogate reset
    // nothing.
    const Case cases[] = {
        {u"[\"copies\"]", true, false},
        {u"[\"copies\",7,null,\"paper_size\"]", true, true},
        {u"{\"anything\":\"copies\"}", true, false},
        {u"{\"copies\":\"paper_size\"}", false, true},
        {u"{\"copies\":1}", false, false},
        {u"\"copies\"", false, false},
        {u"[copies]", false, false},
        {u"[\"cop\xDC00ies\"]", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(c.json)));
        // Both items are moved off their defaults so that a reset shows as a change.
        ASSERT_EQ(api().SetItemCurrentValue(object_, u"copies", u"5", 0), 1);
        ASSERT_EQ(api().SetItemCurrentValue(object_, u"paper_size", u"letter", 0), 1);
        api().ResetMultiItemCurrentValue(object_, c.json);
        EXPECT_EQ(Value(u"copies"), c.copiesReset ? u"1" : u"5");
        EXPECT_EQ(Value(u"paper_size"), c.paperReset ? u"a4" : u"letter");
    }

    ASSERT_EQ(api().SetItemCurrentValue(object_, u"paper_size", u"legal", 0), 1);
    api().ResetItemCurrentValue(object_, u"paper_size");
    // An unknown name is ignored and does not undo the preceding reset.
    api().ResetItemCurrentValue(object_, u"nosuchitem");
    EXPECT_EQ(Value(u"paper_size"), u"a4");
}

// The deep texts that ran the JSON reader out of the thread a host gives
// the module (twice that for the deepest) go through the exported
// functions without a signal and change no value; the object still sets
// and resets from flat texts afterwards.
TEST_F(HostSessionTest, DeepMultiItemTextsChangeNoValueOnTheModuleThread) {
    using capsdb::test::Repeat;
    // The stack size a host's thread gives the module. The deepest case runs on twice that size.
    const std::size_t thread = capsdb::test::kModuleThreadStack;
    const struct {
        const char* form;
        std::u16string inner;
        std::size_t stack;
    } cases[] = {
        {"400 arrays", Repeat(u"[", 400) + Repeat(u"]", 400), thread},
        {"250 objects", Repeat(u"{\"x\":", 249) + u"{}" + Repeat(u"}", 249), thread},
        {"999 arrays", Repeat(u"[", 999) + Repeat(u"]", 999), 2 * thread},
    };
    // Every feature, option and attribute with its value.
    const auto values = [this] {
        std::vector<std::pair<std::u16string, std::optional<std::u16string>>> all;
        for (NameNode* list : {api().GetFeatureNameList(object_), api().GetOptionNameList(object_),
                               api().GetAttributeNameList(object_)}) {
            for (const std::u16string& name : Names(list))
                all.emplace_back(name, Value(name.c_str()));
        }
        return all;
    };
    // Non-default values, so that a reset of duplex or copies would show in the snapshot.
    ASSERT_EQ(api().SetItemCurrentValue(object_, u"duplex", u"longedge", 0), 1);
    ASSERT_EQ(api().SetItemCurrentValue(object_, u"copies", u"7", 0), 1);
    const auto before = values();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        // The set text begins with a valid duplex member; that member must not be applied either.
        const std::u16string set = u"{\"duplex\":\"shortedge\",\"x\":" + c.inner + u"}";
        const std::u16string reset = u"[\"duplex\",\"copies\"," + c.inner + u"]";
        capsdb::test::RunOnStackUnmeasured(
            c.stack, [&] { api().SetMultiItemCurrentValue(object_, set.c_str()); });
        EXPECT_EQ(values(), before);
        capsdb::test::RunOnStackUnmeasured(
            c.stack, [&] { api().ResetMultiItemCurrentValue(object_, reset.c_str()); });
        EXPECT_EQ(values(), before);
    }
    // Flat texts still work afterwards on the same stack size, so the object was left usable.
    capsdb::test::RunOnStackUnmeasured(thread, [&] {
        api().SetMultiItemCurrentValue(object_, u"{\"duplex\":\"shortedge\",\"copies\":\"3\"}");
    });
    EXPECT_EQ(Value(u"duplex"), u"shortedge");
    EXPECT_EQ(Value(u"copies"), u"3");
    capsdb::test::RunOnStackUnmeasured(
        thread, [&] { api().ResetMultiItemCurrentValue(object_, u"[\"duplex\",\"copies\"]"); });
    EXPECT_EQ(Value(u"duplex"), u"off");
    EXPECT_EQ(Value(u"copies"), u"1");
}

TEST_F(HostSessionTest, ResultsOutliveTheObject) {
    // All three results are taken before the object is released. Each must still be released on
    // its own afterwards.
    NameNode* features = api().GetFeatureNameList(object_);
    ItemNode* item = api().GetItem(object_, u"duplex");
    char16_t* value = api().GetItemCurrentValue(object_, u"paper_size");
    api().ReleaseObject(object_);
    object_ = nullptr;
    ASSERT_NE(features, nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::u16string(item->name), u"duplex");
    EXPECT_EQ(Take(value), u"a4");
    EXPECT_FALSE(Names(features).empty());
    api().ReleaseList(item);
}

// No communication library lies beside the module: a query reaches no
// device, and with "auto" selected there is no other model to switch to.
TEST_F(HostSessionTest, UpdateWithoutACommunicationLibraryKeepsTheObject) {
    // Query 0 and query 1 both answer 0 and keep the same model.
    for (int query : {0, 1}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(api().DoUpdateNow(object_, query), 0);
        EXPECT_EQ(Take(api().GetModelName(object_)), u"Host Model");
    }
}

TEST_F(HostSessionTest, PrecompiledPackageIsWrittenOnlyFromAReadablePackage) {
    const std::filesystem::path output = module_->Folder().Path() / "compiled.psz";
    // The output is removed first so that the existence check reflects only this call.
    std::filesystem::remove(output);
    const std::u16string package = module_->PackagePath().u16string();
    EXPECT_EQ(api().UpdateSSD(package.c_str(), output.u16string().c_str()), 1);
    EXPECT_TRUE(std::filesystem::exists(output));

    std::filesystem::remove(output);
    const std::filesystem::path missing = module_->Folder().Path() / "missing.psz";
    // A missing package and a null package both answer 0 and write no file.
    EXPECT_EQ(api().UpdateSSD(missing.u16string().c_str(), output.u16string().c_str()), 0);
    EXPECT_EQ(api().UpdateSSD(nullptr, output.u16string().c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(output));
}

// A host with a plug-in: its feature is an item among the model's, values
// and reads go to the plug-in, the host can read items while the object is
// made ready, and the plug-in is unloaded with the object.
TEST_F(HostSessionTest, PluginFeaturesAreServedThroughTheModule) {
    using capsdb::test::FakePluginFeature;
    using capsdb::test::FakePluginOption;
    using capsdb::test::PluginFunction;
    capsdb::test::FakePluginHost plugins;
    FakePluginFeature staple;
    staple.name = u"staple";
    staple.type = u"pickone";
    // Priority 25 places the plug-in feature between inputtray (20) and duplex (30) in the feature
    // list.
    staple.defaultValue = staple.value = u"none";
    staple.priority = 25;
    staple.options = {FakePluginOption{u"none", u"None", false, {}, {}},
                      FakePluginOption{u"corner", u"Corner", false, {}, {}}};
    plugins.AddFeature(u"finisher", staple);
    std::vector<std::optional<std::u16string>> readByHost;
    // Records each value the host reads during creation. Exactly one read, of duplex as "off", is
    // expected.
    host_.OnValueAccess([&](const ValueAccessTable& access) {
        char16_t* text = access.getItemValue(access.context, u"duplex");
        readByHost.push_back(text != nullptr ? std::optional<std::u16string>(text) : std::nullopt);
        access.releaseText(text);
    });

    CapsDBObject* object =
        api().CreateObject(kModel, &callbacks_, &services_, u"user1", 0, 0, plugins.Host());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(readByHost, (std::vector<std::optional<std::u16string>>{u"off"}));
    EXPECT_EQ(Among(Names(api().GetFeatureNameList(object)), {u"inputtray", u"staple", u"duplex"}),
              (std::vector<std::u16string>{u"inputtray", u"staple", u"duplex"}));

    // A plug-in option is accepted, while "saddle" is not one of its options and is refused even
    // in mode 1.
    EXPECT_EQ(api().SetItemCurrentValue(object, u"staple", u"corner", 0), 1);
    EXPECT_EQ(api().SetItemCurrentValue(object, u"staple", u"saddle", 1), 0);
    EXPECT_EQ(Take(api().GetItemCurrentValue(object, u"staple")), u"corner");
    ItemNode* item = api().GetItem(object, u"staple");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::u16string(item->typeName), u"pickone");
    EXPECT_EQ(item->entryCount, 2);
    // savedValue is still the default "none" after the current value changed to corner.
    EXPECT_EQ(std::u16string(item->savedValue), u"none");
    api().ReleaseList(item);
    // Plug-in features have no static info.
    EXPECT_EQ(api().GetItemStaticInfo(object, u"staple"), nullptr);

    api().ReleaseObject(object);
    // Releasing the object unloads the plug-in exactly once and leaves no plug-in record
    // outstanding.
    EXPECT_EQ(plugins.CallsOf(PluginFunction::kUnloadPlugin).size(), 1u);
    EXPECT_EQ(plugins.OutstandingRecords(), 0u);
}

}  // namespace

namespace {

// The entry names of a pick-one item as the host sees them.
std::vector<std::u16string> EntryNamesOf(const Api& f, CapsDBObject* object, const char16_t* item) {
    std::vector<std::u16string> names;
    ItemNode* node = f.GetItem(object, item);
    // An unknown item gives an empty list and nothing to release.
    if (node == nullptr) return names;
    for (auto* entry = static_cast<PickOneOptionNode*>(node->typeData); entry;
         entry = entry->next) {
        names.emplace_back(entry->entryName);
    }
    f.ReleaseList(node);
    return names;
}

}  // namespace

TEST_F(HostSessionTest, BuiltInFeaturesComeWithEveryModel) {
    // A host of driver type 2 that offers two display languages.
    host_.SetValue(u"common_scope::DriverType", {2, 0, 0, 0});
    host_.SetListText(kModel, u"De,en");
    CapsDBObject* object =
        api().CreateObject(kModel, &callbacks_, &services_, u"user1", 0, 0, nullptr);
    ASSERT_NE(object, nullptr);

    const auto features = Names(api().GetFeatureNameList(object));
    // These built-in features appear in this order alongside the model's own.
    EXPECT_EQ(Among(features,
                    {u"os_architecture", u"currentmodel", u"modelselection", u"core_modelselection",
                     u"displaylanguage", u"wdpportname", u"btn_webdevicepage"}),
              (std::vector<std::u16string>{u"os_architecture", u"currentmodel", u"modelselection",
                                           u"core_modelselection", u"displaylanguage",
                                           u"wdpportname", u"btn_webdevicepage"}));
    EXPECT_EQ(Among(Names(api().GetAttributeNameList(object)),
                    {u"colorspec", u"usersetting_repository", u"processname_support"}),
              (std::vector<std::u16string>{u"colorspec", u"usersetting_repository",
                                           u"processname_support"}));

    EXPECT_EQ(Take(api().GetItemCurrentValue(object, u"currentmodel")), u"Host Model");
    EXPECT_EQ(EntryNamesOf(api(), object, u"modelselection"),
              (std::vector<std::u16string>{u"auto", u"Host Model"}));
    // The host's "De,en" comes back lowercased, after a leading "system" entry.
    EXPECT_EQ(EntryNamesOf(api(), object, u"displaylanguage"),
              (std::vector<std::u16string>{u"system", u"de", u"en"}));

    // The printer of this host has no address: the button is marked, and
    // setting either feature answers success without changing it.
    ItemNode* button = api().GetItem(object, u"btn_webdevicepage");
    ASSERT_NE(button, nullptr);
    // With no printer address the button is marked by ruleActive, and its value is empty.
    EXPECT_EQ(button->ruleActive, 1u);
    EXPECT_EQ(std::u16string(button->currentValue), u"");
    api().ReleaseList(button);
    // The set answers success, but the read afterwards still shows an empty value.
    EXPECT_EQ(api().SetItemCurrentValue(object, u"wdpportname", u"10.0.0.9", 0), 1);
    EXPECT_EQ(Take(api().GetItemCurrentValue(object, u"wdpportname")), u"");
    api().ReleaseObject(object);

    // The session's own object (driver type unknown) has no driver-type items.
    EXPECT_EQ(api().GetItem(object_, u"displaylanguage"), nullptr);
    EXPECT_EQ(Take(api().GetItemCurrentValue(object_, u"os_architecture")), u"x64");
}
