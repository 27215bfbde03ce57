/*
 * Runs one patched-model creation per call: it writes the package under a fresh numbered name,
 * empties the fake host's model cache, opens a store over that host and builds the model inside a
 * budget scope. It then records the budget's refusals and selection use, and any cache the host
 * holds, before deleting the package file. DescribeItem and DescribeItems give per-item text that
 * tests compare by item name.
 */
#include "tests/support/patched_model_creator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "capsdb/common/text_conversions.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/patched_model_package.h"

namespace capsdb::test {

namespace {

constexpr char16_t kCacheName[] = u"CDB_SERIALIZEDPSD";

}  // namespace

CreatedModel PatchedModelCreator::Create(const PsdPackageBuilder& package) {
    CreationBudget budget;
    return Create(package, budget);
}

CreatedModel PatchedModelCreator::Create(const PsdPackageBuilder& package, CreationBudget& budget) {
    // The counter gives each call its own file: the first call writes capsdb1.psz, the second
    // capsdb2.psz.
    const std::string name = "capsdb" + std::to_string(++packages_) + ".psz";
    EXPECT_TRUE(package.WriteTo(folder_.Path() / name));
    host_.RemoveValue(kCacheName);
    callbacks_ = host_.Callbacks();
    CreatedModel created;
    // Read before the scope so the difference taken afterwards is what this creation used; for
    // example, 40 left before and 25 after gives 15.
    const std::size_t selectionLeft = budget.Left(CreationBudget::Kind::Selection);
    {
        // The braces end the scope and the store before the refusals and the selection are read.
        const CreationBudgetScope scope(budget);
        auto store = PsdStore::Create(&services_, HostStorage(&callbacks_), folder_.File(name), u"");
        if (store) created.model = BuildModel(*store, kPatchedModelId);
    }
    created.refusals = budget.Refusals();
    created.selection = selectionLeft - budget.Left(CreationBudget::Kind::Selection);
    if (const std::optional<Bytes> cache = host_.Value(kCacheName)) {
        created.cached = true;
        created.cache = *cache;
    }
    std::filesystem::remove(folder_.Path() / name);
    return created;
}

std::string DescribeItem(CapsItem& item) {
    std::ostringstream out;
    out << WideToUtf8(item.GetTypeName()) << " value=" << WideToUtf8(item.GetCurrentValue())
        << " priority=" << item.GetPriority() << " hidden=" << item.IsHidden() << " entries=";
    // Only pick-one items list entry names; other items end their text at "entries=".
    if (auto* pickOne = dynamic_cast<PickOneItem*>(&item)) {
        for (PickOneEntry* entry : pickOne->GetEntries()) out << WideToUtf8(entry->GetName()) << ',';
    }
    return out.str();
}

std::map<std::string, std::string> DescribeItems(CapsModel& model,
                                                 std::string (*describe)(CapsItem&)) {
    std::map<std::string, std::string> items;
    for (CapsItem* item : model.GetItems()) items[WideToUtf8(item->GetName())] = describe(*item);
    return items;
}

}  // namespace capsdb::test
