// What an inflated byte costs beside a parsed one, the measure the package
// share's rate per stored byte is set from (creation_budget.cpp):
//  - the largest member within the ceilings that inflates fastest per
//    stored byte: 16 MiB (kMaxXmlInputBytes) of one repeated element,
//    deflated to some 16 KB, read into the reader's kept buffer;
//  - the benchmark's large model document, deflated, read the same way;
//  - that document parsed as a model document is (PsdDocument::Create), the
//    cost of a parsed byte of a real document.
// Each prints "ns_per_byte" of inflated (or parsed) bytes and, for the
// members, "ns_per_stored_byte".
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/large_psd.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

void InflateMember(benchmark::State& state, const std::string& text) {
    test::ScratchFolder folder;
    test::PsdPackageBuilder builder;
    builder.AddText(u"m.psd", text);
    if (!builder.WriteTo(folder.Path() / "p.psz")) {
        state.SkipWithError("no package");
        return;
    }
    const std::unique_ptr<ZipArchiveReader> reader = ZipArchiveReader::Create(folder.File("p.psz"));
    const std::uint64_t stored = reader->StoredSize(u"m.psd");
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<std::uint8_t>* read =
            reader->ReadEntryBuffered(u"m.psd", kMaxXmlInputBytes);
        bytes = read != nullptr ? read->size() : 0;
        benchmark::DoNotOptimize(read);
    }
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["ratio"] = stored != 0 ? static_cast<double>(bytes) / stored : 0;
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(bytes) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["ns_per_stored_byte"] = benchmark::Counter(
        static_cast<double>(stored) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_InflateLargestBomb(benchmark::State& state) { InflateMember(state, bench::InflationBomb()); }

void BM_InflateRealDocument(benchmark::State& state) {
    InflateMember(state, bench::LargeModelDocument());
}

void BM_ParseRealDocument(benchmark::State& state) {
    const std::string text = bench::LargeModelDocument();
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        auto document = PsdDocument::Create(bytes);
        benchmark::DoNotOptimize(document.get());
    }
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(bytes.size()) * 1e-9,
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_InflateLargestBomb)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateRealDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRealDocument)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
