// The selection work of plug-in patches and replace rules over a model of a
// real driver's size (1,200 items, about 2.7 MB, and inner data of the same
// items): per merge, the work the creation's selection budget is charged
// and the time, for destinations answered from the indexes of the edited
// tree (the paths as real packages write them) and for the same paths
// written with explicit child axes, which libxml2 evaluates by walking the
// document as every path was before the indexes; and the whole package with
// a patch of the inner data and 300 replace rules besides. The floor builds
// the same model without patches.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/timed_creation.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/psd_assembly.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_document.h"
#include "tests/support/patched_model_package.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb {
namespace {

// Five patches of 40 merges into the items of the large model; with
// `whole`, also a patch of the inner data of 40 merges and 300 replace rules.
test::PatchedPackageShape Shape(test::PatchDestination destination, bool patched,
                                bool whole = false) {
    test::PatchedPackageShape shape;
    shape.items = 1200;
    shape.patches = patched ? 5 : 0;
    shape.merges = 40;
    shape.destination = destination;
    shape.innerMerges = whole ? 40 : 0;
    shape.replaceRules = whole ? 300 : 0;
    return shape;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The package with each destination's steps written with "child::", which
// selects the same nodes through a walk of the document.
test::PsdPackageBuilder WithChildAxes(test::PsdPackageBuilder package, int patches) {
    for (int p = 0; p < patches; ++p) {
        std::u16string member = u"plugin/p";
        for (char digit : std::to_string(p)) member += static_cast<char16_t>(digit);
        member += u"/patch.psd";
        const test::Bytes& bytes = *package.Find(member);
        std::string text(bytes.begin(), bytes.end());
        ReplaceAll(text, "txpath=\"/psd/model", "txpath=\"/child::psd/child::model");
        ReplaceAll(text, "]/item[", "]/child::item[");
        ReplaceAll(text, "txpath=\"//item", "txpath=\"//child::item");
        package.AddText(member, text);
    }
    return package;
}

// The patched model built from its documents, as a creation builds it, from
// the package written in `folder`, under the budget installed.
std::unique_ptr<CapsModel> ParsePatched(const test::ScratchFolder& folder) {
    static HostServices services(u"bench");
    auto store = PsdStore::Create(&services, HostStorage(), folder.File("capsdb.psz"), u"");
    ModelIdentity identity;
    std::int32_t checksum = 0;
    return store ? store->ParseModel(test::kPatchedModelId, identity, checksum) : nullptr;
}

bool Write(const test::PsdPackageBuilder& package, const test::ScratchFolder& folder,
           benchmark::State& state) {
    if (package.WriteTo(folder.Path() / "capsdb.psz")) return true;
    state.SkipWithError("package not written");
    return false;
}

void BM_PatchSelection(benchmark::State& state, test::PatchDestination destination, bool walk,
                       bool patched, bool whole = false) {
    const test::PatchedPackageShape shape = Shape(destination, patched, whole);
    test::PsdPackageBuilder package = test::PatchedModelPackage(shape);
    if (walk) package = WithChildAxes(std::move(package), shape.patches);
    test::ScratchFolder folder;
    if (!Write(package, folder, state)) return;
    std::size_t work = 0;
    std::size_t refusals = 0;
    for (auto _ : state) {
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        // Room to measure what the walks take, far beyond a creation's.
        allowance.selection = std::size_t{1} << 40;
        CreationBudget budget(allowance);
        const CreationBudgetScope scope(budget);
        auto model = ParsePatched(folder);
        if (!model) {
            state.SkipWithError("no model");
            return;
        }
        work = allowance.selection - budget.Left(CreationBudget::Kind::Selection);
        refusals = budget.Refusals();
        benchmark::DoNotOptimize(model.get());
    }
    const int merges = shape.patches * (shape.merges + 1) + shape.innerMerges + shape.replaceRules;
    state.counters["work"] = static_cast<double>(work);
    state.counters["work/merge"] = merges > 0 ? static_cast<double>(work) / merges : 0.0;
    state.counters["refusals"] = static_cast<double>(refusals);
}

// A patch whose destination compares every entry name of each item with
// every entry name of the document, under a creation's own budget: the
// comparison's counted work passes it and the patch is refused; the time is
// what deciding that takes, beside the floor above.
void BM_HostileComparison(benchmark::State& state) {
    test::PatchedPackageShape shape;
    shape.items = 1200;
    test::PsdPackageBuilder package = test::PatchedModelPackage(shape);
    package.AddText(u"plugin/z/hostile.psd",
                    "<pluginpsd version=\"1.0\"><merge txpath=\"/psd/model/item[pickone/@name = "
                    "//pickone/@name]\"><item/></merge></pluginpsd>");
    test::ScratchFolder folder;
    if (!Write(package, folder, state)) return;
    std::size_t refusals = 0;
    for (auto _ : state) {
        CreationBudget budget;
        const CreationBudgetScope scope(budget);
        auto model = ParsePatched(folder);
        refusals = budget.Refusals();
        benchmark::DoNotOptimize(model.get());
    }
    state.counters["refusals"] = static_cast<double>(refusals);
}
BENCHMARK(BM_HostileComparison)->Unit(benchmark::kMillisecond);

// Builds the styled package's model under a creation's budget in each
// iteration, and counts the selection work it took, a merge's share of it
// and of the paths' text, and the budget's refusals.
void TimeStyledBuild(benchmark::State& state, const test::StyledPackageShape& shape) {
    const test::StyledPackage styled = test::StyledModelPackage(shape);
    test::ScratchFolder folder;
    if (!Write(styled.package, folder, state)) return;
    std::size_t work = 0;
    std::size_t refusals = 0;
    for (auto _ : state) {
        CreationBudget budget;
        const CreationBudgetScope scope(budget);
        auto model = ParsePatched(folder);
        if (!model) {
            state.SkipWithError("no model");
            return;
        }
        work = CreationBudget::DefaultAllowance().selection -
               budget.Left(CreationBudget::Kind::Selection);
        refusals = budget.Refusals();
        benchmark::DoNotOptimize(model.get());
    }
    const int merges = shape.patches * shape.merges;
    state.counters["work"] = static_cast<double>(work);
    state.counters["work/merge"] = merges > 0 ? static_cast<double>(work) / merges : 0.0;
    state.counters["pathBytes/merge"] =
        merges > 0 ? static_cast<double>(styled.pathBytes) / merges : 0.0;
    state.counters["refusals"] = static_cast<double>(refusals);
}

// Real destination styles (//, an "and" of attribute tests, [1], [last()],
// (...)[last()], a child's attribute, a position after //, an item named by
// another item's name) over a model of 1,500 items after seven other model
// elements: two patches of 120 merges, every fourth of which appends an
// item that later merges select. Per merge, the selection work counted and
// the time, beside the same model built without patches.
void BM_StyledSelection(benchmark::State& state, bool patched) {
    using test::DestinationStyle;
    test::StyledPackageShape shape;
    shape.items = 1500;
    shape.models = 8;
    shape.patches = patched ? 2 : 0;
    shape.merges = 120;
    shape.addEvery = 4;
    shape.styles = {DestinationStyle::Descendant,     DestinationStyle::And,
                    DestinationStyle::First,          DestinationStyle::Last,
                    DestinationStyle::WholeLast,      DestinationStyle::ChildAttribute,
                    DestinationStyle::DescendantLast, DestinationStyle::Hoisted,
        DestinationStyle::UnderModels};
    TimeStyledBuild(state, shape);
}
BENCHMARK_CAPTURE(BM_StyledSelection, styles_after_appends, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_StyledSelection, styles_floor, false)->Unit(benchmark::kMillisecond);

// The destination styles of real packages that select one item of the
// large model each (//*, contains(), explicit axes, "..", or, positions,
// not(), starts-with(), count(), string(), normalize-space(), a nested
// predicate, /psd/model/*), taken in turn over a model of 1,500 items:
// four patches of 150 merges, every fifth appending an item, under a
// creation's budget. The floor is the same package written with plain
// absolute paths, which selects the same items; "refusals" must be 0 in
// both rows.
void BM_RealStyles(benchmark::State& state, bool plain) {
    using test::DestinationStyle;
    test::StyledPackageShape shape;
    shape.items = 1500;
    shape.patches = 4;
    shape.merges = 150;
    shape.addEvery = 5;
    shape.distinctNames = true;
    shape.plain = plain;
    shape.styles = {DestinationStyle::AnyElement,     DestinationStyle::Contains,
                    DestinationStyle::AndNotType,     DestinationStyle::EntryParent,
                    DestinationStyle::ChildAxes,      DestinationStyle::SelfStep,
                    DestinationStyle::DescendantAxis, DestinationStyle::RootDescendant,
                    DestinationStyle::ParentStep,     DestinationStyle::Or,
                    DestinationStyle::PositionOne,    DestinationStyle::Not,
                    DestinationStyle::StartsWith,     DestinationStyle::CountEntries,
                    DestinationStyle::StringName,     DestinationStyle::NormalizeSpace,
                    DestinationStyle::NestedPredicate, DestinationStyle::ModelStar};
    TimeStyledBuild(state, shape);
}
BENCHMARK_CAPTURE(BM_RealStyles, real_styles, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RealStyles, real_styles_plain_floor, true)->Unit(benchmark::kMillisecond);

// The largest walk-style packages a real driver writes over a model of
// 1,500 items: many patches of 150 merges whose every destination walks the
// model (`//item[contains(@name,'x')]`,
// `/psd/model/item[normalize-space(@name)='x']`, or names compared whatever
// their case through translate()), each beside its twin in
// plain absolute paths. "refusals" must be 0 in every row.
test::StyledPackageShape WalkShape(std::vector<test::DestinationStyle> styles, int patches,
                                   bool plain) {
    test::StyledPackageShape shape;
    shape.items = 1500;
    shape.patches = patches;
    shape.merges = 150;
    shape.addEvery = 0;
    shape.distinctNames = true;
    shape.plain = plain;
    shape.styles = std::move(styles);
    return shape;
}

void BM_WalkStyles(benchmark::State& state, test::DestinationStyle style, int patches,
                   bool plain) {
    TimeStyledBuild(state, WalkShape({style}, patches, plain));
}
BENCHMARK_CAPTURE(BM_WalkStyles, contains_40x150, test::DestinationStyle::Contains, 40, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStyles, contains_40x150_plain_floor, test::DestinationStyle::Contains,
                  40, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStyles, normalize_space_20x150, test::DestinationStyle::NormalizeSpace,
                  20, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStyles, normalize_space_20x150_plain_floor,
                  test::DestinationStyle::NormalizeSpace, 20, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStyles, translate_20x150, test::DestinationStyle::Translate, 20, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStyles, translate_20x150_plain_floor, test::DestinationStyle::Translate, 20, true)
    ->Unit(benchmark::kMillisecond);

// The other walk-style packages a creation must take whole, and what they
// leave of the creation's selection total: "work" beside the allowance.
void BM_WalkStylesMore(benchmark::State& state, std::vector<test::DestinationStyle> styles,
                       int patches) {
    TimeStyledBuild(state, WalkShape(std::move(styles), patches, false));
    state.counters["total"] = static_cast<double>(CreationBudget::DefaultAllowance().selection);
}
using S = test::DestinationStyle;
BENCHMARK_CAPTURE(BM_WalkStylesMore, contains_20x150, std::vector<S>{S::Contains}, 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStylesMore, contains_30x150, std::vector<S>{S::Contains}, 30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStylesMore, translate_30x150, std::vector<S>{S::Translate}, 30)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStylesMore, six_styles_20x150,
                  std::vector<S>{S::NormalizeSpace, S::StartsWith, S::StringName, S::Contains,
                                 S::Translate, S::Descendant},
                  20)
    ->Unit(benchmark::kMillisecond);

// 3,000 replace rules whose last steps test every item of the model built.
void BM_WalkStyleRules(benchmark::State& state, test::DestinationStyle style) {
    test::StyledPackageShape shape;
    shape.items = 1500;
    shape.patches = 0;
    shape.replaceRules = 3000;
    shape.ruleStyles = {style};
    shape.distinctNames = true;
    TimeStyledBuild(state, shape);
    state.counters["total"] = static_cast<double>(CreationBudget::DefaultAllowance().selection);
}
BENCHMARK_CAPTURE(BM_WalkStyleRules, normalize_space_3000_rules, S::NormalizeSpace)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_WalkStyleRules, string_3000_rules, S::StringName)->Unit(benchmark::kMillisecond);

using test::PatchDestination;
BENCHMARK_CAPTURE(BM_PatchSelection, model_and_name_indexed, PatchDestination::ModelAndName,
                  false, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatchSelection, model_and_name_walk, PatchDestination::ModelAndName, true,
                  true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatchSelection, descendant_indexed, PatchDestination::Descendant, false, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatchSelection, descendant_walk, PatchDestination::Descendant, true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatchSelection, whole_package_indexed, PatchDestination::ModelAndName,
                  false, true, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PatchSelection, unpatched_floor, PatchDestination::ModelAndName, false, false)
    ->Unit(benchmark::kMillisecond);

// ---- Destinations whose merges the library checks for duplicates -------------
//
// Hostile destinations over the largest documents within the ceilings: a
// model of many items near 4 MiB, and a small model of 850,000 empty
// elements. Each row selects once under a creation's allowance (decided:
// refused or applied, and the units charged) and reports the time beside
// the floor, the parse of the same document. The "_measure" rows take the
// same shapes over smaller documents with room beyond any allowance, so
// that units and time can be set side by side: ns/unit is the time a unit
// of that shape takes.

// A model of items near 4 MiB: 12,000 items of 10 entries.
std::string LargeModel() {
    std::string text = "<psd><model id=\"M\">";
    for (int i = 0; text.size() < 4000000 - 400; ++i) {
        const std::string name = std::to_string(i);
        text += "<item name=\"i" + name + "\" type=\"pickone\">";
        for (int e = 0; e < 10; ++e)
            text += "<pickone name=\"e" + std::to_string(e) + "\" value=\"v\"/>";
        text += "</item>";
    }
    return text + "</model></psd>";
}

// A small model of `elements` empty elements.
std::string FlatModel(std::size_t elements) {
    std::string text = "<psd>";
    for (std::size_t i = 0; i < elements; ++i) text += "<x/>";
    return text + "</psd>";
}

const std::string& Document(int which) {
    static const std::string model = LargeModel();
    static const std::string flat = FlatModel(850000);
    static const std::string smallModel = [] {
        std::string text = "<psd><model id=\"M\">";
        for (int i = 0; i < 1500; ++i) {
            text += "<item name=\"i" + std::to_string(i) + "\" type=\"pickone\">";
            for (int e = 0; e < 10; ++e)
                text += "<pickone name=\"e" + std::to_string(e) + "\" value=\"v\"/>";
            text += "</item>";
        }
        return text + "</model></psd>";
    }();
    static const std::string smallFlat = FlatModel(20000);
    switch (which) {
        case 0: return model;
        case 1: return flat;
        case 2: return smallModel;
        default: return smallFlat;
    }
}

const char16_t* const kHostileDestinations[] = {
    u"/psd/x[//x = false()]",
    u"(//*|//@*)[@name='zzz']",
    u"(//x|//x)[@name='zzz']",
    u"/psd/x/following-sibling::x[1]/self::*[@name='zzz']",
    u"//pickone/following-sibling::pickone[1]/self::*[@name='zzz']",
    u"/psd/model/item[@name='zzz'] | (//*|//@*)[@name='zzz']",
    u"//pickone/following-sibling::pickone/self::*[@name='zzz']",
    u"//x/preceding-sibling::x[1][@name='zzz']",
    u"//pickone/ancestor::*[@name='zzz']",
    u"//pickone/parent::*[@name='zzz']",
    // Within the allowance on the large model, to measure the time of a unit
    // over its node-sets.
    u"(//item|//item)[@name='zzz']",
    u"//item/following-sibling::item[1][@name='zzz']",
    u"/psd/model/item[position() < 300][//item = false()]",
    // libxml2's own count, and the text of a function.
    u"//*[@name='zzz']",
    u"//item[contains(., 'zzz')]",
};

// Arguments: the destination (the ten hostile shapes, then five that the
// allowance admits on the large model), the document (0: the large model, 1: the
// flat one; 2 and 3: their small forms) and whether the creation's
// allowance applies.
void BM_HostileDestination(benchmark::State& state) {
    const char16_t* destination = kHostileDestinations[state.range(0)];
    const std::string& text = Document(static_cast<int>(state.range(1)));
    const bool budgeted = state.range(2) != 0;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    const std::string sourceText = "<s><y/></s>";
    auto source = XmlDocument::CreateFromMemory(
        std::vector<std::uint8_t>(sourceText.begin(), sourceText.end()));
    std::size_t units = 0;
    bool refused = false;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto target = XmlDocument::CreateFromMemory(bytes);
        CreationBudget::Allowance allowance = CreationBudget::DefaultAllowance();
        if (!budgeted) allowance.selection = std::size_t{1} << 50;
        CreationBudget budget(allowance);
        const CreationBudgetScope scope(budget);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        target->BeginEdit(static_cast<std::size_t>(-1), static_cast<std::size_t>(-1));
        target->AppendSelected(destination, u"/s/y", *source);
        refused = target->IsEditOverLimit();
        target->RollBackEdit();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        units = allowance.selection - budget.Left(CreationBudget::Kind::Selection);
        state.PauseTiming();
        target.reset();
        state.ResumeTiming();
    }
    state.counters["units"] = static_cast<double>(units);
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["ns/unit"] = units > 0 ? seconds * 1e9 / static_cast<double>(units) : 0.0;
}
BENCHMARK(BM_HostileDestination)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0, 1}, {1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileDestination)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 3}, {0}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileDestination)
    ->ArgsProduct({{10, 11, 12, 13, 14}, {0}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The floor: the parse of each document.
void BM_HostileDestinationFloor(benchmark::State& state) {
    const std::string& text = Document(static_cast<int>(state.range(0)));
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    for (auto _ : state) {
        CreationBudget budget;
        const CreationBudgetScope scope(budget);
        auto target = XmlDocument::CreateFromMemory(bytes);
        benchmark::DoNotOptimize(target.get());
    }
}
BENCHMARK(BM_HostileDestinationFloor)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Destinations that name many items in one path, as real packages write
// them, over models of 1,500 and 3,000 items under a creation's own budget:
// a patch of a plain merge, one merge whose destination is the list, and
// another plain merge; or 20 replace rules, each naming its item among
// names of no item, and a plain one. Each row beside its control, the same
// package without the list (range(3) 1): "built" and "cached" must be 1 and
// "refusals" 0 in every row; cpu_s is the creation's CPU time.
// range(0): the list (test::NameList); range(1): the terms (255 the most a path
// holds: each "or", "and" or "|" encloses the one before, and the reader
// takes 256 levels); range(2): the model's items.
constexpr int kOrList = static_cast<int>(test::NameList::Or);
constexpr int kAndList = static_cast<int>(test::NameList::And);
constexpr int kMixedList = static_cast<int>(test::NameList::Mixed);
constexpr int kUnion = static_cast<int>(test::NameList::Union);
constexpr int kRuleOrLists = static_cast<int>(test::NameList::Rules);

void BM_NameLists(benchmark::State& state) {
    const test::NameListPackage made =
        test::NameListModelPackage(static_cast<test::NameList>(state.range(0)), static_cast<int>(state.range(1)),
                                   static_cast<int>(state.range(2)), state.range(3) != 0);
    bench::TimeCreation(state, made.package);
    state.counters["pathUnits"] = static_cast<double>(made.pathUnits);
}
// {list, terms, items, control}
BENCHMARK(BM_NameLists)
    ->Args({kOrList, 50, 1500, 0})->Args({kOrList, 100, 1500, 0})->Args({kOrList, 200, 1500, 0})
    ->Args({kOrList, 255, 1500, 0})->Args({kAndList, 100, 1500, 0})->Args({kMixedList, 100, 1500, 0})
    ->Args({kUnion, 100, 1500, 0})->Args({kUnion, 200, 1500, 0})->Args({kUnion, 255, 1500, 0})
    ->Args({kOrList, 50, 1500, 1})
    ->Args({kOrList, 50, 3000, 0})->Args({kOrList, 100, 3000, 0})->Args({kOrList, 200, 3000, 0})
    ->Args({kOrList, 255, 3000, 0})->Args({kAndList, 100, 3000, 0})->Args({kMixedList, 100, 3000, 0})
    ->Args({kUnion, 100, 3000, 0})->Args({kUnion, 200, 3000, 0})->Args({kUnion, 255, 3000, 0})
    ->Args({kOrList, 50, 3000, 1})
    ->Args({kRuleOrLists, 40, 1500, 0})->Args({kRuleOrLists, 100, 1500, 0})->Args({kRuleOrLists, 40, 1500, 1})
    ->Args({kRuleOrLists, 40, 3000, 0})->Args({kRuleOrLists, 100, 3000, 0})->Args({kRuleOrLists, 40, 3000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
