// Releasing objects that live in a model's storage or on the heap: each is
// destroyed exactly once, and what it holds on the heap is freed (the
// sanitizer build reports leaks and double frees).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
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
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::EntrySpec;
using test::MakePickOneItem;
using test::ReadableArchive;
using test::WhenItemIs;

// Holds heap parts (a text too long to stay inside the string, a list) and
// counts its destructions.
class HeapHolder : public ModelStoredObject {
public:
    // The text ends in the unit '0' + index, so index must stay within 0 to 9 for that unit to be
    // a digit, and callers pass i % 10. The 64-element vector is a second heap part that leaks if
    // the destructor never runs.
    HeapHolder(int& destroyed, int index)
        : destroyed_(destroyed),
          text_(u"a text long enough to live on the heap, number " +
                std::u16string(1, u'0' + index)),
          values_(64, index) {}
    // Each run of the destructor adds one to the shared counter, so a second destruction shows up
    // as an over-count even without the sanitizer.
    virtual ~HeapHolder() { ++destroyed_; }

    const std::u16string& Text() const { return text_; }

private:
    // A reference to the test's counter, which is declared before the storage and the list and so
    // outlives every holder.
    int& destroyed_;
    std::u16string text_;
    std::vector<int> values_;
};

// Throws from its constructor after its heap part was made.
class ThrowingHolder : public HeapHolder {
public:
    // The base is fully constructed before the throw, so the HeapHolder destructor runs once for
    // each failed construction and the counter moves by one.
    explicit ThrowingHolder(int& destroyed) : HeapHolder(destroyed, 0) {
        throw std::runtime_error("constructor failed");
    }
};

using HolderList =
    std::vector<std::unique_ptr<HeapHolder>, StorageAllocator<std::unique_ptr<HeapHolder>>>;

TEST(StoredObjectReleaseTest, EachObjectGoesOnceWhereverItAndItsListLive) {
    struct Case {
        const char* label;
        bool objectsInStorage;
        bool listInStorage;
        int count;
    };
    // Forty appends make the list grow several times, moving its unique_ptrs each time, wherever
    // the list lives. In the one-object case the front and the back are the same object, so the
    // text loop below does not run.
    const Case cases[] = {
        {"heap objects, heap list", false, false, 40},
        {"heap objects, stored list", false, true, 40},
        {"stored objects, heap list", true, false, 40},
        {"stored objects, stored list", true, true, 40},
        {"one stored object", true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int destroyed = 0;
        // The storage is declared outside the inner block, so every holder and the list are
        // released while it still exists.
        ModelStorage storage;
        {
            // A null storage pointer in the allocator keeps the list on the heap; a storage
            // pointer puts it in that storage.
            HolderList list{HolderList::allocator_type(c.listInStorage ? &storage : nullptr)};
            for (int i = 0; i < c.count; ++i) {
                list.emplace_back(c.objectsInStorage ? new (storage) HeapHolder(destroyed, i % 10)
                                                     : new HeapHolder(destroyed, i % 10));
            }
            // The front object shows whether IsInStorage reports the place where the objects were
            // made.
            ASSERT_EQ(ModelStoredObject::IsInStorage(list.front().get()), c.objectsInStorage);
            // One goes alone before the list; the others keep their texts.
            list.back().reset();
            EXPECT_EQ(destroyed, 1);
            // The bound i + 1 < size skips the last slot, which now holds null after its reset.
            for (std::size_t i = 0; i + 1 < list.size(); ++i) {
                // For example, slot 13 was made with index 3, so its text still ends in '3'.
                EXPECT_EQ(list[i]->Text().back(), u'0' + static_cast<int>(i % 10));
            }
        }
        // One destruction from the reset, plus count − 1 when the list deletes the rest, gives
        // count, for example 1 + 39 = 40.
        EXPECT_EQ(destroyed, c.count);
    }
}

TEST(StoredObjectReleaseTest, AConstructorThatThrowsLeavesNothingBehind) {
    int destroyed = 0;
    ModelStorage storage;
    // The first throw comes from construction inside the storage and the second from construction
    // on the heap. Each throw runs the base destructor once.
    EXPECT_THROW(new (storage) ThrowingHolder(destroyed), std::runtime_error);
    EXPECT_THROW(new ThrowingHolder(destroyed), std::runtime_error);
    // Only the fully made base parts were destroyed, once each.
    EXPECT_EQ(destroyed, 2);
    // The storage goes on serving objects after the failed one.
    std::unique_ptr<HeapHolder> next(new (storage) HeapHolder(destroyed, 7));
    // A new object made after the failed one is still placed in the storage and keeps its own
    // text.
    EXPECT_TRUE(ModelStoredObject::IsInStorage(next.get()));
    EXPECT_EQ(next->Text().back(), u'7');
    next.reset();
    EXPECT_EQ(destroyed, 3);
    // Deleting null through the stored-object operator is harmless.
    HeapHolder* none = nullptr;
    delete none;
    EXPECT_EQ(destroyed, 3);
}

// A condition that counts its destructions.
class CountedCondition : public ConstraintCondition {
public:
    CountedCondition(int& destroyed, std::u16string item)
        : ConstraintCondition(nullptr, std::move(item), u"==", u"a right-hand side on the heap"),
          destroyed_(destroyed) {}
    // Because this overrides, the ConstraintCondition destructor is virtual, so a rule that
    // deletes its conditions through the base type reaches this count.
    ~CountedCondition() override { ++destroyed_; }

private:
    int& destroyed_;
};

TEST(StoredObjectReleaseTest, AnItemReleasesEveryRuleAndConditionOnce) {
    struct Case {
        const char* label;
        bool objectsInStorage;
        bool listsInStorage;
    };
    const Case cases[] = {
        {"heap objects, heap lists", false, false},
        {"heap objects, stored lists", false, true},
        {"stored objects, heap lists", true, false},
        {"stored objects, stored lists", true, true},
    };
    // The full count at the end is 5 × 3 = 15 condition destructions.
    constexpr int kRules = 5;
    constexpr int kConditionsPerRule = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        int destroyed = 0;
        ModelStorage storage;
        // The rule list and every condition list share this placement, either all in the storage
        // or all on the heap.
        ModelStorage* listStorage = c.listsInStorage ? &storage : nullptr;
        {
            RuleList rules{RuleList::allocator_type(listStorage)};
            for (int r = 0; r < kRules; ++r) {
                // Each rule gets a fresh condition list, which is moved into that rule.
                ConditionList conditions{ConditionList::allocator_type(listStorage)};
                for (int k = 0; k < kConditionsPerRule; ++k) {
                    const std::u16string item =
                        u"item_with_a_long_name_" + std::u16string(1, u'a' + k);
                    conditions.emplace_back(c.objectsInStorage
                                                ? new (storage) CountedCondition(destroyed, item)
                                                : new CountedCondition(destroyed, item));
                }
                XmlAttributeValue fixValue(u"a fixed value long enough for the heap");
                rules.emplace_back(
                    c.objectsInStorage
                        ? new (storage) ConstraintRule(nullptr, nullptr, fixValue,
                                                       XmlAttributeValue(), std::move(conditions))
                        : new ConstraintRule(nullptr, nullptr, fixValue, XmlAttributeValue(),
                                             std::move(conditions)));
            }
            // A rule alone goes with its conditions.
            rules.back().reset();
            // Resetting the last rule destroys only its own three conditions.
            EXPECT_EQ(destroyed, kConditionsPerRule);

            // The item takes all five slots, including the null one left by the reset, so
            // GetRules().size() below is still 5.
            auto item = std::make_unique<PickOneItem>(
                u"item_whose_rules_go_with_it", u"feature", u"on", false, 0,
                std::vector<DataInfoEntry>{}, std::move(rules),
                test::MakeEntries(nullptr, test::Named({u"on", u"off"})));
            EXPECT_EQ(item->GetRules().size(), static_cast<std::size_t>(kRules));
            // Moving the rules into the item destroys no condition.
            EXPECT_EQ(destroyed, kConditionsPerRule);
        }
        // Destroying the item releases the four remaining rules, giving 4 × 3 = 12 destructions,
        // plus the 3 from the earlier reset, for 15.
        EXPECT_EQ(destroyed, kRules * kConditionsPerRule);
    }
}

// A model whose entries, rules and conditions hold texts long enough to live
// on the heap.
std::vector<std::uint8_t> WrittenModel() {
    // Two items, each with one rule of its own and three entries. Each entry has two rules and two
    // data values.
    CapsModel model;
    for (const char16_t* name : {u"output_bin_selection", u"input_tray_selection"}) {
        std::vector<EntrySpec> entries;
        for (const char16_t* entry : {u"automatic_selection", u"upper_tray", u"lower_tray"}) {
            const std::u16string text(entry);
            entries.push_back(
                {.name = entry,
                 .rules = {WhenItemIs(u"booklet_finishing", u"on", u"fixed_" + text),
                           WhenItemIs(u"staple_position_setting", u"top_left_corner")},
                 .dataValues = {{1, u"data_value_of_" + text}, {2, u"x"}},
                 .displayText = u"Display text of " + text});
        }
        // The raw default "upper_tray" names one of the three entries.
        model.AddItem(MakePickOneItem(&model, {.name = name,
                                               .rawDefault = u"upper_tray",
                                               .dataInfo = {DataInfoEntry(1, 0, u"string", 64)},
                                               .rules = {WhenItemIs(u"booklet_finishing", u"off")},
                                               .entries = entries}));
    }
    BinaryArchive written;
    WriteModelArchive(model, &written);
    return written.Data();
}

std::unique_ptr<CapsModel> ReadModel(const std::vector<std::uint8_t>& bytes) {
    BinaryArchive archive = ReadableArchive(bytes);
    return ReadModelArchive(&archive, nullptr);
}

// Writing the model again and comparing the result with the original bytes shows that every part
// read is still intact.
std::vector<std::uint8_t> Rewritten(CapsModel& model) {
    BinaryArchive written;
    WriteModelArchive(model, &written);
    return written.Data();
}

TEST(StoredObjectReleaseTest, AModelReleasedWhileOthersLiveLeavesThemWhole) {
    const std::vector<std::uint8_t> bytes = WrittenModel();
    std::unique_ptr<CapsModel> first = ReadModel(bytes);
    std::unique_ptr<CapsModel> second = ReadModel(bytes);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The first model goes while the second still lives, so releasing one model must not touch
    // another model's objects.
    first.reset();
    // The next model may take the blocks the released one left behind.
    std::unique_ptr<CapsModel> third = ReadModel(bytes);
    ASSERT_NE(third, nullptr);
    for (CapsModel* model : {second.get(), third.get()}) {
        EXPECT_EQ(Rewritten(*model), bytes);
        // The static_cast relies on the item having been written as a pick-one item.
        auto* tray = static_cast<PickOneItem*>(model->FindItem(u"input_tray_selection"));
        ASSERT_NE(tray, nullptr);
        PickOneEntry* lower = tray->FindEntry(u"lower_tray");
        ASSERT_NE(lower, nullptr);
        EXPECT_EQ(lower->GetDataValue(1), u"data_value_of_lower_tray");
        EXPECT_EQ(lower->GetDisplayText(), u"Display text of lower_tray");
        ASSERT_EQ(lower->GetRules().size(), 2u);
        // The third argument of WhenItemIs shows up here as the first rule's fixed value.
        EXPECT_EQ(lower->GetRules().front()->GetFixValueAttribute().GetValue(),
                  u"fixed_lower_tray");
        EXPECT_EQ(lower->GetRules().back()->GetConditions().front()->GetItemName(),
                  u"staple_position_setting");
    }
    // Heap objects added to a stored model go with it; the other model keeps
    // its own.
    auto* bin = static_cast<PickOneItem*>(second->FindItem(u"output_bin_selection"));
    // The replacement values and the added rule are made on the heap and are given to an item that
    // lives in the storage.
    EntryDataValueList values;
    values.push_back(std::make_unique<EntryDataValue>(1, u"a replaced value long enough"));
    bin->FindEntry(u"upper_tray")->SetDataValues(std::move(values));
    bin->FindEntry(u"upper_tray")->AddRule(test::MakeRule(second.get(), WhenItemIs(u"a", u"b")));
    // Releasing the second model frees its stored parts and the heap parts added above, once each.
    second.reset();
    // The third model, which may have been read into blocks the first model left, still writes the
    // original bytes.
    EXPECT_EQ(Rewritten(*third), bytes);
}

}  // namespace
}  // namespace capsdb
