#include "capsdb/model/feature_lock.h"

#include "capsdb/common/item_keys.h"

#include <algorithm>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/external_value_item.h"
#include "capsdb/model/item_records.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

using keys::kTypePickOne;
using keys::kTypeString;

}  // namespace

FeatureLock::FeatureLock(bool hasFixedValue, std::u16string fixedValue,
                         std::vector<std::u16string> allowedValues)
    : hasFixedValue_(hasFixedValue),
      fixedValue_(std::move(fixedValue)),
      allowedValues_(std::move(allowedValues)) {}

FeatureLock::~FeatureLock() = default;

bool FeatureLock::Allows(const std::u16string& value) const {
    return value == fixedValue_ ||
           std::find(allowedValues_.begin(), allowedValues_.end(), value) != allowedValues_.end();
}

bool FeatureLock::ApplyToItem(CapsItem* item) const {
    if (!item) {
        return false;
    }
    const std::u16string typeName = item->GetTypeName();
    if (typeName == kTypePickOne) {
        bool result = false;
        // Every allowed value equal to the current value is set again; the
        // last such answer counts.
        for (const auto& allowed : allowedValues_) {
            if (allowed == item->GetCurrentValue()) {
                result = SetItemValue(item, allowed, 0);
            }
        }
        if (result) {
            return true;
        }
        // The has-fixed-value flag is not consulted: a lock without a fixed
        // value tries the empty text.
        if (SetItemValue(item, fixedValue_, 0)) {
            return true;
        }
        for (const auto& allowed : allowedValues_) {
            if (SetItemValue(item, allowed, 0)) {
                return true;
            }
        }
        return false;
    }
    if (typeName == kTypeString) {
        SetItemValue(item, fixedValue_, 1);
        return false;
    }
    return false;
}

bool FeatureLock::SetItemValue(CapsItem* item, std::u16string value, std::int32_t force) const {
    if (!item) {
        return false;
    }
    CapsItem* base = item->GetBaseItem();
    const std::u16string typeName = item->GetTypeName();
    if (typeName != kTypePickOne && typeName != kTypeString) {
        return false;
    }
    // An item whose value is held outside takes the lock's value past its
    // own read-only and lock tests: mode 0 for a pick-one lock, 1 for a
    // string lock.
    if (base->IsExternalValue()) {
        if (auto* external = dynamic_cast<ExternalValueItem*>(base)) {
            return external->ApplyValue(value, typeName == kTypePickOne ? 0 : 1);
        }
        return base->SetCurrentValue(std::move(value), force);
    }
    // Otherwise the value goes to the innermost item, past any filters, and
    // only to a real pick-one or string item: an item of another class that
    // merely reports one of these type names (a read-only feature, say) is
    // left alone. A pick-one item takes it through SelectEntry and a string
    // item through SetCheckedValue: both skip the read-only and lock tests of
    // SetCurrentValue, so a locked item takes its lock's value even when it
    // is read-only.
    if (typeName == kTypePickOne) {
        auto* pickOne = dynamic_cast<PickOneItem*>(base);
        return pickOne != nullptr && pickOne->SelectEntry(std::move(value), force);
    }
    auto* stringItem = dynamic_cast<StringItem*>(base);
    return stringItem != nullptr && stringItem->SetCheckedValue(std::move(value), force);
}

bool FeatureLock::MarkItemInfo(const std::shared_ptr<ItemInfo>& info) const {
    if (!info) {
        return false;
    }
    if (!info->typeData) {
        return true;
    }
    if (info->typeName == kTypePickOne) {
        info->readOnlyMark = false;
        if (auto* entries = info->TypeDataAs<EntryInfoList>()) {
            for (const auto& entry : entries->entries) {
                if (!entry) {
                    continue;
                }
                const std::u16string& name = entry->entryName;
                const bool permitted = name == fixedValue_ || name == info->currentValue ||
                                       std::find(allowedValues_.begin(), allowedValues_.end(),
                                                 name) != allowedValues_.end();
                entry->locked = !permitted;
            }
        }
    } else if (info->typeName == kTypeString) {
        info->readOnlyMark = true;
    }
    return true;
}

}  // namespace capsdb
