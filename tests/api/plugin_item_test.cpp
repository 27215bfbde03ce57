/*
 * Tests the model items that stand for a plug-in's features. CreatePluginItems makes one
 * PluginItem subclass per feature whose type name is exactly pickone, range, string or table. Each
 * item reads its value from the plug-in through the host table on demand. A set is sent through
 * SetFeatureValue only after the set mode, the plug-in's fixed flag, its reported format, the
 * item's read-only state and any attached FeatureLock allow it. The fixture registers one feature
 * of each kind under a single plug-in. Create clears the call log, so Sent shows only what a test
 * causes, and Recreate starts from an empty model.
 */
#include "capsdb/api/plugin_item.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "tests/support/fake_plugin_host.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::FakePluginFeature;
using test::FakePluginHost;
using test::FakePluginOption;
using test::PluginFunction;

// The one plug-in whose features every test registers.
constexpr char16_t kPlugin[] = u"stapler";

// A feature of that type with the fake's default format and flags.
FakePluginFeature Plain(std::u16string name, std::u16string type, std::u16string defaultValue,
                        std::int32_t hidden = 0, std::int32_t resettable = 1) {
    // Only the name, type, default and the two flags are set. Value, priority and format keep the
    // fake's own defaults.
    FakePluginFeature feature;
    feature.name = std::move(name);
    feature.type = std::move(type);
    feature.defaultValue = std::move(defaultValue);
    feature.hidden = hidden;
    feature.resettable = resettable;
    return feature;
}

FakePluginFeature PickOne() {
    FakePluginFeature feature;
    feature.name = u"staple";
    feature.type = u"pickone";
    feature.defaultValue = u"none";
    feature.value = u"none";
    feature.priority = 30;
    // Each option has one data value. "saddle" is flagged unavailable, so a plain set of it is
    // refused while force 1 takes it.
    feature.options = {FakePluginOption{u"none", u"No staple", false, {u"0"}, {}},
                       FakePluginOption{u"corner", u"Corner", false, {u"1"}, {}},
                       FakePluginOption{u"saddle", u"Saddle", true, {u"2"}, {}}};
    return feature;
}

FakePluginFeature Range() {
    FakePluginFeature feature;
    feature.name = u"sheets";
    feature.type = u"range";
    feature.defaultValue = u"10";
    feature.value = u"10";
    feature.priority = 20;
    // Values from 1 to 999 in steps of 1. "1000" lies above the maximum, and "abc", read as 0,
    // lies below the minimum.
    feature.range = PluginRangeFormat{0, 1, 999, 1, 1};
    return feature;
}

FakePluginFeature String() {
    FakePluginFeature feature;
    feature.name = u"label";
    feature.type = u"string";
    feature.defaultValue = u"abc";
    feature.value = u"abc";
    feature.priority = 10;
    // Together with the "alphabet" character type, this gives length limits of 2 to 5 in the cases
    // below. So "a" is too short, "abcdef" too long, and "ab1" has a wrong character.
    feature.string = PluginStringFormat{0, 2, 5, 0, nullptr, 0, 1, 1};
    feature.charType = u"alphabet";
    return feature;
}

FakePluginFeature Table() {
    FakePluginFeature feature;
    feature.name = u"bins";
    feature.type = u"table";
    feature.defaultValue = u"";
    feature.priority = 40;
    // Two columns per row, with 1 to 2 rows allowed. "1;" has too few columns, and three rows are
    // too many.
    feature.columnNames = u"bin:size;";
    feature.minimumRows = 1;
    feature.maximumRows = 2;
    return feature;
}

// One plug-in with a feature of each kind, its items in a model.
class PluginItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The loop takes copies, because AddFeature is fed from temporaries.
        for (FakePluginFeature feature : {PickOne(), Range(), String(), Table()})
            host_.AddFeature(kPlugin, feature);
        record_.name = kPlugin;
        record_.host = host_.Host();
        // Marked initialised, so the item functions are allowed to call the host.
        record_.initialised = true;
    }

    void TearDown() override { EXPECT_EQ(host_.OutstandingRecords(), 0u); }

    void Create() {
        CreatePluginItems(model_.get(), &record_);
        // Clears the calls made during creation, so later checks see only the test's own calls.
        host_.ClearCalls();
    }

    // Items made anew in an empty model.
    void Recreate() {
        // A fresh model, so items made from changed fake features replace nothing left over from
        // before.
        model_ = std::make_unique<CapsModel>();
        Create();
    }

    PluginItem& Item(const std::u16string& name) {
        // Throws instead of returning a null reference, so a missing or non-plug-in item fails
        // only the current test.
        auto* item = dynamic_cast<PluginItem*>(model_->FindItem(name));
        if (item == nullptr) throw std::runtime_error("no plug-in item");
        return *item;
    }

    // A reference into the fake. Changing it changes what the plug-in reports from the next call
    // on.
    FakePluginFeature& Feature(const std::u16string& name) { return host_.Feature(kPlugin, name); }

    // The values sent to the plug-in, in order.
    std::vector<std::string> Sent() const {
        // Each sent value is rendered as "feature=value", for example "staple=corner".
        std::vector<std::string> values;
        for (const auto& call : host_.CallsOf(PluginFunction::kSetFeatureValue))
            values.push_back(WideToUtf8(call.feature) + "=" + WideToUtf8(call.value));
        return values;
    }

    FakePluginHost host_;
    PluginRecord record_;
    std::unique_ptr<CapsModel> model_ = std::make_unique<CapsModel>();
};

TEST_F(PluginItemTest, MakesOneItemPerFeatureOfAnExactTypeName) {
    // "PickOne" and "boolean" are not exact type names, so these two features make no item and the
    // count stays 4.
    host_.AddFeature(kPlugin, Plain(u"upper", u"PickOne", u""));
    host_.AddFeature(kPlugin, Plain(u"other", u"boolean", u""));
    Create();
    ASSERT_EQ(model_->ItemCount(), 4u);
    struct Expected {
        const char16_t* name;
        const char* type;
    };
    for (const Expected& e :
         {Expected{u"staple", "PluginPickOneItem"}, Expected{u"sheets", "PluginRangeItem"},
          Expected{u"label", "PluginStringItem"}, Expected{u"bins", "PluginTableItem"}}) {
        SCOPED_TRACE(WideToUtf8(e.name));
        PluginItem& item = Item(e.name);
        EXPECT_EQ(WideToUtf8(item.GetTypeName()), WideToUtf8(Feature(e.name).type));
        EXPECT_EQ(item.GetCategory(), u"feature");
        // Plug-in items report the kind "nooption", hold their value externally, and carry no
        // display name, data items or data values.
        EXPECT_EQ(item.GetKind(), u"nooption");
        EXPECT_TRUE(item.IsExternalValue());
        EXPECT_EQ(item.GetDefaultValue(), Feature(e.name).defaultValue);
        EXPECT_EQ(item.GetPriority(), Feature(e.name).priority);
        EXPECT_TRUE(item.GetDisplayName().empty());
        EXPECT_TRUE(item.GetDataItemList().empty());
        EXPECT_TRUE(item.GetDataValue(1).empty());
        StaticInfo info;
        // A name placed beforehand shows that GetStaticInfo clears the info it is given rather
        // than leaving stale fields.
        info.name = u"stale";
        EXPECT_TRUE(item.GetStaticInfo(info).name.empty());
        BinaryArchive archive;
        EXPECT_TRUE(item.Serialize(archive));
        // Serialising succeeds but writes nothing, because the value lives in the plug-in.
        EXPECT_TRUE(archive.Data().empty());
    }
    EXPECT_EQ(model_->FindItem(u"upper"), nullptr);
    EXPECT_EQ(model_->FindItem(u"other"), nullptr);
}

// As with the feature list, only a flag value of exactly 1 counts: "a" (1, 1) is hidden and
// resettable, while "b" (2, 2) is neither.
TEST_F(PluginItemTest, HiddenAndResettableFlagsNeedExactlyOne) {
    host_.AddFeature(kPlugin, Plain(u"a", u"range", u"1", 1, 1));
    host_.AddFeature(kPlugin, Plain(u"b", u"range", u"1", 2, 2));
    Create();
    EXPECT_TRUE(Item(u"a").IsHidden());
    EXPECT_TRUE(Item(u"a").IsHiddenAsLoaded());
    EXPECT_TRUE(Item(u"a").IsResettable());
    EXPECT_FALSE(Item(u"b").IsHidden());
    EXPECT_FALSE(Item(u"b").IsResettable());
}

TEST_F(PluginItemTest, AnItemOfATakenNameIsAddedButNotFoundByName) {
    // A storage item already holds the name "staple" before the plug-in items are made.
    model_->AddItem(std::make_unique<StorageItem>(u"staple", u"feature", u"psd"));
    Create();
    // The plug-in item is still added, giving five items. FindItem keeps answering the earlier
    // storage item, but the priority walk sees all four plug-in items.
    EXPECT_EQ(model_->ItemCount(), 5u);
    EXPECT_EQ(model_->FindItem(u"staple")->GetCurrentValue(), u"psd");
    int pluginItems = 0;
    for (CapsItem* item : model_->GetItemsInPriorityOrder())
        pluginItems += dynamic_cast<PluginItem*>(item) != nullptr;
    EXPECT_EQ(pluginItems, 4);
}

TEST_F(PluginItemTest, ValuesAreReadFromThePluginEveryTime) {
    Create();
    PluginItem& item = Item(u"staple");
    Feature(u"staple").value = u"corner";
    // Each value read asks the plug-in again, so a value changed in the fake shows up at once.
    EXPECT_EQ(item.GetEffectiveCurrentValue(), u"corner");
    Feature(u"staple").value = u"saddle";
    EXPECT_EQ(item.GetCurrentValue(), u"saddle");
    // The answer is also what the item's own snapshot reports.
    Feature(u"staple").value = u"none";
    // The full info is the snapshot from the previous read and asks nothing new. It still says
    // "saddle", and only two requests and two frees were made.
    EXPECT_EQ(item.GetFullItemInfo()->currentValue, u"saddle");
    EXPECT_EQ(host_.CallsOf(PluginFunction::kGetFeatureInfo).size(), 2u);
    EXPECT_EQ(host_.CallsOf(PluginFunction::kFreeData).size(), 2u);
}

// Every set mode of every kind: whether the value was taken and what
// reached the plug-in.
TEST_F(PluginItemTest, SetsFollowTheModeAndTheFormatThePluginReports) {
    // force is the set mode from 0 to 3. fixed is the plug-in's fixed flag during the case. taken
    // is the expected answer.
    struct Case {
        const char* label;
        const char16_t* item;
        std::u16string value;
        std::int32_t force;
        int fixed;
        bool taken;
        const char* sent;  // null: nothing sent
    };
    // Worked outcomes from the cases below. "12abc" passes the range check through its leading 12
    // but is sent as given. "Corner" is a display name, not an entry name, and is refused. A fixed
    // range takes mode 2, while a fixed string refuses mode 2 yet takes mode 1. Mode 2 cuts
    // "abcdef" to the maximum length 5, giving "abcde", but cannot rescue a wrong character or a
    // too-short text.
    const Case cases[] = {
        {"pick-one available", u"staple", u"corner", 0, 0, true, "staple=corner"},
        {"pick-one unavailable, force 0", u"staple", u"saddle", 0, 0, false, nullptr},
        {"pick-one unavailable, force 1", u"staple", u"saddle", 1, 0, true, "staple=saddle"},
        {"pick-one unknown, force 1", u"staple", u"Corner", 1, 0, false, nullptr},
        {"pick-one fixed, force 0", u"staple", u"corner", 0, 1, false, nullptr},
        {"pick-one fixed, force 1", u"staple", u"corner", 1, 1, true, "staple=corner"},
        {"range digits then letters", u"sheets", u"12abc", 0, 0, true, "sheets=12abc"},
        {"range letters read as 0", u"sheets", u"abc", 1, 0, false, nullptr},
        {"range above the maximum", u"sheets", u"1000", 1, 0, false, nullptr},
        {"range beyond 32 bits", u"sheets", u"4294967297", 1, 0, false, nullptr},
        {"range fixed, force 0", u"sheets", u"5", 0, 1, false, nullptr},
        {"range fixed, force 2", u"sheets", u"5", 2, 1, true, "sheets=5"},
        {"string fits", u"label", u"abcd", 0, 0, true, "label=abcd"},
        {"string wrong characters", u"label", u"ab1", 1, 0, false, nullptr},
        {"string too long, mode 1", u"label", u"abcdef", 1, 0, false, nullptr},
        {"string too long, mode 2 is cut", u"label", u"abcdef", 2, 0, true, "label=abcde"},
        {"string too short, mode 2", u"label", u"a", 2, 0, false, nullptr},
        {"string wrong characters, mode 2", u"label", u"abcde1", 2, 0, false, nullptr},
        {"string fixed, mode 2", u"label", u"abcdef", 2, 1, false, nullptr},
        {"string fixed, mode 1", u"label", u"abcd", 1, 1, true, "label=abcd"},
        {"string mode 3", u"label", u"abcd", 3, 0, false, nullptr},
        {"table fits", u"bins", u"1:a4;2:a3;", 0, 0, true, "bins=1:a4;2:a3;"},
        {"table too many rows", u"bins", u"1:a;2:b;3:c;", 1, 0, false, nullptr},
        {"table wrong column count", u"bins", u"1;", 1, 0, false, nullptr},
        {"table fixed, force 0", u"bins", u"1:a;", 0, 1, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_.ClearCalls();
        // The fixed flag is set before the items are recreated and cleared afterwards, so only
        // this case sees it.
        Feature(c.item).fixed = c.fixed;
        Recreate();
        EXPECT_EQ(Item(c.item).SetCurrentValue(c.value, c.force), c.taken);
        if (c.sent == nullptr) {
            EXPECT_TRUE(Sent().empty());
        } else {
            EXPECT_EQ(Sent(), std::vector<std::string>{c.sent});
        }
        Feature(c.item).fixed = 0;
    }
}

TEST_F(PluginItemTest, ThePluginsRefusalIsTheAnswerAndNothingIsKept) {
    Create();
    // The fake answers the next two sends with 0 and then 2. Both count as refusals, even in mode
    // 1. The third send gets the fake's usual answer and is taken.
    Feature(u"staple").setAnswers = {0, 2};
    EXPECT_FALSE(Item(u"staple").SetCurrentValue(u"corner", 0));
    EXPECT_FALSE(Item(u"staple").SetCurrentValue(u"corner", 1));
    EXPECT_TRUE(Item(u"staple").SetCurrentValue(u"corner", 0));
    EXPECT_EQ(Sent().size(), 3u);
    EXPECT_EQ(Item(u"staple").GetCurrentValue(), u"corner");
}

TEST_F(PluginItemTest, ReadOnlyRefusesSetsButNotApplyValue) {
    Create();
    // Read-only stops every SetCurrentValue, even in mode 1, before anything is sent.
    for (const char16_t* name : {u"staple", u"sheets", u"label", u"bins"}) Item(name).SetReadOnly();
    EXPECT_FALSE(Item(u"staple").SetCurrentValue(u"corner", 1));
    EXPECT_FALSE(Item(u"sheets").SetCurrentValue(u"5", 1));
    EXPECT_FALSE(Item(u"label").SetCurrentValue(u"abcd", 1));
    EXPECT_FALSE(Item(u"bins").SetCurrentValue(u"1:a;", 1));
    EXPECT_TRUE(Sent().empty());
    // ApplyValue in mode 0 bypasses the read-only state and still sends.
    EXPECT_TRUE(Item(u"staple").ApplyValue(u"corner", 0));
    EXPECT_EQ(Sent(), std::vector<std::string>{"staple=corner"});
}

TEST_F(PluginItemTest, PickOneLockBarsValuesAndIsAppliedAtRevalidation) {
    Create();
    PluginItem& item = Item(u"staple");
    // The lock fixes "corner" with no other allowed values, so a set of "none" is refused even in
    // mode 1 and nothing reaches the plug-in.
    ASSERT_TRUE(item.AttachLock(
        std::make_unique<FeatureLock>(true, u"corner", std::vector<std::u16string>{})));
    EXPECT_FALSE(item.SetCurrentValue(u"none", 1));
    EXPECT_TRUE(Sent().empty());

    // Revalidation first asks the plug-in with code 0. Because it is not handled, the lock's value
    // is then sent.
    item.Revalidate();
    EXPECT_EQ(Sent(), std::vector<std::string>{"staple=corner"});
    ASSERT_EQ(host_.CallsOf(PluginFunction::kRevalidateFeature).size(), 1u);
    EXPECT_EQ(host_.CallsOf(PluginFunction::kRevalidateFeature)[0].code, 0);

    // A plug-in that handles the revalidation keeps the lock from applying.
    host_.ClearCalls();
    Feature(u"staple").value = u"none";
    // When the plug-in reports the revalidation as handled, the lock's value is not sent.
    Feature(u"staple").revalidateHandled = true;
    item.Revalidate();
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(host_.CallsOf(PluginFunction::kRevalidateFeature).size(), 1u);
}

TEST_F(PluginItemTest, PickOneLockReachesThePluginThroughApplyValueInModeZero) {
    Create();
    PluginItem& item = Item(u"staple");
    // Read-only does not stop ApplyToItem, which goes through ApplyValue.
    item.SetReadOnly();
    FeatureLock lock(true, u"saddle", {u"corner"});
    ASSERT_TRUE(item.AttachLock(std::make_unique<FeatureLock>(lock)));
    // "saddle" is unavailable: mode 0 refuses it; the allowed value follows.
    EXPECT_TRUE(lock.ApplyToItem(&item));
    EXPECT_EQ(Sent(), std::vector<std::string>{"staple=corner"});
}

TEST_F(PluginItemTest, StringLockRefusesEverySetAndStillSetsItsValueInModeOne) {
    Create();
    PluginItem& item = Item(u"label");
    FeatureLock lock(true, u"lockd", {});
    ASSERT_TRUE(item.AttachLock(std::make_unique<FeatureLock>(lock)));
    // A locked string refuses every set mode.
    for (std::int32_t mode : {0, 1, 2}) EXPECT_FALSE(item.SetCurrentValue(u"abcd", mode));
    EXPECT_TRUE(Sent().empty());
    // Mode 1 ignores the plug-in's fixed flag, so the lock's value arrives.
    Feature(u"label").fixed = 1;
    lock.ApplyToItem(&item);
    EXPECT_EQ(Sent(), std::vector<std::string>{"label=lockd"});
    // The item info marks the locked item as read-only.
    EXPECT_TRUE(item.GetItemInfo()->readOnlyMark);
}

TEST_F(PluginItemTest, LockValuesAreFilteredByWhatThePluginAllows) {
    Create();
    std::u16string fixed = u"saddle";
    std::vector<std::u16string> allowed{u"corner", u"gone", u"none"};
    // "saddle" is an entry, even though unavailable, so the fixed value stays and the allowed list
    // is cleared.
    EXPECT_TRUE(Item(u"staple").FilterLockValues(fixed, allowed));
    EXPECT_EQ(fixed, u"saddle");
    EXPECT_TRUE(allowed.empty());

    fixed = u"gone";
    allowed = {u"corner", u"gone", u"none"};
    // "gone" is no entry, so the fixed value is emptied and the allowed list keeps only real
    // entries.
    EXPECT_TRUE(Item(u"staple").FilterLockValues(fixed, allowed));
    EXPECT_TRUE(fixed.empty());
    EXPECT_EQ(allowed, (std::vector<std::u16string>{u"corner", u"none"}));

    fixed = u"gone";
    allowed = {u"other"};
    // With nothing valid left in either the fixed value or the allowed list, the filter fails.
    EXPECT_FALSE(Item(u"staple").FilterLockValues(fixed, allowed));

    fixed = u"abcd";
    allowed = {u"x"};
    // A string fixed value that fits is kept and the allowed list is dropped. "abcdefg" exceeds
    // the length 5, so the filter fails and leaves the text as it was.
    EXPECT_TRUE(Item(u"label").FilterLockValues(fixed, allowed));
    EXPECT_TRUE(allowed.empty());
    fixed = u"abcdefg";
    EXPECT_FALSE(Item(u"label").FilterLockValues(fixed, allowed));
    EXPECT_EQ(fixed, u"abcdefg");
    // Range and table items keep no lock.
    fixed = u"5";
    EXPECT_FALSE(Item(u"sheets").FilterLockValues(fixed, allowed));
}

TEST_F(PluginItemTest, ResetSendsTheDefaultWhenResettableAndAllowed) {
    Create();
    Feature(u"staple").fixed = 1;
    // A reset sends the default even though the plug-in reports the feature as fixed.
    EXPECT_TRUE(Item(u"staple").ResetValue());
    EXPECT_EQ(Sent(), std::vector<std::string>{"staple=none"});

    host_.ClearCalls();
    Feature(u"staple").setAnswers = {0};
    // The plug-in's answer of 0 makes the reset fail, even though the default was sent.
    EXPECT_FALSE(Item(u"staple").ResetValue());
    EXPECT_EQ(Sent().size(), 1u);

    // A lock's fixed value plays no part.
    host_.ClearCalls();
    Item(u"staple").AttachLock(
        std::make_unique<FeatureLock>(true, u"corner", std::vector<std::u16string>{}));
    // The reset still sends the default "none" rather than the lock's "corner".
    EXPECT_TRUE(Item(u"staple").ResetValue());
    EXPECT_EQ(Sent(), std::vector<std::string>{"staple=none"});
}

TEST_F(PluginItemTest, ResetOfANonResettableOrUnlistedDefaultSendsNothing) {
    host_.AddFeature(kPlugin, Plain(u"fixedset", u"range", u"5", 0, 0));
    host_.AddFeature(kPlugin, Plain(u"odd", u"range", u"5000"));
    Create();
    // "fixedset" has resettable 0, and "odd" has a default the plug-in's format does not allow.
    // Both resets fail without sending anything.
    EXPECT_FALSE(Item(u"fixedset").ResetValue());
    EXPECT_FALSE(Item(u"odd").ResetValue());
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PluginItemTest, SetDefaultValueNeedsASettableValueAndIgnoresTheAnswer) {
    Create();
    PluginItem& item = Item(u"sheets");
    Feature(u"sheets").setAnswers = {0};
    // The default is stored and sent, and the plug-in's answer of 0 is ignored.
    EXPECT_TRUE(item.SetDefaultValue(u"7"));
    EXPECT_EQ(item.GetDefaultValue(), u"7");
    EXPECT_EQ(Sent(), std::vector<std::string>{"sheets=7"});

    host_.ClearCalls();
    Feature(u"sheets").fixed = 1;
    // A fixed feature refuses the new default. The stored default stays "7" and nothing is sent.
    EXPECT_FALSE(item.SetDefaultValue(u"8"));
    EXPECT_EQ(item.GetDefaultValue(), u"7");
    EXPECT_TRUE(Sent().empty());
}

TEST_F(PluginItemTest, ItemInfoIsThePluginsWithTheItemsSavedValueAndLock) {
    host_.Feature(kPlugin, u"staple").fixed = 1;
    host_.Feature(kPlugin, u"staple").infoHidden = 1;
    Create();
    PluginItem& item = Item(u"staple");
    std::shared_ptr<ItemInfo> info = item.GetItemInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, u"staple");
    // The saved value comes from the item, not the plug-in. At creation it is the plug-in's value,
    // "none".
    EXPECT_EQ(info->savedValue, u"none");
    EXPECT_TRUE(info->ruleActive);
    EXPECT_TRUE(info->hidden);
    EXPECT_EQ(info->entryCount, 3);

    Feature(u"staple").value = u"corner";
    // Saves the plug-in's current "corner" as the item's saved value.
    item.SaveCurrentValue();
    ASSERT_TRUE(item.AttachLock(
        std::make_unique<FeatureLock>(true, u"saddle", std::vector<std::u16string>{})));
    info = item.GetItemInfo();
    EXPECT_EQ(info->savedValue, u"corner");
    const auto* entries = info->TypeDataAs<EntryInfoList>();
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->entries.size(), 3u);
    // Under a lock fixing "saddle", only the current value and the fixed value stay unlocked.
    EXPECT_TRUE(entries->entries[0]->locked);   // none
    EXPECT_FALSE(entries->entries[1]->locked);  // corner, the current value
    EXPECT_FALSE(entries->entries[2]->locked);  // saddle, the fixed value

    EXPECT_EQ(item.GetValueDisplayName(u"corner"), u"Corner");
    // Display names are looked up by entry name only, so asking with a display text gives an empty
    // answer.
    EXPECT_EQ(item.GetValueDisplayName(u"Corner"), u"");
    EXPECT_TRUE(item.IsValidValue(u"saddle"));
    EXPECT_FALSE(item.IsValidValue(u"gone"));
}

// A host that answers no record, no format or null texts allows nothing and
// crashes nothing.
TEST_F(PluginItemTest, MissingHostRecordsAllowNoValue) {
    // Each case spoils one feature so that the host gives it no information record, no format, or
    // a type other than the item's own.
    struct Case {
        const char* label;
        void (*spoil)(FakePluginFeature&);
    };
    const Case cases[] = {
        {"no information", [](FakePluginFeature& f) { f.noInfo = true; }},
        {"no format", [](FakePluginFeature& f) { f.noFormat = true; }},
        {"another type", [](FakePluginFeature& f) { f.reportedType = u"range"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const char16_t* name : {u"staple", u"sheets", u"label", u"bins"}) {
            FakePluginFeature& feature = Feature(name);
            // The copy is restored at the end of each pass, so only one feature is spoiled at a
            // time.
            const FakePluginFeature saved = feature;
            c.spoil(feature);
            // Makes sure the reported type really differs. For "sheets", whose own type is already
            // "range", the "another type" case switches it to "table".
            if (feature.reportedType == feature.type) feature.reportedType = u"table";
            Recreate();
            // With no usable record, every set and check fails, in both mode 1 and mode 2, and
            // nothing is sent.
            EXPECT_FALSE(Item(name).SetCurrentValue(u"1", 1));
            EXPECT_FALSE(Item(name).SetCurrentValue(u"1", 2));
            EXPECT_FALSE(Item(name).IsValueAllowed(u"none"));
            EXPECT_TRUE(Item(name).GetValueDisplayName(u"none").empty());
            EXPECT_TRUE(Sent().empty());
            feature = saved;
        }
    }
}

TEST_F(PluginItemTest, NullTextsReadAsEmpty) {
    FakePluginFeature feature = Range();
    feature.name = u"blank";
    host_.AddFeature(u"quiet", feature);
    // Registered under its own plug-in, so this feature's null texts do not affect the fixture's
    // plug-in.
    host_.Feature(u"quiet", u"blank").nullTexts = true;
    PluginRecord quiet{u"quiet", host_.Host(), true};
    CreatePluginItems(model_.get(), &quiet);
    // The feature's name and type are null too: an unnamed, untyped feature
    // makes no item.
    EXPECT_EQ(model_->ItemCount(), 0u);
    // A null value text reads as empty. The information record still arrives, with an empty type
    // and no type data.
    EXPECT_EQ(GetPluginValueText(quiet, u"blank"), u"");
    std::shared_ptr<ItemInfo> info = GetPluginItemInfo(quiet, u"blank");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->typeName, u"");
    EXPECT_EQ(info->typeData, nullptr);
}

// A plug-in may change its value between two walks without any call on the
// model; an item whose rules read it is revalidated at every walk all the
// same, also once the model's other items are passed over as settled.
TEST_F(PluginItemTest, ItemsReadingAPluginValueFollowItAtEveryWalk) {
    Create();
    // A pick-one item "paper" whose rule picks "letter" while the plug-in's "staple" is "corner",
    // and otherwise stays at "a4".
    auto paper = test::MakePickOneItem(
        model_.get(), {.name = u"paper",
                       .rawDefault = u"a4",
                       .rules = {test::WhenItemIs(u"staple", u"corner", u"letter")},
                       .entries = test::Named({u"a4", u"letter"})});
    PickOneItem* watched = paper.get();
    model_->AddItem(std::move(paper));
    // Three walks let the model settle, so the fourth walk runs with the other items treated as
    // settled.
    for (int walk = 0; walk < 3; ++walk) model_->RevalidateAll();
    ASSERT_EQ(watched->GetCurrentValue(), u"a4");

    // Only the fake changes here. No call reaches the model before the walk that must notice it.
    Feature(u"staple").value = u"corner";
    model_->RevalidateAll();
    EXPECT_EQ(watched->GetCurrentValue(), u"letter");
}

}  // namespace
}  // namespace capsdb
