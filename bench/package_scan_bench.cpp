// Reading the package documents whose steps group elements in one walk, at
// 1, 10 and 100 times a realistic size:
// - the action document (a few hundred items of distinct names, each with a
//   chain entry under a condition, some with a correction and a unit
//   conversion), read by ParseActions from the main package;
// - the scan of a package without a model list (a model document of a few
//   models, each with two clones and a handful of items), by ScanPackage.
// - the spec filter made from an inner data without "specfilter.dat" (items
//   of distinct names with a data info and a few pick-one entries each, one
//   in ten marked "inneritem"), by SpecFilterMap::LoadFromInnerData.
// Each is timed beside its floor: reading the same member from the package
// (the spec filter: parsing the same bytes) and libxml2's bare parse of it.
// The time per element stays flat as the documents grow.
//
// The shapes rows run once each, for /usr/bin/time: documents made to cost
// far more than their size (a name on many elements with long conditions,
// an item of 460,000 bare entries, a name on thousands of elements of which
// one has a chain, an inner data of many items).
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
#include "capsdb/psd/inner_data_filter.h"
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

// At 100 times, the inner data stays within the ceiling on the text of a
// package document.
constexpr int kRealisticInnerItems = 120;

// An inner data of `items` items of distinct names.
std::string InnerDataText(int items) {
    std::string xml = "<?xml version='1.0' encoding='UTF-8'?><innerpsd version='1.0'>";
    for (int i = 0; i < items; ++i) {
        xml += "<item name='item" + std::to_string(i) + "'";
        xml += i % 10 == 9 ? " inneritem='yes' type='pickone' default='e0'>" : ">";
        xml += "<datainfo id='1' offset='0' type='short' size='2'/>";
        for (int e = 0; e < 3; ++e) {
            xml += "<pickone name='e" + std::to_string(e) + "'><datavalue id='1' value='" +
                   std::to_string(e) + "'/></pickone>";
        }
        xml += "</item>";
    }
    return xml + "</innerpsd>";
}

void BM_SpecFilter(benchmark::State& state) {
    const int items = kRealisticInnerItems * static_cast<int>(state.range(0));
    const std::string text = InnerDataText(items);
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        SpecFilterMap filter;
        benchmark::DoNotOptimize(filter.LoadFromInnerData(bytes));
    }
    state.counters["items"] = items;
}

void BM_SpecFilterParseFloor(benchmark::State& state) {
    const std::string text = InnerDataText(kRealisticInnerItems * static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto document = XmlDocument::CreateFromMemory(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                          text.size()));
        benchmark::DoNotOptimize(document.get());
    }
}

// The spec filter of the sample package's inner data, for instruction counts.
void BM_SpecFilterSample(benchmark::State& state) {
    const std::string text = test::ReadFixture("../../examples/sample/innerdata.psd");
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        SpecFilterMap filter;
        benchmark::DoNotOptimize(filter.LoadFromInnerData(bytes));
    }
}

// ---- Shapes, one run each ---------------------------------------------------

// 181 elements of one name the model holds, each with one chain under a
// condition of 22 KB.
std::string SameNamedConditions() {
    std::string xml = "<actionpsd>";
    const std::string expression = "duplex == " + std::string(22 * 1024, 'x');
    for (int i = 0; i < 181; ++i) {
        xml += "<item name='papersize'><chain trigger='A4' target='inputtray' value='tray2'>"
               "<condition expression='" + expression + "'/></chain></item>";
    }
    return xml + "</actionpsd>";
}

// One item the model holds with 460,000 bare chain entries, one a line:
// 4 MiB.
std::string BareEntries() {
    std::string xml = "<actionpsd><item name='papersize'>\n";
    for (int i = 0; i < 460000; ++i) xml += "<chain/>\n";
    return xml + "</item></actionpsd>";
}

// The model's item named by `count` elements, only the first with a chain:
// each element reads that chain, and the item is wrapped once per element.
std::string OneChainManyElements(int count) {
    std::string xml = "<actionpsd><item name='papersize'><chain trigger='A4'/></item>";
    for (int i = 1; i < count; ++i) xml += "<item name='papersize'/>";
    return xml + "</actionpsd>";
}

void ActionShape(benchmark::State& state, const std::string& text) {
    const BenchPackage package(kActionDocumentMember, text);
    test::FakeHost host;
    const HostCallbacks callbacks = host.Callbacks();
    const HostStorage storage(&callbacks);
    for (auto _ : state) {
        auto model = ActionModel();
        state.counters["read"] = ParseActions(model.get(), u"stamp", storage, u"Bench");
    }
}

void BM_ActionShapeSameNamedConditions(benchmark::State& state) {
    ActionShape(state, SameNamedConditions());
}
void BM_ActionShapeBareEntries(benchmark::State& state) { ActionShape(state, BareEntries()); }
void BM_ActionShapeOneChainManyElements(benchmark::State& state) {
    ActionShape(state, OneChainManyElements(static_cast<int>(state.range(0))));
}

// Items of distinct names without entries: 6,000 make 130 KB.
void BM_SpecFilterShape(benchmark::State& state) {
    std::string xml = "<innerpsd>";
    for (int i = 0; i < state.range(0); ++i) xml += "<item name='i" + std::to_string(i) + "'/>";
    xml += "</innerpsd>";
    const std::vector<std::uint8_t> bytes(xml.begin(), xml.end());
    for (auto _ : state) {
        SpecFilterMap filter;
        state.counters["read"] = filter.LoadFromInnerData(bytes);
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

BENCHMARK(BM_SpecFilter)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpecFilterParseFloor)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpecFilterSample)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ActionShapeSameNamedConditions)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionShapeBareEntries)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActionShapeOneChainManyElements)
    ->Arg(5000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpecFilterShape)->Arg(6000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
