#include "capsdb/custom/feature_lock_applier.h"

#include <memory>
#include <set>
#include <tuple>
#include <unordered_map>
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

    using Section = CustomizationIndex::Section;
    const std::vector<Section>& elements = document->Index().lockedItems;
    const CustomizationGroups groups = GroupCustomizationElements(
        elements, cz::kName,
        [](const Section& item) -> const CustomizationElement& { return item.element; });
    // The allowed values of each name, read once: the pickone children of
    // every element of the name, also of those skipped for application
    // locking.
    std::unordered_map<std::u16string, std::vector<std::u16string>> allowedOfName;
    const auto allowedValues = [&](const std::u16string& name) -> const auto& {
        auto [allowed, added] = allowedOfName.try_emplace(name);
        if (added) {
            for (std::size_t position : CustomizationGroup(groups, name)) {
                for (const CustomizationElement& pickOne : elements[position].children)
                    allowed->second.push_back(pickOne.GetAttribute(cz::kName).GetValue());
            }
        }
        return allowed->second;
    };
    // Names whose item has refused a lock with the name's allowed values.
    // Every kind of item filters its allowed values (or ignores them) the
    // same way whatever the fixed value: once the allowed values alone could
    // not make a lock, the item takes a later lock of the name exactly when
    // it takes its fixed value without allowed values, which is asked first.
    std::unordered_set<std::u16string> refusedAllowed;
    // Fixed values (present or not, after the login name) that an item has
    // refused: another element of the name with the same is refused again.
    std::set<std::tuple<std::u16string, bool, std::u16string>> refused;
    for (const Section& element : elements) {
        if (element.element.GetAttribute(cz::kExcept).GetValue() == cz::kExceptApplication &&
            !applicationLocking) {
            continue;
        }
        const std::u16string name = element.element.GetAttribute(cz::kName).GetValue();
        CapsItem* item = model->FindItem(name);
        if (item == nullptr) continue;
        CapsItem* base = item->GetBaseItem();
        // A locked item refuses every further lock.
        if (base->GetLock() != nullptr) continue;
        const XmlAttributeValue fixValue = element.element.GetAttribute(cz::kFixValue);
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
        // A passive feature keeps the locks offered to it without applying
        // them: it is offered them without allowed values.
        const bool passive = dynamic_cast<const PassiveFeature*>(base) != nullptr;
        if (!LockFromElement(item, element.element,
                             passive ? std::vector<std::u16string>() : allowedValues(name))) {
            refusedAllowed.insert(name);
            refused.insert(std::move(attempt));
        }
    }
    return !elements.empty();
}

bool FeatureLockApplier::LockFromElement(CapsItem* item, const CustomizationElement& element,
                                         std::vector<std::u16string> allowed) {
    if (item == nullptr) return false;
    const XmlAttributeValue fixValue = element.GetAttribute(cz::kFixValue);
    const bool hasFixedValue = fixValue.HasValue();
    std::u16string fixedValue = ExpandFixedValue(fixValue.GetValue());
    if (!item->FilterLockValues(fixedValue, allowed)) return false;

    auto lock =
        std::make_unique<FeatureLock>(hasFixedValue, std::move(fixedValue), std::move(allowed));
    const FeatureLock* attached = lock.get();
    if (item->AttachLock(std::move(lock))) {
        attached->ApplyToItem(item);
    }
    return true;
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
