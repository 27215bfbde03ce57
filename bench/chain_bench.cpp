// Chain filters as a host meets them: object creation (which sets
// "colorspec" itself) and one exported set, over packages whose action
// document makes groups of items that each chain every other item of their
// group. Beside them, a chain-rich action document at 1x, 10x and 100x (one
// group of twelve per 1x, each reached from "colorspec"), an ordinary
// action document's creation and sets, and creation over host values of
// cached filters at and far past the most that a document puts around an
// item. Then the shapes that spend a run's whole allowance or step cap:
// items with many rules of long macro conditions under many chain filters,
// and two items that chain each other through many filters each; and the
// cost of one unit of a run's work for each kind of work it counts, on
// which the allowance is sized.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_module.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/model/storage_item.h"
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

// ---- Shapes that spend a run's bounds ----------------------------------------------------------

constexpr const char* kOnOff[] = {"on", "off"};

// A condition of 1,000 units: a macro name that no macro knows, so that each
// evaluation scans it for every macro and then compares it whole.
std::string HeavyExpression() { return "@" + std::string(999, 'x') + " == on"; }

// Items "h0" ... with `rules` rules each of one heavy condition, at "on".
std::string HeavyModel(int items, int rules) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Chain "
        "1\">\n";
    const std::string rule =
        "<constraint><condition expression=\"" + HeavyExpression() + "\"/></constraint>";
    for (int i = 0; i < items; ++i) {
        xml += "<item name=\"" + Name("h", i) +
               "\" category=\"feature\" type=\"pickone\" default=\"on\" priority=\"" +
               std::to_string(10 + i) + "\">";
        for (int r = 0; r < rules; ++r) xml += rule;
        xml += "<pickone name=\"on\"/><pickone name=\"off\"/></item>\n";
    }
    return xml + "</model>\n</psd>\n";
}

// `filters` item elements of the name, each one chain filter around the
// item with one entry; a correction to `correctTo` besides when given.
std::string WrappingActions(const std::string& item, int filters, const std::string& trigger,
                            const std::string& target, const std::string& value,
                            const char* correctTo = nullptr) {
    std::string xml;
    for (int f = 0; f < filters; ++f) {
        xml += "<item name=\"" + item + "\"><chain trigger=\"" + trigger + "\" target=\"" + target +
               "\" value=\"" + value + "\"/></item>\n";
    }
    if (correctTo != nullptr)
        xml += "<item name=\"" + item + "\"><correction value=\"" + correctTo + "\"/></item>\n";
    return xml;
}

std::string Actions(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actionpsd>\n" + body + "</actionpsd>\n";
}

// Exported sets of the item, to "off" and "on" in turn, in a module of the
// model and action documents.
void SetOffAndOn(benchmark::State& state, const std::string& model, const std::string& actions,
                 const char16_t* item) {
    bench::BenchModule module(ChainPackage(model, actions));
    CapsDBObject* object = module.Ok() ? module.Create(kModelId) : nullptr;
    if (object == nullptr) {
        state.SkipWithError("no object");
        return;
    }
    bool off = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            exported::SetItemCurrentValue(object, item, off ? u"off" : u"on", 0));
        off = !off;
    }
    exported::ReleaseObject(object);
}

// 4 items of 450 heavy rules each, "h0" wrapped in 250 chain filters that
// each set "h1" on "off": one exported set of "h0", each a run that could
// start 250 steps, each a walk over 1,800 heavy rules.
void BM_HeavyRulesWrappedSet(benchmark::State& state) {
    SetOffAndOn(state, HeavyModel(4, 450), Actions(WrappingActions("h0", 250, "off", "h1", "off")),
                u"h0");
}
BENCHMARK(BM_HeavyRulesWrappedSet)->Unit(benchmark::kMillisecond);

// The same model with a correction to "off" on "h0": creation, each of whose
// walks sets "h0" through its 250 chain filters.
void BM_HeavyRulesCorrectedCreate(benchmark::State& state) {
    CreateObjects(state, HeavyModel(4, 450),
                  Actions(WrappingActions("h0", 250, "off", "h1", "off", "off")));
}
BENCHMARK(BM_HeavyRulesCorrectedCreate)->Unit(benchmark::kMillisecond);

// The floor of the row above without its chains: 250 elements of the name
// without entries and the correction, so that the creation's walk applies
// the correction through each of the 251 correction filters as before, but
// no chain filter is made.
void BM_HeavyRulesCorrectedCreateFloor(benchmark::State& state) {
    std::string body;
    for (int f = 0; f < 250; ++f) body += "<item name=\"h0\"/>\n";
    body += "<item name=\"h0\"><correction value=\"off\"/></item>\n";
    CreateObjects(state, HeavyModel(4, 450), Actions(body));
}
BENCHMARK(BM_HeavyRulesCorrectedCreateFloor)->Unit(benchmark::kMillisecond);

// The floor of the rows above: creation of the same model without filters
// (one walk over the heavy rules, and the model build).
void BM_HeavyRulesCreateFloor(benchmark::State& state) {
    CreateObjects(state, HeavyModel(4, 450), kNoActions);
}
BENCHMARK(BM_HeavyRulesCreateFloor)->Unit(benchmark::kMillisecond);

// Two light items that chain each other through 180 filters each: one
// exported set, whose steps only the run's step cap ends.
void BM_PairThroughManyFiltersSet(benchmark::State& state) {
    std::string model =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Chain "
        "1\">\n";
    model += PickOne("pa", "off", 10, kOnOff, 2) + PickOne("pb", "off", 20, kOnOff, 2);
    model += "</model>\n</psd>\n";
    const std::string actions = Actions(WrappingActions("pa", 180, "on", "pb", "on") +
                                        WrappingActions("pb", 180, "on", "pa", "on"));
    bench::BenchModule module(ChainPackage(model, actions));
    CapsDBObject* object = module.Ok() ? module.Create(kModelId) : nullptr;
    if (object == nullptr) {
        state.SkipWithError("no object");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(exported::SetItemCurrentValue(object, u"pa", u"on", 0));
    }
    exported::ReleaseObject(object);
}
BENCHMARK(BM_PairThroughManyFiltersSet)->Unit(benchmark::kMillisecond);

// ---- Long values read by conditions and passed through filters ----------------------------------

// The forms of a condition that reads a long value: the item compared with
// a text, the item compared with a macro, a macro item naming it, and the
// trays of the chapter-pages table.
constexpr const char* kLongValueConditions[] = {
    "big == x",
    "big == @x",
    "@refitem:big == x",
    "@chapterpages_inputtray == x",
};

// `records` chapter-pages records of `record` each.
std::string Records(const std::string& record, int records) {
    std::string text;
    text.reserve(record.size() * static_cast<std::size_t>(records));
    for (int r = 0; r < records; ++r) text += record;
    return text;
}

// A model of an attribute `big` and a chapter-pages setting holding the
// given texts, "h0" with `rules` rules of one condition, and "c0".
std::string LongValueModel(const std::string& big, const std::string& chapterPages,
                           const std::string& condition, int rules) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Chain "
        "1\">\n";
    xml += "<item name=\"big\" category=\"attribute\" default=\"" + big + "\"/>\n";
    xml += "<item name=\"chapterpages_setting\" category=\"attribute\" default=\"" + chapterPages +
           "\"/>\n";
    xml += "<item name=\"h0\" category=\"feature\" type=\"pickone\" default=\"on\" priority=\"10\">";
    const std::string rule = "<constraint fixvalue=\"off\"><condition expression=\"" + condition +
                             "\"/></constraint>";
    for (int r = 0; r < rules; ++r) xml += rule;
    xml += "<pickone name=\"on\"/><pickone name=\"off\"/></item>\n";
    xml += PickOne("c0", "on", 20, kOnOff, 2);
    return xml + "</model>\n</psd>\n";
}

// The action document of the rows below: 256 chain filters around "c0"
// whose trigger the sets never match, so that each filter's step walks the
// model, and each walk evaluates the rules of "h0".
std::string NeverMatchingFilters() {
    return Actions(WrappingActions("c0", 256, "never", "h0", "on"));
}

// One exported set of "c0". Argument 0 is the form of the condition,
// argument 1 the length of the value it reads (1 is the short twin).
void BM_LongValueConditionSet(benchmark::State& state) {
    const int form = static_cast<int>(state.range(0));
    const auto units = static_cast<std::size_t>(state.range(1));
    const std::string value(units, 'v');
    // The chapter-pages value: records of 4 units, or one of 1 unit.
    const std::string trays =
        units < 4 ? std::string(";") : Records("::v;", static_cast<int>(units / 4));
    SetOffAndOn(state,
                LongValueModel(form == 3 ? "v" : value, form == 3 ? trays : ";",
                               kLongValueConditions[form], 200),
                NeverMatchingFilters(), u"c0");
}
BENCHMARK(BM_LongValueConditionSet)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

// The same set over a chapter-pages setting of 20 KB, 10,000 records, read
// by 50 rules; 1 record is the short twin.
void BM_ChapterTraysSet(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    SetOffAndOn(state, LongValueModel("v", Records(";", records), kLongValueConditions[3], 50),
                NeverMatchingFilters(), u"c0");
}
BENCHMARK(BM_ChapterTraysSet)->Arg(1)->Arg(10000)->Unit(benchmark::kMillisecond);

// Creation of 4 items of 1,000 rules on the trays of a chapter-pages
// setting of n records (the model is near 1 MiB of UTF-16 at 500,000); 1
// record is the short twin.
void BM_ChapterTraysCreate(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Chain "
        "1\">\n";
    xml += "<item name=\"chapterpages_setting\" category=\"attribute\" default=\"" +
           Records(";", records) + "\"/>\n";
    const std::string rule =
        "<constraint><condition expression=\"@chapterpages_inputtray == x\"/></constraint>";
    for (int i = 0; i < 4; ++i) {
        xml += "<item name=\"" + Name("t", i) +
               "\" category=\"feature\" type=\"pickone\" default=\"on\" priority=\"" +
               std::to_string(10 + i) + "\">";
        for (int r = 0; r < 1000; ++r) xml += rule;
        xml += "<pickone name=\"on\"/><pickone name=\"off\"/></item>\n";
    }
    CreateObjects(state, xml + "</model>\n</psd>\n", kNoActions);
}
BENCHMARK(BM_ChapterTraysCreate)->Arg(1)->Arg(500000)->Unit(benchmark::kMillisecond);

// The host sets a string item of at most 1 Mi units, which 256 chain
// filters wrap (their trigger never matches), to a value of n units; 10
// units is the short twin.
void BM_LongValueThroughFiltersSet(benchmark::State& state) {
    const auto units = static_cast<std::size_t>(state.range(0));
    std::string model =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<psd version=\"1.2\">\n<model id=\"Chain "
        "1\">\n<item name=\"s\" category=\"feature\" type=\"string\" default=\"\" "
        "priority=\"10\"><string min=\"0\" max=\"1048576\" chartype=\"nocheck\"/></item>\n</model>\n</psd>\n";
    bench::BenchModule module(
        ChainPackage(model, Actions(WrappingActions("s", 256, "never", "s", "x"))));
    CapsDBObject* object = module.Ok() ? module.Create(kModelId) : nullptr;
    if (object == nullptr) {
        state.SkipWithError("no object");
        return;
    }
    const std::u16string values[] = {std::u16string(units, u'a'), std::u16string(units, u'b')};
    int next = 0;
    for (auto _ : state) {
        if (!exported::SetItemCurrentValue(object, u"s", values[next].c_str(), 0)) {
            state.SkipWithError("the set was refused");
            break;
        }
        next ^= 1;
    }
    exported::ReleaseObject(object);
}
BENCHMARK(BM_LongValueThroughFiltersSet)->Arg(10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// ---- The cost of one unit of work ---------------------------------------------------------------

// Models in which one kind of counted work dominates a walk.
enum class WorkKind {
    kPlainItems,       // 4,000 pick-one items without rules
    kBareRules,        // 100 items of 100 rules without conditions
    kShortConditions,  // 100 items of 100 rules of a short condition
    kLongNames,        // 100 items of 20 rules naming a 1,000-unit item
    kMacroConditions,  // 4 items of 450 rules of a 1,000-unit macro condition
    kBarredEntries,    // 40 items of 100 entries, each barred by a rule
    kShortMacros,      // 100 items of 100 rules of a short macro condition
    kLongCompares,     // 100 items of 20 rules comparing two 64 Ki-unit values
                       // (read once, then kept while they stay)
    kCustomSizeScans,  // 100 items of 20 rules on a custom paper size of
                       // 64 Ki units, scanned at each evaluation
    kTrayLists,        // 4 items of 50 rules fixing "@chapterpages_inputtray"
                       // over 10,000 records
};

// The items that the conditions of the kinds after kShortMacros read.
void AddReadItems(CapsModel& model, WorkKind kind) {
    const std::u16string big(std::size_t{1} << 16, u'v');
    model.AddItem(std::make_unique<StorageItem>(u"big", u"attribute", big));
    model.AddItem(std::make_unique<StorageItem>(u"twin", u"attribute", big));
    model.AddItem(std::make_unique<StorageItem>(u"documentsize", u"attribute",
                                                u"custompapersize" + big));
    std::u16string records;
    if (kind == WorkKind::kTrayLists) {
        for (int r = 0; r < 10000; ++r) records += u"1:a:t;";
    }
    model.AddItem(std::make_unique<StorageItem>(u"chapterpages_setting", u"attribute", records));
}

// The rule of a kind after kShortMacros.
test::RuleSpec ReadingRule(WorkKind kind) {
    switch (kind) {
        case WorkKind::kLongCompares:
            return {.conditions = {{u"big", u"==", u"@refitem:twin"}}};
        case WorkKind::kCustomSizeScans:
            return {.conditions = {{u"item0000", u"==", u"@documentsize_custompapersize"}}};
        default:
            return test::Always(u"@chapterpages_inputtray");
    }
}

std::unique_ptr<CapsModel> WorkModel(WorkKind kind) {
    // Per kind, in the order of WorkKind: items, rules per item, and the
    // item that each rule's one condition names (none: no condition).
    const struct {
        int items;
        int rules;
        std::u16string conditionItem;
    } shapes[] = {
        {4000, 0, u""},
        {100, 100, u""},
        {100, 100, u"item7000"},
        {100, 20, std::u16string(1000, u'n')},
        {4, 450, u"@" + std::u16string(999, u'x')},
        {40, 0, u""},
        {100, 100, u"@refitem:item7000"},
        {100, 20, u""},
        {100, 20, u""},
        {4, 50, u""},
    };
    auto model = std::make_unique<CapsModel>();
    const auto& shape = shapes[static_cast<int>(kind)];
    const int items = shape.items;
    const int rules = shape.rules;
    for (int i = 0; i < items; ++i) {
        test::PickOneSpec spec{.name = u"item" + std::u16string(1, u'0' + i % 10) +
                                       std::u16string(1, u'0' + (i / 10) % 10) +
                                       std::u16string(1, u'0' + (i / 100) % 10) +
                                       std::u16string(1, u'0' + (i / 1000) % 10),
                               .rawDefault = u"on",
                               .priority = i,
                               .entries = test::Named({u"on", u"off"})};
        if (kind == WorkKind::kBarredEntries) {
            // Every entry is unavailable, so each walk tries them all.
            spec.entries.assign(100, test::EntrySpec{});
            for (int e = 0; e < 100; ++e) {
                spec.entries[e].name =
                    u"e" + std::u16string(1, u'0' + e % 10) + std::u16string(1, u'0' + e / 10);
                spec.entries[e].rules.assign(1, test::Always());
            }
        }
        spec.rules.assign(rules, kind > WorkKind::kShortMacros ? ReadingRule(kind)
                                 : shape.conditionItem.empty()
                                     ? test::Always()
                                     : test::WhenItemIs(shape.conditionItem, u"off"));
        model->AddItem(test::MakePickOneItem(model.get(), spec));
    }
    if (kind > WorkKind::kShortMacros) AddReadItems(*model, kind);
    return model;
}

// Walks over a model of one kind, each revalidating every item as a walk
// nested in another does (the outermost walk passes over items whose inputs
// did not change, which only makes a unit cheaper): the figure to read is
// the time per unit, 1e9 / units_per_s nanoseconds. The allowance
// (ChainRunScope::kDefaultAllowance) is sized on the dearest of them.
void BM_ChainWorkUnitCost(benchmark::State& state) {
    const auto kind = static_cast<WorkKind>(state.range(0));
    std::unique_ptr<CapsModel> model = WorkModel(kind);
    const std::vector<CapsItem*> items = model->GetItems();
    std::uint64_t units = 0;
    for (auto _ : state) {
        const ChainRunScope run;
        for (CapsItem* item : items) {
            ChainRunScope::ChargeWork(1);
            benchmark::DoNotOptimize(item->Revalidate());
        }
        units += ChainRunScope::Spent();
    }
    state.counters["units_per_walk"] =
        static_cast<double>(units) / static_cast<double>(state.iterations());
    state.counters["units_per_s"] =
        benchmark::Counter(static_cast<double>(units), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainWorkUnitCost)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
