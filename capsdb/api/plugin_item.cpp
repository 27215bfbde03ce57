/*
 * Implements items whose value lives in a plug-in: each read, check and change goes through the
 * item's PluginRecord to the plug-in, and nothing it reports is kept beyond the call. Every check
 * runs through Check, which fetches the plug-in's description anew, refuses one whose type name
 * differs from the item's and, for setting, one with an active rule, then hands the type data to
 * the subclass's Fits. ApplyValue joins that check with Send, so a change counts only when the
 * plug-in accepts it. The subclasses add option lookup and lock filtering for pick-one, bounds for
 * range, limits and a fitting mode for string, and row checks for table. CreatePluginItems makes
 * one item per feature of a known type and adds it to the model.
 */
#include "capsdb/api/plugin_item.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "capsdb/model/feature_lock.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/string_checks.h"
#include "capsdb/model/string_item.h"
#include "capsdb/model/table_item.h"

namespace capsdb {
namespace {

// The option entries of a pick-one description; null without them.
const EntryInfoList* OptionsOf(const ItemInfo& info) { return info.TypeDataAs<EntryInfoList>(); }

}  // namespace

// The two empty braces give the item no rules and no data items; only the raw record pointer is
// kept, so every later call dereferences it and the record must outlive the item.
PluginItem::PluginItem(const PluginFeature& feature, PluginRecord* record)
    : CapsItem(feature.name, feature.category, feature.defaultValue, feature.hidden,
               feature.priority, {}, {}),
      typeName_(feature.typeName),
      record_(record),
      resettable_(feature.resettable) {
    externalValue_ = true;
}

PluginItem::~PluginItem() = default;

std::u16string PluginItem::GetDisplayName() { return {}; }

const std::u16string& PluginItem::GetCurrentValue() {
    // The answer overwrites currentValue_ on each call, so the returned reference shows the
    // plug-in's value only until the next call.
    currentValue_ = GetPluginValueText(*record_, name_);
    return currentValue_;
}

std::u16string PluginItem::GetEffectiveCurrentValue() {
    return GetPluginValueText(*record_, name_);
}

bool PluginItem::SetCurrentValue(std::u16string value, std::int32_t force) {
    // Read-only is checked here because ApplyValue does not consult it.
    if (readOnly_) return false;
    return ApplyValue(value, force);
}

std::vector<DataItemRecord> PluginItem::GetDataItemList() { return NoDataItems(); }

std::shared_ptr<ItemInfo> PluginItem::GetItemInfo() {
    std::shared_ptr<ItemInfo> info = FetchInfo();
    if (!info) return info;
    // With no saved value the default is reported instead, e.g. savedValue_ empty and default "A4"
    // give savedValue "A4".
    info->savedValue = savedValue_.empty() ? defaultValue_ : savedValue_;
    if (lock_) lock_->MarkItemInfo(info);
    return info;
}

bool PluginItem::Revalidate() {
    // The plug-in's answer is ignored: the item has no rules of its own, so it always reports
    // false.
    RevalidatePluginFeature(*record_, name_);
    return false;
}

bool PluginItem::SetDefaultValue(std::u16string value) {
    // The value must be settable now, so a feature the plug-in reports fixed by an active rule
    // refuses a new default.
    if (!IsValueSettable(value)) return false;
    defaultValue_ = std::move(value);
    // The plug-in's answer does not matter: the default is the item's.
    Send(defaultValue_);
    return true;
}

bool PluginItem::ResetValue() {
    if (!resettable_) return false;
    // Only IsValueAllowed is required, not IsValueSettable, so a reset passes while the plug-in
    // reports an active rule and, for pick-one, even onto an option marked unavailable.
    if (!IsValueAllowed(defaultValue_)) return false;
    return Send(defaultValue_);
}

StaticInfo& PluginItem::GetStaticInfo(StaticInfo& out) { return EmptyStaticInfo(out); }

std::u16string PluginItem::GetTypeName() { return typeName_; }

// True while writing nothing, so archiving the model never fails on a plug-in item.
bool PluginItem::Serialize(BinaryArchive&) { return true; }

std::u16string PluginItem::GetDataValue(std::int32_t) { return {}; }

bool PluginItem::ApplyValue(const std::u16string& value, std::int32_t mode) {
    // Mode 0 asks the stricter settable check; any other mode only asks the allowed check, e.g. a
    // pick-one option marked unavailable passes with mode 1 but fails with mode 0.
    const bool fits = mode != 0 ? IsValueAllowed(value) : IsValueSettable(value);
    return fits && Send(value);
}

bool PluginItem::IsValueAllowed(const std::u16string& value) { return Check(value, false); }

bool PluginItem::IsValueSettable(const std::u16string& value) { return Check(value, true); }

bool PluginItem::Check(const std::u16string& value, bool forSetting) {
    const std::shared_ptr<ItemInfo> info = FetchInfo();
    // A description of another type than the item's cannot judge its values.
    if (!info || info->typeName != typeName_) return false;
    // While the plug-in reports an active rule no value can be set, whatever its format.
    if (forSetting && info->ruleActive) return false;
    return Fits(*info, value, forSetting);
}

std::shared_ptr<ItemInfo> PluginItem::FetchInfo() const {
    return GetPluginItemInfo(*record_, name_);
}

bool PluginItem::Send(const std::u16string& value) const {
    return SendPluginValue(*record_, name_, value);
}

// ---- Pick-one ----------------------------------------------------------------

std::u16string PluginPickOneItem::GetValueDisplayName(const std::u16string& value) {
    // The description is fetched anew, so the text reflects the options the plug-in reports at
    // this moment.
    const std::shared_ptr<ItemInfo> info = FetchInfo();
    const EntryInfoList* options = info ? OptionsOf(*info) : nullptr;
    if (options == nullptr) return {};
    for (const std::shared_ptr<EntryInfo>& entry : options->entries) {
        // Null entries are skipped and the first matching name wins.
        if (entry && entry->entryName == value) return entry->displayText;
    }
    return {};
}

bool PluginPickOneItem::SetCurrentValue(std::u16string value, std::int32_t force) {
    if (readOnly_) return false;
    // The lock is consulted before the plug-in, so a value the lock forbids is never sent.
    if (lock_ && !lock_->Allows(value)) return false;
    return ApplyValue(value, force);
}

bool PluginPickOneItem::Revalidate() {
    // When the plug-in handled the revalidation the lock is left unapplied.
    if (RevalidatePluginFeature(*record_, name_)) return false;
    if (lock_) lock_->ApplyToItem(this);
    return false;
}

bool PluginPickOneItem::FilterLockValues(std::u16string& fixedValue,
                                         std::vector<std::u16string>& allowedValues) {
    // Example: options A and B, fixed "A" and allowed {"A","B","Z"}: "Z" is dropped, and because
    // "A" remains fixed the allowed list is cleared and true returned; with fixed "Z" it is
    // cleared and {"A","B"} remain, also true.
    if (!IsValueAllowed(fixedValue)) fixedValue.clear();
    std::vector<std::u16string> kept;
    for (std::u16string& value : allowedValues) {
        if (IsValueAllowed(value)) kept.push_back(std::move(value));
    }
    allowedValues = std::move(kept);
    if (!fixedValue.empty() && !allowedValues.empty()) {
        allowedValues.clear();
        return true;
    }
    return !fixedValue.empty() || !allowedValues.empty();
}

bool PluginPickOneItem::IsValidValue(const std::u16string& value) { return IsValueAllowed(value); }

bool PluginPickOneItem::Fits(const ItemInfo& info, const std::u16string& value, bool forSetting) {
    const EntryInfoList* options = OptionsOf(info);
    if (options == nullptr) return false;
    // Availability counts only for a value to be chosen now.
    return std::any_of(options->entries.begin(), options->entries.end(),
                       [&](const std::shared_ptr<EntryInfo>& entry) {
                           // Null entries never match, and the unavailable mark refuses only when
                           // the value is to be set.
                           return entry && entry->entryName == value &&
                                  !(forSetting && entry->unavailable);
                       });
}

// ---- Range -------------------------------------------------------------------

bool PluginRangeItem::Fits(const ItemInfo& info, const std::u16string& value, bool) {
    const RangeInfo* range = info.TypeDataAs<RangeInfo>();
    if (range == nullptr) return false;
    // A number outside 32 bits is out of range, as for every range item.
    const std::optional<std::int32_t> number = ReadRangeNumber(value);
    // When ReadRangeNumber gives no number the value fails; otherwise both bounds are inclusive,
    // e.g. minimum 1 and maximum 100 accept "1" and "100" but refuse "150".
    return number && range->minimum <= *number && *number <= range->maximum;
}

// ---- String ------------------------------------------------------------------

bool PluginStringItem::SetCurrentValue(std::u16string value, std::int32_t force) {
    // Any attached lock refuses every value, without asking what the lock allows.
    if (readOnly_ || lock_) return false;
    return ApplyValue(value, force);
}

bool PluginStringItem::FilterLockValues(std::u16string& fixedValue,
                                        std::vector<std::u16string>& allowedValues) {
    // A string lock keeps no allowed list; only its fixed value, checked against the plug-in's
    // current limit, decides.
    allowedValues.clear();
    return IsValueAllowed(fixedValue);
}

bool PluginStringItem::ApplyValue(const std::u16string& value, std::int32_t mode) {
    if (mode == 0 || mode == 1) return PluginItem::ApplyValue(value, mode);
    if (mode != 2) return false;
    // A value settable as it stands is sent unchanged through the mode-0 path.
    if (IsValueSettable(value)) return PluginItem::ApplyValue(value, 0);
    // Fitting: a value of acceptable characters that is too long is cut to
    // the maximum length and sent when it can be set then.
    const std::shared_ptr<ItemInfo> info = FetchInfo();
    // From here the value is cut: it must keep acceptable characters, be cut by TruncateToLimit,
    // and then pass the settable check before the cut text is sent.
    if (!info || info->typeName != typeName_) return false;
    const StringLimitInfo* limit = info->TypeDataAs<StringLimitInfo>();
    if (limit == nullptr) return false;
    if (!CheckStringChars(limit->chartype, value)) return false;
    std::u16string fitted = value;
    if (!TruncateToLimit(fitted, *limit)) return false;
    if (!IsValueSettable(fitted)) return false;
    return Send(fitted);
}

bool PluginStringItem::Fits(const ItemInfo& info, const std::u16string& value, bool) {
    const StringLimitInfo* limit = info.TypeDataAs<StringLimitInfo>();
    // The final true asks CheckStringLimit for the strict check.
    return limit != nullptr && CheckStringLimit(value, *limit, true);
}

// ---- Table -------------------------------------------------------------------

bool PluginTableItem::Fits(const ItemInfo& info, const std::u16string& value, bool) {
    const StringLimitInfo* limit = info.TypeDataAs<StringLimitInfo>();
    return limit != nullptr && ValidateTableText(value, *limit);
}

// ---- Creation ----------------------------------------------------------------

void CreatePluginItems(CapsModel* model, PluginRecord* record) {
    if (model == nullptr || record == nullptr) return;
    // The features are fetched once; a record not initialised gives none, and so no items.
    for (const PluginFeature& feature : GetPluginFeatures(*record)) {
        std::unique_ptr<CapsItem> item;
        // Type names are compared exactly; a feature of any other type leaves item empty and is
        // skipped.
        if (feature.typeName == kPluginTypePickOne) {
            item = std::make_unique<PluginPickOneItem>(feature, record);
        } else if (feature.typeName == kPluginTypeString) {
            item = std::make_unique<PluginStringItem>(feature, record);
        } else if (feature.typeName == kPluginTypeRange) {
            item = std::make_unique<PluginRangeItem>(feature, record);
        } else if (feature.typeName == kPluginTypeTable) {
            item = std::make_unique<PluginTableItem>(feature, record);
        }
        if (item) model->AddItem(std::move(item));
    }
}

}  // namespace capsdb
