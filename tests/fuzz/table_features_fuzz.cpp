// Reads arbitrary UTF-16 text as a page list and gives it to the chapter
// table, the combination table, the custom paper size table and the paper
// settings table of one small model, with a force chosen by the first byte;
// then reads every table back. Checks the page list's invariants.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "capsdb/custom/chapter_pages_table.h"
#include "capsdb/custom/custom_paper_size_table.h"
#include "capsdb/custom/page_range_list.h"
#include "capsdb/custom/paper_settings_table.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace {

using namespace capsdb;

// The model lives here with raw pointers to its four table items; the pointers are taken from the
// unique_ptrs before ownership moves into the model, and a move leaves the object's address
// unchanged, so they stay valid for as long as the model does.
struct Tables {
    CapsModel model;
    ChapterPagesTable* chapter = nullptr;
    CapsItem* combination = nullptr;
    CapsItem* paperSize = nullptr;
    CapsItem* paperSettings = nullptr;

    // The switches, the two tray pick-ones, the document size, the storage items and the range
    // item are all added before any table is created, and a factory that returns null aborts, so
    // every later call can use the four pointers without a check.
    Tables() {
        test::AddSwitch(model, u"chapterpages", true);
        test::AddSwitch(model, u"noB", true);
        // Both tray items get the same three entries: A has no condition, B carries a condition on
        // noB and C one on chapterpages_printmode.
        for (const char16_t* trayItem : {u"chapterpages_inputtray", u"papersettings_inputtray"}) {
            test::PickOneSpec trays;
            trays.name = trayItem;
            trays.rawDefault = u"A";
            trays.entries = {
                test::EntrySpec{u"A"},
                test::EntrySpec{u"B", false, {test::WhenItemIs(u"noB", u"on")}},
                test::EntrySpec{
                    u"C", false, {test::WhenItemIs(u"chapterpages_printmode", u"bothsides")}}};
            model.AddItem(test::MakePickOneItem(&model, trays));
        }
        test::PickOneSpec sizes;
        sizes.name = u"documentsize";
        sizes.rawDefault = u"a4";
        sizes.entries = test::Named({u"a4", u"custompapersize1", u"custompapersize2"});
        model.AddItem(test::MakePickOneItem(&model, sizes));
        // The maximum page keeps every expansion small.
        model.AddItem(std::make_unique<StorageItem>(u"chapterpages_maxpage", u"feature", u"200"));
        model.AddItem(
            std::make_unique<StorageItem>(u"custompapersize_maxentries", u"feature", u"4"));
        model.AddItem(std::make_unique<RangeItem>(u"custompapersize_width_mm_register", u"feature",
                                                  u"2100", false, 0, std::vector<DataInfoEntry>{},
                                                  RuleList{}, 500, 5000, 1, 1));
        auto chapterTable = CreateChapterPagesTable(&model);
        auto combinationTable = CreateChapterCombinationTable(&model);
        // Services without a host: no setting texts.
        const HostServices services(u"fuzz");
        auto paperSizeTable = CreateCustomPaperSizeTable(u"Model", &services, &model);
        auto paperSettingsTable = CreatePaperSettingsTable(&model);
        if (!chapterTable || !combinationTable || !paperSizeTable || !paperSettingsTable)
            std::abort();
        chapter = chapterTable.get();
        combination = combinationTable.get();
        paperSize = paperSizeTable.get();
        paperSettings = paperSettingsTable.get();
        model.AddItem(std::move(chapterTable));
        model.AddItem(std::move(combinationTable));
        model.AddItem(std::move(paperSizeTable));
        model.AddItem(std::move(paperSettingsTable));
    }
};

// The pairs must be ascending and disjoint, each within the list's minimum and maximum:
// (1,3),(5,9) passes, while (1,3),(3,4) aborts because 3 is not above the previous last 3.
void CheckPageList(const std::u16string& text) {
    const PageRangeList list(text);
    // Any flag value above 7 aborts.
    if (list.GetFlags() > 7) std::abort();
    if ((list.GetFlags() & kPageListMalformed) && !list.IsEmpty()) {
        // A malformed piece clears the list; an unconvertible number cannot
        // occur with nine digits.
        std::abort();
    }
    // A previous last of 0 means no pair has been seen yet, so the first pair is only checked
    // against its own bounds.
    std::uint32_t previousLast = 0;
    for (const auto& [first, last] : list.GetPairs()) {
        if (first > last || first < list.GetMinimum() || last > list.GetMaximum()) std::abort();
        if (previousLast != 0 && first <= previousLast) std::abort();
        previousLast = last;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Static, so the model and its tables are built once per process, and each input's values are
    // set over what earlier inputs left.
    static Tables tables;
    if (size == 0) return 0;
    // The first byte chooses the force and the rest are read as little-endian UTF-16 units: with
    // bytes 7, 0x41, 0x00, 0x42, the force is 1, the text is one unit 0x0041, and the odd last
    // byte is dropped.
    const std::int32_t force = data[0] % 3;
    std::u16string text;
    for (std::size_t i = 1; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    CheckPageList(text);
    // Every table gets the same text and force; the values read afterwards are discarded, since
    // the run only has to finish without aborting.
    tables.chapter->SetCurrentValue(text, force);
    tables.combination->SetCurrentValue(text, force);
    tables.paperSize->SetCurrentValue(text, force);
    tables.paperSettings->SetCurrentValue(text, force);
    tables.chapter->GetCurrentValue();
    tables.chapter->GetItemInfo();
    tables.paperSettings->GetCurrentValue();
    tables.paperSize->GetItemInfo();
    return 0;
}
