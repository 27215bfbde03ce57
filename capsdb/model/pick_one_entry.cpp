/*
 * Reads and writes the archive form of pick-one entries: plain entries, custom entries, and their
 * data values, rules and four rarer lists (option codes, local option codes, plugin function ids,
 * option attributes). Serialize writes an entry's type tag and then its fields. ReadPickOneEntry
 * and ReadCustomPickOneEntry start after that tag, which the caller has already read. They make an
 * empty entry in the model's read storage and let EntryArchiveReader fill its fields in place. The
 * rarer lists live in an Extras object that exists only when one of them has elements. A custom
 * entry can be linked to a base entry, and a flag stops a cycle of links while the base is being
 * asked.
 */
#include "capsdb/model/pick_one_entry.h"

#include <algorithm>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/common/number_text.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {
namespace {

// PickOneEntry::Serialize writes this in front of a plain entry's body.
constexpr std::u16string_view kPlainEntryTag = u"poe";
// CustomPickOneEntry::Serialize writes this in front of a custom entry's body, which is then
// followed by the custom text and the number.
constexpr std::u16string_view kCustomEntryTag = u"ariaspoe";
// A custom entry whose custom text equals this is switched on. Both constructors start with this
// text, so a new custom entry starts switched on.
constexpr std::u16string_view kSwitchedOnText = u"1";
// The value and operator of the condition that GetHeldInfo reports for a switched-off custom
// entry.
constexpr std::u16string_view kConditionValueOff = u"off";
constexpr std::u16string_view kConditionOperatorEquals = u"==";
// "+custom" is cut off an entry name to name its availability item.
constexpr std::size_t kCustomMediaPrefixLength = 7;
// The number given by the full constructor. The storage constructor starts at 0, and
// ReadCustomFields replaces it only when the format allows.
constexpr std::int32_t kDefaultCustomNumber = 10;
// Registered under the "apoe" name when format info is written. ReadCustomFields reads the number
// only when the archive's "apoe" version equals this.
constexpr std::int32_t kCustomEntryFormatVersion = 1;
// Size of a format record that carries the "apoe" version.
constexpr std::uint32_t kFormatRecordWithApoe = 12;

// Smallest complete stored forms, for bounding damaged counts: an empty
// string is a count and one 0x0000 unit.
constexpr std::uint32_t kMinStringBytes = 4 + 2;
// Worked sums: an empty string takes 6 bytes, so a rule takes at least 1+6+1+6+4+1 = 19 bytes, a
// data value 4+6 = 10, a code 4 and an attribute 12.
constexpr std::uint32_t kMinRuleBytes = 1 + kMinStringBytes + 1 + kMinStringBytes + 4 + 1;
constexpr std::uint32_t kMinDataValueBytes = 4 + kMinStringBytes;
constexpr std::uint32_t kMinCodeBytes = 4;
constexpr std::uint32_t kMinAttributeBytes = 2 * kMinStringBytes;

// Sets a flag for the life of the scope.
class ScopedFlag {
public:
    // The destructor clears the flag also when an exception unwinds the scope, so an askingBase_
    // flag is never left set after a throwing base call.
    explicit ScopedFlag(bool& flag) : flag_(flag) { flag_ = true; }
    // Not copyable, so only one object ever clears the flag.
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;
    ~ScopedFlag() { flag_ = false; }

private:
    bool& flag_;
};

bool Contains(const std::u16string& text, std::u16string_view part) {
    return text.find(part) != std::u16string::npos;
}

// Inline: every entry reads two.
[[gnu::always_inline]] inline void ReadStringField(BinaryArchive& archive, std::u16string& field) {
    // With 4 bytes or fewer left, the field is not read and keeps the value it had, for example
    // the switched-on text of a custom entry.
    if (archive.HasMoreThan(4)) {
        archive.ReadString(field);
    }
}

// BoundedReserve, which for a count within the short tail is the count.
std::size_t ShortBoundedReserve(const BinaryArchive& archive, std::int32_t count,
                                std::uint32_t minElementBytes) {
    return count > 0 && count <= kShortArchiveTail
               ? static_cast<std::size_t>(count)
               : BoundedReserve(archive, count, minElementBytes);
}

// Reads a count and then up to that many elements with `readOne`, never
// reserving or reading more than the remaining bytes could hold. A count
// that does not fit, or a negative one, reads as 0.
template <class List, class ReadOne>
void ReadCounted(BinaryArchive& archive, List& list, std::uint32_t minElementBytes,
                 ReadOne readOne) {
    std::int32_t count = 0;
    // A failed count read, or a count of 0 or less, leaves the list as it was.
    if (!archive.ReadInt32(count) || count <= 0) {
        return;
    }
    // The reserve adds to the list's current size, so this also works on a list that already holds
    // elements.
    list.reserve(list.size() + ShortBoundedReserve(archive, count, minElementBytes));
    // When ContinueCountedRead answers false the loop ends early, and the elements read until then
    // stay in the list.
    for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, minElementBytes); ++i) {
        list.push_back(readOne());
    }
}

// A code whose read fails is stored as 0, because `code` starts at 0 and the read's result is not
// checked.
void ReadCodes(BinaryArchive& archive, std::vector<std::int32_t>& codes) {
    ReadCounted(archive, codes, kMinCodeBytes, [&archive] {
        std::int32_t code = 0;
        archive.ReadInt32(code);
        return code;
    });
}

// The counterpart of ReadCodes: a count and then each code, so a list written here reads back
// through ReadCodes.
void WriteCodes(BinaryArchive& archive, const std::vector<std::int32_t>& codes) {
    archive.WriteInt32(static_cast<std::int32_t>(codes.size()));
    for (std::int32_t code : codes) {
        archive.WriteInt32(code);
    }
}

}  // namespace

// ---- EntryDataValue ----

EntryDataValue::EntryDataValue(std::int32_t id, std::u16string text)
    : id_(id), text_(std::move(text)) {}
const std::u16string& EntryDataValue::GetText() const { return text_; }
std::int32_t EntryDataValue::GetId() const { return id_; }

// Writes the id before the text, which is the order ReadDataValue expects.
bool EntryDataValue::Serialize(BinaryArchive& archive) const {
    archive.WriteInt32(id_);
    archive.WriteString(text_);
    return true;
}

namespace {

// Answers null without a model; a null storage makes every reader here allocate on the heap.
ModelStorage* ReadStorageOf(CapsModel* model) { return model ? model->GetReadStorage() : nullptr; }

// Shared by the accessors of entries without the rarer lists.
const std::vector<std::int32_t> kNoCodes;
// The accessors return references to these when an entry has no Extras, so they live at namespace
// scope for the whole program.
const std::vector<std::u16string> kNoFunctionIds;

}  // namespace

// Reads entries and data values; the parts that every entry reads are inline
// in the readers that use them.
class EntryArchiveReader {
public:
    [[gnu::always_inline]] static std::unique_ptr<EntryDataValue> ReadDataValue(
        BinaryArchive& archive, ModelStorage* storage) {
        std::int32_t id = 0;
        // If this read fails, the id stays 0.
        archive.ReadInt32(id);
        // The text is read straight into the value: no text is made and moved.
        std::unique_ptr<EntryDataValue> value(storage ? new (*storage) EntryDataValue(id)
                                                      : new EntryDataValue(id));
        ReadStringField(archive, value->text_);
        return value;
    }

    // Fields 2 to 15 of the archive form into an empty entry, whose lists are
    // made where the entry was made (its constructor gave them the storage).
    static void ReadBody(BinaryArchive& archive, PickOneEntry& entry, CapsModel* model,
                         const LoginNameSource* loginNames);

    // An empty entry in the model's read storage (on the heap without one).
    template <class Entry>
    [[gnu::always_inline]] static Entry* MakeEmpty(CapsModel* model) {
        // An entry made in the storage gets that storage for its lists, while a heap entry gets
        // null. ReadBody later finds the storage again through the data value list's allocator.
        ModelStorage* storage = ReadStorageOf(model);
        return storage ? new (*storage) Entry(storage) : new Entry(nullptr);
    }

    // The custom text and (when the format has it) the number.
    static void ReadCustomFields(BinaryArchive& archive, CustomPickOneEntry& entry,
                                 const ItemFormatRecord* format);

private:
    // The four rarer lists, after four counts that are not all 0.
    static void ReadExtras(BinaryArchive& archive, PickOneEntry& entry, ModelStorage* storage);
};

// Gives data value reading to code outside EntryArchiveReader.
std::unique_ptr<EntryDataValue> ReadEntryDataValue(BinaryArchive& archive, ModelStorage* storage) {
    return EntryArchiveReader::ReadDataValue(archive, storage);
}

// ---- PickOneEntry ----

PickOneEntry::PickOneEntry(std::u16string name, std::vector<std::int32_t> optionCodes,
                           std::vector<std::int32_t> localOptionCodes,
                           std::vector<std::u16string> pluginFunctionIds,
                           std::vector<OptionAttribute> optionAttributes,
                           EntryDataValueList dataValues, RuleList rules)
    : name_(std::move(name)), rules_(std::move(rules)), dataValues_(std::move(dataValues)) {
    // Extras is made only when at least one of the four lists has elements. A null extras_
    // therefore means all four lists are empty, and SerializeBody relies on that.
    if (!optionCodes.empty() || !localOptionCodes.empty() || !pluginFunctionIds.empty() ||
        !optionAttributes.empty()) {
        extras_ = std::make_unique<Extras>();
        extras_->optionCodes = std::move(optionCodes);
        extras_->localOptionCodes = std::move(localOptionCodes);
        extras_->pluginFunctionIds = std::move(pluginFunctionIds);
        extras_->optionAttributes = std::move(optionAttributes);
    }
}

PickOneEntry::~PickOneEntry() = default;

// Builds the record from each rule's last result and does not evaluate again. The data value texts
// are copied in list order.
std::shared_ptr<EntryInfo> PickOneEntry::MakeHeldInfo() {
    auto info = WrapShared(new EntryInfo());
    info->entryName = name_;
    info->displayText = displayText_;
    info->dataValueTexts.reserve(dataValues_.size());
    for (const auto& value : dataValues_) {
        info->dataValueTexts.push_back(value->GetText());
    }
    // The rules are not evaluated here: the record shows the last
    // evaluation, which the item's revalidation keeps fresh.
    for (const auto& rule : rules_) {
        // Each rule whose last result held adds its held info and marks the entry unavailable. If
        // no rule held, the unavailable flag stays as the record was made.
        if (rule->GetLastResult()) {
            info->constraints.push_back(rule->GetHeldInfo());
            info->unavailable = true;
        }
    }
    return info;
}

std::shared_ptr<EntryInfo> PickOneEntry::GetHeldInfo() { return MakeHeldInfo(); }

// Unlike MakeHeldInfo, this lists every rule's info whatever its result, and carries no data
// values and no unavailable flag.
std::shared_ptr<EntryInfo> PickOneEntry::GetFullInfo() {
    auto info = WrapShared(new EntryInfo());
    info->entryName = name_;
    info->displayText = displayText_;
    info->constraints.reserve(rules_.size());
    for (const auto& rule : rules_) {
        info->constraints.push_back(rule->GetInfo());
    }
    return info;
}

void PickOneEntry::SetDisplayTextFromInfo(const EntryInfo& info) { displayText_ = info.displayText; }

// Answers the first value with the id, or an empty text when there is none. A missing id and an
// empty text therefore look the same.
std::u16string PickOneEntry::GetDataValue(std::int32_t dataId) {
    for (const auto& value : dataValues_) {
        if (value->GetId() == dataId) {
            return value->GetText();
        }
    }
    return {};
}

bool PickOneEntry::AnyRuleHolds() {
    // Every rule is evaluated, also after one held, so that each rule's
    // last result is fresh for GetHeldInfo.
    bool held = false;
    for (const auto& rule : rules_) {
        if (rule->Evaluate()) {
            held = true;
        }
    }
    return held;
}

// A plain entry is unavailable exactly when one of its rules holds now. Every rule is evaluated
// either way.
bool PickOneEntry::IsUnavailable() { return AnyRuleHolds(); }

const std::u16string& PickOneEntry::GetName() { return name_; }
const std::u16string& PickOneEntry::GetDisplayText() { return displayText_; }

// Holds only the name, display text and data value texts; no rules are read or evaluated.
std::shared_ptr<EntryStaticInfo> PickOneEntry::GetStaticInfo() {
    auto info = WrapShared(new EntryStaticInfo());
    info->entryName = name_;
    info->displayText = displayText_;
    info->dataValueTexts.reserve(dataValues_.size());
    for (const auto& value : dataValues_) {
        info->dataValueTexts.push_back(value->GetText());
    }
    return info;
}

// The reference stays valid while the entry keeps its Extras; when there is none, it points at the
// shared empty list.
const std::vector<std::int32_t>& PickOneEntry::GetOptionCodes() {
    return extras_ ? extras_->optionCodes : kNoCodes;
}
const std::vector<std::int32_t>& PickOneEntry::GetLocalOptionCodes() {
    return extras_ ? extras_->localOptionCodes : kNoCodes;
}
const std::vector<std::u16string>& PickOneEntry::GetPluginFunctionIds() {
    return extras_ ? extras_->pluginFunctionIds : kNoFunctionIds;
}
std::u16string PickOneEntry::GetBaseEntryName() { return name_; }
bool PickOneEntry::BaseEntryNameEquals(std::u16string_view value) { return name_ == value; }
bool PickOneEntry::HasDataValues() { return !dataValues_.empty(); }

void PickOneEntry::SetDataValues(EntryDataValueList dataValues) {
    dataValues_.clear();
    dataValues_ = std::move(dataValues);
}

// Returns a copy, and an empty one when there is no Extras.
std::vector<OptionAttribute> PickOneEntry::GetOptionAttributes() {
    return extras_ ? extras_->optionAttributes : std::vector<OptionAttribute>();
}

// A null rule is ignored, so every rule in rules_ can be called without a check.
void PickOneEntry::AddRule(std::unique_ptr<ConstraintRule> rule) {
    if (rule) {
        rules_.push_back(std::move(rule));
    }
}

// The field order must match ReadBody: name, rule count and rules, value count and values, display
// text, then the four rarer lists. Changing one side alone breaks reading.
void PickOneEntry::SerializeBody(BinaryArchive& archive) const {
    archive.WriteString(name_);
    archive.WriteInt32(static_cast<std::int32_t>(rules_.size()));
    for (const auto& rule : rules_) {
        rule->Serialize(archive);
    }
    archive.WriteInt32(static_cast<std::int32_t>(dataValues_.size()));
    for (const auto& value : dataValues_) {
        value->Serialize(archive);
    }
    archive.WriteString(displayText_);
    // These four zero counts are the form that ReadBody checks with SkipZeroInt32s.
    if (!extras_) {
        // Four empty lists.
        for (int list = 0; list < 4; ++list) {
            archive.WriteInt32(0);
        }
        return;
    }
    WriteCodes(archive, extras_->optionCodes);
    WriteCodes(archive, extras_->localOptionCodes);
    archive.WriteInt32(static_cast<std::int32_t>(extras_->pluginFunctionIds.size()));
    for (const auto& id : extras_->pluginFunctionIds) {
        archive.WriteString(id);
    }
    archive.WriteInt32(static_cast<std::int32_t>(extras_->optionAttributes.size()));
    for (const auto& [attributeName, attributeValue] : extras_->optionAttributes) {
        archive.WriteString(attributeName);
        archive.WriteString(attributeValue);
    }
}

// Read back by ReadPickOneEntry once the caller has consumed the tag.
bool PickOneEntry::Serialize(BinaryArchive& archive) {
    archive.WriteString(std::u16string(kPlainEntryTag));
    SerializeBody(archive);
    return true;
}

void EntryArchiveReader::ReadBody(BinaryArchive& archive, PickOneEntry& entry, CapsModel* model,
                                  const LoginNameSource* loginNames) {
    ReadStringField(archive, entry.name_);
    ReadCounted(archive, entry.rules_, kMinRuleBytes,
                [&] { return ReadConstraintRule(archive, model, loginNames); });
    // The entry's constructor gave its lists the storage the entry lives in, so values and Extras
    // read here go to the same place.
    ModelStorage* storage = entry.dataValues_.get_allocator().Storage();
    // As ReadCounted, with each value read in place.
    std::int32_t count = 0;
    // A failed read, or a count of 0 or less, leaves the entry without data values.
    if (archive.ReadInt32(count) && count > 0) {
        EntryDataValueList& values = entry.dataValues_;
        values.reserve(ShortBoundedReserve(archive, count, kMinDataValueBytes));
        for (std::int32_t i = 0; i < count && ContinueCountedRead(archive, i, kMinDataValueBytes);
             ++i) {
            values.emplace_back(ReadDataValue(archive, storage));
        }
    }
    ReadStringField(archive, entry.displayText_);
    // Most entries have none of the four rarer lists: four counts of 0.
    if (!archive.SkipZeroInt32s(4)) {
        ReadExtras(archive, entry, storage);
    }
}

void EntryArchiveReader::ReadExtras(BinaryArchive& archive, PickOneEntry& entry,
                                    ModelStorage* storage) {
    using Extras = PickOneEntry::Extras;
    // Extras goes into the storage when there is one, like the entry that will own it.
    auto extras = std::unique_ptr<Extras>(storage ? new (*storage) Extras() : new Extras());
    ReadCodes(archive, extras->optionCodes);
    ReadCodes(archive, extras->localOptionCodes);
    ReadCounted(archive, extras->pluginFunctionIds, kMinStringBytes, [&archive] {
        std::u16string id;
        ReadStringField(archive, id);
        return id;
    });
    ReadCounted(archive, extras->optionAttributes, kMinAttributeBytes, [&archive] {
        OptionAttribute attribute;
        ReadStringField(archive, attribute.first);
        ReadStringField(archive, attribute.second);
        return attribute;
    });
    // When Empty() holds, the read object is dropped and extras_ keeps its earlier value. The
    // accessors and SerializeBody then treat the entry as having no rarer lists.
    if (!extras->Empty()) {
        entry.extras_ = std::move(extras);
    }
}

// Reads only the body. The caller has already read the plain tag.
std::unique_ptr<PickOneEntry> ReadPickOneEntry(BinaryArchive& archive, CapsModel* model,
                                               const LoginNameSource* loginNames) {
    std::unique_ptr<PickOneEntry> entry(EntryArchiveReader::MakeEmpty<PickOneEntry>(model));
    EntryArchiveReader::ReadBody(archive, *entry, model, loginNames);
    return entry;
}

// ---- CustomPickOneEntry ----

CustomPickOneEntry::CustomPickOneEntry(ModelStorage* storage)
    : PickOneEntry(storage), customText_(kSwitchedOnText), number_(0) {}

// The number starts at kDefaultCustomNumber (10) here, but at 0 in the storage constructor used
// for reading.
CustomPickOneEntry::CustomPickOneEntry(std::u16string name, std::vector<std::int32_t> optionCodes,
                                       std::vector<std::int32_t> localOptionCodes,
                                       std::vector<std::u16string> pluginFunctionIds,
                                       std::vector<OptionAttribute> optionAttributes,
                                       EntryDataValueList dataValues, RuleList rules)
    : PickOneEntry(std::move(name), std::move(optionCodes), std::move(localOptionCodes),
                   std::move(pluginFunctionIds), std::move(optionAttributes), std::move(dataValues),
                   std::move(rules)),
      customText_(kSwitchedOnText),
      number_(kDefaultCustomNumber) {}

CustomPickOneEntry::~CustomPickOneEntry() = default;

// Example: with custom text "0" and no mark, the entry is off. The mark keeps an entry on whatever
// its text is.
bool CustomPickOneEntry::IsSwitchedOff() const {
    return customText_ != kSwitchedOnText && !customMark_;
}

bool CustomPickOneEntry::IsUnavailable() {
    // This is evaluated first and on its own, so each own rule's last result is refreshed even
    // when the entry is switched off or its base is unavailable.
    const bool ownRuleHolds = AnyRuleHolds();
    const bool switchedOff = IsSwitchedOff();
    bool baseUnavailable = false;
    // An entry reached again while its base is being asked (a cycle of
    // links, or a link to itself) contributes no base answer.
    if (baseEntry_ != nullptr && !askingBase_) {
        ScopedFlag asking(askingBase_);
        // The base is asked even when an own rule already holds. Its rules' last results are
        // refreshed in the same way.
        baseUnavailable = baseEntry_->IsUnavailable();
    }
    return ownRuleHolds || switchedOff || baseUnavailable;
}

// There are three cases: a switched-off entry reports one made-up held constraint; a
// non-paper-size entry adds its base's constraints; and a custom paper size beyond number_ gives
// null. Callers must handle the null.
std::shared_ptr<EntryInfo> CustomPickOneEntry::GetHeldInfo() {
    std::shared_ptr<EntryInfo> info = MakeHeldInfo();
    if (IsSwitchedOff()) {
        // Shown as barred by a condition on an item named after the entry:
        // "+custom4" gives "available_custommedia4".
        auto condition = WrapShared(new ConditionInfo(
            std::u16string(keys::kAvailableCustomMedia) +
                (name_.size() > kCustomMediaPrefixLength ? name_.substr(kCustomMediaPrefixLength)
                                                         : std::u16string()),
            std::u16string(kConditionValueOff), std::u16string(kConditionOperatorEquals)));
        auto constraint = WrapShared(new ConstraintInfo());
        constraint->held = true;
        constraint->conditions.push_back(std::move(condition));
        info->constraints.push_back(std::move(constraint));
        info->unavailable = true;
        return info;
    }
    // Entries whose name contains the paper size word never consult the base here.
    const std::size_t sizeWord = name_.find(keys::kCustomPaperSize);
    if (sizeWord == std::u16string::npos) {
        if (baseEntry_ != nullptr && !askingBase_) {
            std::shared_ptr<EntryInfo> baseInfo;
            {
                ScopedFlag asking(askingBase_);
                baseInfo = baseEntry_->GetHeldInfo();
            }
            if (baseInfo) {
                info->constraints.insert(info->constraints.end(), baseInfo->constraints.begin(),
                                         baseInfo->constraints.end());
            }
            // The entry is marked unavailable when it has any constraint, its own held rules or
            // the base's.
            if (!info->constraints.empty()) {
                info->unavailable = true;
            }
        }
        return info;
    }
    // A custom paper size beyond the configured number is not listed.
    const std::u16string sizeNumber = name_.substr(sizeWord + keys::kCustomPaperSize.size());
    // The entry is dropped when number_ is below the value parsed from the text after the word. An
    // empty text keeps it.
    if (!sizeNumber.empty() && number_ < ParseFixedPoint(sizeNumber, 0)) {
        return nullptr;
    }
    return info;
}

bool CustomPickOneEntry::BaseEntryNameEquals(std::u16string_view value) {
    return GetBaseEntryName() == value;
}

// Answers the own name for a custom paper size, the base's name when linked, and otherwise an
// empty text. An unlinked entry of another kind therefore matches only an empty name in
// BaseEntryNameEquals.
std::u16string CustomPickOneEntry::GetBaseEntryName() {
    if (Contains(name_, keys::kCustomPaperSize)) {
        return name_;
    }
    if (baseEntry_ != nullptr) {
        return baseEntry_->GetName();
    }
    return {};
}

// The custom text and the number are always written. ReadCustomFields reads the number back only
// when the archive's format entries carry "apoe" at kCustomEntryFormatVersion.
bool CustomPickOneEntry::Serialize(BinaryArchive& archive) {
    archive.WriteString(std::u16string(kCustomEntryTag));
    SerializeBody(archive);
    archive.WriteString(customText_);
    archive.WriteInt32(number_);
    return true;
}

// The entry does not own the base; passing null unlinks it.
void CustomPickOneEntry::LinkBaseEntry(PickOneEntry* baseEntry) { baseEntry_ = baseEntry; }
void CustomPickOneEntry::SetDisplayText(std::u16string displayText) {
    displayText_ = std::move(displayText);
}
void CustomPickOneEntry::SetCustomText(std::u16string customText) {
    customText_ = std::move(customText);
}
void CustomPickOneEntry::SetCustomMark(bool mark) { customMark_ = mark; }
void CustomPickOneEntry::SetNumber(std::int32_t number) { number_ = number; }

void EntryArchiveReader::ReadCustomFields(BinaryArchive& archive, CustomPickOneEntry& entry,
                                          const ItemFormatRecord* format) {
    ReadStringField(archive, entry.customText_);
    // Example: a format count of 1 gives a record of size 8, so the number is not read and keeps
    // the 0 set by the storage constructor.
    if (format != nullptr && format->size >= kFormatRecordWithApoe &&
        format->apoeVersion == kCustomEntryFormatVersion) {
        archive.ReadInt32(entry.number_);
    }
}

std::unique_ptr<CustomPickOneEntry> ReadCustomPickOneEntry(BinaryArchive& archive, CapsModel* model,
                                                           const LoginNameSource* loginNames,
                                                           const ItemFormatRecord* format) {
    std::unique_ptr<CustomPickOneEntry> entry(
        EntryArchiveReader::MakeEmpty<CustomPickOneEntry>(model));
    // The body comes before the custom fields, the same order Serialize writes them.
    EntryArchiveReader::ReadBody(archive, *entry, model, loginNames);
    EntryArchiveReader::ReadCustomFields(archive, *entry, format);
    return entry;
}

// Overwrites any version already set under the name, so it can be called again without making a
// duplicate.
void RegisterCustomEntryFormat(std::map<std::u16string, std::int32_t>& formats) {
    formats[std::u16string(keys::kApoe)] = kCustomEntryFormatVersion;
}

}  // namespace capsdb
