// Documents at the ceiling on their text (kMaxXmlTextBytes) with a fatal
// error at their start and faults all the way through, loaded as a tree:
// the parse ends at the first error, so each costs a fraction of the clean
// document of the same size (the first row). The floor beside each faulty
// shape is libxml2's own parse of the same text, which reads on to the end
// with its callbacks silenced and raises an error for every fault.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_parser_input.h"

namespace capsdb {
namespace {

struct Shape {
    const char* unit;  // repeated inside the root up to the ceiling
};

const Shape kShapes[] = {
    {"<e a='1'/>"},           // clean
    {"&undeclared;"},         // undeclared entities
    {"<a></b>"},              // mismatched tags
    {"]]>"},                  // CDATA ends in text
    {"<e a/>"},               // attributes without values
    {"<e\xEF\xBF\xBF/>"},     // a non-character in each name
    {"<!-- -- -->"},          // two hyphens in each comment
};

const std::vector<std::uint8_t>& Document(std::size_t shape) {
    static std::vector<std::uint8_t> documents[std::size(kShapes)];
    std::vector<std::uint8_t>& document = documents[shape];
    if (document.empty()) {
        std::string text = "<r>";
        const std::string unit = kShapes[shape].unit;
        while (text.size() + unit.size() + 4 <= kMaxXmlTextBytes) text += unit;
        text += "</r>";
        document.assign(text.begin(), text.end());
    }
    return document;
}

void BM_XmlErrorLoad(benchmark::State& state) {
    const auto& bytes = Document(static_cast<std::size_t>(state.range(0)));
    const bool clean = state.range(0) == 0;
    for (auto _ : state) {
        const bool loaded = XmlDocument::CreateFromMemory(bytes) != nullptr;
        if (loaded != clean) state.SkipWithError("the document loads other than expected");
    }
    state.SetLabel(kShapes[state.range(0)].unit);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The floor: libxml2's own parse of the same text to its end.
void BM_XmlErrorLibraryParse(benchmark::State& state) {
    const auto& bytes = Document(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        xmlDoc* tree = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), "", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(tree);
        xmlFreeDoc(tree);
    }
    state.SetLabel(kShapes[state.range(0)].unit);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(BM_XmlErrorLoad)->DenseRange(0, std::size(kShapes) - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlErrorLibraryParse)
    ->DenseRange(0, std::size(kShapes) - 1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
