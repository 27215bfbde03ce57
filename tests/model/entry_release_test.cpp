// Releasing pick-one entries with their rules, conditions and data values,
// whether they were read into a model's storage or made on the heap, and
// with heap parts added after the read: every rule goes exactly once (the
// fixed-value lists that rules hand out count their releases), every heap
// text, list and match goes with its owner (the sanitizer build reports
// leaks and double frees), and a model alive beside it stays whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/model_storage.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::EntrySpec;
using test::RuleSpec;
using test::WhenItemIs;

constexpr char16_t kItemName[] = u"media_type_selection";
// Texts too long to stay inside a string.
const std::u16string kLong = u"a text long enough to live on the heap";
// A condition item name longer than a condition text pool keeps: a condition
// read with it holds its own texts.
const std::u16string kUnpooledItem(80, u'n');

std::u16string Long(const std::u16string& tag) { return kLong + u" " + tag; }

// A rule with a fixed value that no macro expands, so that the rule hands out
// one shared list.
RuleSpec Fixed(std::vector<test::ConditionSpec> conditions, const std::u16string& tag) {
    return RuleSpec{.conditions = std::move(conditions), .fixValue = Long(u"fix " + tag)};
}

// A model whose entries have every heap part an entry can have: long names,
// display texts and data values, the rarer lists, rules with long fixed
// values, a condition that records a match of its own (a left-hand macro) and
// a condition whose texts no pool holds; plain and custom entries, and one
// entry with nothing on the heap.
void AddItems(CapsModel& model) {
    model.AddItem(std::make_unique<StorageItem>(u"chapterpages", u"feature", u"on"));
    model.AddItem(
        std::make_unique<StorageItem>(u"chapterpages_setting", u"feature", u"1-3:on:tray5;"));
    std::vector<EntrySpec> entries;
    entries.push_back({.name = Long(u"plain entry"),
                       .rules = {Fixed({{u"chapterpages", u"==", u"on"}}, u"plain 1"),
                                 Fixed({{u"@chapterpages_inputtray", u"==", u"tray5"}}, u"plain 2"),
                                 Fixed({{kUnpooledItem, u"is", u"nothing"}}, u"plain 3")},
                       .dataValues = {{1, Long(u"value 1")}, {2, u"x"}},
                       .optionCodes = {1, 2, 3},
                       .localOptionCodes = {4},
                       .pluginFunctionIds = {Long(u"function")},
                       .optionAttributes = {{Long(u"attribute"), Long(u"attribute value")}},
                       .displayText = Long(u"display")});
    entries.push_back({.name = u"+custom1",
                       .custom = true,
                       .rules = {Fixed({{u"chapterpages", u"!=", u"off"}}, u"custom")},
                       .dataValues = {{1, Long(u"custom value")}},
                       .displayText = Long(u"custom display")});
    entries.push_back({.name = u"a4", .dataValues = {{1, u"x"}}});
    model.AddItem(test::MakePickOneItem(&model, {.name = kItemName,
                                                 .rawDefault = u"a4",
                                                 .dataInfo = {DataInfoEntry(1, 0, u"string", 64)},
                                                 .rules = {Fixed({}, u"item")},
                                                 .entries = entries}));
}

std::unique_ptr<CapsModel> BuiltModel() {
    auto model = std::make_unique<CapsModel>();
    AddItems(*model);
    return model;
}

std::vector<std::uint8_t> WrittenModel() {
    std::unique_ptr<CapsModel> model = BuiltModel();
    BinaryArchive written;
    EXPECT_TRUE(WriteModelArchive(*model, &written));
    return written.Data();
}

std::unique_ptr<CapsModel> ReadModel(const std::vector<std::uint8_t>& bytes) {
    BinaryArchive archive = test::ReadableArchive(bytes);
    return ReadModelArchive(&archive, nullptr);
}

// The fixed-value list of every rule of the item and its entries (each rule
// makes its list at the first call and keeps it).
std::vector<SharedTextList> FixedValueLists(PickOneItem& item) {
    std::vector<SharedTextList> lists;
    for (const auto& rule : item.GetRules()) lists.push_back(rule->GetFixedValues());
    for (const auto& entry : item.GetEntryList()) {
        for (const auto& rule : entry->GetRules()) lists.push_back(rule->GetFixedValues());
    }
    return lists;
}

TEST(EntryReleaseTest, EveryRuleAndHeapPartGoesOnceWhereverTheEntryLives) {
    const std::vector<std::uint8_t> bytes = WrittenModel();
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "read into storage" : "made on the heap");
        std::vector<SharedTextList> lists;
        std::vector<std::u16string> expected;
        // Lives on while the other model goes.
        std::unique_ptr<CapsModel> other = stored ? ReadModel(bytes) : BuiltModel();
        {
            std::unique_ptr<CapsModel> model = stored ? ReadModel(bytes) : BuiltModel();
            ASSERT_NE(model, nullptr);
            auto* item = static_cast<PickOneItem*>(model->FindItem(kItemName));
            ASSERT_NE(item, nullptr);
            ASSERT_EQ(item->GetEntryList().size(), 3u);
            PickOneEntry* plain = item->GetEntryList()[0].get();
            auto* custom = dynamic_cast<CustomPickOneEntry*>(item->GetEntryList()[1].get());
            ASSERT_NE(custom, nullptr);
            EXPECT_EQ(ModelStoredObject::IsInStorage(plain), stored);
            EXPECT_EQ(ModelStoredObject::IsInStorage(custom), stored);
            EXPECT_EQ(plain->GetOptionAttributes().front().second, Long(u"attribute value"));

            // Evaluating records the macro condition's own match.
            for (const auto& entry : item->GetEntryList()) entry->IsUnavailable();
            const ConstraintCondition& macro = *plain->GetRules()[1]->GetConditions().front();
            EXPECT_EQ(macro.GetMatchedName(), u"chapterpages_inputtray");
            EXPECT_EQ(plain->GetRules()[2]->GetConditions().front()->GetItemName(), kUnpooledItem);

            // Heap parts added after the read: data values, a rule, custom texts.
            EntryDataValueList values;
            values.push_back(std::make_unique<EntryDataValue>(1, Long(u"replaced value")));
            plain->SetDataValues(std::move(values));
            custom->AddRule(test::MakeRule(model.get(), Fixed({}, u"added")));
            custom->SetDisplayText(Long(u"new custom display"));
            custom->SetCustomText(Long(u"custom text"));
            EXPECT_FALSE(ModelStoredObject::IsInStorage(custom->GetRules().back().get()));
            EXPECT_EQ(plain->GetDataValue(1), Long(u"replaced value"));

            lists = FixedValueLists(*item);
            for (const auto& list : lists) {
                ASSERT_EQ(list->size(), 1u);
                expected.push_back(list->front());
                // Held by the rule and here.
                EXPECT_EQ(list.use_count(), 2);
            }
            EXPECT_EQ(lists.size(), 6u);
        }
        // Each rule released its list exactly once; the lists outlive them.
        for (std::size_t i = 0; i < lists.size(); ++i) {
            EXPECT_EQ(lists[i].use_count(), 1) << i;
            EXPECT_EQ(lists[i]->front(), expected[i]);
        }
        BinaryArchive rewritten;
        ASSERT_TRUE(WriteModelArchive(*other, &rewritten));
        EXPECT_EQ(rewritten.Data(), bytes);
    }
}

}  // namespace
}  // namespace capsdb
