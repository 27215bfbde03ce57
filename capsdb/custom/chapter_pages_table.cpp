#include "capsdb/custom/chapter_pages_table.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/common/item_keys.h"
#include "capsdb/common/number_text.h"
#include "capsdb/common/version_compare.h"
#include "capsdb/custom/page_range_list.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/range_item.h"

namespace capsdb {
namespace {

constexpr char16_t kFeatureCategory[] = u"feature";
// The row limit of either table when its model names none.
constexpr std::int32_t kDefaultRowLimit = 100;

// Field positions of a chapter row.
constexpr std::size_t kPageField = 0;
constexpr std::size_t kModeField = 1;
constexpr std::size_t kTrayField = 2;

std::u16string Key(std::u16string_view key) { return std::u16string(key); }

// The decimal integer at the start of the item's value, or the default
// when the model has no such item.
std::int32_t ReadRowLimit(CapsModel& model, std::u16string_view itemName) {
    CapsItem* item = model.FindItem(itemName);
    if (item == nullptr) return kDefaultRowLimit;
    return ReadRangeNumber(item->GetCurrentValue()).value_or(0);
}

TableLimitList OneLimit(std::int32_t maximumRows) {
    TableLimitList limits;
    limits.push_back(std::make_unique<TableLimit>(maximumRows, RuleList()));
    return limits;
}

// Holds while chapter pages are not switched on.
RuleList ChapterPagesOffRule(CapsModel& model) {
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(
        &model, Key(keys::kChapterPages), Key(keys::kNotEqualOperator), Key(keys::kOn)));
    RuleList rules;
    rules.push_back(std::make_unique<ConstraintRule>(&model, nullptr, XmlAttributeValue(),
                                                     XmlAttributeValue(), std::move(conditions)));
    return rules;
}

PickOneItem* FindPickOneItem(CapsModel& model, std::u16string_view name) {
    CapsItem* item = model.FindItem(name);
    return item != nullptr ? dynamic_cast<PickOneItem*>(item->GetBaseItem()) : nullptr;
}

// The highest page that a rule may name: the value of
// "chapterpages_maxpage" as an unsigned decimal number. None without that
// item, and none when its value is no such number, so that a damaged value
// never turns every read of the table into an error.
std::optional<std::uint32_t> ReadMaximumPage(CapsModel& model) {
    CapsItem* item = model.FindItem(keys::kChapterPagesMaxPage);
    if (item == nullptr) return std::nullopt;
    std::uint32_t page = 0;
    if (!ReadUnsignedDecimal(item->GetCurrentValue(), page)) return std::nullopt;
    return page;
}

// The units of the decimal texts of the pages first to last.
std::uint64_t PageTextUnits(std::uint32_t first, std::uint32_t last) {
    std::uint64_t units = 0;
    std::uint64_t digits = 1;
    for (std::uint64_t low = 1; low <= last; low *= 10, ++digits) {
        const std::uint64_t from = std::max<std::uint64_t>(first, low);
        const std::uint64_t to = std::min<std::uint64_t>(last, low * 10 - 1);
        if (from <= to) units += (to - from + 1) * digits;
    }
    return units;
}

// The units a row takes in a table text, its page field aside.
std::uint64_t RowUnitsBesidesPages(const RecordFields& row) {
    return EscapeRecordField(row[kModeField]).size() + EscapeRecordField(row[kTrayField]).size() +
           3;
}

bool IsSided(const std::u16string& mode) {
    return mode == keys::kOneSide || mode == keys::kBothSides;
}

}  // namespace

// ---- ChapterPagesTable -------------------------------------------------------

ChapterPagesTable::ChapterPagesTable(CapsModel& model, std::int32_t maximumRows)
    : TableItem(Key(keys::kChapterPagesSetting), kFeatureCategory, u"", false, {},
                ChapterPagesOffRule(model),
                {Key(keys::kChapterPagesPageNumber), Key(keys::kChapterPagesPrintMode),
                 Key(keys::kChapterPagesInputTray)},
                OneLimit(maximumRows)),
      model_(model) {}

ChapterPagesTable::~ChapterPagesTable() = default;

const std::u16string& ChapterPagesTable::GetCurrentValue() {
    if (!SetTableText(currentValue_, 0)) ClearValue();
    return currentValue_;
}

std::shared_ptr<ItemInfo> ChapterPagesTable::GetItemInfo() {
    if (!SetTableText(currentValue_, 0)) ClearValue();
    return TableItem::GetItemInfo();
}

bool ChapterPagesTable::TrayRefuses(PickOneEntry& tray, const std::u16string& printMode) {
    const std::shared_ptr<EntryInfo> info = tray.GetFullInfo();
    for (const auto& rule : info->constraints) {
        bool holds = true;
        for (const auto& declared : rule->conditions) {
            ConstraintCondition condition(&model_, declared->itemName, declared->op,
                                          declared->value);
            // A condition on the print mode is tested against the row's own
            // mode, not against the model's current one.
            const bool met = declared->itemName == keys::kChapterPagesPrintMode
                                 ? condition.Matches(printMode)
                                 : condition.Evaluate();
            if (!met) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

RecordList ChapterPagesTable::KeepServedRows(const RecordList& rows) {
    RecordList kept;
    PickOneItem* trays = FindPickOneItem(model_, keys::kChapterPagesInputTray);
    if (trays == nullptr) return kept;
    // The first entry of each name.
    std::map<std::u16string, PickOneEntry*> entries;
    for (PickOneEntry* entry : trays->GetEntries()) entries.emplace(entry->GetName(), entry);
    // Nothing a tray's rules read changes during one set: each tray and
    // print mode is tested once.
    std::map<std::pair<PickOneEntry*, std::u16string_view>, bool> refusals;
    for (const RecordFields& row : rows) {
        if (row[kModeField] == keys::kLeadChapterPage) {
            kept.push_back({row[kPageField], row[kModeField], std::u16string()});
            continue;
        }
        const auto entry = entries.find(row[kTrayField]);
        if (entry == entries.end()) continue;
        const auto [refusal, added] =
            refusals.try_emplace({entry->second, row[kModeField]}, false);
        if (added) refusal->second = TrayRefuses(*entry->second, row[kModeField]);
        if (refusal->second) continue;
        kept.push_back(row);
    }
    return kept;
}

bool ChapterPagesTable::SetTableText(std::u16string text, std::int32_t force) {
    if (force == 1) {
        NoteStateChange();
        currentValue_ = std::move(text);
        return true;
    }
    RecordList rows;
    // A text with a row of another field count counts as one without rows.
    ParseTableText(text, rows, columnNames_.size());
    const std::optional<std::uint32_t> maximumPage = ReadMaximumPage(model_);

    // Every row's first range, and the number of rows they expand to, known
    // before a row is made: a range beyond the maximum page refuses the text
    // and, with force 0, so does an expansion beyond the row limit.
    struct Planned {
        const RecordFields* row;
        PageRangeList::PagePair pages;
        bool asWritten;
    };
    const RecordList served = KeepServedRows(rows);
    std::vector<Planned> plan;
    std::uint64_t expandedRows = 0;
    std::uint64_t expandedUnits = 0;
    for (const RecordFields& row : served) {
        const PageRangeList pages(row[kPageField]);
        if (pages.IsEmpty()) continue;
        const PageRangeList::PagePair first = pages.GetPairs().front();
        if (maximumPage && first.second > *maximumPage) return false;
        const bool asWritten = row[kModeField] == keys::kMultiPages;
        const std::uint64_t count = asWritten ? 1 : std::uint64_t{first.second} - first.first + 1;
        expandedRows += count;
        expandedUnits += count * RowUnitsBesidesPages(row) +
                         (asWritten ? EscapeRecordField(row[kPageField]).size()
                                    : PageTextUnits(first.first, first.second));
        plan.push_back({&row, first, asWritten});
    }
    if (force == 0 && !AcceptsRowCount(expandedRows)) return false;

    // An expansion too large to make is one that failed: no row stays.
    RecordList expanded;
    if (expandedRows <= kMaxExpandedChapterRows && expandedUnits <= kMaxExpandedChapterUnits) {
        expanded.reserve(expandedRows);
        for (const Planned& planned : plan) {
            const RecordFields& row = *planned.row;
            if (planned.asWritten) {
                expanded.push_back(row);
                continue;
            }
            for (std::uint64_t page = planned.pages.first; page <= planned.pages.second; ++page) {
                expanded.push_back({UnsignedToText(static_cast<std::uint32_t>(page)),
                                    row[kModeField], row[kTrayField]});
            }
        }
    }

    if (CapsItem* combination = model_.FindItem(keys::kChapterPagesCombination)) {
        RecordList pairs;
        pairs.reserve(expanded.size());
        for (const RecordFields& row : expanded)
            pairs.push_back({row[kModeField], row[kTrayField]});
        if (!combination->SetCurrentValue(JoinRecordList(pairs), force)) return false;
    }
    return TableItem::SetTableText(JoinRecordList(expanded), force);
}

// ---- ChapterCombinationTable -------------------------------------------------

ChapterCombinationTable::ChapterCombinationTable(std::int32_t maximumRows)
    : TableItem(Key(keys::kChapterPagesCombination), kFeatureCategory, u"", true, {}, {},
                {Key(keys::kChapterPagesPrintMode), Key(keys::kChapterPagesInputTray)},
                OneLimit(maximumRows)) {}

ChapterCombinationTable::~ChapterCombinationTable() = default;

bool ChapterCombinationTable::SetTableText(std::u16string text, std::int32_t force) {
    RecordList rows;
    if (!ParseTableText(text, rows, columnNames_.size())) return false;
    constexpr std::size_t kMode = 0;
    constexpr std::size_t kTray = 1;
    RecordList merged;
    std::set<RecordFields> present;
    // Per tray: the position of its "leaveblank" row, and whether it has a
    // one-sided or two-sided row (then it never gets a "leaveblank" row).
    std::map<std::u16string, std::size_t> leaveBlankAt;
    std::set<std::u16string> sidedTrays;
    for (RecordFields& row : rows) {
        const std::u16string& mode = row[kMode];
        const std::u16string& tray = row[kTray];
        if (mode == keys::kLeadChapterPage || present.count(row) != 0) continue;
        if (mode == keys::kLeaveBlank && sidedTrays.count(tray) != 0) continue;
        if (IsSided(mode)) {
            sidedTrays.insert(tray);
            const auto blank = leaveBlankAt.find(tray);
            if (blank != leaveBlankAt.end()) {
                RecordFields& earlier = merged[blank->second];
                present.erase(earlier);
                earlier[kMode] = mode;
                present.insert(earlier);
                leaveBlankAt.erase(blank);
                continue;
            }
        }
        if (mode == keys::kLeaveBlank) leaveBlankAt.emplace(tray, merged.size());
        present.insert(row);
        merged.push_back(std::move(row));
    }
    if (force == 0 && !ValidateRows(merged)) return false;
    NoteStateChange();
    currentValue_ = JoinRecordList(merged);
    return true;
}

// ---- Creation ----------------------------------------------------------------

std::unique_ptr<ChapterPagesTable> CreateChapterPagesTable(CapsModel* model) {
    if (model == nullptr || model->FindItem(keys::kChapterPages) == nullptr) return nullptr;
    return std::make_unique<ChapterPagesTable>(*model,
                                               ReadRowLimit(*model, keys::kChapterPagesMaxEntries));
}

std::unique_ptr<ChapterCombinationTable> CreateChapterCombinationTable(CapsModel* model) {
    if (model == nullptr || model->FindItem(keys::kChapterPages) == nullptr) return nullptr;
    return std::make_unique<ChapterCombinationTable>(
        ReadRowLimit(*model, keys::kChapterPagesCombinationNumber));
}

}  // namespace capsdb
