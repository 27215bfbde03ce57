#pragma once
// The paper settings table "papersettings_list": which paper is loaded in
// each input tray. It keeps the text it was given and shows a normalised
// form of it, one row per currently available tray of
// "papersettings_inputtray" in entry order, rebuilt at every read so that
// it follows the trays' availability.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/common/record_codec.h"
#include "capsdb/model/table_item.h"

namespace capsdb {

class CapsModel;

class PaperSettingsTable : public TableItem {
public:
    // Columns tray, paper size; one limit of `maximumRows`. `model` holds
    // the table and is not owned.
    PaperSettingsTable(CapsModel& model, std::int32_t maximumRows);
    ~PaperSettingsTable() override;

    // The value normalised again from the given text.
    const std::u16string& GetCurrentValue() override;
    // The same, then the table's item info.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // SetTableText(text, 0); the default becomes the given text. True, or
    // false with nothing changed for a text beyond the table ceilings.
    bool SetDefaultValue(std::u16string text) override;
    // Sets the reset target even when the value already equals it: the given
    // text may still hold rows of unavailable trays that the reset clears.
    bool ResetValue() override;
    // Force 1 keeps the text as given and leaves the value to the next read.
    // Otherwise the rows (none when a row has another field count) are
    // normalised and stored (force 0 applies the row limit); when they are
    // stored the text becomes the given text. Always true.
    bool SetTableText(std::u16string text, std::int32_t force) override;

    // RebuildRows, then FillUnspecified.
    virtual void Refresh(RecordList& rows);
    // One row per available tray entry, in entry order: the first row for
    // that tray as it is, else the tray with "unspecified". Rows for other
    // names are dropped.
    virtual void RebuildRows(RecordList& rows);
    // An empty paper size becomes "unspecified".
    virtual void FillUnspecified(RecordList& rows);
    // Every available tray with "unspecified", as value and default. True.
    virtual bool ClearTable();

    const std::u16string& GetGivenText() const { return givenText_; }

private:
    void Renormalise();

    CapsModel& model_;
    std::u16string givenText_;
};

// The table of a model with "papersettings_inputtray" (its row limit the
// number of tray entries), cleared; null without the model or that item.
std::unique_ptr<PaperSettingsTable> CreatePaperSettingsTable(CapsModel* model);

}  // namespace capsdb
