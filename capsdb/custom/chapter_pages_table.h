#pragma once
// The chapter-page tables that the module adds to a model with chapter
// pages: "chapterpages_setting", the page rules (pages, print mode, input
// tray), and the hidden "chapterpages_combination", the distinct pairs of
// print mode and tray that the rules use.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/common/record_codec.h"
#include "capsdb/model/table_item.h"

namespace capsdb {

class CapsModel;
class PickOneEntry;

// Page rules that would expand to more rows than a table text may hold
// (kMaxTableRows), or to a longer text (kMaxTableTextUnits), are not
// expanded: such a text is treated as one whose expansion failed, which keeps
// no rows. So the combination table is never given a text beyond the
// ceilings.
inline constexpr std::uint64_t kMaxExpandedChapterRows = kMaxTableRows;
inline constexpr std::uint64_t kMaxExpandedChapterUnits = kMaxTableTextUnits;

class ChapterPagesTable : public TableItem {
public:
    // Columns page number, print mode, input tray; one limit of
    // `maximumRows`; a rule that holds while "chapterpages" is not "on".
    // `model` holds the table and is not owned.
    ChapterPagesTable(CapsModel& model, std::int32_t maximumRows);
    ~ChapterPagesTable() override;

    // The stored text after it is checked and rewritten by SetTableText
    // with force 0 (the combination table follows); "" when that fails.
    const std::u16string& GetCurrentValue() override;
    // The same check, then the table's item info.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // Force 1 stores the text as given. Otherwise rows without a usable tray
    // or a valid page list are dropped, rows other than "multipages" become
    // one row per page of their first range, a page beyond
    // "chapterpages_maxpage" refuses the text, and the combination table is
    // set from the rows before the table stores them (force 0 also applies
    // the row limit). A refused text changes neither table.
    bool SetTableText(std::u16string text, std::int32_t force) override;

private:
    // Drops the rows whose tray cannot serve their print mode.
    RecordList KeepServedRows(const RecordList& rows);
    // Whether some rule of the tray entry holds for a row of this print mode.
    bool TrayRefuses(PickOneEntry& tray, const std::u16string& printMode);

    CapsModel& model_;
};

class ChapterCombinationTable : public TableItem {
public:
    // Hidden; columns print mode, input tray; one limit of `maximumRows`.
    explicit ChapterCombinationTable(std::int32_t maximumRows);
    ~ChapterCombinationTable() override;

    // Merges the rows: "leadchapterpage" and repeated pairs are dropped, a
    // "leaveblank" row gives way to a one-sided or two-sided row of its tray.
    // A text with rows of another field count is refused; force 0 applies
    // the row limit to the merged rows.
    bool SetTableText(std::u16string text, std::int32_t force) override;
};

// The chapter table of a model that has "chapterpages", its row limit read
// from "chapterpages_maxentries" (100 without it); null otherwise.
std::unique_ptr<ChapterPagesTable> CreateChapterPagesTable(CapsModel* model);
// The combination table of a model that has "chapterpages", its row limit
// read from "chapterpages_combinationnumber" (100 without it); null
// otherwise.
std::unique_ptr<ChapterCombinationTable> CreateChapterCombinationTable(CapsModel* model);

}  // namespace capsdb
