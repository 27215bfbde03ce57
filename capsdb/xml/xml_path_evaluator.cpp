// XPath 1.0 evaluated over the tree as libxml2 2.9.14 evaluates it, every
// unit of work taken on an XPathWork as it is done. Node-sets are kept in
// document order without duplicates throughout (libxml2 sorts wherever the
// order can be seen, so its answers are the same).
//
// What is taken: a node visited on an axis or read for its text (Node); a
// byte of text read, built or compared (Text); an operator or function
// applied, a scalar comparison, a node-set entry copied or read from an
// index (Entry: each costs about what an index entry read does, measured
// by bench/xml_path_evaluator_bench.cpp); a member filed in or looked up in
// a hash set (Value); document-order steps inside the tree index
// (OrderStep).
#include "capsdb/xml/xml_path_evaluator.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "capsdb/xml/xml_path_expr.h"
#include "capsdb/xml/xml_tree_index.h"

namespace capsdb {
namespace {

using Node = xmlNode*;
using WorkKind = XPathWork::Kind;

// libxml2's evaluation fails: the whole evaluation selects nothing.
struct EvaluationFailed {};
// The evaluation would hold more than kMaxHeldBytes.
struct MemoryExceeded {};

constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

struct Value {
    enum class Type { NodeSet, Boolean, Number, String };
    Type type = Type::NodeSet;
    std::vector<Node> nodes;
    bool boolean = false;
    double number = 0;
    std::string string;

    static Value Nodes(std::vector<Node> n) { Value v; v.nodes = std::move(n); return v; }
    static Value Bool(bool b) { Value v; v.type = Type::Boolean; v.boolean = b; return v; }
    static Value Num(double d) { Value v; v.type = Type::Number; v.number = d; return v; }
    static Value Str(std::string s) { Value v; v.type = Type::String; v.string = std::move(s); return v; }
};

struct Context {
    Node node = nullptr;
    long position = -1;
    long size = -1;
};

bool IsBlankByte(unsigned char c) { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }

std::size_t Utf8Length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::size_t Utf8CharSize(const std::string& s, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = 1;
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    return std::min(n, s.size() - i);
}

// libxml2's xmlXPathStringEvalNumber.
double StringToNumber(const char* cur) {
    if (cur == nullptr) return 0;
    while (IsBlankByte(*cur)) ++cur;
    if (*cur != '.' && (*cur < '0' || *cur > '9') && *cur != '-') return NAN;
    bool negative = false;
    if (*cur == '-') { negative = true; ++cur; }
    double ret = 0;
    bool ok = false;
    while (*cur >= '0' && *cur <= '9') {
        ret = ret * 10;
        ret = ret + static_cast<double>(*cur - '0');
        ok = true;
        ++cur;
    }
    if (*cur == '.') {
        ++cur;
        if ((*cur < '0' || *cur > '9') && !ok) return NAN;
        int frac = 0;
        double fraction = 0;
        while (*cur == '0') { ++frac; ++cur; }
        const int max = frac + 20;
        while (*cur >= '0' && *cur <= '9' && frac < max) {
            fraction = fraction * 10 + (*cur - '0');
            ++frac;
            ++cur;
        }
        fraction /= std::pow(10.0, frac);
        ret = ret + fraction;
        while (*cur >= '0' && *cur <= '9') ++cur;
    }
    int exponent = 0;
    bool exponentNegative = false;
    if (*cur == 'e' || *cur == 'E') {
        ++cur;
        if (*cur == '-') { exponentNegative = true; ++cur; }
        else if (*cur == '+') ++cur;
        while (*cur >= '0' && *cur <= '9') {
            if (exponent < 1000000) exponent = exponent * 10 + (*cur - '0');
            ++cur;
        }
    }
    while (IsBlankByte(*cur)) ++cur;
    if (*cur != 0) return NAN;
    if (negative) ret = -ret;
    if (exponentNegative) exponent = -exponent;
    ret *= std::pow(10.0, static_cast<double>(exponent));
    return ret;
}

// libxml2's xmlXPathFormatNumber.
std::string NumberToString(double number) {
    if (std::isinf(number)) return number > 0 ? "Infinity" : "-Infinity";
    if (std::isnan(number)) return "NaN";
    if (number == 0) return "0";
    if (number > INT_MIN && number < INT_MAX && number == static_cast<int>(number)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%d", static_cast<int>(number));
        return buf;
    }
    char work[DBL_DIG + 5 + 3 + 5 + 16];
    int size;
    const double absolute = std::fabs(number);
    if ((absolute > 1e9 || absolute < 1e-5) && absolute != 0.0) {
        const int integerPlace = DBL_DIG + 5 + 1;
        const int fractionPlace = DBL_DIG - 1;
        size = std::snprintf(work, sizeof work, "%*.*e", integerPlace, fractionPlace, number);
        while (size > 0 && work[size] != 'e') --size;
    } else {
        int fractionPlace;
        const int integerPlace = static_cast<int>(std::log10(absolute));
        if (integerPlace > 0) fractionPlace = DBL_DIG - integerPlace - 1;
        else fractionPlace = DBL_DIG - integerPlace;
        size = std::snprintf(work, sizeof work, "%0.*f", fractionPlace, number);
    }
    std::string text(work);
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    std::size_t afterFraction = static_cast<std::size_t>(size);
    std::string head = text.substr(0, afterFraction);
    std::string tail = text.substr(afterFraction);
    std::size_t end = head.size();
    while (end > 0 && head[end - 1] == '0') --end;
    if (end > 0 && head[end - 1] == '.') --end;
    head.resize(end);
    return (head + tail).substr(lead);
}

bool IsElement(Node n) { return n->type == XML_ELEMENT_NODE; }
bool IsAttribute(Node n) { return n->type == XML_ATTRIBUTE_NODE; }
bool IsDocument(Node n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

class Evaluation {
public:
    Evaluation(xmlDoc* doc, XmlTreeIndex& index, XPathWork& work) : doc_(doc), index_(index), work_(work) {}

    // The recursion of nested expressions runs through Eval and EvalNow,
    // kept to small frames: Constant, Operation, Operation2 and
    // CallFunction hold the values and work of one kind each and are not
    // inlined into them, so that a level of nesting takes a few hundred
    // bytes of stack, not a KB.
    Value Eval(const XPathExpr& e, const Context& c) {
        if (e.constant && e.kind != XPathExpr::Kind::Literal && e.kind != XPathExpr::Kind::Number)
            return Constant(e);
        return EvalNow(e, c);
    }

private:
    // A context-free expression: evaluated once in an evaluation, its value
    // kept.
    [[gnu::noinline]] Value Constant(const XPathExpr& e) {
        {
            const auto found = constants_.find(&e);
            if (found != constants_.end()) return KeptCopy(found->second);
            Value v = EvalNow(e, Context{});
            Keep(e, v);
            return v;
        }
    }
    [[gnu::noinline]] Value KeptCopy(const Value& kept) {
        // The copy is counted: an entry per node, a unit per byte.
        Take(WorkKind::Entry);
        Take(WorkKind::Entry, kept.nodes.size());
        Take(WorkKind::Text, kept.string.size());
        return kept;
    }
    [[gnu::noinline]] void Keep(const XPathExpr& e, const Value& v) {
        Hold(v);
        constants_.emplace(&e, v);
    }

    void Take(WorkKind kind, std::size_t count = 1) {
        if (count) work_.Take(kind, count);
    }
    void Charge(std::size_t bytes) {
        held_ += bytes;
        if (held_ > kMaxHeldBytes) throw MemoryExceeded{};
    }
    void Hold(const Value& v) { Charge(v.nodes.size() * sizeof(Node) + v.string.size()); }

    // ---- Conversions -----------------------------------------------------------

    // xmlNodeGetContent: nullopt where libxml2 answers NULL.
    std::optional<std::string> Content(Node n) {
        Take(WorkKind::Node);
        switch (n->type) {
            case XML_ELEMENT_NODE:
            case XML_DOCUMENT_NODE:
            case XML_HTML_DOCUMENT_NODE: {
                std::string out;
                // The text and CDATA below n, in document order.
                Node cur = n->children;
                while (cur != nullptr) {
                    Take(WorkKind::Node);
                    if (cur->type == XML_TEXT_NODE || cur->type == XML_CDATA_SECTION_NODE) {
                        if (cur->content) Append(out, reinterpret_cast<const char*>(cur->content));
                    }
                    if (cur->children != nullptr && cur->type == XML_ELEMENT_NODE) {
                        cur = cur->children;
                        continue;
                    }
                    while (cur != nullptr && cur->next == nullptr) {
                        cur = cur->parent;
                        if (cur == n) { cur = nullptr; break; }
                    }
                    if (cur) cur = cur->next;
                }
                return out;
            }
            case XML_ATTRIBUTE_NODE: {
                std::string out;
                for (Node t = n->children; t; t = t->next) {
                    Take(WorkKind::Node);
                    if ((t->type == XML_TEXT_NODE || t->type == XML_CDATA_SECTION_NODE) && t->content)
                        Append(out, reinterpret_cast<const char*>(t->content));
                }
                return out;
            }
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
            case XML_COMMENT_NODE:
            case XML_PI_NODE:
                if (n->content == nullptr) return std::nullopt;
                {
                    std::string out;
                    Append(out, reinterpret_cast<const char*>(n->content));
                    return out;
                }
            default:
                return std::nullopt;
        }
    }
    void Append(std::string& out, const char* text) {
        const std::size_t n = std::strlen(text);
        Take(WorkKind::Text, n);
        Charge(n);
        out.append(text, n);
    }

    std::string StringOf(Node n) {
        auto c = Content(n);
        return c ? std::move(*c) : std::string();
    }

    std::string ToString(const Value& v) {
        switch (v.type) {
            case Value::Type::NodeSet: return v.nodes.empty() ? std::string() : StringOf(v.nodes.front());
            case Value::Type::Boolean: return v.boolean ? "true" : "false";
            case Value::Type::Number: return NumberToString(v.number);
            case Value::Type::String: return v.string;
        }
        return {};
    }
    double ToNumber(const Value& v) {
        switch (v.type) {
            case Value::Type::NodeSet: {
                const std::string s = ToString(v);
                Take(WorkKind::Text, s.size());
                return StringToNumber(s.c_str());
            }
            case Value::Type::Boolean: return v.boolean ? 1.0 : 0.0;
            case Value::Type::Number: return v.number;
            case Value::Type::String: Take(WorkKind::Text, v.string.size()); return StringToNumber(v.string.c_str());
        }
        return 0;
    }
    double NodeNumber(Node n) {
        const std::string s = StringOf(n);
        Take(WorkKind::Text, s.size());
        return StringToNumber(s.c_str());
    }
    bool ToBoolean(const Value& v) {
        switch (v.type) {
            case Value::Type::NodeSet: return !v.nodes.empty();
            case Value::Type::Boolean: return v.boolean;
            case Value::Type::Number: return !std::isnan(v.number) && v.number != 0;
            case Value::Type::String: return !v.string.empty();
        }
        return false;
    }

    // ---- Node-sets -----------------------------------------------------------

    void Sort(std::vector<Node>& nodes) {
        if (nodes.size() > 1) index_.Sort(nodes, work_);
    }
    // Two lists in document order merged, duplicates dropped.
    std::vector<Node> Merge(const std::vector<Node>& a, const std::vector<Node>& b) {
        if (a.empty()) return b;
        if (b.empty()) return a;
        std::vector<Node> out;
        Charge((a.size() + b.size()) * sizeof(Node));
        out.reserve(a.size() + b.size());
        std::size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            const int c = a[i] == b[j] ? 0 : index_.Compare(a[i], b[j], work_);
            if (c < 0) out.push_back(a[i++]);
            else if (c > 0) out.push_back(b[j++]);
            else { out.push_back(a[i++]); ++j; }
        }
        out.insert(out.end(), a.begin() + static_cast<long>(i), a.end());
        out.insert(out.end(), b.begin() + static_cast<long>(j), b.end());
        return out;
    }

    // ---- Comparisons -----------------------------------------------------------

    static unsigned StringHash(const std::string& s) {
        if (s.empty()) return 0;
        return static_cast<unsigned char>(s[0]) + (static_cast<unsigned>(s.size() > 1 ? static_cast<unsigned char>(s[1]) : 0) << 8);
    }

    bool EqualNodeSetString(const std::vector<Node>& nodes, const std::string& s, bool neq) {
        for (Node n : nodes) {
            const auto content = Content(n);
            Take(WorkKind::Text, std::min(content ? content->size() : 0, s.size()) + 1);
            const bool equal = content ? *content == s : s.empty();
            if (equal != neq) return true;
        }
        return false;
    }
    bool EqualNodeSetNumber(const std::vector<Node>& nodes, double f, bool neq) {
        for (Node n : nodes) {
            const double v = NodeNumber(n);
            Take(WorkKind::Entry);
            if (!std::isnan(v)) {
                if (!neq && v == f) return true;
                if (neq && v != f) return true;
            } else if (neq) {
                return true;
            }
        }
        return false;
    }
    // xmlXPathEqualNodeSets with a hash set of the values in place of the
    // pairs: a pair is equal when both contents are equal (a missing
    // content equals only a missing one).
    bool EqualNodeSets(const std::vector<Node>& a, const std::vector<Node>& b, bool neq) {
        if (a.empty() || b.empty()) return false;
        std::vector<std::optional<std::string>> va, vb;
        for (Node n : a) va.push_back(Content(n));
        for (Node n : b) vb.push_back(Content(n));
        if (!neq) {
            std::unordered_set<std::string> seen;
            bool seenNull = false;
            for (const auto& v : va) {
                Take(WorkKind::Value);
                if (v) { Take(WorkKind::Text, v->size()); seen.insert(*v); }
                else seenNull = true;
            }
            for (const auto& v : vb) {
                Take(WorkKind::Value);
                if (v) { Take(WorkKind::Text, v->size()); if (seen.count(*v)) return true; }
                else if (seenNull) return true;
            }
            return false;
        }
        // Some pair differs unless every content of both is one and the same.
        const std::optional<std::string>& first = va.front();
        for (const auto* list : {&va, &vb}) {
            for (const auto& v : *list) {
                Take(WorkKind::Value);
                Take(WorkKind::Text, v ? v->size() : 0);
                if (v.has_value() != first.has_value() || (v && *v != *first)) return true;
            }
        }
        return false;
    }

    bool Equal(const Value& a0, const Value& b0, bool neq) {
        Take(WorkKind::Entry);
        const Value* a = &a0;
        const Value* b = &b0;
        if (a->type == Value::Type::NodeSet || b->type == Value::Type::NodeSet) {
            if (a->type != Value::Type::NodeSet) std::swap(a, b);
            switch (b->type) {
                case Value::Type::NodeSet: return EqualNodeSets(a->nodes, b->nodes, neq);
                case Value::Type::Boolean: {
                    const bool has = !a->nodes.empty();
                    return neq ? has != b->boolean : has == b->boolean;
                }
                case Value::Type::Number: return EqualNodeSetNumber(a->nodes, b->number, neq);
                case Value::Type::String: {
                    return EqualNodeSetString(a->nodes, b->string, neq);
                }
            }
        }
        bool ret = false;
        if (a->type == Value::Type::Boolean || b->type == Value::Type::Boolean) {
            ret = ToBoolean(*a) == ToBoolean(*b);
        } else if (a->type == Value::Type::Number || b->type == Value::Type::Number) {
            const double x = ToNumber(*a);
            const double y = ToNumber(*b);
            ret = !std::isnan(x) && !std::isnan(y) && x == y;
        } else {
            Take(WorkKind::Text, std::min(a->string.size(), b->string.size()) + 1);
            ret = a->string == b->string;
        }
        return neq ? !ret : ret;
    }

    static bool CompareNumbers(double x, double y, bool less, bool strict) {
        if (std::isnan(x) || std::isnan(y)) return false;
        if (less) return strict ? x < y : x <= y;
        return strict ? x > y : x >= y;
    }

    bool Compare(const Value& a, const Value& b, bool less, bool strict) {
        Take(WorkKind::Entry);
        const bool an = a.type == Value::Type::NodeSet;
        const bool bn = b.type == Value::Type::NodeSet;
        if (an && bn) {
            if (a.nodes.empty() || b.nodes.empty()) return false;
            std::vector<double> values;
            for (Node n : b.nodes) values.push_back(NodeNumber(n));
            // The extreme of b decides: some x of a compares true with some y.
            bool haveY = false;
            double extreme = 0;
            for (double y : values) {
                if (std::isnan(y)) continue;
                if (!haveY || (less ? y > extreme : y < extreme)) extreme = y;
                haveY = true;
            }
            if (!haveY) return false;
            for (Node n : a.nodes) {
                const double x = NodeNumber(n);
                Take(WorkKind::Entry);
                if (CompareNumbers(x, extreme, less, strict)) return true;
            }
            return false;
        }
        if (an || bn) {
            const Value& set = an ? a : b;
            const Value& other = an ? b : a;
            const bool l = an ? less : !less;
            if (other.type == Value::Type::Boolean) {
                return CompareNumbers(set.nodes.empty() ? 0.0 : 1.0, other.boolean ? 1.0 : 0.0, l, strict);
            }
            const double y = ToNumber(other);
            for (Node n : set.nodes) {
                const double x = NodeNumber(n);
                Take(WorkKind::Entry);
                if (CompareNumbers(x, y, l, strict)) return true;
            }
            return false;
        }
        return CompareNumbers(ToNumber(a), ToNumber(b), less, strict);
    }

    // ---- Axes -------------------------------------------------------------------

    // One axis walked from `context` as libxml2's traversal functions do.
    struct Walk {
        XPathAxis axis;
        Node context;
        xmlDoc* doc;
        Node ancestor = nullptr;  // the preceding axis's state

        static bool IsAncestor(Node a, Node n) {
            if (a == reinterpret_cast<Node>(n->doc)) return true;
            if (n == reinterpret_cast<Node>(a->doc)) return false;
            for (Node p = n->parent; p; p = p->parent)
                if (p == a) return true;
            return false;
        }

        Node ParentOf(Node n) const {
            if (IsDocument(n)) return nullptr;
            if (IsAttribute(n)) return n->parent;
            if (n->parent == nullptr) return reinterpret_cast<Node>(doc);
            return n->parent;
        }

        Node Next(Node cur) {
            const Node docNode = reinterpret_cast<Node>(doc);
            switch (axis) {
                case XPathAxis::Self:
                    return cur == nullptr ? context : nullptr;
                case XPathAxis::Child:
                    if (cur == nullptr) {
                        if (IsAttribute(context)) return nullptr;
                        return context->children;
                    }
                    if (IsDocument(cur)) return nullptr;
                    return cur->next;
                case XPathAxis::DescendantOrSelf:
                    if (cur == nullptr) return context;
                    if (IsAttribute(context)) return nullptr;
                    return NextDescendant(cur);
                case XPathAxis::Descendant:
                    if (cur == nullptr) {
                        if (IsAttribute(context)) return nullptr;
                        return context->children;
                    }
                    return NextDescendant(cur);
                case XPathAxis::Parent:
                    if (cur == nullptr) return ParentOf(context);
                    return nullptr;
                case XPathAxis::Ancestor:
                    if (cur == nullptr) return ParentOf(context);
                    if (cur == doc->children) return docNode;
                    if (cur == docNode) return nullptr;
                    if (IsAttribute(cur)) return cur->parent;
                    return cur->parent;
                case XPathAxis::AncestorOrSelf:
                    if (cur == nullptr) return context;
                    if (cur == doc->children) return docNode;
                    if (cur == docNode) return nullptr;
                    if (cur == context) return ParentOf(context);
                    return cur->parent;
                case XPathAxis::FollowingSibling:
                    if (IsAttribute(context)) return nullptr;
                    if (cur == docNode) return nullptr;
                    if (cur == nullptr) return IsDocument(context) ? nullptr : context->next;
                    return cur->next;
                case XPathAxis::PrecedingSibling:
                    if (IsAttribute(context)) return nullptr;
                    if (cur == docNode) return nullptr;
                    if (cur == nullptr) return IsDocument(context) ? nullptr : context->prev;
                    if (cur->prev != nullptr && cur->prev->type == XML_DTD_NODE) {
                        cur = cur->prev;
                    }
                    return cur->prev;
                case XPathAxis::Following:
                    if (cur != nullptr && !IsAttribute(cur) && cur->children != nullptr) return cur->children;
                    if (cur == nullptr) {
                        cur = context;
                        if (IsAttribute(cur)) cur = cur->parent;
                        if (IsDocument(cur)) return nullptr;
                    }
                    if (cur->next != nullptr) return cur->next;
                    do {
                        cur = cur->parent;
                        if (cur == nullptr) break;
                        if (cur == docNode) return nullptr;
                        if (cur->next != nullptr) return cur->next;
                    } while (cur != nullptr);
                    return cur;
                case XPathAxis::Preceding:
                    if (cur == nullptr) {
                        cur = context;
                        if (IsAttribute(cur)) cur = cur->parent;
                        if (IsDocument(cur)) return nullptr;
                        ancestor = cur->parent;
                    }
                    if (cur->prev != nullptr && cur->prev->type == XML_DTD_NODE) cur = cur->prev;
                    while (cur->prev == nullptr) {
                        cur = cur->parent;
                        if (cur == nullptr) return nullptr;
                        if (cur == doc->children) return nullptr;
                        if (cur != ancestor) return cur;
                        ancestor = cur->parent;
                    }
                    cur = cur->prev;
                    while (cur->last != nullptr) cur = cur->last;
                    return cur;
                case XPathAxis::Attribute:
                    if (cur == nullptr) {
                        if (!IsElement(context)) return nullptr;
                        return reinterpret_cast<Node>(context->properties);
                    }
                    return cur->next;
            }
            return nullptr;
        }

        Node NextDescendant(Node cur) {
            if (cur->children != nullptr && !IsAttribute(cur)) {
                if (cur->children->type != XML_ENTITY_DECL) {
                    cur = cur->children;
                    if (cur->type != XML_DTD_NODE) return cur;
                }
            }
            if (cur == context) return nullptr;
            while (cur->next != nullptr) {
                cur = cur->next;
                if (cur->type != XML_ENTITY_DECL && cur->type != XML_DTD_NODE) return cur;
            }
            do {
                cur = cur->parent;
                if (cur == nullptr) break;
                if (cur == context) return nullptr;
                if (cur->next != nullptr) return cur->next;
            } while (cur != nullptr);
            return cur;
        }
    };

    static bool IsReverse(XPathAxis axis) {
        return axis == XPathAxis::Ancestor || axis == XPathAxis::AncestorOrSelf || axis == XPathAxis::Parent ||
               axis == XPathAxis::Preceding || axis == XPathAxis::PrecedingSibling;
    }

    static bool Matches(const XPathStep& step, Node n) {
        switch (step.test) {
            case XPathTest::Node:
                switch (n->type) {
                    case XML_DOCUMENT_NODE:
                    case XML_HTML_DOCUMENT_NODE:
                    case XML_ELEMENT_NODE:
                    case XML_ATTRIBUTE_NODE:
                    case XML_PI_NODE:
                    case XML_COMMENT_NODE:
                    case XML_CDATA_SECTION_NODE:
                    case XML_TEXT_NODE:
                        return true;
                    default:
                        return false;
                }
            case XPathTest::Text:
                return n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE;
            case XPathTest::Comment:
                return n->type == XML_COMMENT_NODE;
            case XPathTest::Pi:
                return n->type == XML_PI_NODE &&
                       (!step.hasName || std::strcmp(step.name.c_str(), reinterpret_cast<const char*>(n->name)) == 0);
            case XPathTest::All:
                if (step.axis == XPathAxis::Attribute) {
                    if (!IsAttribute(n)) return false;
                } else if (!IsElement(n)) {
                    return false;
                }
                if (!step.xmlPrefix) return true;
                return n->ns != nullptr && n->ns->href != nullptr &&
                       std::strcmp(reinterpret_cast<const char*>(n->ns->href), kXmlNamespace) == 0;
            case XPathTest::Name: {
                if (step.axis == XPathAxis::Attribute) {
                    if (!IsAttribute(n)) return false;
                } else if (!IsElement(n)) {
                    return false;
                }
                if (n->name == nullptr || std::strcmp(step.name.c_str(), reinterpret_cast<const char*>(n->name)) != 0)
                    return false;
                if (step.xmlPrefix)
                    return n->ns != nullptr && n->ns->href != nullptr &&
                           std::strcmp(reinterpret_cast<const char*>(n->ns->href), kXmlNamespace) == 0;
                if (IsAttribute(n)) return n->ns == nullptr || n->ns->prefix == nullptr;
                return n->ns == nullptr;
            }
        }
        return false;
    }

    // The position a last predicate "[n]" asks for, as libxml2 reads it.
    static bool PositionalPredicate(const XPathExpr& p, int& position) {
        if (p.kind == XPathExpr::Kind::Path && p.start == XPathExpr::Start::Operand && p.steps.empty())
            return PositionalPredicate(*p.operands[0], position);
        if (p.kind != XPathExpr::Kind::Number) return false;
        const double f = p.number;
        if (f > INT_MIN && f < INT_MAX) {
            position = static_cast<int>(f);
            return f == static_cast<double>(position);
        }
        return false;
    }

    bool PredicateTrue(const XPathExpr& p, const Context& c) {
        const Value v = Eval(p, c);
        if (v.type == Value::Type::Number) return v.number == static_cast<double>(c.position);
        return ToBoolean(v);
    }

    // xmlXPathNodeSetFilter: keeps the nodes of `set` (in the order its
    // positions count) for which `p` holds, and of those the ones whose
    // count is within [minPos, maxPos].
    void Filter(std::vector<Node>& set, const XPathExpr& p, long minPos, long maxPos) {
        if (set.empty()) return;
        if (static_cast<long>(set.size()) < minPos) {
            set.clear();
            return;
        }
        std::vector<Node> kept;
        long pos = 1;
        for (std::size_t i = 0; i < set.size(); ++i) {
            Context c{set[i], static_cast<long>(i + 1), static_cast<long>(set.size())};
            const bool res = PredicateTrue(p, c);
            if (res && pos >= minPos && pos <= maxPos) kept.push_back(set[i]);
            if (res) {
                if (pos == maxPos) break;
                ++pos;
            }
        }
        set.swap(kept);
    }

    // Predicates [first, count) in order, the last of them with the range
    // [minPos, maxPos] of libxml2's "[n]" shortcut.
    void ApplyPredicates(const std::vector<XPathExprPtr>& preds, std::size_t first, std::size_t count,
                         std::vector<Node>& seq, long minPos, long maxPos) {
        for (std::size_t i = first; i + 1 < count; ++i)
            Filter(seq, *preds[i], 1, static_cast<long>(seq.size()));
        if (count > first) Filter(seq, *preds[count - 1], minPos, maxPos);
    }

    // ---- Steps from the indexes -------------------------------------------------

    enum class Access {
        Child,
        Descendant,
        DescendantOrSelf,
        // descendant-or-self::node()/child::x with predicates ("//x[1]"):
        // each x below a context node, its positions counted among the x
        // children of its parent.
        AnyDepthChild,
    };

    static bool IsContainer(Node n) { return IsElement(n) || IsDocument(n); }

    // The predicates of `step` from `first` on applied to `seq` (the
    // step's nodes from one context node, in axis order) as libxml2 applies
    // them.
    void StepPredicates(const XPathStep& step, std::vector<Node>& seq, std::size_t first = 0) {
        const std::size_t count = step.predicates.size();
        if (seq.empty() || count <= first) return;
        int wanted = 0;
        if (PositionalPredicate(*step.predicates.back(), wanted)) {
            if (count == first + 1) {
                if (wanted >= 1 && static_cast<std::size_t>(wanted) <= seq.size()) {
                    Node n = seq[static_cast<std::size_t>(wanted) - 1];
                    seq.assign(1, n);
                } else {
                    seq.clear();
                }
                return;
            }
            ApplyPredicates(step.predicates, first, count - 1, seq, wanted, wanted);
            return;
        }
        ApplyPredicates(step.predicates, first, count, seq, 1, static_cast<long>(seq.size()));
    }

    // The first predicate, free of positions, tested on each candidate.
    std::vector<Node> FirstPredicate(const XPathStep& step, const std::vector<Node>& candidates) {
        std::vector<Node> out;
        for (Node n : candidates) {
            const Context c{n, 1, 1};
            if (PredicateTrue(*step.predicates.front(), c)) out.push_back(n);
        }
        return out;
    }

    // Groups `candidates` (in document order) by parent and applies the
    // step's predicates within each group; answers the survivors in
    // document order.
    std::vector<Node> ByParent(const XPathStep& step, std::vector<Node> candidates) {
        if (step.predicates.empty() || candidates.empty()) return candidates;
        std::size_t first = 0;
        int wanted = 0;
        // "[p][n]": libxml2 tests p in a group only when the group holds n
        // nodes; p is then not tested on each candidate alone.
        const bool ranged = step.predicates.size() == 2 && PositionalPredicate(*step.predicates.back(), wanted);
        if (step.firstPredicateFree && !ranged) {
            // Positions do not matter to the first predicate: it is tested
            // on each candidate, and the others group the survivors.
            candidates = FirstPredicate(step, candidates);
            first = 1;
            if (step.predicates.size() == 1 || candidates.empty()) return candidates;
        }
        std::unordered_map<Node, std::vector<Node>> groups;
        std::vector<Node> parents;
        for (Node n : candidates) {
            Take(WorkKind::Value);
            auto& group = groups[n->parent];
            if (group.empty()) parents.push_back(n->parent);
            group.push_back(n);
        }
        Charge(candidates.size() * 3 * sizeof(Node));
        std::unordered_set<Node> kept;
        for (Node parent : parents) {
            auto& group = groups[parent];
            StepPredicates(step, group, first);
            for (Node n : group) {
                Take(WorkKind::Value);
                kept.insert(n);
            }
        }
        std::vector<Node> out;
        for (Node n : candidates) {
            Take(WorkKind::Entry);
            if (kept.count(n)) out.push_back(n);
        }
        return out;
    }

    // The children of one context node walked before its step asks the
    // indexes for candidates.
    static constexpr std::size_t kShortChildWalk = 64;

    // Walks at most `most` children of `c` into `seq`, the step's node test
    // and then its predicates applied, and answers true; false, `seq`
    // holding what was met, when `c` has more children than that.
    bool WalkChildren(const XPathStep& step, Node c, std::size_t most, std::vector<Node>& seq) {
        std::size_t seen = 0;
        Node child = IsDocument(c) ? reinterpret_cast<xmlDoc*>(c)->children : c->children;
        for (; child != nullptr && seen < most; child = child->next, ++seen) {
            Take(WorkKind::Node);
            if (Matches(step, child)) seq.push_back(child);
        }
        if (child != nullptr) return false;
        StepPredicates(step, seq);
        return true;
    }

    // True when `n` lies strictly below a node of `tops`.
    bool BelowOneOf(Node n, const std::unordered_set<Node>& tops) {
        for (Node up = n->parent; up != nullptr; up = up->parent) {
            Take(WorkKind::Node);
            if (tops.count(up)) return true;
            if (IsDocument(up)) break;
        }
        return false;
    }

    // The step taken from the indexes of names and attribute values, or
    // nullopt when the step is walked.
    std::optional<std::vector<Node>> IndexedStep(const XPathStep& step, Access access, const std::vector<Node>& input) {
        if (step.xmlPrefix) return std::nullopt;
        if (step.test != XPathTest::Name && !(step.test == XPathTest::All && step.hasKey)) return std::nullopt;
        if (!step.hasKey && input.size() == 1 && access == Access::Child &&
            IsContainer(input.front())) {
            // A short walk of the context's children first: an element's
            // few children of a name are found so without asking for the
            // list of every element of that name, which after changes may
            // first have to be put in order (work that grows with the
            // list, not with the step).
            std::vector<Node> seq;
            if (WalkChildren(step, input.front(), kShortChildWalk, seq)) return seq;
        }
        std::vector<Node> merged;
        std::span<const Node> list;
        if (!step.hasKey) {
            list = index_.ElementsNamed(step.name, work_);
        } else {
            // The keys' values: literals, or context-free expressions
            // evaluated once.
            std::vector<std::pair<const std::string*, std::string>> values;
            for (const auto& key : step.keys) {
                if (!key.expr) {
                    values.emplace_back(&key.attribute, key.value);
                    continue;
                }
                const Value v = Eval(*key.expr, Context{});
                if (v.type == Value::Type::String) {
                    values.emplace_back(&key.attribute, v.string);
                } else if (v.type == Value::Type::NodeSet) {
                    if (v.nodes.size() > 64) return std::nullopt;
                    for (Node n : v.nodes) {
                        auto content = Content(n);
                        if (content) values.emplace_back(&key.attribute, std::move(*content));
                    }
                } else {
                    return std::nullopt;
                }
            }
            if (values.size() == 1) {
                list = index_.ElementsWithAttribute(*values[0].first, values[0].second, work_);
            } else {
                // Several values: their lists merged in document order.
                for (const auto& [attribute, value] : values) {
                    const std::span<const Node> part = index_.ElementsWithAttribute(*attribute, value, work_);
                    Take(WorkKind::Entry, part.size());
                    merged = Merge(merged, std::vector<Node>(part.begin(), part.end()));
                }
                list = merged;
            }
        }
        std::vector<Node> out;
        if (input.size() == 1) {
            Node c = input.front();
            if (!IsContainer(c)) return out;
            std::vector<Node> seq;
            if (access == Access::Child) {
                // Walking c's children may cost less than finding and
                // reading the list's part below c: walk no further than
                // that part could cost (the search, and at most the list).
                const std::size_t weight = kXPathWorkWeights[static_cast<std::size_t>(WorkKind::Node)];
                const std::size_t budget =
                    (list.size() * kXPathWorkWeights[static_cast<std::size_t>(WorkKind::Entry)] +
                     64 * kXPathWorkWeights[static_cast<std::size_t>(WorkKind::OrderStep)]) / weight;
                if (WalkChildren(step, c, budget, seq)) return seq;
                seq.clear();
            }
            const std::span<const Node> below = index_.Below(list, c, work_);
            // The context node itself: the predicates test it like any other.
            if (access == Access::DescendantOrSelf && Matches(step, c)) seq.push_back(c);
            for (Node n : below) {
                Take(WorkKind::Entry);
                if (access == Access::Child && n->parent != c) continue;
                if (step.hasKey && !Matches(step, n)) continue;
                seq.push_back(n);
            }
            Charge(seq.size() * sizeof(Node));
            if (access == Access::AnyDepthChild) return ByParent(step, std::move(seq));
            StepPredicates(step, seq);
            return seq;
        }
        std::unordered_set<Node> tops;
        for (Node c : input) {
            Take(WorkKind::Value);
            if (IsContainer(c)) tops.insert(c);
        }
        Charge(input.size() * 2 * sizeof(Node));
        if (tops.empty()) return out;
        if ((access == Access::Descendant || access == Access::DescendantOrSelf) && !step.predicates.empty()) {
            // Positions count per context node: each one's own part of the list.
            for (Node c : input) {
                if (!IsContainer(c)) continue;
                auto part = *IndexedStep(step, access, std::vector<Node>{c});
                out = Merge(out, part);
            }
            return out;
        }
        std::vector<Node> seq;
        for (Node n : list) {
            Take(WorkKind::Entry);
            if (step.hasKey && !Matches(step, n)) continue;
            bool in = false;
            if (access == Access::Child) {
                Take(WorkKind::Value);
                in = tops.count(n->parent) != 0;
            } else {
                in = (access == Access::DescendantOrSelf && tops.count(n)) || BelowOneOf(n, tops);
            }
            if (in) seq.push_back(n);
        }
        Charge(seq.size() * sizeof(Node));
        if (access == Access::Child || access == Access::AnyDepthChild) return ByParent(step, std::move(seq));
        return seq;
    }

    // One step from each node of `input` (in document order).
    // libxml2's bound on a path's last step when only the first (or last)
    // node of a set is asked for ("(a | b)[1]", "(a | b)[last()]"): the
    // walk of a forward (reverse) axis stops at the first (last) node the
    // earlier branches found, or past it at every 256th node, before the
    // step's predicates see what was walked.
    struct Bound {
        Node node = nullptr;
        bool first = true;
    };

    std::vector<Node> Step(const XPathStep& step, const std::vector<Node>& input, const Bound* bound = nullptr) {
        if (bound != nullptr) {
            const bool reverse = IsReverse(step.axis);
            const bool applies = bound->node != nullptr && step.axis != XPathAxis::Attribute &&
                                 step.axis != XPathAxis::Self && (bound->first ? !reverse : reverse);
            if (!applies) bound = nullptr;
        }
        std::size_t total = 0;
        int wanted = 0;
        bool axisRange = false;
        bool predicateRange = false;
        if (!step.predicates.empty() && PositionalPredicate(*step.predicates.back(), wanted)) {
            if (step.predicates.size() == 1) axisRange = true;
            else predicateRange = true;
        }
        std::vector<Node> out;
        bool sorted = true;
        for (Node context : input) {
            std::vector<Node> seq;
            Walk walk{step.axis, context, doc_};
            int hits = 0;
            for (Node cur = walk.Next(nullptr); cur != nullptr; cur = walk.Next(cur)) {
                Take(WorkKind::Node);
                if (bound != nullptr) {
                    if (cur == bound->node) break;
                    if (total % 256 == 0 && (bound->first ? index_.Compare(bound->node, cur, work_) <= 0
                                                          : index_.Compare(cur, bound->node, work_) <= 0))
                        break;
                    ++total;
                }
                if (!Matches(step, cur)) continue;
                if (axisRange) {
                    if (++hits == wanted) {
                        seq.push_back(cur);
                        break;
                    }
                } else {
                    seq.push_back(cur);
                    Charge(sizeof(Node));
                }
            }
            if (!axisRange && !seq.empty() && !step.predicates.empty()) {
                if (predicateRange)
                    ApplyPredicates(step.predicates, 0, step.predicates.size() - 1, seq, wanted, wanted);
                else
                    ApplyPredicates(step.predicates, 0, step.predicates.size(), seq, 1, static_cast<long>(seq.size()));
            }
            if (seq.empty()) continue;
            if (IsReverse(step.axis)) std::reverse(seq.begin(), seq.end());
            if (out.empty()) {
                out = std::move(seq);
            } else {
                Charge(seq.size() * sizeof(Node));
                out.insert(out.end(), seq.begin(), seq.end());
                sorted = false;
            }
        }
        if (!sorted) Sort(out);
        return out;
    }

    // ---- Filter expressions --------------------------------------------------

    // A predicate "[last()]" as libxml2 recognises it (not "[(last())]").
    static bool IsLastCall(const XPathExpr& p) {
        return p.kind == XPathExpr::Kind::Function && p.function == XPathFunction::Last && p.operands.empty() &&
               !p.inParentheses;
    }

    // A predicate whose compiled form is the number 1: "[1]", "[(1)]",
    // "[(1)/.]".
    static bool IsOne(const XPathExpr& p) {
        if (p.kind == XPathExpr::Kind::Number) return p.number == 1.0;
        if (p.kind == XPathExpr::Kind::Path && p.start == XPathExpr::Start::Operand && p.steps.empty())
            return IsOne(*p.operands[0]);
        return false;
    }

    // The filter "(e)[p1]..[pk]" evaluated up to predicate `k` as libxml2
    // does, with its shortcuts for a last "[1]" and "[last()]".
    Value EvalFilter(const XPathExpr& f, std::size_t k, const Context& c) {
        const XPathExpr& pk = *f.predicates[k - 1];
        const bool innerSortOrFilter = k > 1 || f.sorted;
        if (innerSortOrFilter && IsOne(pk)) {
            Value v = EvalFirst(f, k - 1, c);
            if (v.type == Value::Type::NodeSet && v.nodes.size() > 1) v.nodes.resize(1);
            return v;
        }
        if (k == 1 && f.sorted && IsLastCall(pk)) return EvalLast(f, c);
        Value v = k == 1 ? Eval(*f.operands[0], c) : EvalFilter(f, k - 1, c);
        if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
        Filter(v.nodes, pk, 1, static_cast<long>(v.nodes.size()));
        return v;
    }

    // libxml2's last-node evaluation of "(e)[last()]" where e ends in a sort.
    Value EvalLast(const XPathExpr& f, const Context& c) {
        Bound bound{nullptr, false};
        Value v = EvalBounded(*f.operands[0], c, bound);
        if (v.type == Value::Type::NodeSet && v.nodes.size() > 1) v.nodes.erase(v.nodes.begin(), v.nodes.end() - 1);
        return v;
    }

    // libxml2's first-node evaluation of the filter up to predicate `k`.
    Value EvalFirst(const XPathExpr& f, std::size_t k, const Context& c) {
        if (k == 0) {
            Bound bound{nullptr, true};
            return EvalBounded(*f.operands[0], c, bound);
        }
        const XPathExpr& pk = *f.predicates[k - 1];
        if (k == 1 && f.sorted && IsLastCall(pk)) return EvalLast(f, c);
        Value v = k == 1 ? Eval(*f.operands[0], c) : EvalFilter(f, k - 1, c);
        if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
        Filter(v.nodes, pk, 1, 1);
        return v;
    }

    // ---- Functions ---------------------------------------------------------------

    std::vector<Node> NodeSetArg(const XPathExpr& e, const Context& c) {
        Value v = Eval(e, c);
        if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
        return std::move(v.nodes);
    }
    std::string StringArg(const XPathExpr& e, const Context& c) { return ToString(Eval(e, c)); }
    double NumberArg(const XPathExpr& e, const Context& c) { return ToNumber(Eval(e, c)); }

    std::vector<Node> NodeOrContext(const XPathExpr& f, const Context& c) {
        if (f.operands.empty()) {
            if (c.node == nullptr) return {};
            return {c.node};
        }
        return NodeSetArg(*f.operands[0], c);
    }

    static std::string LocalName(Node n) {
        switch (n->type) {
            case XML_ELEMENT_NODE:
            case XML_ATTRIBUTE_NODE:
            case XML_PI_NODE:
                if (n->name == nullptr || n->name[0] == ' ') return {};
                return reinterpret_cast<const char*>(n->name);
            default:
                return {};
        }
    }

    std::optional<std::string> Lang(Node n) {
        for (Node cur = n; cur != nullptr; cur = IsDocument(cur) ? nullptr : cur->parent) {
            Take(WorkKind::Node);
            if (!IsElement(cur)) continue;
            for (xmlAttr* a = cur->properties; a; a = a->next) {
                Take(WorkKind::Node);
                if (a->ns && a->ns->href && std::strcmp(reinterpret_cast<const char*>(a->ns->href), kXmlNamespace) == 0 &&
                    std::strcmp(reinterpret_cast<const char*>(a->name), "lang") == 0)
                    return StringOf(reinterpret_cast<Node>(a));
            }
        }
        return std::nullopt;
    }

    Value Function(const XPathExpr& f, const Context& c) {
        const auto& args = f.operands;
        switch (f.function) {
            case XPathFunction::Last:
                if (c.size < 0) throw EvaluationFailed{};
                return Value::Num(static_cast<double>(c.size));
            case XPathFunction::Position:
                if (c.position < 0) throw EvaluationFailed{};
                return Value::Num(static_cast<double>(c.position));
            case XPathFunction::Count:
                return Value::Num(static_cast<double>(NodeSetArg(*args[0], c).size()));
            case XPathFunction::LocalName: {
                const auto nodes = NodeOrContext(f, c);
                return Value::Str(nodes.empty() ? std::string() : LocalName(nodes.front()));
            }
            case XPathFunction::NamespaceUri: {
                const auto nodes = NodeOrContext(f, c);
                if (nodes.empty()) return Value::Str({});
                Node n = nodes.front();
                if ((IsElement(n) || IsAttribute(n)) && n->ns != nullptr && n->ns->href != nullptr)
                    return Value::Str(reinterpret_cast<const char*>(n->ns->href));
                return Value::Str({});
            }
            case XPathFunction::Name: {
                const auto nodes = NodeOrContext(f, c);
                if (nodes.empty()) return Value::Str({});
                Node n = nodes.front();
                if (IsElement(n) || IsAttribute(n)) {
                    if (n->name[0] == ' ') return Value::Str({});
                    std::string name = reinterpret_cast<const char*>(n->name);
                    if (n->ns != nullptr && n->ns->prefix != nullptr)
                        name = std::string(reinterpret_cast<const char*>(n->ns->prefix)) + ":" + name;
                    return Value::Str(std::move(name));
                }
                return Value::Str(LocalName(n));
            }
            case XPathFunction::String:
                if (args.empty()) return Value::Str(c.node ? StringOf(c.node) : std::string());
                return Value::Str(StringArg(*args[0], c));
            case XPathFunction::Concat: {
                std::string out;
                for (const auto& a : args) {
                    const std::string s = StringArg(*a, c);
                    Take(WorkKind::Text, s.size());
                    Charge(s.size());
                    out += s;
                }
                return Value::Str(std::move(out));
            }
            case XPathFunction::StartsWith: {
                const std::string hay = StringArg(*args[0], c);
                const std::string needle = StringArg(*args[1], c);
                Take(WorkKind::Text, needle.size());
                return Value::Bool(hay.compare(0, needle.size(), needle) == 0 && hay.size() >= needle.size());
            }
            case XPathFunction::Contains: {
                const std::string hay = StringArg(*args[0], c);
                const std::string needle = StringArg(*args[1], c);
                Take(WorkKind::Text, hay.size() + needle.size());
                return Value::Bool(hay.find(needle) != std::string::npos);
            }
            case XPathFunction::SubstringBefore: {
                const std::string str = StringArg(*args[0], c);
                const std::string find = StringArg(*args[1], c);
                Take(WorkKind::Text, str.size() + find.size());
                const auto at = str.find(find);
                return Value::Str(at == std::string::npos ? std::string() : str.substr(0, at));
            }
            case XPathFunction::SubstringAfter: {
                const std::string str = StringArg(*args[0], c);
                const std::string find = StringArg(*args[1], c);
                Take(WorkKind::Text, str.size() + find.size());
                const auto at = str.find(find);
                return Value::Str(at == std::string::npos ? std::string() : str.substr(at + find.size()));
            }
            case XPathFunction::Substring: {
                const std::string str = StringArg(*args[0], c);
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
                Take(WorkKind::Text, str.size());
                if (i >= j) return Value::Str({});
                // Characters i-1 .. j-2 (0-based), counted in UTF-8 characters.
                std::size_t at = 0;
                long skip = i - 1;
                while (skip > 0 && at < str.size()) { at += Utf8CharSize(str, at); --skip; }
                if (skip > 0) return Value::Str({});
                std::size_t end = at;
                long take = static_cast<long>(j) - i;
                while (take > 0 && end < str.size()) { end += Utf8CharSize(str, end); --take; }
                return Value::Str(str.substr(at, end - at));
            }
            case XPathFunction::StringLength:
                if (args.empty()) {
                    if (c.node == nullptr) return Value::Num(0);
                    return Value::Num(static_cast<double>(Utf8Length(StringOf(c.node))));
                } else {
                    const std::string s = StringArg(*args[0], c);
                    Take(WorkKind::Text, s.size());
                    return Value::Num(static_cast<double>(Utf8Length(s)));
                }
            case XPathFunction::NormalizeSpace: {
                const std::string s = args.empty() ? (c.node ? StringOf(c.node) : std::string()) : StringArg(*args[0], c);
                Take(WorkKind::Text, s.size());
                std::string out;
                bool blank = false;
                std::size_t i = 0;
                while (i < s.size() && IsBlankByte(static_cast<unsigned char>(s[i]))) ++i;
                for (; i < s.size(); ++i) {
                    if (IsBlankByte(static_cast<unsigned char>(s[i]))) {
                        blank = true;
                    } else {
                        if (blank) { out += ' '; blank = false; }
                        out += s[i];
                    }
                }
                return Value::Str(std::move(out));
            }
            case XPathFunction::Translate: {
                const std::string str = StringArg(*args[0], c);
                const std::string from = StringArg(*args[1], c);
                const std::string to = StringArg(*args[2], c);
                // Characters of `from` and `to` as byte ranges.
                std::vector<std::string> fromChars, toChars;
                for (std::size_t i = 0; i < from.size(); i += Utf8CharSize(from, i)) fromChars.push_back(from.substr(i, Utf8CharSize(from, i)));
                for (std::size_t i = 0; i < to.size(); i += Utf8CharSize(to, i)) toChars.push_back(to.substr(i, Utf8CharSize(to, i)));
                Take(WorkKind::Text, str.size() + from.size() + to.size());
                std::unordered_map<std::string, std::size_t> first;
                for (std::size_t k = 0; k < fromChars.size(); ++k) first.emplace(fromChars[k], k);
                std::string out;
                for (std::size_t i = 0; i < str.size();) {
                    const std::size_t n = Utf8CharSize(str, i);
                    const std::string ch = str.substr(i, n);
                    Take(WorkKind::Value);
                    const auto found = first.find(ch);
                    if (found == first.end()) out += ch;
                    else if (found->second < toChars.size()) out += toChars[found->second];
                    i += n;
                }
                return Value::Str(std::move(out));
            }
            case XPathFunction::Boolean:
                return Value::Bool(ToBoolean(Eval(*args[0], c)));
            case XPathFunction::Not:
                return Value::Bool(!ToBoolean(Eval(*args[0], c)));
            case XPathFunction::True:
                return Value::Bool(true);
            case XPathFunction::False:
                return Value::Bool(false);
            case XPathFunction::Lang: {
                const std::string lang = StringArg(*args[0], c);
                if (c.node == nullptr) return Value::Bool(false);
                const auto theLang = Lang(c.node);
                if (!theLang) return Value::Bool(false);
                std::size_t i = 0;
                for (; i < lang.size(); ++i) {
                    const int a = std::toupper(static_cast<unsigned char>(lang[i]));
                    const int b = i < theLang->size() ? std::toupper(static_cast<unsigned char>((*theLang)[i])) : 0;
                    if (a != b) return Value::Bool(false);
                }
                return Value::Bool(i == theLang->size() || (*theLang)[i] == '-');
            }
            case XPathFunction::Number:
                if (args.empty()) {
                    if (c.node == nullptr) return Value::Num(0);
                    const auto content = Content(c.node);
                    if (!content) return Value::Num(0);
                    Take(WorkKind::Text, content->size());
                    return Value::Num(StringToNumber(content->c_str()));
                }
                return Value::Num(ToNumber(Eval(*args[0], c)));
            case XPathFunction::Sum: {
                const auto nodes = NodeSetArg(*args[0], c);
                double res = 0;
                for (Node n : nodes) res += NodeNumber(n);
                return Value::Num(res);
            }
            case XPathFunction::Floor:
                return Value::Num(std::floor(NumberArg(*args[0], c)));
            case XPathFunction::Ceiling:
                return Value::Num(std::ceil(NumberArg(*args[0], c)));
            case XPathFunction::Round: {
                double f = NumberArg(*args[0], c);
                if (f >= -0.5 && f < 0.5) return Value::Num(f * 0.0);
                double rounded = std::floor(f);
                if (f - rounded >= 0.5) rounded += 1.0;
                return Value::Num(rounded);
            }
        }
        throw EvaluationFailed{};
    }

    // ---- Expressions -----------------------------------------------------------

    [[gnu::noinline]] Value EvalNow(const XPathExpr& e, const Context& c) {
        using K = XPathExpr::Kind;
        Take(WorkKind::Entry);
        switch (e.kind) {
            case K::Or: case K::And: case K::Negate: case K::ToNumber:
                return Operation(e, c);
            case K::Equal: case K::NotEqual: case K::Less: case K::LessOrEqual: case K::Greater:
            case K::GreaterOrEqual: case K::Add: case K::Subtract: case K::Multiply: case K::Divide:
            case K::Modulo: case K::Union:
                return Operation2(e, c);
            case K::Literal:
                return Value::Str(e.text);
            case K::Number:
                return Value::Num(e.number);
            case K::Function:
                return CallFunction(e, c);
            case K::Filter:
                return EvalFilter(e, e.predicates.size(), c);
            case K::Path:
                return EvalPath(e, c, nullptr);
        }
        throw EvaluationFailed{};
    }

    // The operators of EvalNow: those of one operand or of two that are
    // taken as booleans,
    [[gnu::noinline]] Value Operation(const XPathExpr& e, const Context& c) {
        using K = XPathExpr::Kind;
        switch (e.kind) {
            case K::Or:
                if (ToBoolean(Eval(*e.operands[0], c))) return Value::Bool(true);
                return Value::Bool(ToBoolean(Eval(*e.operands[1], c)));
            case K::And:
                if (!ToBoolean(Eval(*e.operands[0], c))) return Value::Bool(false);
                return Value::Bool(ToBoolean(Eval(*e.operands[1], c)));
            case K::Negate:
                return Value::Num(-ToNumber(Eval(*e.operands[0], c)));
            case K::ToNumber:
                return Value::Num(ToNumber(Eval(*e.operands[0], c)));
            default:
                break;
        }
        throw EvaluationFailed{};
    }

    // and the others, both operands' values held.
    [[gnu::noinline]] Value Operation2(const XPathExpr& e, const Context& c) {
        Value a = Eval(*e.operands[0], c);
        Value b = Eval(*e.operands[1], c);
        return Operate(e, a, b);
    }

    [[gnu::noinline]] Value Operate(const XPathExpr& e, Value& a, Value& b) {
        using K = XPathExpr::Kind;
        switch (e.kind) {
            case K::Equal:
            case K::NotEqual:
                return Value::Bool(Equal(a, b, e.kind == K::NotEqual));
            case K::Less:
            case K::LessOrEqual:
            case K::Greater:
            case K::GreaterOrEqual: {
                const bool less = e.kind == K::Less || e.kind == K::LessOrEqual;
                const bool strict = e.kind == K::Less || e.kind == K::Greater;
                return Value::Bool(Compare(a, b, less, strict));
            }
            case K::Add:
            case K::Subtract:
            case K::Multiply:
            case K::Divide:
            case K::Modulo: {
                const double x = ToNumber(a);
                const double y = ToNumber(b);
                switch (e.kind) {
                    case K::Add: return Value::Num(x + y);
                    case K::Subtract: return Value::Num(x - y);
                    case K::Multiply: return Value::Num(x * y);
                    case K::Divide: return Value::Num(x / y);
                    default: return Value::Num(std::fmod(x, y));
                }
            }
            case K::Union:
                if (a.type != Value::Type::NodeSet || b.type != Value::Type::NodeSet) throw EvaluationFailed{};
                return Value::Nodes(Merge(a.nodes, b.nodes));
            default:
                break;
        }
        throw EvaluationFailed{};
    }

    [[gnu::noinline]] Value CallFunction(const XPathExpr& e, const Context& c) { return Function(e, c); }

    // A location path; `bound`, when given, bounds its last step.
    Value EvalPath(const XPathExpr& e, const Context& c, const Bound* bound) {
        // The bound matters only where it cuts the last step's walk short
        // before predicates.
        if (bound != nullptr && !e.steps.empty()) {
            const XPathStep& last = e.steps.back();
            const bool reverse = IsReverse(last.axis);
            if (bound->node == nullptr || last.predicates.empty() || last.axis == XPathAxis::Attribute ||
                last.axis == XPathAxis::Self || (bound->first ? reverse : !reverse))
                bound = nullptr;
        }
        {
            {
                std::vector<Node> nodes;
                if (e.start == XPathExpr::Start::Root) {
                    nodes.push_back(reinterpret_cast<Node>(doc_));
                } else if (e.start == XPathExpr::Start::Context) {
                    if (c.node != nullptr) nodes.push_back(c.node);
                } else {
                    Value v = Eval(*e.operands[0], c);
                    // "(e)/." has no step: libxml2 checks no type.
                    if (e.steps.empty()) return v;
                    if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
                    nodes = std::move(v.nodes);
                }
                for (std::size_t i = 0; i < e.steps.size() && !nodes.empty(); ++i) {
                    const XPathStep& step = e.steps[i];
                    if (bound != nullptr && i + 1 == e.steps.size()) {
                        // What the bound cuts short changes what the
                        // predicates see: walked as libxml2 walks it.
                        nodes = Step(step, nodes, bound);
                        break;
                    }
                    // descendant-or-self::node() followed by a child step
                    // (the "//" of "//x"): one step over the whole depth.
                    const bool boundNext = bound != nullptr && i + 2 == e.steps.size();
                    if (step.axis == XPathAxis::DescendantOrSelf && step.test == XPathTest::Node &&
                        step.predicates.empty() && i + 1 < e.steps.size() && !boundNext &&
                        e.steps[i + 1].axis == XPathAxis::Child) {
                        const XPathStep& next = e.steps[i + 1];
                        const Access access = next.predicates.empty() ? Access::Descendant : Access::AnyDepthChild;
                        if (auto indexed = IndexedStep(next, access, nodes)) {
                            nodes = std::move(*indexed);
                            ++i;
                            continue;
                        }
                    }
                    std::optional<std::vector<Node>> indexed;
                    if (step.axis == XPathAxis::Child) indexed = IndexedStep(step, Access::Child, nodes);
                    else if (step.axis == XPathAxis::Descendant) indexed = IndexedStep(step, Access::Descendant, nodes);
                    else if (step.axis == XPathAxis::DescendantOrSelf)
                        indexed = IndexedStep(step, Access::DescendantOrSelf, nodes);
                    nodes = indexed ? std::move(*indexed) : Step(step, nodes);
                }
                return Value::Nodes(std::move(nodes));
            }
        }
    }

    // libxml2's first-node (last-node) evaluation of an expression whose
    // first (last) node alone is asked for: a union's later branches and a
    // path's last step bounded by what the earlier branches found.
    Value EvalBounded(const XPathExpr& e, const Context& c, Bound& bound) {
        switch (e.kind) {
            case XPathExpr::Kind::Union: {
                Value a = EvalBounded(*e.operands[0], c, bound);
                if (a.type == Value::Type::NodeSet && !a.nodes.empty())
                    bound.node = bound.first ? a.nodes.front() : a.nodes.back();
                Value b = EvalBounded(*e.operands[1], c, bound);
                if (a.type != Value::Type::NodeSet || b.type != Value::Type::NodeSet) throw EvaluationFailed{};
                return Value::Nodes(Merge(a.nodes, b.nodes));
            }
            case XPathExpr::Kind::Path:
                if (e.steps.empty()) return Eval(e, c);
                return EvalPath(e, c, &bound);
            case XPathExpr::Kind::Filter:
                if (bound.first) return EvalFirst(e, e.predicates.size(), c);
                return Eval(e, c);
            default:
                return Eval(e, c);
        }
    }

    xmlDoc* doc_;
    XmlTreeIndex& index_;
    XPathWork& work_;
    std::size_t held_ = 0;
    std::unordered_map<const XPathExpr*, Value> constants_;
};

}  // namespace

struct XmlPathEvaluator::State {
    explicit State(xmlDoc* t) : tree(t), index(t) {}
    xmlDoc* tree;
    XmlTreeIndex index;
};

XmlPathEvaluator::XmlPathEvaluator(xmlDoc* tree) : state_(std::make_unique<State>(tree)) {}
XmlPathEvaluator::~XmlPathEvaluator() = default;

XmlPathEvaluator::Answer XmlPathEvaluator::Select(const XmlPath& path, std::size_t cap) {
    Answer answer;
    if (path.reading() == XmlPath::Reading::NotEvaluated) {
        answer.status = Answer::Status::Refused;
        return answer;
    }
    if (path.reading() != XmlPath::Reading::Read || !path.root_) {
        answer.status = Answer::Status::Nothing;
        return answer;
    }
    XPathWork work(cap);
    try {
        Evaluation evaluation(state_->tree, state_->index, work);
        Value v = evaluation.Eval(*path.root_, Context{});
        if (v.type == Value::Type::NodeSet) {
            answer.status = Answer::Status::Selected;
            for (Node n : v.nodes)
                if (n->type == XML_ELEMENT_NODE) answer.elements.push_back(n);
            answer.nodes = std::move(v.nodes);
        } else {
            answer.status = Answer::Status::Nothing;
        }
    } catch (const EvaluationFailed&) {
        answer.status = Answer::Status::Nothing;
        answer.elements.clear();
    } catch (const XPathWorkExceeded&) {
        answer.status = Answer::Status::Refused;
    } catch (const MemoryExceeded&) {
        answer.status = Answer::Status::Refused;
    }
    answer.work = work.Units();
    return answer;
}

std::size_t XmlPathEvaluator::Appended(Node parent, Node added) {
    XPathWork work(SIZE_MAX);
    state_->index.Appended(parent, added, work);
    return work.Units();
}

std::size_t XmlPathEvaluator::AttributeSet(Node element, xmlAttr* attribute) {
    XPathWork work(SIZE_MAX);
    state_->index.AttributeSet(element, attribute, work);
    return work.Units();
}

std::size_t XmlPathEvaluator::Replaced(Node removed, Node copy) {
    XPathWork work(SIZE_MAX);
    state_->index.Replaced(removed, copy, work);
    return work.Units();
}

void XmlPathEvaluator::Clear() { state_->index.Clear(); }

bool XmlPathEvaluator::InTree(Node node) const { return state_->index.InTree(node); }

}  // namespace capsdb
