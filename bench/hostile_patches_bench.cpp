// Hostile patches before ordinary ones over a model of 1,500 items, each
// row created under a creation's own budget beside its control (the same
// package without the hostile patches): the answer ("built" 1 with every
// ordinary patch applied, or 0 with "exhausted" 1 when what the documents
// share ran out), the refusals, the selection units, the CPU time and the
// peak of resident memory. Run one row per process (--benchmark_filter) for
// its peak.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "bench/process_usage.h"
#include "bench/timed_creation.h"
#include "capsdb/common/creation_budget.h"
#include "tests/support/patched_model_creator.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

std::string Merge(const std::string& txpath, const std::string& item, const std::string& entry) {
    return "<merge txpath=\"" + txpath + "\"><item name=\"" + item + "\"><pickone name=\"" + entry +
           "\"/></item></merge>\n";
}

std::string Patch(const std::string& merges) {
    return "<pluginpsd version=\"1.0\">\n" + merges + "</pluginpsd>\n";
}

std::u16string Member(const char* folder, int n) {
    std::u16string name = u"plugin/";
    for (const char* c = folder; *c != '\0'; ++c) name += static_cast<char16_t>(*c);
    for (char digit : std::to_string(1000 + n)) name += static_cast<char16_t>(digit);
    return name + u"/patch.psd";
}

enum Shape { kCountAll, kTenCounts, kFarSubstring, kPreceding, kWalking400, kName400, kNamespace400 };

// A patch of 400 merges whose model step walks the model first, through
// `test` on every element.
std::string WalkingMerges(const std::string& test) {
    std::string merges;
    for (int m = 0; m < 400; ++m) {
        const std::string item = "h0_" + std::to_string(m);
        merges += Merge("/psd/model[@id='Patched 1200'][count(//*[" + test + "]) = 0]/item[@name='" +
                            item + "']",
                        item, "h");
    }
    return Patch(merges);
}

std::string HostilePatch(Shape shape) {
    const std::string countAll =
        Merge("/psd/model[@id='Patched 1200'][count(//*[@q]) = 0]/item[@name='h0_0']", "h0_0", "h");
    switch (shape) {
        case kCountAll: return Patch(countAll);
        case kTenCounts: {
            std::string merges;
            for (int m = 0; m < 10; ++m) merges += countAll;
            return Patch(merges);
        }
        case kFarSubstring:
            return Patch(Merge("//item[substring(concat(/, @name), 99999999) = 'x']", "x", "h"));
        case kPreceding: return Patch(Merge("//*[count(preceding::*) = 1]", "x", "h"));
        case kWalking400: return WalkingMerges("@q");
        case kName400: return WalkingMerges("name()='zz'");
        case kNamespace400: return WalkingMerges("namespace-uri(.)='zz'");
    }
    return {};
}

// range(0): the shape; range(1): hostile patches; range(2): ordinary
// patches of range(3) items each; range(4): 1 to put each ordinary patch
// after a hostile one; range(5): 1 for the control without hostile patches.
void BM_HostileBeforeOrdinary(benchmark::State& state) {
    const auto shape = static_cast<Shape>(state.range(0));
    const int hostile = state.range(5) != 0 ? 0 : static_cast<int>(state.range(1));
    const int ordinary = static_cast<int>(state.range(2));
    const int items = static_cast<int>(state.range(3));
    const bool interleaved = state.range(4) != 0;
    test::PsdPackageBuilder package =
        test::PatchedModelPackage({1500, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const std::string hostilePatch = HostilePatch(shape);
    for (int h = 0; h < hostile; ++h) package.AddText(Member(interleaved ? "b" : "a", 2 * h), hostilePatch);
    for (int p = 0; p < ordinary; ++p) {
        std::string merges;
        for (int i = 0; i < items; ++i) {
            const std::string item = test::PatchedItemName(100 + p * items + i);
            merges += Merge("/psd/model[@id='Patched 1200']/item[@name='" + item + "']", item,
                            "ordinary_" + std::to_string(p) + "_" + std::to_string(i));
        }
        package.AddText(Member("b", 2 * p + 1), Patch(merges));
    }
    bench::ResetPeak();
    const double residentBefore = bench::StatusMB("VmRSS");
    bench::TimeCreation(state, package);
    state.counters["peak_MB"] = bench::PeakBeyondMB(residentBefore);
}
// {shape, hostile, ordinary, items each, interleaved, control}
BENCHMARK(BM_HostileBeforeOrdinary)
    ->Args({kCountAll, 40, 1, 20, 0, 0})->Args({kCountAll, 40, 1, 20, 0, 1})
    ->Args({kCountAll, 200, 1, 20, 0, 0})
    ->Args({kTenCounts, 6, 6, 20, 1, 0})->Args({kTenCounts, 6, 6, 20, 1, 1})
    ->Args({kFarSubstring, 30, 10, 5, 0, 0})->Args({kFarSubstring, 30, 10, 5, 0, 1})
    ->Args({kPreceding, 100, 3, 100, 0, 0})->Args({kPreceding, 100, 3, 100, 0, 1})
    ->Args({kWalking400, 1, 6, 20, 0, 0})->Args({kWalking400, 2, 6, 20, 0, 0})
    ->Args({kWalking400, 1, 6, 20, 0, 1})
    ->Args({kName400, 1, 6, 20, 0, 0})->Args({kNamespace400, 1, 6, 20, 0, 0})
    ->Args({kName400, 2, 6, 20, 0, 0})->Args({kNamespace400, 2, 6, 20, 0, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One patch whose destination counts every element of the model first
// (/psd/model[count(//*) >= 0]/nomatch), over a model of 50 items padded
// with range(1) empty elements (450,000, 1.8 MB: about what the scan of a
// package without a model list reads of one document): the patch applied
// or refused alone, the model built. range(0): 1 for the control without
// the patch.
void BM_PaddedModelCount(benchmark::State& state) {
    const bool control = state.range(0) != 0;
    const int elements = static_cast<int>(state.range(1));
    test::PsdPackageBuilder package =
        test::PatchedModelPackage({50, 0, 0, test::PatchDestination::ModelAndName, 0, 0});
    const test::Bytes& model = *package.Find(u"patched.psd");
    std::string text(model.begin(), model.end());
    std::string padding;
    padding.reserve(4 * static_cast<std::size_t>(elements));
    // Named a letter each in an order of no pattern, so that the member
    // deflates as real text does, not as a member that inflates far beyond
    // it (which the package's share refuses).
    std::uint32_t seed = 12345;
    for (int i = 0; i < elements; ++i) {
        seed = seed * 1103515245u + 12345u;
        padding += std::string("<") + static_cast<char>('a' + (seed >> 16) % 26) + "/>";
    }
    text.insert(text.rfind("</psd>"), padding);
    package.AddText(u"patched.psd", text);
    if (!control)
        package.AddText(Member("a", 0), Patch("<merge txpath=\"/psd/model[count(//*) &gt;= 0]/nomatch\">"
                                              "<nomatch/></merge>\n"));
    bench::TimeCreation(state, package);
}
BENCHMARK(BM_PaddedModelCount)->Args({0, 450000})->Args({1, 450000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
