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
// Three of the parser's paths cost far more than the document's length, and
// the module's documents use none of them:
// - An internal DTD subset. Each attribute default that it declares is
//   given to every element of that name and compared with the element's
//   other attributes, even after an error has made the document fail.
// - A start tag with many attributes: each attribute is compared with every
//   one before it in the same tag.
// - Many namespace declarations: every element and prefixed attribute name
//   is looked up through all the declarations in scope.
// A document with an internal subset, with a start tag that has more
// attributes than the ceiling, or with more namespace declarations than the
// ceiling, is refused before it is parsed. The parser only ever reads a
// document type declaration in the prolog, so the prolog is read by the XML
// grammar up to the end of that declaration, and a prolog that cannot be
// read so (a malformed one, or one with an internal subset) is refused. The
// checks are made in one pass over the text that looks at each character a
// bounded number of times.
//
// Parsing costs memory and time in proportion to the text, several times
// its size for a tree: the decoded text of a document has a ceiling of its
// own, and decoding stops as soon as its output passes it.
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

// The most namespace declarations ("xmlns" and "xmlns:p" attributes) in one
// document, counted over all its start tags. Real documents declare none or
// a few; the parser looks every name up through those in scope.
inline constexpr std::size_t kMaxXmlNamespaceDeclarations = 64;

// The most bytes of UTF-8 text (after decoding, without a byte-order mark)
// of one document: what the parser reads. A real model document is a few
// hundred KB; a tree costs up to some 36 bytes of memory for each byte of
// text (dense empty elements), so that a document at the ceiling is parsed
// within about 150 MB.
inline constexpr std::size_t kMaxXmlTextBytes = std::size_t{4} * 1024 * 1024;

// The most bytes of one document as given. A real document takes at most
// four bytes (UCS-4) for one byte of UTF-8, so a larger one is over
// kMaxXmlTextBytes once decoded; one that is not (runs of shift sequences
// that decode to nothing) is no real document either.
inline constexpr std::size_t kMaxXmlInputBytes = 4 * kMaxXmlTextBytes;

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
    // The attributes named "xmlns" or "xmlns:..." that the parser can read,
    // over all the start tags judged as above.
    std::size_t namespaceDeclarations = 0;
    // Whether the prolog, up to the end of its document type declaration,
    // cannot be read by the XML grammar, or the declaration opens an
    // internal subset.
    bool internalSubset = false;
};

// Counts the markup of a UTF-8 text (without a byte-order mark). Stops as
// soon as a limit is passed; the counts are then incomplete.
XmlMarkupCounts CountXmlMarkup(std::string_view text, const XmlMarkupLimits& limits = {});

// The counts that the decision needs, found faster: the attributes of a tag
// are read only where its text could hold more than the ceiling or holds
// "xmlns", and start tags are counted only when a ceiling is set on them. IsWithinXmlLimits
// answers for these counts as for CountXmlMarkup's. This is what Prepare
// checks.
XmlMarkupCounts CheckXmlMarkup(std::string_view text, const XmlMarkupLimits& limits = {});

// True when the counts are within the limits and kMaxXmlNamespaceDeclarations,
// and the prolog was read without an internal subset.
bool IsWithinXmlLimits(const XmlMarkupCounts& counts, const XmlMarkupLimits& limits);

// A document's bytes made ready for the parser.
class XmlParserInput {
public:
    XmlParserInput() = default;
    XmlParserInput(const XmlParserInput&) = delete;
    XmlParserInput& operator=(const XmlParserInput&) = delete;

    // Decodes the bytes as the parser would (a byte-order mark is dropped)
    // and checks the text against the limits. False when the bytes are
    // empty, more than kMaxXmlInputBytes or more than kMaxXmlTextBytes once
    // decoded, in an encoding the library cannot decode or whose declaration
    // contradicts the byte order, hold a NUL character, open an internal
    // subset or are over a limit.
    bool Prepare(std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits = {});

    // The UTF-8 text to parse; it may point into the bytes given to Prepare,
    // which must then outlive its use. The parser reads it up to its first
    // NUL byte (a converted text has none); the checks count that much.
    std::string_view Text() const { return text_; }
    // Whether the text was converted from another encoding.
    bool Converted() const { return converted_; }
    // The converted text, which this input owns and the parser may write to
    // (a failed parse is ended by a NUL byte written into it); null when the
    // text was not converted and lies in the bytes given to Prepare.
    char* ConvertedText() {
        return converted_ ? decoded_.data() + (text_.data() - decoded_.data()) : nullptr;
    }

private:
    std::string decoded_;
    std::string_view text_;
    bool converted_ = false;
};

}  // namespace capsdb
