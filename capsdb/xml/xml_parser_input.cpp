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

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// Where a construct that starts at `at` and ends with `terminator` ends; the
// end of the text when it is not closed.
std::size_t SkipPast(std::string_view text, std::size_t at, std::string_view terminator) {
    const std::size_t found = text.find(terminator, at);
    return found == std::string_view::npos ? text.size() : found + terminator.size();
}

// What the parser reads if a start tag begins at `at` (just after its "<"):
// the element name, then each blank-separated name = "value" pair. A value
// is cut short by a "<" (the parser reports an error, keeps the attribute
// and ends the tag there); the parser ends the tag at the first thing that
// is not a further attribute. So this never reads past the next "<".
struct TagAttributes {
    std::size_t attributes = 0;
    // Of those, the ones named "xmlns" or "xmlns:...".
    std::size_t namespaceDeclarations = 0;
};

constexpr std::string_view kXmlns = "xmlns";

bool IsNamespaceDeclaration(std::string_view name) {
    return name.starts_with(kXmlns) && (name.size() == kXmlns.size() || name[kXmlns.size()] == ':');
}

TagAttributes AttributesOfTag(std::string_view text, std::size_t at) {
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
    TagAttributes found;
    if (p < end && IsNameByte(static_cast<unsigned char>(*p)) && *p != '!' && *p != '?') {
        name();
        for (;;) {
            // Attributes are separated by blanks; the element name already
            // took every name character after the "<".
            if (!blanks() || p >= end || *p == '>' || *p == '/') break;
            const char* const nameStart = p;
            name();
            if (p == nameStart) break;
            const std::string_view attributeName(nameStart, static_cast<std::size_t>(p - nameStart));
            blanks();
            if (p >= end || *p != '=') break;
            ++p;
            blanks();
            if (p >= end || (*p != '"' && *p != '\'')) break;
            const char quote = *p++;
            ++found.attributes;
            if (IsNamespaceDeclaration(attributeName)) ++found.namespaceDeclarations;
            while (p < end && *p != quote && *p != '<') ++p;
            if (p >= end || *p == '<') break;
            ++p;
        }
    }
    return found;
}

// The prolog read by the XML grammar, as far as the parser may read a
// document type declaration: an XML declaration, comments, processing
// instructions and blanks, then a document type declaration without an
// internal subset. The parser reads a declaration nowhere else; but once it
// has met an error it goes on reading from wherever the error left it,
// which may be inside a literal, so whatever this cannot read exactly as
// the grammar says refuses the document. Such a document is not
// well-formed (and does not load) or has an internal subset. Each
// character is looked at once.
class PrologReader {
public:
    explicit PrologReader(std::string_view text) : text_(text) {}

    // False when the prolog cannot be read so; `end` is where the parser's
    // prolog has no declaration left to read: after the document type
    // declaration, or at the first thing that is neither blank, comment,
    // processing instruction nor declaration.
    bool Read(std::size_t& end) {
        if (text_.starts_with("<?xml") && text_.size() > 5 &&
            IsBlank(static_cast<unsigned char>(text_[5])) && !XmlDeclaration())
            return false;
        for (;;) {
            Blanks();
            if (At("<?")) {
                if (!ProcessingInstruction()) return false;
            } else if (At("<!--")) {
                if (!Comment()) return false;
            } else {
                break;
            }
        }
        if (At("<!DOCTYPE") && !DocumentType()) return false;
        end = p_;
        return true;
    }

private:
    // The parser gives up on a name or literal longer than this.
    static constexpr std::size_t kMaxToken = 50000;

    bool At(std::string_view what) const { return StartsWith(text_, p_, what); }

    bool Take(std::string_view what) {
        if (!At(what)) return false;
        p_ += what.size();
        return true;
    }

    bool Blanks() {
        const std::size_t from = p_;
        while (p_ < text_.size() && IsBlank(static_cast<unsigned char>(text_[p_]))) ++p_;
        return p_ != from;
    }

    // The character at the reading point and its length in bytes; 0 when
    // the bytes there are no well-formed UTF-8 or no XML character.
    std::size_t Peek(char32_t& c) const {
        const std::size_t left = text_.size() - p_;
        if (left == 0) return 0;
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[p_ + i]); };
        const unsigned char lead = byte(0);
        std::size_t length = 1;
        char32_t least = 0;
        if (lead < 0x80) {
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, c = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, c = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, c = lead & 0x07u, least = 0x10000;
        } else {
            return 0;
        }
        if (length > left) return 0;
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) return 0;
            c = (c << 6) | (byte(i) & 0x3Fu);
        }
        if (c < least) return 0;
        const bool isChar = c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
                            (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
        return isChar ? length : 0;
    }

    static bool IsNameStart(char32_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' ||
               (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
               (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) ||
               (c >= 0x200C && c <= 0x200D) || (c >= 0x2070 && c <= 0x218F) ||
               (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
               (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) ||
               (c >= 0x10000 && c <= 0xEFFFF);
    }

    static bool IsNameChar(char32_t c) {
        return IsNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == 0xB7 ||
               (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
    }

    // A Name; `name` is what it read.
    bool Name(std::string_view& name) {
        const std::size_t from = p_;
        char32_t c = 0;
        std::size_t length = Peek(c);
        if (length == 0 || !IsNameStart(c)) return false;
        do {
            p_ += length;
            length = Peek(c);
        } while (length != 0 && IsNameChar(c));
        name = text_.substr(from, p_ - from);
        return name.size() <= kMaxToken;
    }

    // XML characters up to the first `stop`, which is taken too.
    bool CharactersUntil(std::string_view stop) {
        while (!Take(stop)) {
            char32_t c = 0;
            const std::size_t length = Peek(c);
            if (length == 0) return false;
            p_ += length;
        }
        return true;
    }

    // Blanks, "=", blanks and an opening quote; `quote` is the quote.
    bool EqualsAndQuote(char& quote) {
        Blanks();
        if (!Take("=")) return false;
        Blanks();
        if (!At("\"") && !At("'")) return false;
        quote = text_[p_++];
        return true;
    }

    // A quoted value of characters that `accept` takes, closed by its quote.
    template <typename Accept>
    bool Quoted(char quote, Accept accept) {
        const std::size_t from = p_;
        while (p_ < text_.size() && text_[p_] != quote) {
            char32_t c = 0;
            const std::size_t length = Peek(c);
            if (length == 0 || !accept(c, p_ - from)) return false;
            p_ += length;
        }
        if (p_ >= text_.size() || p_ - from > kMaxToken) return false;
        ++p_;
        return true;
    }

    static bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }

    // '<?xml' VersionInfo EncodingDecl? SDDecl? S? '?>', the version being
    // one that the parser takes ("1." and digits), as the parser reads it.
    bool XmlDeclaration() {
        p_ = 5;
        char quote = 0;
        Blanks();
        if (!Take("version") || !EqualsAndQuote(quote)) return false;
        const std::size_t version = p_;
        if (!Quoted(quote, [](char32_t c, std::size_t at) {
                return at == 0 ? c == '1' : at == 1 ? c == '.' : IsDigit(c);
            }) ||
            p_ - version < 3)  // "1." and the closing quote at least
            return false;
        bool blank = Blanks();
        bool encoding = false;
        if (blank && Take("encoding")) {
            encoding = true;
            if (!EqualsAndQuote(quote) || At(std::string_view(&quote, 1)) ||
                !Quoted(quote, [](char32_t c, std::size_t at) {
                    return IsAsciiLetter(c) ||
                           (at > 0 && (IsDigit(c) || c == '.' || c == '_' || c == '-'));
                }))
                return false;
            blank = Blanks();
        }
        // The parser, told to ignore the declared encoding, needs no blank
        // between it and the standalone declaration.
        if ((blank || encoding) && Take("standalone")) {
            if (!EqualsAndQuote(quote) || !(Take("yes") || Take("no")) ||
                !Take(std::string_view(&quote, 1)))
                return false;
            Blanks();
        }
        return Take("?>");
    }

    // '<?' PITarget (S characters)? '?>', the target not "xml" in any case.
    bool ProcessingInstruction() {
        p_ += 2;
        std::string_view target;
        if (!Name(target) || EqualsIgnoringCase(target, "xml")) return false;
        if (Take("?>")) return true;
        return Blanks() && CharactersUntil("?>");
    }

    // '<!--' characters without "--" '-->'.
    bool Comment() {
        p_ += 4;
        for (;;) {
            if (Take("--")) return Take(">");
            char32_t c = 0;
            const std::size_t length = Peek(c);
            if (length == 0) return false;
            p_ += length;
        }
    }

    // '<!DOCTYPE' S Name (S ExternalID)? S? '>', and no "[" right after it
    // (the parser reads one there as an internal subset too).
    bool DocumentType() {
        p_ += 9;
        std::string_view name;
        if (!Blanks() || !Name(name)) return false;
        const auto systemLiteral = [&] {
            if (!At("\"") && !At("'")) return false;
            const char quote = text_[p_++];
            return Quoted(quote, [](char32_t, std::size_t) { return true; });
        };
        if (Blanks()) {
            if (Take("SYSTEM")) {
                if (!Blanks() || !systemLiteral()) return false;
            } else if (Take("PUBLIC")) {
                if (!Blanks() || (!At("\"") && !At("'"))) return false;
                const char quote = text_[p_++];
                const auto pubidChar = [](char32_t c, std::size_t) {
                    return c == ' ' || c == '\r' || c == '\n' || IsAsciiLetter(c) || IsDigit(c) ||
                           (c < 0x80 && std::string_view("-'()+,./:=?;!*#@$_%").find(
                                            static_cast<char>(c)) != std::string_view::npos);
                };
                if (!Quoted(quote, pubidChar) || !Blanks() || !systemLiteral()) return false;
            }
            Blanks();
        }
        return Take(">") && !At("[");
    }

    std::string_view text_;
    std::size_t p_ = 0;
};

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
// sequence does not convert, or as soon as the text passes `most` bytes (one
// byte of some code pages decodes to a dozen bytes of UTF-8); `partial`
// allows an incomplete or bad sequence, keeping what came before it.
bool Decode(xmlCharEncodingHandler* handler, std::span<const std::uint8_t> bytes, std::string& out,
            bool partial, std::size_t most) {
    constexpr std::size_t kPiece = 64 * 1024;
    out.clear();
    // Room for the usual case (one UTF-8 byte for each byte of a code page,
    // three for two of UTF-16), so that the text is rarely moved.
    out.reserve(std::min(bytes.size() / 2 * 3 + 16, most + 1));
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
        if (out.size() > most) return false;
        // A bad sequence, or an incomplete one at the end of the bytes.
        const bool stuck =
            result == -2 || (offset == bytes.size() && xmlBufferLength(in.get()) == before);
        if (stuck) return partial;
    }
    return true;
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

// Whether the declared encoding is one that the detected byte order already
// reads: a UCS-4 name on UCS-4 bytes, a UTF-16 or UCS-2 name on UTF-16
// bytes.
bool IsOfDetectedFamily(xmlCharEncoding detected, const std::string& declared) {
    const xmlCharEncoding named = xmlParseCharEncoding(declared.c_str());
    switch (detected) {
        case XML_CHAR_ENCODING_UCS4LE:
        case XML_CHAR_ENCODING_UCS4BE:
        case XML_CHAR_ENCODING_UCS4_2143:
        case XML_CHAR_ENCODING_UCS4_3412:
            return named == XML_CHAR_ENCODING_UCS4LE || named == XML_CHAR_ENCODING_UCS4BE;
        case XML_CHAR_ENCODING_UTF16LE:
        case XML_CHAR_ENCODING_UTF16BE:
            return named == XML_CHAR_ENCODING_UCS2 || named == XML_CHAR_ENCODING_UTF16LE ||
                   named == XML_CHAR_ENCODING_UTF16BE;
        default:
            return false;
    }
}

}  // namespace

namespace {

// Finds the "xmlns" texts of the document in order, for a pass that moves
// forward through it: each character is looked at once or twice.
class XmlnsFinder {
public:
    explicit XmlnsFinder(std::string_view text) : text_(text) {}

    // Whether an "xmlns" starts in [from, to); `from` never decreases from
    // one call to the next.
    bool Within(std::size_t from, std::size_t to) {
        if (next_ < from) next_ = Find(from);
        return next_ < to;
    }

private:
    std::size_t Find(std::size_t from) const { return text_.find(kXmlns, from); }

    std::string_view text_;
    // The first "xmlns" at or after the last `from` asked about.
    std::size_t next_ = Find(0);
};

// Judges the text from the "<" at `at` to the next "<" (or the end) as the
// parser would judge a start tag there. With `everyTag` false, the tag's
// attributes are read only where that text holds "xmlns" or could hold more
// than the ceiling: each attribute that the parser reads has its own "=" and
// at least five characters there (a blank, a name, "=" and two quotes). So a
// tag of more attributes than the ceiling, and every namespace declaration,
// is always read, and the decision is the one that reading every tag gives;
// mostAttributes then counts the tags read only. False when the tag is over
// the ceiling or the document's declarations are.
bool JudgeTag(std::string_view text, std::size_t at, std::size_t segmentEnd,
              std::size_t maxAttributes, bool everyTag, bool holdsXmlns, XmlMarkupCounts& counts) {
    const std::size_t next = at + 1;
    if (!everyTag && !holdsXmlns) {
        if (segmentEnd - next <= 5 * maxAttributes) return true;
        const auto from = text.begin() + static_cast<std::ptrdiff_t>(next);
        const auto to = text.begin() + static_cast<std::ptrdiff_t>(segmentEnd);
        if (static_cast<std::size_t>(std::count(from, to, '=')) <= maxAttributes) return true;
    }
    const TagAttributes found = AttributesOfTag(text, next);
    counts.mostAttributes = std::max(counts.mostAttributes, found.attributes);
    counts.namespaceDeclarations += found.namespaceDeclarations;
    return found.attributes <= maxAttributes &&
           counts.namespaceDeclarations <= kMaxXmlNamespaceDeclarations;
}

// Reads the prolog; false (and the counts marked) when it refuses the
// document. `end` is where the prolog's declarations end.
bool JudgeProlog(std::string_view text, std::size_t& end, XmlMarkupCounts& counts) {
    if (PrologReader(text).Read(end)) return true;
    counts.internalSubset = true;
    return false;
}

// One pass over the text, "<" by "<".
XmlMarkupCounts CountMarkup(std::string_view text, const XmlMarkupLimits& limits, bool everyTag) {
    XmlMarkupCounts counts;
    const std::size_t maxAttributes = std::min(limits.maxAttributes, kMaxXmlAttributesPerElement);
    // Inside the prolog's declarations, a comment, CDATA section or
    // processing instruction until this offset: no start tag there counts
    // as an element.
    std::size_t skipUntil = 0;
    if (!JudgeProlog(text, skipUntil, counts)) return counts;
    XmlnsFinder xmlns(text);
    std::size_t at = text.find('<');
    while (at != std::string_view::npos) {
        const std::size_t next = at + 1;
        const std::size_t following = text.find('<', next);
        const char first = next < text.size() ? text[next] : '\0';
        if (first == '!') {
            if (at >= skipUntil) {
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
            if (!JudgeTag(text, at, segmentEnd, maxAttributes, everyTag,
                          !everyTag && xmlns.Within(next, segmentEnd), counts))
                return counts;
            if (at >= skipUntil && first != '/' && IsNameByte(static_cast<unsigned char>(first)) &&
                ++counts.startTags > limits.maxStartTags)
                return counts;
        }
        at = following;
    }
    return counts;
}

// The same decision without counting start tags, for callers that set no
// ceiling on them (every document but the customization document). Only a
// "<" whose text up to the next "<" holds "xmlns" or is long enough to hold
// more attributes than the ceiling needs a closer look; the "<" and the
// "xmlns" are found sixteen characters at a time.
XmlMarkupCounts CountMarkupQuickly(std::string_view text, const XmlMarkupLimits& limits) {
    XmlMarkupCounts counts;
    std::size_t prologEnd = 0;
    if (!JudgeProlog(text, prologEnd, counts)) return counts;
    const std::size_t maxAttributes = std::min(limits.maxAttributes, kMaxXmlAttributesPerElement);
    const std::size_t size = text.size();
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t last = kNone;  // the "<" before the one at hand
    bool xmlnsSinceLast = false;  // an "xmlns" starts after `last`
    // The tag at `last`, now that the next "<" is known to be at `end`;
    // false when it is over a ceiling.
    const auto judgeLast = [&](std::size_t end) {
        const bool holdsXmlns = xmlnsSinceLast;
        xmlnsSinceLast = false;
        if (last == kNone) return true;
        if (end - last - 1 <= 5 * maxAttributes && !holdsXmlns) return true;
        const char first = text[last + 1];
        if (first == '!' || first == '?') return true;
        return JudgeTag(text, last, end, maxAttributes, false, holdsXmlns, counts);
    };
    const auto lessThan = [&](std::size_t at) {
        if (!judgeLast(at)) return false;
        last = at;
        return true;
    };
    std::size_t i = 0;
#if defined(__SSE2__)
    const char* const data = text.data();
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i x = _mm_set1_epi8('x');
    const __m128i m = _mm_set1_epi8('m');
    for (; i + 17 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        auto lts = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, lt)));
        // Where an "xmlns" starts in the block.
        unsigned words = 0;
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(block, x)) != 0) {
            const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
            for (auto xms = static_cast<unsigned>(_mm_movemask_epi8(
                     _mm_and_si128(_mm_cmpeq_epi8(block, x), _mm_cmpeq_epi8(after, m))));
                 xms != 0; xms &= xms - 1) {
                const unsigned bit = static_cast<unsigned>(__builtin_ctz(xms));
                if (StartsWith(text, i + bit, kXmlns)) words |= 1u << bit;
            }
        }
        if (lts == 0) {
            xmlnsSinceLast = xmlnsSinceLast || words != 0;
            continue;
        }
        if (words == 0) {
            // Within the block, one "<" follows another closely and holds
            // no "xmlns": only the gap to the first one can need a look.
            if (!judgeLast(i + static_cast<std::size_t>(__builtin_ctz(lts)))) return counts;
            last = i + 31 - static_cast<std::size_t>(__builtin_clz(lts));
            continue;
        }
        // Each "<" of the block in turn, with the "xmlns" before it.
        for (; lts != 0; lts &= lts - 1) {
            const unsigned bit = static_cast<unsigned>(__builtin_ctz(lts));
            const unsigned before = (1u << bit) - 1;
            xmlnsSinceLast = xmlnsSinceLast || (words & before) != 0;
            words &= ~before;
            if (!lessThan(i + bit)) return counts;
        }
        xmlnsSinceLast = words != 0;
    }
#endif
    for (; i < size; ++i) {
        if (text[i] == '<') {
            if (!lessThan(i)) return counts;
        } else if (text[i] == 'x' && StartsWith(text, i, kXmlns)) {
            xmlnsSinceLast = true;
        }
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
           counts.namespaceDeclarations <= kMaxXmlNamespaceDeclarations &&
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
        Decode(byteOrder.get(), head, headText, true, kMaxXmlTextBytes);
    } else {
        headText.assign(reinterpret_cast<const char*>(head.data()), head.size());
    }
    const std::string declared = DeclaredEncoding(headText);

    // The converter the parser ends with: the declared one, except that a
    // label of the detected family (UTF-8; UTF-16 or UCS-2 on UTF-16 bytes;
    // UCS-4 on UCS-4 bytes) keeps the detected byte order. A UTF-16 label on
    // bytes without a UTF-16 byte order, an unknown name, and a name of
    // another encoding than a detected UTF-16 or UCS-4 byte order do not
    // decode (the parser would switch converters part-way through the
    // text). The library makes a new converter at each look-up of most
    // names, so converters are told apart by their encoding, not their
    // address.
    xmlCharEncodingHandler* converter = byteOrder.get();
    EncodingHandler named;
    if (EqualsIgnoringCase(declared, "UTF-16") || EqualsIgnoringCase(declared, "UTF16")) {
        if (!byteOrder) return false;
    } else if (!declared.empty() && !EqualsIgnoringCase(declared, "UTF-8") &&
               !EqualsIgnoringCase(declared, "UTF8")) {
        named.reset(xmlFindCharEncodingHandler(declared.c_str()));
        if (!named) return false;
        if (named.get() != byteOrder.get() && !IsOfDetectedFamily(detected, declared)) {
            if (byteOrder && detected != XML_CHAR_ENCODING_EBCDIC) return false;
            converter = named.get();
        }
    }

    if (converter == nullptr) {
        text_ = body;
        if (text_.size() > kMaxXmlTextBytes) return false;
    } else {
        // The converter of a byte order writes its mark, which the text
        // then drops.
        if (!Decode(converter, std::span<const std::uint8_t>(bodyBytes, body.size()), decoded_,
                    false, kMaxXmlTextBytes + kUtf8Bom.size()))
            return false;
        // A character U+0000 is never part of a document; refusing it here
        // also keeps the parser from reading the UTF-8 as anything else.
        if (decoded_.find('\0') != std::string::npos) return false;
        text_ = WithoutBom(decoded_);
        converted_ = true;
        if (text_.empty() || text_.size() > kMaxXmlTextBytes) return false;
    }
    // The parser reads UTF-8 up to its first NUL byte and stops there; what
    // follows is never parsed, and not counted.
    const std::string_view parsed = text_.substr(0, text_.find('\0'));
    return IsWithinXmlLimits(CheckXmlMarkup(parsed, limits), limits);
}

}  // namespace capsdb
