/*
 * Builds and keeps the custom paper size table of a model: six-column rows of name, unit, inch
 * width and length, and millimetre width and length, one row per "custompapersize<n>" option.
 * CreateCustomPaperSizeTable makes a default text from the host's base name and the model's
 * register values, and Finish stores it through SetTableText. SetTableText resets rows whose
 * dimensions fall outside the register ranges, then rewrites the display text of the matching
 * options of each paper feature. UpdateCustomPaperSizeTable calls Grow when the model's entry
 * count rises; Grow rebuilds the default from the current rows, the last given default rows and
 * newly made rows. Finish sets the millimetre unit and inch mark before it calls SetTableText, so
 * the display texts use them.
 */
#include "capsdb/custom/custom_paper_size_table.h"

#include <map>
#include <utility>

#include "capsdb/common/item_keys.h"
#include "capsdb/common/number_text.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/range_item.h"

namespace capsdb {
namespace {

constexpr char16_t kFeatureCategory[] = u"feature";
constexpr char16_t kDefaultBaseName[] = u"Custom Paper Size";
constexpr char16_t kInchMark[] = u"\"";
// Matches the six column names given to TableItem in the constructor; every parse of this table
// demands exactly this field count.
constexpr std::size_t kColumnCount = 6;

// Field positions of a row.
constexpr std::size_t kNameField = 0;
// Fields 1 to 5 line up with kRowValueItems and kBuiltInRowValues, so RepairRows writes value i
// into field kUnitField + i.
constexpr std::size_t kUnitField = 1;
constexpr std::size_t kWidthInchField = 2;
constexpr std::size_t kLengthInchField = 3;
constexpr std::size_t kWidthMmField = 4;
constexpr std::size_t kLengthMmField = 5;

// The register items of the five row values, and the values used for an
// item that the model lacks (or a default value that is empty).
constexpr std::u16string_view kRowValueItems[] = {
    keys::kCustomPaperSizeUnitRegister, keys::kCustomPaperSizeWidthInchRegister,
    keys::kCustomPaperSizeLengthInchRegister, keys::kCustomPaperSizeWidthMmRegister,
    keys::kCustomPaperSizeLengthMmRegister};
constexpr std::u16string_view kBuiltInRowValues[] = {u"mm", u"8266", u"11690", u"2100", u"2970"};

// The features whose "custompapersize<n>" options show the rows.
constexpr std::u16string_view kPaperFeatures[] = {
    keys::kDocumentSize, keys::kPrintSize, keys::kPerfectBindingPrintSize,
    keys::kPerfectBindingCutPosFinishingSize, keys::kPaperSettingsPaperSize};

// Decimal places of a dimension whose register item is absent.
constexpr std::int32_t kInchPlaces = 2;
constexpr std::int32_t kMillimetrePlaces = 1;

std::u16string Key(std::u16string_view key) { return std::u16string(key); }

// A text without a leading decimal number reads as 0.
std::int32_t ReadInteger(const std::u16string& text) { return ReadRangeNumber(text).value_or(0); }

// The host's setting text, copied at once; `fallback` when it is empty.
std::u16string HostTextOr(const HostServices& hostServices, std::u16string_view key,
                          std::u16string_view value, const std::u16string& modelName,
                          std::u16string_view fallback) {
    std::u16string text(
        hostServices.QuerySettingText(std::u16string(key), std::u16string(value), modelName));
    return text.empty() ? std::u16string(fallback) : text;
}

// Row 3, for example, gives the custom paper size key followed by "3", the name of the pick-one
// entry that shows that row.
std::u16string OptionName(std::size_t rowNumber) {
    return Key(keys::kCustomPaperSize) + UnsignedToText(static_cast<std::uint32_t>(rowNumber));
}

// Rows 1 to `count` of the default table: the base name and the row number,
// then the default row values. Empty when there are too many rows to build.
RecordList DefaultRows(const std::u16string& baseName, std::int32_t count,
                       const CustomPaperSizeTable::RowValues& values) {
    RecordList rows;
    // Zero, negative or too-large counts give no rows, so the joined default text holds no rows
    // either.
    if (count <= 0 || count > kMaxCustomPaperSizeRows) return rows;
    rows.reserve(static_cast<std::size_t>(count));
    for (std::int32_t n = 1; n <= count; ++n) {
        // Without host text the first name is "Custom Paper Size1"; the unit and four dimensions
        // follow in kRowValueItems order.
        RecordFields row{baseName + UnsignedToText(static_cast<std::uint32_t>(n))};
        row.insert(row.end(), values.begin(), values.end());
        rows.push_back(std::move(row));
    }
    return rows;
}

// The host's text for the custom paper size option of the document size feature, or "Custom Paper
// Size" when it has none.
std::u16string BaseName(const HostServices& hostServices, const std::u16string& modelName) {
    return HostTextOr(hostServices, keys::kDocumentSize, keys::kCustomPaperSize, modelName,
                      kDefaultBaseName);
}

// Null both when the item is missing and when its base item is not a RangeItem.
RangeItem* FindRangeItem(CapsModel& model, std::u16string_view name) {
    CapsItem* item = model.FindItem(name);
    return item != nullptr ? dynamic_cast<RangeItem*>(item->GetBaseItem()) : nullptr;
}

// The magnification in the item info of a register item; `fallback` without
// the item or without range information.
std::int32_t DecimalPlaces(CapsModel& model, std::u16string_view name, std::int32_t fallback) {
    CapsItem* item = model.FindItem(name);
    if (item == nullptr) return fallback;
    const std::shared_ptr<ItemInfo> info = item->GetItemInfo();
    const auto* range = info ? dynamic_cast<const RangeInfo*>(info->typeData.get()) : nullptr;
    return range != nullptr ? range->magnification : fallback;
}

// A field that is not a number is shown as 0 with the same decimal places.
std::u16string Dimension(const std::u16string& field, std::int32_t places) {
    return FormatFixedPoint(ReadInteger(field), static_cast<std::uint32_t>(places));
}

}  // namespace

// The limit list is passed empty and the one limit is added in the body; maximumRows is also kept
// as initialRowCount_, the bound Grow must exceed.
CustomPaperSizeTable::CustomPaperSizeTable(CapsModel& model, std::u16string defaultText,
                                           std::int32_t maximumRows, RowValues defaultRowValues)
    : TableItem(
          Key(keys::kCustomPaperSizeSetting), kFeatureCategory, u"", false, {}, {},
          {Key(keys::kCustomPaperSizeNameRegister), Key(keys::kCustomPaperSizeUnitRegister),
           Key(keys::kCustomPaperSizeWidthInchRegister),
           Key(keys::kCustomPaperSizeLengthInchRegister),
           Key(keys::kCustomPaperSizeWidthMmRegister), Key(keys::kCustomPaperSizeLengthMmRegister)},
          {}),
      model_(model),
      defaultRowValues_(std::move(defaultRowValues)),
      initialRowCount_(maximumRows) {
    limits_.push_back(std::make_unique<TableLimit>(maximumRows, RuleList()));
    // The default text holds names from the host: it is taken as it is and
    // never expanded as a value macro.
    rawDefaultText_ = defaultText;
    defaultValue_ = defaultText;
    // Current and default text are the same until Finish passes the default through SetTableText.
    currentValue_ = std::move(defaultText);
}

CustomPaperSizeTable::~CustomPaperSizeTable() = default;

bool CustomPaperSizeTable::SetDefaultValue(std::u16string text) {
    // The ceilings are checked before parsing, so an oversized text is refused without being
    // parsed.
    if (!WithinTableCeilings(text)) return false;
    RecordList defaults;
    RecordList given;
    // The given rows replace the stored default rows by position and only up to the shorter list:
    // extra given rows are dropped and extra default rows stay. With 5 default rows and 2 given,
    // rows 1 and 2 are replaced and 3 to 5 kept.
    if (!ParseTableText(defaultValue_, defaults, kColumnCount) ||
        !ParseTableText(text, given, kColumnCount)) {
        return false;
    }
    // Kept once both texts parse, even if the merged rows then fail validation; Grow reuses these
    // rows for positions beyond the current table.
    lastDefaultText_ = std::move(text);
    for (std::size_t i = 0; i < defaults.size() && i < given.size(); ++i) {
        defaults[i] = std::move(given[i]);
    }
    if (!ValidateRows(defaults)) return false;
    NoteStateChange();
    defaultValue_ = JoinRecordList(defaults);
    currentValue_ = defaultValue_;
    return true;
}

bool CustomPaperSizeTable::ResetValue() { return ForceCurrentValue(ResetTarget()); }

bool CustomPaperSizeTable::SetTableText(std::u16string text, std::int32_t force) {
    // The row count of a text that parses is known before it is parsed.
    if (force == 0 && !AcceptsRowCount(CountTableRows(text))) return false;
    RecordList rows;
    if (!ParseTableText(text, rows, kColumnCount)) return false;
    // A throw from repair or publishing does not refuse the text: whatever rows were reset so far
    // are stored and the state change is still noted.
    try {
        RepairRows(rows);
        PublishPaperOptions(rows);
    } catch (...) {
        // The rows are stored as far as they were repaired.
    }
    NoteStateChange();
    currentValue_ = JoinRecordList(rows);
    return true;
}

void CustomPaperSizeTable::RepairRows(RecordList& rows) {
    RangeItem* widthInch = FindRangeItem(model_, keys::kCustomPaperSizeWidthInchRegister);
    RangeItem* lengthInch = FindRangeItem(model_, keys::kCustomPaperSizeLengthInchRegister);
    RangeItem* widthMm = FindRangeItem(model_, keys::kCustomPaperSizeWidthMmRegister);
    RangeItem* lengthMm = FindRangeItem(model_, keys::kCustomPaperSizeLengthMmRegister);
    // Without all four ranges (also when one is no range item) nothing can be
    // checked.
    if (!widthInch || !lengthInch || !widthMm || !lengthMm) return;
    for (RecordFields& row : rows) {
        // Only a unit of exactly "mm" selects the millimetre fields; any other unit, including an
        // unknown one, is checked against the inch ranges.
        const bool valid =
            row[kUnitField] == keys::kMm
                ? widthMm->IsInRange(row[kWidthMmField]) && lengthMm->IsInRange(row[kLengthMmField])
                : widthInch->IsInRange(row[kWidthInchField]) &&
                      lengthInch->IsInRange(row[kLengthInchField]);
        if (valid) continue;
        // An invalid row keeps its name and gets all five default values; for example, an empty
        // default unit becomes "mm". An empty value falls back to the built-in value at the same
        // position.
        for (std::size_t i = 0; i < defaultRowValues_.size(); ++i) {
            const std::u16string& value = defaultRowValues_[i];
            row[kUnitField + i] = value.empty() ? Key(kBuiltInRowValues[i]) : value;
        }
    }
}

void CustomPaperSizeTable::PublishPaperOptions(const RecordList& rows) {
    // The option name and display text of every row, composed once for all
    // features.
    std::map<std::u16string, std::u16string> texts;
    // Texts are composed lazily, at the first feature that is a pick-one item; if none is, no
    // range info is read. A throw while composing leaves composed false, so the next feature tries
    // again, and emplace keeps any texts made before.
    bool composed = false;
    for (std::u16string_view featureName : kPaperFeatures) {
        CapsItem* feature = model_.FindItem(featureName);
        if (feature == nullptr) continue;
        try {
            auto* pickOne = dynamic_cast<PickOneItem*>(feature->GetBaseItem());
            if (pickOne == nullptr) continue;
            if (!composed) {
                const std::int32_t widthInch =
                    DecimalPlaces(model_, keys::kCustomPaperSizeWidthInchRegister, kInchPlaces);
                const std::int32_t lengthInch =
                    DecimalPlaces(model_, keys::kCustomPaperSizeLengthInchRegister, kInchPlaces);
                const std::int32_t widthMm =
                    DecimalPlaces(model_, keys::kCustomPaperSizeWidthMmRegister, kMillimetrePlaces);
                const std::int32_t lengthMm = DecimalPlaces(
                    model_, keys::kCustomPaperSizeLengthMmRegister, kMillimetrePlaces);
                for (std::size_t n = 1; n <= rows.size(); ++n) {
                    const RecordFields& row = rows[n - 1];
                    std::u16string text = row[kNameField] + u"(";
                    if (row[kUnitField] == keys::kInch) {
                        // An inch row shows as name(width" x length"); any other unit shows as
                        // name(width x length mm), with the host's millimetre text.
                        text += Dimension(row[kWidthInchField], widthInch) + inchMark_ + u" x " +
                                Dimension(row[kLengthInchField], lengthInch) + inchMark_;
                    } else {
                        text += Dimension(row[kWidthMmField], widthMm) + u" x " +
                                Dimension(row[kLengthMmField], lengthMm) + u" " + millimetreUnit_;
                    }
                    texts.emplace(OptionName(n), text + u")");
                }
                composed = true;
            }
            // Entries without a row, such as "custompapersize7" in a five-row table, keep their
            // display text.
            for (PickOneEntry* entry : pickOne->GetEntries()) {
                const auto text = texts.find(entry->GetName());
                if (text == texts.end()) continue;
                const std::shared_ptr<EntryInfo> info = entry->GetFullInfo();
                info->displayText = text->second;
                entry->SetDisplayTextFromInfo(*info);
            }
        } catch (...) {
            // Ends the steps for this feature only.
        }
    }
}

bool CustomPaperSizeTable::Finish(const HostServices& hostServices,
                                  const std::u16string& modelName) {
    // The host text for the mm unit register, or "mm" itself, becomes the unit shown after
    // millimetre sizes.
    millimetreUnit_ = HostTextOr(hostServices, keys::kCustomPaperSizeUnitRegister, keys::kMm,
                                 modelName, keys::kMm);
    if (inchMark_.empty()) inchMark_ = kInchMark;
    // Force 0 applies the row limit, so a default text longer than the limit is not stored here
    // and the return value reports it.
    return SetTableText(defaultValue_, 0);
}

bool CustomPaperSizeTable::Grow(std::int32_t maximumRows, const HostServices& hostServices,
                                const std::u16string& modelName) {
    // The bound is the row count given at construction, which Grow never raises, so a later Grow
    // to the same or a smaller larger count is also accepted.
    if (initialRowCount_ >= maximumRows || maximumRows > kMaxCustomPaperSizeRows) return false;
    RecordList current;
    ParseTableText(currentValue_, current, kColumnCount);
    RecordList lastDefaults;
    ParseTableText(lastDefaultText_, lastDefaults, kColumnCount);
    // The old limit is replaced before Finish, so the new default passes the row check of
    // SetTableText.
    limits_.clear();
    limits_.push_back(std::make_unique<TableLimit>(maximumRows, RuleList()));
    RecordList rows =
        DefaultRows(BaseName(hostServices, modelName), maximumRows, defaultRowValues_);
    // Current rows win, then last given default rows, then the made rows. A table of 3 rows with a
    // 5-row last default grown to 6 keeps rows 1 to 3, takes rows 4 and 5 from the last default,
    // and makes row 6.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i < current.size()) {
            rows[i] = current[i];
        } else if (i < lastDefaults.size()) {
            rows[i] = lastDefaults[i];
        }
    }
    defaultValue_ = JoinRecordList(rows);
    return Finish(hostServices, modelName);
}

std::unique_ptr<CustomPaperSizeTable> CreateCustomPaperSizeTable(const std::u16string& modelName,
                                                                 const HostServices* hostServices,
                                                                 CapsModel* model) {
    if (model == nullptr || hostServices == nullptr) return nullptr;
    CapsItem* maxEntries = model->FindItem(keys::kCustomPaperSizeMaxEntries);
    // Without the entry count item no table is made at all.
    if (maxEntries == nullptr) return nullptr;
    const std::int32_t rowCount = ReadInteger(maxEntries->GetCurrentValue());
    CustomPaperSizeTable::RowValues values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        CapsItem* item = model->FindItem(kRowValueItems[i]);
        // A present item with an empty value gives an empty value here, which RepairRows later
        // replaces by the built-in value.
        values[i] = item != nullptr ? item->GetCurrentValue() : Key(kBuiltInRowValues[i]);
    }
    std::u16string defaultText =
        JoinRecordList(DefaultRows(BaseName(*hostServices, modelName), rowCount, values));
    auto table =
        std::make_unique<CustomPaperSizeTable>(*model, std::move(defaultText), rowCount, values);
    // The result of Finish is ignored: the table is returned even when its default text was
    // refused.
    table->Finish(*hostServices, modelName);
    return table;
}

bool UpdateCustomPaperSizeTable(CapsModel* model, const HostServices* hostServices,
                                const std::u16string& modelName) {
    try {
        // An empty model name is refused here, although creation accepts one.
        if (model == nullptr || hostServices == nullptr || modelName.empty()) return false;
        CapsItem* item = model->FindItem(keys::kCustomPaperSizeSetting);
        auto* table =
            item != nullptr ? dynamic_cast<CustomPaperSizeTable*>(item->GetBaseItem()) : nullptr;
        CapsItem* maxEntries = model->FindItem(keys::kCustomPaperSizeMaxEntries);
        // Also false when the setting item exists but its base item is some other table type.
        if (table == nullptr || maxEntries == nullptr) return false;
        return table->Grow(ReadInteger(maxEntries->GetCurrentValue()), *hostServices, modelName);
    } catch (...) {
        return false;
    }
}

}  // namespace capsdb
