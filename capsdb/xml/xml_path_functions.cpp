// The core functions of the path evaluator, as libxml2 2.9.14 computes them
// (the values they take and give, and their conversions, are in
// xml_path_values.cpp). What each takes:
//   Text           a byte read to find a length, compared, or counted
//                  (string-length(), starts-with(), lang(), =)
//   TextSubstring  a character walked over by substring()
//   TextSearch     a needle byte prepared and a haystack byte scanned
//                  (contains(), substring-before(), substring-after())
//   TextCopy       a byte of text made (concat(), substring(), normalize-space(),
//                  translate(), name() with a prefix, several texts joined,
//                  a number's text); the bytes made, but a number's, are
//                  also counted as memory the evaluation holds
//   TextTranslate  a byte of translate()'s second or third argument when its
//                  table is made (once an evaluation for a constant one), and
//                  a byte translated
//   TextNormalize  a byte read by normalize-space()
//   NumberFormat   a number formatted as text
//   NumberRead     a byte read as a number
//   Node           a node visited for its text or its language
//   Value          a non-ASCII character filed in translate()'s table (a
//                  hash map member)
//   TranslateLookup  a non-ASCII character looked up in that table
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

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

bool IsBlankByte(unsigned char c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

std::size_t Utf8CharSize(std::string_view s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    return std::min(n, s.size() - i);
}

// Moves `at` over up to `count` characters of `s`, answering how many it
// moved over. Eight ASCII bytes are eight characters: they are passed at
// once, so that a walk over ASCII does not wait on each byte it reads.
std::size_t WalkCharacters(std::string_view s, std::size_t& at, std::size_t count) {
    std::size_t walked = 0;
    while (walked < count && at < s.size()) {
        if (count - walked >= 8 && s.size() - at >= 8) {
            std::uint64_t word;
            std::memcpy(&word, s.data() + at, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                at += 8;
                walked += 8;
                continue;
            }
        }
        at += Utf8CharSize(s, at);
        ++walked;
    }
    return walked;
}

bool IsElement(Node n) { return n->type == XML_ELEMENT_NODE; }
bool IsAttribute(Node n) { return n->type == XML_ATTRIBUTE_NODE; }
bool IsDocument(Node n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

const char* Chars(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

XPathText LocalName(Node n) {
    switch (n->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE:
        case XML_PI_NODE:
            if (n->name == nullptr || n->name[0] == ' ') return {};
            return XPathText::Terminated(Chars(n->name));
        default:
            return {};
    }
}

}  // namespace

// ---- Functions -----------------------------------------------------------------

std::vector<XPathNode> XPathFunctions::NodeSetArg(const XPathExpr& e, const XPathContext& c) {
    XPathValue v = operands_.Evaluate(e, c);
    if (v.type != XPathValue::Type::NodeSet) throw XPathEvaluationFailed{};
    return std::move(v.nodes);
}

namespace {

// "." (a path from the context node of no step), or "self::node()": the
// context node itself.
bool IsContextItself(const XPathExpr& e) {
    if (e.kind != XPathExpr::Kind::Path || e.start != XPathExpr::Start::Context || e.steps.size() > 1 ||
        !e.predicates.empty() || !e.operands.empty())
        return false;
    if (e.steps.empty()) return true;
    const XPathStep& step = e.steps.front();
    return step.axis == XPathAxis::Self && step.test == XPathTest::Node && step.predicates.empty() &&
           !step.unboundPrefix;
}

}  // namespace

XPathNode XPathFunctions::FirstOrContext(const XPathExpr& f, const XPathContext& c) {
    // The context node is read in place: no node-set is made for it.
    if (f.operands.empty() || IsContextItself(*f.operands[0])) return c.node;
    const std::vector<XPathNode> nodes = NodeSetArg(*f.operands[0], c);
    return nodes.empty() ? nullptr : nodes.front();
}

XPathText XPathFunctions::Part(XPathText&& t, std::size_t at, std::size_t length) {
    const std::string_view v = t.Read(work_);
    if (at == 0 && length == v.size()) return std::move(t);
    if (!t.owned()) return XPathText::View(v.substr(at, length));
    Made(length);
    return XPathText::Own(std::string(v.substr(at, length)));
}

std::optional<XPathText> XPathFunctions::Lang(XPathNode n) {
    for (Node cur = n; cur != nullptr; cur = IsDocument(cur) ? nullptr : cur->parent) {
        Take(WorkKind::Node);
        if (!IsElement(cur)) continue;
        for (xmlAttr* a = cur->properties; a; a = a->next) {
            Take(WorkKind::Node);
            if (a->ns && a->ns->href && std::strcmp(Chars(a->ns->href), kXmlNamespace) == 0 &&
                std::strcmp(Chars(a->name), "lang") == 0)
                return StringOf(reinterpret_cast<Node>(a));
        }
    }
    return std::nullopt;
}

XPathValue XPathFunctions::Name(const XPathExpr& f, const XPathContext& c) {
    const Node n = FirstOrContext(f, c);
    if (n == nullptr) return XPathValue::Str({});
    if (IsElement(n) || IsAttribute(n)) {
        if (n->name[0] == ' ') return XPathValue::Str({});
        if (n->ns == nullptr || n->ns->prefix == nullptr) return XPathValue::Str(XPathText::Terminated(Chars(n->name)));
        // prefix:name is made.
        const std::size_t prefix = std::strlen(Chars(n->ns->prefix));
        const std::size_t local = std::strlen(Chars(n->name));
        Made(prefix + 1 + local);
        std::string name;
        name.reserve(prefix + 1 + local);
        name.append(Chars(n->ns->prefix), prefix).append(1, ':').append(Chars(n->name), local);
        return XPathValue::Str(XPathText::Own(std::move(name)));
    }
    return XPathValue::Str(LocalName(n));
}

XPathValue XPathFunctions::StartsWith(const XPathExpr& f, const XPathContext& c) {
    const XPathText hay = StringArg(*f.operands[0], c);
    const XPathText needleText = StringArg(*f.operands[1], c);
    const std::string_view needle = needleText.Read(work_);
    // The haystack is read no further than the needle.
    const auto haySize = hay.KnownSize();
    if (haySize && *haySize < needle.size()) {
        Take(WorkKind::Text);
        return XPathValue::Bool(false);
    }
    const char* h = hay.data();
    std::size_t i = 0;
    while (i < needle.size() && h[i] == needle[i]) ++i;
    Take(WorkKind::Text, i + 1);
    return XPathValue::Bool(i == needle.size());
}

XPathValue XPathFunctions::Search(const XPathExpr& f, const XPathContext& c) {
    XPathText hayText = StringArg(*f.operands[0], c);
    const XPathText needleText = StringArg(*f.operands[1], c);
    const std::string_view hay = hayText.Read(work_);
    const std::string_view needle = needleText.Read(work_);
    const std::size_t at = XPathFindText(hay, needle, NeedleBorders(*f.operands[1], needle, hay.size()), work_);
    switch (f.function) {
        case XPathFunction::Contains:
            return XPathValue::Bool(at != std::string_view::npos);
        case XPathFunction::SubstringBefore:
            if (at == std::string_view::npos) return XPathValue::Str({});
            return XPathValue::Str(Part(std::move(hayText), 0, at));
        default:
            if (at == std::string_view::npos) return XPathValue::Str({});
            return XPathValue::Str(Part(std::move(hayText), at + needle.size(), hay.size() - at - needle.size()));
    }
}

XPathValue XPathFunctions::Substring(const XPathExpr& f, const XPathContext& c) {
    const auto& args = f.operands;
    XPathText text = StringArg(*args[0], c);
    const double in = NumberArg(*args[1], c);
    const double le = args.size() == 3 ? NumberArg(*args[2], c) : 0;
    int i = 1;
    int j = INT_MAX;
    if (!(in < INT_MAX)) {
        i = INT_MAX;
    } else if (in >= 1.0) {
        i = static_cast<int>(in);
        if (in - std::floor(in) >= 0.5) i += 1;
    }
    if (args.size() == 3) {
        double rin = std::floor(in);
        if (in - rin >= 0.5) rin += 1.0;
        double rle = std::floor(le);
        if (le - rle >= 0.5) rle += 1.0;
        const double end = rin + rle;
        if (!(end >= 1.0)) j = 1;
        else if (end < INT_MAX) j = static_cast<int>(end);
    }
    if (i >= j) return XPathValue::Str({});
    const std::string_view str = text.Read(work_);
    // Characters i-1 .. j-2 (0-based), counted in UTF-8 characters; the
    // characters walked over are taken.
    std::size_t at = 0;
    const std::size_t skip = static_cast<std::size_t>(i - 1);
    std::size_t walked = WalkCharacters(str, at, skip);
    if (walked < skip) {
        Take(WorkKind::TextSubstring, walked);
        return XPathValue::Str({});
    }
    std::size_t end = at;
    walked += WalkCharacters(str, end, static_cast<std::size_t>(static_cast<long>(j) - i));
    Take(WorkKind::TextSubstring, walked);
    return XPathValue::Str(Part(std::move(text), at, end - at));
}

XPathValue XPathFunctions::NormalizeSpace(const XPathExpr& f, const XPathContext& c) {
    XPathText text;
    if (!f.operands.empty()) text = StringArg(*f.operands[0], c);
    else if (c.node != nullptr) text = StringOf(c.node);
    const std::string_view s = text.Read(work_);
    Take(WorkKind::TextNormalize, s.size());
    std::size_t begin = 0;
    std::size_t end = s.size();
    while (begin < end && IsBlankByte(static_cast<unsigned char>(s[begin]))) ++begin;
    while (end > begin && IsBlankByte(static_cast<unsigned char>(s[end - 1]))) --end;
    // Text whose words stand apart by single spaces (a name, most values)
    // is its own normal form between its outer blanks: that part of it is
    // answered, nothing made.
    bool single = true;
    for (std::size_t i = begin; i < end; ++i) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b > 0x20) continue;
        // s[end - 1] is no blank, so a space before end has a byte after it.
        if (b == 0x20 ? IsBlankByte(static_cast<unsigned char>(s[i + 1])) : IsBlankByte(b)) {
            single = false;
            break;
        }
    }
    if (single) return XPathValue::Str(Part(std::move(text), begin, end - begin));
    std::string out;
    out.reserve(end - begin);
    bool blank = false;
    std::size_t i = begin;
    for (; i < end; ++i) {
        if (IsBlankByte(static_cast<unsigned char>(s[i]))) {
            blank = true;
        } else {
            if (blank) {
                out += ' ';
                blank = false;
            }
            out += s[i];
        }
    }
    Made(out.size());
    return XPathValue::Str(XPathText::Own(std::move(out)));
}

// translate()'s tables. The second argument's: each of its characters (at
// its first occurrence) to its place among them. The third's: its
// characters by place, as byte ranges of its text; a character of the
// second argument past the third's end maps to nothing.
struct XPathFunctions::TranslateFrom {
    static constexpr std::int32_t kAbsent = -1;
    // ASCII characters by their byte.
    std::int32_t ascii[128];
    // Other characters by their bytes.
    struct Hash {
        std::size_t operator()(std::uint32_t k) const {
            return static_cast<std::size_t>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> 32);
        }
    };
    std::unordered_map<std::uint32_t, std::int32_t, Hash> other;

    static std::uint32_t Key(std::string_view s, std::size_t i, std::size_t n) {
        std::uint32_t k = 0;
        for (std::size_t b = 0; b < 4; ++b)
            k = (k << 8) | (b < n ? static_cast<unsigned char>(s[i + b]) : 0u);
        return k;
    }
};

struct XPathFunctions::TranslateTo {
    std::string held;  // the text, when the table is kept
    std::string_view text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> chars;
};

XPathFunctions::XPathFunctions(XPathWork& work, XPathOperands& operands) : work_(work), operands_(operands) {}
XPathFunctions::~XPathFunctions() = default;

const std::uint32_t* XPathFunctions::NeedleBorders(const XPathExpr& arg, std::string_view needle,
                                                  std::size_t haystack) {
    if (needleArg_ == &arg) return needleBorders_.data();
    if (!arg.constant || needle.empty() || needle.size() > haystack) return nullptr;
    needleArg_ = nullptr;
    if (needleBorders_.size() < needle.size()) {
        Charge((needle.size() - needleBorders_.size()) * sizeof(std::uint32_t));
        needleBorders_.resize(needle.size());
    }
    XPathNeedleBorders(needle, needleBorders_.data(), work_);
    needleArg_ = &arg;
    return needleBorders_.data();
}

const XPathFunctions::TranslateFrom& XPathFunctions::FromTable(const XPathExpr& arg, const XPathText& fromText,
                                                               std::unique_ptr<TranslateFrom>& scratch) {
    if (arg.constant) {
        const auto found = fromTables_.find(&arg);
        if (found != fromTables_.end()) return *found->second;
    }
    const std::string_view from = fromText.Read(work_);
    Take(WorkKind::TextTranslate, from.size());
    auto table = std::make_unique<TranslateFrom>();
    std::fill(std::begin(table->ascii), std::end(table->ascii), TranslateFrom::kAbsent);
    std::int32_t k = 0;
    std::size_t others = 0;
    for (std::size_t i = 0; i < from.size(); ++k) {
        const unsigned char b = static_cast<unsigned char>(from[i]);
        const std::size_t n = Utf8CharSize(from, i);
        if (b < 0x80) {
            if (table->ascii[b] == TranslateFrom::kAbsent) table->ascii[b] = k;
        } else {
            Take(WorkKind::Value);
            table->other.emplace(TranslateFrom::Key(from, i, n), k);
            ++others;
        }
        i += n;
    }
    if (!arg.constant) {
        scratch = std::move(table);
        return *scratch;
    }
    // A kept table is memory the evaluation holds; one made for a single
    // call is not kept.
    Charge(sizeof(TranslateFrom) + others * 4 * sizeof(void*));
    return *fromTables_.emplace(&arg, std::move(table)).first->second;
}

const XPathFunctions::TranslateTo& XPathFunctions::ToTable(const XPathExpr& arg, const XPathText& toText,
                                                           std::unique_ptr<TranslateTo>& scratch) {
    if (arg.constant) {
        const auto found = toTables_.find(&arg);
        if (found != toTables_.end()) return *found->second;
    }
    const std::string_view to = toText.Read(work_);
    Take(WorkKind::TextTranslate, to.size());
    auto table = std::make_unique<TranslateTo>();
    if (arg.constant) {
        // The argument's text may be made for this call (a number's): kept here.
        Charge(sizeof(TranslateTo) + to.size() * (1 + 2 * sizeof(std::uint32_t)));
        table->held.assign(to);
        table->text = table->held;
    } else {
        table->text = to;
    }
    for (std::size_t i = 0; i < to.size();) {
        const std::size_t n = Utf8CharSize(to, i);
        table->chars.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(n));
        i += n;
    }
    if (!arg.constant) {
        scratch = std::move(table);
        return *scratch;
    }
    return *toTables_.emplace(&arg, std::move(table)).first->second;
}

XPathValue XPathFunctions::Translate(const XPathExpr& f, const XPathContext& c) {
    const XPathText strText = StringArg(*f.operands[0], c);
    const XPathText fromText = StringArg(*f.operands[1], c);
    const XPathText toText = StringArg(*f.operands[2], c);
    const std::string_view str = strText.Read(work_);
    std::unique_ptr<TranslateFrom> fromScratch;
    std::unique_ptr<TranslateTo> toScratch;
    // A kept table's argument is not read again.
    const TranslateFrom& from = FromTable(*f.operands[1], fromText, fromScratch);
    const TranslateTo& to = ToTable(*f.operands[2], toText, toScratch);
    Take(WorkKind::TextTranslate, str.size());
    // The place in the second argument of the character of `n` bytes at
    // `i`, one beyond ASCII.
    auto otherPlace = [&](std::size_t i, std::size_t n) {
        if (from.other.empty()) return TranslateFrom::kAbsent;
        Take(WorkKind::TranslateLookup);
        const auto found = from.other.find(TranslateFrom::Key(str, i, n));
        return found != from.other.end() ? found->second : TranslateFrom::kAbsent;
    };
    std::string out;
    if (to.chars.size() == to.text.size()) {
        // Every character of the third argument is one byte (the k-th is
        // its k-th byte): no character grows, and the text is written in
        // place, a byte at a time, no longer than the string.
        out.resize(str.size());
        char* p = out.data();
        for (std::size_t i = 0; i < str.size();) {
            const unsigned char b = static_cast<unsigned char>(str[i]);
            const std::size_t n = b < 0x80 ? 1 : Utf8CharSize(str, i);
            const std::int32_t k = b < 0x80 ? from.ascii[b] : otherPlace(i, n);
            if (k == TranslateFrom::kAbsent) {
                std::memcpy(p, str.data() + i, n);
                p += n;
            } else if (static_cast<std::size_t>(k) < to.text.size()) {
                *p++ = to.text[static_cast<std::size_t>(k)];
            }
            i += n;
        }
        out.resize(static_cast<std::size_t>(p - out.data()));
        Made(out.size());
        return XPathValue::Str(XPathText::Own(std::move(out)));
    }
    out.reserve(str.size());
    auto put = [&](std::int32_t k, std::size_t i, std::size_t n) {
        if (k == TranslateFrom::kAbsent) {
            out.append(str.data() + i, n);
        } else if (static_cast<std::size_t>(k) < to.chars.size()) {
            const auto& [at, size] = to.chars[static_cast<std::size_t>(k)];
            out.append(to.text.data() + at, size);
        }
    };
    for (std::size_t i = 0; i < str.size();) {
        const unsigned char b = static_cast<unsigned char>(str[i]);
        if (b < 0x80) {
            put(from.ascii[b], i, 1);
            ++i;
            continue;
        }
        const std::size_t n = Utf8CharSize(str, i);
        put(otherPlace(i, n), i, n);
        i += n;
    }
    Made(out.size());
    return XPathValue::Str(XPathText::Own(std::move(out)));
}

[[gnu::noinline]] XPathText XPathFunctions::StringArg(const XPathExpr& e, const XPathContext& c) {
    return operands_.StringValue(e, c);
}

[[gnu::noinline]] double XPathFunctions::NumberArg(const XPathExpr& e, const XPathContext& c) {
    return ToNumber(operands_.Evaluate(e, c));
}

namespace {
// `v` made the boolean `b`, out of line: the value that the assignment
// makes is not kept on the frame of the nesting through Truth().
[[gnu::noinline]] void MakeBoolean(XPathValue& v, bool b) { v = XPathValue::Bool(b); }
}  // namespace

// boolean() and not(): the argument is evaluated into the value answered.
[[gnu::noinline]] XPathValue XPathFunctions::Truth(const XPathExpr& f, const XPathContext& c) {
    XPathValue v = operands_.Evaluate(*f.operands[0], c);
    const bool b = ToBoolean(v);
    MakeBoolean(v, f.function == XPathFunction::Not ? !b : b);
    return v;
}

[[gnu::noinline]] XPathValue XPathFunctions::Count(const XPathExpr& f, const XPathContext& c) {
    return XPathValue::Num(static_cast<double>(NodeSetArg(*f.operands[0], c).size()));
}

[[gnu::noinline]] XPathValue XPathFunctions::LocalNameOf(const XPathExpr& f, const XPathContext& c) {
    const Node n = FirstOrContext(f, c);
    return XPathValue::Str(n == nullptr ? XPathText() : LocalName(n));
}

[[gnu::noinline]] XPathValue XPathFunctions::NamespaceUri(const XPathExpr& f, const XPathContext& c) {
    const Node n = FirstOrContext(f, c);
    if (n == nullptr) return XPathValue::Str({});
    if ((IsElement(n) || IsAttribute(n)) && n->ns != nullptr && n->ns->href != nullptr)
        return XPathValue::Str(XPathText::Terminated(Chars(n->ns->href)));
    return XPathValue::Str({});
}

[[gnu::noinline]] XPathValue XPathFunctions::StringValue(const XPathExpr& f, const XPathContext& c) {
    if (f.operands.empty()) return XPathValue::Str(c.node ? StringOf(c.node) : XPathText());
    return XPathValue::Str(StringArg(*f.operands[0], c));
}

[[gnu::noinline]] XPathValue XPathFunctions::Concat(const XPathExpr& f, const XPathContext& c) {
    std::string out;
    for (const auto& a : f.operands) {
        const XPathText t = StringArg(*a, c);
        const std::string_view s = t.Read(work_);
        Made(s.size());
        out += s;
    }
    return XPathValue::Str(XPathText::Own(std::move(out)));
}

[[gnu::noinline]] XPathValue XPathFunctions::StringLength(const XPathExpr& f, const XPathContext& c) {
    XPathText t;
    if (!f.operands.empty()) t = StringArg(*f.operands[0], c);
    else if (c.node == nullptr) return XPathValue::Num(0);
    else t = StringOf(c.node);
    const std::string_view s = t.Read(work_);
    Take(WorkKind::Text, s.size());
    std::size_t n = 0;
    for (unsigned char b : s)
        if ((b & 0xC0) != 0x80) ++n;
    return XPathValue::Num(static_cast<double>(n));
}

[[gnu::noinline]] XPathValue XPathFunctions::LangOf(const XPathExpr& f, const XPathContext& c) {
    const XPathText langText = StringArg(*f.operands[0], c);
    if (c.node == nullptr) return XPathValue::Bool(false);
    const auto theLangText = Lang(c.node);
    if (!theLangText) return XPathValue::Bool(false);
    const std::string_view lang = langText.Read(work_);
    // The node's language is read no further than the argument.
    const char* theLang = theLangText->data();
    std::size_t i = 0;
    for (; i < lang.size(); ++i) {
        const int a = std::toupper(static_cast<unsigned char>(lang[i]));
        const int b = std::toupper(static_cast<unsigned char>(theLang[i]));
        if (a != b) {
            Take(WorkKind::Text, i + 1);
            return XPathValue::Bool(false);
        }
    }
    Take(WorkKind::Text, i + 1);
    return XPathValue::Bool(theLang[i] == 0 || theLang[i] == '-');
}

[[gnu::noinline]] XPathValue XPathFunctions::NumberOf(const XPathExpr& f, const XPathContext& c) {
    if (f.operands.empty()) {
        if (c.node == nullptr) return XPathValue::Num(0);
        const auto content = Content(c.node);
        if (!content) return XPathValue::Num(0);
        return XPathValue::Num(TextNumber(*content));
    }
    return XPathValue::Num(NumberArg(*f.operands[0], c));
}

[[gnu::noinline]] XPathValue XPathFunctions::Sum(const XPathExpr& f, const XPathContext& c) {
    const auto nodes = NodeSetArg(*f.operands[0], c);
    double res = 0;
    for (Node n : nodes) res += NodeNumber(n);
    return XPathValue::Num(res);
}

[[gnu::noinline]] XPathValue XPathFunctions::Round(const XPathExpr& f, const XPathContext& c) {
    const double f0 = NumberArg(*f.operands[0], c);
    if (f0 >= -0.5 && f0 < 0.5) return XPathValue::Num(f0 * 0.0);
    double rounded = std::floor(f0);
    if (f0 - rounded >= 0.5) rounded += 1.0;
    return XPathValue::Num(rounded);
}

XPathValue XPathFunctions::Call(const XPathExpr& f, const XPathContext& c) {
    const auto& args = f.operands;
    switch (f.function) {
        case XPathFunction::Last:
            if (c.size < 0) throw XPathEvaluationFailed{};
            return XPathValue::Num(static_cast<double>(c.size));
        case XPathFunction::Position:
            if (c.position < 0) throw XPathEvaluationFailed{};
            return XPathValue::Num(static_cast<double>(c.position));
        case XPathFunction::Count:
            return Count(f, c);
        case XPathFunction::LocalName:
            return LocalNameOf(f, c);
        case XPathFunction::NamespaceUri:
            return NamespaceUri(f, c);
        case XPathFunction::Name:
            return Name(f, c);
        case XPathFunction::String:
            return StringValue(f, c);
        case XPathFunction::Concat:
            return Concat(f, c);
        case XPathFunction::StartsWith:
            return StartsWith(f, c);
        case XPathFunction::Contains:
        case XPathFunction::SubstringBefore:
        case XPathFunction::SubstringAfter:
            return Search(f, c);
        case XPathFunction::Substring:
            return Substring(f, c);
        case XPathFunction::StringLength:
            return StringLength(f, c);
        case XPathFunction::NormalizeSpace:
            return NormalizeSpace(f, c);
        case XPathFunction::Translate:
            return Translate(f, c);
        case XPathFunction::Boolean:
        case XPathFunction::Not:
            return Truth(f, c);
        case XPathFunction::True:
            return XPathValue::Bool(true);
        case XPathFunction::False:
            return XPathValue::Bool(false);
        case XPathFunction::Lang:
            return LangOf(f, c);
        case XPathFunction::Number:
            return NumberOf(f, c);
        case XPathFunction::Sum:
            return Sum(f, c);
        case XPathFunction::Floor:
            return XPathValue::Num(std::floor(NumberArg(*args[0], c)));
        case XPathFunction::Ceiling:
            return XPathValue::Num(std::ceil(NumberArg(*args[0], c)));
        case XPathFunction::Round:
            return Round(f, c);
    }
    throw XPathEvaluationFailed{};
}

}  // namespace capsdb
