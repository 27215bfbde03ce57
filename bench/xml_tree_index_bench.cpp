// The tree index under the path evaluator on the largest model document
// within the ceilings (12,000 items, about 4 MB): each row's time beside
// the work it counted, unweighed per kind and in units, so that the weights
// (kXPathWorkWeights) can be read off as nanoseconds per unit of each kind.
// The floor is a plain walk of the same tree, every node visited and its
// name read.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bench/large_tree.h"
#include "capsdb/xml/xml_tree_index.h"

namespace capsdb {
namespace {

constexpr std::size_t kPlenty = std::size_t(1) << 60;
using Node = xmlNode*;

xmlDoc* Model() { return bench::LargeTree(); }

// The counted work per iteration, per kind and in units; and the time per
// unit (ns), the figure the weights even out.
void Report(benchmark::State& state, const XPathWork& work, std::size_t iterations) {
    using Kind = XPathWork::Kind;
    const double n = static_cast<double>(iterations);
    state.counters["node"] = static_cast<double>(work.Taken(Kind::Node)) / n;
    state.counters["entry"] = static_cast<double>(work.Taken(Kind::Entry)) / n;
    state.counters["order"] = static_cast<double>(work.Taken(Kind::OrderStep)) / n;
    state.counters["text"] = static_cast<double>(work.Taken(Kind::Text)) / n;
    state.counters["value"] = static_cast<double>(work.Taken(Kind::Value)) / n;
    state.counters["units"] = static_cast<double>(work.Units()) / n;
    state.counters["ns/unit"] =
        benchmark::Counter(static_cast<double>(work.Units()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::size_t WalkCount(Node node) {
    std::size_t count = 0;
    for (; node != nullptr; node = node->next) {
        count += 1 + (node->name != nullptr ? node->name[0] : 0);
        if (node->type == XML_ELEMENT_NODE) count += WalkCount(node->children);
    }
    return count;
}

void Floor_PlainWalk(benchmark::State& state) {
    xmlDoc* tree = Model();
    std::size_t nodes = 0;
    for (auto _ : state) {
        nodes = WalkCount(tree->children);
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["bytes"] = static_cast<double>(bench::LargeTreeText().size());
}
BENCHMARK(Floor_PlainWalk)->Unit(benchmark::kMillisecond);

std::size_t WalkNodes(Node node) {
    std::size_t count = 0;
    for (; node != nullptr; node = node->next) {
        ++count;
        if (node->type == XML_ELEMENT_NODE) count += WalkNodes(node->children);
    }
    return count;
}

// The bytes allocated and still held, from the C library's count.
std::size_t HeldBytes() { return mallinfo2().uordblks; }

// What an index of every name, then also of the attribute "name" (on
// 60,000 elements, 12,000 values), holds: bytes, and bytes per node of the
// tree (180,000 nodes).
void Memory_IndexOfNamesAndOneAttribute(benchmark::State& state) {
    xmlDoc* tree = Model();
    double perNode = 0;
    for (auto _ : state) {
        const std::size_t before = HeldBytes();
        XmlTreeIndex index(tree);
        XPathWork work(kPlenty);
        index.ElementsNamed("item", work);
        const std::size_t names = HeldBytes();
        index.ElementsWithAttribute("name", "printer_item_7", work);
        const std::size_t both = HeldBytes();
        state.counters["names_bytes"] = static_cast<double>(names - before);
        state.counters["with_attr_bytes"] = static_cast<double>(both - before);
        perNode =
            static_cast<double>(both - before) / static_cast<double>(WalkNodes(tree->children));
    }
    state.counters["bytes/node"] = perNode;
}
BENCHMARK(Memory_IndexOfNamesAndOneAttribute)->Unit(benchmark::kMillisecond)->Iterations(1);

// Node (and Entry: the name looked up): one walk makes every name's list.
void Make_NameIndex(benchmark::State& state) {
    xmlDoc* tree = Model();
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        XmlTreeIndex index(tree);
        benchmark::DoNotOptimize(index.ElementsNamed("item", work).size());
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Make_NameIndex)->Unit(benchmark::kMillisecond);

// Text (the values read and hashed), Node (the attributes tested), Entry.
void Make_AttributeIndex(benchmark::State& state) {
    xmlDoc* tree = Model();
    XmlTreeIndex index(tree);
    XPathWork made(kPlenty);
    index.AllElements(made);
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        index.Clear();
        index.AllElements(made);
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            index.ElementsWithAttribute("name", "printer_item_7", work).size());
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Make_AttributeIndex)->Unit(benchmark::kMillisecond);

// Text: a value of 64 KiB looked up (hashed) in a made map.
void Read_LongValue(benchmark::State& state) {
    XmlTreeIndex index(Model());
    bench::IndexNames(index);
    const std::string value(65536, 'v');
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(index.ElementsWithAttribute("name", value, work).size());
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Read_LongValue)->Unit(benchmark::kMicrosecond);

// OrderStep: every element sorted from a shuffle, the ordinals made.
void Order_SortAllElements(benchmark::State& state) {
    XmlTreeIndex index(Model());
    const std::vector<Node> shuffled = bench::ShuffledElements(index);
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Node> nodes = shuffled;
        state.ResumeTiming();
        index.Sort(nodes, work);
        benchmark::DoNotOptimize(nodes.data());
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Order_SortAllElements)->Unit(benchmark::kMillisecond);

// Entry: a list of every element made again after a change marked it.
void Read_TidyAllElements(benchmark::State& state) {
    xmlDoc* tree = Model();
    XmlTreeIndex index(tree);
    XPathWork made(kPlenty);
    index.AllElements(made);
    Node model = xmlFirstElementChild(xmlDocGetRootElement(tree));
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Replaces the last item by a copy of itself: one list entry
        // dropped, one filed after the others.
        Node item = xmlLastElementChild(model);
        Node copy = xmlDocCopyNode(item, tree, 1);
        xmlReplaceNode(item, copy);
        XPathWork upkeep(kPlenty);
        index.Replaced(item, copy, upkeep);
        xmlFreeNode(item);
        state.ResumeTiming();
        benchmark::DoNotOptimize(index.AllElements(work).size());
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Read_TidyAllElements)->Unit(benchmark::kMillisecond);

// Upkeep on an index with every name and 50 attribute maps: one change.
struct Upkept {
    xmlDoc* tree = Model();
    XmlTreeIndex index{tree};
    Node model = xmlFirstElementChild(xmlDocGetRootElement(tree));
    Upkept() {
        XPathWork made(kPlenty);
        index.ElementsNamed("item", made);
        index.ElementsWithAttribute("name", "x", made);
        for (int k = 0; k < 50; ++k)
            index.ElementsWithAttribute("k" + std::to_string(k), "1", made);
    }
};

void Upkeep_AttributeSet(benchmark::State& state) {
    Upkept upkept;
    Node item = xmlLastElementChild(upkept.model);
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        xmlAttr* attribute =
            xmlSetProp(item, BAD_CAST "name", BAD_CAST(iterations % 2 ? "a" : "b"));
        upkept.index.AttributeSet(item, attribute, work);
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Upkeep_AttributeSet)->Unit(benchmark::kMicrosecond);

// The floor of the upkeep rows: the change itself, an item copied and
// appended, without an index.
void Floor_CopyAndAppendItem(benchmark::State& state) {
    xmlDoc* tree = Model();
    Node model = xmlFirstElementChild(xmlDocGetRootElement(tree));
    Node item = xmlLastElementChild(model);
    std::vector<Node> added;
    for (auto _ : state) added.push_back(xmlAddChild(model, xmlDocCopyNode(item, tree, 1)));
    for (Node node : added) {
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
}
BENCHMARK(Floor_CopyAndAppendItem)->Unit(benchmark::kMicrosecond);

void Upkeep_AppendItem(benchmark::State& state) {
    Upkept upkept;
    xmlDoc* tree = upkept.tree;
    Node item = xmlLastElementChild(upkept.model);
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    std::vector<Node> added;
    for (auto _ : state) {
        Node copy = xmlAddChild(upkept.model, xmlDocCopyNode(item, tree, 1));
        upkept.index.Appended(upkept.model, copy, work);
        added.push_back(copy);
        ++iterations;
    }
    for (Node node : added) {  // the model again as it was
        xmlUnlinkNode(node);
        xmlFreeNode(node);
    }
    Report(state, work, iterations);
}
BENCHMARK(Upkeep_AppendItem)->Unit(benchmark::kMicrosecond);

void Upkeep_ReplaceItem(benchmark::State& state) {
    Upkept upkept;
    xmlDoc* tree = upkept.tree;
    XPathWork work(kPlenty);
    std::size_t iterations = 0;
    for (auto _ : state) {
        Node item = xmlLastElementChild(upkept.model);
        Node copy = xmlDocCopyNode(item, tree, 1);
        xmlReplaceNode(item, copy);
        upkept.index.Replaced(item, copy, work);
        xmlFreeNode(item);
        ++iterations;
    }
    Report(state, work, iterations);
}
BENCHMARK(Upkeep_ReplaceItem)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace capsdb
