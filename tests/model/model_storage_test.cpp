#include "capsdb/model/model_storage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::EntrySpec;
using test::MakePickOneItem;
using test::ReadableArchive;
using test::WhenItemIs;

bool Aligned(const void* memory) {
    return reinterpret_cast<std::uintptr_t>(memory) % ModelStorage::kAlignment == 0;
}

TEST(ModelStorageTest, AllocationsAreAlignedApartAndTakenInFewBlocks) {
    ModelStorage storage;
    EXPECT_EQ(storage.BlockCount(), 0u);
    // Odd sizes, one larger than any block, and small ones after it.
    std::vector<std::pair<std::byte*, std::size_t>> taken;
    for (std::size_t size : {1u, 3u, 17u, 200u, 5000u, 3u * 1024 * 1024, 40u, 1u}) {
        auto* memory = static_cast<std::byte*>(storage.Allocate(size));
        EXPECT_TRUE(Aligned(memory)) << size;
        taken.emplace_back(memory, size);
    }
    for (int i = 0; i < 20000; ++i) {
        taken.emplace_back(static_cast<std::byte*>(storage.Allocate(100)), 100);
    }
    // No two allocations overlap.
    std::vector<std::pair<std::byte*, std::size_t>> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        EXPECT_LE(sorted[i - 1].first + sorted[i - 1].second, sorted[i].first);
    }
    // About 2.4 MB of small allocations plus one of 3 MB: a handful of
    // blocks, not one per allocation.
    EXPECT_LT(storage.BlockCount(), 12u);
}

TEST(ModelStorageTest, BlocksOfAStorageThatWentServeTheNextUpToALimit) {
    std::byte* first = nullptr;
    {
        ModelStorage storage;
        first = static_cast<std::byte*>(storage.Allocate(100));
        std::fill_n(first, 100, std::byte{0x5a});
    }
    EXPECT_GT(ModelStorage::RetainedBytes(), 0u);
    {
        // The next storage reads into the same memory instead of new pages.
        ModelStorage storage;
        EXPECT_EQ(storage.Allocate(100), first);
    }
    // Storages going together with more than the limit keep no more than it.
    {
        std::vector<std::unique_ptr<ModelStorage>> storages;
        for (int i = 0; i < 4; ++i) {
            storages.push_back(std::make_unique<ModelStorage>());
            storages.back()->Allocate(ModelStorage::kRetainedLimit / 2);
        }
    }
    EXPECT_LE(ModelStorage::RetainedBytes(), ModelStorage::kRetainedLimit);
    EXPECT_GE(ModelStorage::RetainedBytes(), ModelStorage::kRetainedLimit / 2);
}

// Counts its destructions.
class Counted : public ModelStoredObject {
public:
    explicit Counted(int& destroyed) : destroyed_(destroyed) {}
    virtual ~Counted() { ++destroyed_; }

private:
    int& destroyed_;
};

// A derived class of another size, as plug-ins and tests derive.
class LargerCounted : public Counted {
public:
    using Counted::Counted;
    char payload[300] = {};
};

TEST(ModelStoredObjectTest, DeletingRunsTheDestructorWhereverTheObjectLives) {
    int destroyed = 0;
    {
        ModelStorage storage;
        std::unique_ptr<Counted> onHeap(new Counted(destroyed));
        std::unique_ptr<Counted> largerOnHeap(new LargerCounted(destroyed));
        std::unique_ptr<Counted> stored(new (storage) Counted(destroyed));
        std::unique_ptr<Counted> largerStored(new (storage) LargerCounted(destroyed));
        EXPECT_FALSE(ModelStoredObject::IsInStorage(onHeap.get()));
        EXPECT_FALSE(ModelStoredObject::IsInStorage(largerOnHeap.get()));
        EXPECT_TRUE(ModelStoredObject::IsInStorage(stored.get()));
        EXPECT_TRUE(ModelStoredObject::IsInStorage(largerStored.get()));
        EXPECT_TRUE(Aligned(stored.get()));
        EXPECT_TRUE(Aligned(largerStored.get()));
        stored.reset();
        largerOnHeap.reset();
        EXPECT_EQ(destroyed, 2);
        // The rest go before the storage (declared first), as a model's
        // items go before its storage.
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(StorageAllocatorTest, ListsDrawFromTheirStorageAndKeepItWhenMoved) {
    ModelStorage storage;
    RuleList heapRules;
    EXPECT_EQ(heapRules.get_allocator().Storage(), nullptr);

    RuleList storedRules{RuleList::allocator_type(&storage)};
    for (int i = 0; i < 100; ++i) {  // grows several times inside the storage
        storedRules.push_back(std::make_unique<ConstraintRule>(
            nullptr, nullptr, XmlAttributeValue(), XmlAttributeValue(), ConditionList{}));
    }
    EXPECT_GE(storage.BlockCount(), 1u);
    RuleList moved = std::move(storedRules);
    EXPECT_EQ(moved.get_allocator().Storage(), &storage);
    EXPECT_EQ(moved.size(), 100u);
    heapRules = std::move(moved);
    EXPECT_EQ(heapRules.get_allocator().Storage(), &storage);
    EXPECT_EQ(heapRules.size(), 100u);
    // A rule on the heap in a stored list and the list itself go cleanly
    // (the sanitizer build checks the memory).
    heapRules.clear();
}

// A model with two pick-one items whose entries have rules, conditions and
// data values.
std::vector<std::uint8_t> WrittenModel() {
    CapsModel model;
    for (const char16_t* name : {u"duplex", u"papersize_for_the_second_tray"}) {
        std::vector<EntrySpec> entries;
        for (const char16_t* entry : {u"off", u"longedge_binding", u"shortedge_binding"}) {
            entries.push_back({.name = entry,
                               .rules = {WhenItemIs(u"staple_position_setting", u"top_left")},
                               .dataValues = {{1, u"value_of_" + std::u16string(entry)}},
                               .displayText = u"Text of " + std::u16string(entry)});
        }
        model.AddItem(MakePickOneItem(&model, {.name = name,
                                               .rawDefault = u"off",
                                               .dataInfo = {DataInfoEntry(1, 0, u"string", 32)},
                                               .rules = {WhenItemIs(u"booklet", u"on", u"off")},
                                               .entries = entries}));
    }
    BinaryArchive written;
    WriteModelArchive(model, &written);
    return written.Data();
}

TEST(ModelStorageTest, AModelReadFromItsArchiveHoldsItsObjectsInItsStorage) {
    const std::vector<std::uint8_t> bytes = WrittenModel();
    BinaryArchive archive = ReadableArchive(bytes);
    std::unique_ptr<CapsModel> model = ReadModelArchive(&archive, nullptr);
    ASSERT_EQ(model->ItemCount(), 2u);
    EXPECT_EQ(model->GetReadStorage(), nullptr);  // only while reading

    int objects = 0;
    const auto expectStored = [&objects](const void* object) {
        EXPECT_TRUE(ModelStoredObject::IsInStorage(object));
        ++objects;
    };
    for (CapsItem* item : model->GetItems()) {
        for (const auto& rule : item->GetRules()) {
            expectStored(rule.get());
            for (const auto& condition : rule->GetConditions()) expectStored(condition.get());
        }
        for (PickOneEntry* entry : static_cast<PickOneItem*>(item)->GetEntries()) {
            expectStored(entry);
            for (const auto& rule : entry->GetRules()) {
                expectStored(rule.get());
                for (const auto& condition : rule->GetConditions()) expectStored(condition.get());
            }
            for (const auto& value : entry->GetDataValues()) expectStored(value.get());
        }
    }
    // Per item: a rule and its condition, 3 entries with a rule, a condition
    // and a data value each.
    EXPECT_EQ(objects, 2 * (2 + 3 * 4));

    // The read model writes the same archive.
    BinaryArchive again;
    WriteModelArchive(*model, &again);
    EXPECT_EQ(again.Data(), bytes);

    // Objects added or replaced later come from the heap and go with the
    // model like the stored ones.
    auto* paper = static_cast<PickOneItem*>(model->FindItem(u"papersize_for_the_second_tray"));
    PickOneEntry* entry = paper->FindEntry(u"longedge_binding");
    entry->AddRule(std::make_unique<ConstraintRule>(model.get(), nullptr, XmlAttributeValue(),
                                                    XmlAttributeValue(), ConditionList{}));
    EXPECT_FALSE(ModelStoredObject::IsInStorage(entry->GetRules().back().get()));
    EntryDataValueList values;
    values.push_back(std::make_unique<EntryDataValue>(1, u"replaced_value_text"));
    entry->SetDataValues(std::move(values));
    EXPECT_EQ(entry->GetDataValue(1), u"replaced_value_text");
}

TEST(ModelStorageTest, ReadersOutsideAModelArchiveMakeHeapObjects) {
    const std::vector<std::uint8_t> bytes = WrittenModel();
    std::unique_ptr<PickOneItem> item;
    {
        CapsModel model;
        BinaryArchive archive = ReadableArchive(bytes);
        std::uint8_t modified = 0;
        archive.ReadByte(modified);
        std::u16string text;
        archive.ReadString(text);  // the format marker
        ReadItemFormatInfo(archive);
        archive.ReadString(text);  // the first item's tag
        item = ReadPickOneItem(archive, &model, nullptr, nullptr);
    }
    // The item outlives the model it was read for: nothing of it was in a
    // storage of that model (the sanitizer build checks the memory).
    ASSERT_EQ(item->GetEntries().size(), 3u);
    EXPECT_FALSE(ModelStoredObject::IsInStorage(item->GetRules().front().get()));
    EXPECT_FALSE(ModelStoredObject::IsInStorage(item->GetEntries().front()));
    EXPECT_EQ(item->GetRules().get_allocator().Storage(), nullptr);
    EXPECT_EQ(item->GetEntries().back()->GetDataValue(1), u"value_of_shortedge_binding");
    BinaryArchive written;
    EXPECT_TRUE(item->Serialize(written));
}

}  // namespace
}  // namespace capsdb
