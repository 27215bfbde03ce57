#include "capsdb/model/revalidation_tracker.h"

#include <algorithm>
#include <string>
#include <typeinfo>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

bool IsMacro(const std::u16string& text) { return !text.empty() && text.front() == u'@'; }

bool IsPickOneKind(const CapsItem& item) {
    const std::type_info& type = typeid(item);
    return type == typeid(PickOneItem) || type == typeid(PickOneNoResetItem);
}

// A pick-one item of the model's own kinds whose entries are all plain: its
// effective value is its current entry's own name, and its entries are
// unavailable exactly when one of their rules holds. Custom entries are
// switched and linked from outside a revalidation.
bool IsPlainPickOne(const CapsItem& item) {
    if (!IsPickOneKind(item)) {
        return false;
    }
    for (const auto& entry : static_cast<const PickOneItem&>(item).GetEntryList()) {
        const PickOneEntry& plain = *entry;
        if (typeid(plain) != typeid(PickOneEntry)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool RevalidationTracker::Prepare(CapsModel& model,
                                  const std::vector<std::unique_ptr<CapsItem>>& items,
                                  std::uint64_t listStamp) {
    if (!seen_ || listStamp != seenStamp_) {
        // A new list: its first walk runs every item anyway.
        seen_ = true;
        seenStamp_ = listStamp;
        built_ = false;
        slots_.clear();
        dependencies_.clear();
        return false;
    }
    if (!built_) {
        Build(model, items);
        built_ = true;
    }
    return true;
}

void RevalidationTracker::Build(CapsModel& model,
                                const std::vector<std::unique_ptr<CapsItem>>& items) {
    slots_.assign(items.size(), Slot());
    dependencies_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
        Slot& slot = slots_[i];
        slot.item = items[i].get();
        slot.firstDependency = static_cast<std::uint32_t>(dependencies_.size());
        slot.trackable = slot.item != nullptr && ResolveReads(model, *slot.item, slot);
        if (!slot.trackable) {
            dependencies_.resize(slot.firstDependency);
            slot.pickOne = nullptr;
        }
        slot.dependencyCount =
            static_cast<std::uint32_t>(dependencies_.size()) - slot.firstDependency;
    }
}

bool RevalidationTracker::ResolveReads(CapsModel& model, CapsItem& item, Slot& slot) {
    if (IsPickOneKind(item)) {
        if (!IsPlainPickOne(item)) {
            return false;
        }
        auto& pickOne = static_cast<PickOneItem&>(item);
        slot.pickOne = &pickOne;
        // The fallbacks of a pick-one revalidation ask its entries'
        // availability; entries apply no fixed values.
        for (const auto& entry : pickOne.GetEntryList()) {
            if (!AddRuleReads(model, item, entry->GetRules(), false, slot)) {
                return false;
            }
        }
        return AddRuleReads(model, item, item.GetRules(), true, slot);
    }
    const std::type_info& type = typeid(item);
    if (type == typeid(RangeItem) || type == typeid(StorageItem)) {
        return AddRuleReads(model, item, item.GetRules(), true, slot);
    }
    if (type == typeid(StringItem)) {
        // A string item fits a fixed value to its limits, which read the
        // code page: such items run every time.
        for (const auto& rule : item.GetRules()) {
            if (rule->HasFixedValue()) {
                return false;
            }
        }
        return AddRuleReads(model, item, item.GetRules(), false, slot);
    }
    return false;
}

template <class Rules>
bool RevalidationTracker::AddRuleReads(CapsModel& model, CapsItem& reader, const Rules& rules,
                                       bool fixValuesRead, Slot& slot) {
    for (const auto& rule : rules) {
        // A fixed value that is a macro reads other items, the locale or the
        // login name.
        if (fixValuesRead && rule->HasFixedValue() &&
            IsMacro(rule->GetFixValueAttribute().GetValue())) {
            return false;
        }
        for (const auto& condition : rule->GetConditions()) {
            if (condition->GetModel() != &model || IsMacro(condition->GetItemName()) ||
                IsMacro(condition->GetRightHandSide())) {
                return false;
            }
            CapsItem* read = condition->FindReadItem();
            if (read == nullptr) {
                // A name the model does not hold reads nothing while the
                // list stays as it is.
                continue;
            }
            if (read == &reader) {
                return false;
            }
            const auto first = dependencies_.begin() + slot.firstDependency;
            const bool known = std::any_of(
                first, dependencies_.end(),
                [read](const Dependency& dependency) { return dependency.item == read; });
            if (known) {
                continue;
            }
            if (!IsPlainPickOne(*read)) {
                return false;
            }
            dependencies_.push_back(Dependency{static_cast<const PickOneItem*>(read), nullptr});
        }
    }
    return true;
}

bool RevalidationTracker::PassOver(std::size_t index) {
    const Slot& slot = slots_[index];
    if (!slot.recorded || slot.item->GetStateVersion() != slot.version) {
        return false;
    }
    const Dependency* dependency = dependencies_.data() + slot.firstDependency;
    const Dependency* const end = dependency + slot.dependencyCount;
    for (; dependency != end; ++dependency) {
        if (dependency->item->GetCurrentEntry() != dependency->entry) {
            return false;
        }
    }
    if (slot.pickOne != nullptr) {
        slot.pickOne->NoteRevalidationPassedOver();
    }
    return true;
}

void RevalidationTracker::Record(std::size_t index) {
    Slot& slot = slots_[index];
    if (!slot.trackable) {
        return;
    }
    // A lock is consulted by the revalidation and changed from outside:
    // a locked item is not passed over (attaching or removing a lock
    // changes the item's version, so a record made without one holds).
    slot.recorded = slot.item->GetLock() == nullptr;
    slot.version = slot.item->GetStateVersion();
    Dependency* dependency = dependencies_.data() + slot.firstDependency;
    Dependency* const end = dependency + slot.dependencyCount;
    for (; dependency != end; ++dependency) {
        dependency->entry = dependency->item->GetCurrentEntry();
    }
}

}  // namespace capsdb
