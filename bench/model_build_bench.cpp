// Building the large model of bench/large_psd.h from each of its three
// sources through BuildModel: the PSD documents, the precompiled member of an
// exported package, and the compiled model the host keeps; the build from the
// documents also beside the bare parse of those documents. The model
// archive's two halves on the same model are measured apart.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

#include "bench/large_psd.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/precompiled_export.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_document.h"
#include "tests/support/fake_host.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

const std::u16string kCacheValue(kSerializedModelValueName,
                                 kSerializedModelValueName + sizeof kSerializedModelValueName - 1);

// The large package and its precompiled export in a scratch folder, each
// opened as a store over one fake host. The export is made when a benchmark
// first asks for it, so that a run of the document benchmarks alone (as a
// memory profile of a cold build takes it) makes no other model.
struct LargeStores {
    LargeStores() {
        if (!bench::LargePackage().WriteTo(folder.Path() / "large.psz")) return;
        documents =
            PsdStore::Create(&services, HostStorage(&callbacks), folder.File("large.psz"), u"");
    }

    PsdStore* Precompiled() {
        if (!precompiled && documents &&
            ExportPrecompiled(*documents, folder.File("precompiled.psz"), false)) {
            precompiled = PsdStore::Create(&services, HostStorage(&callbacks),
                                           folder.File("precompiled.psz"), u"");
        }
        return precompiled.get();
    }

    test::ScratchFolder folder;
    test::FakeHost host;
    HostCallbacks callbacks = host.Callbacks();
    HostServices services{u"bench"};
    std::unique_ptr<PsdStore> documents;    // scanned package: PSD documents only
    std::unique_ptr<PsdStore> precompiled;  // exported package with its model list
};

LargeStores& Stores() {
    static LargeStores stores;
    return stores;
}

enum class Source { Documents, Precompiled, Cache };

// Checks that `source` is what BuildModel will take, so that a failing
// source cannot pass for a fast one by falling through to the next.
bool SourceAnswers(LargeStores& stores, Source source) {
    ModelIdentity identity;
    switch (source) {
        case Source::Documents: {
            const ModelListRow* row =
                stores.documents ? stores.documents->FindModel(bench::kLargeModelId) : nullptr;
            return row != nullptr && row->entry.precompiledMember.empty();
        }
        case Source::Precompiled:
            return stores.Precompiled() &&
                   LoadPrecompiled(*stores.precompiled, bench::kLargeModelId, identity);
        case Source::Cache:
            return stores.Precompiled() && BuildModel(*stores.precompiled, bench::kLargeModelId) &&
                   LoadFromCache(*stores.precompiled, bench::kLargeModelId, identity);
    }
    return false;
}

void BuildFrom(benchmark::State& state, Source source) {
    LargeStores& stores = Stores();
    if (!SourceAnswers(stores, source)) {
        state.SkipWithError("source gives no model");
        return;
    }
    PsdStore& store = source == Source::Documents ? *stores.documents : *stores.precompiled;
    std::size_t items = 0;
    for (auto _ : state) {
        // Without a cached model the build also writes one back, as it does
        // for the host.
        if (source != Source::Cache) stores.host.RemoveValue(kCacheValue);
        auto model = BuildModel(store, bench::kLargeModelId);
        if (!model) {
            state.SkipWithError("no model");
            break;
        }
        items = model->ItemCount();
    }
    state.counters["items"] = static_cast<double>(items);
}

void BM_BuildModelFromDocuments(benchmark::State& state) { BuildFrom(state, Source::Documents); }
void BM_BuildModelFromPrecompiled(benchmark::State& state) {
    BuildFrom(state, Source::Precompiled);
}
void BM_BuildModelFromCache(benchmark::State& state) { BuildFrom(state, Source::Cache); }
BENCHMARK(BM_BuildModelFromDocuments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildModelFromPrecompiled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildModelFromCache)->Unit(benchmark::kMillisecond);

// The allocator's default limit of the small blocks it keeps unmerged.
constexpr int kSmallBlockLimit = 64 * sizeof(std::size_t) / 4;

// The floor of a build from the documents: both parsed and freed again.
// Kept out of line so that an instruction profile can be limited to it
// (callgrind --toggle-collect='*ParseBenchDocuments*').
[[gnu::noinline]] bool ParseBenchDocuments(const test::Bytes& modelBytes,
                                           const test::Bytes& innerBytes) {
    bool parsed = false;
    {
        auto model = XmlDocument::CreateFromMemory(modelBytes);
        auto inner = XmlDocument::CreateFromMemory(innerBytes);
        parsed = model != nullptr && inner != nullptr;
    }
    // Freeing the trees leaves their many small blocks unmerged; the
    // allocator merges them at the next large request, which would be the
    // build's first. That work belongs to the free: setting the small-block
    // limit (to its default) makes the allocator merge them here.
    mallopt(M_MXFAST, kSmallBlockLimit);
    return parsed;
}

// A cold build from the documents beside its floor, libxml2's bare parse of
// the same two documents, both timed in every iteration so that their ratio
// comes from one run under the same load.
void BM_BuildModelAgainstParse(benchmark::State& state) {
    LargeStores& stores = Stores();
    if (!SourceAnswers(stores, Source::Documents)) {
        state.SkipWithError("source gives no model");
        return;
    }
    const test::Bytes modelBytes = test::TextBytes(bench::LargeModelDocument());
    const test::Bytes innerBytes = test::TextBytes(bench::LargeInnerDocument());
    using Clock = std::chrono::steady_clock;
    Clock::duration build{};
    Clock::duration parse{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!ParseBenchDocuments(modelBytes, innerBytes)) {
            state.SkipWithError("documents do not parse");
            break;
        }
        const Clock::time_point parsed = Clock::now();
        stores.host.RemoveValue(kCacheValue);
        auto model = BuildModel(*stores.documents, bench::kLargeModelId);
        const Clock::time_point built = Clock::now();
        if (!model) {
            state.SkipWithError("no model");
            break;
        }
        parse += parsed - start;
        build += built - parsed;
    }
    const auto milliseconds = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    const double iterations =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["build_ms"] = milliseconds(build) / iterations;
    state.counters["parse_ms"] = milliseconds(parse) / iterations;
    state.counters["build_per_parse"] =
        parse.count() > 0 ? static_cast<double>(build.count()) / static_cast<double>(parse.count())
                          : 0.0;
}
BENCHMARK(BM_BuildModelAgainstParse)->Unit(benchmark::kMillisecond);

// The large model as built from its documents, for the archive benchmarks.
std::unique_ptr<CapsModel> LargeModel() {
    LargeStores& stores = Stores();
    if (!stores.documents) return nullptr;
    stores.host.RemoveValue(kCacheValue);
    return BuildModel(*stores.documents, bench::kLargeModelId);
}

void BM_WriteModelArchive(benchmark::State& state) {
    auto model = LargeModel();
    if (!model) {
        state.SkipWithError("no model");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        BinaryArchive archive;
        WriteModelArchive(*model, &archive);
        bytes = archive.Data().size();
        benchmark::DoNotOptimize(archive.Data().data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_WriteModelArchive)->Unit(benchmark::kMillisecond);

void BM_ReadModelArchive(benchmark::State& state) {
    auto model = LargeModel();
    if (!model) {
        state.SkipWithError("no model");
        return;
    }
    BinaryArchive written;
    WriteModelArchive(*model, &written);
    const std::vector<std::uint8_t> packed = written.GetPacked();
    for (auto _ : state) {
        BinaryArchive archive;
        archive.LoadPacked(packed);
        auto read = ReadModelArchive(&archive, &Stores().services);
        benchmark::DoNotOptimize(read.get());
    }
    state.counters["packed_bytes"] = static_cast<double>(packed.size());
}
BENCHMARK(BM_ReadModelArchive)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
