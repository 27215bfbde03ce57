// The model cache's two halves on a large synthetic model (1,000 pick-one
// items of 8 entries, each item and entry with a rule), and a whole build
// from the host cache against one from the PSD documents.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/api/host_services.h"
#include "capsdb/api/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

constexpr int kItems = 1000;
constexpr int kEntries = 8;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

RuleList OneRule(CapsModel* model, int index) {
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(
        model, Wide("item_" + std::to_string((index * 7) % kItems)), u"==", u"e3"));
    RuleList rules;
    rules.push_back(std::make_unique<ConstraintRule>(model, nullptr, XmlAttributeValue(u"e0"),
                                                     XmlAttributeValue(), std::move(conditions)));
    return rules;
}

std::unique_ptr<CapsModel> LargeModel() {
    auto model = std::make_unique<CapsModel>();
    for (int i = 0; i < kItems; ++i) {
        PickOneEntryList entries;
        for (int e = 0; e < kEntries; ++e) {
            entries.push_back(std::make_unique<PickOneEntry>(
                Wide("e" + std::to_string(e)), std::vector<std::int32_t>{e},
                std::vector<std::int32_t>{}, std::vector<std::u16string>{},
                std::vector<OptionAttribute>{}, EntryDataValueList{}, OneRule(model.get(), i + e)));
        }
        model->AddItem(std::make_unique<PickOneItem>(
            Wide("item_" + std::to_string(i)), u"feature", u"e0", false, i % 50,
            std::vector<DataInfoEntry>{}, OneRule(model.get(), i), std::move(entries)));
    }
    return model;
}

void BM_WriteModelArchive(benchmark::State& state) {
    auto model = LargeModel();
    for (auto _ : state) {
        BinaryArchive archive;
        WriteModelArchive(*model, &archive);
        benchmark::DoNotOptimize(archive.Data().data());
    }
}
BENCHMARK(BM_WriteModelArchive)->Unit(benchmark::kMillisecond);

void BM_ReadModelArchive(benchmark::State& state) {
    auto model = LargeModel();
    BinaryArchive written;
    WriteModelArchive(*model, &written);
    const std::vector<std::uint8_t> packed = written.GetPacked();
    for (auto _ : state) {
        BinaryArchive archive;
        archive.LoadPacked(packed);
        auto read = ReadModelArchive(&archive, nullptr);
        benchmark::DoNotOptimize(read.get());
    }
}
BENCHMARK(BM_ReadModelArchive)->Unit(benchmark::kMillisecond);

// A whole build over the standard test packages: from the documents (the
// cache emptied before every build) or from the cache that a first build
// left behind.
void BuildFromStandardPackages(benchmark::State& state, bool fromCache) {
    test::ScratchFolder folder;
    if (!test::MainPackage().WriteTo(folder.Path() / "capsdb.psz")) {
        state.SkipWithError("package not written");
        return;
    }
    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    HostServices services(u"bench");
    auto store = PsdStore::Create(&services, HostStorage(&callbacks), folder.File("capsdb.psz"), u"");
    if (!store || !BuildModel(*store, u"Sample P10")) {
        state.SkipWithError("no model");
        return;
    }
    for (auto _ : state) {
        if (!fromCache)
            host.RemoveValue(u"CDB_SERIALIZEDPSD");
        auto model = BuildModel(*store, u"Sample P10");
        benchmark::DoNotOptimize(model.get());
    }
}
void BM_BuildModelFromDocuments(benchmark::State& state) { BuildFromStandardPackages(state, false); }
void BM_BuildModelFromCache(benchmark::State& state) { BuildFromStandardPackages(state, true); }
BENCHMARK(BM_BuildModelFromDocuments)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildModelFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace capsdb
