/*
 * Converts UTF-8 test text into another charset with iconv, with an optional byte-order mark in
 * front, and builds one XML document per tested encoding whose declaration names it. A converter
 * that cannot be opened, or text that does not convert, aborts the test program with a message on
 * standard error.
 */
#include "tests/support/text_encoding.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace capsdb::test {

std::vector<std::uint8_t> EncodeText(std::string_view utf8, const char* charset,
                                     std::string_view bom) {
    std::vector<std::uint8_t> out(bom.begin(), bom.end());
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "no converter to %s\n", charset);
        std::abort();
    }
    std::string input(utf8);
    char* in = input.data();
    std::size_t inLeft = input.size();
    // One UTF-8 byte becomes at most two UTF-16 bytes, so four per byte plus 16 leaves room for
    // one iconv call to convert everything.
    std::vector<char> buffer(input.size() * 4 + 16);
    char* outPointer = buffer.data();
    std::size_t outLeft = buffer.size();
    if (iconv(converter, &in, &inLeft, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) {
        std::fprintf(stderr, "text does not convert to %s (%d)\n", charset, errno);
        std::abort();
    }
    iconv_close(converter);
    out.insert(out.end(), buffer.data(), outPointer);
    return out;
}

std::vector<EncodedDocument> EncodeInEveryTestedEncoding(std::string_view body) {
    const auto declared = [&](const char* name) {
        return "<?xml version=\"1.0\" encoding=\"" + std::string(name) + "\"?>" + std::string(body);
    };
    std::vector<EncodedDocument> documents;
    documents.push_back({"UTF-8", EncodeText(declared("UTF-8"), "UTF-8")});
    // The declaration says only "UTF-16", so the byte-order mark in front is what tells the parser
    // which order follows.
    documents.push_back({"UTF-16LE", EncodeText(declared("UTF-16"), "UTF-16LE", "\xFF\xFE")});
    documents.push_back({"UTF-16BE", EncodeText(declared("UTF-16"), "UTF-16BE", "\xFE\xFF")});
    documents.push_back({"IBM037", EncodeText(declared("IBM037"), "IBM037")});
    return documents;
}

}  // namespace capsdb::test
