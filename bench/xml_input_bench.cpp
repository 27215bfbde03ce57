// The check made on every document before it is parsed (decoding to UTF-8
// where needed, then one pass over the text), on the large model document at
// 1x, 10x and 100x of its size, and on a comment full of "<!DOCTYPE " texts
// at 1x, 10x and 100x. The floor beside each is libxml2's bare parse of the
// same bytes into a tree, the work the check guards. A document's decoded
// text has a ceiling (kMaxXmlTextBytes) that the largest sizes pass: there
// the pass alone (CheckXmlMarkup on the UTF-8 text) is measured, and the
// whole check (Prepare) at the sizes within the ceiling.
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

// The pass over the UTF-8 text alone, at any size.
void BM_XmlMarkupPass(benchmark::State& state) {
    const auto& bytes = Document(static_cast<int>(state.range(0)), false);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (auto _ : state) benchmark::DoNotOptimize(CheckXmlMarkup(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// A root whose comment holds `copies` x 4,000 "<!DOCTYPE " texts (40 KB).
const std::vector<std::uint8_t>& DocTypesInComment(int copies) {
    static std::vector<std::uint8_t> documents[101];
    std::vector<std::uint8_t>& document = documents[copies];
    if (document.empty()) {
        std::string text = "<r><!--";
        for (int i = 0; i < copies * 4000; ++i) text += "<!DOCTYPE ";
        text += "--></r>";
        document.assign(text.begin(), text.end());
    }
    return document;
}

// The whole check of the bytes (they must pass it).
void CheckBytes(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    for (auto _ : state) {
        XmlParserInput input;
        if (!input.Prepare(bytes)) state.SkipWithError("the document is over a ceiling");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

// The floor: libxml2's bare parse of the same bytes into a tree.
void ParseBytes(benchmark::State& state, const std::vector<std::uint8_t>& bytes) {
    for (auto _ : state) {
        xmlDoc* tree = xmlReadMemory(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<int>(bytes.size()), "", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        benchmark::DoNotOptimize(tree);
        xmlFreeDoc(tree);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_XmlInputCheckDocTypesInComment(benchmark::State& state) {
    CheckBytes(state, DocTypesInComment(static_cast<int>(state.range(0))));
}

void BM_XmlInputParseFloorDocTypesInComment(benchmark::State& state) {
    ParseBytes(state, DocTypesInComment(static_cast<int>(state.range(0))));
}

void BM_XmlInputCheck(benchmark::State& state, bool utf16) {
    CheckBytes(state, Document(static_cast<int>(state.range(0)), utf16));
}

void BM_XmlInputParseFloor(benchmark::State& state, bool utf16) {
    ParseBytes(state, Document(static_cast<int>(state.range(0)), utf16));
}

// The whole check within the ceiling on the text (the model document at
// 100x is over it); the pass alone at every size.
BENCHMARK_CAPTURE(BM_XmlInputCheck, utf8, false)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlMarkupPass)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlInputParseFloor, utf8, false)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlInputCheck, utf16, true)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_XmlInputParseFloor, utf16, true)
    ->Arg(1)
    ->Arg(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlInputCheckDocTypesInComment)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlInputParseFloorDocTypesInComment)
    ->Arg(1)
    ->Arg(10)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace capsdb
