// Building a model from the large PSD document of bench/large_psd.h. The
// parts are measured apart: parsing the two documents, the walk that reads
// the item elements, and the whole build.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/large_psd.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_loader.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

// Owns the raw bytes and the two documents parsed from them; the byte fields are declared before
// the documents, so they are filled before Create reads them, and reordering the fields would
// parse empty bytes.
struct BenchDocuments {
    BenchDocuments()
        : modelBytes(test::TextBytes(bench::LargeModelDocument())),
          innerBytes(test::TextBytes(bench::LargeInnerDocument())),
          model(PsdDocument::Create(modelBytes)),
          inner(PsdDocument::Create(innerBytes)) {}

    test::Bytes modelBytes;
    test::Bytes innerBytes;
    std::unique_ptr<PsdDocument> model;
    std::unique_ptr<PsdDocument> inner;
};

// A function-local static, built once on first call and shared by every benchmark here, so the
// setup parse runs before any timed loop.
const BenchDocuments& Documents() {
    static const BenchDocuments documents;
    return documents;
}

void BM_PsdParseDocuments(benchmark::State& state) {
    const BenchDocuments& documents = Documents();
    for (auto _ : state) {
        auto model = PsdDocument::Create(documents.modelBytes);
        auto inner = PsdDocument::Create(documents.innerBytes);
        benchmark::DoNotOptimize(model.get());
        benchmark::DoNotOptimize(inner.get());
    }
    // Only the model document's size is reported, not the inner one's.
    state.counters["model_bytes"] = static_cast<double>(documents.modelBytes.size());
}
BENCHMARK(BM_PsdParseDocuments)->Unit(benchmark::kMillisecond);

void BM_PsdReadItemElements(benchmark::State& state) {
    const BenchDocuments& documents = Documents();
    std::size_t elements = 0;
    for (auto _ : state) {
        // A fresh index each pass, so every iteration times a full Build rather than reusing
        // earlier work.
        PsdItemIndex model;
        model.Build(*documents.model, ModelItemPath(bench::kLargeModelId));
        PsdItemIndex inner;
        inner.Build(*documents.inner, InnerItemPath());
        // Each pass overwrites the count, so the counter shows the last pass's total across both
        // documents.
        elements = model.NodeCount() + inner.NodeCount();
        benchmark::DoNotOptimize(elements);
    }
    state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_PsdReadItemElements)->Unit(benchmark::kMillisecond);

void BM_PsdBuildModel(benchmark::State& state) {
    const BenchDocuments& documents = Documents();
    HostServices services(u"bench");
    std::size_t items = 0;
    for (auto _ : state) {
        auto model = CapsModel::BuildFromPsd(bench::kLargeModelId, *documents.model,
                                             *documents.inner, &services, false, nullptr);
        // Leaving at once keeps the null model from being used; if the first build fails, the
        // items counter stays 0.
        if (!model) {
            state.SkipWithError("no model");
            break;
        }
        items = model->ItemCount();
    }
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_PsdBuildModel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
