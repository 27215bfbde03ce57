// An object made from a large intact main package (a model document of
// 3,800 items, about 4 MB, 2 MB of inner data and one plug-in patch) beside
// an extension package whose scan spends its whole allowance of one kind:
// nodes (dense empty elements), text (long attribute values) or inflated
// bytes (members at the scan's ceiling that are no XML). Every creation
// parses the documents: the host's cache is emptied before each. The floor
// is the creation beside no extension package, in the same run; the model
// must come out the same as that one's, byte for byte, or the row fails.
//
// The rows run a few times each; a row run alone under /usr/bin/time gives
// the peak memory of a creation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_module.h"
#include "bench/large_psd.h"
#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/model_archive.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/psd_store.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

using Kind = CreationBudget::Kind;

enum class Spends { Nothing, Nodes, Text, Inflated };

// Members that spend the scan's whole allowance of one kind, and one more
// that its budget then refuses. They hold no model, so that the object's
// model (whose model selection lists every model of both packages) is the
// one made without them.
test::PsdPackageBuilder SpendingExtension(Spends kind) {
    const CreationBudget::Allowance scan =
        CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance());
    test::PsdPackageBuilder package;
    std::string member;
    std::size_t perMember = 0;
    std::size_t allowance = 0;
    switch (kind) {
        case Spends::Nothing: return package;
        case Spends::Nodes: {
            // A quarter of the allowance a member, four bytes a node.
            member = "<psd version=\"1.0\">";
            for (std::size_t i = 0; i < scan.nodes / 4; ++i) member += "<x/>";
            member += "</psd>";
            perMember = scan.nodes / 4;
            allowance = scan.nodes;
            break;
        }
        case Spends::Text: {
            // A document at the text ceiling in one attribute.
            member = "<psd version=\"1.0\"><x note=\"";
            member.append(std::size_t{4} * 1024 * 1024 - 64, 'a');
            member += "\"/></psd>";
            perMember = member.size();
            allowance = scan.text;
            break;
        }
        case Spends::Inflated: {
            // No XML: inflated, then refused at once by the parser.
            member.assign(std::size_t{16} * 1024 * 1024, '\0');
            perMember = member.size();
            allowance = scan.inflated;
            break;
        }
    }
    for (std::size_t i = 0; i * perMember <= allowance; ++i) {
        std::u16string name(1, static_cast<char16_t>(u'a' + i));
        name += u".psd";
        package.AddText(name, member);
    }
    return package;
}

// The compiled form of an object's model.
std::vector<std::uint8_t> ModelBytes(CapsDBObject* object) {
    BinaryArchive archive;
    if (object != nullptr && object->GetModel() != nullptr)
        WriteModelArchive(*object->GetModel(), &archive);
    return archive.Data();
}

const std::u16string kCacheValue(kSerializedModelValueName,
                                 kSerializedModelValueName + sizeof kSerializedModelValueName - 1);

void BM_ObjectBesideSpendingExtension(benchmark::State& state, Spends kind) {
    const test::PsdPackageBuilder main = bench::BigPackage();
    bench::BenchModule module(main);
    if (!module.Ok()) {
        state.SkipWithError("no package");
        return;
    }
    // The model as it comes without an extension package.
    module.Host().RemoveValue(kCacheValue);
    CapsDBObject* alone = module.Create(bench::kBigModelId);
    const std::vector<std::uint8_t> expected = ModelBytes(alone);
    exported::ReleaseObject(alone);
    if (expected.empty()) {
        state.SkipWithError("no model alone");
        return;
    }
    const std::filesystem::path extension(ExtensionPackagePath(u"Fake Driver"));
    std::filesystem::create_directories(extension.parent_path());
    if (kind != Spends::Nothing && !SpendingExtension(kind).WriteTo(extension)) {
        state.SkipWithError("no extension package");
        return;
    }
    std::size_t mainBytes = 0;
    for (const auto& member : main.Members()) mainBytes += member.bytes.size();

    // The creation's own budget, installed here so that what its scan of
    // the extension spent can be read; the creation joins it as it would
    // make it.
    double scanSpent = 0;
    for (auto _ : state) {
        module.Host().RemoveValue(kCacheValue);
        CreationBudget budget;
        CapsDBObject* object = nullptr;
        {
            CreationBudgetScope scope(budget);
            object = module.Create(bench::kBigModelId);
        }
        state.PauseTiming();
        const bool same = ModelBytes(object) == expected;
        exported::ReleaseObject(object);
        const CreationBudget::Allowance scan =
            CreationBudget::ExtensionScanAllowance(CreationBudget::DefaultAllowance());
        const CreationBudget& spent = budget.ExtensionScan();
        scanSpent = std::max({1.0 - static_cast<double>(spent.Left(Kind::Nodes)) / scan.nodes,
                              1.0 - static_cast<double>(spent.Left(Kind::Text)) / scan.text,
                              1.0 - static_cast<double>(spent.Left(Kind::Inflated)) / scan.inflated});
        state.ResumeTiming();
        if (!same) {
            state.SkipWithError("the model differs from the one made alone");
            break;
        }
    }
    std::filesystem::remove(extension);
    state.counters["main_MB"] = static_cast<double>(mainBytes) / 1e6;
    state.counters["items"] = bench::kBigModelItems;
    // The largest part of one kind of its allowance that the scan spent.
    state.counters["scan_spent"] = scanSpent;
}

BENCHMARK_CAPTURE(BM_ObjectBesideSpendingExtension, Alone, Spends::Nothing)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ObjectBesideSpendingExtension, Nodes, Spends::Nodes)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ObjectBesideSpendingExtension, Text, Spends::Text)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ObjectBesideSpendingExtension, Inflated, Spends::Inflated)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
