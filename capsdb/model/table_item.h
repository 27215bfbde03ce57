#pragma once
// Table items: a value that is a table of texts, rows of a fixed number of
// named columns, written as a record list (record_codec.h: each row one
// record ended by ";", fields separated by ":"), with row-count limits that
// rules can switch off. The table features of the module derive from
// TableItem: they replace SetTableText with their own row checks and reach
// the limits and column names through the protected members.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/record_codec.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {

class BinaryArchive;

// A row-count limit, guarded by its rules. Minimum and maximum are compared
// with row counts as unsigned 32-bit numbers: a maximum of -1 bounds nothing,
// a negative minimum refuses every row count.
class TableLimit {
public:
    // Minimum 0, flag false; the limit takes the rules over.
    TableLimit(std::int32_t maximum, RuleList rules);
    TableLimit(const TableLimit&) = delete;
    TableLimit& operator=(const TableLimit&) = delete;
    // Deletes the rules.
    virtual ~TableLimit();

    // {minimum, maximum, empty text, flag, 0, 0}.
    virtual StringLimitInfo GetLimitInfo();
    // True at the first rule that holds (later rules are not evaluated);
    // false when none holds or there are none.
    virtual bool AnyRuleHolds();
    // Appends minimum, maximum, the flag, the rule count and each rule; true.
    virtual bool Serialize(BinaryArchive& archive);

    std::int32_t GetMinimum() const { return minimum_; }
    std::int32_t GetMaximum() const { return maximum_; }
    bool GetFlag() const { return flag_; }
    const RuleList& GetRules() const { return rules_; }

private:
    std::int32_t minimum_ = 0;
    std::int32_t maximum_;
    bool flag_ = false;
    RuleList rules_;
};

using TableLimitList = std::vector<std::unique_ptr<TableLimit>>;

// Ceilings on a table text given to a table item (a set, whatever the force,
// or a new default), checked before it is read: a longer text, or one of more
// rows, is refused and the item keeps its values. The tables a model holds
// have at most a few hundred rows of short fields.
inline constexpr std::size_t kMaxTableTextUnits = std::size_t{1} << 20;
inline constexpr std::size_t kMaxTableRows = 65536;

// The number of rows ParseRecordList finds in a text, counted without
// reading the rows.
std::size_t CountTableRows(std::u16string_view text);
// Whether the text lies within kMaxTableTextUnits and kMaxTableRows.
bool WithinTableCeilings(std::u16string_view text);

class TableItem : public CapsItem {
public:
    // The common part with priority 0; the column names are copied and the
    // limits taken over.
    TableItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
              bool hidden, std::vector<DataInfoEntry> dataInfo, RuleList rules,
              std::vector<std::u16string> columnNames, TableLimitList limits);
    // Deletes the limits, then the common part.
    ~TableItem() override;

    // Refused when read-only, (unless force is 1) while a rule of the item
    // is active or a lock is attached, and beyond the table ceilings;
    // otherwise SetTableText(value, force) through the slot, so a derived
    // table's own version runs.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // One record {-1, "string", length of the current value in units + 1,
    // the current value}, read through GetCurrentValue.
    std::vector<DataItemRecord> GetDataItemList() override;
    // The common info with type name "table" and, as type data, the first
    // limit whose rules do not hold, its text being the column names as one
    // record; no type data when every limit's rules hold.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // When the text lies within the table ceilings, parses with the column
    // count and ValidateRows accepts the rows, the default and the current
    // value become the normalised text.
    bool SetDefaultValue(std::u16string text) override;
    // False; both left as they are.
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    std::u16string GetTypeName() override;
    // SetCurrentValue(value, 0): a forced table value is still validated.
    bool ForceCurrentValue(std::u16string value) override;
    // The tag "table", the common part, the column count and names, the
    // limit count and each limit.
    bool Serialize(BinaryArchive& archive) override;
    // A copy of the stored current value, whatever the id.
    std::u16string GetDataValue(std::int32_t dataId) override;

    // Parses the text with the column count; refused when a row has another
    // field count. With force other than 0 the normalised text is stored
    // without looking at the row count; with force 0 only when the row limit
    // accepts the rows, which is known before they are read.
    virtual bool SetTableText(std::u16string text, std::int32_t force);
    // Over the limits in order, passing over those whose rules hold: the
    // last limit examined decides whether the row count lies within its
    // bounds. False when no limit is examined.
    virtual bool ValidateRows(const RecordList& rows);
    // The limit check of ValidateRows for a row count alone, for tables that
    // must know the answer before they build the rows.
    bool AcceptsRowCount(std::uint64_t rowCount);

    const std::vector<std::u16string>& GetColumnNames() const { return columnNames_; }
    const TableLimitList& GetLimits() const { return limits_; }

protected:
    // Empties the current value (a stored text that no longer reads as rows).
    void ClearValue() {
        NoteStateChange();
        currentValue_.clear();
    }

    std::vector<std::u16string> columnNames_;
    TableLimitList limits_;
};

// Parses a table text: when every record of ParseRecordList(text) has exactly
// `columnCount` fields (also when there are none), `rows` becomes the records
// and the answer is true; otherwise `rows` is left as it was.
bool ParseTableText(const std::u16string& text, RecordList& rows, std::size_t columnCount);

// Checks a table text against the type data of a table item's info: the
// column count is the number of fields of ParseRecord(info.chartype); the
// text must parse with it and its row count lie within the info's minimum and
// maximum (unsigned 32-bit).
bool ValidateTableText(const std::u16string& text, const StringLimitInfo& info);

}  // namespace capsdb
