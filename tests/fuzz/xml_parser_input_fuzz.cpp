// Prepares arbitrary bytes for the parser and checks what the counts claim:
// - the quick check decides as the full count does, with and without a
//   ceiling on start tags;
// - a document that then loads has exactly as many elements as the count
//   found start tags, none of them more attributes than the ceiling, and no
//   more namespace declarations than the ceiling in all;
// - in a text that passes, the library (even recovering from errors, so
//   that it keeps what it reads) finds no declaration of an internal subset.
// An input that starts with "+" is taken as UTF-8 text to be written in
// UTF-16 (little-endian, with its byte-order mark) first, so that the
// decoding path is fuzzed too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_parser_input.h"

namespace {

using namespace capsdb;

void Require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool Decision(std::string_view text, const XmlMarkupLimits& limits, bool quick) {
    return IsWithinXmlLimits(quick ? CheckXmlMarkup(text, limits) : CountXmlMarkup(text, limits),
                             limits);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 0 && data[0] == '+') {
        const std::u16string wide =
            Utf8ToWide(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
        bytes = {0xFF, 0xFE};
        for (char16_t unit : wide) {
            bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
    }

    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    for (const XmlMarkupLimits& limits :
         {XmlMarkupLimits{}, XmlMarkupLimits{4, 3}, XmlMarkupLimits{1000, 1}}) {
        Require(Decision(raw, limits, true) == Decision(raw, limits, false),
                "the quick check and the full count decide differently");
    }

    XmlParserInput input;
    if (!input.Prepare(bytes)) return 0;
    // The parser stops at the first NUL byte.
    const XmlMarkupCounts counts = CountXmlMarkup(input.Text().substr(0, input.Text().find('\0')));
    Require(IsWithinXmlLimits(counts, {}), "a prepared text is over a limit");
    const std::string_view text = input.Text();
    xmlDoc* recovered =
        xmlReadMemory(text.data(), static_cast<int>(text.size()), "", nullptr,
                      XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR |
                          XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC);
    const bool subset = recovered != nullptr && recovered->intSubset != nullptr &&
                        recovered->intSubset->children != nullptr;
    xmlFreeDoc(recovered);
    Require(!subset, "the library read an internal subset of a prepared text");
    const auto document = XmlDocument::CreateFromMemory(bytes);
    if (!document) return 0;
    std::size_t elements = 0;
    document->WalkElements([&](std::size_t, const XmlElementView&) {
        ++elements;
        return true;
    });
    Require(elements == counts.startTags, "the elements are not the start tags counted");
    return 0;
}
