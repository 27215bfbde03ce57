// The values of the path evaluator as libxml2 2.9.14 makes them: text read
// from nodes, numbers read and formatted, the linear text search, and the
// conversions between strings, numbers, booleans and node-sets, with the
// equality of texts. What each takes:
//   Text           a byte read to find a length, or compared (=)
//   TextSearch     a needle byte prepared and a haystack byte scanned
//   TextCopy       a byte of several texts joined, or of a number's text
//   NumberFormat   a number formatted as text
//   NumberRead     a byte read as a number
//   Node           a node visited for its text
//   Attribute      an attribute, or its text node, read for its text
//                  (AttributeAgain for one whose text was read just before)
#include "capsdb/xml/xml_path_functions.h"

#include <libxml/tree.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace capsdb {
namespace {

using Node = xmlNode*;
using WorkKind = XPathWork::Kind;

bool IsBlankByte(unsigned char c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

}  // namespace

// ---- Text ----------------------------------------------------------------------

std::string_view XPathText::Read(XPathWork& work) const {
    if (kind_ == Kind::Owned) return owned_;
    if (size_ == kUnknown) {
        size_ = std::strlen(data_);
        if (size_) work.Take(WorkKind::Text, size_);
    }
    return {data_, size_};
}

// ---- Numbers -------------------------------------------------------------------

double XPathTextToNumber(const char* text, std::optional<std::size_t> size, std::size_t& read) {
    // The text ends at `size`, or at its NUL.
    const std::size_t end = size ? *size : static_cast<std::size_t>(-1);
    std::size_t i = 0;
    auto at = [&](std::size_t k) -> char { return k < end ? text[k] : 0; };
    auto done = [&](double v) {
        read = std::min(i + 1, size ? *size : i + 1);
        return v;
    };
    if (text == nullptr) text = "";
    while (IsBlankByte(static_cast<unsigned char>(at(i)))) ++i;
    char cur = at(i);
    if (cur != '.' && (cur < '0' || cur > '9') && cur != '-') return done(NAN);
    bool negative = false;
    if (cur == '-') { negative = true; ++i; }
    double ret = 0;
    bool ok = false;
    while ((cur = at(i)) >= '0' && cur <= '9') {
        ret = ret * 10;
        ret = ret + static_cast<double>(cur - '0');
        ok = true;
        ++i;
    }
    if (at(i) == '.') {
        ++i;
        cur = at(i);
        if ((cur < '0' || cur > '9') && !ok) return done(NAN);
        int frac = 0;
        double fraction = 0;
        while (at(i) == '0') { ++frac; ++i; }
        const int max = frac + 20;
        while ((cur = at(i)) >= '0' && cur <= '9' && frac < max) {
            fraction = fraction * 10 + (cur - '0');
            ++frac;
            ++i;
        }
        fraction /= std::pow(10.0, frac);
        ret = ret + fraction;
        while ((cur = at(i)) >= '0' && cur <= '9') ++i;
    }
    int exponent = 0;
    bool exponentNegative = false;
    if (at(i) == 'e' || at(i) == 'E') {
        ++i;
        if (at(i) == '-') { exponentNegative = true; ++i; }
        else if (at(i) == '+') ++i;
        while ((cur = at(i)) >= '0' && cur <= '9') {
            if (exponent < 1000000) exponent = exponent * 10 + (cur - '0');
            ++i;
        }
    }
    while (IsBlankByte(static_cast<unsigned char>(at(i)))) ++i;
    if (at(i) != 0) return done(NAN);
    if (negative) ret = -ret;
    if (exponentNegative) exponent = -exponent;
    ret *= std::pow(10.0, static_cast<double>(exponent));
    return done(ret);
}

std::string XPathFormatNumber(double number) {
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    if (std::isnan(number)) return "NaN";
    if (number == 0) return "0";
    char work[DBL_DIG + 5 + 3 + 5 + 16];
    if (number > INT_MIN && number < INT_MAX && number == static_cast<int>(number)) {
        const int size = std::snprintf(work, sizeof work, "%d", static_cast<int>(number));
        return std::string(work, static_cast<std::size_t>(size));
    }
    int size;
    int length;
    const double absolute = std::fabs(number);
    if ((absolute > 1e9 || absolute < 1e-5) && absolute != 0.0) {
        const int integerPlace = DBL_DIG + 5 + 1;
        const int fractionPlace = DBL_DIG - 1;
        length = size = std::snprintf(work, sizeof work, "%*.*e", integerPlace, fractionPlace, number);
        while (size > 0 && work[size] != 'e') --size;
    } else {
        int fractionPlace;
        const int integerPlace = static_cast<int>(std::log10(absolute));
        if (integerPlace > 0) fractionPlace = DBL_DIG - integerPlace - 1;
        else fractionPlace = DBL_DIG - integerPlace;
        length = size = std::snprintf(work, sizeof work, "%0.*f", fractionPlace, number);
    }
    length = std::min(length, static_cast<int>(sizeof work) - 1);
    size = std::min(size, length);
    // The fraction's trailing zeros (and a bare point) dropped, the
    // exponent kept, the leading blanks of the width dropped.
    int lead = 0;
    while (lead < length && work[lead] == ' ') ++lead;
    int end = size;
    while (end > 0 && work[end - 1] == '0') --end;
    if (end > 0 && work[end - 1] == '.') --end;
    std::string out;
    if (lead < end) out.append(work + lead, static_cast<std::size_t>(end - lead));
    const int tailFrom = std::max(size, lead);
    out.append(work + tailFrom, static_cast<std::size_t>(length - tailFrom));
    return out;
}

// ---- Search --------------------------------------------------------------------

namespace {

// How many bytes from the start `a` and `b` share, up to `length`.
std::size_t EqualRun(const char* a, const char* b, std::size_t length) {
    std::size_t j = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; j + 8 <= length; j += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + j, 8);
            std::memcpy(&y, b + j, 8);
            if (x != y) return j + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
        }
    }
    while (j < length && a[j] == b[j]) ++j;
    return j;
}

}  // namespace

void XPathNeedleBorders(std::string_view needle, std::uint32_t* border, XPathWork& work) {
    const std::size_t m = needle.size();
    if (m == 0) return;
    work.Take(WorkKind::TextSearch, m);
    border[0] = 0;
    for (std::size_t i = 1, k = 0; i < m; ++i) {
        while (k > 0 && needle[i] != needle[k]) k = border[k - 1];
        if (needle[i] == needle[k]) ++k;
        border[i] = static_cast<std::uint32_t>(k);
    }
}

std::size_t XPathFindText(std::string_view haystack, std::string_view needle, XPathWork& work) {
    return XPathFindText(haystack, needle, nullptr, work);
}

std::size_t XPathFindText(std::string_view haystack, std::string_view needle, const std::uint32_t* borders,
                          XPathWork& work) {
    const std::size_t m = needle.size();
    const std::size_t n = haystack.size();
    if (m == 0) return 0;
    if (m > n) {
        work.Take(WorkKind::TextSearch);
        return std::string_view::npos;
    }
    // The longest proper border of each prefix of the needle.
    constexpr std::size_t kInline = 64;
    std::uint32_t inlineTable[kInline];
    std::vector<std::uint32_t> heapTable;
    const std::uint32_t* border = borders;
    if (border == nullptr) {
        std::uint32_t* made = inlineTable;
        if (m > kInline) {
            heapTable.resize(m);
            made = heapTable.data();
        }
        XPathNeedleBorders(needle, made, work);
        border = made;
    }
    std::size_t k = 0;
    std::size_t i = 0;
    std::size_t found = std::string_view::npos;
    while (i < n) {
        if (k == 0) {
            // Nothing matched yet: straight to the next place the needle's
            // first byte stands.
            const void* at = std::memchr(haystack.data() + i, needle[0], n - i);
            if (at == nullptr) {
                i = n;
                break;
            }
            i = static_cast<std::size_t>(static_cast<const char*>(at) - haystack.data());
        }
        // The match goes on as far as the bytes agree (compared a word at a
        // time: the same bytes the search compares one by one).
        const std::size_t run = EqualRun(haystack.data() + i, needle.data() + k, std::min(n - i, m - k));
        i += run;
        k += run;
        if (k == m) {
            found = i - m;
            break;
        }
        if (i == n) break;
        // haystack[i] differs from needle[k]: the longest border of the
        // part matched is tried against it next (k > 0 here, as the
        // needle's first byte matched at least).
        k = border[k - 1];
        if (k == 0 && haystack[i] != needle[0]) ++i;
    }
    work.Take(WorkKind::TextSearch, std::max<std::size_t>(i, 1));
    return found;
}

// ---- Conversions ---------------------------------------------------------------

std::optional<XPathText> XPathFunctions::Content(XPathNode n) {
    // An attribute of one text: that text (the node and its text taken).
    if (const char* text = AttributeText(n)) {
        TakeAttributeText(n);
        return XPathText::Terminated(text);
    }
    Take(n->type == XML_ATTRIBUTE_NODE ? WorkKind::Attribute : WorkKind::Node);
    // One text is referred to in place; a second one starts the joined copy.
    const char* single = nullptr;
    bool joined = false;
    std::string out;
    auto append = [&](const char* text) {
        const std::size_t size = std::strlen(text);
        Made(size);
        out.append(text, size);
    };
    auto piece = [&](const xmlChar* content) {
        if (content == nullptr) return;
        if (!joined && single == nullptr) {
            single = Chars(content);
            return;
        }
        if (!joined) {
            append(single);
            joined = true;
        }
        append(Chars(content));
    };
    auto result = [&]() -> XPathText {
        if (joined) return XPathText::Own(std::move(out));
        if (single != nullptr) return XPathText::Terminated(single);
        return {};
    };
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_DOCUMENT_NODE:
        case XML_HTML_DOCUMENT_NODE: {
            // The text and CDATA below n, in document order.
            Node cur = n->children;
            while (cur != nullptr) {
                Take(WorkKind::Node);
                if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) piece(cur->content);
                if (cur->children != nullptr && cur->type == XML_ELEMENT_NODE) {
                    cur = cur->children;
                    continue;
                }
                while (cur != nullptr && cur->next == nullptr) {
                    cur = cur->parent;
                    if (cur == n) {
                        cur = nullptr;
                        break;
                    }
                }
                if (cur) cur = cur->next;
            }
            return result();
        }
        case XML_ATTRIBUTE_NODE:
            for (Node t = n->children; t; t = t->next) {
                Take(WorkKind::Attribute);
                if (t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) piece(t->content);
            }
            return result();
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            if (n->content == nullptr) return std::nullopt;
            return XPathText::Terminated(Chars(n->content));
        default:
            return std::nullopt;
    }
}

XPathText XPathFunctions::JoinedStringOf(XPathNode n) {
    auto c = Content(n);
    return c ? std::move(*c) : XPathText();
}

XPathText XPathFunctions::ToString(XPathValue&& v) {
    if (v.type == XPathValue::Type::String) return std::move(v.text);
    return ToString(static_cast<const XPathValue&>(v));
}

XPathText XPathFunctions::ToString(const XPathValue& v) {
    switch (v.type) {
        case XPathValue::Type::NodeSet: return v.nodes.empty() ? XPathText() : StringOf(v.nodes.front());
        case XPathValue::Type::Boolean: return XPathText::View(v.boolean ? "true" : "false");
        case XPathValue::Type::Number: {
            // A number's text is short and soon dropped: copied, not held.
            Take(WorkKind::NumberFormat);
            std::string s = XPathFormatNumber(v.number);
            Take(WorkKind::TextCopy, s.size());
            return XPathText::Own(std::move(s));
        }
        case XPathValue::Type::String:
            return v.text.Refer();
    }
    return {};
}

double XPathFunctions::TextNumber(const XPathText& t) {
    std::size_t read = 0;
    const double d = XPathTextToNumber(t.data(), t.KnownSize(), read);
    Take(WorkKind::NumberRead, read);
    return d;
}

double XPathFunctions::ToNumber(const XPathValue& v) {
    switch (v.type) {
        case XPathValue::Type::NodeSet: return TextNumber(ToString(v));
        case XPathValue::Type::Boolean: return v.boolean ? 1.0 : 0.0;
        case XPathValue::Type::Number: return v.number;
        case XPathValue::Type::String: return TextNumber(v.text);
    }
    return 0;
}

double XPathFunctions::NodeNumber(XPathNode n) { return TextNumber(StringOf(n)); }

bool XPathFunctions::ToBoolean(const XPathValue& v) {
    switch (v.type) {
        case XPathValue::Type::NodeSet: return !v.nodes.empty();
        case XPathValue::Type::Boolean: return v.boolean;
        case XPathValue::Type::Number: return !std::isnan(v.number) && v.number != 0;
        case XPathValue::Type::String: return !v.text.empty();
    }
    return false;
}

bool XPathFunctions::Equal(const XPathText& a, const XPathText& b) {
    const auto sa = a.KnownSize();
    const auto sb = b.KnownSize();
    if (sa && sb) {
        if (*sa != *sb) {
            Take(WorkKind::Text);
            return false;
        }
        Take(WorkKind::Text, *sa + 1);
        return *sa == 0 || std::memcmp(a.data(), b.data(), *sa) == 0;
    }
    // One length at least is not known: compared up to the first
    // difference or the end of the shorter.
    const char* p = a.data();
    const char* q = b.data();
    const std::size_t limit = sa ? *sa : sb ? *sb : static_cast<std::size_t>(-1);
    std::size_t i = 0;
    while (i < limit && p[i] == q[i] && p[i] != 0) ++i;
    Take(WorkKind::Text, i + 1);
    if (i == limit) {
        // The known one ended: equal when the other ends there too.
        return (sa ? q : p)[i] == 0;
    }
    return p[i] == q[i];
}

}  // namespace capsdb
