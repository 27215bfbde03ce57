#pragma once
// Storage items: a value kept exactly as it was passed, with no check. Every
// PSD item of category "attribute" is one, and the module keeps values it
// computes itself in them.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/model/caps_item.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;

class StorageItem : public CapsItem {
public:
    // Hidden, priority 0, no data-info entries and no rules.
    StorageItem(std::u16string name, std::u16string category, std::u16string rawDefaultText);
    ~StorageItem() override;

    // Refused only when read-only; otherwise the value is stored unchanged,
    // whatever the force.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // The common info with the category as type name and no type data.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // A copy of the category.
    std::u16string GetTypeName() override;
    // The tag "storage" and the common part.
    bool Serialize(BinaryArchive& archive) override;
    // A copy of the current value, whatever the id.
    std::u16string GetDataValue(std::int32_t dataId) override;

private:
    friend std::unique_ptr<StorageItem> ReadStorageItem(BinaryArchive& archive, CapsModel* model,
                                                        const LoginNameSource* loginNames);
    StorageItem() = default;
};

// Reads a storage item after its tag: the common part only.
std::unique_ptr<StorageItem> ReadStorageItem(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames);

}  // namespace capsdb
