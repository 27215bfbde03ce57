#pragma once
// The custom paper size table "custompapersize_setting": one row per
// user-defined paper size (name, unit, width and length in inches and in
// millimetres). Row n belongs to the paper option "custompapersize<n>" of
// the paper-size features, whose display text the table writes whenever it
// stores a value.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "capsdb/common/record_codec.h"
#include "capsdb/model/table_item.h"

namespace capsdb {

class CapsModel;
class HostServices;

// A default table of more rows than this is not built: its text is empty, as
// when building it fails.
inline constexpr std::int32_t kMaxCustomPaperSizeRows = 65536;

class CustomPaperSizeTable : public TableItem {
public:
    // Unit, inch width, inch length, millimetre width, millimetre length.
    using RowValues = std::array<std::u16string, 5>;

    // `defaultText` is the value and the default as it is (never read as a
    // value macro); one limit of `maximumRows`. `model` holds the table and
    // is not owned.
    CustomPaperSizeTable(CapsModel& model, std::u16string defaultText, std::int32_t maximumRows,
                         RowValues defaultRowValues);
    ~CustomPaperSizeTable() override;

    // Replaces the first default rows with the rows of the text, keeping the
    // default's own row count; the current value becomes the new default.
    // False, and no change to the default, when the text lies beyond the
    // table ceilings, either text has a row of another field count or the
    // result has too many rows.
    bool SetDefaultValue(std::u16string text) override;
    // Sets the reset target even when the value already equals it, so that
    // the paper options show the rows again (SetDefaultValue publishes
    // nothing).
    bool ResetValue() override;
    // Parses six-field rows (force 0 also applies the row limit), puts rows
    // with dimensions the model does not allow back to the default values,
    // publishes the rows' display texts and stores the rows. False when the
    // text is not stored: a row of another field count or, with force 0,
    // too many rows.
    bool SetTableText(std::u16string text, std::int32_t force) override;
    // Writes each row's display text into the option "custompapersize<n>"
    // of every paper-size feature the model has.
    virtual void PublishPaperOptions(const RecordList& rows);

    // Sets the millimetre unit text from the host (when it has one) and
    // stores the default text again, repairing and publishing it.
    bool Finish(const HostServices& hostServices, const std::u16string& modelName);
    // Grows the table to `maximumRows`: the current rows over a default
    // table of that many rows. True when the table was rebuilt.
    bool Grow(std::int32_t maximumRows, const HostServices& hostServices,
              const std::u16string& modelName);

    const RowValues& GetDefaultRowValues() const { return defaultRowValues_; }
    std::int32_t GetInitialRowCount() const { return initialRowCount_; }
    const std::u16string& GetMillimetreUnitText() const { return millimetreUnit_; }

private:
    void RepairRows(RecordList& rows);

    CapsModel& model_;
    RowValues defaultRowValues_;
    std::u16string millimetreUnit_;
    std::u16string inchMark_;
    std::u16string lastDefaultText_;
    std::int32_t initialRowCount_;
};

// The table of a model with "custompapersize_maxentries", that many rows of
// default sizes, repaired and published; the host names the rows and the
// millimetre unit. Null without the model, the host services or that item.
std::unique_ptr<CustomPaperSizeTable> CreateCustomPaperSizeTable(const std::u16string& modelName,
                                                                 const HostServices* hostServices,
                                                                 CapsModel* model);

// Grows the model's "custompapersize_setting" to the current value of
// "custompapersize_maxentries" when that is more than the row count the table
// was created with. False when nothing was rebuilt (no such table or item,
// missing arguments, nothing to grow, or any failure).
bool UpdateCustomPaperSizeTable(CapsModel* model, const HostServices* hostServices,
                                const std::u16string& modelName);

}  // namespace capsdb
