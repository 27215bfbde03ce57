// Chain filters as a host meets them: object creation (which sets
// "colorspec" itself) and one exported set, over packages whose action
// document makes groups of items that each chain every other item of their
// group. Beside them, a chain-rich action document at 1x, 10x and 100x (one
// group of twelve per 1x, each reached from "colorspec"), an ordinary
// action document's creation and sets, and creation over host values of
// cached filters at and far past the most that a document puts around an
// item.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>

#include "bench/bench_module.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/psd/item_actions.h"
#include "tests/support/model_builders.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

constexpr char16_t kModelId[] = u"Chain 1";
constexpr char16_t kModelMember[] = u"chain.psd";
constexpr char16_t kActionCacheValue[] = u"CDB_ACTIONPSD";

std::string Name(const char* prefix, int index) {
    std::string name(prefix);
    name += std::to_string(index);
    return name;
}

std::string PickOne(const std::string& name, const char* defaultValue, int priority,
                    const char* const* entries, int entryCount) {
    std::string xml = "<item name=\"" + name +
                      "\" category=\"feature\" type=\"pickone\" default=\"" + defaultValue +
                      "\" priority=\"" + std::to_string(priority) + "\">";
    for (int e = 0; e < entryCount; ++e)
        xml += std::string("<pickone name=\"") + entries[e] + "\"/>";
    return xml + "</item>\n";
}

constexpr const char* kColorEntries[] = {"color", "monochrome"};

// The shape of a package: `groups` groups of `groupSize` items, each item
// chaining every other item of its group on "monochrome"; "colorspec" chains
// into the first item of every group when `fromColorSpec`; `others` plain
// items besides.
struct Shape {
    int groups = 1;
    int groupSize = 12;
    int others = 0;
    bool fromColorSpec = true;
};

std::string GroupItem(int group, int index) {
    return Name("g", group) + "_" + std::to_string(index);
}

std::string ModelDocument(const Shape& shape) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Chain "
        "1\">\n";
    xml += PickOne("colorspec", "color", 1, kColorEntries, 2);
    for (int g = 0; g < shape.groups; ++g)
        for (int i = 0; i < shape.groupSize; ++i)
            xml += PickOne(GroupItem(g, i), "color", 10 + i, kColorEntries, 2);
    for (int i = 0; i < shape.others; ++i)
        xml += PickOne(Name("other", i), "color", 50, kColorEntries, 2);
    return xml + "</model>\n</psd>\n";
}

std::string Chain(const std::string& target) {
    return "<chain trigger=\"monochrome\" target=\"" + target + "\" value=\"monochrome\"/>";
}

std::string ActionDocument(const Shape& shape) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actionpsd>\n";
    if (shape.fromColorSpec) {
        xml += "<item name=\"colorspec\">";
        for (int g = 0; g < shape.groups; ++g) xml += Chain(GroupItem(g, 0));
        xml += "</item>\n";
    }
    for (int g = 0; g < shape.groups; ++g) {
        for (int i = 0; i < shape.groupSize; ++i) {
            xml += "<item name=\"" + GroupItem(g, i) + "\">";
            for (int j = 0; j < shape.groupSize; ++j)
                if (j != i) xml += Chain(GroupItem(g, j));
            xml += "</item>\n";
        }
    }
    return xml + "</actionpsd>\n";
}

// The model and action documents of the ordinary case: the items that the
// test action document (tests/fixtures/actions/actiondata.xml) names.
constexpr char kOrdinaryModel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<psd version="1.2"><model id="Chain 1">
<item name="colorspec" category="feature" type="pickone" default="color" priority="1">
  <pickone name="color"/><pickone name="monochrome"/></item>
<item name="papersize" category="feature" type="pickone" default="A4" priority="10">
  <pickone name="A4"/><pickone name="A3"/><pickone name="Letter"/></item>
<item name="inputtray" category="feature" type="pickone" default="auto" priority="20">
  <pickone name="auto"/><pickone name="tray2"/><pickone name="tray3"/></item>
<item name="duplex" category="feature" type="pickone" default="off" priority="30">
  <pickone name="off"/><pickone name="long"/><pickone name="short"/></item>
<item name="media" category="feature" type="pickone" default="plain" priority="40">
  <constraint fixvalue="plain"><condition expression="duplex == short"/></constraint>
  <pickone name="plain"/><pickone name="thick"/></item>
<item name="width_inch" category="feature" type="range" default="8" priority="50">
  <range min="1" max="20" step="1" magnification="1"/></item>
<item name="width_mm" category="feature" type="range" default="210" priority="60">
  <range min="10" max="500" step="1" magnification="1"/></item>
</model></psd>
)";

// A module whose main package holds the model and action documents.
test::PsdPackageBuilder ChainPackage(const std::string& model, const std::string& actions) {
    test::PsdPackageBuilder package;
    package.AddText(kModelMember, model)
        .AddCheckFor(kModelMember)
        .AddText(u"actiondata.psd", actions)
        .AddText(u"innerdata.psd", "<?xml version=\"1.0\"?><innerpsd version=\"1.0\"/>");
    return package;
}

// Creates an object and releases it, again and again.
void CreateObjects(benchmark::State& state, const std::string& model, const std::string& actions) {
    bench::BenchModule module(ChainPackage(model, actions));
    if (!module.Ok()) {
        state.SkipWithError("no package");
        return;
    }
    for (auto _ : state) {
        CapsDBObject* object = module.Create(kModelId);
        if (object == nullptr) {
            state.SkipWithError("no object");
            break;
        }
        exported::ReleaseObject(object);
    }
    state.counters["action_bytes"] = static_cast<double>(actions.size());
}

// Creation, which sets "colorspec": it reaches one group of n items that
// each chain every other, among `others` plain items.
void BM_ChainGroupCreate(benchmark::State& state) {
    const Shape shape{.groupSize = static_cast<int>(state.range(0)),
                      .others = static_cast<int>(state.range(1))};
    CreateObjects(state, ModelDocument(shape), ActionDocument(shape));
}
BENCHMARK(BM_ChainGroupCreate)
    ->Args({9, 0})
    ->Args({12, 0})
    ->Args({13, 0})
    ->Args({9, 20000})
    ->Unit(benchmark::kMillisecond);

constexpr char kNoActions[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actionpsd/>\n";

// The floor of the row among 20,000 plain items: the same creation with an
// action document that names no item, so that no filter is made.
void BM_ChainGroupCreateFloor(benchmark::State& state) {
    const Shape shape{.groupSize = static_cast<int>(state.range(0)),
                      .others = static_cast<int>(state.range(1))};
    CreateObjects(state, ModelDocument(shape), kNoActions);
}
BENCHMARK(BM_ChainGroupCreateFloor)->Args({9, 20000})->Unit(benchmark::kMillisecond);

// One exported set on the first item of a group of n items that each chain
// every other, among `others` plain items (creation leaves the group alone).
void BM_ChainGroupSet(benchmark::State& state) {
    const Shape shape{.groupSize = static_cast<int>(state.range(0)),
                      .others = static_cast<int>(state.range(1)),
                      .fromColorSpec = false};
    bench::BenchModule module(ChainPackage(ModelDocument(shape), ActionDocument(shape)));
    CapsDBObject* object = module.Ok() ? module.Create(kModelId) : nullptr;
    if (object == nullptr) {
        state.SkipWithError("no object");
        return;
    }
    const std::u16string first = u"g0_0";
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            exported::SetItemCurrentValue(object, first.c_str(), u"monochrome", 0));
    }
    exported::ReleaseObject(object);
}
BENCHMARK(BM_ChainGroupSet)
    ->Args({9, 0})
    ->Args({13, 0})
    ->Args({9, 20000})
    ->Unit(benchmark::kMillisecond);

// A chain-rich action document at 1x, 10x and 100x: per 1x, a group of
// twelve items that each chain every other, reached from "colorspec", and
// twenty plain items. Creation runs every group's chains.
Shape RichShape(int scale) { return {.groups = scale, .groupSize = 12, .others = 20 * scale}; }

void BM_ChainRichCreate(benchmark::State& state) {
    const Shape shape = RichShape(static_cast<int>(state.range(0)));
    CreateObjects(state, ModelDocument(shape), ActionDocument(shape));
}
BENCHMARK(BM_ChainRichCreate)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The floor of the rows above: the same creation with an action document
// that names no item, so that no filter is made.
void BM_ChainRichCreateFloor(benchmark::State& state) {
    CreateObjects(state, ModelDocument(RichShape(static_cast<int>(state.range(0)))), kNoActions);
}
BENCHMARK(BM_ChainRichCreateFloor)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// An ordinary action document: creation, then the sets that run its chains
// and its correction.
void BM_OrdinaryActionDocument(benchmark::State& state) {
    bench::BenchModule module(
        ChainPackage(kOrdinaryModel, test::ReadFixture("actions/actiondata.xml")));
    if (!module.Ok()) {
        state.SkipWithError("no package");
        return;
    }
    const std::pair<const char16_t*, const char16_t*> sets[] = {
        {u"papersize", u"A3"}, {u"papersize", u"A4"},  {u"media", u"thick"},
        {u"duplex", u"long"},  {u"width_inch", u"10"}, {u"papersize", u"Letter"},
    };
    for (auto _ : state) {
        CapsDBObject* object = module.Create(kModelId);
        if (object == nullptr) {
            state.SkipWithError("no object");
            break;
        }
        for (const auto& [name, value] : sets)
            benchmark::DoNotOptimize(exported::SetItemCurrentValue(object, name, value, 0));
        exported::ReleaseObject(object);
    }
}
BENCHMARK(BM_OrdinaryActionDocument)->Unit(benchmark::kMillisecond);

// The host value of cached filters: `filters` chain filters without entries
// around "duplex", for the package as it is now.
std::vector<std::uint8_t> ChainFiltersAroundDuplex(int filters) {
    CapsModel scratch;
    ChainEntryList none;
    const auto filter = CreateChainFilter(
        u"duplex",
        test::MakePickOneItem(
            &scratch, {.name = u"duplex", .rawDefault = u"off", .entries = test::Named({u"off"})})
            .release(),
        &scratch, none);
    BinaryArchive one;
    filter->Serialize(one);
    std::u16string stamp;
    GetFileWriteStamp(PackagePathOfModule().c_str(), stamp);
    BinaryArchive value;
    value.WriteString(kModelId);
    value.WriteString(stamp);
    for (int i = 0; i < filters; ++i)
        for (std::uint8_t byte : one.Data()) value.WriteByte(byte);
    return value.GetPacked();
}

// Creation, and a set of the item, with the host's cached filters: the value
// the module wrote from the ordinary action document (the floor), or n
// chain filters around "duplex": 256, as many as a document gives, are
// used; more are refused whole (creation reads the document instead and
// rewrites the value). The value is put back before each creation.
void BM_CachedActionsCreate(benchmark::State& state) {
    bench::BenchModule module(
        ChainPackage(kOrdinaryModel, test::ReadFixture("actions/actiondata.xml")));
    CapsDBObject* first = module.Ok() ? module.Create(kModelId) : nullptr;
    if (first == nullptr) {
        state.SkipWithError("no object");
        return;
    }
    exported::ReleaseObject(first);
    const int filters = static_cast<int>(state.range(0));
    const std::vector<std::uint8_t> value =
        filters == 0 ? *module.Host().Value(kActionCacheValue) : ChainFiltersAroundDuplex(filters);
    for (auto _ : state) {
        state.PauseTiming();
        module.Host().SetValue(kActionCacheValue, value);
        state.ResumeTiming();
        CapsDBObject* object = module.Create(kModelId);
        if (object == nullptr) {
            state.SkipWithError("no object");
            break;
        }
        benchmark::DoNotOptimize(exported::SetItemCurrentValue(object, u"duplex", u"long", 0));
        exported::ReleaseObject(object);
    }
    // Packed, and raw (the packed form's first four bytes, little-endian).
    state.counters["value_bytes"] = static_cast<double>(value.size());
    state.counters["raw_bytes"] = static_cast<double>(value[0] | value[1] << 8 | value[2] << 16 |
                                                      std::uint32_t{value[3]} << 24);
}
BENCHMARK(BM_CachedActionsCreate)
    ->Arg(0)
    ->Arg(256)
    ->Arg(10000)
    ->Arg(70000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
