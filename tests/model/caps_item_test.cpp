/*
 * Tests the shared behaviour of CapsItem through TestItem, a concrete item that accepts every
 * value unless told to refuse and counts how its setter is called. Small builders make conditions,
 * attributes and rule lists, with conditions that hold or fail without needing a model. Cases
 * cover building from category and raw default, constraint evaluation, reset and lock handling,
 * saved values, info snapshots, and the base's answers for operations it leaves to kinds. The
 * archive tests write a fully populated item from RichItem, read it back with ReadCapsItemBase,
 * and feed the reader cut or hand-built byte streams with bad counts.
 */
#include "capsdb/model/caps_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"

#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// A minimal concrete item: takes every value unless told to refuse or made
// read-only, and records how it was asked.
class TestItem : public CapsItem {
public:
    using CapsItem::CapsItem;
    // Blank item used as the target that ReadCapsItemBase fills in the archive tests.
    TestItem() = default;

    // The counters are updated before the refusal check, so a refused call still counts;
    // ResetValue's "refused by the item" case relies on seeing one call.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override {
        ++setCalls;
        lastForce = force;
        // Captured at call time so the lock test can check that RemoveLock forces the default
        // while the lock is still attached.
        lockAttachedDuringSet = GetLock() != nullptr;
        // readOnly_ is the base flag set by SetReadOnly; ForceCurrentValue on a read-only item
        // returns false through this branch.
        if (readOnly_ || refuse) {
            return false;
        }
        currentValue_ = std::move(value);
        return true;
    }
    std::u16string GetTypeName() override { return u"testkind"; }
    // Appends one character at u'0' + dataId, so ids 1 and 3 give "data1" and "data3"; only ids 0
    // to 9 produce a digit.
    std::u16string GetDataValue(std::int32_t dataId) override {
        return u"data" + std::u16string(1, static_cast<char16_t>(u'0' + dataId));
    }

    // Direct access to state that only archives or kinds set.
    void SetDisplayNameForTest(std::u16string name) { displayName_ = std::move(name); }
    void SetReservedNumberForTest(std::int32_t n) { reservedNumber_ = n; }
    // Writes the value without going through SetCurrentValue, so setCalls is untouched; other
    // tests use it to change what a condition on this item sees.
    void SetCurrentForTest(std::u16string value) { currentValue_ = std::move(value); }

    // Number of SetCurrentValue calls, refused ones included.
    int setCalls = 0;
    // Force argument of the last SetCurrentValue call; -1 means the setter was never called.
    int lastForce = -1;
    bool lockAttachedDuringSet = false;
    // When true, SetCurrentValue refuses every value, like a read-only item, without setting the
    // base read-only flag.
    bool refuse = false;
};

// An item whose value is held outside it.
class ExternalItem : public TestItem {
public:
    // Category "plugin" gives kind "plugin"; externalValue_ makes SaveCurrentValue take the value
    // from GetCurrentValue rather than the stored field.
    ExternalItem() : TestItem(u"ext", u"plugin", u"d", false, 0, {}, {}) { externalValue_ = true; }
    // Overwrites the stored value on every call, so any saved "from-outside" can only have come
    // through this override.
    const std::u16string& GetCurrentValue() override {
        currentValue_ = u"from-outside";
        return currentValue_;
    }
};

// Builds a condition "item op rhs" bound to the given model, which may be null.
std::unique_ptr<ConstraintCondition> Condition(CapsModel* model, std::u16string item,
                                               std::u16string op, std::u16string rhs) {
    return std::make_unique<ConstraintCondition>(model, std::move(item), std::move(op),
                                                 std::move(rhs));
}

// A condition that holds (an absent item "is" "nothing") or fails (an absent
// item never equals anything).
std::unique_ptr<ConstraintCondition> Holding(CapsModel* model = nullptr) {
    return Condition(model, u"absent_item", u"is", u"nothing");
}
std::unique_ptr<ConstraintCondition> Failing(CapsModel* model = nullptr) {
    return Condition(model, u"absent_item", u"==", u"x");
}

// An empty optional gives an attribute with no value (HasValue false), while an empty string gives
// one whose value is empty; the archive test checks both forms.
XmlAttributeValue Attr(std::optional<std::u16string> text) {
    return text ? XmlAttributeValue(*text) : XmlAttributeValue();
}

// Describes one rule: whether its single condition holds, and the optional fixvalue and hidden
// texts.
struct RuleSpec {
    bool holds;
    std::optional<std::u16string> fixValue;
    std::optional<std::u16string> hidden;
};

// Each rule gets exactly one condition and a null second constructor argument; reading from an
// archive later sets that argument to the host services passed in.
RuleList MakeRules(const std::vector<RuleSpec>& specs, CapsModel* model = nullptr) {
    RuleList rules;
    for (const auto& spec : specs) {
        ConditionList conditions;
        conditions.push_back(spec.holds ? Holding(model) : Failing(model));
        rules.push_back(std::make_unique<ConstraintRule>(model, nullptr, Attr(spec.fixValue),
                                                         Attr(spec.hidden), std::move(conditions)));
    }
    return rules;
}

using test::ReadableArchive;

// Only the exact lowercase "plugin" and "option" get their own kinds, and "plugin" is stored under
// category "option"; every other text, empty or differing in case, gives kind "nooption" and is
// stored as given.
TEST(CapsItemConstruction, KindAndCategoryFollowTheCategory) {
    struct Case {
        std::u16string category;
        std::u16string kind;
        std::u16string storedCategory;
    } cases[] = {
        {u"plugin", u"plugin", u"option"},
        {u"option", u"device", u"option"},
        {u"feature", u"nooption", u"feature"},
        {u"attribute", u"nooption", u"attribute"},
        {u"", u"nooption", u""},
        {u"Option", u"nooption", u"Option"},
        {u"Plugin", u"nooption", u"Plugin"},
    };
    for (const auto& c : cases) {
        // Narrowing each UTF-16 unit to char is enough for these ASCII labels.
        SCOPED_TRACE(std::string(c.category.begin(), c.category.end()));
        TestItem item(u"duplex", c.category, u"off", false, 3, {}, {});
        EXPECT_EQ(item.GetKind(), c.kind);
        EXPECT_EQ(item.GetCategory(), c.storedCategory);
    }
}

// A raw default is treated as a macro only when "@" is its first character, and an unknown macro
// name is kept as literal text.
TEST(CapsItemConstruction, DefaultComesFromTheExpandedRawDefault) {
    struct Case {
        std::u16string raw;
        std::u16string expected;
    } cases[] = {
        {u"a4", u"a4"},
        {u"", u""},
        {u"@nosuchmacro", u"@nosuchmacro"},
        {u"custom@refitem", u"custom@refitem"},  // not a macro: "@" is not first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.raw.begin(), c.raw.end()));
        // Built hidden and with priority -1, so the case also shows a negative priority reads as
        // no priority.
        TestItem item(u"papersize", u"feature", c.raw, true, -1, {}, {});
        EXPECT_EQ(item.GetCurrentValue(), c.expected);
        EXPECT_EQ(item.GetDefaultValue(), c.expected);
        EXPECT_EQ(item.GetRawDefaultText(), c.raw);
        EXPECT_TRUE(item.IsHidden());
        EXPECT_TRUE(item.IsHiddenAsLoaded());
        EXPECT_FALSE(item.HasPriority());
        EXPECT_TRUE(item.GetSavedValue().empty());
        EXPECT_EQ(item.GetLock(), nullptr);
        EXPECT_FALSE(item.IsReadOnly());
        EXPECT_FALSE(item.IsExternalValue());
    }
}

// The item's constructor throws std::out_of_range rather than leaving the default empty.
TEST(CapsItemConstruction, ADefaultThatExpandsToNothingCannotBeBuilt) {
    // Without a model or host services these macros expand to no element.
    for (const char16_t* raw : {u"@refitem:papersize", u"@loginname", u"@chapterpages_inputtray"}) {
        // The length comes from char_traits because raw is a bare char16_t pointer.
        SCOPED_TRACE(std::string(raw, raw + std::char_traits<char16_t>::length(raw)));
        EXPECT_THROW(TestItem(u"x", u"feature", raw, false, 0, {}, {}), std::out_of_range);
    }
}

// result is the expected return of EvaluateConstraints, which is true in each case where a value
// gets fixed and false otherwise.
struct EvaluationCase {
    const char* label;
    std::vector<RuleSpec> rules;
    bool hiddenAsLoaded;
    bool result;
    std::u16string value;
    bool ruleActive;
    bool valueFixed;
    bool hidden;
};

// The first holding rule alone decides the fixed value: without a fixvalue it fixes nothing, even
// when a later rule has one. A holding rule's hidden text counts only when it is exactly "yes",
// and the last holding rule with hidden text decides. When no rule holds the item falls back to
// its loaded hidden state.
TEST(CapsItemEvaluateConstraints, FirstHoldingRuleFixesAndEveryHoldingRuleMayHide) {
    const EvaluationCase cases[] = {
        {"one holding rule fixes",
         {{true, u"a3", std::nullopt}},
         false,
         true,
         u"a3",
         true,
         true,
         false},
        {"first holding rule has no fixvalue",
         {{true, std::nullopt, std::nullopt}, {true, u"a3", std::nullopt}},
         false,
         false,
         u"a4",
         true,
         false,
         false},
        {"a failing rule does not count as first",
         {{false, u"a5", std::nullopt}, {true, u"b4", std::nullopt}},
         false,
         true,
         u"b4",
         true,
         true,
         false},
        {"only the first of two fixing rules fixes",
         {{true, u"a3", std::nullopt}, {true, u"b4", std::nullopt}},
         false,
         true,
         u"a3",
         true,
         true,
         false},
        {"last hidden rule decides: shown",
         {{true, std::nullopt, u"yes"}, {true, std::nullopt, u"no"}},
         false,
         false,
         u"a4",
         true,
         false,
         false},
        {"last hidden rule decides: hidden",
         {{true, std::nullopt, u"no"}, {true, std::nullopt, u"yes"}},
         false,
         false,
         u"a4",
         true,
         false,
         true},
        {"hidden text differing in case shows",
         {{true, std::nullopt, u"Yes"}},
         true,
         false,
         u"a4",
         true,
         false,
         false},
        {"a failing rule's hidden text is ignored",
         {{false, std::nullopt, u"yes"}},
         false,
         false,
         u"a4",
         false,
         false,
         false},
        {"no rule holds: loaded hidden state",
         {{false, u"a3", u"no"}},
         true,
         false,
         u"a4",
         false,
         false,
         true},
        {"fixvalue that expands to nothing",
         {{true, u"@refitem:nosuchitem", std::nullopt}},
         false,
         false,
         u"a4",
         true,
         false,
         false},
        {"no rules", {}, true, false, u"a4", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case builds a fresh item so rule results and flags do not carry over between cases.
        TestItem item(u"papersize", u"feature", u"a4", c.hiddenAsLoaded, 1, {}, MakeRules(c.rules));
        EXPECT_EQ(item.EvaluateConstraints(), c.result);
        EXPECT_EQ(item.GetCurrentValue(), c.value);
        EXPECT_EQ(item.IsRuleActive(), c.ruleActive);
        EXPECT_EQ(item.IsValueFixed(), c.valueFixed);
        EXPECT_EQ(item.IsHidden(), c.hidden);
        EXPECT_EQ(item.IsHiddenAsLoaded(), c.hiddenAsLoaded);
        // A fixed value is applied directly, never through the setter.
        EXPECT_EQ(item.setCalls, 0);
    }
}

// A hidden state set by one evaluation is not kept: the next evaluation starts again from the
// loaded state, so once the rule stops holding the item shows again.
TEST(CapsItemEvaluateConstraints, StartsEveryEvaluationFromTheLoadedState) {
    CapsModel model;
    // Added to the model so the condition on "slipsheet" can find it by name.
    auto* other = new TestItem(u"slipsheet", u"feature", u"on", false, 0, {}, {});
    model.AddItem(other);
    RuleList rules;
    {
        ConditionList conditions;
        conditions.push_back(Condition(&model, u"slipsheet", u"==", u"on"));
        rules.push_back(
            std::make_unique<ConstraintRule>(&model, nullptr, XmlAttributeValue(u"tray1"),
                                             XmlAttributeValue(u"yes"), std::move(conditions)));
    }
    TestItem item(u"inputtray", u"feature", u"auto", false, 5, {}, std::move(rules));

    // The rule holds while slipsheet is "on", so it fixes "tray1" and hides; Revalidate returns
    // true as EvaluateConstraints does when a value is fixed.
    EXPECT_TRUE(item.Revalidate());
    EXPECT_TRUE(item.IsHidden());
    EXPECT_TRUE(item.IsValueFixed());
    EXPECT_EQ(item.GetCurrentValue(), u"tray1");

    // Changed without the setter, so only the next evaluation sees it.
    other->SetCurrentForTest(u"off");
    EXPECT_FALSE(item.Revalidate());
    EXPECT_FALSE(item.IsHidden());
    EXPECT_FALSE(item.IsRuleActive());
    EXPECT_FALSE(item.IsValueFixed());
    // Without a holding rule the base leaves the value where it is.
    EXPECT_EQ(item.GetCurrentValue(), u"tray1");

    // SetHidden moves the loaded state too.
    item.SetHidden(true);
    // With no holding rule, hidden comes from the loaded state that SetHidden just changed.
    EXPECT_FALSE(item.Revalidate());
    EXPECT_TRUE(item.IsHidden());
}

// Evaluation does not stop at the first holding rule: each rule's last result is updated on every
// call, in both directions.
TEST(CapsItemEvaluateConstraints, EveryRuleIsEvaluatedAfterOneHeld) {
    CapsModel model;
    auto* flag = new TestItem(u"flag", u"feature", u"on", false, 0, {}, {});
    model.AddItem(flag);
    RuleList rules;
    for (int i = 0; i < 2; ++i) {
        ConditionList conditions;
        conditions.push_back(Condition(&model, u"flag", u"==", u"on"));
        rules.push_back(std::make_unique<ConstraintRule>(
            &model, nullptr, XmlAttributeValue(), XmlAttributeValue(), std::move(conditions)));
    }
    TestItem item(u"x", u"feature", u"v", false, 0, {}, std::move(rules));
    item.EvaluateConstraints();
    EXPECT_TRUE(item.GetRules()[0]->GetLastResult());
    EXPECT_TRUE(item.GetRules()[1]->GetLastResult());

    flag->SetCurrentForTest(u"off");
    item.EvaluateConstraints();
    EXPECT_FALSE(item.GetRules()[0]->GetLastResult());
    EXPECT_FALSE(item.GetRules()[1]->GetLastResult());
}

// ResetValue aims at the lock's fixed value when the lock has one, otherwise at the default; when
// the current value already equals the target it skips the setter and returns true, otherwise it
// calls the setter with force 1 and returns its answer.
TEST(CapsItemResetValue, ForcesTheLockOrDefaultValueWhenItDiffers) {
    struct Case {
        const char* label;
        std::u16string current;
        std::optional<FeatureLock> lock;
        bool refuse;
        bool result;
        int setCalls;
        std::u16string value;
    } cases[] = {
        {"already the default", u"a4", std::nullopt, false, true, 0, u"a4"},
        {"default forced", u"a3", std::nullopt, false, true, 1, u"a4"},
        {"refused by the item", u"a3", std::nullopt, true, false, 1, u"a3"},
        {"lock's fixed value forced", u"a4", FeatureLock(true, u"letter", {}), false, true, 1,
         u"letter"},
        {"already the lock's fixed value", u"letter", FeatureLock(true, u"letter", {}), false, true,
         0, u"letter"},
        {"lock without a fixed value: default", u"a3", FeatureLock(false, u"letter", {u"a3"}),
         false, true, 1, u"a4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestItem item(u"papersize", u"feature", u"a4", false, 0, {}, {});
        item.SetCurrentForTest(c.current);
        if (c.lock) {
            // The item gets a copy so each case's lock stays unchanged for the next one.
            ASSERT_TRUE(item.AttachLock(std::make_unique<FeatureLock>(*c.lock)));
        }
        item.refuse = c.refuse;
        EXPECT_EQ(item.ResetValue(), c.result);
        EXPECT_EQ(item.setCalls, c.setCalls);
        if (c.setCalls > 0) {
            EXPECT_EQ(item.lastForce, 1);
        }
        EXPECT_EQ(item.GetCurrentValue(), c.value);
    }
}

// Only one lock can be attached at a time; removing it first forces the default while the lock is
// still attached, then drops it.
TEST(CapsItemLock, AttachTakesOnlyOneLockAndRemoveForcesTheDefaultFirst) {
    TestItem item(u"papersize", u"feature", u"a4", false, 0, {}, {});

    // With no lock, RemoveLock neither calls the setter nor fails.
    item.RemoveLock();  // no lock: nothing happens
    EXPECT_EQ(item.setCalls, 0);

    auto first = std::make_unique<FeatureLock>(true, u"a3", std::vector<std::u16string>{});
    FeatureLock* attached = first.get();
    EXPECT_TRUE(item.AttachLock(std::move(first)));
    EXPECT_EQ(item.GetLock(), attached);

    auto second = std::make_unique<FeatureLock>(true, u"b5", std::vector<std::u16string>{});
    EXPECT_FALSE(item.AttachLock(std::move(second)));
    // AttachLock takes ownership only on success, so a refused lock is still owned by the caller.
    ASSERT_NE(second, nullptr);  // refused: the caller keeps it
    EXPECT_EQ(second->GetFixedValue(), u"b5");
    EXPECT_EQ(item.GetLock(), attached);

    // a3 differs from the default a4, so RemoveLock must call the setter once, with force 1.
    item.SetCurrentForTest(u"a3");
    item.RemoveLock();
    EXPECT_EQ(item.setCalls, 1);
    EXPECT_EQ(item.lastForce, 1);
    EXPECT_TRUE(item.lockAttachedDuringSet);
    EXPECT_EQ(item.GetCurrentValue(), u"a4");
    EXPECT_EQ(item.GetLock(), nullptr);

    // The lock goes even when the item refuses the default.
    ASSERT_TRUE(
        item.AttachLock(std::make_unique<FeatureLock>(true, u"a3", std::vector<std::u16string>{})));
    // A refused default leaves the current value where it was, but the lock is still removed.
    item.refuse = true;
    item.SetCurrentForTest(u"a3");
    item.RemoveLock();
    EXPECT_EQ(item.GetLock(), nullptr);
    EXPECT_EQ(item.GetCurrentValue(), u"a3");
}

// While nothing is saved the info reports the default as the saved value; once saved, later
// changes to the current value do not touch it.
TEST(CapsItemSaveCurrentValue, SavesTheStoredOrTheExternallyHeldValue) {
    TestItem item(u"papersize", u"feature", u"a4", false, 0, {}, {});
    EXPECT_EQ(item.GetItemInfo()->savedValue, u"a4");  // default while nothing is saved
    item.SetCurrentForTest(u"letter");
    item.SaveCurrentValue();
    EXPECT_EQ(item.GetSavedValue(), u"letter");
    item.SetCurrentForTest(u"a3");
    EXPECT_EQ(item.GetItemInfo()->savedValue, u"letter");
    EXPECT_EQ(item.GetFullItemInfo()->savedValue, u"letter");

    ExternalItem external;
    EXPECT_TRUE(external.IsExternalValue());
    // The external item's saved value comes through its GetCurrentValue override.
    external.SaveCurrentValue();
    EXPECT_EQ(external.GetSavedValue(), u"from-outside");
}

// GetItemInfo lists only the rules whose last evaluation held, while GetFullItemInfo always lists
// every rule with its condition texts.
TEST(CapsItemInfo, HeldInfoListsHoldingRulesFullInfoListsAll) {
    CapsModel model;
    auto* duplex = new TestItem(u"duplex", u"feature", u"on", false, 0, {}, {});
    model.AddItem(duplex);
    RuleList rules;
    {
        ConditionList conditions;
        conditions.push_back(Condition(&model, u"duplex", u"==", u"on"));
        rules.push_back(
            std::make_unique<ConstraintRule>(&model, nullptr, XmlAttributeValue(u"@loginname"),
                                             XmlAttributeValue(), std::move(conditions)));
    }
    {
        ConditionList conditions;
        conditions.push_back(Condition(&model, u"duplex", u"==", u"off"));
        rules.push_back(std::make_unique<ConstraintRule>(&model, nullptr, XmlAttributeValue(u"b5"),
                                                         XmlAttributeValue(u"yes"),
                                                         std::move(conditions)));
    }
    TestItem item(u"staple", u"feature", u"none", false, 2, {}, std::move(rules));

    // Before any evaluation nothing has held.
    EXPECT_TRUE(item.GetItemInfo()->rules.empty());
    EXPECT_EQ(item.GetFullItemInfo()->rules.size(), 2u);

    item.EvaluateConstraints();  // "@loginname" without host services: no value to fix
    auto held = item.GetItemInfo();
    EXPECT_EQ(held->name, u"staple");
    EXPECT_EQ(held->currentValue, u"none");
    EXPECT_TRUE(held->ruleActive);
    EXPECT_FALSE(held->valueFixed);
    EXPECT_FALSE(held->hidden);
    // The base info leaves the type fields, entry count, read-only mark and second text unset even
    // though TestItem has a type name.
    EXPECT_TRUE(held->typeName.empty());
    EXPECT_EQ(held->typeData, nullptr);
    EXPECT_EQ(held->entryCount, 0);
    EXPECT_FALSE(held->readOnlyMark);
    EXPECT_TRUE(held->secondText.empty());
    ASSERT_EQ(held->rules.size(), 1u);
    EXPECT_TRUE(held->rules[0]->held);
    // For the same rule the held info gives an empty text, while the full info below keeps the raw
    // "@loginname".
    EXPECT_TRUE(held->rules[0]->text.empty());
    ASSERT_EQ(held->rules[0]->conditions.size(), 1u);
    EXPECT_EQ(held->rules[0]->conditions[0]->itemName, u"duplex");
    EXPECT_EQ(held->rules[0]->conditions[0]->value, u"on");
    EXPECT_EQ(held->rules[0]->conditions[0]->op, u"==");

    auto full = item.GetFullItemInfo();
    ASSERT_EQ(full->rules.size(), 2u);
    EXPECT_TRUE(full->rules[0]->held);
    EXPECT_EQ(full->rules[0]->text, u"@loginname");
    EXPECT_FALSE(full->rules[1]->held);
    EXPECT_EQ(full->rules[1]->text, u"b5");
    ASSERT_EQ(full->rules[1]->conditions.size(), 1u);
    EXPECT_EQ(full->rules[1]->conditions[0]->value, u"off");

    // After an evaluation in which nothing held, the held list is empty.
    duplex->SetCurrentForTest(u"auto");
    item.EvaluateConstraints();
    EXPECT_TRUE(item.GetItemInfo()->rules.empty());
    EXPECT_EQ(item.GetFullItemInfo()->rules.size(), 2u);
}

// Static info and data records are built from the item's data info: static entries keep id, type
// and size with offset -1, and each record takes its value from GetDataValue for the entry's id.
TEST(CapsItemInfo, StaticInfoAndDataItemsCopyTheDataInfoEntries) {
    std::vector<DataInfoEntry> dataInfo = {{1, 12, u"short", 2}, {3, 0, u"char", 64}};
    TestItem item(u"papersize", u"feature", u"a4", false, 0, dataInfo, {});
    item.SetDisplayNameForTest(u"Paper size");

    StaticInfo info;
    // GetStaticInfo fills the object passed in and returns that same object.
    StaticInfo& same = item.GetStaticInfo(info);
    EXPECT_EQ(&same, &info);
    EXPECT_EQ(info.name, u"papersize");
    EXPECT_EQ(info.displayName, u"Paper size");
    EXPECT_EQ(info.typeName, u"testkind");
    EXPECT_EQ(info.entries, nullptr);
    ASSERT_EQ(info.dataInfo.size(), 2u);
    for (std::size_t i = 0; i < dataInfo.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(info.dataInfo[i].id, dataInfo[i].id);
        EXPECT_EQ(info.dataInfo[i].offset, -1);
        EXPECT_EQ(info.dataInfo[i].type, dataInfo[i].type);
        EXPECT_EQ(info.dataInfo[i].size, dataInfo[i].size);
    }
    // The item's own entries keep their offsets.
    EXPECT_EQ(item.GetDataInfoList()[0].offset, 12);

    auto records = item.GetDataItemList();
    ASSERT_EQ(records.size(), 2u);
    // Records carry number -1 in each entry here, whatever the id or offset.
    EXPECT_EQ(records[0].number, -1);
    EXPECT_EQ(records[0].type, u"short");
    EXPECT_EQ(records[0].size, 2);
    EXPECT_EQ(records[0].value, u"data1");
    EXPECT_EQ(records[1].value, u"data3");

    // An item built without data info has no records until SetDataInfoList supplies a list.
    TestItem bare(u"bare", u"feature", u"", false, 0, {}, {});
    EXPECT_TRUE(bare.GetDataItemList().empty());
    EXPECT_FALSE(bare.HasDataInfo());
    bare.SetDataInfoList(dataInfo);
    EXPECT_TRUE(bare.HasDataInfo());
    EXPECT_EQ(bare.GetDataInfoList().size(), 2u);
}

// Copying or assigning StaticInfo gives a new entry list holding the same shared entry records, so
// the copy keeps them after the original list is reset.
TEST(CapsItemInfo, StaticInfoCopiesShareEntryRecords) {
    StaticInfo info;
    info.typeName = u"pickone";
    info.entries = std::make_unique<EntryStaticInfoList>();
    auto entry = std::make_shared<EntryStaticInfo>();
    entry->entryName = u"a4";
    info.entries->push_back(entry);

    StaticInfo copy(info);
    ASSERT_NE(copy.entries, nullptr);
    EXPECT_NE(copy.entries.get(), info.entries.get());
    ASSERT_EQ(copy.entries->size(), 1u);
    EXPECT_EQ((*copy.entries)[0].get(), entry.get());

    StaticInfo assigned;
    assigned = info;
    ASSERT_NE(assigned.entries, nullptr);
    EXPECT_EQ((*assigned.entries)[0].get(), entry.get());
    info.entries.reset();
    EXPECT_EQ((*assigned.entries)[0]->entryName, u"a4");
}

// An item with every field of its archived part set to something other than
// its default.
std::unique_ptr<TestItem> RichItem(CapsModel* model) {
    // Adds duplex only when missing, so the first condition always has an item to read and no
    // duplicate is added.
    if (!model->FindItem(u"duplex")) {
        model->AddItem(new TestItem(u"duplex", u"feature", u"on", false, 0, {}, {}));
    }
    RuleList rules;
    {
        ConditionList conditions;
        // duplex is "on", so this condition holds, and Holding holds too, so the rule fixes "a3"
        // and hides.
        conditions.push_back(Condition(model, u"duplex", u"!=", u"off"));
        conditions.push_back(Holding(model));
        rules.push_back(std::make_unique<ConstraintRule>(model, nullptr, XmlAttributeValue(u"a3"),
                                                         XmlAttributeValue(u"yes"),
                                                         std::move(conditions)));
    }
    // Holds too (no conditions), after the first: it neither fixes nor hides.
    rules.push_back(std::make_unique<ConstraintRule>(model, nullptr, XmlAttributeValue(u""),
                                                     XmlAttributeValue(), ConditionList{}));
    // Category "option" gives kind "device"; the data info entries carry offsets 4 and 9 so the
    // reader's copies can be checked.
    auto item = std::make_unique<TestItem>(
        u"papersize", u"option", u"a4", false, 7,
        std::vector<DataInfoEntry>{{1, 4, u"short", 2}, {2, 9, u"char", 8}}, std::move(rules));
    item->EvaluateConstraints();  // rule flags set, value fixed to a3, hidden
    item->SetDisplayNameForTest(u"Paper");
    item->SetReservedNumberForTest(42);
    // Saved value, read-only flag and lock are set only to show that the archive leaves them out.
    item->SaveCurrentValue();
    item->SetReadOnly();
    item->AttachLock(std::make_unique<FeatureLock>(true, u"a3", std::vector<std::u16string>{}));
    return item;
}

TEST(CapsItemArchive, RoundTripKeepsTheArchivedFields) {
    CapsModel model;
    auto original = RichItem(&model);
    ASSERT_EQ(original->GetCurrentValue(), u"a3");
    ASSERT_TRUE(original->IsHidden());

    BinaryArchive written;
    EXPECT_TRUE(original->Serialize(written));
    // Turns the written bytes into an archive positioned for reading.
    BinaryArchive archive = ReadableArchive(written.Data());

    CapsModel readModel;
    TestItem read;
    HostServices services(u"user1");
    // The model and services passed here end up in the read rules and conditions, replacing those
    // of the writer.
    EXPECT_TRUE(ReadCapsItemBase(archive, read, &readModel, &services));
    EXPECT_EQ(archive.Remaining(), 0u);

    EXPECT_EQ(read.GetPriority(), 7);
    EXPECT_EQ(read.GetName(), u"papersize");
    EXPECT_EQ(read.GetCurrentValue(), u"a3");
    EXPECT_TRUE(read.IsRuleActive());
    EXPECT_TRUE(read.IsValueFixed());
    EXPECT_EQ(read.GetRawDefaultText(), u"a4");
    // Only the raw default is read; the default value is expanded again from it.
    EXPECT_EQ(read.GetDefaultValue(), u"a4");  // recomputed
    EXPECT_EQ(read.GetDisplayName(), u"Paper");
    EXPECT_TRUE(read.IsHidden());
    // Hidden and hidden-as-loaded are stored separately, so the state set by evaluation comes back
    // without changing the loaded state.
    EXPECT_FALSE(read.IsHiddenAsLoaded());
    EXPECT_EQ(read.GetKind(), u"device");
    EXPECT_EQ(read.GetCategory(), u"option");
    EXPECT_EQ(read.GetReservedNumber(), 42);
    ASSERT_EQ(read.GetDataInfoList().size(), 2u);
    EXPECT_EQ(read.GetDataInfoList()[1].id, 2);
    EXPECT_EQ(read.GetDataInfoList()[1].offset, 9);
    EXPECT_EQ(read.GetDataInfoList()[1].type, u"char");
    EXPECT_EQ(read.GetDataInfoList()[1].size, 8);

    ASSERT_EQ(read.GetRules().size(), 2u);
    const ConstraintRule& rule = *read.GetRules()[0];
    EXPECT_EQ(rule.GetModel(), &readModel);
    EXPECT_EQ(rule.GetLoginNames(), &services);
    EXPECT_EQ(rule.GetFixValueAttribute().GetValue(), u"a3");
    EXPECT_TRUE(rule.GetHiddenAttribute().HasValue());
    ASSERT_EQ(rule.GetConditions().size(), 2u);
    EXPECT_EQ(rule.GetConditions()[0]->GetItemName(), u"duplex");
    EXPECT_EQ(rule.GetConditions()[0]->GetModel(), &readModel);
    EXPECT_FALSE(read.GetRules()[1]->GetHiddenAttribute().HasValue());
    EXPECT_TRUE(read.GetRules()[1]->GetFixValueAttribute().HasValue());
    // Each rule's last result is read back, so held info is right without a new evaluation.
    EXPECT_TRUE(read.GetRules()[1]->GetLastResult());

    // Not archived: saved value, read-only flag, lock.
    EXPECT_TRUE(read.GetSavedValue().empty());
    EXPECT_FALSE(read.IsReadOnly());
    EXPECT_EQ(read.GetLock(), nullptr);

    // Written again, the read item gives the same bytes.
    BinaryArchive again;
    // Rewriting gives identical bytes only if every archived field was read into the same place.
    read.Serialize(again);
    EXPECT_EQ(again.Data(), written.Data());
}

// Every prefix of a valid archive reads successfully and never past its limit; fields the bytes do
// not reach keep the values of a blank item.
TEST(CapsItemArchive, CutArchiveKeepsDefaultsForUnreadFields) {
    CapsModel model;
    auto original = RichItem(&model);
    BinaryArchive written;
    original->Serialize(written);
    const std::vector<std::uint8_t>& full = written.Data();

    // Every cut reads without error and without reading past the end.
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE(cut);
        BinaryArchive archive =
            ReadableArchive(std::vector<std::uint8_t>(full.begin(), full.begin() + cut));
        TestItem read;
        EXPECT_TRUE(ReadCapsItemBase(archive, read, &model, nullptr));
        EXPECT_LE(archive.ReadPosition(), archive.ReadLimit());
    }

    // Cut after the priority and the name (4 + 4 + 2 * 9 + 2 bytes).
    const std::size_t afterName = 4 + 4 + 2 * 9 + 2;
    BinaryArchive archive =
        ReadableArchive(std::vector<std::uint8_t>(full.begin(), full.begin() + afterName));
    TestItem read;
    ReadCapsItemBase(archive, read, &model, nullptr);
    EXPECT_EQ(read.GetPriority(), 7);
    EXPECT_EQ(read.GetName(), u"papersize");
    EXPECT_TRUE(read.GetCurrentValue().empty());
    EXPECT_FALSE(read.IsRuleActive());
    EXPECT_TRUE(read.GetKind().empty());
    EXPECT_TRUE(read.GetCategory().empty());
    EXPECT_TRUE(read.GetRules().empty());
    EXPECT_EQ(read.GetReservedNumber(), 0);
}

// The item part up to and including the kind, as a writer would put it.
void WriteHead(BinaryArchive& archive) {
    // Fields in the order the reader expects them: priority, name, current value, two zero bytes,
    // raw default, empty display name, two more zero bytes, and the kind.
    archive.WriteInt32(3);
    archive.WriteString(u"name");
    archive.WriteString(u"cur");
    archive.WriteByte(0);
    archive.WriteByte(0);
    archive.WriteString(u"def");
    archive.WriteString(u"");
    archive.WriteByte(0);
    archive.WriteByte(0);
    archive.WriteString(u"nooption");
}

// A negative data info count reads as none, and a huge count with no bytes behind it is capped at
// kShortArchiveTail entries; entries read from nothing have id 0, offset -1, empty type and size
// -1.
TEST(CapsItemArchive, DataInfoCountsFromDamagedArchives) {
    struct Case {
        const char* label;
        std::int32_t count;
        bool tail;  // category and reserved number follow the count
        std::size_t entries;
    } cases[] = {
        {"count 3, nothing behind", 3, false, 3},
        {"negative count reads as 0", -5, true, 0},
        {"huge count, nothing behind", 0x7fffffff, false,
         static_cast<std::size_t>(kShortArchiveTail)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        BinaryArchive written;
        WriteHead(written);
        written.WriteInt32(c.count);
        // Only the case with a valid count gets the tail, showing that reading goes on correctly
        // after the count.
        if (c.tail) {
            written.WriteInt32(0);  // rules
            written.WriteString(u"feature");
            written.WriteInt32(9);
        }
        BinaryArchive archive = ReadableArchive(written.Data());
        TestItem read;
        EXPECT_TRUE(ReadCapsItemBase(archive, read, nullptr, nullptr));
        EXPECT_EQ(read.GetName(), u"name");
        EXPECT_EQ(read.GetDefaultValue(), u"def");
        ASSERT_EQ(read.GetDataInfoList().size(), c.entries);
        for (const auto& entry : read.GetDataInfoList()) {
            EXPECT_EQ(entry.id, 0);
            EXPECT_EQ(entry.offset, -1);
            EXPECT_TRUE(entry.type.empty());
            EXPECT_EQ(entry.size, -1);
        }
        if (c.tail) {
            EXPECT_EQ(read.GetCategory(), u"feature");
            EXPECT_EQ(read.GetReservedNumber(), 9);
        }
    }
}

// A huge rule count backed by 40 stray bytes makes at most 40 + kShortArchiveTail rules and
// consumes every byte, so the reader neither loops on the count nor stops early.
TEST(CapsItemArchive, HugeRuleCountWithFewBytesStaysBounded) {
    BinaryArchive written;
    WriteHead(written);
    written.WriteInt32(0);           // data info
    written.WriteInt32(0x7fffffff);  // rules
    for (int i = 0; i < 40; ++i) {
        written.WriteByte(0);  // a stray byte per rule: every rule gets some
    }
    BinaryArchive archive = ReadableArchive(written.Data());
    TestItem read;
    EXPECT_TRUE(ReadCapsItemBase(archive, read, nullptr, nullptr));
    EXPECT_LE(read.GetRules().size(), static_cast<std::size_t>(40 + kShortArchiveTail));
    EXPECT_EQ(archive.Remaining(), 0u);
}

// The reader throws std::out_of_range here rather than returning false, as the constructor does
// for such a default.
TEST(CapsItemArchive, DefaultThatExpandsToNothingFailsTheRead) {
    BinaryArchive written;
    written.WriteInt32(0);
    written.WriteString(u"n");
    written.WriteString(u"c");
    written.WriteByte(0);
    written.WriteByte(0);
    // Without a model the reference macro has nothing to expand to.
    written.WriteString(u"@refitem:n");
    BinaryArchive archive = ReadableArchive(written.Data());
    TestItem read;
    EXPECT_THROW(ReadCapsItemBase(archive, read, nullptr, nullptr), std::out_of_range);
}

// Operations the base leaves to kinds give fixed answers: the item is its own base and inner item,
// lookups give empty text, and most setters return false.
TEST(CapsItemBaseAnswers, OperationsWithoutABodyOfTheirOwn) {
    TestItem item(u"x", u"feature", u"d", false, 0, {}, {});
    EXPECT_EQ(item.GetBaseItem(), &item);
    EXPECT_EQ(item.GetInnerItem(), &item);
    EXPECT_TRUE(item.GetValueDisplayName(u"d").empty());
    EXPECT_TRUE(item.GetBaseEntryName(u"d").empty());
    EXPECT_FALSE(item.SetDefaultValue(u"e"));
    EXPECT_EQ(item.GetDefaultValue(), u"d");
    EXPECT_TRUE(item.LinkCustomEntry(u"+a", u"plain", u"A"));
    EXPECT_FALSE(item.IsValidValue(u"d"));
    EXPECT_FALSE(item.SetRequired(true));
    EXPECT_TRUE(item.HasEntryData());
    EXPECT_TRUE(item.IsConversionSynced());
    EXPECT_FALSE(item.MarkConversionSynced());
    EXPECT_EQ(item.GetEntryInfoList(), nullptr);

    std::u16string fixed = u"a4";
    std::vector<std::u16string> allowed = {u"a3"};
    // The base accepts no lock values: it returns false and empties both the fixed value and the
    // allowed list.
    EXPECT_FALSE(item.FilterLockValues(fixed, allowed));
    EXPECT_TRUE(fixed.empty());
    EXPECT_TRUE(allowed.empty());

    // Any negative priority means no priority, while 0 counts as a priority.
    item.SetPriority(-3);
    EXPECT_FALSE(item.HasPriority());
    item.SetPriority(0);
    EXPECT_TRUE(item.HasPriority());

    // ForceCurrentValue goes through SetCurrentValue with force 1; once the item is read-only the
    // setter refuses and the previous value stays.
    EXPECT_TRUE(item.ForceCurrentValue(u"z"));
    EXPECT_EQ(item.lastForce, 1);
    item.SetReadOnly();
    EXPECT_TRUE(item.IsReadOnly());
    EXPECT_FALSE(item.ForceCurrentValue(u"y"));
    EXPECT_EQ(item.GetCurrentValue(), u"z");
}

}  // namespace
}  // namespace capsdb
