// The check made on every document before it is parsed (decoding to UTF-8
// where needed, then one pass counting start tags and attributes), on the
// large model document at 1x, 10x and 100x of its size. The floor beside it
// is libxml2's bare parse of the same bytes into a tree, the work the check
// guards.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <string>
#include <vector>

#include "bench/large_psd.h"
#include "capsdb/xml/xml_parser_input.h"
#include "tests/support/text_encoding.h"

namespace capsdb {
namespace {

// The model document's body, `copies` times, under one root.
std::string ScaledDocument(int copies, const char* encoding) {
    std::string body = bench::LargeModelDocument();
    if (body.starts_with("<?xml")) body.erase(0, body.find("?>") + 2);
    std::string text = "<?xml version=\"1.0\" encoding=\"" + std::string(encoding) + "\"?><bench>";
    for (int i = 0; i < copies; ++i) text += body;
    text += "</bench>";
    return text;
}

const std::vector<std::uint8_t>& Document(int copies, bool utf16) {
    static std::vector<std::uint8_t> documents[2][101];
    std::vector<std::uint8_t>& document = documents[utf16 ? 1 : 0][copies];
    if (document.empty()) {
        document = utf16
                       ? test::EncodeText(ScaledDocument(copies, "UTF-16"), "UTF-16LE", "\xFF\xFE")
                       : test::EncodeText(ScaledDocument(copies, "UTF-8"), "UTF-8");
    }
    return document;
}

void BM_XmlInputCheck(benchmark::State& state, bool utf16) {
    const auto& bytes = Document(static_cast<int>(state.range(0)), utf16);
    for (auto _ : state) {
        XmlParserInput input;
        benchmark::DoNotOptimize(input.Prepare(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_XmlInputParseFloor(benchmark::State& state, bool utf16) {
    const auto& bytes = Document(static_cast<int>(state.range(0)), utf16);
    for (auto _ : state) {
        xmlDoc* tree = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), "", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(tree);
        xmlFreeDoc(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(BM_XmlInputCheck, utf8, false)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlInputParseFloor, utf8, false)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlInputCheck, utf16, true)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlInputParseFloor, utf16, true)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
