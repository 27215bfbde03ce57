/*
 * Range items keep their value as text and judge it by number: ReadRangeNumber turns the text into
 * a signed 32-bit integer, and IsInRange compares that number with the stored minimum and maximum.
 * Both setters accept a value only when IsInRange passes, and each accepted value notes a state
 * change before it is stored. Serialize writes the four numbers in the order ReadRangeItem reads
 * them back.
 */
#include "capsdb/model/range_item.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"

namespace capsdb {
namespace {

using keys::kTypeRange;

// Blank means a space or any unit from tab through carriage return: tab, line feed, vertical tab,
// form feed and carriage return.
bool IsBlank(char16_t unit) { return unit == u' ' || (unit >= u'\t' && unit <= u'\r'); }

}  // namespace

RangeInfo::~RangeInfo() = default;

std::optional<std::int32_t> ReadRangeNumber(std::u16string_view text) {
    std::size_t position = 0;
    while (position < text.size() && IsBlank(text[position])) {
        ++position;
    }
    bool negative = false;
    // Only one sign is taken, so "--5" reaches no digits and reads as 0.
    if (position < text.size() && (text[position] == u'+' || text[position] == u'-')) {
        negative = text[position] == u'-';
        ++position;
    }
    // The magnitude is followed only while it can still be a 32-bit number;
    // beyond that the text names no number in range (rather than wrapping
    // around into it).
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::int64_t magnitude = 0;
    for (; position < text.size() && text[position] >= u'0' && text[position] <= u'9'; ++position) {
        magnitude = magnitude * 10 + (text[position] - u'0');
        // The limit is 2^31 rather than INT32_MAX, so "-2147483648" survives to the check below;
        // "2147483648" also survives here but is refused at the range check.
        if (magnitude > kLimit) {
            return std::nullopt;
        }
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    if (number > INT32_MAX || number < INT32_MIN) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(number);
}

RangeItem::RangeItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
                     bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
                     RuleList rules, std::int32_t minimum, std::int32_t maximum, std::int32_t step,
                     std::int32_t magnification)
    : CapsItem(std::move(name), std::move(category), std::move(rawDefaultText), hidden, priority,
               std::move(dataInfo), std::move(rules)),
      minimum_(minimum),
      maximum_(maximum),
      step_(step),
      magnification_(magnification) {}

RangeItem::~RangeItem() = default;

bool RangeItem::IsInRange(const std::u16string& value) {
    const std::optional<std::int32_t> number = ReadRangeNumber(value);
    // A text without digits such as "abc" reads as 0, so it passes whenever minimum <= 0 <=
    // maximum.
    return number && minimum_ <= *number && *number <= maximum_;
}

bool RangeItem::SetCurrentValue(std::u16string value, std::int32_t) {
    if (readOnly_ || !IsInRange(value)) {
        return false;
    }
    // The change is noted on every accepted set, even when the new text equals the old one.
    NoteStateChange();
    currentValue_ = std::move(value);
    return true;
}

std::shared_ptr<ItemInfo> RangeItem::GetItemInfo() {
    std::shared_ptr<ItemInfo> info = CapsItem::GetItemInfo();
    info->typeName = kTypeRange;
    info->typeData = std::make_unique<RangeInfo>(minimum_, maximum_, step_, magnification_);
    return info;
}

bool RangeItem::SetDefaultValue(std::u16string value) {
    if (!IsInRange(value)) {
        return false;
    }
    NoteStateChange();
    defaultValue_ = value;
    currentValue_ = std::move(value);
    return true;
}

std::u16string RangeItem::GetTypeName() { return std::u16string(kTypeRange); }

bool RangeItem::Serialize(BinaryArchive& archive) {
    // The tag is written here, but ReadRangeItem starts after it, so the reader's order begins
    // with the common part.
    archive.WriteString(kTypeRange);
    CapsItem::Serialize(archive);
    archive.WriteInt32(minimum_);
    archive.WriteInt32(maximum_);
    archive.WriteInt32(step_);
    archive.WriteInt32(magnification_);
    return true;
}

std::u16string RangeItem::GetDataValue(std::int32_t) { return currentValue_; }

std::unique_ptr<RangeItem> ReadRangeItem(BinaryArchive& archive, CapsModel* model,
                                         const LoginNameSource* loginNames) {
    // The private default constructor leaves all four numbers at 0 until they are read.
    std::unique_ptr<RangeItem> item(new RangeItem());
    ReadCapsItemBase(archive, *item, model, loginNames);
    archive.ReadInt32(item->minimum_);
    archive.ReadInt32(item->maximum_);
    archive.ReadInt32(item->step_);
    archive.ReadInt32(item->magnification_);
    return item;
}

}  // namespace capsdb
