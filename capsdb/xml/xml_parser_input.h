#pragma once
// The text that libxml2 parses, and the checks made on it first.
//
// libxml2 reads documents in many encodings: UTF-8, UTF-16 and UCS-4 in
// either byte order, EBCDIC and the legacy code pages, chosen by the
// document's first bytes and its XML declaration. Every document is decoded
// to UTF-8 once, here, with the library's own detection and converters, and
// the parser is then told to read that UTF-8 as it is (its options ignore the
// declared encoding). So the checks below look at exactly the characters
// that the parser reads, whatever the encoding of the bytes.
//
// Two of the parser's paths cost far more than the document's length, and
// the module's documents use neither:
// - An internal DTD subset. Each attribute default that it declares is
//   given to every element of that name and compared with the element's
//   other attributes, even after an error has made the document fail.
// - A start tag with many attributes: each attribute is compared with every
//   one before it in the same tag.
// A document with an internal subset, or with a start tag that has more
// attributes than the ceiling, is refused before it is parsed. The checks
// are made in one pass over the text.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace capsdb {

// The most attributes (namespace declarations included) of one start tag in
// any document the module parses. Real documents have a handful; the parser
// compares each with all the ones before it.
inline constexpr std::size_t kMaxXmlAttributesPerElement = 256;

// The most bytes of one document: decoding may triple them, and the parser
// takes at most INT_MAX.
inline constexpr std::size_t kMaxXmlInputBytes = std::size_t{512} * 1024 * 1024;

// Ceilings on what the parser would see. A document over one is refused.
struct XmlMarkupLimits {
    // Start tags (elements) of the document.
    std::size_t maxStartTags = std::numeric_limits<std::size_t>::max();
    // Attributes of one start tag; never above kMaxXmlAttributesPerElement.
    std::size_t maxAttributes = kMaxXmlAttributesPerElement;
};

// What one pass over a document's text found.
struct XmlMarkupCounts {
    // Start tags outside comments, CDATA sections, processing instructions
    // and declarations: the document's elements, when it is well-formed.
    std::size_t startTags = 0;
    // The most attributes that the parser can read in one start tag. Every
    // "<" in the text is judged as the parser would judge it if it began a
    // start tag there, wherever it stands, so that no mistake of the pass
    // about comments, quotes or a malformed document hides a tag.
    std::size_t mostAttributes = 0;
    // Whether a document type declaration opens an internal subset, or any
    // "<!DOCTYPE" in the text could reach a "[" as the parser reads it.
    bool internalSubset = false;
};

// Counts the markup of a UTF-8 text (without a byte-order mark). Stops as
// soon as a limit is passed; the counts are then incomplete.
XmlMarkupCounts CountXmlMarkup(std::string_view text, const XmlMarkupLimits& limits = {});

// The counts that the decision needs, found faster: the attributes of a tag
// are read only where its text could hold more than the ceiling, and start
// tags are counted only when a ceiling is set on them. IsWithinXmlLimits
// answers for these counts as for CountXmlMarkup's. This is what Prepare
// checks.
XmlMarkupCounts CheckXmlMarkup(std::string_view text, const XmlMarkupLimits& limits = {});

// True when the counts are within the limits and there is no internal subset.
bool IsWithinXmlLimits(const XmlMarkupCounts& counts, const XmlMarkupLimits& limits);

// A document's bytes made ready for the parser.
class XmlParserInput {
public:
    XmlParserInput() = default;
    XmlParserInput(const XmlParserInput&) = delete;
    XmlParserInput& operator=(const XmlParserInput&) = delete;

    // Decodes the bytes as the parser would (a byte-order mark is dropped)
    // and checks the text against the limits. False when the bytes are
    // empty, larger than the parser takes, in an encoding the library cannot
    // decode or whose declaration contradicts the byte order, hold a NUL
    // character, open an internal subset or are over a limit.
    bool Prepare(std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits = {});

    // The UTF-8 text to parse; it may point into the bytes given to Prepare,
    // which must then outlive its use. The parser reads it up to its first
    // NUL byte (a converted text has none); the checks count that much.
    std::string_view Text() const { return text_; }
    // Whether the text was converted from another encoding.
    bool Converted() const { return converted_; }

private:
    std::string decoded_;
    std::string_view text_;
    bool converted_ = false;
};

}  // namespace capsdb
