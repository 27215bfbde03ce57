// Pick-one items read from a model archive live in the model's storage with
// their data-info lists. Such an item must go with its model and only once,
// whether it stays in the list, is wrapped by a filter or has its data info
// replaced, and whatever other models live or go meanwhile (the sanitizer
// build reports double frees, frees of storage memory and leaks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/model_storage.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

using test::MakePickOneItem;
using test::ReadableArchive;
using test::WhenItemIs;
using Bytes = std::vector<std::uint8_t>;

// Texts long enough to live on the heap, so that an item whose destructor
// does not run leaks them.
const std::u16string kTray = u"input_tray_selection_with_a_long_name";
const std::u16string kBin = u"output_bin_selection_with_a_long_name";
const std::u16string kLongDataType = u"a data type name long enough for the heap";

// Two pick-one items, one of each kind, with data info, rules and entries.
Bytes WrittenModel() {
    CapsModel model;
    for (const bool noReset : {false, true}) {
        const std::u16string& name = noReset ? kBin : kTray;
        std::vector<test::EntrySpec> entries;
        for (const std::u16string entry : {u"upper_tray_entry", u"lower_tray_entry"}) {
            entries.push_back({.name = entry,
                               .rules = {WhenItemIs(kTray, u"upper_tray_entry")},
                               .dataValues = {{1, u"data value of " + entry}},
                               .displayText = u"Display text of " + entry});
        }
        model.AddItem(MakePickOneItem(&model, {.name = name,
                                               .rawDefault = u"lower_tray_entry",
                                               .dataInfo = {DataInfoEntry(1, 0, kLongDataType, 32),
                                                            DataInfoEntry(2, 32, u"char", 8)},
                                               .rules = {WhenItemIs(kTray, u"lower_tray_entry")},
                                               .entries = entries,
                                               .noReset = noReset}));
    }
    BinaryArchive written;
    WriteModelArchive(model, &written);
    return written.Data();
}

std::unique_ptr<CapsModel> ReadModel(const Bytes& bytes) {
    BinaryArchive archive = ReadableArchive(bytes);
    return ReadModelArchive(&archive, nullptr);
}

Bytes Rewritten(CapsModel& model) {
    BinaryArchive written;
    WriteModelArchive(model, &written);
    return written.Data();
}

PickOneItem* PickOne(CapsModel& model, const std::u16string& name) {
    return dynamic_cast<PickOneItem*>(model.FindItem(name));
}

// The item as read, through whatever now answers for it.
void ExpectWhole(CapsItem& item, const std::u16string& name) {
    EXPECT_EQ(item.GetName(), name);
    EXPECT_EQ(item.GetCurrentValue(), u"lower_tray_entry");
    EXPECT_EQ(item.GetValueDisplayName(u"upper_tray_entry"), u"Display text of upper_tray_entry");
    const std::vector<DataItemRecord> data = item.GetDataItemList();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].type, kLongDataType);
    EXPECT_EQ(data[0].value, u"data value of lower_tray_entry");
}

TEST(StoredItemTest, ReadPickOneItemsAndTheirDataInfoLiveInTheModelsStorage) {
    const Bytes bytes = WrittenModel();
    std::unique_ptr<CapsModel> model = ReadModel(bytes);
    ASSERT_EQ(model->ItemCount(), 2u);
    for (const std::u16string& name : {kTray, kBin}) {
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        PickOneItem* item = PickOne(*model, name);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(ModelStoredObject::IsInStorage(item));
        EXPECT_NE(item->GetDataInfoList().get_allocator().Storage(), nullptr);
        ExpectWhole(*item, name);
    }
    EXPECT_EQ(Rewritten(*model), bytes);

    // Items made outside a reading live on the heap, also in a read model,
    // and go with it like the stored ones.
    auto made = MakePickOneItem(model.get(), {.name = u"made_later_with_a_long_name",
                                              .rawDefault = u"a",
                                              .dataInfo = {DataInfoEntry(3, 0, kLongDataType, 4)},
                                              .entries = test::Named({u"a", u"b"})});
    EXPECT_FALSE(ModelStoredObject::IsInStorage(made.get()));
    EXPECT_EQ(made->GetDataInfoList().get_allocator().Storage(), nullptr);
    model->AddItem(std::move(made));
    EXPECT_EQ(model->ItemCount(), 3u);
}

TEST(StoredItemTest, AStoredItemGoesOnceWithItsModelWhateverHoldsIt) {
    const Bytes bytes = WrittenModel();
    // Filters on the heap wrap stored items (nested once); a replaced data
    // info list moves to the heap; a third model is read into the blocks the
    // first one leaves. The second one stays as it was read throughout.
    std::unique_ptr<CapsModel> first = ReadModel(bytes);
    std::unique_ptr<CapsModel> second = ReadModel(bytes);
    PickOneItem* tray = PickOne(*first, kTray);
    ASSERT_NE(tray, nullptr);
    first->ReplaceItem(
        std::make_unique<CorrectionFilter>(kTray, tray, first.get(), CorrectionList{}));
    CapsItem* filtered = first->FindItem(kTray);
    first->ReplaceItem(
        std::make_unique<CorrectionFilter>(kTray, filtered, first.get(), CorrectionList{}));
    ASSERT_NE(first->FindItem(kTray), tray);
    EXPECT_EQ(first->FindItem(kTray)->GetBaseItem(), tray);
    ExpectWhole(*first->FindItem(kTray), kTray);
    EXPECT_TRUE(first->FindItem(kTray)->SetCurrentValue(u"upper_tray_entry", 1));
    EXPECT_EQ(tray->GetCurrentValue(), u"upper_tray_entry");

    PickOneItem* bin = PickOne(*first, kBin);
    bin->SetDataInfoList({DataInfoEntry(5, 0, kLongDataType + u" replaced", 16)});
    EXPECT_EQ(bin->GetDataInfoList().get_allocator().Storage(), nullptr);
    ASSERT_EQ(bin->GetDataItemList().size(), 1u);
    EXPECT_EQ(bin->GetDataItemList()[0].type, kLongDataType + u" replaced");
    first->RevalidateAll();

    first.reset();
    std::unique_ptr<CapsModel> third = ReadModel(bytes);
    for (CapsModel* model : {second.get(), third.get()}) {
        ExpectWhole(*model->FindItem(kTray), kTray);
        ExpectWhole(*model->FindItem(kBin), kBin);
        EXPECT_EQ(Rewritten(*model), bytes);
    }
    second.reset();
    EXPECT_EQ(Rewritten(*third), bytes);
}

TEST(StoredItemTest, AnItemWhoseReadingFailsGoesAndTheItemsBeforeStay) {
    // The second item's raw default expands to nothing: its reader throws
    // after the item was made in the storage and had read its heap parts,
    // and reading ends there.
    CapsModel written;
    const test::PickOneSpec spec{
        .name = kTray,
        .rawDefault = u"lower_tray_entry",
        .dataInfo = {DataInfoEntry(1, 0, kLongDataType, 2)},
        .entries = test::Named({u"upper_tray_entry", u"lower_tray_entry"})};
    written.AddItem(MakePickOneItem(&written, spec));
    test::PickOneSpec brokenSpec = spec;
    brokenSpec.name = kBin;
    auto broken = MakePickOneItem(&written, brokenSpec);
    // So that the raw default is the first text of that value in the item.
    ASSERT_TRUE(broken->SetCurrentValue(u"upper_tray_entry", 1));
    BinaryArchive archive;
    WriteModelArchive(written, &archive);
    const auto firstItemEnd = static_cast<std::ptrdiff_t>(archive.Data().size());
    broken->Serialize(archive);
    Bytes bytes = archive.Data();

    BinaryArchive rawDefault;
    rawDefault.WriteString(u"lower_tray_entry");
    BinaryArchive expandsToNothing;
    expandsToNothing.WriteString(u"@loginname");
    const Bytes& from = rawDefault.Data();
    const auto at =
        std::search(bytes.begin() + firstItemEnd, bytes.end(), from.begin(), from.end());
    ASSERT_NE(at, bytes.end());
    const auto offset = at - bytes.begin();
    bytes.erase(at, at + static_cast<std::ptrdiff_t>(from.size()));
    bytes.insert(bytes.begin() + offset, expandsToNothing.Data().begin(),
                 expandsToNothing.Data().end());

    std::unique_ptr<CapsModel> model = ReadModel(bytes);
    ASSERT_EQ(model->ItemCount(), 1u);
    EXPECT_TRUE(ModelStoredObject::IsInStorage(model->FindItem(kTray)));
    EXPECT_EQ(model->FindItem(kBin), nullptr);
    EXPECT_EQ(Rewritten(*model), Bytes(bytes.begin(), bytes.begin() + firstItemEnd));
}

}  // namespace
}  // namespace capsdb
