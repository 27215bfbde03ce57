#include "capsdb/model/string_item.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_checks.h"

#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

using test::SwitchModel;

struct LimitSpec {
    std::int32_t minimum = 0;
    std::int32_t maximum = -1;
    std::u16string chartype = u"nocheck";
    bool required = false;
    bool asPossible = false;
    bool guarded = false;  // carries a rule that holds while the switch is on
};

StringLimitList MakeLimits(SwitchModel& switches, const std::vector<LimitSpec>& specs) {
    StringLimitList limits;
    for (const auto& spec : specs) {
        RuleList rules;
        if (spec.guarded) {
            rules.push_back(switches.WhileOn());
        }
        limits.push_back(std::make_unique<StringLimit>(spec.minimum, spec.maximum, spec.chartype,
                                                       true, spec.required, spec.asPossible,
                                                       std::move(rules)));
    }
    return limits;
}

std::unique_ptr<StringItem> MakeItem(SwitchModel& switches, const std::vector<LimitSpec>& specs,
                                     std::u16string rawDefault = u"start", RuleList rules = {}) {
    return std::make_unique<StringItem>(u"jobname", u"feature", std::move(rawDefault), false, 4,
                                        std::vector<DataInfoEntry>{}, std::move(rules),
                                        MakeLimits(switches, specs));
}

using test::ReadableArchive;

std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& bytes, std::size_t length) {
    return std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + length);
}

// "ab", a NUL unit, then 100 "x": 103 bytes in any page.
const std::u16string kNulValue = std::u16string(u"ab\0", 3) + std::u16string(100, u'x');

TEST(StringItemSetCheckedValue, ModesAgainstTheFirstLimit) {
    struct Case {
        const char* what;
        LimitSpec limit;
        std::int32_t mode;
        std::u16string value;
        bool accepted;
        std::u16string stored;  // the current value afterwards
    } cases[] = {
        // Fitting with as-possible: valid leading part, then cut to the maximum.
        {"aspossible cut to valid", {1, 2, u"numeric", false, true}, 2, u"12a3", true, u"12"},
        {"aspossible cut to max", {1, 2, u"numeric", false, true}, 2, u"987", true, u"98"},
        {"aspossible nothing valid", {1, 2, u"numeric", false, true}, 2, u"a12", false, u"start"},
        {"aspossible empty", {1, 2, u"numeric", false, true}, 2, u"", true, u""},
        {"aspossible too short", {3, 5, u"numeric", false, true}, 2, u"12", false, u"start"},
        {"aspossible forbidden code",
         {0, 8, u"nocheck;^0x22", false, true},
         2,
         u"ab\"c",
         true,
         u"ab"},
        // Fitting without as-possible: cut to the maximum, then the characters.
        {"fit below min", {3, 8, u"alphabet"}, 2, u"ab", false, u"start"},
        {"fit cut to max", {3, 8, u"alphabet"}, 2, u"abcdefghij", true, u"abcdefgh"},
        {"fit bad chars", {3, 8, u"alphabet"}, 2, u"abc1", false, u"start"},
        {"fit bad char cut away", {1, 2, u"numeric"}, 2, u"12a", true, u"12"},
        {"fit bad char kept", {1, 2, u"numeric"}, 2, u"9a7", false, u"start"},
        {"fit required empty", {1, 8, u"alphabet", true}, 2, u"", true, u""},
        // Forced: the first limit, not strict.
        {"forced empty required", {1, 8, u"alphabet", true}, 1, u"", true, u""},
        {"forced too long", {1, 8, u"alphabet", true}, 1, u"abcdefghi", false, u"start"},
        {"forced bad chars", {1, 8, u"alphabet"}, 1, u"ab1", false, u"start"},
        // Ordinary: strict.
        {"ordinary empty required", {1, 8, u"alphabet", true}, 0, u"", false, u"start"},
        {"ordinary empty optional", {1, 8, u"alphabet", false}, 0, u"", true, u""},
        {"ordinary ok", {1, 8, u"alphabet", true}, 0, u"abc", true, u"abc"},
        {"ordinary too long", {1, 8, u"alphabet", true, true}, 0, u"abcdefghi", false, u"start"},
        // A NUL unit is measured with the rest of the value.
        {"ordinary nul too long", {1, 8, u"nocheck"}, 0, kNulValue, false, u"start"},
        {"forced nul too long", {1, 8, u"nocheck"}, 1, kNulValue, false, u"start"},
        {"fit nul cut to max", {1, 8, u"nocheck"}, 2, kNulValue, true, kNulValue.substr(0, 8)},
        // Other modes are refused.
        {"mode 3", {0, -1, u"nocheck"}, 3, u"x", false, u"start"},
        {"mode -1", {0, -1, u"nocheck"}, -1, u"x", false, u"start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchModel switches;
        auto item = MakeItem(switches, {c.limit});
        EXPECT_EQ(item->SetCheckedValue(c.value, c.mode), c.accepted);
        EXPECT_EQ(item->GetCurrentValue(), c.stored);
    }
}

TEST(StringItemSetCheckedValue, RulesOfLimitsCountOnlyForTheOrdinaryMode) {
    // First limit: up to 3 letters, switched off while the switch is on.
    // Second limit: up to 8 digits.
    const std::vector<LimitSpec> limits = {{1, 3, u"alphabet", false, false, true},
                                           {1, 8, u"numeric"}};
    struct Case {
        bool switchOn;
        std::int32_t mode;
        std::u16string value;
        bool accepted;
    } cases[] = {
        {false, 0, u"abc", true},                             // the first limit accepts
        {false, 0, u"12345", true},                           // the second limit accepts
        {true, 0, u"abc", false},                             // only the second limit decides
        {true, 0, u"12345", true},  {true, 1, u"abc", true},  // modes 1 and 2 use the first limit,
        {true, 1, u"12345", false},                           // whatever its rules
        {true, 2, u"abcdef", true}, {false, 0, u"abcd1", false},  // neither limit accepts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "switch " << c.switchOn << " mode " << c.mode << " " << Narrow(c.value));
        SwitchModel switches;
        auto item = MakeItem(switches, limits);
        switches.Set(c.switchOn);
        EXPECT_EQ(item->SetCheckedValue(c.value, c.mode), c.accepted);
        EXPECT_EQ(item->GetCurrentValue() != u"start", c.accepted);
    }
}

TEST(StringItemSetCheckedValue, NoLimitsRefuseEverything) {
    SwitchModel switches;
    auto item = MakeItem(switches, {});
    for (std::int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_FALSE(item->SetCheckedValue(u"", mode));
        EXPECT_FALSE(item->SetCheckedValue(u"x", mode));
    }
    EXPECT_FALSE(item->ForceCurrentValue(u"x"));
    EXPECT_FALSE(item->SetDefaultValue(u"x"));
    EXPECT_EQ(item->GetCurrentValue(), u"start");
    EXPECT_EQ(item->GetDefaultValue(), u"start");
}

TEST(StringItemSetCurrentValue, ReadOnlyRuleAndLockGateTheForces) {
    enum class State { kFree, kReadOnly, kRuleActive, kLocked };
    struct Case {
        State state;
        std::int32_t force;
        bool accepted;
    } cases[] = {
        {State::kFree, 0, true},        {State::kFree, 3, false},
        {State::kReadOnly, 0, false},   {State::kReadOnly, 1, false},
        {State::kReadOnly, 2, false},   {State::kRuleActive, 0, false},
        {State::kRuleActive, 1, true},  {State::kRuleActive, 2, true},
        {State::kRuleActive, 3, false}, {State::kLocked, 0, false},
        {State::kLocked, 1, true},      {State::kLocked, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << static_cast<int>(c.state) << " force " << c.force);
        SwitchModel switches;
        RuleList rules;
        rules.push_back(switches.WhileOn());
        auto item = MakeItem(switches, {{0, 8, u"alphabet"}}, u"start", std::move(rules));
        switch (c.state) {
            case State::kFree:
                break;
            case State::kReadOnly:
                item->SetReadOnly();
                break;
            case State::kRuleActive:
                switches.Set(true);
                item->EvaluateConstraints();
                ASSERT_TRUE(item->IsRuleActive());
                break;
            case State::kLocked:
                ASSERT_TRUE(item->AttachLock(
                    std::make_unique<FeatureLock>(true, u"abc", std::vector<std::u16string>{})));
                break;
        }
        EXPECT_EQ(item->SetCurrentValue(u"abc", c.force), c.accepted);
        EXPECT_EQ(item->GetCurrentValue(), c.accepted ? u"abc" : u"start");
    }
}

TEST(StringItemForceCurrentValue, FirstUnguardedLimitNotStrictIgnoringReadOnlyAndLock) {
    SwitchModel switches;
    auto item =
        MakeItem(switches, {{1, 3, u"alphabet", true, false, true}, {1, 8, u"numeric", true}});
    item->SetReadOnly();
    ASSERT_TRUE(
        item->AttachLock(std::make_unique<FeatureLock>(true, u"x", std::vector<std::u16string>{})));

    EXPECT_TRUE(item->ForceCurrentValue(u"abc"));
    EXPECT_EQ(item->GetCurrentValue(), u"abc");
    EXPECT_TRUE(item->ForceCurrentValue(u""));  // not strict: the required flag is not looked at
    EXPECT_EQ(item->GetCurrentValue(), u"");

    switches.Set(true);
    EXPECT_FALSE(item->ForceCurrentValue(u"abc"));
    EXPECT_EQ(item->GetCurrentValue(), u"");
    EXPECT_TRUE(item->ForceCurrentValue(u"42"));
    EXPECT_EQ(item->GetCurrentValue(), u"42");
}

TEST(StringItemSetDefaultValue, FirstLimitDecidesAndBothValuesChange) {
    SwitchModel switches;
    // The first limit is guarded, but its rules are not looked at here.
    auto item = MakeItem(switches, {{1, 3, u"alphabet", true, false, true}, {0, 8, u"numeric"}});
    switches.Set(true);
    item->SetReadOnly();

    EXPECT_FALSE(item->SetDefaultValue(u"123"));  // only the second limit would take it
    EXPECT_EQ(item->GetDefaultValue(), u"start");
    EXPECT_EQ(item->GetCurrentValue(), u"start");

    EXPECT_TRUE(item->SetDefaultValue(u""));  // not strict
    EXPECT_TRUE(item->SetDefaultValue(u"ab"));
    EXPECT_EQ(item->GetDefaultValue(), u"ab");
    EXPECT_EQ(item->GetCurrentValue(), u"ab");
}

TEST(StringItemFilterLockValues, SomeLimitMustAcceptTheFixedValueStrictly) {
    struct Case {
        std::u16string fixed;
        bool kept;
    } cases[] = {
        {u"abc", true},    // the first limit, although its rule holds
        {u"12345", true},  // the second limit
        {u"", false},      // both limits are required: strict refuses it
        {u"ab1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.fixed));
        SwitchModel switches;
        auto item =
            MakeItem(switches, {{1, 3, u"alphabet", true, false, true}, {1, 8, u"numeric", true}});
        switches.Set(true);
        std::u16string fixed = c.fixed;
        std::vector<std::u16string> allowed = {u"a", u"b"};
        EXPECT_EQ(item->FilterLockValues(fixed, allowed), c.kept);
        EXPECT_EQ(fixed, c.fixed);
        EXPECT_EQ(allowed.size(), c.kept ? 2u : 0u);
    }
}

TEST(StringItemApplyFixedValue, LoginNameTooShortFallsBackToTheNextElement) {
    struct Case {
        std::u16string login;
        std::u16string fixValue;
        bool fixed;
        std::u16string stored;
    } cases[] = {
        {u"ab", u"@loginname", true, u"unknown"},
        {u"ab", u"@loginname:guest", true, u"guest"},
        {u"alice", u"@loginname", true, u"alice"},
        // Fitting cuts a long login name to the maximum.
        {u"alexandria", u"@loginname", true, u"alexandr"},
        // Neither element fits: the value stays, the rule still counts.
        {u"ab", u"@loginname:xy", false, u"start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.login) + " " + Narrow(c.fixValue));
        SwitchModel switches;
        HostServices services(c.login);
        RuleList rules;
        rules.push_back(switches.WhileOn(c.fixValue, &services));
        auto item = MakeItem(switches, {{3, 8, u"alphabet"}}, u"start", std::move(rules));
        switches.Set(true);
        EXPECT_EQ(item->EvaluateConstraints(), c.fixed);
        EXPECT_EQ(item->IsValueFixed(), c.fixed);
        EXPECT_TRUE(item->IsRuleActive());
        EXPECT_EQ(item->GetCurrentValue(), c.stored);
    }
}

TEST(StringItemInfo, ReportsTheFirstUnguardedLimitAndTheLock) {
    SwitchModel switches;
    auto item = MakeItem(switches, {{1, 3, u"alphabet", true, false, true},
                                    {2, 9, u"numeric;0x2D", false, true, true}});
    const StringLimitInfo first(1, 3, u"alphabet", 0, 1, 0);

    auto info = item->GetItemInfo();
    EXPECT_EQ(info->typeName, u"string");
    ASSERT_NE(info->TypeDataAs<StringLimitInfo>(), nullptr);
    EXPECT_EQ(*info->TypeDataAs<StringLimitInfo>(), first);
    EXPECT_FALSE(info->readOnlyMark);

    // Every limit guarded and every guard holding: no type data, and the
    // ordinary set refuses every value.
    switches.Set(true);
    info = item->GetItemInfo();
    EXPECT_EQ(info->typeName, u"string");
    EXPECT_EQ(info->typeData, nullptr);
    EXPECT_FALSE(item->SetCurrentValue(u"", 0));
    EXPECT_FALSE(item->SetCurrentValue(u"12", 0));

    // A lock marks the info read-only.
    switches.Set(false);
    ASSERT_TRUE(
        item->AttachLock(std::make_unique<FeatureLock>(true, u"x", std::vector<std::u16string>{})));
    info = item->GetItemInfo();
    EXPECT_TRUE(info->readOnlyMark);
    ASSERT_NE(info->TypeDataAs<StringLimitInfo>(), nullptr);
    EXPECT_EQ(*info->TypeDataAs<StringLimitInfo>(), first);

    EXPECT_EQ(item->GetTypeName(), u"string");
    EXPECT_EQ(item->GetDataValue(7), u"start");
}

TEST(StringLimitRecord, InfoAccessAndRequired) {
    SwitchModel switches;
    auto item = MakeItem(switches, {{1, 3, u"alphabet"}, {2, 9, u"numeric", true, true}});
    EXPECT_TRUE(item->SetRequired(true));
    std::vector<StringLimit*> records = item->CopyStringLimitRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], item->GetLimits()[0].get());
    for (StringLimit* limit : records) {
        EXPECT_EQ(limit->GetLimitInfo().required, 1);
    }
    // Required now refuses the empty value in the ordinary mode.
    EXPECT_FALSE(item->SetCurrentValue(u"", 0));

    // SetLimitInfo takes everything but the reserved flag.
    records[0]->SetLimitInfo(StringLimitInfo(0, 5, u"numeric", 1, 0, 1));
    EXPECT_EQ(records[0]->GetLimitInfo(), StringLimitInfo(0, 5, u"numeric", 0, 0, 1));
    EXPECT_TRUE(item->SetCurrentValue(u"123", 0));
    EXPECT_TRUE(item->SetCheckedValue(u"12x", 2));  // now as-possible
    EXPECT_EQ(item->GetCurrentValue(), u"12");
}

// A limit listing 200,000 codes and values of 64 Ki units: every mode gives
// the same answers as for a short list.
TEST(StringItemSetCheckedValue, LongCodeListsJudgeEachUnitByItsCode) {
    std::u16string chartype = u"alphabet;^0x5A";
    for (int i = 0; i < 200000; ++i) chartype += i % 2 == 0 ? u",0x31" : u",^0x32";
    const std::u16string passing = std::u16string(0x10000 - 1, u'a') + u'1';
    const std::u16string failing = std::u16string(0x10000 - 1, u'a') + u'2';
    SwitchModel switches;
    auto item = MakeItem(switches, {{0, -1, chartype, false, true}});
    EXPECT_TRUE(item->SetCheckedValue(passing, 0));
    EXPECT_FALSE(item->SetCheckedValue(failing, 0));
    EXPECT_FALSE(item->SetCheckedValue(u"aZ", 1));
    EXPECT_EQ(item->GetCurrentValue(), passing);
    EXPECT_TRUE(item->SetCheckedValue(failing, 2));
    EXPECT_EQ(item->GetCurrentValue(), passing.substr(0, passing.size() - 1));
}

// ---- Archive ---------------------------------------------------------------

// A string item with two limits, one guarded by a rule, the second
// as-possible.
std::unique_ptr<StringItem> ArchivedItem(SwitchModel& switches) {
    auto item = MakeItem(
        switches,
        {{1, 3, u"alphabet", true, false, true}, {-1, 250, u"nocheck;^0x22", false, true, false}},
        u"deflt");
    item->SetCurrentValue(u"abc", 0);
    return item;
}

const ItemFormatRecord kSleFormat{8, 1, 0};

// Reads the tag that the model reader would consume.
std::u16string ReadTag(BinaryArchive& archive) {
    std::u16string tag;
    EXPECT_TRUE(archive.ReadString(tag));
    return tag;
}

TEST(StringItemArchive, RoundTripWithTheFormatInformationIsByteExact) {
    SwitchModel switches;
    auto original = ArchivedItem(switches);
    BinaryArchive written;
    EXPECT_TRUE(original->Serialize(written));

    BinaryArchive archive = ReadableArchive(written.Data());
    EXPECT_EQ(ReadTag(archive), u"string");
    HostServices services(u"user");
    CapsModel readModel;
    auto read = ReadStringItem(archive, &readModel, &services, &kSleFormat);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(archive.Remaining(), 0u);

    EXPECT_EQ(read->GetName(), u"jobname");
    EXPECT_EQ(read->GetCurrentValue(), u"abc");
    EXPECT_EQ(read->GetDefaultValue(), u"deflt");
    ASSERT_EQ(read->GetLimits().size(), 2u);
    EXPECT_EQ(read->GetLimits()[0]->GetLimitInfo(), StringLimitInfo(1, 3, u"alphabet", 0, 1, 0));
    EXPECT_EQ(read->GetLimits()[1]->GetLimitInfo(),
              StringLimitInfo(-1, 250, u"nocheck;^0x22", 0, 0, 1));
    ASSERT_EQ(read->GetLimits()[0]->GetRules().size(), 1u);
    EXPECT_EQ(read->GetLimits()[0]->GetRules()[0]->GetModel(), &readModel);
    EXPECT_EQ(read->GetLimits()[0]->GetRules()[0]->GetLoginNames(), &services);
    EXPECT_TRUE(read->GetLimits()[1]->GetRules().empty());

    BinaryArchive again;
    read->Serialize(again);
    EXPECT_EQ(again.Data(), written.Data());
}

TEST(StringItemArchive, WithoutSleVersionOneTheAsPossibleByteIsNotRead) {
    // The form written before the as-possible byte existed: the same item
    // part, then limits without that byte.
    SwitchModel switches;
    auto original = ArchivedItem(switches);
    BinaryArchive oldForm;
    oldForm.WriteString(u"string");
    original->CapsItem::Serialize(oldForm);
    oldForm.WriteInt32(2);
    for (const auto& info : {StringLimitInfo(1, 3, u"alphabet", 1, 1, 0),
                             StringLimitInfo(4, 9, u"numeric", 0, 0, 0)}) {
        oldForm.WriteInt32(info.minimum);
        oldForm.WriteInt32(info.maximum);
        oldForm.WriteString(info.chartype);
        oldForm.WriteByte(info.reserved);
        oldForm.WriteByte(info.required);
        oldForm.WriteInt32(0);  // no rules
    }

    const ItemFormatRecord otherVersion{8, 2, 0};
    const ItemFormatRecord tooSmall{4, 1, 0};
    const ItemFormatRecord* formats[] = {nullptr, &otherVersion, &tooSmall};
    for (const ItemFormatRecord* format : formats) {
        SCOPED_TRACE(format ? format->size * 10 + format->sleVersion : 0);
        BinaryArchive archive = ReadableArchive(oldForm.Data());
        ReadTag(archive);
        auto read = ReadStringItem(archive, nullptr, nullptr, format);
        EXPECT_EQ(archive.Remaining(), 0u);
        ASSERT_EQ(read->GetLimits().size(), 2u);
        // The reserved flag comes only from the archive.
        EXPECT_EQ(read->GetLimits()[0]->GetLimitInfo(),
                  StringLimitInfo(1, 3, u"alphabet", 1, 1, 0));
        EXPECT_EQ(read->GetLimits()[1]->GetLimitInfo(), StringLimitInfo(4, 9, u"numeric", 0, 0, 0));
        // The read limits judge values by the chartypes read.
        EXPECT_TRUE(read->SetCurrentValue(u"ab", 0));
        EXPECT_TRUE(read->SetCurrentValue(u"12345", 0));
        EXPECT_FALSE(read->SetCurrentValue(u"a1", 0));
        EXPECT_EQ(read->GetCurrentValue(), u"12345");
    }
}

TEST(StringItemArchive, SetInfoKeepsTheReservedFlagOfAReadLimit) {
    // Only an archive can give a limit the reserved flag 1; rewriting the
    // limit's fields leaves the flag as read, and the limit is written back
    // with it.
    BinaryArchive written;
    written.WriteInt32(1);
    written.WriteInt32(3);
    written.WriteString(u"alphabet");
    written.WriteByte(1);   // reserved
    written.WriteByte(0);   // required
    written.WriteByte(0);   // as-possible
    written.WriteInt32(0);  // no rules
    BinaryArchive archive = ReadableArchive(written.Data());
    auto limit = ReadStringLimit(archive, nullptr, nullptr, &kSleFormat);
    ASSERT_NE(limit, nullptr);
    ASSERT_EQ(limit->GetLimitInfo(), StringLimitInfo(1, 3, u"alphabet", 1, 0, 0));

    limit->SetLimitInfo(StringLimitInfo(2, 8, u"numeric", 0, 1, 1));
    EXPECT_EQ(limit->GetLimitInfo(), StringLimitInfo(2, 8, u"numeric", 1, 1, 1));
    BinaryArchive again;
    limit->Serialize(again);
    BinaryArchive expected;
    expected.WriteInt32(2);
    expected.WriteInt32(8);
    expected.WriteString(u"numeric");
    expected.WriteByte(1);
    expected.WriteByte(1);
    expected.WriteByte(1);
    expected.WriteInt32(0);
    EXPECT_EQ(again.Data(), expected.Data());
    // The new chartype judges values from now on.
    EXPECT_TRUE(limit->Accepts(u"1234", true));
    EXPECT_FALSE(limit->Accepts(u"abcd", true));
}

TEST(StringItemArchive, ShortAndDamagedArchivesKeepInitialValues) {
    SwitchModel switches;
    auto original = ArchivedItem(switches);
    BinaryArchive written;
    original->Serialize(written);
    const std::vector<std::uint8_t>& bytes = written.Data();

    // Where the first limit starts: after the tag, the item part and the
    // limit count.
    BinaryArchive head;
    head.WriteString(u"string");
    original->CapsItem::Serialize(head);
    const std::size_t limitsStart = head.Data().size() + 4;

    // Cut after the first limit's minimum and maximum: one limit with those
    // two numbers and every other field at its initial value.
    {
        BinaryArchive archive = ReadableArchive(Prefix(bytes, limitsStart + 8));
        ReadTag(archive);
        auto read = ReadStringItem(archive, nullptr, nullptr, &kSleFormat);
        ASSERT_EQ(read->GetLimits().size(), 2u);
        EXPECT_EQ(read->GetLimits()[0]->GetLimitInfo(), StringLimitInfo(1, 3, u"", 0, 0, 0));
        EXPECT_EQ(read->GetLimits()[1]->GetLimitInfo(), StringLimitInfo(0, 0, u"", 0, 0, 0));
        EXPECT_TRUE(read->GetLimits()[0]->GetRules().empty());
    }
    // Cut just before the limit count: no limits.
    {
        BinaryArchive archive = ReadableArchive(Prefix(bytes, limitsStart - 4));
        ReadTag(archive);
        auto read = ReadStringItem(archive, nullptr, nullptr, &kSleFormat);
        EXPECT_TRUE(read->GetLimits().empty());
        EXPECT_EQ(read->GetCurrentValue(), u"abc");
    }
    // Every other cut reads without failing and never past the end.
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        SCOPED_TRACE(length);
        BinaryArchive archive = ReadableArchive(Prefix(bytes, length));
        std::u16string tag;
        archive.ReadString(tag);
        auto read = ReadStringItem(archive, nullptr, nullptr, &kSleFormat);
        ASSERT_NE(read, nullptr);
        // A cut inside the item part misreads later bytes as counts; they
        // still make no more limits than the short tail plus what fits.
        EXPECT_LE(read->GetLimits().size(), kShortArchiveTail + bytes.size() / 20);
        EXPECT_LE(archive.ReadPosition(), archive.ReadLimit());
    }

    // A huge limit count with nothing behind it makes only a short tail of
    // default limits; a negative one reads as none.
    for (std::int32_t count : {0x7FFFFFFF, -5}) {
        SCOPED_TRACE(count);
        std::vector<std::uint8_t> damaged = Prefix(bytes, limitsStart - 4);
        for (int shift = 0; shift < 32; shift += 8) {
            damaged.push_back(
                static_cast<std::uint8_t>(static_cast<std::uint32_t>(count) >> shift));
        }
        BinaryArchive archive = ReadableArchive(damaged);
        ReadTag(archive);
        auto read = ReadStringItem(archive, nullptr, nullptr, &kSleFormat);
        EXPECT_LE(read->GetLimits().size(), static_cast<std::size_t>(kShortArchiveTail));
        if (count < 0) {
            EXPECT_TRUE(read->GetLimits().empty());
        }
    }
}

TEST(StringLimitFormat, RegistersSleVersionOne) {
    ItemFormatMap formats = {{u"apoe", 1}, {u"sle", 7}};
    RegisterStringLimitFormat(formats);
    EXPECT_EQ(formats, (ItemFormatMap{{u"apoe", 1}, {u"sle", 1}}));
}

}  // namespace
}  // namespace capsdb
