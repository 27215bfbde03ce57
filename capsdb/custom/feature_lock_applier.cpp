#include "capsdb/custom/feature_lock_applier.h"

#include <memory>

#include "capsdb/common/item_keys.h"
#include "capsdb/custom/application_locking.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {

namespace cz = customization;

FeatureLockApplier::FeatureLockApplier(std::u16string loginName)
    : loginName_(std::move(loginName)) {}

FeatureLockApplier::~FeatureLockApplier() = default;

bool FeatureLockApplier::ApplyCustomizationLocks(CapsModel* model,
                                                 std::span<const std::uint8_t> bytes,
                                                 const std::u16string& loginName,
                                                 const HostServices* hostServices) {
    if (model == nullptr) return false;
    loginName_ = loginName;
    const std::unique_ptr<CustomizationFile> document = OpenCustomizationFile(bytes);
    if (!document) return false;
    const bool applicationLocking = ApplicationLockingHolds(hostServices);

    const std::u16string itemsPath = CustomizationPath({cz::kFeatureLock, cz::kItem});
    const std::vector<XmlElement> elements = document->Select(itemsPath);
    for (const XmlElement& element : elements) {
        if (element.GetAttribute(cz::kExcept).GetValue() == cz::kExceptApplication &&
            !applicationLocking) {
            continue;
        }
        const std::u16string name = element.GetAttribute(cz::kName).GetValue();
        LockFromElement(*document, name, element,
                        itemsPath + BuildXPathPredicate(cz::kName, name, cz::kEqual), model);
    }
    return !elements.empty();
}

void FeatureLockApplier::LockFromElement(const CustomizationFile& document,
                                         const std::u16string& itemName, const XmlElement& element,
                                         const std::u16string& itemXPath, CapsModel* model) {
    if (model == nullptr) return;
    const XmlAttributeValue fixValue = element.GetAttribute(cz::kFixValue);
    const bool hasFixedValue = fixValue.HasValue();
    std::u16string fixedValue = fixValue.GetValue();
    std::vector<std::u16string> allowed = ReadAllowedValues(document, itemXPath);

    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr) return;
    fixedValue = ExpandFixedValue(std::move(fixedValue));
    if (!item->FilterLockValues(fixedValue, allowed)) return;

    auto lock =
        std::make_unique<FeatureLock>(hasFixedValue, std::move(fixedValue), std::move(allowed));
    const FeatureLock* attached = lock.get();
    if (item->AttachLock(std::move(lock))) {
        attached->ApplyToItem(item);
    }
}

std::vector<std::u16string> FeatureLockApplier::ReadAllowedValues(const CustomizationFile& document,
                                                                  const std::u16string& itemXPath) {
    std::u16string path = itemXPath;
    path += u'/';
    path += cz::kPickOne;
    std::vector<std::u16string> allowed;
    for (const XmlElement& pickOne : document.Select(path)) {
        allowed.push_back(pickOne.GetAttribute(cz::kName).GetValue());
    }
    return allowed;
}

std::u16string FeatureLockApplier::ExpandLoginName(std::u16string_view text) const {
    if (text.find(keys::kMacroLoginName) != std::u16string_view::npos) return loginName_;
    return {};
}

std::u16string FeatureLockApplier::ExpandFixedValue(std::u16string value) const {
    if (value.find(keys::kMacroPrefix) == std::u16string::npos) return value;
    return ExpandLoginName(value);
}

bool FeatureLockApplier::LockItem(const std::u16string& itemName, std::u16string value,
                                  CapsModel* model) {
    if (model == nullptr) return false;
    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr) return false;
    value = ExpandFixedValue(std::move(value));
    std::vector<std::u16string> allowed;
    if (!item->FilterLockValues(value, allowed)) return false;

    auto lock = std::make_unique<FeatureLock>(true, std::move(value), std::move(allowed));
    const FeatureLock* attached = lock.get();
    item->RemoveLock();
    if (!item->AttachLock(std::move(lock))) return false;
    attached->ApplyToItem(item);
    return true;
}

bool FeatureLockApplier::SetPolicyDefault(const std::u16string& itemName, std::u16string value,
                                          CapsModel* model) {
    if (model == nullptr) return false;
    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr) return false;
    item->RemoveLock();
    return item->SetDefaultValue(std::move(value));
}

}  // namespace capsdb
