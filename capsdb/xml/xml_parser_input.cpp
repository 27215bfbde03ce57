#include "capsdb/xml/xml_parser_input.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "capsdb/xml/xml_library_messages.h"

namespace capsdb {

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A character that can stand in a name as the parser reads one, taken
// widely: everything but blanks, control characters and the characters that
// end a name in a tag. Where this takes more than the parser does, the
// parser stops earlier than the count, never later.
bool IsNameByte(unsigned char c) {
    if (c < 0x20 || c == 0x7F) return false;
    switch (c) {
        case ' ':
        case '<':
        case '>':
        case '/':
        case '=':
        case '"':
        case '\'':
            return false;
        default:
            return true;
    }
}

bool StartsWith(std::string_view text, std::size_t at, std::string_view prefix) {
    return text.size() - at >= prefix.size() && text.compare(at, prefix.size(), prefix) == 0;
}

// The attributes that the parser reads if a start tag begins at `at` (just
// after its "<"): the element name, then each blank-separated
// name = "value" pair. A value is cut short by a "<" (the parser reports an
// error, keeps the attribute and ends the tag there); the parser ends the
// tag at the first thing that is not a further attribute. So this never
// reads past the next "<".
std::size_t AttributesOfTag(std::string_view text, std::size_t at) {
    const std::size_t end = text.size();
    const auto name = [&](std::size_t p) {
        while (p < end && IsNameByte(static_cast<unsigned char>(text[p]))) ++p;
        return p;
    };
    const auto blanks = [&](std::size_t p) {
        while (p < end && IsBlank(static_cast<unsigned char>(text[p]))) ++p;
        return p;
    };
    std::size_t p = at;
    if (p >= end || !IsNameByte(static_cast<unsigned char>(text[p])) || text[p] == '!' ||
        text[p] == '?')
        return 0;
    p = name(p);
    std::size_t count = 0;
    for (;;) {
        const std::size_t afterBlanks = blanks(p);
        const bool blank = afterBlanks != p;
        p = afterBlanks;
        if (p >= end || text[p] == '>' || text[p] == '/') return count;
        // Attributes are separated by blanks; the element name already took
        // every name character after the "<".
        if (!blank) return count;
        const std::size_t nameEnd = name(p);
        if (nameEnd == p) return count;
        p = blanks(nameEnd);
        if (p >= end || text[p] != '=') return count;
        p = blanks(p + 1);
        if (p >= end || (text[p] != '"' && text[p] != '\'')) return count;
        const char quote = text[p];
        ++count;
        p = text.find_first_of(quote == '"' ? std::string_view("\"<") : std::string_view("'<"),
                               p + 1);
        if (p == std::string_view::npos || text[p] == '<') return count;
        ++p;
    }
}

// Whether the document type declaration whose "<!DOCTYPE" ends at `at` can
// lead the parser into an internal subset. The parser reads the name and any
// external identifier (quoted literals), then enters the subset at a "[",
// also one character after a character it did not expect, and also right
// after the declaration's ">". So any "[" up to the first ">" outside
// quotes, inside quotes too, or right after that ">", counts. An
// unterminated literal runs to the end of the text.
bool OpensInternalSubset(std::string_view text, std::size_t at) {
    std::size_t p = at;
    while (p < text.size()) {
        const char c = text[p];
        if (c == '[') return true;
        if (c == '"' || c == '\'') {
            const std::size_t close = text.find(c, p + 1);
            const std::size_t stop = close == std::string_view::npos ? text.size() : close;
            if (text.substr(p + 1, stop - p - 1).find('[') != std::string_view::npos) return true;
            p = stop + 1;
            continue;
        }
        if (c == '>') return p + 1 < text.size() && text[p + 1] == '[';
        ++p;
    }
    return false;
}

// Where a construct that starts at `at` and ends with `terminator` ends; the
// end of the text when it is not closed.
std::size_t SkipPast(std::string_view text, std::size_t at, std::string_view terminator) {
    const std::size_t found = text.find(terminator, at);
    return found == std::string_view::npos ? text.size() : found + terminator.size();
}

constexpr std::string_view kDocType = "<!DOCTYPE";

struct HandlerCloser {
    void operator()(xmlCharEncodingHandler* handler) const { xmlCharEncCloseFunc(handler); }
};
using EncodingHandler = std::unique_ptr<xmlCharEncodingHandler, HandlerCloser>;

struct BufferDeleter {
    void operator()(xmlBuffer* buffer) const { xmlBufferFree(buffer); }
};
using LibraryBuffer = std::unique_ptr<xmlBuffer, BufferDeleter>;

// Decodes the bytes with the handler into UTF-8. False when a byte sequence
// does not convert; `partial` allows an incomplete or bad sequence at the
// end, keeping what came before it.
bool Decode(xmlCharEncodingHandler* handler, std::span<const std::uint8_t> bytes, std::string& out,
            bool partial) {
    out.clear();
    if (bytes.empty()) return true;
    LibraryBuffer in(xmlBufferCreateSize(bytes.size() + 1));
    LibraryBuffer decoded(xmlBufferCreateSize(bytes.size() * 2 + 16));
    if (!in || !decoded) return false;
    if (xmlBufferAdd(in.get(), bytes.data(), static_cast<int>(bytes.size())) != 0) return false;
    while (xmlBufferLength(in.get()) > 0) {
        const int before = xmlBufferLength(in.get());
        const int outBefore = xmlBufferLength(decoded.get());
        const int result = xmlCharEncInFunc(handler, decoded.get(), in.get());
        if (result == -2 && !partial) return false;
        if (xmlBufferLength(in.get()) == before && xmlBufferLength(decoded.get()) == outBefore) {
            if (!partial) return false;
            break;
        }
    }
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(decoded.get())),
               static_cast<std::size_t>(xmlBufferLength(decoded.get())));
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

std::string_view WithoutBom(std::string_view text) {
    return text.starts_with(kUtf8Bom) ? text.substr(kUtf8Bom.size()) : text;
}

// The encoding name of an XML declaration at the start of the UTF-8 text,
// read as the parser reads it: "<?xml", a blank, an optional version, then
// "encoding", "=" and a quoted name of letters, digits, ".", "_" and "-"
// that starts with a letter. Empty when there is none.
std::string DeclaredEncoding(std::string_view head) {
    head = WithoutBom(head);
    if (!head.starts_with("<?xml") || head.size() < 6 ||
        !IsBlank(static_cast<unsigned char>(head[5])))
        return {};
    std::size_t p = 5;
    const auto blanks = [&] {
        while (p < head.size() && IsBlank(static_cast<unsigned char>(head[p]))) ++p;
    };
    // Name = quoted value; false when it is not there.
    const auto pseudoAttribute = [&](std::string_view name, std::string_view& value) {
        blanks();
        if (!StartsWith(head, p, name)) return false;
        p += name.size();
        blanks();
        if (p >= head.size() || head[p] != '=') return false;
        ++p;
        blanks();
        if (p >= head.size() || (head[p] != '"' && head[p] != '\'')) return false;
        const std::size_t close = head.find(head[p], p + 1);
        if (close == std::string_view::npos) return false;
        value = head.substr(p + 1, close - p - 1);
        p = close + 1;
        return true;
    };
    std::string_view value;
    const std::size_t start = p;
    if (!pseudoAttribute("version", value)) p = start;
    if (!pseudoAttribute("encoding", value) || value.empty()) return {};
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(value[0])) return {};
    for (char c : value) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '.' && c != '_' && c != '-') return {};
    }
    return std::string(value);
}

}  // namespace

XmlMarkupCounts CountXmlMarkup(std::string_view text, const XmlMarkupLimits& limits) {
    XmlMarkupCounts counts;
    const std::size_t maxAttributes = std::min(limits.maxAttributes, kMaxXmlAttributesPerElement);
    // Inside a comment, CDATA section, processing instruction or declaration
    // until this offset: no start tag there counts as an element.
    std::size_t skipUntil = 0;
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        const std::size_t next = at + 1;
        if (StartsWith(text, at, kDocType) && OpensInternalSubset(text, at + kDocType.size())) {
            counts.internalSubset = true;
            return counts;
        }
        const std::size_t attributes = AttributesOfTag(text, next);
        counts.mostAttributes = std::max(counts.mostAttributes, attributes);
        if (attributes > maxAttributes) return counts;
        if (at >= skipUntil) {
            if (StartsWith(text, at, "<!--")) {
                skipUntil = SkipPast(text, at + 4, "-->");
            } else if (StartsWith(text, at, "<![CDATA[")) {
                skipUntil = SkipPast(text, at + 9, "]]>");
            } else if (StartsWith(text, at, "<?")) {
                skipUntil = SkipPast(text, at + 2, "?>");
            } else if (next < text.size() && text[next] != '/' && text[next] != '!' &&
                       IsNameByte(static_cast<unsigned char>(text[next]))) {
                if (++counts.startTags > limits.maxStartTags) return counts;
            }
        }
        at = text.find('<', next);
    }
    return counts;
}

bool IsWithinXmlLimits(const XmlMarkupCounts& counts, const XmlMarkupLimits& limits) {
    return !counts.internalSubset && counts.startTags <= limits.maxStartTags &&
           counts.mostAttributes <= std::min(limits.maxAttributes, kMaxXmlAttributesPerElement);
}

bool XmlParserInput::Prepare(std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits) {
    XmlLibraryMessagesOff quiet;
    decoded_.clear();
    text_ = {};
    converted_ = false;
    const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string_view body = WithoutBom(raw);
    if (body.empty() || body.size() > kMaxXmlInputBytes) return false;
    const auto* bodyBytes = reinterpret_cast<const std::uint8_t*>(body.data());

    // The encoding that the first four bytes show, as the parser detects it
    // (it looks only when there are four).
    xmlCharEncoding detected = XML_CHAR_ENCODING_NONE;
    if (body.size() >= 4) detected = xmlDetectCharEncoding(bodyBytes, 4);
    EncodingHandler byteOrder;
    if (detected != XML_CHAR_ENCODING_NONE && detected != XML_CHAR_ENCODING_UTF8) {
        byteOrder.reset(xmlGetCharEncodingHandler(detected));
        if (!byteOrder) return false;
    }

    // The declaration, read from the start decoded as detected.
    constexpr std::size_t kHeadBytes = 512;
    const std::span<const std::uint8_t> head(bodyBytes, std::min(body.size(), kHeadBytes));
    std::string headText;
    if (byteOrder) {
        Decode(byteOrder.get(), head, headText, true);
    } else {
        headText.assign(reinterpret_cast<const char*>(head.data()), head.size());
    }
    const std::string declared = DeclaredEncoding(headText);

    // The converter the parser ends with: the declared one, except that a
    // UTF-8 or UTF-16 label keeps the detected byte order. A UTF-16 label on
    // bytes without a UTF-16 byte order, an unknown name, and a name that
    // differs from a detected UTF-16 or UCS-4 byte order do not decode (the
    // parser would switch converters part-way through the text).
    xmlCharEncodingHandler* converter = byteOrder.get();
    EncodingHandler named;
    if (EqualsIgnoringCase(declared, "UTF-16") || EqualsIgnoringCase(declared, "UTF16")) {
        if (!byteOrder) return false;
    } else if (!declared.empty() && !EqualsIgnoringCase(declared, "UTF-8") &&
               !EqualsIgnoringCase(declared, "UTF8")) {
        named.reset(xmlFindCharEncodingHandler(declared.c_str()));
        if (!named) return false;
        if (named.get() != byteOrder.get()) {
            if (byteOrder && detected != XML_CHAR_ENCODING_EBCDIC) return false;
            converter = named.get();
        }
    }

    if (converter == nullptr) {
        text_ = body;
    } else {
        if (!Decode(converter, std::span<const std::uint8_t>(bodyBytes, body.size()), decoded_,
                    false))
            return false;
        // A character U+0000 is never part of a document; refusing it here
        // also keeps the parser from reading the UTF-8 as anything else.
        if (decoded_.find('\0') != std::string::npos) return false;
        text_ = WithoutBom(decoded_);
        converted_ = true;
        if (text_.empty()) return false;
    }
    return IsWithinXmlLimits(CountXmlMarkup(text_, limits), limits);
}

}  // namespace capsdb
