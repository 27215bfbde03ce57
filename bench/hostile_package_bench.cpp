// Packages with hostile members beside real ones, each decided within the
// budget's count: every row prints its answer ("object"), the call's CPU
// time and the peak of memory it added, to be set beside the row without
// the hostile members. Memory that an earlier row left with the allocator
// is not counted again: run one row per process (--benchmark_filter) for
// its peak.
//
//  - Unlisted main package of one real-size model: a creation scans it.
//    Beside it, members that inflate most per stored byte (16 MiB from some
//    16 KB, which never load), named to come before or after the model
//    document, and a member of random bytes named as a model document
//    ("zpad.psd") that does not parse, with the bombs or without them.
// (The export of 40 models whose replace rule walks the member for every
// node it tries, beside such a member: BM_MaintainShapePaddedRule.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>

#include "bench/bench_module.h"
#include "bench/large_psd.h"
#include "bench/process_usage.h"
#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

std::u16string Numbered(char16_t prefix, int n) {
    std::u16string name(1, prefix);
    const std::string digits = std::to_string(10000 + n).substr(1);
    for (char digit : digits) name += static_cast<char16_t>(digit);
    return name + u".psd";
}

// range(0): bombs; range(1): 1 to name them before the model document;
// range(2): bytes of "zpad.psd" (0: none).
void BM_HostileUnlistedCreation(benchmark::State& state) {
    const int bombs = static_cast<int>(state.range(0));
    const char16_t prefix = state.range(1) != 0 ? u'a' : u'z';
    const std::size_t pad = static_cast<std::size_t>(state.range(2));
    std::optional<bench::BenchModule> module;
    {
        // The package's text is let go before the call: its memory is not
        // the call's.
        test::PsdPackageBuilder package = bench::RealSizePackage(1, false);
        const std::string bomb = bench::InflationBomb();
        for (int i = 0; i < bombs; ++i) package.AddText(Numbered(prefix, i), bomb);
        if (pad != 0) package.Add(u"zpad.psd", bench::RandomBytes(pad));
        module.emplace(package);
    }
    if (!module->Ok()) {
        state.SkipWithError("no package");
        return;
    }
    bool made = false;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        bench::ResetPeak();
        const double resident = bench::StatusMB("VmRSS");
        const double before = bench::CpuSeconds();
        CapsDBObject* object = module->Create(bench::RealSizeModelId(0));
        made = object != nullptr && object->GetModel() != nullptr;
        exported::ReleaseObject(object);
        cpu = bench::CpuSeconds() - before;
        peak = bench::PeakBeyondMB(resident);
    }
    state.counters["object"] = made;
    state.counters["cpu_s"] = cpu;
    state.counters["peak_MB"] = peak;
}

constexpr std::int64_t kSixteenMB = 16000000;
constexpr std::int64_t kThirtyOneMiB = std::int64_t{31} << 20;

BENCHMARK(BM_HostileUnlistedCreation)
    ->ArgNames({"bombs", "before", "zpad"})
    ->Args({0, 0, 0})
    ->Args({200, 0, 0})
    ->Args({200, 1, 0})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({200, 0, kSixteenMB})
    ->Args({200, 0, kThirtyOneMiB})
    // 500 bombs before the model and a padding named as a model document:
    // neither is parsed, so neither buys the scan anything; against the
    // first row.
    ->Args({500, 1, 0})
    ->Args({500, 1, kSixteenMB})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
