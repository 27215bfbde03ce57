/*
 * Tests the range, storage and table item kinds one at a time: how each parses and checks a value,
 * how read-only state, rules, locks and the force level gate SetCurrentValue, what item info and
 * data items report, and how each kind writes itself to a binary archive and reads itself back.
 * Range items read their number from a lenient text prefix and store the text unchanged. Storage
 * items accept any text. Table items parse rows and fields, normalise the text, and check it
 * against fixed ceilings and a list of limits chosen by the switch model's state. A derived table
 * shows which base steps run before an overridden SetTableText and which accessors use an
 * overridden GetCurrentValue.
 */
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/record_codec.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/table_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

// Each UTF-16 unit becomes one char, so units above the byte range are cut; the result only labels
// traces.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

using test::SwitchModel;

using test::ReadableArchive;

// Reads the leading kind string that each item writes before its own data; a failed read fails the
// test and leaves the tag empty.
std::u16string ReadTag(BinaryArchive& archive) {
    std::u16string tag;
    EXPECT_TRUE(archive.ReadString(tag));
    return tag;
}

// ---- Range items -----------------------------------------------------------

std::unique_ptr<RangeItem> MakeRange(std::int32_t minimum, std::int32_t maximum,
                                     std::u16string rawDefault = u"5", RuleList rules = {}) {
    // Step 10 and magnification 100 are fixed here, as InfoTypeAndData checks; the default "5" is
    // also the starting current value, which refused sets must leave in place.
    return std::make_unique<RangeItem>(u"copies", u"feature", std::move(rawDefault), false, 3,
                                       std::vector<DataInfoEntry>{{1, 0, u"short", 2}},
                                       std::move(rules), minimum, maximum, 10, 100);
}

// Leading whitespace is skipped, then an optional sign and the digits up to the first non-digit
// are read. A text with no digits, including a sign followed by a space, reads as 0 rather than as
// no number.
TEST(ReadRangeNumber, LenientPrefixWithinThe32BitRange) {
    struct Case {
        std::u16string text;
        std::optional<std::int32_t> number;
    } cases[] = {
        {u"42", 42},
        {u" 42x", 42},
        {u"\t\n\v\f\r 7", 7},
        {u"-5", -5},
        {u"+7", 7},
        {u"abc", 0},
        {u"", 0},
        {u"-", 0},
        {u"- 5", 0},
        {u"x12", 0},
        {u"007", 7},
        {u"2147483647", INT32_MAX},
        {u"-2147483648", INT32_MIN},
        // Outside the signed 32-bit range there is no number (no wrap-around).
        {u"2147483648", std::nullopt},
        {u"-2147483649", std::nullopt},
        {u"4294967297", std::nullopt},
        {u"99999999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(ReadRangeNumber(c.text), c.number);
    }
}

// IsInRange and SetCurrentValue must agree in every case. An accepted text is stored exactly as
// given, so " 12" keeps its space and "abc" (read as 0) is stored as "abc" when 0 is in range. In
// these cases the force level never changes the outcome.
TEST(RangeItemSetCurrentValue, TakesValuesInRangeUnchanged) {
    struct Case {
        std::int32_t minimum;
        std::int32_t maximum;
        std::u16string value;
        std::int32_t force;
        bool accepted;
    } cases[] = {
        {1, 999, u"999", 0, true},
        {1, 999, u"1000", 0, false},
        {1, 999, u"0", 0, false},
        {1, 999, u"1", 0, true},
        {1, 999, u"abc", 1, false},  // reads as 0
        {0, 999, u"abc", 0, true},   // ... and is stored as it is
        {1, 999, u" 12", 0, true},   // not normalised
        {1, 999, u" 42x", 2, true},
        {-10, 10, u"-5", 0, true},
        {1, 10, u"-5", 0, false},
        {1, 999, u"4294967297", 0, false},  // would wrap to 1
        {INT32_MIN, INT32_MAX, u"2147483648", 0, false},
        {INT32_MIN, INT32_MAX, u"-2147483648", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "[" << c.minimum << "," << c.maximum << "] "
                                        << Narrow(c.value) << " force " << c.force);
        // A fresh item for each case, so a refused set can be checked against the untouched
        // default "5".
        auto item = MakeRange(c.minimum, c.maximum);
        EXPECT_EQ(item->IsInRange(c.value), c.accepted);
        EXPECT_EQ(item->SetCurrentValue(c.value, c.force), c.accepted);
        EXPECT_EQ(item->GetCurrentValue(), c.accepted ? c.value : u"5");
    }
}

// An active rule and an attached lock do not stop a range set at force 0. Read-only refuses sets
// at every force, but a default is still range-checked and, once accepted, also becomes the
// current value.
TEST(RangeItem, ReadOnlyRefusesSetsButNotDefaults) {
    SwitchModel switches;
    RuleList rules;
    rules.push_back(switches.WhileOn());
    auto item = MakeRange(1, 999, u"5", std::move(rules));
    // Turning the switch on makes the WhileOn rule active, but only after EvaluateConstraints is
    // called.
    switches.Set(true);
    item->EvaluateConstraints();
    ASSERT_TRUE(item->IsRuleActive());
    // Rules and locks are not consulted.
    ASSERT_TRUE(
        item->AttachLock(std::make_unique<FeatureLock>(true, u"7", std::vector<std::u16string>{})));
    EXPECT_TRUE(item->SetCurrentValue(u"8", 0));

    item->SetReadOnly();
    for (std::int32_t force : {0, 1, 2}) {
        EXPECT_FALSE(item->SetCurrentValue(u"9", force));
    }
    EXPECT_EQ(item->GetCurrentValue(), u"8");

    EXPECT_FALSE(item->SetDefaultValue(u"1000"));
    EXPECT_EQ(item->GetDefaultValue(), u"5");
    EXPECT_TRUE(item->SetDefaultValue(u"12"));
    EXPECT_EQ(item->GetDefaultValue(), u"12");
    EXPECT_EQ(item->GetCurrentValue(), u"12");
}

// The single DataInfoEntry given to MakeRange yields one data item, whose value is the current
// value "5".
TEST(RangeItem, InfoTypeAndData) {
    auto item = MakeRange(-3, 250);
    auto info = item->GetItemInfo();
    EXPECT_EQ(info->typeName, u"range");
    const RangeInfo* range = info->TypeDataAs<RangeInfo>();
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->minimum, -3);
    EXPECT_EQ(range->maximum, 250);
    EXPECT_EQ(range->step, 10);
    EXPECT_EQ(range->magnification, 100);
    EXPECT_EQ(item->GetTypeName(), u"range");
    ASSERT_EQ(item->GetDataItemList().size(), 1u);
    EXPECT_EQ(item->GetDataItemList()[0].value, u"5");
}

// Writing, reading and writing again must give the same bytes. Remaining() being 0 shows the
// reader consumes exactly what Serialize wrote, no more and no less.
TEST(RangeItemArchive, RoundTripIsByteExactAndCutsLeaveZeros) {
    auto original = MakeRange(-3, 250);
    ASSERT_TRUE(original->SetCurrentValue(u" 17", 0));
    BinaryArchive written;
    EXPECT_TRUE(original->Serialize(written));

    {
        BinaryArchive archive = ReadableArchive(written.Data());
        EXPECT_EQ(ReadTag(archive), u"range");
        CapsModel model;
        // A model is passed here; the cut read below passes nullptr for both the model and the
        // last argument.
        auto read = ReadRangeItem(archive, &model, nullptr);
        EXPECT_EQ(archive.Remaining(), 0u);
        EXPECT_EQ(read->GetMinimum(), -3);
        EXPECT_EQ(read->GetMaximum(), 250);
        EXPECT_EQ(read->GetStep(), 10);
        EXPECT_EQ(read->GetMagnification(), 100);
        EXPECT_EQ(read->GetCurrentValue(), u" 17");
        EXPECT_EQ(read->GetDefaultValue(), u"5");
        BinaryArchive again;
        read->Serialize(again);
        EXPECT_EQ(again.Data(), written.Data());
    }

    // Cut after the minimum: maximum, step and magnification read as 0. The
    // stored current value is taken without a range test.
    std::vector<std::uint8_t> cut(written.Data().begin(), written.Data().end() - 12);
    // The 12 dropped bytes are taken to be the three 32-bit fields written last: maximum, step and
    // magnification.
    BinaryArchive archive = ReadableArchive(cut);
    ReadTag(archive);
    auto read = ReadRangeItem(archive, nullptr, nullptr);
    EXPECT_EQ(read->GetMinimum(), -3);
    EXPECT_EQ(read->GetMaximum(), 0);
    EXPECT_EQ(read->GetStep(), 0);
    EXPECT_EQ(read->GetMagnification(), 0);
    EXPECT_EQ(read->GetCurrentValue(), u" 17");
}

// ---- Storage items ---------------------------------------------------------

TEST(StorageItem, StoresAnythingUnlessReadOnly) {
    // A storage item is hidden, has priority 0, has no rules and no data info. Any text, the empty
    // one included, is accepted at any force, and GetDataValue(0) returns the stored text.
    StorageItem item(u"customize_enable", u"attribute", u"off");
    EXPECT_TRUE(item.IsHidden());
    EXPECT_EQ(item.GetPriority(), 0);
    EXPECT_TRUE(item.GetRules().empty());
    EXPECT_FALSE(item.HasDataInfo());

    const std::u16string values[] = {u"on", u"", u" any:thing; ", u"\u65E5"};
    // The force rises from 0 to 3 across the values, so no single force level is singled out.
    std::int32_t force = 0;
    for (const auto& value : values) {
        SCOPED_TRACE(Narrow(value));
        EXPECT_TRUE(item.SetCurrentValue(value, force++));
        EXPECT_EQ(item.GetCurrentValue(), value);
        EXPECT_EQ(item.GetDataValue(0), value);
    }
    // A default cannot be set on this kind: "x" is refused and "off" stays.
    EXPECT_FALSE(item.SetDefaultValue(u"x"));
    EXPECT_EQ(item.GetDefaultValue(), u"off");

    item.SetReadOnly();
    EXPECT_FALSE(item.SetCurrentValue(u"on", 1));
    EXPECT_EQ(item.GetCurrentValue(), u"\u65E5");
}

TEST(StorageItem, TypeNameIsTheCategory) {
    // The type name is the category as given, even when it is empty, and the info carries no type
    // data.
    for (const std::u16string category : {u"feature", u"option", u"attribute", u""}) {
        SCOPED_TRACE(Narrow(category));
        StorageItem item(u"x", category, u"v");
        EXPECT_EQ(item.GetTypeName(), category);
        auto info = item.GetItemInfo();
        EXPECT_EQ(info->typeName, category);
        EXPECT_EQ(info->typeData, nullptr);
        EXPECT_EQ(info->currentValue, u"v");
    }
}

TEST(StorageItemArchive, RoundTripIsByteExact) {
    // The category "attribute" and the hidden flag must survive the round trip along with both
    // values.
    StorageItem original(u"psdversion", u"attribute", u"3.1");
    original.SetCurrentValue(u"3.2", 0);
    BinaryArchive written;
    EXPECT_TRUE(original.Serialize(written));

    BinaryArchive archive = ReadableArchive(written.Data());
    EXPECT_EQ(ReadTag(archive), u"storage");
    auto read = ReadStorageItem(archive, nullptr, nullptr);
    EXPECT_EQ(archive.Remaining(), 0u);
    EXPECT_EQ(read->GetName(), u"psdversion");
    EXPECT_EQ(read->GetCurrentValue(), u"3.2");
    EXPECT_EQ(read->GetDefaultValue(), u"3.1");
    EXPECT_EQ(read->GetTypeName(), u"attribute");
    EXPECT_TRUE(read->IsHidden());

    BinaryArchive again;
    read->Serialize(again);
    EXPECT_EQ(again.Data(), written.Data());
}

// ---- Table items -----------------------------------------------------------

struct TableLimitSpec {
    // Maximum row count of one limit; -1 bounds nothing and 0 allows only an empty table.
    std::int32_t maximum;
    // A guarded limit gets a rule from the switch model and is passed over while the switch is on;
    // an unguarded one gets an empty rule list, as the archive layout below shows.
    bool guarded = false;
};

// A table of two columns, "w" and "h", with the given limits.
std::unique_ptr<TableItem> MakeTable(SwitchModel& switches,
                                     const std::vector<TableLimitSpec>& specs,
                                     RuleList rules = {}) {
    TableLimitList limits;
    for (const auto& spec : specs) {
        limits.push_back(std::make_unique<TableLimit>(spec.maximum, switches.Guard(spec.guarded)));
    }
    // Name "sizes", category "feature", an empty default, and no data info entries.
    return std::make_unique<TableItem>(u"sizes", u"feature", u"", false,
                                       std::vector<DataInfoEntry>{}, std::move(rules),
                                       std::vector<std::u16string>{u"w", u"h"}, std::move(limits));
}

// An accepted text is stored normalised: a missing final ';' is added, the known escapes \c and \r
// are kept, and an unknown escape loses its backslash. A wrong field count, including an empty row
// between separators, is refused at every force. More rows than the limit of 3 are refused at
// force 0 but taken at force 1 or 2.
TEST(TableItemSetCurrentValue, StoresTheNormalisedTextWhenRowsParseAndFit) {
    struct Case {
        std::u16string value;
        std::int32_t force;
        bool accepted;
        std::u16string stored;
    } cases[] = {
        {u"a:b;c:d;", 0, true, u"a:b;c:d;"},
        {u"a:b;c:d", 0, true, u"a:b;c:d;"},
        {u"", 0, true, u""},
        {u"a\\cx:b\\r;", 0, true, u"a\\cx:b\\r;"},
        {u"a\\qx:b;", 0, true, u"ax:b;"},  // unknown escapes are dropped
        {u"a:b:c;", 0, false, u"old:row;"},
        {u"a:b:c;", 2, false, u"old:row;"},  // a bad field count is refused even with force
        {u"a:b;;", 2, false, u"old:row;"},
        {u"1:1;2:2;3:3;4:4;", 0, false, u"old:row;"},
        {u"1:1;2:2;3:3;4:4;", 2, true, u"1:1;2:2;3:3;4:4;"},
        {u"1:1;2:2;3:3;4:4;", 1, true, u"1:1;2:2;3:3;4:4;"},
        {u"1:1;2:2;3:3;", 0, true, u"1:1;2:2;3:3;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.value) + " force " + std::to_string(c.force));
        SwitchModel switches;
        auto item = MakeTable(switches, {{3}});
        // "old:row" is stored as "old:row;", and every refused case must leave it that way.
        ASSERT_TRUE(item->SetCurrentValue(u"old:row", 0));
        EXPECT_EQ(item->SetCurrentValue(c.value, c.force), c.accepted);
        EXPECT_EQ(item->GetCurrentValue(), c.stored);
    }
}

// Read-only refuses every force. An active rule or an attached lock refuses force 0 and force 2
// but lets force 1 through.
TEST(TableItemSetCurrentValue, ReadOnlyRuleAndLockGateTheForces) {
    enum class State { kReadOnly, kRuleActive, kLocked };
    struct Case {
        State state;
        std::int32_t force;
        bool accepted;
    } cases[] = {
        {State::kReadOnly, 0, false},  {State::kReadOnly, 1, false},
        {State::kReadOnly, 2, false},  {State::kRuleActive, 0, false},
        {State::kRuleActive, 1, true}, {State::kRuleActive, 2, false},
        {State::kLocked, 0, false},    {State::kLocked, 1, true},
        {State::kLocked, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "state " << static_cast<int>(c.state) << " force " << c.force);
        SwitchModel switches;
        RuleList rules;
        rules.push_back(switches.WhileOn());
        auto item = MakeTable(switches, {{3}}, std::move(rules));
        switch (c.state) {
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
                    std::make_unique<FeatureLock>(false, u"", std::vector<std::u16string>{})));
                break;
        }
        EXPECT_EQ(item->SetCurrentValue(u"a:b", c.force), c.accepted);
        // A refused set leaves the empty default in place; an accepted one stores the normalised
        // "a:b;".
        EXPECT_EQ(item->GetCurrentValue(), c.accepted ? u"a:b;" : u"");
    }
}

// kMaxTableRows and kMaxTableTextUnits are checked before any force or limit and apply to defaults
// too. rows(n) gives 4n units. units(n) gives n-3 'x' units plus ":b;", so units(10) is seven x's
// and ":b;", ten units in all. An unterminated extra row still counts as one row.
TEST(TableItemCeilings, TextsBeyondThemAreRefusedWhateverTheForce) {
    // Two columns; rows "a:b;" (4 units each) up to the row ceiling, and a
    // single row whose first field fills the text up to the length ceiling.
    const auto rows = [](std::size_t count) {
        std::u16string text;
        for (std::size_t i = 0; i < count; ++i) text += u"a:b;";
        return text;
    };
    const auto units = [](std::size_t length) {
        return std::u16string(length - 3, u'x') + u":b;";
    };
    struct Case {
        const char* what;
        std::u16string text;
        bool accepted;
    } cases[] = {
        {"rows at the ceiling", rows(kMaxTableRows), true},
        {"one row more", rows(kMaxTableRows + 1), false},
        {"one row more, unterminated", rows(kMaxTableRows) + u"a:b", false},
        {"units at the ceiling", units(kMaxTableTextUnits), true},
        {"one unit more", units(kMaxTableTextUnits + 1), false},
    };
    for (const auto& c : cases) {
        for (std::int32_t force : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << c.what << " force " << force);
            SwitchModel switches;
            // A limit of -1 bounds nothing, so only the two ceilings can refuse.
            auto item = MakeTable(switches, {{-1}});
            ASSERT_TRUE(item->SetCurrentValue(u"old:row", 0));
            EXPECT_EQ(item->SetCurrentValue(c.text, force), c.accepted);
            EXPECT_EQ(item->GetCurrentValue() == u"old:row;", !c.accepted);
        }
        SwitchModel switches;
        auto item = MakeTable(switches, {{-1}});
        // A refused default leaves the empty one, so emptiness tells the two outcomes apart.
        EXPECT_EQ(item->SetDefaultValue(c.text), c.accepted) << c.what;
        EXPECT_EQ(item->GetDefaultValue().empty(), !c.accepted) << c.what;
    }
}

// The row ceiling is only meaningful if CountTableRows and ParseRecordList split rows the same
// way, through lone separators, escaped separators and empty trailing rows.
TEST(TableItemCeilings, RowsAreCountedAsTheCodecSplitsThem) {
    for (const std::u16string text :
         {u"", u";", u"a", u"a;", u"a;b", u";;", u"a\\;b\r;c", u"a:b;c:d;;e:f"}) {
        SCOPED_TRACE(Narrow(text));
        EXPECT_EQ(CountTableRows(text), ParseRecordList(text).size());
    }
}

// Limits that are passed over are ignored, and among the rest the last one decides. With no
// applicable limit the rows are refused; -1 allows any count, and 0 allows only zero rows.
TEST(TableItemValidateRows, ApplicableLimitsAndTheLastOneDecides) {
    struct Case {
        const char* what;
        std::vector<TableLimitSpec> limits;
        bool switchOn;
        std::size_t rows;
        bool accepted;
    } cases[] = {
        {"no limits", {}, false, 0, false},
        {"only limit guarded", {{3, true}}, true, 1, false},
        {"only limit guard off", {{3, true}}, false, 1, true},
        {"first guarded, second decides", {{1, true}, {5}}, true, 3, true},
        {"both apply, the last decides (refuses)", {{5}, {1}}, false, 3, false},
        {"both apply, the last decides (accepts)", {{1}, {5}}, false, 3, true},
        {"maximum -1 bounds nothing", {{-1}}, false, 50, true},
        {"maximum 0", {{0}}, false, 0, true},
        {"maximum 0, one row", {{0}}, false, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SwitchModel switches;
        auto item = MakeTable(switches, c.limits);
        switches.Set(c.switchOn);
        // c.rows copies of the two-field row {"1", "2"}, so only the row count varies.
        EXPECT_EQ(item->ValidateRows(RecordList(c.rows, RecordFields{u"1", u"2"})), c.accepted);
    }
}

// Item info reports the first limit that applies, as a StringLimitInfo with minimum 0, that
// limit's maximum, and the column names joined with ':' and ended by ';', where a ':' inside a
// name is written as \c.
TEST(TableItemInfo, FirstUnguardedLimitWithTheColumnNames) {
    SwitchModel switches;
    TableLimitList limits;
    limits.push_back(std::make_unique<TableLimit>(1, switches.Guard(true)));
    limits.push_back(std::make_unique<TableLimit>(5, switches.Guard(false)));
    TableItem item(u"sizes", u"feature", u"", false, {}, {},
                   std::vector<std::u16string>{u"w:idth", u"h"}, std::move(limits));

    auto info = item.GetItemInfo();
    EXPECT_EQ(info->typeName, u"table");
    ASSERT_NE(info->TypeDataAs<StringLimitInfo>(), nullptr);
    EXPECT_EQ(*info->TypeDataAs<StringLimitInfo>(), StringLimitInfo(0, 1, u"w\\cidth:h;", 0, 0, 0));

    // With the switch on the guarded limit of 1 is passed over, so the reported maximum becomes 5.
    switches.Set(true);
    info = item.GetItemInfo();
    ASSERT_NE(info->TypeDataAs<StringLimitInfo>(), nullptr);
    EXPECT_EQ(*info->TypeDataAs<StringLimitInfo>(), StringLimitInfo(0, 5, u"w\\cidth:h;", 0, 0, 0));
    // Three rows pass: the guarded limit is passed over.
    EXPECT_TRUE(item.SetCurrentValue(u"1:1;2:2;3:3;", 0));

    // A limit's own info carries an empty column text; only the item fills in the column names.
    EXPECT_EQ(item.GetLimits()[0]->GetLimitInfo(), StringLimitInfo(0, 1, u"", 0, 0, 0));
}

// When every limit is passed over, the info has no type data, and at force 0 the rows are refused
// just as with no limits at all.
TEST(TableItemInfo, NoTypeDataWhenEveryLimitIsGuarded) {
    SwitchModel switches;
    auto item = MakeTable(switches, {{3, true}});
    switches.Set(true);
    EXPECT_EQ(item->GetItemInfo()->typeData, nullptr);
    EXPECT_FALSE(item->SetCurrentValue(u"a:b;", 0));
    // SetTableText with force never checks the row count.
    EXPECT_TRUE(item->SetCurrentValue(u"a:b;", 2));
    EXPECT_EQ(item->GetCurrentValue(), u"a:b;");
}

// A default is normalised, must fit the limit of 2 rows and the two columns, and is copied to the
// current value.
TEST(TableItem, DefaultForceFilterAndDataItems) {
    SwitchModel switches;
    auto item = MakeTable(switches, {{2}});

    EXPECT_TRUE(item->SetDefaultValue(u"a:b;c:d"));
    EXPECT_EQ(item->GetDefaultValue(), u"a:b;c:d;");
    EXPECT_EQ(item->GetCurrentValue(), u"a:b;c:d;");
    EXPECT_FALSE(item->SetDefaultValue(u"a:b;c:d;e:f;"));
    EXPECT_FALSE(item->SetDefaultValue(u"a;"));
    EXPECT_EQ(item->GetDefaultValue(), u"a:b;c:d;");

    // A forced table value is still validated.
    EXPECT_FALSE(item->ForceCurrentValue(u"1:1;2:2;3:3;"));
    EXPECT_TRUE(item->ForceCurrentValue(u"a:b"));
    EXPECT_EQ(item->GetCurrentValue(), u"a:b;");

    // One data item of type "string" with number -1. Its size is the text length plus one: "a:b;"
    // has 4 units, giving 5.
    std::vector<DataItemRecord> records = item->GetDataItemList();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].number, -1);
    EXPECT_EQ(records[0].type, u"string");
    EXPECT_EQ(records[0].size, 5);
    EXPECT_EQ(records[0].value, u"a:b;");
    // The current value is returned whatever data index is asked for.
    EXPECT_EQ(item->GetDataValue(3), u"a:b;");

    std::u16string fixed = u"a:b;";
    std::vector<std::u16string> allowed = {u"x"};
    // Table items filter nothing: the call returns false and leaves both arguments as they were.
    EXPECT_FALSE(item->FilterLockValues(fixed, allowed));
    EXPECT_EQ(fixed, u"a:b;");
    EXPECT_EQ(allowed, std::vector<std::u16string>{u"x"});

    EXPECT_EQ(item->GetTypeName(), u"table");
    EXPECT_EQ(item->GetPriority(), 0);
}

// A derived table: SetCurrentValue reaches its own SetTableText after the
// base tests, and GetDataItemList reads its recomputed value.
class UpperTable : public TableItem {
public:
    using TableItem::TableItem;
    // Counts the calls and keeps the force it was given, then stores its own text directly in
    // currentValue_ so the tests can see which value each accessor reads.
    bool SetTableText(std::u16string text, std::int32_t force) override {
        ++calls;
        lastForce = force;
        currentValue_ = u"own:" + text + u";";
        return true;
    }
    // Returns a fixed text, unlike the stored currentValue_, so readers of the overridden getter
    // can be told apart from readers of the stored field.
    const std::u16string& GetCurrentValue() override {
        computed_ = u"computed;";
        return computed_;
    }
    int calls = 0;
    std::int32_t lastForce = -1;

private:
    std::u16string computed_;
};

// "x" has one field for two columns yet is accepted, so the field count is not checked before the
// override is reached. The force 2 is passed through unchanged, and the override runs once.
TEST(TableItem, DerivedSetTableTextAndCurrentValueAreUsed) {
    TableLimitList limits;
    limits.push_back(std::make_unique<TableLimit>(3, RuleList{}));
    UpperTable item(u"t", u"feature", u"", false, {}, {}, {u"a", u"b"}, std::move(limits));
    EXPECT_TRUE(item.SetCurrentValue(u"x", 2));
    EXPECT_EQ(item.calls, 1);
    EXPECT_EQ(item.lastForce, 2);
    // GetDataValue and GetEffectiveCurrentValue read the stored value, not the overridden getter.
    EXPECT_EQ(item.GetDataValue(0), u"own:x;");
    EXPECT_EQ(item.GetEffectiveCurrentValue(), u"own:x;");
    ASSERT_EQ(item.GetDataItemList().size(), 1u);
    EXPECT_EQ(item.GetDataItemList()[0].value, u"computed;");
    // GetDataItemList uses the overridden GetCurrentValue: "computed;" has 9 units, so the size is
    // 10.
    EXPECT_EQ(item.GetDataItemList()[0].size, 10);

    item.SetReadOnly();
    // The read-only check comes before SetTableText, so the override is not called again and calls
    // stays at 1.
    EXPECT_FALSE(item.SetCurrentValue(u"y", 1));
    EXPECT_EQ(item.calls, 1);
}

// A failed parse leaves the output rows untouched; a successful one replaces them, and empty text
// gives no rows.
TEST(TableTexts, ParseTableTextKeepsRowsOnFailure) {
    RecordList rows = {{u"keep"}};
    EXPECT_FALSE(ParseTableText(u"a:b;c;", rows, 2));
    EXPECT_EQ(rows, (RecordList{{u"keep"}}));
    EXPECT_TRUE(ParseTableText(u"a:b;c:d", rows, 2));
    EXPECT_EQ(rows, (RecordList{{u"a", u"b"}, {u"c", u"d"}}));
    EXPECT_TRUE(ParseTableText(u"", rows, 2));
    EXPECT_TRUE(rows.empty());
}

// The info supplies the minimum and maximum row counts and a column template whose ':'-separated
// names set the field count, with or without a final ';'. A maximum of -1 bounds nothing, while a
// minimum of -1 refuses even the empty text.
TEST(TableTexts, ValidateTableTextAgainstTheInfo) {
    struct Case {
        std::u16string text;
        StringLimitInfo info;
        bool valid;
    } cases[] = {
        {u"1:2;3:4;", StringLimitInfo(0, 2, u"w:h;", 0, 0, 0), true},
        {u"1:2;3:4;5:6;", StringLimitInfo(0, 2, u"w:h;", 0, 0, 0), false},
        {u"1:2;", StringLimitInfo(2, 5, u"w:h;", 0, 0, 0), false},
        {u"1:2:3;", StringLimitInfo(0, 5, u"w:h;", 0, 0, 0), false},
        {u"1:2:3;", StringLimitInfo(0, 5, u"a:b:c", 0, 0, 0), true},
        {u"", StringLimitInfo(0, 0, u"w:h;", 0, 0, 0), true},
        {u"", StringLimitInfo(-1, 5, u"w:h;", 0, 0, 0), false},
        {std::u16string(), StringLimitInfo(0, -1, u"w:h;", 0, 0, 0), true},
        // One column, escaped separators inside fields.
        {u"a\\cb;c\\rd;", StringLimitInfo(0, -1, u"name;", 0, 0, 0), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.text) + " / " + Narrow(c.info.chartype));
        EXPECT_EQ(ValidateTableText(c.text, c.info), c.valid);
    }
}

// After the kind tag and the part common to every kind come the column count and names, then the
// limit count and, for each limit, its minimum, maximum, a flag byte, the rule count and its
// rules.
TEST(TableItemArchive, WrittenFieldByField) {
    SwitchModel switches;
    TableLimitList limits;
    limits.push_back(std::make_unique<TableLimit>(4, switches.Guard(true)));
    limits.push_back(std::make_unique<TableLimit>(-1, switches.Guard(false)));
    TableItem item(u"sizes", u"feature", u"", true, {}, {}, std::vector<std::u16string>{u"w", u"h"},
                   std::move(limits));
    ASSERT_TRUE(item.SetCurrentValue(u"1:2;", 0));

    BinaryArchive written;
    EXPECT_TRUE(item.Serialize(written));

    BinaryArchive expected;
    expected.WriteString(u"table");
    item.CapsItem::Serialize(expected);
    expected.WriteInt32(2);
    expected.WriteString(u"w");
    expected.WriteString(u"h");
    expected.WriteInt32(2);
    expected.WriteInt32(0);  // minimum
    expected.WriteInt32(4);  // maximum
    expected.WriteByte(0);   // flag
    expected.WriteInt32(1);  // one rule
    // The guarded limit carries exactly one rule, written the way the rule writes itself; the
    // unguarded limit below writes a rule count of 0.
    item.GetLimits()[0]->GetRules()[0]->Serialize(expected);
    expected.WriteInt32(0);
    expected.WriteInt32(-1);
    expected.WriteByte(0);
    expected.WriteInt32(0);
    EXPECT_EQ(written.Data(), expected.Data());

    // The item part is the one every kind writes: the current value is in it.
    BinaryArchive archive = ReadableArchive(written.Data());
    EXPECT_EQ(ReadTag(archive), u"table");
    // The common part begins with the priority, then the name, then the current value.
    std::int32_t priority = -1;
    std::u16string name;
    std::u16string current;
    EXPECT_TRUE(archive.ReadInt32(priority));
    EXPECT_TRUE(archive.ReadString(name));
    EXPECT_TRUE(archive.ReadString(current));
    EXPECT_EQ(priority, 0);
    EXPECT_EQ(name, u"sizes");
    EXPECT_EQ(current, u"1:2;");
}

}  // namespace
}  // namespace capsdb
