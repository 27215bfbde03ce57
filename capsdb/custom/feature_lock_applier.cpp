#include "capsdb/custom/feature_lock_applier.h"

#include <memory>
#include <set>
#include <tuple>
#include <unordered_set>

#include "capsdb/common/item_keys.h"
#include "capsdb/custom/application_locking.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/passive_feature.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {

namespace cz = customization;

namespace {

bool IsPassive(const CapsItem* item) {
    return dynamic_cast<const PassiveFeature*>(item) != nullptr;
}

}  // namespace

FeatureLockApplier::FeatureLockApplier(std::u16string loginName)
    : loginName_(std::move(loginName)) {}

FeatureLockApplier::~FeatureLockApplier() = default;

bool FeatureLockApplier::ApplyCustomizationLocks(CapsModel* model,
                                                 std::span<const std::uint8_t> bytes,
                                                 const std::u16string& loginName,
                                                 const HostServices* hostServices) {
    if (model == nullptr) return false;
    loginName_ = loginName;
    return ApplyCustomizationLocks(model, OpenCustomizationFile(bytes).get(), loginName,
                                   hostServices);
}

bool FeatureLockApplier::ApplyCustomizationLocks(CapsModel* model,
                                                 const CustomizationFile* document,
                                                 const std::u16string& loginName,
                                                 const HostServices* hostServices) {
    if (model == nullptr) return false;
    loginName_ = loginName;
    if (document == nullptr) return false;
    const bool applicationLocking = ApplicationLockingHolds(hostServices);

    const std::u16string itemsPath = CustomizationPath({cz::kFeatureLock, cz::kItem});
    const std::vector<CustomizationElement> elements = document->Select(itemsPath);
    // LockFromElement reads the allowed values of the element's name, the
    // pickone children of every element of the name, at every call: it is
    // called only for elements that may still lock their item.
    // Names whose item has refused a lock with the name's allowed values.
    // Every kind of item filters its allowed values (or ignores them) the
    // same way whatever the fixed value: once the allowed values alone could
    // not make a lock, the item takes a later lock of the name exactly when
    // it takes its fixed value without allowed values, which is asked first.
    std::unordered_set<std::u16string> refusedAllowed;
    // Fixed values (present or not, after the login name) that an item has
    // refused: another element of the name with the same is refused again.
    std::set<std::tuple<std::u16string, bool, std::u16string>> refused;
    for (const CustomizationElement& element : elements) {
        if (element.GetAttribute(cz::kExcept).GetValue() == cz::kExceptApplication &&
            !applicationLocking) {
            continue;
        }
        const std::u16string name = element.GetAttribute(cz::kName).GetValue();
        CapsItem* item = model->FindItem(name);
        if (item == nullptr) continue;
        CapsItem* base = item->GetBaseItem();
        // A locked item refuses every further lock.
        if (base->GetLock() != nullptr) continue;
        const XmlAttributeValue fixValue = element.GetAttribute(cz::kFixValue);
        std::tuple<std::u16string, bool, std::u16string> attempt(
            name, fixValue.HasValue(), ExpandFixedValue(fixValue.GetValue()));
        if (refused.contains(attempt)) continue;
        if (refusedAllowed.contains(name)) {
            std::u16string fixedValue = std::get<2>(attempt);
            std::vector<std::u16string> none;
            if (!item->FilterLockValues(fixedValue, none)) {
                refused.insert(std::move(attempt));
                continue;
            }
        }
        LockFromElement(*document, name, element,
                        itemsPath + BuildXPathPredicate(cz::kName, name, cz::kEqual), model);
        // A passive feature takes every lock offered, and keeps none as its
        // lock; any other item that has none refused it.
        if (!IsPassive(base) && base->GetLock() == nullptr) {
            refusedAllowed.insert(name);
            refused.insert(std::move(attempt));
        }
    }
    return !elements.empty();
}

void FeatureLockApplier::LockFromElement(const CustomizationFile& document,
                                         const std::u16string& itemName,
                                         const CustomizationElement& element,
                                         const std::u16string& itemXPath, CapsModel* model) {
    if (model == nullptr) return;
    const XmlAttributeValue fixValue = element.GetAttribute(cz::kFixValue);
    const bool hasFixedValue = fixValue.HasValue();
    // The item is looked up before the allowed values are read: an item the
    // model lacks takes no lock whatever they are, and a passive feature
    // never applies the lock it keeps.
    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr) return;
    std::vector<std::u16string> allowed;
    if (!IsPassive(item->GetBaseItem())) allowed = ReadAllowedValues(document, itemXPath);
    std::u16string fixedValue = ExpandFixedValue(fixValue.GetValue());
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
    for (const CustomizationElement& pickOne : document.Select(path)) {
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
