/*
 * Implements storage items, which keep whatever text they are given. Setting the value checks only
 * the read-only flag. The category serves as the type name in both the item info and GetTypeName.
 * Writing and reading carry only the common item part after the storage tag.
 */
#include "capsdb/model/storage_item.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"

namespace capsdb {
namespace {

using keys::kTypeStorage;

}  // namespace

StorageItem::StorageItem(std::u16string name, std::u16string category,
                         std::u16string rawDefaultText)
    : CapsItem(std::move(name), std::move(category), std::move(rawDefaultText), true, 0, {}, {}) {}

StorageItem::~StorageItem() = default;

// The force argument is ignored, so even a plain set succeeds on a writable item. Active rules and
// an attached lock are not looked at here.
bool StorageItem::SetCurrentValue(std::u16string value, std::int32_t) {
    if (readOnly_) {
        return false;
    }
    NoteStateChange();
    currentValue_ = std::move(value);
    return true;
}

std::shared_ptr<ItemInfo> StorageItem::GetItemInfo() {
    std::shared_ptr<ItemInfo> info = CapsItem::GetItemInfo();
    info->typeName = category_;
    return info;
}

std::u16string StorageItem::GetTypeName() { return category_; }

bool StorageItem::Serialize(BinaryArchive& archive) {
    archive.WriteString(kTypeStorage);
    CapsItem::Serialize(archive);
    return true;
}

std::u16string StorageItem::GetDataValue(std::int32_t) { return currentValue_; }

std::unique_ptr<StorageItem> ReadStorageItem(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames) {
    std::unique_ptr<StorageItem> item(new StorageItem());
    ReadCapsItemBase(archive, *item, model, loginNames);
    return item;
}

}  // namespace capsdb
