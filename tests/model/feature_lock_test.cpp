/*
 * Tests a feature lock: which values it allows, how it applies itself to an item, how it reaches
 * the innermost item behind filters, and how it marks item snapshots. ItemDouble stands in for an
 * item and records each set attempt, while FilterDouble wraps another item, forwards lookups to it
 * and fails the test if it is set directly. Pick-one items try the current value, then the fixed
 * value, then the allowed values; string items are forced; other kinds are left alone. Real
 * pick-one and string items, made read-only before AttachLock, check that the lock still sets
 * them.
 */
#include "capsdb/model/feature_lock.h"

#include <gtest/gtest.h>

#include <set>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/item_records.h"
#include "capsdb/model/string_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// One recorded call to SetCurrentValue; operator== lets EXPECT_EQ compare whole call lists, and
// operator<< prints them when a check fails.
struct SetCall {
    std::u16string value;
    std::int32_t force;
    bool operator==(const SetCall& other) const {
        return value == other.value && force == other.force;
    }
};

// Copies each UTF-16 unit into a char, so only ASCII values print as written.
std::ostream& operator<<(std::ostream& out, const SetCall& call) {
    return out << "{" << std::string(call.value.begin(), call.value.end()) << ", " << call.force
               << "}";
}

// An item of a given type name that offers a set of values; values in
// `unavailable` are taken only with force 1. It records every set. Like a
// plug-in item it holds its value outside, so a lock sets it through its
// own setter whatever its class; HoldValueInside makes it an item of an
// unknown class that only reports the type name.
class ItemDouble : public CapsItem {
public:
    ItemDouble(std::u16string typeName, std::u16string current, std::set<std::u16string> offered,
               std::set<std::u16string> unavailable = {})
        : CapsItem(u"papersize", u"feature", std::move(current), false, 0, {}, {}),
          typeName_(std::move(typeName)),
          offered_(std::move(offered)),
          unavailable_(std::move(unavailable)) {
        // Every double starts with its value held outside; HoldValueInside is what clears the flag
        // in the shown code.
        externalValue_ = true;
    }
    void HoldValueInside() { externalValue_ = false; }

    // The call is recorded before the checks, so refused attempts appear in calls too. A value not
    // offered is always refused, and an unavailable one is refused unless force is exactly 1.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override {
        calls.push_back({value, force});
        if (!offered_.count(value) || (force != 1 && unavailable_.count(value))) {
            return false;
        }
        currentValue_ = std::move(value);
        return true;
    }
    std::u16string GetTypeName() override { return typeName_; }
    std::u16string GetDataValue(std::int32_t) override { return {}; }

    // Public so that tests can read it and clear it between steps.
    std::vector<SetCall> calls;

private:
    std::u16string typeName_;
    std::set<std::u16string> offered_;
    std::set<std::u16string> unavailable_;
};

// A filter in front of an item: answers its type name, takes no value
// itself.
class FilterDouble : public CapsItem {
public:
    explicit FilterDouble(CapsItem* inner)
        : CapsItem(inner->GetName(), u"", u"", true, 0, {}, {}), inner_(inner) {}
    // Forwards to the inner item's base, so a chain of filters resolves to the innermost item.
    CapsItem* GetBaseItem() override { return inner_->GetBaseItem(); }
    CapsItem* GetInnerItem() override { return inner_; }
    const std::u16string& GetCurrentValue() override { return inner_->GetCurrentValue(); }
    // ADD_FAILURE marks the test failed without stopping it, and the false answer lets the lock's
    // result be checked as well.
    bool SetCurrentValue(std::u16string, std::int32_t) override {
        ADD_FAILURE() << "the lock must set the innermost item";
        return false;
    }
    std::u16string GetTypeName() override { return inner_->GetTypeName(); }
    std::u16string GetDataValue(std::int32_t) override { return {}; }

private:
    CapsItem* inner_;
};

// Matching is exact, so case and a trailing blank both count as a different value. The fixed value
// is allowed even when the flag is false, which is why an empty value passes against an empty
// fixed value.
TEST(FeatureLockAllows, FixedValueOrAnAllowedValueExactly) {
    struct Case {
        const char* label;
        FeatureLock lock;
        std::u16string value;
        bool allowed;
    } cases[] = {
        {"fixed value", FeatureLock(true, u"a3", {}), u"a3", true},
        {"fixed value without the flag", FeatureLock(false, u"a3", {}), u"a3", true},
        {"allowed value", FeatureLock(false, u"", {u"a4", u"letter"}), u"letter", true},
        {"empty value, empty fixed value", FeatureLock(false, u"", {u"a4"}), u"", true},
        {"other value", FeatureLock(true, u"a3", {u"a4"}), u"b5", false},
        {"case differs", FeatureLock(true, u"a3", {u"a4"}), u"A4", false},
        {"trailing blank", FeatureLock(true, u"a3", {}), u"a3 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.lock.Allows(c.value), c.allowed);
    }
}

// The calls show the order of attempts, each made with force 0. In the fourth case the empty fixed
// text is still tried first, b5 is then refused as unavailable, and a4 is taken, so letter is
// never tried. When nothing is accepted, the item keeps a3 and the answer is false. A duplicated
// allowed value is not collapsed.
TEST(FeatureLockApplyToItem, PickOneKeepsAnAllowedCurrentValueElseFixedElseFirstAccepted) {
    struct Case {
        const char* label;
        FeatureLock lock;
        std::u16string current;
        std::set<std::u16string> unavailable;
        bool result;
        std::vector<SetCall> calls;
        std::u16string value;
    } cases[] = {
        {"allowed current value is kept",
         FeatureLock(true, u"a3", {u"a4", u"letter"}),
         u"letter",
         {},
         true,
         {{u"letter", 0}},
         u"letter"},
        {"current value not allowed: fixed value",
         FeatureLock(true, u"a3", {}),
         u"letter",
         {},
         true,
         {{u"a3", 0}},
         u"a3"},
        {"unavailable current value: fixed value",
         FeatureLock(true, u"a3", {u"letter"}),
         u"letter",
         {u"letter"},
         true,
         {{u"letter", 0}, {u"a3", 0}},
         u"a3"},
        {"no fixed value: the empty text, then allowed values in order",
         FeatureLock(false, u"", {u"b5", u"a4", u"letter"}),
         u"a3",
         {u"b5"},
         true,
         {{u"", 0}, {u"b5", 0}, {u"a4", 0}},
         u"a4"},
        {"nothing accepted",
         FeatureLock(true, u"tabloid", {u"b5"}),
         u"a3",
         {u"b5"},
         false,
         {{u"tabloid", 0}, {u"b5", 0}},
         u"a3"},
        {"an allowed value listed twice is set twice",
         FeatureLock(false, u"", {u"a4", u"a4"}),
         u"a4",
         {},
         true,
         {{u"a4", 0}, {u"a4", 0}},
         u"a4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All four sizes are offered, so only the unavailable set decides which attempts are
        // refused.
        ItemDouble item(u"pickone", c.current, {u"a3", u"a4", u"letter", u"b5"}, c.unavailable);
        EXPECT_EQ(c.lock.ApplyToItem(&item), c.result);
        EXPECT_EQ(item.calls, c.calls);
        EXPECT_EQ(item.GetCurrentValue(), c.value);
    }
}

// Type names are matched case-sensitively: PickOne is not treated as pickone. The other doubles
// still hold their value outside, yet they get no set call.
TEST(FeatureLockApplyToItem, StringIsForcedAndAnswersFalseOtherKindsUntouched) {
    FeatureLock lock(true, u"user1", {});

    // A string item takes the value through its own checked setter; an item
    // that only calls itself "string" is not one and is left alone.
    ItemDouble text(u"string", u"", {u"user1"});
    text.HoldValueInside();
    EXPECT_FALSE(lock.ApplyToItem(&text));
    EXPECT_FALSE(lock.SetItemValue(&text, u"user1", 1));
    EXPECT_TRUE(text.calls.empty());
    EXPECT_EQ(text.GetCurrentValue(), u"");

    for (const char16_t* type : {u"range", u"table", u"feature", u"PickOne"}) {
        SCOPED_TRACE(std::string(type, type + std::char_traits<char16_t>::length(type)));
        ItemDouble other(type, u"1", {u"user1"});
        EXPECT_FALSE(lock.ApplyToItem(&other));
        EXPECT_FALSE(lock.SetItemValue(&other, u"user1", 1));
        EXPECT_TRUE(other.calls.empty());
    }
    // A null item gets false from both calls rather than a crash.
    EXPECT_FALSE(lock.ApplyToItem(nullptr));
    EXPECT_FALSE(lock.SetItemValue(nullptr, u"user1", 0));
}

// An item of an unknown class that names a known type is not set, either directly or through a
// filter, even with force 1.
TEST(FeatureLockApplyToItem, ItemsOfOtherClassesNamingAKnownTypeAreNotSet) {
    FeatureLock lock(true, u"user1", {u"a4"});
    for (const char16_t* type : {u"string", u"pickone"}) {
        SCOPED_TRACE(std::string(type, type + std::char_traits<char16_t>::length(type)));
        ItemDouble other(type, u"a4", {u"user1", u"a4"});
        other.HoldValueInside();
        FilterDouble filter(&other);
        EXPECT_FALSE(lock.ApplyToItem(&other));
        EXPECT_FALSE(lock.ApplyToItem(&filter));
        EXPECT_FALSE(lock.SetItemValue(&other, u"user1", 1));
        EXPECT_TRUE(other.calls.empty());
        EXPECT_EQ(other.GetCurrentValue(), u"a4");
    }
}

// SetItemValue passes through two stacked filters to the real item, where FilterDouble's own
// setter would fail the test.
TEST(FeatureLockSetItemValue, ReachesTheInnermostItemPastFilters) {
    ItemDouble item(u"pickone", u"a4", {u"a3", u"a4"}, {u"a3"});
    FilterDouble inner(&item);
    FilterDouble outer(&inner);
    FeatureLock lock(true, u"a3", {});

    // a3 is unavailable, so force 0 is refused; force 1 then succeeds.
    EXPECT_FALSE(lock.SetItemValue(&outer, u"a3", 0));  // unavailable without force
    EXPECT_TRUE(lock.SetItemValue(&outer, u"a3", 1));
    EXPECT_EQ(item.calls, (std::vector<SetCall>{{u"a3", 0}, {u"a3", 1}}));
    EXPECT_EQ(item.GetCurrentValue(), u"a3");

    // Through the filters the lock's own fallbacks run on the real item:
    // a3 is unavailable, so the allowed a4 is taken.
    FeatureLock withAllowed(true, u"a3", {u"a4"});
    // Cleared so that only ApplyToItem's attempts are compared.
    item.calls.clear();
    EXPECT_TRUE(withAllowed.ApplyToItem(&outer));
    EXPECT_EQ(item.calls, (std::vector<SetCall>{{u"a3", 0}, {u"a4", 0}}));
    EXPECT_EQ(item.GetCurrentValue(), u"a4");
}

// Builds a pick-one snapshot with the read-only mark set and every entry locked, so each change
// made by MarkItemInfo shows up as a cleared flag; entryCount is kept equal to the list length.
std::shared_ptr<ItemInfo> PickOneInfo(std::u16string current,
                                      std::vector<std::u16string> entryNames) {
    auto info = std::make_shared<ItemInfo>();
    info->typeName = u"pickone";
    info->currentValue = std::move(current);
    info->readOnlyMark = true;
    auto entries = std::make_unique<EntryInfoList>();
    for (auto& name : entryNames) {
        auto entry = std::make_shared<EntryInfo>();
        entry->entryName = std::move(name);
        entry->locked = true;
        entries->entries.push_back(entry);
    }
    info->entryCount = static_cast<std::int32_t>(entries->entries.size());
    info->typeData = std::move(entries);
    return info;
}

// An empty type-data record: the snapshot has type data, but not an entry list.
struct LimitRecord : ItemTypeData {};

// a4 (allowed), letter (current) and a3 (fixed) are unlocked; b5 and A4 stay locked, because A4
// differs only by case. The read-only mark is also cleared.
TEST(FeatureLockMarkItemInfo, BarsEveryEntryButTheFixedAllowedAndCurrentValues) {
    FeatureLock lock(true, u"a3", {u"a4"});
    auto info = PickOneInfo(u"letter", {u"a4", u"letter", u"a3", u"b5", u"A4"});
    EXPECT_TRUE(lock.MarkItemInfo(info));
    EXPECT_FALSE(info->readOnlyMark);
    const auto& entries = info->TypeDataAs<EntryInfoList>()->entries;
    const bool expected[] = {false, false, false, true, true};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(std::string(entries[i]->entryName.begin(), entries[i]->entryName.end()));
        EXPECT_EQ(entries[i]->locked, expected[i]);
    }
}

// Null gives false. A string snapshot with type data becomes read-only, while a range snapshot
// with the same record is left as it is.
TEST(FeatureLockMarkItemInfo, StringSnapshotsBecomeReadOnlyOthersAreLeftAlone) {
    FeatureLock lock(true, u"x", {});
    EXPECT_FALSE(lock.MarkItemInfo(nullptr));

    auto text = std::make_shared<ItemInfo>();
    text->typeName = u"string";
    text->typeData = std::make_unique<LimitRecord>();
    EXPECT_TRUE(lock.MarkItemInfo(text));
    EXPECT_TRUE(text->readOnlyMark);

    // Without type data nothing changes, whatever the type name.
    auto bare = std::make_shared<ItemInfo>();
    bare->typeName = u"string";
    // Without type data the answer is still true, though nothing changes.
    EXPECT_TRUE(lock.MarkItemInfo(bare));
    EXPECT_FALSE(bare->readOnlyMark);
    auto barePickOne = std::make_shared<ItemInfo>();
    barePickOne->typeName = u"pickone";
    barePickOne->readOnlyMark = true;
    EXPECT_TRUE(lock.MarkItemInfo(barePickOne));
    EXPECT_TRUE(barePickOne->readOnlyMark);

    auto range = std::make_shared<ItemInfo>();
    range->typeName = u"range";
    range->typeData = std::make_unique<LimitRecord>();
    EXPECT_TRUE(lock.MarkItemInfo(range));
    EXPECT_FALSE(range->readOnlyMark);
}

}  // namespace
}  // namespace capsdb

namespace capsdb {
namespace {

// A read-only pick-one item still takes its lock's value: the lock selects
// the entry directly, past the read-only test of SetCurrentValue.
TEST(FeatureLockSetItemValue, ReadOnlyPickOneTakesTheLockValue) {
    CapsModel model;
    test::PickOneSpec spec;
    spec.name = u"papersize";
    spec.rawDefault = u"a4";
    spec.entries = test::Named({u"a4", u"letter", u"a3"});
    auto pickOne = test::MakePickOneItem(&model, spec);
    pickOne->SetReadOnly();
    // Precondition: while read-only, an ordinary set is refused.
    ASSERT_FALSE(pickOne->SetCurrentValue(u"letter", 0));

    auto owned = std::make_unique<FeatureLock>(true, u"letter", std::vector<std::u16string>{});
    FeatureLock* lock = owned.get();
    // AttachLock takes ownership, so the raw pointer kept above is how the lock is reached
    // afterwards.
    ASSERT_TRUE(pickOne->AttachLock(std::move(owned)));
    EXPECT_TRUE(lock->ApplyToItem(pickOne.get()));
    EXPECT_EQ(pickOne->GetCurrentValue(), u"letter");
    // Revalidating afterwards keeps the locked value.
    pickOne->Revalidate();
    EXPECT_EQ(pickOne->GetCurrentValue(), u"letter");
}

// One limit built with 0 and 8; the checks below show that it admits at most 8 units.
std::unique_ptr<StringItem> MakeJobName(bool asPossible = false) {
    StringLimitList limits;
    limits.push_back(
        std::make_unique<StringLimit>(0, 8, u"nocheck", false, false, asPossible, RuleList{}));
    return std::make_unique<StringItem>(u"jobname", u"feature", u"job", false, 0,
                                        std::vector<DataInfoEntry>{}, RuleList{},
                                        std::move(limits));
}

// A string item made read-only and then locked takes its lock's fixed value
// (through its checked setter, past the read-only test), also behind
// filters; a value that no limit accepts is refused.
TEST(FeatureLockSetItemValue, ReadOnlyStringTakesTheLockValue) {
    auto jobName = MakeJobName();
    jobName->SetReadOnly();
    // Read-only refuses even force 1.
    ASSERT_FALSE(jobName->SetCurrentValue(u"fixed", 1));

    auto owned = std::make_unique<FeatureLock>(true, u"fixed", std::vector<std::u16string>{});
    FeatureLock* lock = owned.get();
    ASSERT_TRUE(jobName->AttachLock(std::move(owned)));
    // The value is set even though the answer is false, so a string's result never reports
    // success.
    EXPECT_FALSE(lock->ApplyToItem(jobName.get()));  // a string lock always answers false
    EXPECT_EQ(jobName->GetCurrentValue(), u"fixed");

    FilterDouble filter(jobName.get());
    // Five units fit the limit, and the filter forwards the call to the string item.
    EXPECT_TRUE(lock->SetItemValue(&filter, u"other", 1));
    EXPECT_EQ(jobName->GetCurrentValue(), u"other");
    // Twelve units exceed the limit of 8, so force 1 refuses the value and the old value stays.
    EXPECT_FALSE(lock->SetItemValue(&filter, u"far too long", 1));
    EXPECT_EQ(jobName->GetCurrentValue(), u"other");
    // The fitting mode cuts the value to the limit.
    EXPECT_TRUE(lock->SetItemValue(&filter, u"far too long", 2));
    // Force 2 keeps only the first 8 units, including the trailing blank.
    EXPECT_EQ(jobName->GetCurrentValue(), u"far too ");
}

}  // namespace
}  // namespace capsdb
