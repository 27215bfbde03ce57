// Reading the package documents whose steps group elements in one walk, at
// 1, 10 and 100 times a realistic size:
// - the action document (a few hundred items of distinct names, each with a
//   chain entry under a condition, some with a correction and a unit
//   conversion), read by ParseActions from the main package;
// - the scan of a package without a model list (a model document of a few
//   models, each with two clones and a handful of items), by ScanPackage.
// Each is timed beside its floor: reading the same member from the package
// and libxml2's bare parse of it. The time per element stays flat as the
// documents grow.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "capsdb/common/log_settings.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/platform/module.h"
#include "capsdb/psd/item_actions.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "tests/support/fake_host.h"
#include "tests/support/model_builders.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

// At 100 times, the action document stays within the ceiling on the text of
// a package document.
constexpr int kRealisticItems = 200;
constexpr int kRealisticModels = 10;
constexpr char16_t kModelsMember[] = u"models.psd";

std::string ActionDocumentText(int scale) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><actionpsd>";
    for (int i = 0; i < kRealisticItems * scale; ++i) {
        // The model's two items first, then names it does not hold.
        const std::string name =
            i < 2 ? (i == 0 ? "papersize" : "width_inch") : "feature" + std::to_string(i);
        xml += "<item name='" + name + "'>";
        xml +=
            "<chain trigger='A4' target='inputtray' value='tray2'>"
            "<condition expression='duplex == off'/></chain>";
        if (i % 3 == 0) xml += "<correction value='A4'/>";
        if (i % 5 == 0) xml += "<conversionchain target='width_mm' type='inchtomm_round'/>";
        xml += "</item>";
    }
    return xml + "</actionpsd>";
}

std::string ModelDocumentText(int scale) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><psd version='1.0'>";
    for (int i = 0; i < kRealisticModels * scale; ++i) {
        const std::string id = "Model " + std::to_string(i);
        xml +=
            "<model id='" + id + "'><clonemodel id='" + id + "N'/><clonemodel id='" + id + "DN'/>";
        for (int item = 0; item < 5; ++item) {
            xml += "<pickone name='item" + std::to_string(item) +
                   "' default='a'><entry name='a'/><entry name='b'/></pickone>";
        }
        xml += "</model>";
    }
    return xml + "</psd>";
}

// A package written to a scratch folder, with the module's file beside it so
// that the main package is found where the module looks for it.
class BenchPackage {
public:
    BenchPackage(const std::u16string& member, const std::string& text) {
        test::PsdPackageBuilder builder;
        builder.AddText(member, text);
        builder.WriteTo(folder_.Path() / "capsdb.psz");
        previous_ = ModuleHandle.exchange(Handle());
        platform::SetModuleFileNameForTesting(Handle(), folder_.File("capsdb.so"));
    }
    ~BenchPackage() {
        platform::SetModuleFileNameForTesting(Handle(), u"");
        ModuleHandle.store(previous_);
    }
    std::u16string Path() const { return folder_.File("capsdb.psz"); }

private:
    static platform::InstanceHandle Handle() {
        static const int anchor = 0;
        return &anchor;
    }
    test::ScratchFolder folder_;
    platform::InstanceHandle previous_ = nullptr;
};

std::unique_ptr<CapsModel> ActionModel() {
    auto model = std::make_unique<CapsModel>();
    CapsModel* m = model.get();
    for (const char16_t* name :
         {u"papersize", u"inputtray", u"duplex", u"width_inch", u"width_mm"}) {
        m->AddItem(test::MakePickOneItem(
            m, {.name = name, .rawDefault = u"A4", .entries = test::Named({u"A4", u"A3"})}));
    }
    return model;
}

void BM_ActionDocument(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const BenchPackage package(kActionDocumentMember, ActionDocumentText(scale));
    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    for (auto _ : state) {
        state.PauseTiming();
        auto model = ActionModel();
        state.ResumeTiming();
        benchmark::DoNotOptimize(ParseActions(model.get(), u"stamp", storage, u"Bench"));
    }
    state.counters["items"] = kRealisticItems * scale;
}

void BM_PackageScan(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    const BenchPackage package(kModelsMember, ModelDocumentText(scale));
    HostServices services(u"bench");
    const auto store = PsdStore::Create(&services, HostStorage(), package.Path(), u"");
    if (!store) {
        state.SkipWithError("the package does not open");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(store->ScanPackage(*store->MainPackage()));
    }
    state.counters["models"] = kRealisticModels * scale;
}

// The floor of either, at the same scale: the member read from the package
// and parsed, no more.
void BM_ParseFloor(benchmark::State& state, bool actionDocument) {
    const int scale = static_cast<int>(state.range(0));
    const std::u16string member = actionDocument ? kActionDocumentMember : kModelsMember;
    const BenchPackage package(
        member, actionDocument ? ActionDocumentText(scale) : ModelDocumentText(scale));
    for (auto _ : state) {
        auto reader = ZipArchiveReader::Create(package.Path());
        std::vector<std::uint8_t> bytes;
        reader->ReadEntry(member, bytes);
        auto document = XmlDocument::CreateFromMemory(
            std::span<const std::uint8_t>(bytes.data(), bytes.size()));
        benchmark::DoNotOptimize(document.get());
    }
}

BENCHMARK(BM_ActionDocument)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseFloor, ActionDocument, true)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageScan)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseFloor, PackageScan, false)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
