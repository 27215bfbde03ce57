// The path evaluator on the largest model document within the ceilings
// (12,000 items, about 4 MB): the dearest kinds of path, each row's time
// beside the units it counted (and the time per unit), and beside each a
// floor row: libxml2's own evaluation of the same path (xmlXPathEval).
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>

#include "bench/large_tree.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_path_evaluator.h"

namespace capsdb {
namespace {

constexpr std::size_t kPlenty = std::size_t(1) << 60;

xmlDoc* Model() { return bench::LargeTree(); }

// The evaluator of the model, its indexes made by a first selection.
XmlPathEvaluator& Evaluator() {
    static XmlPathEvaluator evaluator(Model());
    return evaluator;
}

const char16_t* const kPaths[] = {
    // Named by an attribute value: the indexes decide them.
    u"/psd/model/item[@name='printer_item_6000']",
    u"//item[@name='printer_item_6000']/pickone[@name='entry_2']",
    u"/psd/model/item[@name=/psd/model/item[@name='printer_item_6000']/@name]",
    // Styles that walk every item.
    u"//item[contains(@name,'printer_item_6000')]",
    u"//item[normalize-space(@name)='printer_item_6000']",
    // Sorts and unions of the whole document.
    u"//datavalue | //pickone | //item",
    u"//datavalue/ancestor::*",
    // A context-free path inside a predicate, taken once.
    u"//item[name() = name(//*[last()])]",
    // Text of the whole document built and compared.
    u"//item[1][string(/) = 'x']",
};

void Evaluate(benchmark::State& state) {
    const XmlPath path = XmlPath::Read(kPaths[state.range(0)]);
    XmlPathEvaluator& evaluator = Evaluator();
    evaluator.Select(path, kPlenty);
    std::size_t units = 0;
    std::size_t selected = 0;
    for (auto _ : state) {
        const XmlPathEvaluator::Answer answer = evaluator.Select(path, kPlenty);
        units = answer.work;
        selected = answer.nodes.size();
        benchmark::DoNotOptimize(answer);
    }
    state.SetLabel(WideToUtf8(kPaths[state.range(0)]));
    state.counters["units"] = static_cast<double>(units);
    state.counters["nodes"] = static_cast<double>(selected);
    state.counters["ns/unit"] = benchmark::Counter(static_cast<double>(units) * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void Floor_Libxml2(benchmark::State& state) {
    const std::string text = WideToUtf8(kPaths[state.range(0)]);
    xmlDoc* tree = Model();
    std::size_t selected = 0;
    for (auto _ : state) {
        xmlXPathContext* context = xmlXPathNewContext(tree);
        xmlXPathObject* result = xmlXPathEval(reinterpret_cast<const xmlChar*>(text.c_str()), context);
        selected = result && result->nodesetval ? static_cast<std::size_t>(result->nodesetval->nodeNr) : 0;
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
    }
    state.SetLabel(text);
    state.counters["nodes"] = static_cast<double>(selected);
}

void Rows(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < std::size(kPaths); ++i) b->Arg(static_cast<long>(i));
}

BENCHMARK(Evaluate)->Apply(Rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(Floor_Libxml2)->Apply(Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace capsdb
