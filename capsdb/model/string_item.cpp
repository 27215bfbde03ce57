/*
 * Implements string limits and string items. A limit caches a CharacterFilter built from its
 * chartype, so Accepts pairs LengthInfo with that filter instead of reparsing the text. Every
 * value change of an item goes through its limits: SetCurrentValue gates on read-only, active
 * rules and the lock, then SetCheckedValue picks a limit by mode. Serialize writes the tag, the
 * common part and the limits in the order the readers take them back.
 */
#include "capsdb/model/string_item.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/string_checks.h"
#include "capsdb/model/value_macros.h"

namespace capsdb {
namespace {

using keys::kTypeString;
constexpr char16_t kFormatStringLimit[] = u"sle";
constexpr std::int32_t kStringLimitFormatVersion = 1;

// Smallest complete stored limit (without the as-possible byte): two
// integers, an empty string, two flags and a rule count.
constexpr std::uint32_t kMinLimitBytes = 4 + 4 + 6 + 1 + 1 + 4;
// Smallest complete stored rule: two flags, two empty strings, a count and
// the last result.
constexpr std::uint32_t kMinRuleBytes = 1 + 6 + 1 + 6 + 4 + 1;

// Rules are evaluated in order and evaluation stops at the first that holds, so later rules may
// never be evaluated.
bool RulesHold(const RuleList& rules) {
    for (const auto& rule : rules) {
        if (rule->Evaluate()) {
            return true;
        }
    }
    return false;
}

}  // namespace

StringLimitInfo::~StringLimitInfo() = default;

// ---- StringLimit -------------------------------------------------------------

StringLimit::StringLimit(std::int32_t minimum, std::int32_t maximum, std::u16string chartype,
                         bool /*unused*/, bool required, bool asPossible, RuleList rules)
    : minimum_(minimum),
      maximum_(maximum),
      chartype_(std::move(chartype)),
      chars_(chartype_),
      reserved_(0),
      required_(required),
      asPossible_(asPossible),
      rules_(std::move(rules)) {}

StringLimit::~StringLimit() {
    for (auto& rule : rules_) {
        rule.reset();
    }
}

StringLimitInfo& StringLimit::GetLimitInfo(StringLimitInfo& out) {
    out.minimum = minimum_;
    out.maximum = maximum_;
    out.chartype = chartype_;
    out.reserved = reserved_;
    out.required = required_ ? 1 : 0;
    out.asPossible = asPossible_ ? 1 : 0;
    return out;
}

StringLimitInfo StringLimit::GetLimitInfo() {
    StringLimitInfo info;
    GetLimitInfo(info);
    return info;
}

// The filter is rebuilt only when the chartype text changes, which keeps chars_ in step with
// chartype_ without reparsing identical text.
void StringLimit::SetLimitInfo(const StringLimitInfo& info) {
    minimum_ = info.minimum;
    maximum_ = info.maximum;
    if (chartype_ != info.chartype) {
        chartype_ = info.chartype;
        chars_ = CharacterFilter(chartype_);
    }
    required_ = info.required != 0;
    asPossible_ = info.asPossible != 0;
}

// The chartype is left empty because the callers pair this info with the cached chars_ filter, and
// the CheckStringLimit overload taking a CharacterFilter never reads the text.
StringLimitInfo StringLimit::LengthInfo() const {
    return StringLimitInfo(minimum_, maximum_, std::u16string(), reserved_, required_ ? 1 : 0,
                           asPossible_ ? 1 : 0);
}

bool StringLimit::Accepts(std::u16string_view value, bool strict) const {
    return CheckStringLimit(value, LengthInfo(), chars_, strict);
}

std::u16string StringLimit::TrimToValidChars(std::u16string_view value) const {
    return chars_.Trim(value);
}

bool StringLimit::CharsPass(std::u16string_view value) const { return chars_.Check(value); }

bool StringLimit::AnyRuleHolds() { return RulesHold(rules_); }

void StringLimit::SetRequired(bool required) { required_ = required; }

// The as-possible byte is always written, but ReadStringLimit takes it back only when the format
// record carries "sle" version 1.
bool StringLimit::Serialize(BinaryArchive& archive) {
    archive.WriteInt32(minimum_);
    archive.WriteInt32(maximum_);
    archive.WriteString(chartype_);
    archive.WriteByte(reserved_);
    archive.WriteByte(required_ ? 1 : 0);
    archive.WriteByte(asPossible_ ? 1 : 0);
    archive.WriteInt32(static_cast<std::int32_t>(rules_.size()));
    for (const auto& rule : rules_) {
        rule->Serialize(archive);
    }
    return true;
}

// ---- StringItem --------------------------------------------------------------

StringItem::StringItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
                       bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
                       RuleList rules, StringLimitList limits)
    : CapsItem(std::move(name), std::move(category), std::move(rawDefaultText), hidden, priority,
               std::move(dataInfo), std::move(rules)),
      limits_(std::move(limits)) {}

StringItem::~StringItem() {
    for (auto& limit : limits_) {
        limit.reset();
    }
}

bool StringItem::SetCurrentValue(std::u16string value, std::int32_t force) {
    if (readOnly_) {
        return false;
    }
    // Only force 1 or 2 gets past an active rule or a lock, and the same number then selects the
    // mode. Without either, force 0 reaches mode 0, and any other force is refused by the default
    // case.
    if ((ruleActive_ || lock_) && force != 1 && force != 2) {
        return false;
    }
    return SetCheckedValue(std::move(value), force);
}

bool StringItem::SetCheckedValue(std::u16string value, std::int32_t mode) {
    // This runs before any check, so NoteStateChange is called even when the value ends up
    // refused.
    NoteStateChange();
    switch (mode) {
        // With minimum 1, a required limit refuses "" here because the check is strict.
        case 0:
            for (const auto& limit : limits_) {
                if (limit->AnyRuleHolds()) {
                    continue;
                }
                if (limit->Accepts(value, true)) {
                    currentValue_ = std::move(value);
                    return true;
                }
            }
            return false;
        // Rules and later limits are ignored. Because the check is not strict, the required flag
        // does not block an empty value.
        case 1:
            if (limits_.empty() || !limits_.front()->Accepts(value, false)) {
                return false;
            }
            currentValue_ = std::move(value);
            return true;
        case 2: {
            if (limits_.empty()) {
                return false;
            }
            const StringLimit& limit = *limits_.front();
            const StringLimitInfo info = limit.LengthInfo();
            std::u16string fitted;
            // The value is first cut at its first unit that fails the filter. A non-empty value
            // with no valid leading unit is refused rather than stored empty.
            if (info.asPossible) {
                fitted = limit.TrimToValidChars(value);
                if (!value.empty() && fitted.empty()) {
                    return false;
                }
                // Truncation is the only remedy for a bad length. With minimum 2 and maximum 5,
                // ASCII "abcdefg" becomes "abcde", while "a" is refused because it is too short to
                // fix.
                if (!CheckStringLength(fitted, info, false) && !TruncateToLimit(fitted, info)) {
                    return false;
                }
            } else {
                // The characters are checked after cutting. A bad unit in the kept part refuses
                // the value, but one only in the cut-off tail does not.
                fitted = std::move(value);
                if (!CheckStringLength(fitted, info, false) && !TruncateToLimit(fitted, info)) {
                    return false;
                }
                if (!limit.CharsPass(fitted)) {
                    return false;
                }
            }
            currentValue_ = std::move(fitted);
            return true;
        }
        default:
            return false;
    }
}

std::shared_ptr<ItemInfo> StringItem::GetItemInfo() {
    std::shared_ptr<ItemInfo> info = CapsItem::GetItemInfo();
    info->typeName = kTypeString;
    // Limits switched off by their rules are skipped. When every limit is switched off, the info
    // carries no type data.
    for (const auto& limit : limits_) {
        if (!limit->AnyRuleHolds()) {
            auto typeData = std::make_unique<StringLimitInfo>();
            limit->GetLimitInfo(*typeData);
            info->typeData = std::move(typeData);
            break;
        }
    }
    if (lock_) {
        lock_->MarkItemInfo(info);
    }
    return info;
}

// Only the first limit decides, not strictly. NoteStateChange runs only after acceptance, unlike
// in SetCheckedValue.
bool StringItem::SetDefaultValue(std::u16string value) {
    if (limits_.empty() || !limits_.front()->Accepts(value, false)) {
        return false;
    }
    NoteStateChange();
    defaultValue_ = value;
    currentValue_ = std::move(value);
    return true;
}

bool StringItem::FilterLockValues(std::u16string& fixedValue,
                                  std::vector<std::u16string>& allowedValues) {
    for (const auto& limit : limits_) {
        if (limit->Accepts(fixedValue, true)) {
            return true;
        }
    }
    allowedValues.clear();
    return false;
}

std::u16string StringItem::GetTypeName() { return StringTypeName(); }

// NoteStateChange runs before any limit is tried, so it is called even if no limit accepts the
// value.
bool StringItem::ForceCurrentValue(std::u16string value) {
    NoteStateChange();
    for (const auto& limit : limits_) {
        if (limit->AnyRuleHolds()) {
            continue;
        }
        if (limit->Accepts(value, false)) {
            currentValue_ = std::move(value);
            return true;
        }
    }
    return false;
}

// A missing fixed-value list is refused outright. Each value goes through mode 2, so an overlong
// value can be taken in cut form.
bool StringItem::ApplyFixedValue(ConstraintRule& rule) {
    SharedTextList values = rule.GetFixedValues();
    if (!values) {
        return false;
    }
    for (const std::u16string& value : *values) {
        if (SetCheckedValue(value, 2)) {
            return true;
        }
    }
    return false;
}

bool StringItem::SetRequired(bool required) {
    NoteStateChange();
    for (const auto& limit : limits_) {
        limit->SetRequired(required);
    }
    return true;
}

bool StringItem::Serialize(BinaryArchive& archive) {
    archive.WriteString(kTypeString);
    CapsItem::Serialize(archive);
    archive.WriteInt32(static_cast<std::int32_t>(limits_.size()));
    for (const auto& limit : limits_) {
        limit->Serialize(archive);
    }
    return true;
}

std::u16string StringItem::GetDataValue(std::int32_t) { return currentValue_; }

std::vector<StringLimit*> StringItem::CopyStringLimitRecords() const {
    std::vector<StringLimit*> records;
    records.reserve(limits_.size());
    for (const auto& limit : limits_) {
        records.push_back(limit.get());
    }
    return records;
}

// ---- Archive readers ---------------------------------------------------------

std::unique_ptr<StringLimit> ReadStringLimit(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames,
                                             const ItemFormatRecord* format) {
    std::unique_ptr<StringLimit> limit(new StringLimit());
    archive.ReadInt32(limit->minimum_);
    archive.ReadInt32(limit->maximum_);
    // The chartype is read only when archive.HasMoreThan(4) holds. Otherwise chartype_ stays empty
    // and chars_ stays default-constructed.
    if (archive.HasMoreThan(4)) {
        archive.ReadString(limit->chartype_);
        limit->chars_ = CharacterFilter(limit->chartype_);
    }
    archive.ReadByte(limit->reserved_);
    std::uint8_t flag = 0;
    if (archive.ReadByte(flag)) {
        limit->required_ = flag != 0;
    }
    // Archives written without the format information carry no as-possible
    // byte; their limits read as not as-possible.
    if (format && format->size >= 8 && format->sleVersion == kStringLimitFormatVersion) {
        flag = 0;
        if (archive.ReadByte(flag)) {
            limit->asPossible_ = flag != 0;
        }
    }
    std::int32_t count = 0;
    // A count of zero or below reads no rules. BoundedReserve caps the reservation by
    // kMinRuleBytes per rule, and ContinueCountedRead may end the loop early.
    if (archive.ReadInt32(count) && count > 0) {
        limit->rules_.reserve(BoundedReserve(archive, count, kMinRuleBytes));
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinRuleBytes); ++i) {
            limit->rules_.push_back(ReadConstraintRule(archive, model, loginNames));
        }
    }
    return limit;
}

std::unique_ptr<StringItem> ReadStringItem(BinaryArchive& archive, CapsModel* model,
                                           const LoginNameSource* loginNames,
                                           const ItemFormatRecord* format) {
    std::unique_ptr<StringItem> item(new StringItem());
    ReadCapsItemBase(archive, *item, model, loginNames);
    std::int32_t count = 0;
    if (archive.ReadInt32(count) && count > 0) {
        item->limits_.reserve(BoundedReserve(archive, count, kMinLimitBytes));
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinLimitBytes);
             ++i) {
            item->limits_.push_back(ReadStringLimit(archive, model, loginNames, format));
        }
    }
    return item;
}

void RegisterStringLimitFormat(ItemFormatMap& formats) {
    formats.insert_or_assign(kFormatStringLimit, kStringLimitFormatVersion);
}

}  // namespace capsdb
