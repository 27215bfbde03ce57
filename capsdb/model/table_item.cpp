/*
 * Holds a table-valued item whose text is rows ended by ";" with fields split by ":". A new value
 * passes through SetCurrentValue, then the size ceilings, then SetTableText. SetTableText checks
 * the row count by counting ";" before any parsing, then parses the text and stores the rejoined
 * form. Each limit is skipped while one of its rules holds. GetItemInfo reports the first limit
 * that is not skipped, while AcceptsRowCount lets the last one decide.
 */
#include "capsdb/model/table_item.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"

namespace capsdb {
namespace {

using keys::kTypeTable;
// The data item of a table carries its value as a text.
constexpr char16_t kDataItemTypeString[] = u"string";

// Bounds are widened through uint32, so a maximum of -1 becomes 4294967295. With rows 3, minimum 1
// and maximum 5, the check is 1 <= 3 && 3 <= 5, which is true.
bool RowCountWithin(std::uint64_t rows, std::int32_t minimum, std::int32_t maximum) {
    return static_cast<std::uint32_t>(minimum) <= rows &&
           rows <= static_cast<std::uint32_t>(maximum);
}

}  // namespace

// ---- TableLimit --------------------------------------------------------------

TableLimit::TableLimit(std::int32_t maximum, RuleList rules)
    : maximum_(maximum), rules_(std::move(rules)) {}

TableLimit::~TableLimit() {
    for (auto& rule : rules_) {
        rule.reset();
    }
}

StringLimitInfo TableLimit::GetLimitInfo() {
    return StringLimitInfo(minimum_, maximum_, std::u16string(), flag_ ? 1 : 0, 0, 0);
}

bool TableLimit::AnyRuleHolds() {
    for (const auto& rule : rules_) {
        if (rule->Evaluate()) {
            return true;
        }
    }
    return false;
}

bool TableLimit::Serialize(BinaryArchive& archive) {
    archive.WriteInt32(minimum_);
    archive.WriteInt32(maximum_);
    archive.WriteByte(flag_ ? 1 : 0);
    // The count goes before the rules so that a reader knows how many rule records follow.
    archive.WriteInt32(static_cast<std::int32_t>(rules_.size()));
    for (const auto& rule : rules_) {
        rule->Serialize(archive);
    }
    return true;
}

// ---- TableItem ---------------------------------------------------------------

TableItem::TableItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
                     bool hidden, std::vector<DataInfoEntry> dataInfo, RuleList rules,
                     std::vector<std::u16string> columnNames, TableLimitList limits)
    : CapsItem(std::move(name), std::move(category), std::move(rawDefaultText), hidden, 0,
               std::move(dataInfo), std::move(rules)),
      columnNames_(std::move(columnNames)),
      limits_(std::move(limits)) {}

TableItem::~TableItem() {
    for (auto& limit : limits_) {
        limit.reset();
    }
}

bool TableItem::SetCurrentValue(std::u16string value, std::int32_t force) {
    // Read-only refuses even a forced set.
    if (readOnly_) {
        return false;
    }
    // Force 2 does not bypass an active rule or a lock, but SetTableText with force 2 still skips
    // the row-count check.
    if (force != 1 && (ruleActive_ || lock_)) {
        return false;
    }
    // The ceilings are checked before parsing, so an oversized text costs one scan and is never
    // split into rows.
    if (!WithinTableCeilings(value)) {
        return false;
    }
    return SetTableText(std::move(value), force);
}

std::vector<DataItemRecord> TableItem::GetDataItemList() {
    const std::u16string& value = GetCurrentValue();
    std::vector<DataItemRecord> records;
    // For the value "a:b;" of 4 units, the recorded length is 5.
    records.emplace_back(-1, kDataItemTypeString, static_cast<std::int32_t>(value.size() + 1),
                         value);
    return records;
}

std::shared_ptr<ItemInfo> TableItem::GetItemInfo() {
    std::shared_ptr<ItemInfo> info = CapsItem::GetItemInfo();
    info->typeName = kTypeTable;
    for (const auto& limit : limits_) {
        // The loop breaks at the first limit that is not skipped. AcceptsRowCount instead lets the
        // last such limit decide, so the two can differ when several limits apply.
        if (!limit->AnyRuleHolds()) {
            auto typeData = std::make_unique<StringLimitInfo>(limit->GetLimitInfo());
            typeData->chartype = JoinRecord(columnNames_);
            info->typeData = std::move(typeData);
            break;
        }
    }
    return info;
}

bool TableItem::SetDefaultValue(std::u16string text) {
    RecordList rows;
    // These checks short-circuit in order, and ParseTableText leaves rows unchanged on failure.
    // Neither value is touched unless all three checks pass.
    if (!WithinTableCeilings(text) || !ParseTableText(text, rows, columnNames_.size()) ||
        !ValidateRows(rows)) {
        return false;
    }
    NoteStateChange();
    defaultValue_ = JoinRecordList(rows);
    // A new default also replaces the current value.
    currentValue_ = defaultValue_;
    return true;
}

bool TableItem::FilterLockValues(std::u16string&, std::vector<std::u16string>&) { return false; }

std::u16string TableItem::GetTypeName() { return std::u16string(kTypeTable); }

bool TableItem::ForceCurrentValue(std::u16string value) {
    // Force 0 keeps the read-only, rule, lock and row-count checks.
    return SetCurrentValue(std::move(value), 0);
}

bool TableItem::Serialize(BinaryArchive& archive) {
    archive.WriteString(kTypeTable);
    CapsItem::Serialize(archive);
    archive.WriteInt32(static_cast<std::int32_t>(columnNames_.size()));
    for (const auto& column : columnNames_) {
        archive.WriteString(column);
    }
    archive.WriteInt32(static_cast<std::int32_t>(limits_.size()));
    for (const auto& limit : limits_) {
        limit->Serialize(archive);
    }
    return true;
}

std::u16string TableItem::GetDataValue(std::int32_t) { return currentValue_; }

bool TableItem::SetTableText(std::u16string text, std::int32_t force) {
    // The row count of a text that parses is known before it is parsed.
    if (force == 0 && !AcceptsRowCount(CountTableRows(text))) {
        return false;
    }
    RecordList rows;
    if (!ParseTableText(text, rows, columnNames_.size())) {
        return false;
    }
    // This is reached only after both checks pass, so a refused text changes nothing.
    NoteStateChange();
    currentValue_ = JoinRecordList(rows);
    return true;
}

bool TableItem::ValidateRows(const RecordList& rows) { return AcceptsRowCount(rows.size()); }

bool TableItem::AcceptsRowCount(std::uint64_t rowCount) {
    // Every applicable limit overwrites the answer of the one before: the
    // last one decides.
    bool accepted = false;
    // With limits A (a rule holds), B (1..2) and C (0..10) and a count of 5, A is skipped, B gives
    // false and C gives true, so the count is accepted. An empty limit list refuses every count.
    for (const auto& limit : limits_) {
        if (limit->AnyRuleHolds()) {
            continue;
        }
        accepted = RowCountWithin(rowCount, limit->GetMinimum(), limit->GetMaximum());
    }
    return accepted;
}

// ---- Table texts -------------------------------------------------------------

std::size_t CountTableRows(std::u16string_view text) {
    // A field never holds a raw ";" (the codec escapes it), so every ";"
    // ends a row, and a text after the last one is a row of its own.
    std::size_t rows = 0;
    for (char16_t unit : text) {
        if (unit == u';') ++rows;
    }
    // "" counts 0 rows, "a;b;" counts 2 and ";" counts 1.
    if (!text.empty() && text.back() != u';') ++rows;
    return rows;
}

bool WithinTableCeilings(std::u16string_view text) {
    // The size test comes first, so an over-long text is never scanned for ";".
    return text.size() <= kMaxTableTextUnits && CountTableRows(text) <= kMaxTableRows;
}

bool ParseTableText(const std::u16string& text, RecordList& rows, std::size_t columnCount) {
    // Parsing goes into a local list so that the caller's rows survive a mismatch. An empty text
    // yields no records and so fits any column count.
    RecordList parsed = ParseRecordList(text);
    for (const RecordFields& record : parsed) {
        if (record.size() != columnCount) {
            return false;
        }
    }
    rows = std::move(parsed);
    return true;
}

bool ValidateTableText(const std::u16string& text, const StringLimitInfo& info) {
    RecordList rows;
    // The column count comes from chartype, which GetItemInfo fills with JoinRecord(columnNames_).
    return ParseTableText(text, rows, ParseRecord(info.chartype).size()) &&
           RowCountWithin(rows.size(), info.minimum, info.maximum);
}

}  // namespace capsdb
