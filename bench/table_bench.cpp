// The table features and the page-list reader at 1x, 10x and 100x of a
// realistic size (a page list of 10 pieces, a chapter table of 10 rules, 10
// custom paper sizes, paper settings for 5 trays), beside their floor, the
// record codec's bare parse of the same text. Each also runs on the texts
// that once made the work grow faster than the input: a page piece of line
// breaks without a page, and a field of backslashes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "capsdb/common/record_codec.h"
#include "capsdb/custom/chapter_pages_table.h"
#include "capsdb/custom/custom_paper_size_table.h"
#include "capsdb/custom/page_range_list.h"
#include "capsdb/custom/paper_settings_table.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

namespace capsdb {
namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

constexpr int kTrays = 5;

std::u16string TrayName(int index) { return Wide("tray" + std::to_string(index % kTrays)); }

// Chapter pages switched on, trays tray0 to tray4 for both tray items, a
// paper feature and row limits that let every benchmark size through.
struct TableModel {
    CapsModel model;
    ChapterPagesTable* chapter = nullptr;
    CapsItem* paperSize = nullptr;
    CapsItem* paperSettings = nullptr;
    HostServices services{u"bench"};

    TableModel() {
        test::AddSwitch(model, u"chapterpages", true);
        for (const char16_t* trayItem : {u"chapterpages_inputtray", u"papersettings_inputtray"}) {
            test::PickOneSpec trays;
            trays.name = trayItem;
            trays.rawDefault = u"tray0";
            for (int i = 0; i < kTrays; ++i) trays.entries.push_back(test::EntrySpec{TrayName(i)});
            model.AddItem(test::MakePickOneItem(&model, trays));
        }
        test::PickOneSpec sizes;
        sizes.name = u"documentsize";
        sizes.rawDefault = u"a4";
        sizes.entries = test::Named({u"a4", u"custompapersize1", u"custompapersize2"});
        model.AddItem(test::MakePickOneItem(&model, sizes));
        for (const char16_t* limit : {u"chapterpages_maxentries", u"chapterpages_combinationnumber",
                                      u"custompapersize_maxentries"}) {
            model.AddItem(std::make_unique<StorageItem>(limit, u"feature", u"1000"));
        }
        auto chapterTable = CreateChapterPagesTable(&model);
        auto combinationTable = CreateChapterCombinationTable(&model);
        auto paperSizeTable = CreateCustomPaperSizeTable(u"Model", &services, &model);
        auto paperSettingsTable = CreatePaperSettingsTable(&model);
        chapter = chapterTable.get();
        paperSize = paperSizeTable.get();
        paperSettings = paperSettingsTable.get();
        model.AddItem(std::move(chapterTable));
        model.AddItem(std::move(combinationTable));
        model.AddItem(std::move(paperSizeTable));
        model.AddItem(std::move(paperSettingsTable));
    }
};

TableModel& Model() {
    static TableModel model;
    return model;
}

// Pieces such as "1", " 3 - 5": single pages and short ranges, none
// overlapping.
std::u16string PageList(int pieces) {
    std::string text;
    for (int i = 0; i < pieces; ++i) {
        if (i != 0) text.append(",");
        if (i % 2 == 0) {
            text.append(std::to_string(i * 10 + 1));
        } else {
            text.append(" ").append(std::to_string(i * 10 + 2));
            text.append(" - ").append(std::to_string(i * 10 + 5));
        }
    }
    return Wide(text);
}

std::u16string ChapterRows(int rows) {
    RecordList list;
    static const char16_t* const kModes[] = {u"oneside", u"bothsides", u"leaveblank", u"multipages"};
    for (int i = 0; i < rows; ++i) {
        list.push_back({Wide(std::to_string(i + 1)), kModes[i % 4], TrayName(i)});
    }
    return JoinRecordList(list);
}

std::u16string PaperSizeRows(int rows) {
    RecordList list;
    for (int i = 0; i < rows; ++i) {
        list.push_back({Wide("Size" + std::to_string(i)), i % 2 ? u"inch" : u"mm", u"8500", u"11000",
                        u"2100", u"2970"});
    }
    return JoinRecordList(list);
}

std::u16string PaperSettingsRows(int rows) {
    RecordList list;
    static const char16_t* const kSizes[] = {u"a3", u"a4", u"a5", u"b4", u"b5", u"letter"};
    for (int i = 0; i < rows; ++i) list.push_back({TrayName(i), kSizes[i % 6]});
    return JoinRecordList(list);
}

// The sizes: 1x, 10x and 100x of the realistic one.
void Scales(benchmark::internal::Benchmark* bench, int realistic) {
    for (int scale : {1, 10, 100}) bench->Arg(realistic * scale);
}

template <typename Make>
void RecordCodecFloor(benchmark::State& state, Make make) {
    const std::u16string text = make(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(ParseRecordList(text));
    state.SetComplexityN(state.range(0));
}

void BM_PageList(benchmark::State& state) {
    const std::u16string text = PageList(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(PageRangeList(text).GetFlags());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PageList)->Apply([](auto* b) { Scales(b, 10); })->Complexity();

// One piece: line breaks, then a text that is no page.
void BM_PageListLineBreaks(benchmark::State& state) {
    std::u16string text(static_cast<std::size_t>(state.range(0)), u'\n');
    text += u"x";
    for (auto _ : state) benchmark::DoNotOptimize(PageRangeList(text).GetFlags());
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PageListLineBreaks)->Apply([](auto* b) { Scales(b, 100); })->Complexity();

// A set, then a read, which checks the stored rows again.
void BM_ChapterPagesSetAndRead(benchmark::State& state) {
    const std::u16string text = ChapterRows(static_cast<int>(state.range(0)));
    CapsItem* chapter = Model().chapter;
    for (auto _ : state) {
        chapter->SetCurrentValue(text, 0);
        benchmark::DoNotOptimize(chapter->GetCurrentValue());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ChapterPagesSetAndRead)->Apply([](auto* b) { Scales(b, 10); })->Complexity();

void BM_ChapterPagesFloor(benchmark::State& state) { RecordCodecFloor(state, ChapterRows); }
BENCHMARK(BM_ChapterPagesFloor)->Apply([](auto* b) { Scales(b, 10); })->Complexity();

void BM_CustomPaperSizeSet(benchmark::State& state) {
    const std::u16string text = PaperSizeRows(static_cast<int>(state.range(0)));
    CapsItem* paperSize = Model().paperSize;
    for (auto _ : state) benchmark::DoNotOptimize(paperSize->SetCurrentValue(text, 0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CustomPaperSizeSet)->Apply([](auto* b) { Scales(b, 10); })->Complexity();

void BM_CustomPaperSizeFloor(benchmark::State& state) { RecordCodecFloor(state, PaperSizeRows); }
BENCHMARK(BM_CustomPaperSizeFloor)->Apply([](auto* b) { Scales(b, 10); })->Complexity();

// A paper size field of backslashes, in units.
void BM_CustomPaperSizeBackslashes(benchmark::State& state) {
    std::u16string text(static_cast<std::size_t>(state.range(0)), u'\\');
    text += u":mm:8500:11000:2100:2970;";
    CapsItem* paperSize = Model().paperSize;
    for (auto _ : state) benchmark::DoNotOptimize(paperSize->SetCurrentValue(text, 0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CustomPaperSizeBackslashes)->Apply([](auto* b) { Scales(b, 100); })->Complexity();

void BM_PaperSettingsSetAndRead(benchmark::State& state) {
    const std::u16string text = PaperSettingsRows(static_cast<int>(state.range(0)));
    CapsItem* paperSettings = Model().paperSettings;
    for (auto _ : state) {
        paperSettings->SetCurrentValue(text, 0);
        benchmark::DoNotOptimize(paperSettings->GetCurrentValue());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PaperSettingsSetAndRead)->Apply([](auto* b) { Scales(b, 5); })->Complexity();

void BM_PaperSettingsFloor(benchmark::State& state) { RecordCodecFloor(state, PaperSettingsRows); }
BENCHMARK(BM_PaperSettingsFloor)->Apply([](auto* b) { Scales(b, 5); })->Complexity();

}  // namespace
}  // namespace capsdb
