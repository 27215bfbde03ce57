// Applying a plug-in patch of one merge with many children to the sample
// model document, at 1x, 10x and 100x as many children: the children are
// found from one walk of the patch, so the time grows with the patch. Two
// shapes: children merged into an item that exists (the document does not
// change, the destination is selected once) and children appended under the
// model (the destination is selected again after each change). The floor
// beside them loads the same two documents without applying the patch.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_document.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

constexpr int kChildren = 400;

const std::vector<std::uint8_t>& SampleModel() {
    static const std::vector<std::uint8_t> bytes =
        test::TextBytes(test::ReadFixture("../../examples/sample/sample_laser.psd"));
    return bytes;
}

// One merge of `scale` x kChildren children "a" under `txpath`.
const std::vector<std::uint8_t>& PatchBytes(bool appended, int scale) {
    static std::vector<std::uint8_t> patches[2][101];
    std::vector<std::uint8_t>& bytes = patches[appended ? 1 : 0][scale];
    if (bytes.empty()) {
        std::string text = "<pluginpsd version=\"1.0\"><merge txpath=\"/psd/model[@id='Sample "
                           "Laser C350']/";
        text += appended ? "none\">" : "item[@name='duplex']\">";
        for (int i = 0; i < scale * kChildren; ++i) text += "<a/>";
        text += "</merge></pluginpsd>";
        bytes = test::TextBytes(text);
    }
    return bytes;
}

void BM_PatchApply(benchmark::State& state, bool appended, bool apply) {
    const auto& patchBytes = PatchBytes(appended, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto target = PsdDocument::Create(SampleModel());
        auto patch = PsdPatchDocument::Create(patchBytes);
        if (!target || !patch) {
            state.SkipWithError("documents do not load");
            return;
        }
        if (apply) patch->ApplyMerges(*target);
        benchmark::DoNotOptimize(target.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kChildren);
}

BENCHMARK_CAPTURE(BM_PatchApply, merged, false, true)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_PatchApply, appended, true, true)->Arg(1)->Arg(10)->Arg(100);
BENCHMARK_CAPTURE(BM_PatchApply, load_floor, false, false)->Arg(1)->Arg(10)->Arg(100);

}  // namespace
}  // namespace capsdb
