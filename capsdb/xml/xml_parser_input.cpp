#include "capsdb/xml/xml_parser_input.h"

#include <libxml/encoding.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "capsdb/xml/xml_library_messages.h"

namespace capsdb {

namespace {

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A character that can stand in a name as the parser reads one, taken
// widely: everything but blanks, control characters and the characters that
// end a name in a tag. Where this takes more than the parser does, the
// parser stops earlier than the count, never later.
constexpr std::array<bool, 256> kNameBytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 256; ++c) table[static_cast<std::size_t>(c)] = c != 0x7F;
    for (unsigned char c : {' ', '<', '>', '/', '=', '"', '\''}) table[c] = false;
    return table;
}();

bool IsNameByte(unsigned char c) { return kNameBytes[c]; }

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
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + at;
    const auto name = [&] {
        while (p < end && IsNameByte(static_cast<unsigned char>(*p))) ++p;
    };
    const auto blanks = [&] {
        const char* const from = p;
        while (p < end && IsBlank(static_cast<unsigned char>(*p))) ++p;
        return p != from;
    };
    std::size_t count = 0;
    if (p < end && IsNameByte(static_cast<unsigned char>(*p)) && *p != '!' && *p != '?') {
        name();
        for (;;) {
            // Attributes are separated by blanks; the element name already
            // took every name character after the "<".
            if (!blanks() || p >= end || *p == '>' || *p == '/') break;
            const char* const nameStart = p;
            name();
            if (p == nameStart) break;
            blanks();
            if (p >= end || *p != '=') break;
            ++p;
            blanks();
            if (p >= end || (*p != '"' && *p != '\'')) break;
            const char quote = *p++;
            ++count;
            while (p < end && *p != quote && *p != '<') ++p;
            if (p >= end || *p == '<') break;
            ++p;
        }
    }
    return count;
}

// Whether the document type declaration whose "<!DOCTYPE" ends at `at` can
// lead the parser into an internal subset. The parser reads the name and any
// external identifier (quoted literals), then enters the subset at a "[",
// also one character after a character it did not expect, and also right
// after the declaration's ">". So any "[" up to the first ">" outside
// quotes, inside quotes too, or right after that ">", counts. An
// unterminated literal runs to the end of the text. `end` is where the
// declaration ends, past its ">" (the end of the text without one).
bool OpensInternalSubset(std::string_view text, std::size_t at, std::size_t& end) {
    std::size_t p = at;
    end = text.size();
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
        if (c == '>') {
            end = p + 1;
            return end < text.size() && text[end] == '[';
        }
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

// Decodes the bytes with the handler into UTF-8, a piece at a time so that
// no buffer is much larger than the text it holds. False when a byte
// sequence does not convert; `partial` allows an incomplete or bad sequence,
// keeping what came before it.
bool Decode(xmlCharEncodingHandler* handler, std::span<const std::uint8_t> bytes, std::string& out,
            bool partial) {
    constexpr std::size_t kPiece = 64 * 1024;
    out.clear();
    // Room for the usual case (one UTF-8 byte for each byte of a code page,
    // three for two of UTF-16), so that the text is rarely moved.
    out.reserve(bytes.size() / 2 * 3 + 16);
    LibraryBuffer in(xmlBufferCreateSize(kPiece + 64));
    LibraryBuffer decoded(xmlBufferCreateSize(kPiece * 4));
    if (!in || !decoded) return false;
    std::size_t offset = 0;
    while (offset < bytes.size() || xmlBufferLength(in.get()) > 0) {
        const std::size_t take = std::min(kPiece, bytes.size() - offset);
        if (take > 0 && xmlBufferAdd(in.get(), bytes.data() + offset, static_cast<int>(take)) != 0)
            return false;
        offset += take;
        const int before = xmlBufferLength(in.get());
        const int result = xmlCharEncInFunc(handler, decoded.get(), in.get());
        out.append(reinterpret_cast<const char*>(xmlBufferContent(decoded.get())),
                   static_cast<std::size_t>(xmlBufferLength(decoded.get())));
        xmlBufferEmpty(decoded.get());
        // A bad sequence, or an incomplete one at the end of the bytes.
        const bool stuck =
            result == -2 || (offset == bytes.size() && xmlBufferLength(in.get()) == before);
        if (stuck) return partial;
    }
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

namespace {

// Judges the text from the "<" at `at` to the next "<" (or the end) as the
// parser would judge a start tag there. With `everyTag` false, the tag's
// attributes are read only where that text could hold more than the
// ceiling: each attribute that the parser reads has its own "=" and at least
// five characters there (a blank, a name, "=" and two quotes). So a tag of
// more attributes than the ceiling is always read, and the decision is the
// one that reading every tag gives; mostAttributes then counts the tags
// read only. False when the tag is over the ceiling.
bool JudgeTag(std::string_view text, std::size_t at, std::size_t segmentEnd,
              std::size_t maxAttributes, bool everyTag, XmlMarkupCounts& counts) {
    const std::size_t next = at + 1;
    if (!everyTag) {
        if (segmentEnd - next <= 5 * maxAttributes) return true;
        const auto from = text.begin() + static_cast<std::ptrdiff_t>(next);
        const auto to = text.begin() + static_cast<std::ptrdiff_t>(segmentEnd);
        if (static_cast<std::size_t>(std::count(from, to, '=')) <= maxAttributes) return true;
    }
    const std::size_t attributes = AttributesOfTag(text, next);
    counts.mostAttributes = std::max(counts.mostAttributes, attributes);
    return attributes <= maxAttributes;
}

// Whether a "<!" at `at` opens a document type declaration with an internal
// subset; `end` is where a document type declaration ends (`at` for any
// other "<!").
bool IsInternalSubset(std::string_view text, std::size_t at, std::size_t& end) {
    end = at;
    return StartsWith(text, at, kDocType) && OpensInternalSubset(text, at + kDocType.size(), end);
}

// One pass over the text, "<" by "<".
XmlMarkupCounts CountMarkup(std::string_view text, const XmlMarkupLimits& limits, bool everyTag) {
    XmlMarkupCounts counts;
    const std::size_t maxAttributes = std::min(limits.maxAttributes, kMaxXmlAttributesPerElement);
    // Inside a comment, CDATA section, processing instruction or declaration
    // until this offset: no start tag there counts as an element.
    std::size_t skipUntil = 0;
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        const std::size_t next = at + 1;
        const std::size_t following = text.find('<', next);
        const char first = next < text.size() ? text[next] : '\0';
        if (first == '!') {
            std::size_t declarationEnd = at;
            if (IsInternalSubset(text, at, declarationEnd)) {
                counts.internalSubset = true;
                return counts;
            }
            if (at >= skipUntil) {
                // A document type declaration's literals may hold "<".
                skipUntil = declarationEnd;
                if (StartsWith(text, at, "<!--")) {
                    skipUntil = SkipPast(text, at + 4, "-->");
                } else if (StartsWith(text, at, "<![CDATA[")) {
                    skipUntil = SkipPast(text, at + 9, "]]>");
                }
            }
        } else if (first == '?') {
            if (at >= skipUntil) skipUntil = SkipPast(text, at + 2, "?>");
        } else {
            const std::size_t segmentEnd =
                following == std::string_view::npos ? text.size() : following;
            if (!JudgeTag(text, at, segmentEnd, maxAttributes, everyTag, counts)) return counts;
            if (at >= skipUntil && first != '/' && IsNameByte(static_cast<unsigned char>(first)) &&
                ++counts.startTags > limits.maxStartTags)
                return counts;
        }
        at = following;
    }
    return counts;
}

// The same decision without counting start tags, for callers that set no
// ceiling on them (every document but the customization document). Only
// two things need a closer look: a "<!" (a document type declaration), and
// a "<" whose text up to the next "<" is long enough to hold more
// attributes than the ceiling. Both are found sixteen characters at a time.
XmlMarkupCounts CountMarkupQuickly(std::string_view text, const XmlMarkupLimits& limits) {
    XmlMarkupCounts counts;
    const std::size_t maxAttributes = std::min(limits.maxAttributes, kMaxXmlAttributesPerElement);
    const std::size_t size = text.size();
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t last = kNone;  // the "<" before the one at hand
    // The tag at `last`, now that the next "<" is known to be at `end`;
    // false when it is over the ceiling.
    const auto judgeLast = [&](std::size_t end) {
        if (last == kNone || end - last - 1 <= 5 * maxAttributes) return true;
        const char first = text[last + 1];
        if (first == '!' || first == '?') return true;
        return JudgeTag(text, last, end, maxAttributes, false, counts);
    };
    const auto lessThan = [&](std::size_t at) {
        std::size_t end = at;
        if (at + 1 < size && text[at + 1] == '!' && IsInternalSubset(text, at, end)) {
            counts.internalSubset = true;
            return false;
        }
        if (!judgeLast(at)) return false;
        last = at;
        return true;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const char* const data = text.data();
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i bang = _mm_set1_epi8('!');
    for (; i + 17 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const auto lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt)));
        if (lts == 0) continue;
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
        auto bangs = lts & static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(after, bang)));
        for (; bangs != 0; bangs &= bangs - 1) {
            std::size_t end = 0;
            if (IsInternalSubset(text, i + static_cast<std::size_t>(__builtin_ctz(bangs)), end)) {
                counts.internalSubset = true;
                return counts;
            }
        }
        // Within the block, one "<" follows another closely: only the gap
        // to the first one can be long.
        if (!judgeLast(i + static_cast<std::size_t>(__builtin_ctz(lts)))) return counts;
        last = i + 31 - static_cast<std::size_t>(__builtin_clz(lts));
    }
#endif
    for (; i < size; ++i) {
        if (text[i] == '<' && !lessThan(i)) return counts;
    }
    judgeLast(size);
    return counts;
}

}  // namespace

XmlMarkupCounts CountXmlMarkup(std::string_view text, const XmlMarkupLimits& limits) {
    return CountMarkup(text, limits, true);
}

XmlMarkupCounts CheckXmlMarkup(std::string_view text, const XmlMarkupLimits& limits) {
    if (limits.maxStartTags == std::numeric_limits<std::size_t>::max())
        return CountMarkupQuickly(text, limits);
    return CountMarkup(text, limits, false);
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
    // The parser reads UTF-8 up to its first NUL byte and stops there; what
    // follows is never parsed, and not counted.
    const std::string_view parsed = text_.substr(0, text_.find('\0'));
    return IsWithinXmlLimits(CheckXmlMarkup(parsed, limits), limits);
}

}  // namespace capsdb
