/*
 * Derives a tray-to-paper table from the text it was last given, checked against the entries of
 * the model's input tray item. Every read of the value or item info runs SetTableText on the
 * stored text again, which parses it into rows, rebuilds one row per available tray, fills empty
 * paper sizes and hands the joined rows to TableItem. A tray that becomes unavailable therefore
 * drops out, or comes back, without a new text being set. The given text itself is kept as it was,
 * rows for trays that are unavailable now included.
 */
#include "capsdb/custom/paper_settings_table.h"

#include <string_view>
#include <utility>

#include "capsdb/common/item_keys.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"

namespace capsdb {
namespace {

constexpr char16_t kFeatureCategory[] = u"feature";
constexpr std::size_t kTrayField = 0;
constexpr std::size_t kPaperField = 1;

std::u16string Key(std::u16string_view key) { return std::u16string(key); }

// Null both when the model has no tray item and when the item behind it is not a pick-one item.
PickOneItem* FindTrays(CapsModel& model) {
    CapsItem* item = model.FindItem(keys::kPaperSettingsInputTray);
    return item != nullptr ? dynamic_cast<PickOneItem*>(item->GetBaseItem()) : nullptr;
}

TableLimitList OneLimit(std::int32_t maximumRows) {
    TableLimitList limits;
    limits.push_back(std::make_unique<TableLimit>(maximumRows, RuleList()));
    return limits;
}

}  // namespace

PaperSettingsTable::PaperSettingsTable(CapsModel& model, std::int32_t maximumRows)
    : TableItem(Key(keys::kPaperSettingsList), kFeatureCategory, u"", false, {}, {},
                {Key(keys::kPaperSettingsInputTray), Key(keys::kPaperSettingsPaperSize)},
                OneLimit(maximumRows)),
      model_(model) {}

PaperSettingsTable::~PaperSettingsTable() = default;

void PaperSettingsTable::Renormalise() {
    if (!SetTableText(givenText_, 0)) ClearValue();
}

const std::u16string& PaperSettingsTable::GetCurrentValue() {
    Renormalise();
    return currentValue_;
}

std::shared_ptr<ItemInfo> PaperSettingsTable::GetItemInfo() {
    Renormalise();
    return TableItem::GetItemInfo();
}

bool PaperSettingsTable::SetDefaultValue(std::u16string text) {
    if (!WithinTableCeilings(text)) return false;
    SetTableText(std::move(text), 0);
    // Read back from givenText_ rather than from the argument: when TableItem refuses the rows,
    // the given text, and so the default, stays the earlier one.
    defaultValue_ = givenText_;
    return true;
}

bool PaperSettingsTable::ResetValue() { return ForceCurrentValue(ResetTarget()); }

bool PaperSettingsTable::SetTableText(std::u16string text, std::int32_t force) {
    if (force == 1) {
        givenText_ = std::move(text);
        return true;
    }
    RecordList rows;
    // A text with a row of another field count counts as one without rows.
    ParseTableText(text, rows, columnNames_.size());
    Refresh(rows);
    // Only a text whose rows TableItem accepts replaces the kept one, so a refused text is dropped
    // and the next read normalises the previous text again.
    if (TableItem::SetTableText(JoinRecordList(rows), force)) givenText_ = std::move(text);
    return true;
}

void PaperSettingsTable::Refresh(RecordList& rows) {
    RebuildRows(rows);
    FillUnspecified(rows);
}

void PaperSettingsTable::RebuildRows(RecordList& rows) {
    RecordList rebuilt;
    // Example: trays A, B and C with B unavailable, and given rows for C and Z, give a row for A
    // with unspecified, then C as given; Z matches no entry and B is skipped.
    if (PickOneItem* trays = FindTrays(model_)) {
        for (PickOneEntry* entry : trays->GetEntries()) {
            const std::u16string& tray = entry->GetName();
            RecordFields row{tray, Key(keys::kUnspecified)};
            for (const RecordFields& given : rows) {
                if (given[kTrayField] == tray) {
                    row = given;
                    break;
                }
            }
            if (!entry->IsUnavailable()) rebuilt.push_back(std::move(row));
        }
    }
    rows = std::move(rebuilt);
}

void PaperSettingsTable::FillUnspecified(RecordList& rows) {
    for (RecordFields& row : rows) {
        if (row[kPaperField].empty()) row[kPaperField] = Key(keys::kUnspecified);
    }
}

bool PaperSettingsTable::ClearTable() {
    SetTableText(u"", 0);
    // Taken after the reset, so the default holds the normalised rows, one per available tray,
    // rather than the empty text.
    defaultValue_ = GetCurrentValue();
    return true;
}

std::unique_ptr<PaperSettingsTable> CreatePaperSettingsTable(CapsModel* model) {
    if (model == nullptr) return nullptr;
    PickOneItem* trays = FindTrays(*model);
    if (trays == nullptr) return nullptr;
    auto table = std::make_unique<PaperSettingsTable>(
        *model, static_cast<std::int32_t>(trays->GetEntries().size()));
    table->ClearTable();
    return table;
}

}  // namespace capsdb
