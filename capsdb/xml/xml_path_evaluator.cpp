// XPath 1.0 evaluated over the tree as libxml2 2.9.14 evaluates it, every
// unit of work taken on an XPathWork as it is done. Node-sets are kept in
// document order without duplicates throughout (libxml2 sorts wherever the
// order can be seen, so its answers are the same).
//
// What is taken: an expression node evaluated (Expression); a node
// visited along an axis (Node) and a node tested against a step's test
// (Test), each node both visited and tested taking both; a node-set entry
// copied or read from an index, a pair of numbers compared (Entry); a byte
// of text compared or read (Text); a member filed in or looked up in a hash
// set (Value); document-order steps inside the tree index (OrderStep). The
// core functions and the conversions between values take their own kinds
// (xml_path_functions.cpp).
#include "capsdb/xml/xml_path_evaluator.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_path_expr.h"
#include "capsdb/xml/xml_path_functions.h"
#include "capsdb/xml/xml_tree_index.h"

namespace capsdb {
namespace {

using Node = xmlNode*;
using WorkKind = XPathWork::Kind;

using EvaluationFailed = XPathEvaluationFailed;
using MemoryExceeded = XPathMemoryExceeded;
using Value = XPathValue;
using Context = XPathContext;

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

bool IsElement(Node n) { return n->type == XML_ELEMENT_NODE; }
bool IsAttribute(Node n) { return n->type == XML_ATTRIBUTE_NODE; }
bool IsDocument(Node n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

class Evaluation final : public XPathOperands {
public:
    Evaluation(xmlDoc* doc, XmlTreeIndex& index, XPathWork& work, platform::StackLimit stack)
        : doc_(doc), index_(index), work_(work), functions_(work, *this), stack_(stack) {}

    // The recursion of an evaluation goes through Eval, EvalNow and the
    // helpers they call for each kind of expression: each keeps on its frame
    // no more than the values it is working on. Whatever needs more (the
    // kept constants, node-set work, comparisons, the functions) is done in
    // out-of-line helpers that return before the recursion goes on, so that
    // a path nested as deep as is read runs on a small stack. Every cycle
    // of that recursion passes through EvalNow, PredicateHolds, EvalFilter
    // or EvalBounded, which check the stack used (platform::StackLimit):
    // past its budget the path is refused, whatever its route.
    Value Eval(const XPathExpr& e, const Context& c) {
        if (e.constant && e.kind != XPathExpr::Kind::Literal && e.kind != XPathExpr::Kind::Number)
            return Constant(e);
        return EvalNow(e, c);
    }

    Value Evaluate(const XPathExpr& e, const Context& c) override { return Eval(e, c); }

    // An attribute of the context node named by a step alone ("@name", the
    // argument of most string functions in real paths) is found by the
    // walk and the tests its path would take, and its text referred to,
    // without making the node-set: the path's evaluation for each node of
    // a walk-style predicate would otherwise be most of its cost.
    XPathText StringValue(const XPathExpr& e, const Context& c) override {
        if (IsContextAttribute(e)) return ContextAttributeText(e.steps.front(), c);
        if (e.kind == XPathExpr::Kind::Literal) {
            Take(WorkKind::Expression);
            return XPathText::View(e.text);
        }
        return functions_.ToString(Eval(e, c));
    }

private:
    // A constant's value: kept from its first evaluation, referred to
    // after. The value is made in the caller's return slot.
    Value Constant(const XPathExpr& e) {
        if (const Value* kept = Kept(e)) return Refer(*kept);
        return Computed(e);
    }

    [[gnu::noinline]] const Value* Kept(const XPathExpr& e) {
        const auto found = constants_.find(&e);
        if (found == constants_.end()) return nullptr;
        Take(WorkKind::Expression);
        return &found->second;
    }

    [[gnu::noinline]] Value Refer(const Value& kept) { return ReferTo(kept); }

    [[gnu::noinline]] Value Computed(const XPathExpr& e) {
        Value v = EvalNow(e, Context{});
        Keep(e, v);
        return v;
    }

    // `v` kept, and made to refer to what is kept.
    [[gnu::noinline]] void Keep(const XPathExpr& e, Value& v) {
        Hold(v);
        auto& kept = constants_.emplace(&e, std::move(v)).first->second;
        // A text of the tree is measured once: what refers to it later
        // knows its length.
        if (kept.type == Value::Type::String) kept.text.Read(work_);
        v = ReferTo(kept);
    }

    // The value of `e` converted, the value itself gone before the caller
    // goes on.
    [[gnu::noinline]] bool BooleanOf(const XPathExpr& e, const Context& c) { return ToBoolean(Eval(e, c)); }

    // The value of a constant kept for the evaluation: its nodes copied (an
    // entry each), its text referred to.
    Value ReferTo(const Value& kept) {
        Take(WorkKind::Entry, kept.nodes.size());
        Value v;
        v.type = kept.type;
        v.nodes = kept.nodes;
        v.boolean = kept.boolean;
        v.number = kept.number;
        v.text = kept.text.Refer();
        return v;
    }

    void Take(WorkKind kind, std::size_t count = 1) { functions_.Take(kind, count); }
    void Charge(std::size_t bytes) { functions_.Charge(bytes); }
    void Hold(const Value& v) {
        Charge(v.nodes.size() * sizeof(Node) + (v.text.owned() ? v.text.Read(work_).size() : 0));
    }

    std::optional<XPathText> Content(Node n) { return functions_.Content(n); }
    double NodeNumber(Node n) { return functions_.NodeNumber(n); }
    double ToNumber(const Value& v) { return functions_.ToNumber(v); }
    static bool ToBoolean(const Value& v) { return XPathFunctions::ToBoolean(v); }

    static bool IsContextAttribute(const XPathExpr& e) {
        return e.kind == XPathExpr::Kind::Path && e.start == XPathExpr::Start::Context && !e.constant &&
               e.steps.size() == 1 && e.steps.front().axis == XPathAxis::Attribute &&
               e.steps.front().predicates.empty();
    }

    // The first node of the step from the context node, its string-value
    // answered (the string-value of a node-set is its first node's): the
    // walk stops there.
    [[gnu::noinline]] XPathText ContextAttributeText(const XPathStep& step, const Context& c) {
        Take(WorkKind::Expression);
        // The attribute axis as Walk takes it: an element's attributes.
        if (c.node == nullptr || !IsElement(c.node)) return {};
        for (Node cur = reinterpret_cast<Node>(c.node->properties); cur != nullptr; cur = cur->next) {
            Take(WorkKind::Node);
            if (Tested(step, cur)) return functions_.StringOf(cur);
        }
        return {};
    }

    // ---- Node-sets -----------------------------------------------------------

    [[gnu::noinline]] void Sort(std::vector<Node>& nodes) {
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

    bool EqualNodeSetString(const std::vector<Node>& nodes, const XPathText& s, bool neq) {
        for (Node n : nodes) {
            const auto content = Content(n);
            bool equal;
            if (content) {
                equal = functions_.Equal(*content, s);
            } else {
                Take(WorkKind::Text);
                equal = s.empty();
            }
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
        std::vector<std::optional<XPathText>> va, vb;
        for (Node n : a) va.push_back(Content(n));
        for (Node n : b) vb.push_back(Content(n));
        if (!neq) {
            std::unordered_set<std::string_view> seen;
            bool seenNull = false;
            for (const auto& v : va) {
                Take(WorkKind::Value);
                if (v) {
                    const std::string_view text = v->Read(work_);
                    Take(WorkKind::Text, text.size());
                    seen.insert(text);
                } else {
                    seenNull = true;
                }
            }
            for (const auto& v : vb) {
                Take(WorkKind::Value);
                if (v) {
                    const std::string_view text = v->Read(work_);
                    Take(WorkKind::Text, text.size());
                    if (seen.count(text)) return true;
                } else if (seenNull) {
                    return true;
                }
            }
            return false;
        }
        // Some pair differs unless every content of both is one and the same.
        const std::optional<XPathText>& first = va.front();
        for (const auto* list : {&va, &vb}) {
            for (const auto& v : *list) {
                Take(WorkKind::Value);
                if (v.has_value() != first.has_value()) return true;
                if (v && !functions_.Equal(*v, *first)) return true;
            }
        }
        return false;
    }

    bool Equal(const Value& a0, const Value& b0, bool neq) {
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
                    return EqualNodeSetString(a->nodes, b->text, neq);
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
            ret = functions_.Equal(a->text, b->text);
        }
        return neq ? !ret : ret;
    }

    static bool CompareNumbers(double x, double y, bool less, bool strict) {
        if (std::isnan(x) || std::isnan(y)) return false;
        if (less) return strict ? x < y : x <= y;
        return strict ? x > y : x >= y;
    }

    bool Compare(const Value& a, const Value& b, bool less, bool strict) {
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

    // A node tested against the step's test; the bytes of a name compared
    // past the first few are taken as text (names may be long).
    bool Tested(const XPathStep& step, Node n) {
        Take(WorkKind::Test);
        std::size_t compared = 0;
        const bool matches = Matches(step, n, compared);
        if (compared > kNameBytesInATest) Take(WorkKind::Text, compared);
        return matches;
    }
    static constexpr std::size_t kNameBytesInATest = 64;

    // strcmp(a, b) == 0, counting the bytes compared. The first byte, which
    // tells most names apart, is compared in place; past it strcmp()
    // compares many bytes at a time, counted as all of `a` and its end (the
    // most it compares).
    static bool SameName(const std::string& a, const xmlChar* b, std::size_t& compared) {
        const char* p = a.c_str();
        const char* q = reinterpret_cast<const char*>(b);
        if (p[0] != q[0] || p[0] == 0) {
            compared += 1;
            return p[0] == q[0];
        }
        compared += a.size() + 1;
        return std::strcmp(p + 1, q + 1) == 0;
    }

    static bool Matches(const XPathStep& step, Node n, std::size_t& compared) {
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
                       (!step.hasName || SameName(step.name, n->name, compared));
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
                if (n->name == nullptr || !SameName(step.name, n->name, compared))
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

    // The expression under the paths of no step around it ("(e)/.").
    static const XPathExpr& InnerOperand(const XPathExpr& p) {
        const XPathExpr* e = &p;
        while (e->kind == XPathExpr::Kind::Path && e->start == XPathExpr::Start::Operand && e->steps.empty())
            e = e->operands[0].get();
        return *e;
    }

    // The position a last predicate "[n]" asks for, as libxml2 reads it.
    static bool PositionalPredicate(const XPathExpr& p, int& position) {
        const XPathExpr& e = InnerOperand(p);
        if (e.kind != XPathExpr::Kind::Number) return false;
        const double f = e.number;
        if (f > INT_MIN && f < INT_MAX) {
            position = static_cast<int>(f);
            return f == static_cast<double>(position);
        }
        return false;
    }

    // Whether predicate `p` holds for `node` at `position` of `size`.
    // Nested predicates recurse through here, PathSelects, the path's
    // steps and Filter, each keeping a small frame: the context is passed
    // in registers and made only where a value is evaluated in it.
    [[gnu::noinline]] bool PredicateHolds(const XPathExpr& p, Node node, long position, long size) {
        stack_.Check();
        // A location path from the context node or the root (the usual
        // predicate, and the one nested predicates nest through) is taken
        // on a node list alone: it holds when it selects a node.
        if (p.kind == XPathExpr::Kind::Path && p.start != XPathExpr::Start::Operand && !p.constant)
            return PathSelects(p, node);
        return ValueTrue(p, node, position, size);
    }

    [[gnu::noinline]] bool PathSelects(const XPathExpr& p, Node node) {
        Take(WorkKind::Expression);
        std::vector<Node> nodes;
        if (p.start == XPathExpr::Start::Root) nodes.push_back(reinterpret_cast<Node>(doc_));
        else if (node != nullptr) nodes.push_back(node);
        Steps(p, nullptr, nodes);
        return !nodes.empty();
    }

    [[gnu::noinline]] bool ValueTrue(const XPathExpr& p, Node node, long position, long size) {
        const Context c{node, position, size};
        const Value v = Eval(p, c);
        if (v.type == Value::Type::Number) return v.number == static_cast<double>(c.position);
        return ToBoolean(v);
    }

    // The nodes a predicate is tested on lie apart in memory, and the usual
    // test (of an attribute of the node) reaches the node, its first
    // attribute, that attribute's text node and the text in turn, each a
    // wait on memory: while node i is tested, the nodes further on are
    // asked for, each a step further along that chain the nearer it is.
    // Only memory is touched, never the work counted.
    static constexpr std::size_t kFetchAhead = 8;
    static void FetchAhead(const std::vector<Node>& set, std::size_t i) {
        if (i + kFetchAhead < set.size()) {
            const char* far = reinterpret_cast<const char*>(set[i + kFetchAhead]);
            Prefetch(far);
            Prefetch(far + offsetof(xmlNode, properties));
        }
        if (i + 4 < set.size()) {
            const Node n = set[i + 4];
            if (IsElement(n) && n->properties != nullptr) Prefetch(n->properties);
        }
        if (i + 2 < set.size()) {
            const Node n = set[i + 2];
            if (IsElement(n) && n->properties != nullptr && n->properties->children != nullptr)
                Prefetch(&n->properties->children->content);
        }
        if (i + 1 < set.size()) {
            const Node n = set[i + 1];
            if (IsElement(n) && n->properties != nullptr && n->properties->children != nullptr &&
                n->properties->children->content != nullptr)
                Prefetch(n->properties->children->content);
        }
    }
    // A hint to bring the line at `address` into the cache. (GCC 12 leaves
    // __builtin_prefetch out of this helper once it is inlined.)
    static void Prefetch(const void* address) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(address)));
#else
        __builtin_prefetch(address);
#endif
    }

    // xmlXPathNodeSetFilter: keeps the nodes of `set` (in the order its
    // positions count) for which `p` holds, and of those the ones whose
    // count is within [minPos, maxPos]. The nodes kept are moved to the
    // front of `set` in place (each is read before its place is written):
    // the loop holds no list of its own while the predicate is evaluated, and
    // the nodes ahead of the one tested, not yet written over, are fetched.
    [[gnu::noinline]] void Filter(std::vector<Node>& set, const XPathExpr& p, long minPos, long maxPos) {
        if (set.empty()) return;
        const long size = static_cast<long>(set.size());
        if (size < minPos) {
            set.clear();
            return;
        }
        std::size_t kept = 0;
        long pos = 1;
        for (long i = 0; i < size; ++i) {
            if (set.size() > kFetchAhead) FetchAhead(set, static_cast<std::size_t>(i));
            const Node n = set[static_cast<std::size_t>(i)];
            if (!PredicateHolds(p, n, i + 1, size)) continue;
            if (pos >= minPos && pos <= maxPos) set[kept++] = n;
            if (pos == maxPos) break;
            ++pos;
        }
        set.resize(kept);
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

    // The first predicate, free of positions, tested on each candidate:
    // those it holds for are kept in place, in order.
    [[gnu::noinline]] void FirstPredicate(const XPathStep& step, std::vector<Node>& candidates) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Node n = candidates[i];
            if (PredicateHolds(*step.predicates.front(), n, 1, 1)) candidates[kept++] = n;
        }
        candidates.resize(kept);
    }

    // Groups `candidates` (in document order) by parent and applies the
    // step's predicates within each group; the survivors replace them, in
    // document order. (Nested predicates of "//x[...]" recurse through
    // here: the first predicate is tested from this small frame, the
    // groups made in one of their own.)
    [[gnu::noinline]] void ByParent(const XPathStep& step, std::vector<Node>& candidates) {
        if (step.predicates.empty() || candidates.empty()) return;
        std::size_t first = 0;
        int wanted = 0;
        // "[p][n]": libxml2 tests p in a group only when the group holds n
        // nodes; p is then not tested on each candidate alone.
        const bool ranged = step.predicates.size() == 2 && PositionalPredicate(*step.predicates.back(), wanted);
        if (step.firstPredicateFree && !ranged) {
            // Positions do not matter to the first predicate: it is tested
            // on each candidate, and the others group the survivors.
            FirstPredicate(step, candidates);
            first = 1;
            if (step.predicates.size() == 1 || candidates.empty()) return;
        }
        candidates = ByParentGroups(step, candidates, first);
    }

    // The predicates of `step` from `first` on applied within each group of
    // `candidates` of one parent.
    [[gnu::noinline]] std::vector<Node> ByParentGroups(const XPathStep& step, const std::vector<Node>& candidates,
                                                       std::size_t first) {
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
    // applied (not its predicates), and answers true; false, `seq` holding
    // what was met, when `c` has more children than that.
    bool WalkChildren(const XPathStep& step, Node c, std::size_t most, std::vector<Node>& seq) {
        std::size_t seen = 0;
        Node child = IsDocument(c) ? reinterpret_cast<xmlDoc*>(c)->children : c->children;
        for (; child != nullptr && seen < most; child = child->next, ++seen) {
            Take(WorkKind::Node);
            if (Tested(step, child)) seq.push_back(child);
        }
        return child == nullptr;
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

    // What is left to do to the nodes IndexedStep answers: nothing, the
    // step's predicates (from one context node), or its predicates within
    // each group of one parent.
    enum class Then { Done, Predicates, ByParent };

    // The step's nodes taken from the indexes of names and attribute
    // values, and what is left to do to them, or nullopt when the step is
    // walked. The predicates are left to the caller, so that they (and the
    // predicates nested in them) are tested once this large frame is gone.
    std::optional<std::vector<Node>> IndexedStep(const XPathStep& step, Access access, const std::vector<Node>& input,
                                                 Then& then) {
        then = Then::Done;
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
            if (WalkChildren(step, input.front(), kShortChildWalk, seq)) {
                then = Then::Predicates;
                return seq;
            }
        }
        std::vector<Node> merged;
        std::span<const Node> list;
        if (!step.hasKey) {
            list = index_.ElementsNamed(step.name, work_);
        } else {
            // The keys' values: literals, or context-free expressions
            // evaluated once.
            std::vector<std::pair<const std::string*, XPathText>> values;
            for (const auto& key : step.keys) {
                if (!key.expr) {
                    values.emplace_back(&key.attribute, XPathText::View(key.value));
                    continue;
                }
                Value v = Eval(*key.expr, Context{});
                if (v.type == Value::Type::String) {
                    values.emplace_back(&key.attribute, std::move(v.text));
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
                list = index_.ElementsWithAttribute(*values[0].first, values[0].second.Read(work_), work_);
            } else {
                // Several values: their lists merged in document order.
                for (const auto& [attribute, value] : values) {
                    const std::span<const Node> part =
                        index_.ElementsWithAttribute(*attribute, value.Read(work_), work_);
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
                if (WalkChildren(step, c, budget, seq)) {
                    then = Then::Predicates;
                    return seq;
                }
                seq.clear();
            }
            const std::span<const Node> below = index_.Below(list, c, work_);
            // The context node itself: the predicates test it like any other.
            if (access == Access::DescendantOrSelf && Tested(step, c)) seq.push_back(c);
            for (Node n : below) {
                Take(WorkKind::Entry);
                if (access == Access::Child && n->parent != c) continue;
                if (step.hasKey && !Tested(step, n)) continue;
                seq.push_back(n);
            }
            Charge(seq.size() * sizeof(Node));
            then = access == Access::AnyDepthChild ? Then::ByParent : Then::Predicates;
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
                std::vector<Node> part{c};
                IndexedInto(step, access, part);
                out = Merge(out, part);
            }
            return out;
        }
        std::vector<Node> seq;
        for (Node n : list) {
            Take(WorkKind::Entry);
            if (step.hasKey && !Tested(step, n)) continue;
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
        if (access == Access::Child || access == Access::AnyDepthChild) then = Then::ByParent;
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

    // What a step's walk from each context node needs to know.
    struct StepWalk {
        const Bound* bound;
        std::size_t total = 0;
        int wanted = 0;
        bool axisRange = false;
        bool predicateRange = false;
    };

    // The step's nodes from `context` in axis order, before its predicates.
    [[gnu::noinline]] void WalkStep(const XPathStep& step, Node context, StepWalk& w, std::vector<Node>& seq) {
        const Bound* bound = w.bound;
        Walk walk{step.axis, context, doc_};
        int hits = 0;
        for (Node cur = walk.Next(nullptr); cur != nullptr; cur = walk.Next(cur)) {
            Take(WorkKind::Node);
            if (bound != nullptr) {
                if (cur == bound->node) break;
                if (w.total % 256 == 0 && (bound->first ? index_.Compare(bound->node, cur, work_) <= 0
                                                        : index_.Compare(cur, bound->node, work_) <= 0))
                    break;
                ++w.total;
            }
            if (!Tested(step, cur)) continue;
            if (w.axisRange) {
                if (++hits == w.wanted) {
                    seq.push_back(cur);
                    break;
                }
            } else {
                seq.push_back(cur);
                Charge(sizeof(Node));
            }
        }
    }

    // `seq` (the step's nodes from one context node) added to `out`. `out`
    // stays `sorted` while each part added starts after the end of what is
    // there (each part is in document order): the nodes of steps from
    // context nodes that do not hold one another (siblings' children) need
    // no sort.
    [[gnu::noinline]] void AddStepNodes(const XPathStep& step, std::vector<Node>& seq, std::vector<Node>& out,
                                        bool& sorted) {
        if (IsReverse(step.axis)) std::reverse(seq.begin(), seq.end());
        if (out.empty()) {
            out = std::move(seq);
        } else {
            Charge(seq.size() * sizeof(Node));
            if (sorted && index_.Compare(out.back(), seq.front(), work_) >= 0) sorted = false;
            out.insert(out.end(), seq.begin(), seq.end());
        }
    }

    // The descendants (or descendants and selves) of the nodes of `nodes`
    // (in document order) that pass `step`'s test, a step without
    // predicates, in place of `nodes`: each subtree walked once, in document
    // order. A context node met in the walk of an earlier one lies in its
    // subtree, so adds nothing: the walks are of disjoint subtrees in
    // document order, and what they yield is in document order with no
    // sort. False, `nodes` untouched, where a context node is an attribute
    // (which the walks never meet).
    [[gnu::noinline]] bool DescendantsInOrder(const XPathStep& step, XPathAxis axis, std::vector<Node>& nodes) {
        Take(WorkKind::Entry, nodes.size());
        for (Node n : nodes)
            if (IsAttribute(n) || n->type == XML_NAMESPACE_DECL) return false;
        std::vector<Node> out;
        std::size_t next = 0;
        while (next < nodes.size()) {
            const Node top = nodes[next++];
            Walk walk{axis, top, doc_};
            for (Node cur = walk.Next(nullptr); cur != nullptr; cur = walk.Next(cur)) {
                Take(WorkKind::Node);
                if (next < nodes.size() && cur == nodes[next]) ++next;
                if (!Tested(step, cur)) continue;
                out.push_back(cur);
                Charge(sizeof(Node));
            }
        }
        nodes = std::move(out);
        return true;
    }

    [[gnu::noinline]] StepWalk PrepareStep(const XPathStep& step, const Bound* bound) {
        if (bound != nullptr) {
            const bool reverse = IsReverse(step.axis);
            const bool applies = bound->node != nullptr && step.axis != XPathAxis::Attribute &&
                                 step.axis != XPathAxis::Self && (bound->first ? !reverse : reverse);
            if (!applies) bound = nullptr;
        }
        StepWalk w{bound};
        if (!step.predicates.empty() && PositionalPredicate(*step.predicates.back(), w.wanted)) {
            if (step.predicates.size() == 1) w.axisRange = true;
            else w.predicateRange = true;
        }
        return w;
    }

    // The step taken from `nodes`, which its nodes replace. The predicates
    // of a step nest through here: from a single context node (every level
    // of nested predicates) the step is taken in `nodes` itself, and the
    // frame kept while its predicates are evaluated holds no list.
    [[gnu::noinline]] void Step(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound = nullptr) {
        if (nodes.size() == 1) return StepFromOne(step, nodes, bound);
        StepFromEach(step, nodes, bound);
    }

    // The last predicate of a step from one context node, left for the
    // caller to apply (index -1: none), and the range it keeps.
    struct LastPredicate {
        long maxPos = 0;
        int minPos = 0;
        int index = -1;
    };

    // The step from one context node: walked (and all but its last
    // predicate applied) in WalkOne, whose frame is gone when the last
    // predicate is applied; on a forward axis that is the step's last
    // call, so that nested predicates keep no frame of the step.
    [[gnu::noinline]] void StepFromOne(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound) {
        const LastPredicate last = WalkOne(step, nodes, bound);
        if (last.index < 0) {
            if (IsReverse(step.axis)) std::reverse(nodes.begin(), nodes.end());
            return;
        }
        const XPathExpr& p = *step.predicates[static_cast<std::size_t>(last.index)];
        if (IsReverse(step.axis)) return FilterReversed(nodes, p, last.minPos, last.maxPos);
        return Filter(nodes, p, last.minPos, last.maxPos);
    }

    // The last predicate on a reverse axis's nodes, which are then put in
    // document order.
    [[gnu::noinline]] void FilterReversed(std::vector<Node>& nodes, const XPathExpr& p, long minPos, long maxPos) {
        Filter(nodes, p, minPos, maxPos);
        std::reverse(nodes.begin(), nodes.end());
    }

    // The step's nodes from the one node of `nodes` put in its place, in
    // axis order, and the predicates before the last applied to them (as
    // ApplyPredicates applies them).
    [[gnu::noinline]] LastPredicate WalkOne(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound) {
        StepWalk w = PrepareStep(step, bound);
        const Node context = nodes.front();
        nodes.clear();
        WalkStep(step, context, w, nodes);
        LastPredicate last;
        if (w.axisRange || nodes.empty() || step.predicates.empty()) return last;
        std::size_t count = step.predicates.size();
        if (w.predicateRange) {
            --count;
            last.minPos = w.wanted;
            last.maxPos = w.wanted;
        } else {
            last.minPos = 1;
            last.maxPos = static_cast<long>(nodes.size());
        }
        for (std::size_t i = 0; i + 1 < count; ++i)
            Filter(nodes, *step.predicates[i], 1, static_cast<long>(nodes.size()));
        last.index = static_cast<int>(count - 1);
        return last;
    }

    [[gnu::noinline]] void StepFromEach(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound) {
        if (bound == nullptr && step.predicates.empty() &&
            (step.axis == XPathAxis::Descendant || step.axis == XPathAxis::DescendantOrSelf) &&
            DescendantsInOrder(step, step.axis, nodes))
            return;
        StepWalk w = PrepareStep(step, bound);
        std::vector<Node> out;
        bool sorted = true;
        // One list for each context's nodes, its room kept from one to the next.
        std::vector<Node> seq;
        for (Node context : nodes) {
            seq.clear();
            WalkStep(step, context, w, seq);
            if (!w.axisRange && !seq.empty() && !step.predicates.empty()) {
                if (w.predicateRange)
                    ApplyPredicates(step.predicates, 0, step.predicates.size() - 1, seq, w.wanted, w.wanted);
                else
                    ApplyPredicates(step.predicates, 0, step.predicates.size(), seq, 1, static_cast<long>(seq.size()));
            }
            if (seq.empty()) continue;
            AddStepNodes(step, seq, out, sorted);
        }
        if (!sorted) Sort(out);
        nodes = std::move(out);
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
        const XPathExpr& e = InnerOperand(p);
        return e.kind == XPathExpr::Kind::Number && e.number == 1.0;
    }

    // The filter "(e)[p1]..[pk]" evaluated up to predicate `k` as libxml2
    // does, with its shortcuts for a last "[1]" and "[last()]".
    [[gnu::noinline]] Value EvalFilter(const XPathExpr& f, std::size_t k, const Context& c) {
        stack_.Check();
        const XPathExpr& pk = *f.predicates[k - 1];
        const bool innerSortOrFilter = k > 1 || f.sorted;
        if (innerSortOrFilter && IsOne(pk)) {
            Value v = EvalFirst(f, k - 1, c);
            if (v.type == Value::Type::NodeSet && v.nodes.size() > 1) v.nodes.erase(v.nodes.begin() + 1, v.nodes.end());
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

    // ---- Expressions -----------------------------------------------------------

    // Each operator below evaluates its first operand into the value it
    // answers (the caller's return slot) and works on the rest in a helper:
    // a chain of operators nested in their first operands keeps no value
    // on the stack at each level.

    [[gnu::noinline]] Value Logic(const XPathExpr& e, const Context& c) {
        Value v = Eval(*e.operands[0], c);
        LogicWith(e, v, c);
        return v;
    }

    [[gnu::noinline]] void LogicWith(const XPathExpr& e, Value& v, const Context& c) {
        const bool isOr = e.kind == XPathExpr::Kind::Or;
        const bool a = ToBoolean(v);
        if (a == isOr) {
            v = Value::Bool(isOr);
            return;
        }
        const bool b = BooleanOf(*e.operands[1], c);
        v = Value::Bool(b);
    }

    [[gnu::noinline]] Value Comparison(const XPathExpr& e, const Context& c) {
        Value v = Eval(*e.operands[0], c);
        CompareWith(e, v, c);
        return v;
    }

    // (The second operand's value is the one value this frame holds while
    // that operand is evaluated; the comparison is made out of line.)
    [[gnu::noinline]] void CompareWith(const XPathExpr& e, Value& a, const Context& c) {
        const Value b = Eval(*e.operands[1], c);
        Compared(e, a, b);
    }

    // `a` replaced by the comparison of `a` with `b`.
    [[gnu::noinline]] void Compared(const XPathExpr& e, Value& a, const Value& b) {
        using K = XPathExpr::Kind;
        bool res;
        if (e.kind == K::Equal || e.kind == K::NotEqual) {
            res = Equal(a, b, e.kind == K::NotEqual);
        } else {
            const bool less = e.kind == K::Less || e.kind == K::LessOrEqual;
            const bool strict = e.kind == K::Less || e.kind == K::Greater;
            res = Compare(a, b, less, strict);
        }
        a = Value::Bool(res);
    }

    [[gnu::noinline]] Value Arithmetic(const XPathExpr& e, const Context& c) {
        Value v = Eval(*e.operands[0], c);
        ArithmeticWith(e, v, c);
        return v;
    }

    [[gnu::noinline]] void ArithmeticWith(const XPathExpr& e, Value& a, const Context& c) {
        using K = XPathExpr::Kind;
        // Both operands are evaluated before either is converted.
        double x;
        double y;
        {
            const Value b = Eval(*e.operands[1], c);
            x = ToNumber(a);
            y = ToNumber(b);
        }
        double r;
        switch (e.kind) {
            case K::Add: r = x + y; break;
            case K::Subtract: r = x - y; break;
            case K::Multiply: r = x * y; break;
            case K::Divide: r = x / y; break;
            default: r = std::fmod(x, y); break;
        }
        a = Value::Num(r);
    }

    [[gnu::noinline]] Value Negation(const XPathExpr& e, const Context& c) {
        Value v = Eval(*e.operands[0], c);
        Negated(e, v);
        return v;
    }

    [[gnu::noinline]] void Negated(const XPathExpr& e, Value& v) {
        const double x = ToNumber(v);
        v = Value::Num(e.kind == XPathExpr::Kind::Negate ? -x : x);
    }

    [[gnu::noinline]] Value Union(const XPathExpr& e, const Context& c) {
        Value v = Eval(*e.operands[0], c);
        UnionWith(e, v, c);
        return v;
    }

    [[gnu::noinline]] void UnionWith(const XPathExpr& e, Value& a, const Context& c) {
        Value b = Eval(*e.operands[1], c);
        if (a.type != Value::Type::NodeSet || b.type != Value::Type::NodeSet) throw EvaluationFailed{};
        a.nodes = Merge(a.nodes, b.nodes);
    }

    Value EvalNow(const XPathExpr& e, const Context& c) {
        using K = XPathExpr::Kind;
        stack_.Check();
        Take(WorkKind::Expression);
        switch (e.kind) {
            case K::Or:
            case K::And:
                return Logic(e, c);
            case K::Equal:
            case K::NotEqual:
            case K::Less:
            case K::LessOrEqual:
            case K::Greater:
            case K::GreaterOrEqual:
                return Comparison(e, c);
            case K::Add:
            case K::Subtract:
            case K::Multiply:
            case K::Divide:
            case K::Modulo:
                return Arithmetic(e, c);
            case K::Negate:
            case K::ToNumber:
                return Negation(e, c);
            case K::Union:
                return Union(e, c);
            case K::Literal:
                return Value::Str(XPathText::View(e.text));
            case K::Number:
                return Value::Num(e.number);
            case K::Function:
                return functions_.Call(e, c);
            case K::Filter:
                return EvalFilter(e, e.predicates.size(), c);
            case K::Path:
                return EvalPath(e, c, nullptr);
        }
        throw EvaluationFailed{};
    }

    // A location path; `bound`, when given, bounds its last step.
    [[gnu::noinline]] Value EvalPath(const XPathExpr& e, const Context& c, const Bound* bound) {
        // The bound matters only where it cuts the last step's walk short
        // before predicates.
        if (bound != nullptr && !e.steps.empty()) {
            const XPathStep& last = e.steps.back();
            const bool reverse = IsReverse(last.axis);
            if (bound->node == nullptr || last.predicates.empty() || last.axis == XPathAxis::Attribute ||
                last.axis == XPathAxis::Self || (bound->first ? reverse : !reverse))
                bound = nullptr;
        }
        if (e.start == XPathExpr::Start::Operand) return OperandPath(e, c, bound);
        return ContextPath(e, c, bound);
    }

    // A path from the root or the context node.
    [[gnu::noinline]] Value ContextPath(const XPathExpr& e, const Context& c, const Bound* bound) {
        Value v;
        if (e.start == XPathExpr::Start::Root) {
            v.nodes.push_back(reinterpret_cast<Node>(doc_));
        } else {
            if (c.node != nullptr) v.nodes.push_back(c.node);
        }
        Steps(e, bound, v.nodes);
        return v;
    }

    // A path from a filter expression's value.
    [[gnu::noinline]] Value OperandPath(const XPathExpr& e, const Context& c, const Bound* bound) {
        Value v = Eval(*e.operands[0], c);
        // "(e)/." has no step: libxml2 checks no type.
        if (!e.steps.empty()) {
            if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
            Steps(e, bound, v.nodes);
        }
        return v;
    }

    // The path's steps taken from `nodes`, which they replace. A path of
    // one step (each level of nested predicates) is taken without the
    // frame of the loop over steps.
    [[gnu::noinline]] void Steps(const XPathExpr& e, const Bound* bound, std::vector<Node>& nodes) {
        if (e.steps.size() == 1 && bound == nullptr) return OneStep(e.steps.front(), nodes);
        EachStep(e, bound, nodes);
    }

    [[gnu::noinline]] void OneStep(const XPathStep& step, std::vector<Node>& nodes) {
        if (nodes.empty()) return;
        if (IndexedByAxis(step, nodes)) return;
        return Step(step, nodes);
    }

    // The step from the indexes by its axis, when they answer it.
    bool IndexedByAxis(const XPathStep& step, std::vector<Node>& nodes) {
        if (step.axis == XPathAxis::Child) return IndexedInto(step, Access::Child, nodes);
        if (step.axis == XPathAxis::Descendant) return IndexedInto(step, Access::Descendant, nodes);
        if (step.axis == XPathAxis::DescendantOrSelf) return IndexedInto(step, Access::DescendantOrSelf, nodes);
        return false;
    }

    [[gnu::noinline]] void EachStep(const XPathExpr& e, const Bound* bound, std::vector<Node>& nodes) {
        for (std::size_t i = 0; i < e.steps.size() && !nodes.empty(); ++i) {
            const XPathStep& step = e.steps[i];
            if (bound != nullptr && i + 1 == e.steps.size()) {
                // What the bound cuts short changes what the predicates see:
                // walked as libxml2 walks it.
                Step(step, nodes, bound);
                break;
            }
            // descendant-or-self::node() followed by a child step (the "//"
            // of "//x"): one step over the whole depth.
            const bool boundNext = bound != nullptr && i + 2 == e.steps.size();
            if (step.axis == XPathAxis::DescendantOrSelf && step.test == XPathTest::Node &&
                step.predicates.empty() && i + 1 < e.steps.size() && !boundNext &&
                e.steps[i + 1].axis == XPathAxis::Child) {
                const XPathStep& next = e.steps[i + 1];
                const Access access = next.predicates.empty() ? Access::Descendant : Access::AnyDepthChild;
                if (IndexedInto(next, access, nodes) ||
                    (access == Access::Descendant && DescendantsInOrder(next, XPathAxis::Descendant, nodes))) {
                    ++i;
                    continue;
                }
            }
            if (!IndexedByAxis(step, nodes)) Step(step, nodes);
        }
    }

    // The step from the indexes, when they answer it, replacing `nodes`.
    [[gnu::noinline]] bool IndexedInto(const XPathStep& step, Access access, std::vector<Node>& nodes) {
        Then then;
        if (!IndexedNodes(step, access, nodes, then)) return false;
        if (then == Then::Predicates) StepPredicates(step, nodes);
        else if (then == Then::ByParent) ByParent(step, nodes);
        return true;
    }

    // The indexed step's nodes in place of `nodes`, before what is left
    // to do to them.
    [[gnu::noinline]] bool IndexedNodes(const XPathStep& step, Access access, std::vector<Node>& nodes, Then& then) {
        auto indexed = IndexedStep(step, access, nodes, then);
        if (!indexed) return false;
        nodes = std::move(*indexed);
        return true;
    }

    // libxml2's first-node (last-node) evaluation of an expression whose
    // first (last) node alone is asked for: a union's later branches and a
    // path's last step bounded by what the earlier branches found.
    Value EvalBounded(const XPathExpr& e, const Context& c, Bound& bound) {
        stack_.Check();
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
    XPathFunctions functions_;
    std::unordered_map<const XPathExpr*, Value> constants_;
    const platform::StackLimit stack_;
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
    return Select(path, cap, cap);
}

XmlPathEvaluator::Answer XmlPathEvaluator::Select(const XmlPath& path, std::size_t cap,
                                                  std::size_t ownCap) {
    Answer answer;
    if (path.reading() == XmlPath::Reading::NotEvaluated) {
        answer.status = Answer::Status::Refused;
        return answer;
    }
    if (path.reading() != XmlPath::Reading::Read || !path.root_) {
        answer.status = Answer::Status::Nothing;
        return answer;
    }
    XPathWork work(cap, ownCap);
    const platform::StackMark stack;
    try {
        Evaluation evaluation(state_->tree, state_->index, work, stack.Limit());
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
        answer.overCap = !work.OwnCapPassed();
    } catch (const MemoryExceeded&) {
        answer.status = Answer::Status::Refused;
    } catch (const platform::StackExhausted&) {
        // Nested deeper than the stack allows on this route: refused as a
        // path over its allowance is.
        answer.status = Answer::Status::Refused;
    }
    answer.work = work.Units();
    answer.upkeep = work.UpkeepUnits();
    for (std::size_t k = 0; k < answer.taken.size(); ++k) answer.taken[k] = work.Taken(static_cast<XPathWork::Kind>(k));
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
