/*
 * Adds hidden features to a built model that its PSD documents do not define themselves: a collate
 * switch, a controller platform attribute, an encryption switch, and a support flag each for
 * duplex, collate and staple. AddModelSupportFeatures calls the creators in a fixed order, because
 * the encryption feature reads the platform item added before it, and the collate flag is taken as
 * supported when the collate switch was added in the same call. Each support flag gets its value
 * from the source items' pick-one entries in the PsdItemIndex. Its rules come from those
 * constraints whose fix value is Off and whose conditions all name option-category items. An item
 * already in the model is never replaced.
 */
#include "capsdb/psd/psd_support_features.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/common/item_keys.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_keywords.h"

namespace capsdb {

namespace {

// Priority of the collate and encryption switches; the support flags use kSupportPriority.
constexpr std::int32_t kNoPriority = -1;
constexpr std::int32_t kSupportPriority = 200;

// An entry carrying only a name, with every list, attribute and rule set empty.
std::unique_ptr<PickOneEntry> PlainEntry(std::u16string_view name) {
    return std::make_unique<PickOneEntry>(
        std::u16string(name), std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
        std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, EntryDataValueList{},
        RuleList{});
}

// A hidden feature without data info.
std::unique_ptr<PickOneItem> HiddenFeature(std::u16string_view name, std::u16string_view value,
                                           std::int32_t priority, RuleList rules,
                                           PickOneEntryList entries) {
    return std::make_unique<PickOneItem>(
        std::u16string(name), std::u16string(psd::kFeature), std::u16string(value), true, priority,
        std::vector<DataInfoEntry>{}, std::move(rules), std::move(entries));
}

// CreateSupportFeature passes no conditions for its final On rule, and CreateRuleFromPsdConstraint
// passes the conditions it could read.
std::unique_ptr<ConstraintRule> FixingRule(CapsModel& model, std::u16string_view value,
                                           ConditionList conditions) {
    return std::make_unique<ConstraintRule>(&model, nullptr,
                                            XmlAttributeValue(std::u16string(value)),
                                            XmlAttributeValue(), std::move(conditions));
}

// The n-th constraint children of a group of item elements, for n = 1, 2, 3,
// ... in turn (what {items}/constraint[n] selects: the n-th constraint of
// each item element that has that many). Items run out as n grows, so the
// walk over every n takes time in proportion to the constraints.
class NthConstraints {
public:
    // Items without constraint children are left out at once, so they never enter a group.
    explicit NthConstraints(const PsdNodeGroup& items) {
        for (const PsdNode* item : items) {
            const PsdNodeList constraints = item->Children(psd::kConstraint);
            if (!constraints.empty()) lists_.push_back(constraints);
        }
    }

    // The n-th constraints; n must not decrease from call to call.
    PsdNodeGroup At(std::size_t n) {
        // Short lists are dropped for good, which is why n may not decrease. For example, with
        // items holding 3 and 1 constraints, At(1) gives both first constraints, At(2) drops the
        // second list and gives one node, and At(3) gives the first item's third. Once n passes
        // every list, the group is empty.
        std::erase_if(lists_, [n](const PsdNodeList& list) { return list.size() < n; });
        PsdNodeGroup group;
        for (const PsdNodeList& list : lists_) group.push_back(list[n - 1]);
        return group;
    }

private:
    std::vector<PsdNodeList> lists_;
};

}  // namespace

// Forwards unchanged and returns true in every case, since AddModelSupportFeatures always does.
bool AddPsdSupportFeatures(CapsModel& model, const PsdItemIndex& modelItems) {
    return AddModelSupportFeatures(model, modelItems);
}

bool AddModelSupportFeatures(CapsModel& model, const PsdItemIndex& modelItems) {
    // Set only when this call adds the collate switch, whose sole entry is Printer. The collate
    // support flag is then made as supported without reading its source items.
    bool assumeCollate = false;
    if (model.FindItem(keys::kEnableCollate) == nullptr) {
        model.AddItem(CreateEnableCollateFeature());
        assumeCollate = true;
    }
    // Added with value One when absent, so CreateEncryptionFeature adds nothing unless the model
    // already held this item with value Two.
    if (model.FindItem(keys::kControllerPlatformType) == nullptr) {
        model.AddItem(std::make_unique<StorageItem>(std::u16string(keys::kControllerPlatformType),
                                                    std::u16string(psd::kAttribute),
                                                    std::u16string(keys::kOne)));
    }
    if (model.FindItem(keys::kWithEncryption) == nullptr) {
        if (auto item = CreateEncryptionFeature(model)) model.AddItem(std::move(item));
    }
    // Each support key beside the item key whose PSD elements decide it. This order is the order
    // the items are added.
    const std::pair<std::u16string_view, std::u16string_view> features[] = {
        {keys::kSupportDuplex, keys::kDuplex},
        {keys::kSupportCollate, keys::kEnableCollate},
        {keys::kSupportStaple, keys::kStaple},
    };
    for (const auto& [supportKey, sourceKey] : features) {
        const bool assume = sourceKey == keys::kEnableCollate && assumeCollate;
        if (auto item = CreateSupportFeature(modelItems, model, supportKey, sourceKey, assume))
            model.AddItem(std::move(item));
    }
    return true;
}

std::unique_ptr<PickOneItem> CreateEnableCollateFeature() {
    PickOneEntryList entries;
    entries.push_back(PlainEntry(keys::kPrinter));
    return HiddenFeature(keys::kEnableCollate, keys::kPrinter, kNoPriority, {}, std::move(entries));
}

std::unique_ptr<PickOneItem> CreateEncryptionFeature(const CapsModel& model) {
    CapsItem* platform = model.FindItem(keys::kControllerPlatformType);
    if (platform == nullptr || platform->GetCurrentValue() != keys::kTwo) return nullptr;
    PickOneEntryList entries;
    entries.push_back(PlainEntry(keys::kOn));
    return HiddenFeature(keys::kWithEncryption, keys::kOn, kNoPriority, {}, std::move(entries));
}

std::unique_ptr<PickOneItem> CreateSupportFeature(const PsdItemIndex& modelItems, CapsModel& model,
                                                  std::u16string_view supportKey,
                                                  std::u16string_view sourceKey,
                                                  bool assumeSupported) {
    // An existing support item is left as it is, and no second one is made.
    if (model.FindItem(supportKey) != nullptr) return nullptr;
    std::u16string_view value = keys::kOff;
    PickOneEntryList entries;
    RuleList rules;
    const PsdNodeGroup& sourceItems = modelItems.ItemsNamed(sourceKey);
    // When supported, the item gets value On, an On entry and rules. Otherwise it gets value Off
    // and no rules. The Off entry is appended in both cases.
    if (assumeSupported || IsPsdItemSupported(sourceItems)) {
        value = keys::kOn;
        entries.push_back(PlainEntry(keys::kOn));
        if (!assumeSupported) {
            // Constraints are numbered over all source elements, and the
            // n-th of them is read through the n-th constraint of each.
            NthConstraints nth(sourceItems);
            std::size_t n = 0;
            // n counts constraints across all source items in ChildrenOf order, so it can exceed
            // any single item's count, and nth.At then yields an empty group.
            for (const PsdNode* constraint : ChildrenOf(sourceItems, psd::kConstraint)) {
                ++n;
                const XmlAttributeValue fixValue = constraint->element.GetAttribute(psd::kFixValue);
                // Only constraints that fix Off become rules; a missing fix value counts as not
                // Off.
                if (!fixValue.HasValue() || fixValue.GetValue() != keys::kOff) continue;
                const PsdNodeGroup group = nth.At(n);
                if (IsOptionConstraint(modelItems, group))
                    rules.push_back(CreateRuleFromPsdConstraint(group, model));
            }
        }
        // Appended after every constraint rule, with no conditions.
        rules.push_back(FixingRule(model, keys::kOn, {}));
    }
    entries.push_back(PlainEntry(keys::kOff));
    return HiddenFeature(supportKey, value, kSupportPriority, std::move(rules), std::move(entries));
}

// True when any pick-one child of any source item is named other than Off. False for an empty
// group or for items whose entries are all Off.
bool IsPsdItemSupported(const PsdNodeGroup& sourceItems) {
    for (const PsdNode* item : sourceItems) {
        for (const PsdNode* entry : item->Children(psd::kPickOne)) {
            if (ReadPsdText(entry->element, psd::kName) != keys::kOff) return true;
        }
    }
    return false;
}

// True only when every condition's expression contains a blank and the text before the first blank
// names an item whose first element is in the option category. For example, "Finisher Installed"
// looks up "Finisher". A group with no conditions gives true.
bool IsOptionConstraint(const PsdItemIndex& modelItems, const PsdNodeGroup& constraint) {
    for (const PsdNode* condition : ChildrenOf(constraint, psd::kCondition)) {
        const XmlAttributeValue expression = condition->element.GetAttribute(psd::kExpression);
        if (!expression.HasValue()) return false;
        const std::u16string text = expression.GetValue();
        const std::size_t blank = text.find(u' ');
        if (blank == std::u16string::npos) return false;
        const PsdNodeGroup& referenced =
            modelItems.ItemsNamed(std::u16string_view(text).substr(0, blank));
        if (referenced.empty() ||
            ReadPsdText(referenced.front()->element, psd::kCategory) != psd::kOptionCategory)
            return false;
    }
    return true;
}

std::unique_ptr<ConstraintRule> CreateRuleFromPsdConstraint(const PsdNodeGroup& constraint,
                                                            CapsModel& model) {
    ConditionList conditions;
    // Conditions that ReadPsdCondition cannot read are dropped, so the rule may carry fewer
    // conditions than the constraint.
    for (const PsdNode* node : ChildrenOf(constraint, psd::kCondition)) {
        if (auto condition = ReadPsdCondition(node->element, &model))
            conditions.push_back(std::move(condition));
    }
    return FixingRule(model, keys::kOff, std::move(conditions));
}

}  // namespace capsdb
