#include "capsdb/model/pick_one_item.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/common/number_text.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/model/value_macros.h"

namespace capsdb {
namespace {

constexpr std::u16string_view kTypeName = keys::kTypePickOne;
constexpr std::u16string_view kPickOneTag = keys::kTypePickOne;
constexpr std::u16string_view kPickOneNoResetTag = keys::kTypePickOneNoReset;
constexpr std::u16string_view kCustomEntryTag = u"ariaspoe";
constexpr std::u16string_view kKindDevice = u"device";
constexpr std::u16string_view kKindPlugin = u"plugin";
constexpr std::u16string_view kSourceOption = keys::kCategoryOption;
constexpr std::u16string_view kSourceLocalOption = u"localoption";

// Smallest complete stored entry: a tag, a name and a display text (each at
// least an empty string) and six counts.
constexpr std::uint32_t kMinStringBytes = 4 + 2;
constexpr std::uint32_t kMinEntryBytes = 3 * kMinStringBytes + 6 * 4;
// Up to this many entries an item's entries are searched from the front;
// comparing this many keys costs about what a binary search does.
constexpr std::size_t kLinearSearchLimit = 32;
// The tag of a plain entry as it is written.
constexpr auto kStoredPlainEntryTag = StoredStringForm(u"poe");

// See PickOneItem::IndexedEntry::key. Names of up to three units (most
// entry names) are put together unit by unit, longer ones read at once.
std::uint64_t NameKey(std::u16string_view name) {
    const char16_t* units = name.data();
    switch (name.size()) {
        case 0:
            return 0;
        case 1:
            return units[0];
        case 2:
            return units[0] | std::uint64_t{units[1]} << 16;
        case 3:
            return units[0] | std::uint64_t{units[1]} << 16 | std::uint64_t{units[2]} << 32;
        default: {
            std::uint64_t key;
            std::memcpy(&key, units, sizeof key);
            return key;
        }
    }
}

bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

bool StartsWith(const std::u16string& text, std::u16string_view prefix) {
    return text.size() >= prefix.size() &&
           std::u16string_view(text).substr(0, prefix.size()) == prefix;
}

CustomPickOneEntry* AsCustom(PickOneEntry* entry) {
    return dynamic_cast<CustomPickOneEntry*>(entry);
}

}  // namespace

// ---- PickOneItem ----

PickOneItem::PickOneItem() = default;

PickOneItem::PickOneItem(std::u16string name, std::u16string category,
                         std::u16string rawDefaultText, bool hidden, std::int32_t priority,
                         std::vector<DataInfoEntry> dataInfo, RuleList rules,
                         PickOneEntryList entries)
    : CapsItem(std::move(name), std::move(category), std::move(rawDefaultText), hidden, priority,
               std::move(dataInfo), std::move(rules)),
      entries_(std::move(entries)) {
    IndexEntries();
    // The base has expanded the raw default (no model, no login-name source)
    // and failed for an empty expansion; its first element is the default.
    currentEntry_ = FindEntry(defaultValue_);
}

PickOneItem::~PickOneItem() = default;

void PickOneItem::IndexEntries() {
    const std::size_t count = entries_.size();
    entryIndex_ = decltype(entryIndex_)(count, IndexedEntry{}, entries_.get_allocator());
    IndexedEntry* indexed = entryIndex_.data();
    for (std::size_t place = 0; place < count; ++place) {
        indexed[place] = {NameKey(entries_[place]->GetName()), static_cast<std::uint32_t>(place)};
    }
    if (entryIndex_.size() <= kLinearSearchLimit) {
        return;
    }
    // The place breaks ties, so that the first entry of a name comes first
    // without a stable sort (which would take a scratch buffer), and entries
    // that come in order already are left as they are.
    const auto byName = [this](const IndexedEntry& a, const IndexedEntry& b) {
        if (a.key != b.key) {
            return a.key < b.key;
        }
        const int order = entries_[a.place]->GetName().compare(entries_[b.place]->GetName());
        return order != 0 ? order < 0 : a.place < b.place;
    };
    if (!std::is_sorted(entryIndex_.begin(), entryIndex_.end(), byName)) {
        std::sort(entryIndex_.begin(), entryIndex_.end(), byName);
    }
}

std::vector<PickOneEntry*> PickOneItem::GetEntries() {
    std::vector<PickOneEntry*> entries;
    entries.reserve(entries_.size());
    for (const auto& entry : entries_) {
        entries.push_back(entry.get());
    }
    return entries;
}

PickOneEntry* PickOneItem::FindEntry(const std::u16string& name) {
    const std::uint64_t wantedKey = NameKey(name);
    if (entryIndex_.size() <= kLinearSearchLimit) {
        for (const IndexedEntry& indexed : entryIndex_) {
            if (indexed.key == wantedKey) {
                PickOneEntry* entry = entries_[indexed.place].get();
                if (entry->GetName() == name) {
                    return entry;
                }
            }
        }
        return nullptr;
    }
    // The first index element not before the name; among the entries of
    // that name it is the first one in entry order.
    const auto found =
        std::lower_bound(entryIndex_.begin(), entryIndex_.end(), wantedKey,
                         [this, &name](const IndexedEntry& indexed, std::uint64_t key) {
                             return indexed.key != key ? indexed.key < key
                                                       : entries_[indexed.place]->GetName() < name;
                         });
    if (found == entryIndex_.end() || found->key != wantedKey) {
        return nullptr;
    }
    PickOneEntry* entry = entries_[found->place].get();
    return entry->GetName() == name ? entry : nullptr;
}

bool PickOneItem::IsValidValue(const std::u16string& value) { return FindEntry(value) != nullptr; }

std::u16string PickOneItem::GetValueDisplayName(const std::u16string& value) {
    PickOneEntry* entry = FindEntry(value);
    return entry ? entry->GetDisplayText() : std::u16string();
}

std::u16string PickOneItem::GetBaseEntryName(const std::u16string& value) {
    PickOneEntry* entry = FindEntry(value);
    return entry ? entry->GetBaseEntryName() : std::u16string();
}

std::u16string PickOneItem::GetEffectiveCurrentValue() {
    return currentEntry_ ? currentEntry_->GetBaseEntryName() : std::u16string();
}

bool PickOneItem::EffectiveValueEquals(std::u16string_view value) {
    return currentEntry_ ? currentEntry_->BaseEntryNameEquals(value) : value.empty();
}

const std::u16string* PickOneItem::HeldEffectiveValue() { return nullptr; }

std::u16string PickOneItem::GetDataValue(std::int32_t dataId) {
    PickOneEntry* entry = FindEntry(currentValue_);
    return entry ? entry->GetDataValue(dataId) : std::u16string();
}

bool PickOneItem::HasEntryData() { return !entries_.empty() && entries_.front()->HasDataValues(); }

void PickOneItem::SetCurrentEntry(PickOneEntry* entry) {
    NoteStateChange();
    currentEntry_ = entry;
}

bool PickOneItem::SelectEntry(std::u16string value, std::int32_t force) {
    // The run's work: each attempt looks the entry up and tests it.
    ChainRunScope::ChargeWork(1);
    PickOneEntry* entry = FindEntry(value);
    if (entry == nullptr) {
        return false;
    }
    if (force != 1 && entry->IsUnavailable()) {
        return false;
    }
    NoteStateChange();
    currentValue_ = std::move(value);
    currentEntry_ = entry;
    if (force != 0) {
        return true;
    }
    // A rule that now fixes a value refuses the selection; the fixed value
    // stays in place.
    return !EvaluateConstraints();
}

bool PickOneItem::SetCurrentValue(std::u16string value, std::int32_t force) {
    if (readOnly_) {
        return false;
    }
    if (lock_ && !lock_->Allows(value)) {
        return false;
    }
    return SelectEntry(std::move(value), force);
}

bool PickOneItem::Revalidate() {
    EvaluateConstraints();
    // When a rule held, the value stays as the rules left it, fixed or not.
    // Otherwise each later fallback is tried only when the earlier failed;
    // when all fail the value is left as it was.
    const bool settled = ruleActive_ || (lock_ && lock_->ApplyToItem(this)) ||
                         SelectEntry(currentValue_, 0) || SelectEntry(defaultValue_, 0) ||
                         SelectFirstOtherEntry();
    // The entries' rules are evaluated again when their results are next
    // read (item info, archive form), not for every item at every walk.
    entryResultsStale_ = true;
    return settled;
}

void PickOneItem::RefreshEntryResults() {
    if (!entryResultsStale_) {
        return;
    }
    entryResultsStale_ = false;
    for (const auto& entry : entries_) {
        entry->IsUnavailable();
    }
}

bool PickOneItem::SelectFirstOtherEntry() {
    bool result = false;
    for (const auto& entry : entries_) {
        const std::u16string& name = entry->GetName();
        // Compared with the current value as it stands now: a failed
        // attempt may have left a value that a rule fixed.
        if (name == currentValue_ || name == defaultValue_) {
            continue;
        }
        result = SelectEntry(name, 0);
        if (result) {
            break;
        }
    }
    return result;
}

bool PickOneItem::ApplyFixedValue(ConstraintRule& rule) {
    if (const std::u16string* fixed = rule.GetConstantFixedValue()) {
        NoteStateChange();
        currentValue_ = *fixed;
        if (PickOneEntry* entry = FindEntry(*fixed)) {
            currentEntry_ = entry;
            return true;
        }
        return false;
    }
    SharedTextList values = rule.GetFixedValues();
    if (!values) {
        return false;
    }
    NoteStateChange();
    // No availability test: a rule may fix an entry that is unavailable.
    for (const auto& value : *values) {
        currentValue_ = value;
        if (PickOneEntry* entry = FindEntry(value)) {
            currentEntry_ = entry;
            return true;
        }
    }
    return false;
}

bool PickOneItem::SetDefaultValue(std::u16string value) {
    PickOneEntry* entry = FindEntry(value);
    if (entry == nullptr) {
        return false;
    }
    NoteStateChange();
    defaultValue_ = value;
    currentValue_ = std::move(value);
    currentEntry_ = entry;
    return true;
}

bool PickOneItem::FilterLockValues(std::u16string& fixedValue,
                                   std::vector<std::u16string>& allowedValues) {
    const std::u16string incomingFixed = std::move(fixedValue);
    const std::vector<std::u16string> incomingAllowed = std::move(allowedValues);
    fixedValue.clear();
    allowedValues.clear();
    for (const auto& entry : entries_) {
        const std::u16string& name = entry->GetName();
        if (name == incomingFixed) {
            fixedValue = incomingFixed;
        }
        for (const auto& allowed : incomingAllowed) {
            if (allowed == name) {
                allowedValues.push_back(allowed);
            }
        }
    }
    // A fixed value that survives wins over the allowed values.
    if (!fixedValue.empty() && !allowedValues.empty()) {
        allowedValues.clear();
    }
    return !fixedValue.empty() || !allowedValues.empty();
}

void PickOneItem::ApplyDeviceCodes(const std::u16string& source,
                                   const std::vector<std::int32_t>& codes) {
    if (kind_ != kKindDevice || entries_.empty()) {
        return;
    }
    const bool optionSource = source == kSourceOption;
    if (!optionSource && source != kSourceLocalOption) {
        return;
    }
    PickOneEntry* fallback = nullptr;
    bool matched = false;
    for (PickOneEntry* entry : GetEntries()) {
        const std::vector<std::int32_t>& entryCodes =
            optionSource ? entry->GetOptionCodes() : entry->GetLocalOptionCodes();
        if (entryCodes.empty()) {
            fallback = entry;
            continue;
        }
        const bool meets =
            std::any_of(entryCodes.begin(), entryCodes.end(), [&codes](std::int32_t code) {
                return std::find(codes.begin(), codes.end(), code) != codes.end();
            });
        if (meets) {
            // Every matching entry is set; the last one ends as the value.
            SetCurrentValue(entry->GetName(), 1);
            matched = true;
        }
    }
    if (!matched) {
        SetCurrentValue(fallback ? fallback->GetName() : std::u16string(), 1);
    }
}

void PickOneItem::ApplyPluginOptions(std::vector<std::u16string> texts) {
    if (kind_ != kKindPlugin || entries_.empty()) {
        return;
    }
    PickOneEntry* fallback = nullptr;
    bool matched = false;
    for (PickOneEntry* entry : GetEntries()) {
        const std::vector<std::u16string>& ids = entry->GetPluginFunctionIds();
        if (ids.empty()) {
            fallback = entry;
            continue;
        }
        // Pairs (id, text) in which the text begins with the id, over all
        // ids and texts; the entry matches when there are exactly as many
        // as it has ids.
        std::size_t pairs = 0;
        for (const auto& id : ids) {
            for (const auto& text : texts) {
                if (StartsWith(text, id)) {
                    ++pairs;
                }
            }
        }
        if (pairs == ids.size()) {
            SetCurrentValue(entry->GetName(), 1);
            matched = true;
        }
    }
    if (!matched) {
        SetCurrentValue(fallback ? fallback->GetName() : std::u16string(), 1);
    }
}

void PickOneItem::ResetCustomEntries() {
    NoteStateChange();
    for (const auto& entry : entries_) {
        CustomPickOneEntry* custom = AsCustom(entry.get());
        if (custom != nullptr && StartsWith(custom->GetName(), keys::kCustomEntryPrefix)) {
            custom->SetCustomMark(false);
        }
    }
}

bool PickOneItem::LinkCustomEntry(const std::u16string& entryName,
                                  const std::u16string& baseEntryName,
                                  const std::u16string& displayText) {
    if (entryName.empty() || baseEntryName.empty() || displayText.empty()) {
        return false;
    }
    CustomPickOneEntry* custom = AsCustom(FindEntry(entryName));
    if (custom == nullptr) {
        return false;
    }
    NoteStateChange();
    custom->SetCustomMark(true);
    custom->SetDisplayText(displayText);
    custom->LinkBaseEntry(FindEntry(baseEntryName));
    return true;
}

bool PickOneItem::ApplyCustomPaperSizeValue(std::int32_t flag, const std::u16string& text) {
    if (flag != 0 || text.empty()) {
        return false;
    }
    const std::int32_t number = ParseFixedPoint(text, 0);
    if (number == 0) {
        return false;
    }
    NoteStateChange();
    for (const auto& entry : entries_) {
        CustomPickOneEntry* custom = AsCustom(entry.get());
        if (custom != nullptr && Contains(custom->GetName(), keys::kCustomPaperSize)) {
            custom->SetNumber(number);
        }
    }
    return false;
}

void PickOneItem::LinkMediaTypeEntries() {
    if (!Contains(name_, keys::kMediaTypeSuffix) || entries_.empty()) {
        return;
    }
    PickOneEntry* plain = FindEntry(std::u16string(keys::kPlain));
    for (const auto& entry : entries_) {
        CustomPickOneEntry* custom = AsCustom(entry.get());
        if (custom != nullptr && StartsWith(custom->GetName(), keys::kCustomEntryPrefix)) {
            custom->LinkBaseEntry(plain);
        }
    }
}

std::u16string PickOneItem::GetTypeName() { return std::u16string(kTypeName); }

std::shared_ptr<ItemInfo> PickOneItem::GetItemInfo() {
    RefreshEntryResults();
    std::shared_ptr<ItemInfo> info = CapsItem::GetItemInfo();
    info->typeName = GetTypeName();
    info->entryCount = static_cast<std::int32_t>(entries_.size());
    auto list = std::make_unique<EntryInfoList>();
    list->entries.reserve(entries_.size());
    for (const auto& entry : entries_) {
        // A custom paper size beyond the configured number answers none
        // and is left out.
        if (std::shared_ptr<EntryInfo> entryInfo = entry->GetHeldInfo()) {
            list->entries.push_back(std::move(entryInfo));
        }
    }
    info->typeData = std::move(list);
    if (lock_) {
        lock_->MarkItemInfo(info);
    }
    return info;
}

std::shared_ptr<ItemInfo> PickOneItem::GetFullItemInfo() {
    RefreshEntryResults();
    std::shared_ptr<ItemInfo> info = CapsItem::GetFullItemInfo();
    info->typeName = GetTypeName();
    info->entryCount = static_cast<std::int32_t>(entries_.size());
    auto list = std::make_unique<EntryInfoList>();
    list->entries.reserve(entries_.size());
    for (const auto& entry : entries_) {
        list->entries.push_back(entry->GetFullInfo());
    }
    info->typeData = std::move(list);
    if (lock_) {
        lock_->MarkItemInfo(info);
    }
    return info;
}

std::unique_ptr<EntryStaticInfoList> PickOneItem::GetEntryInfoList() {
    auto list = std::make_unique<EntryStaticInfoList>();
    list->reserve(entries_.size());
    for (const auto& entry : entries_) {
        list->push_back(entry->GetStaticInfo());
    }
    return list;
}

bool PickOneItem::SerializeTagged(BinaryArchive& archive, std::u16string_view tag) {
    RefreshEntryResults();
    archive.WriteString(std::u16string(tag));
    CapsItem::Serialize(archive);
    archive.WriteInt32(static_cast<std::int32_t>(entries_.size()));
    for (const auto& entry : entries_) {
        entry->Serialize(archive);
    }
    return true;
}

bool PickOneItem::Serialize(BinaryArchive& archive) {
    return SerializeTagged(archive, kPickOneTag);
}

void ReadPickOneItemBody(BinaryArchive& archive, PickOneItem& item, CapsModel* model,
                         const LoginNameSource* loginNames, const ItemFormatRecord* format) {
    // Recomputes the default value; throws std::out_of_range for a raw
    // default that expands to nothing.
    ReadCapsItemBase(archive, item, model, loginNames);
    std::int32_t count = 0;
    if (archive.ReadInt32(count) && count > 0) {
        if (ModelStorage* storage = model ? model->GetReadStorage() : nullptr) {
            item.entries_ = PickOneEntryList(PickOneEntryList::allocator_type(storage));
        }
        item.entries_.reserve(BoundedReserve(archive, count, kMinEntryBytes));
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinEntryBytes);
             ++i) {
            // Most entries are plain: their tag, as it is always written, is
            // recognised without reading it (any other form is read below).
            if (archive.SkipBytesEqualTo(kStoredPlainEntryTag)) {
                item.entries_.push_back(ReadPickOneEntry(archive, model, loginNames));
                continue;
            }
            std::u16string tag;
            if (archive.HasMoreThan(4)) {
                archive.ReadString(tag);
            }
            if (tag == kCustomEntryTag) {
                item.entries_.push_back(ReadCustomPickOneEntry(archive, model, loginNames, format));
            } else {
                item.entries_.push_back(ReadPickOneEntry(archive, model, loginNames));
            }
        }
    }
    item.IndexEntries();
    // The stored current value is not matched to its entry: the current
    // entry is the default's until the item is reset or revalidated.
    item.currentEntry_ = item.FindEntry(item.defaultValue_);
    item.LinkMediaTypeEntries();
}

std::unique_ptr<PickOneItem> ReadPickOneItem(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames,
                                             const ItemFormatRecord* format) {
    ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    std::unique_ptr<PickOneItem> item(storage ? new (*storage) PickOneItem() : new PickOneItem());
    ReadPickOneItemBody(archive, *item, model, loginNames, format);
    return item;
}

// ---- PickOneNoResetItem ----

PickOneNoResetItem::PickOneNoResetItem() = default;

PickOneNoResetItem::PickOneNoResetItem(std::u16string name, std::u16string category,
                                       std::u16string rawDefaultText,
                                       std::vector<DataInfoEntry> dataInfo, RuleList rules,
                                       PickOneEntryList entries)
    : PickOneItem(std::move(name), std::move(category), std::move(rawDefaultText), false, 0,
                  std::move(dataInfo), std::move(rules), std::move(entries)) {}

PickOneNoResetItem::~PickOneNoResetItem() = default;

bool PickOneNoResetItem::ResetValue() { return true; }

bool PickOneNoResetItem::Serialize(BinaryArchive& archive) {
    return SerializeTagged(archive, kPickOneNoResetTag);
}

std::unique_ptr<PickOneNoResetItem> ReadPickOneNoResetItem(BinaryArchive& archive, CapsModel* model,
                                                           const LoginNameSource* loginNames,
                                                           const ItemFormatRecord* format) {
    ModelStorage* storage = model ? model->GetReadStorage() : nullptr;
    std::unique_ptr<PickOneNoResetItem> item(storage ? new (*storage) PickOneNoResetItem()
                                                     : new PickOneNoResetItem());
    ReadPickOneItemBody(archive, *item, model, loginNames, format);
    return item;
}

}  // namespace capsdb
