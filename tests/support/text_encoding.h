#pragma once
// Documents written in other encodings than UTF-8, for the tests of what the
// XML parser reads: UTF-16 in either byte order, EBCDIC, ISO-8859-1.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::test {

// The UTF-8 text converted to the charset (an iconv name, such as
// "UTF-16LE", "UTF-16BE", "IBM037", "ISO-8859-1"), with `bom` put in front.
// Aborts the test program when the text does not convert.
std::vector<std::uint8_t> EncodeText(std::string_view utf8, const char* charset,
                                     std::string_view bom = {});

// One document in the encodings that the tests try: its XML declaration
// names the encoding, and UTF-16 gets its byte-order mark.
struct EncodedDocument {
    const char* encoding;
    std::vector<std::uint8_t> bytes;
};
// `body` is the document after its XML declaration.
std::vector<EncodedDocument> EncodeInEveryTestedEncoding(std::string_view body);

}  // namespace capsdb::test
