/*
 * Tests how group-policy registry values change the customization model: what they set, lock,
 * half-lock or leave as defaults, and how they rewrite string limits. Each test writes into a
 * faked registry through the platform helpers and builds a fresh test model. It then runs one
 * policy step: the applier's own, emulated or combined policy, or the customizer's defaults or
 * string-limit step. Finally it reads back item values, locks, defaults and limit records. SetUp
 * and TearDown clear the registry, and SetUp also resets the OS version, so no test sees another's
 * values. Loops rebuild the model on each pass because every step changes it in place.
 */
#include "capsdb/custom/group_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/platform/os_version.h"
#include "capsdb/platform/registry.h"
#include "tests/support/customization_model.h"

namespace capsdb {
namespace {

using test::ValueOf;

// Every policy key below hangs off the own key: Settings holds one value per item name, CustomType
// holds that item's kind, and ModifyString holds item::field names.
const std::u16string kOwn(policy::kOwnKey);
const std::u16string kSettingsKey = kOwn + u"\\Settings";
const std::u16string kTypeKey = kOwn + u"\\CustomType";
const std::u16string kModifyKey = kOwn + u"\\ModifyString";
// A separate key of fixed value names that ReadEmulatedPolicy translates, and that the
// gpoemulation switch selects instead of the own keys.
const std::u16string kEmulated(policy::kEmulatedKey);

// One registry value of a test table.
struct RegValue {
    std::u16string key;
    std::u16string name;
    // The type decides which of text and number Fill writes; REG_SZ unless a helper or brace list
    // says otherwise.
    std::uint32_t type = platform::kRegSz;
    std::u16string text{};
    std::uint32_t number = 0;
};

// Builds a REG_SZ entry; the number stays 0 and is ignored.
RegValue Sz(const std::u16string& key, std::u16string name, std::u16string text) {
    return {key, std::move(name), platform::kRegSz, std::move(text)};
}
// Builds a REG_DWORD entry; the text stays empty and is ignored.
RegValue Dword(const std::u16string& key, std::u16string name, std::uint32_t number) {
    return {key, std::move(name), platform::kRegDword, {}, number};
}

// Values are written in table order, so a later entry with the same key and name replaces an
// earlier one. A failing ASSERT returns from Fill alone, leaving the remaining entries unwritten.
void Fill(const std::vector<RegValue>& values) {
    for (const RegValue& value : values) {
        if (value.type == platform::kRegDword) {
            ASSERT_TRUE(platform::SetRegistryDword(value.key, value.name, value.number));
        } else {
            // Passing the entry's type lets REG_EXPAND_SZ rows be stored as strings that the
            // policy readers must skip.
            ASSERT_TRUE(platform::SetRegistryString(value.key, value.name, value.text, value.type));
        }
    }
}

class GroupPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ResetRegistry();
        platform::ResetOsVersionForTesting();
    }
    void TearDown() override { platform::ResetRegistry(); }

    // The tests compare host modes 0 and 1: in mode 0, half-locks and emulated defaults stay
    // locks; in mode 1 they do not.
    HostServices Services(int hostMode) { return host_.Make(hostMode); }

    // FindItem's result is dereferenced unchecked, so the name must be an item of the current
    // model.
    const FeatureLock* LockOf(std::u16string_view name) {
        return model_->FindItem(name)->GetLock();
    }

    test::HostModeServices host_;
    std::unique_ptr<CapsModel> model_ = test::MakeCustomizationModel();
    // The user name handed to the applier is what @loginname turns into, so username becomes
    // alice.
    FeatureLockApplier applier_{u"alice"};
    ModelCustomizer customizer_;
};

// One policy table is run under both host modes, with the rows chosen to hit each branch of the
// own-policy reader.
TEST_F(GroupPolicyTest, OwnPolicyLocksHalfLocksAndLeavesDefaultsToTheDefaultsStep) {
    Fill({
        Sz(kSettingsKey, u"duplex", u"longedgeleftortop"),  // no kind: lock
        Sz(kSettingsKey, u"papersize", u"letter"),
        Sz(kTypeKey, u"papersize", u"default"),
        Sz(kSettingsKey, u"colorbw", u"blackandwhite"),
        Sz(kTypeKey, u"colorbw", u"halflock"),
        Sz(kSettingsKey, u"jobtype", u"lockedprint"),
        Sz(kTypeKey, u"jobtype", u"Default"),  // any other kind: lock
        Sz(kSettingsKey, u"username", u"@loginname"),
        Dword(kSettingsKey, u"tonersaving", 1),                         // not REG_SZ: nothing
        Sz(kSettingsKey, u"economycolormode", u""),                     // empty: nothing
        {kSettingsKey, u"documentname", platform::kRegExpandSz, u"x"},  // not REG_SZ
        Sz(kSettingsKey, u"staple", u"topleft"),                        // no such item
        Sz(kSettingsKey, u"resolution", u"600"),                        // cannot be locked
    });

    // colorLocked is the expected outcome for the colorbw half-lock in each mode.
    struct Case {
        int hostMode;
        bool colorLocked;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostMode);
        // A fresh model per pass keeps locks and values from the previous mode from carrying over.
        model_ = test::MakeCustomizationModel();
        // A customization lock on colorbw: the half-lock replaces it or lifts it.
        ASSERT_TRUE(applier_.LockItem(u"colorbw", u"color", model_.get()));
        const HostServices services = Services(c.hostMode);
        EXPECT_TRUE(applier_.ApplyPolicy(model_.get(), &services));

        EXPECT_EQ(ValueOf(*model_, u"duplex"), u"longedgeleftortop");
        ASSERT_NE(LockOf(u"duplex"), nullptr);
        EXPECT_EQ(LockOf(u"papersize"), nullptr);
        // A default kind is not applied by ApplyPolicy, so papersize keeps the model's a4 and gets
        // no lock.
        EXPECT_EQ(ValueOf(*model_, u"papersize"), u"a4");
        EXPECT_EQ(ValueOf(*model_, u"jobtype"), u"lockedprint");
        EXPECT_NE(LockOf(u"jobtype"), nullptr);
        EXPECT_EQ(ValueOf(*model_, u"username"), u"alice");
        EXPECT_EQ(ValueOf(*model_, u"colorbw"), u"blackandwhite");
        EXPECT_EQ(LockOf(u"colorbw") != nullptr, c.colorLocked);
        // In mode 0 the half-lock stays a lock and keeps the customization default color while the
        // value turns blackandwhite; in mode 1 the lock is lifted and the default follows the
        // value.
        EXPECT_EQ(model_->FindItem(u"colorbw")->GetDefaultValue(),
                  c.colorLocked ? u"color" : u"blackandwhite");
        for (const char16_t* name :
             {u"tonersaving", u"economycolormode", u"documentname", u"resolution"}) {
            SCOPED_TRACE(WideToUtf8(name));
            EXPECT_EQ(LockOf(name), nullptr);
        }
        // The DWORD row is skipped, so tonersaving keeps the model's off.
        EXPECT_EQ(ValueOf(*model_, u"tonersaving"), u"off");
    }
}

TEST_F(GroupPolicyTest, OwnPolicyAnswersFalseWithoutUsableSettings) {
    const HostServices services = Services(0);
    // An empty registry has no Settings key, so the combined step reports false.
    EXPECT_FALSE(applier_.ApplyPolicy(model_.get(), &services));  // no key at all

    // One row names no item and the item refuses the other's value, so nothing applies.
    Fill({Sz(kSettingsKey, u"staple", u"topleft"), Sz(kSettingsKey, u"duplex", u"booklet")});
    EXPECT_FALSE(applier_.ApplyOwnPolicy(model_.get(), &services));

    Fill({Sz(kSettingsKey, u"duplex", u"longedgeleftortop")});
    // With Settings unopenable the step fails before any value, and duplex keeps off.
    platform::SetRegistryKeyOpenFails(kSettingsKey, true);
    EXPECT_FALSE(applier_.ApplyOwnPolicy(model_.get(), &services));
    EXPECT_EQ(ValueOf(*model_, u"duplex"), u"off");
    platform::SetRegistryKeyOpenFails(kSettingsKey, false);

    // The kind's key cannot be opened: every value is a lock.
    Fill({Sz(kTypeKey, u"duplex", u"default")});
    platform::SetRegistryKeyOpenFails(kTypeKey, true);
    // The kind cannot be read, so duplex's default kind is not seen and the value locks.
    EXPECT_TRUE(applier_.ApplyOwnPolicy(model_.get(), &services));
    EXPECT_NE(LockOf(u"duplex"), nullptr);

    // A null model makes each entry point answer false.
    EXPECT_FALSE(applier_.ApplyPolicy(nullptr, &services));
    EXPECT_FALSE(applier_.ApplyOwnPolicy(nullptr, &services));
    EXPECT_FALSE(applier_.ApplyEmulatedPolicy(nullptr, &services));
}

// Only rows whose kind is default reach ApplyPolicyDefaults; it changes defaults and neither adds
// nor removes locks.
TEST_F(GroupPolicyTest, DefaultsStepSetsOnlyDefaultKindsWithoutLifting) {
    Fill({
        Sz(kSettingsKey, u"papersize", u"letter"),
        Sz(kTypeKey, u"papersize", u"default"),
        Sz(kSettingsKey, u"duplex", u"booklet"),  // refused by the item
        Sz(kTypeKey, u"duplex", u"default"),
        Sz(kSettingsKey, u"colorbw", u"blackandwhite"),  // a lock: not here
        Sz(kSettingsKey, u"staple", u"topleft"),
        Sz(kTypeKey, u"staple", u"default"),
    });
    // The earlier lock on papersize must survive the new default of letter.
    ASSERT_TRUE(applier_.LockItem(u"papersize", u"a3", model_.get()));
    EXPECT_TRUE(customizer_.ApplyPolicyDefaults(model_.get()));
    EXPECT_EQ(model_->FindItem(u"papersize")->GetDefaultValue(), u"letter");
    EXPECT_NE(LockOf(u"papersize"), nullptr);
    // The item refuses booklet, so duplex's default stays off.
    EXPECT_EQ(model_->FindItem(u"duplex")->GetDefaultValue(), u"off");
    // colorbw has no kind row, so it counts as a lock and this step leaves it untouched.
    EXPECT_EQ(ValueOf(*model_, u"colorbw"), u"color");
    EXPECT_EQ(LockOf(u"colorbw"), nullptr);
    EXPECT_FALSE(customizer_.ApplyPolicyDefaults(nullptr));

    platform::ResetRegistry();
    Fill({Sz(kSettingsKey, u"duplex", u"booklet"), Sz(kTypeKey, u"duplex", u"default")});
    // When every default row is refused, the step reports false.
    EXPECT_FALSE(customizer_.ApplyPolicyDefaults(model_.get()));
}

// Only a DWORD of 1 named gpoemulation turns emulation on; a DWORD of 2 or the string 1 leave it
// off.
TEST_F(GroupPolicyTest, EmulationSwitchSelectsTheEmulatedKeyAlone) {
    Fill({
        Sz(kSettingsKey, u"duplex", u"shortedgetoporleft"),
        Sz(kSettingsKey, u"papersize", u"letter"),
        Sz(kTypeKey, u"papersize", u"default"),
        Sz(kModifyKey, u"jobname::max", u"40"),
        Dword(kEmulated, u"DuplexDefault", 101),
    });
    struct Case {
        RegValue emulation;
        bool on;
    } cases[] = {
        {Dword(kOwn, u"gpoemulation", 1), true},
        {Dword(kOwn, u"gpoemulation", 2), false},
        {Sz(kOwn, u"gpoemulation", u"1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        // The registry is not reset between passes, so each case overwrites gpoemulation while the
        // other rows stay.
        Fill({c.emulation});
        model_ = test::MakeCustomizationModel();
        EXPECT_EQ(IsPolicyEmulationOn(), c.on);
        // A null services pointer is accepted here.
        EXPECT_TRUE(applier_.ApplyPolicy(model_.get(), nullptr));
        // With emulation on, DuplexDefault 101 gives longedgeleftortop and the own Settings row is
        // ignored; otherwise shortedgetoporleft comes from Settings.
        EXPECT_EQ(ValueOf(*model_, u"duplex"), c.on ? u"longedgeleftortop" : u"shortedgetoporleft");
        // With emulation on, the defaults and string-limit steps do nothing and report false.
        EXPECT_EQ(customizer_.ApplyPolicyDefaults(model_.get()), !c.on);
        EXPECT_EQ(customizer_.ApplyPolicyStringLimits(model_.get()), !c.on);
        auto* jobName = static_cast<StringItem*>(model_->FindItem(u"jobname"));
        // jobname's maximum is 16 unless the ModifyString row of 40 applies.
        EXPECT_EQ(jobName->GetLimits()[0]->GetLimitInfo().maximum, c.on ? 16 : 40);
    }
}

// The expected entries show DWORDs above 100 giving locks, e.g. GrayscaleDefault 101 locks
// blackandwhite while 1 only sets it as a default. Results come out in a fixed item order
// regardless of write order.
TEST_F(GroupPolicyTest, EmulatedValuesTranslateIntoItemValuesLocksAndDefaults) {
    using Values = std::vector<EmulatedPolicyValue>;
    struct Case {
        const char* label;
        std::vector<RegValue> registry;
        Values expected;
    } cases[] = {
        {"nothing", {}, {}},
        {"grayscale lock",
         {Dword(kEmulated, u"GrayscaleDefault", 101)},
         {{u"colorbw", u"blackandwhite", true}}},
        {"grayscale default",
         {Dword(kEmulated, u"GrayscaleDefault", 1)},
         {{u"colorbw", u"blackandwhite", false}}},
        {"color without grayscale is a lock",
         {Dword(kEmulated, u"Color", 0)},
         {{u"colorbw", u"color", true}}},
        {"color after a grayscale default",
         {Dword(kEmulated, u"GrayscaleDefault", 0), Dword(kEmulated, u"Color", 1)},
         {{u"colorbw", u"blackandwhite", false}}},
        {"color after a grayscale lock",
         {Dword(kEmulated, u"GrayscaleDefault", 102), Dword(kEmulated, u"Color", 0)},
         {{u"colorbw", u"color", true}}},
        {"color is not reduced", {Dword(kEmulated, u"Color", 100)}, {}},
        {"color is not reduced above 100", {Dword(kEmulated, u"Color", 101)}, {}},
        {"color ignored after grayscale gave a value",
         {Dword(kEmulated, u"GrayscaleDefault", 1), Dword(kEmulated, u"Color", 0)},
         {{u"colorbw", u"blackandwhite", false}}},
        {"duplex",
         {Dword(kEmulated, u"DuplexDefault", 2)},
         {{u"duplex", u"shortedgetoporleft", false}}},
        {"duplex of the wrong type", {Sz(kEmulated, u"DuplexDefault", u"1")}, {}},
        {"private print lock",
         {Dword(kEmulated, u"PrivatePrintDefault", 105)},
         {{u"jobtype", u"documentserver", true}}},
        {"private print 4", {Dword(kEmulated, u"PrivatePrintDefault", 4)}, {}},
        {"private print 7", {Dword(kEmulated, u"PrivatePrintDefault", 7)}, {}},
        {"private print 100", {Dword(kEmulated, u"PrivatePrintDefault", 100)}, {}},
        {"economy",
         {Dword(kEmulated, u"EconomodeDefault", 1)},
         {{u"tonersaving", u"on", false}, {u"economycolormode", u"on", false}}},
        {"everything, in order",
         {Dword(kEmulated, u"EconomodeDefault", 101), Dword(kEmulated, u"PrivatePrintDefault", 8),
          Dword(kEmulated, u"DuplexDefault", 101), Dword(kEmulated, u"GrayscaleDefault", 1)},
         {{u"colorbw", u"blackandwhite", false},
          {u"duplex", u"longedgeleftortop", true},
          {u"jobtype", u"lockedprint", false},
          {u"tonersaving", u"on", true},
          {u"economycolormode", u"on", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty registry, since the tables differ.
        platform::ResetRegistry();
        Fill(c.registry);
        const Values values = ReadEmulatedPolicy();
        // ASSERT on size stops the index loop from running past the shorter vector.
        ASSERT_EQ(values.size(), c.expected.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_EQ(values[i].itemName, c.expected[i].itemName);
            EXPECT_EQ(values[i].value, c.expected[i].value);
            EXPECT_EQ(values[i].lock, c.expected[i].lock);
        }
    }

    // A key that cannot be opened gives nothing.
    Fill({Dword(kEmulated, u"DuplexDefault", 1)});
    platform::SetRegistryKeyOpenFails(kEmulated, true);
    // An unopenable emulated key yields an empty list rather than a failure.
    EXPECT_TRUE(ReadEmulatedPolicy().empty());
}

// Emulated defaults follow the same host-mode split as half-locks, while real emulated locks hold
// in both modes.
TEST_F(GroupPolicyTest, EmulatedDefaultsAreLocksWhileApplicationLockingHolds) {
    Fill({Dword(kEmulated, u"GrayscaleDefault", 1), Dword(kEmulated, u"EconomodeDefault", 1),
          Dword(kEmulated, u"PrivatePrintDefault", 103)});
    struct Case {
        int hostMode;
        bool defaultsLocked;
    } cases[] = {{0, true}, {1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hostMode);
        model_ = test::MakeCustomizationModel();
        const HostServices services = Services(c.hostMode);
        EXPECT_TRUE(applier_.ApplyEmulatedPolicy(model_.get(), &services));
        for (const char16_t* name : {u"colorbw", u"tonersaving", u"economycolormode"}) {
            SCOPED_TRACE(WideToUtf8(name));
            EXPECT_EQ(LockOf(name) != nullptr, c.defaultsLocked);
        }
        // A lock keeps the model's default color while the value becomes blackandwhite; without it
        // the default follows the value.
        EXPECT_EQ(model_->FindItem(u"colorbw")->GetDefaultValue(),
                  c.defaultsLocked ? u"color" : u"blackandwhite");
        EXPECT_EQ(ValueOf(*model_, u"colorbw"), u"blackandwhite");
        EXPECT_EQ(ValueOf(*model_, u"economycolormode"), u"on");
        // PrivatePrintDefault 103 gives storeandprint locked in both modes.
        EXPECT_EQ(ValueOf(*model_, u"jobtype"), u"storeandprint");
        EXPECT_NE(LockOf(u"jobtype"), nullptr);
    }
}

// A field change applies to all limit records of the named string item; malformed names or values
// are skipped one by one.
TEST_F(GroupPolicyTest, ModifyStringChangesEveryLimitOfTheNamedStringItem) {
    // A second string item with two limits.
    StringLimitList limits;
    // Two differing limits show that a change reaches each record, not only the first.
    limits.push_back(
        std::make_unique<StringLimit>(0, 8, u"numeric", false, true, false, RuleList{}));
    limits.push_back(
        std::make_unique<StringLimit>(2, 12, u"alphabet", false, true, true, RuleList{}));
    model_->AddItem(std::make_unique<StringItem>(u"usercode", u"feature", u"", false, 0,
                                                 std::vector<DataInfoEntry>{}, RuleList{},
                                                 std::move(limits)));
    Fill({
        Sz(kModifyKey, u"usercode::max", u"40"),
        Sz(kModifyKey, u"usercode::min", u"99999999999"),  // beyond 32 bits: unchanged
        Sz(kModifyKey, u"usercode::required", u"Yes"),
        Sz(kModifyKey, u"usercode::chartype", u"alphanumeric"),
        Sz(kModifyKey, u"jobname::min", u" 3 bytes"),
        Sz(kModifyKey, u"jobname::aspossible", u"yes"), Sz(kModifyKey, u"jobname::bogus", u"1"),
        Sz(kModifyKey, u"jobname::max", u""),        // empty: nothing
        Sz(kModifyKey, u"username", u"5"),           // no "::"
        Sz(kModifyKey, u"username::max::x", u"5"),   // two of them
        Sz(kModifyKey, u"papersize::max", u"5"),     // a pick-one item
        Sz(kModifyKey, u"staple::max", u"5"),        // no such item
        Dword(kModifyKey, u"documentname::max", 5),  // not REG_SZ
    });
    EXPECT_TRUE(customizer_.ApplyPolicyStringLimits(model_.get()));

    // Collects each limit's info into a vector, so whole records compare at once.
    auto limitsOf = [this](std::u16string_view name) {
        std::vector<StringLimitInfo> infos;
        auto* item = static_cast<StringItem*>(model_->FindItem(name));
        for (StringLimit* limit : item->CopyStringLimitRecords()) {
            infos.push_back(limit->GetLimitInfo());
        }
        return infos;
    };
    // Both maxima become 40 and both char types alphanumeric. The minima stay 0 and 2 because the
    // 99999999999 row does not fit 32 bits.
    EXPECT_EQ(limitsOf(u"usercode"),
              (std::vector<StringLimitInfo>{StringLimitInfo(0, 40, u"alphanumeric", 0, 0, 0),
                                            StringLimitInfo(2, 40, u"alphanumeric", 0, 0, 1)}));
    // The leading number of " 3 bytes" sets the minimum to 3; the bogus field is ignored and the
    // empty max leaves 16.
    EXPECT_EQ(limitsOf(u"jobname"),
              std::vector<StringLimitInfo>{StringLimitInfo(3, 16, u"nocheck", 0, 0, 1)});
    // Malformed names, pick-one items and DWORD rows leave these items untouched.
    EXPECT_EQ(limitsOf(u"username"),
              std::vector<StringLimitInfo>{StringLimitInfo(0, 64, u"nocheck", 0, 0, 0)});
    EXPECT_EQ(limitsOf(u"documentname"),
              std::vector<StringLimitInfo>{StringLimitInfo(0, 64, u"nocheck", 0, 0, 0)});

    // Only names that reach no string limit: false.
    platform::ResetRegistry();
    Fill({Sz(kModifyKey, u"papersize::max", u"5"), Sz(kModifyKey, u"username", u"5")});
    // When no row reaches a string limit, the step reports false.
    EXPECT_FALSE(customizer_.ApplyPolicyStringLimits(model_.get()));
    EXPECT_FALSE(customizer_.ApplyPolicyStringLimits(nullptr));
}

}  // namespace
}  // namespace capsdb
