/*
 * Holds the base behaviour of a capability item: a named value with default, current and saved
 * values, hidden flags, data-info entries and a list of constraint rules, plus its binary form.
 * Both the constructor and ReadCapsItemBase derive defaultValue_ from the raw default text through
 * macro expansion rather than storing it. EvaluateConstraints clears the rule-derived flags and
 * walks every rule to recompute them, and it may fix the current value from a rule. Many virtual
 * members here give neutral answers (empty, false, true or null). Serialize writes the fields in
 * exactly the order ReadCapsItemBase reads them back, so the two must change together.
 */
#include "capsdb/model/caps_item.h"

#include <algorithm>
#include <stdexcept>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/value_macros.h"

namespace capsdb {
namespace {

constexpr std::u16string_view kCategoryPlugin = u"plugin";
using keys::kCategoryOption;
constexpr std::u16string_view kKindPlugin = u"plugin";
constexpr std::u16string_view kKindDevice = u"device";
constexpr std::u16string_view kKindNoOption = u"nooption";
// The kinds in their stored string form, compared in place while reading so that a known kind
// needs no string read.
constexpr auto kStoredKindPlugin = StoredStringForm(u"plugin");
constexpr auto kStoredKindDevice = StoredStringForm(u"device");
constexpr auto kStoredKindNoOption = StoredStringForm(u"nooption");

// The first element of the raw default's expansion (no model, no login-name
// source); std::out_of_range when the expansion is empty.
std::u16string ExpandDefault(const std::u16string& rawDefault) {
    // A text that is no macro expands to itself: no list is made for it.
    if (rawDefault.empty() || rawDefault.front() != u'@') {
        // For example, "A4" comes back unchanged, while "@x" goes through ExpandValueMacro.
        return rawDefault;
    }
    // Expanded without a model or login-name source. at(0) throws for an empty result, and the
    // exception leaves the constructor or ReadCapsItemBase.
    SharedTextList values = ExpandValueMacro(nullptr, rawDefault, nullptr);
    return values->at(0);
}

void ReadStringField(BinaryArchive& archive, std::u16string& field) {
    // When 4 bytes or fewer remain, nothing is read and the field keeps its previous value.
    if (archive.HasMoreThan(4)) {
        archive.ReadString(field);
    }
}

inline void ReadBoolField(BinaryArchive& archive, bool& field) {
    std::uint8_t byte = 0;
    // If the byte cannot be read, the field keeps its previous value.
    if (archive.ReadByte(byte)) {
        field = byte != 0;
    }
}

// Smallest complete stored data-info entry: three integers and an empty
// string.
constexpr std::uint32_t kMinDataInfoBytes = 4 + 4 + 6 + 4;
// Smallest complete stored rule: two flags, two empty strings, a count and
// the last result.
constexpr std::uint32_t kMinRuleBytes = 1 + 6 + 1 + 6 + 4 + 1;

}  // namespace

CapsItem::CapsItem() = default;

// hiddenAsLoaded_ starts equal to hidden; it is the state each rule evaluation restarts from.
// dataInfo_ is filled through move iterators because its list type differs from the vector
// parameter.
CapsItem::CapsItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
                   bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
                   RuleList rules)
    : rules_(std::move(rules)),
      priority_(priority),
      hidden_(hidden),
      hiddenAsLoaded_(hidden),
      name_(std::move(name)),
      rawDefaultText_(std::move(rawDefaultText)),
      dataInfo_(std::make_move_iterator(dataInfo.begin()),
                std::make_move_iterator(dataInfo.end())) {
    // The member is used here because the rawDefaultText parameter has already been moved from in
    // the initialiser list.
    defaultValue_ = ExpandDefault(rawDefaultText_);
    currentValue_ = defaultValue_;
    // For example, category "plugin" becomes category option with kind "plugin", category option
    // keeps its category with kind "device", and any other category is kept with kind "nooption".
    if (category == kCategoryPlugin) {
        kind_ = kKindPlugin;
        category_ = kCategoryOption;
    } else {
        kind_ = category == kCategoryOption ? kKindDevice : kKindNoOption;
        category_ = std::move(category);
    }
}

// The rules go with their list: one pass over it.
CapsItem::~CapsItem() = default;

CapsItem* CapsItem::GetBaseItem() { return this; }
CapsItem* CapsItem::GetInnerItem() { return this; }
const std::u16string& CapsItem::GetName() { return name_; }
const std::u16string& CapsItem::GetCategory() { return category_; }
std::u16string CapsItem::GetDisplayName() { return displayName_; }
std::u16string CapsItem::GetValueDisplayName(const std::u16string&) { return {}; }
std::int32_t CapsItem::GetReservedNumber() { return reservedNumber_; }
std::int32_t CapsItem::GetPriority() { return priority_; }
const std::u16string& CapsItem::GetCurrentValue() { return currentValue_; }
std::u16string CapsItem::GetEffectiveCurrentValue() { return currentValue_; }
bool CapsItem::EffectiveValueEquals(std::u16string_view value) {
    // When the value is held in the member, it is compared through ChainRunScope::CountedEquals
    // without a copy; otherwise a computed copy is compared.
    if (const std::u16string* held = HeldEffectiveValue()) {
        return ChainRunScope::CountedEquals(*held, value);
    }
    return GetEffectiveCurrentValue() == value;
}
const std::u16string* CapsItem::HeldEffectiveValue() {
    // For an external value, currentValue_ is not the value in force, so null sends callers to
    // GetEffectiveCurrentValue.
    return externalValue_ ? nullptr : &currentValue_;
}

std::vector<DataItemRecord> CapsItem::GetDataItemList() {
    std::vector<DataItemRecord> records;
    records.reserve(dataInfo_.size());
    for (const auto& entry : dataInfo_) {
        // Each record starts with -1 and takes its value from the virtual GetDataValue for the
        // entry's id.
        records.emplace_back(-1, entry.type, entry.size, GetDataValue(entry.id));
    }
    return records;
}

void CapsItem::FillInfo(ItemInfo& info) const {
    info.name = name_;
    info.currentValue = currentValue_;
    // An empty saved value reads as the default.
    info.savedValue = savedValue_.empty() ? defaultValue_ : savedValue_;
    info.ruleActive = ruleActive_;
    info.valueFixed = valueFixed_;
    info.hidden = hidden_;
}

std::shared_ptr<ItemInfo> CapsItem::GetItemInfo() {
    auto info = std::make_shared<ItemInfo>();
    FillInfo(*info);
    for (const auto& rule : rules_) {
        // Only rules whose last evaluation held are listed, with their held info. GetFullItemInfo
        // lists every rule.
        if (rule->GetLastResult()) {
            info->rules.push_back(rule->GetHeldInfo());
        }
    }
    return info;
}

std::shared_ptr<ItemInfo> CapsItem::GetFullItemInfo() {
    auto info = std::make_shared<ItemInfo>();
    FillInfo(*info);
    info->rules.reserve(rules_.size());
    for (const auto& rule : rules_) {
        info->rules.push_back(rule->GetInfo());
    }
    return info;
}

bool CapsItem::Revalidate() { return EvaluateConstraints(); }

bool CapsItem::EvaluateConstraints() {
    // The rules' results and the flags may change; the value changes only
    // where a rule fixes it, which notes it then.
    ++stateVersion_;
    // Starting from the loaded hidden state means a rule that no longer holds stops hiding the
    // item.
    ruleActive_ = false;
    valueFixed_ = false;
    hidden_ = hiddenAsLoaded_;
    bool fixed = false;
    // Every rule is evaluated, also after one held: only the first holding
    // rule may fix the value, and every holding rule may set or clear the
    // hidden flag, the last one deciding.
    for (const auto& rule : rules_) {
        if (!rule->Evaluate()) {
            continue;
        }
        // ruleActive_ is false only until the first rule holds, so only that rule may fix the
        // value. For example, with rules A (holds, sets hidden) and B (holds, has a fixed value,
        // clears hidden), B does not fix the value, but the item ends up not hidden.
        if (!ruleActive_ && rule->HasFixedValue()) {
            fixed = ApplyFixedValue(*rule);
            if (fixed) {
                valueFixed_ = true;
            }
        }
        if (rule->HasHiddenState()) {
            hidden_ = rule->IsHiddenValue();
        }
        ruleActive_ = true;
    }
    // True only when this pass fixed the current value.
    return fixed;
}

bool CapsItem::SetDefaultValue(std::u16string) { return false; }

bool CapsItem::SetHidden(bool hidden) {
    NoteStateChange();
    hidden_ = hidden;
    // Both flags are set, so later rule evaluations restart from the new state.
    hiddenAsLoaded_ = hidden;
    return true;
}

const std::u16string& CapsItem::ResetTarget() const {
    // A lock with a fixed value takes the place of the default as the reset target.
    return lock_ && lock_->HasFixedValue() ? lock_->GetFixedValue() : defaultValue_;
}

bool CapsItem::ResetValue() {
    // Copied only when it is set (most items read are at their default).
    const std::u16string& target = ResetTarget();
    // An equal value returns true without calling ForceCurrentValue.
    if (currentValue_ == target) {
        return true;
    }
    return ForceCurrentValue(target);
}

StaticInfo& CapsItem::GetStaticInfo(StaticInfo& out) {
    out.name = name_;
    out.displayName = displayName_;
    out.typeName = GetTypeName();
    out.entries = GetEntryInfoList();
    out.dataInfo.assign(dataInfo_.begin(), dataInfo_.end());
    for (auto& entry : out.dataInfo) {
        // Offsets are cleared only in the copy; the item's own entries keep theirs.
        entry.offset = -1;
    }
    return out;
}

void CapsItem::ApplyDeviceCodes(const std::u16string&, const std::vector<std::int32_t>&) {}
void CapsItem::ApplyPluginOptions(std::vector<std::u16string>) {}

bool CapsItem::LinkCustomEntry(const std::u16string&, const std::u16string&,
                               const std::u16string&) {
    return true;
}

bool CapsItem::AttachLock(std::unique_ptr<FeatureLock>&& lock) {
    // Only one lock is kept. On refusal, std::move is never reached, so the caller's pointer still
    // owns the lock.
    if (lock_) {
        return false;
    }
    lock_ = std::move(lock);
    NoteStateChange();
    return true;
}

bool CapsItem::FilterLockValues(std::u16string& fixedValue,
                                std::vector<std::u16string>& allowedValues) {
    fixedValue.clear();
    allowedValues.clear();
    return false;
}

bool CapsItem::ForceCurrentValue(std::u16string value) {
    return SetCurrentValue(std::move(value), 1);
}

std::u16string CapsItem::GetBaseEntryName(const std::u16string&) { return {}; }

bool CapsItem::ApplyFixedValue(ConstraintRule& rule) {
    // A constant fixed value is used first, then the first of the listed values. A null or empty
    // list returns false and leaves the value as it was.
    if (const std::u16string* fixed = rule.GetConstantFixedValue()) {
        NoteStateChange();
        currentValue_ = *fixed;
        return true;
    }
    SharedTextList values = rule.GetFixedValues();
    if (!values || values->empty()) {
        return false;
    }
    NoteStateChange();
    currentValue_ = values->front();
    return true;
}

bool CapsItem::IsHidden() { return hidden_; }
bool CapsItem::HasDataInfo() { return !dataInfo_.empty(); }

DataInfoList& CapsItem::SetDataInfoList(const std::vector<DataInfoEntry>& entries) {
    // A new list on the heap, also for an item read into a model's storage:
    // storage memory is not given back before the model goes.
    dataInfo_ = DataInfoList(entries.begin(), entries.end());
    return dataInfo_;
}

// A negative priority counts as none.
bool CapsItem::HasPriority() { return priority_ >= 0; }
void CapsItem::SetPriority(std::int32_t priority) { priority_ = priority; }
bool CapsItem::HasEntryData() { return true; }
bool CapsItem::IsValidValue(const std::u16string&) { return false; }
bool CapsItem::SetRequired(bool) { return false; }

void CapsItem::RemoveLock() {
    if (!lock_) {
        return;
    }
    // The default goes back while the lock is still attached; a kind that
    // consults the lock may refuse it.
    ForceCurrentValue(defaultValue_);
    // The lock is released only after the default has been forced, as required by the comment
    // above.
    lock_.reset();
    NoteStateChange();
}

bool CapsItem::IsExternalValue() { return externalValue_; }
bool CapsItem::IsConversionSynced() { return true; }
bool CapsItem::MarkConversionSynced() { return false; }

// Every field written here is read back by ReadCapsItemBase in the same order.
bool CapsItem::Serialize(BinaryArchive& archive) {
    archive.WriteInt32(priority_);
    archive.WriteString(name_);
    archive.WriteString(currentValue_);
    archive.WriteByte(ruleActive_ ? 1 : 0);
    archive.WriteByte(valueFixed_ ? 1 : 0);
    archive.WriteString(rawDefaultText_);
    archive.WriteString(displayName_);
    archive.WriteByte(hidden_ ? 1 : 0);
    archive.WriteByte(hiddenAsLoaded_ ? 1 : 0);
    archive.WriteString(kind_);
    // The count precedes the entries so that the reader knows how many to read.
    archive.WriteInt32(static_cast<std::int32_t>(dataInfo_.size()));
    for (const auto& entry : dataInfo_) {
        archive.WriteInt32(entry.id);
        archive.WriteInt32(entry.offset);
        archive.WriteString(entry.type);
        archive.WriteInt32(entry.size);
    }
    archive.WriteInt32(static_cast<std::int32_t>(rules_.size()));
    for (const auto& rule : rules_) {
        rule->Serialize(archive);
    }
    archive.WriteString(category_);
    archive.WriteInt32(reservedNumber_);
    return true;
}

// A new string is made from kind_ on each call.
std::u16string CapsItem::GetKind() { return std::u16string(kind_); }

void CapsItem::SaveCurrentValue() {
    // An item whose value is held outside computes it in GetCurrentValue.
    savedValue_ = externalValue_ ? GetCurrentValue() : currentValue_;
}

void CapsItem::SetReadOnly() {
    NoteStateChange();
    readOnly_ = true;
}

std::unique_ptr<EntryStaticInfoList> CapsItem::GetEntryInfoList() { return nullptr; }

StaticInfo& CapsItem::EmptyStaticInfo(StaticInfo& out) {
    out = StaticInfo();
    return out;
}

// Reads into an existing item. Most fields keep their previous value when the archive runs out,
// and the function always returns true.
bool ReadCapsItemBase(BinaryArchive& archive, CapsItem& item, CapsModel* model,
                      const LoginNameSource* loginNames) {
    archive.ReadInt32(item.priority_);
    ReadStringField(archive, item.name_);
    ReadStringField(archive, item.currentValue_);
    ReadBoolField(archive, item.ruleActive_);
    ReadBoolField(archive, item.valueFixed_);
    ReadStringField(archive, item.rawDefaultText_);
    ReadStringField(archive, item.displayName_);
    ReadBoolField(archive, item.hidden_);
    ReadBoolField(archive, item.hiddenAsLoaded_);
    // The known kinds as they are written are recognised without a copy.
    if (archive.SkipBytesEqualTo(kStoredKindNoOption)) {
        item.kind_ = kKindNoOption;
    } else if (archive.SkipBytesEqualTo(kStoredKindDevice)) {
        item.kind_ = kKindDevice;
    } else if (archive.SkipBytesEqualTo(kStoredKindPlugin)) {
        item.kind_ = kKindPlugin;
    } else {
        ReadStringField(archive, item.otherKind_);
        item.kind_ = item.otherKind_;
    }

    // The default is recomputed from the raw text because Serialize does not write it.
    item.defaultValue_ = ExpandDefault(item.rawDefaultText_);

    std::int32_t count = 0;
    if (archive.ReadInt32(count) && count > 0) {
        // With a model's read storage, the list is remade on that storage's allocator before
        // anything is reserved or added.
        if (ModelStorage* storage = model ? model->GetReadStorage() : nullptr) {
            item.dataInfo_ = DataInfoList(DataInfoList::allocator_type(storage));
        }
        item.dataInfo_.reserve(BoundedReserve(archive, count, kMinDataInfoBytes));
        // The loop also ends when ContinueCountedRead stops it, even before count entries have
        // been read.
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinDataInfoBytes);
             ++i) {
            // Read in place: no entry is made, moved and deleted.
            DataInfoEntry& entry = item.dataInfo_.emplace_back();
            archive.ReadInt32(entry.id);
            archive.ReadInt32(entry.offset);
            ReadStringField(archive, entry.type);
            archive.ReadInt32(entry.size);
        }
    }

    count = 0;
    if (archive.ReadInt32(count) && count > 0) {
        if (ModelStorage* storage = model ? model->GetReadStorage() : nullptr) {
            item.rules_ = RuleList(RuleList::allocator_type(storage));
        }
        item.rules_.reserve(BoundedReserve(archive, count, kMinRuleBytes));
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinRuleBytes); ++i) {
            // Each rule is read with the same model and login-name source.
            item.rules_.push_back(ReadConstraintRule(archive, model, loginNames));
        }
    }

    ReadStringField(archive, item.category_);
    archive.ReadInt32(item.reservedNumber_);
    return true;
}

}  // namespace capsdb
