// Predicates, positions and filter expressions as libxml2 2.9.14 evaluates
// them: a predicate tested on each node of a set in the order its positions
// count, within the range of libxml2's shortcut for a last "[n]", and the
// first-node and last-node evaluations of "(e)[1]" and "(e)[last()]".
//
// What is taken: an expression node evaluated (Expression); the predicates
// themselves take what their expressions take.

#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capsdb/xml/xml_path_evaluation.h"

namespace capsdb {
namespace {

using Node = xmlNode*;
using Value = XPathValue;

}  // namespace

// The expression under the paths of no step around it ("(e)/.").
const XPathExpr& XPathEvaluation::InnerOperand(const XPathExpr& p) {
    const XPathExpr* e = &p;
    while (e->kind == XPathExpr::Kind::Path && e->start == XPathExpr::Start::Operand && e->steps.empty())
        e = e->operands[0].get();
    return *e;
}

// The position a last predicate "[n]" asks for, as libxml2 reads it.
bool XPathEvaluation::PositionalPredicate(const XPathExpr& p, int& position) {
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
bool XPathEvaluation::PredicateHolds(const XPathExpr& p, Node node, long position, long size) {
    stack_.Check();
    // A location path from the context node or the root (the usual
    // predicate, and the one nested predicates nest through) is taken
    // on a node list alone: it holds when it selects a node.
    if (p.kind == XPathExpr::Kind::Path && p.start != XPathExpr::Start::Operand && !p.constant)
        return PathSelects(p, node);
    return ValueTrue(p, node, position, size);
}

bool XPathEvaluation::PathSelects(const XPathExpr& p, Node node) {
    Take(WorkKind::Expression);
    std::vector<Node> nodes;
    if (p.start == XPathExpr::Start::Root) nodes.push_back(reinterpret_cast<Node>(doc_));
    else if (node != nullptr) nodes.push_back(node);
    Steps(p, nullptr, nodes);
    return !nodes.empty();
}

bool XPathEvaluation::ValueTrue(const XPathExpr& p, Node node, long position, long size) {
    const Context c{node, position, size};
    const Value v = Eval(p, c);
    if (v.type == Value::Type::Number) return v.number == static_cast<double>(c.position);
    return ToBoolean(v);
}

void XPathEvaluation::FetchAhead(const std::vector<Node>& set, std::size_t i) {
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
void XPathEvaluation::Prefetch(const void* address) {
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
void XPathEvaluation::Filter(std::vector<Node>& set, const XPathExpr& p, long minPos, long maxPos) {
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

// The last predicate on a reverse axis's nodes, which are then put in
// document order.
void XPathEvaluation::FilterReversed(std::vector<Node>& nodes, const XPathExpr& p, long minPos, long maxPos) {
    Filter(nodes, p, minPos, maxPos);
    std::reverse(nodes.begin(), nodes.end());
}

// A predicate "[last()]" as libxml2 recognises it (not "[(last())]").
bool XPathEvaluation::IsLastCall(const XPathExpr& p) {
    return p.kind == XPathExpr::Kind::Function && p.function == XPathFunction::Last && p.operands.empty() &&
           !p.inParentheses;
}

// A predicate whose compiled form is the number 1: "[1]", "[(1)]",
// "[(1)/.]".
bool XPathEvaluation::IsOne(const XPathExpr& p) {
    const XPathExpr& e = InnerOperand(p);
    return e.kind == XPathExpr::Kind::Number && e.number == 1.0;
}

// The filter "(e)[p1]..[pk]" evaluated up to predicate `k` as libxml2
// does, with its shortcuts for a last "[1]" and "[last()]".
Value XPathEvaluation::EvalFilter(const XPathExpr& f, std::size_t k, const Context& c) {
    stack_.Check();
    const XPathExpr& pk = *f.predicates[k - 1];
    const bool innerSortOrFilter = k > 1 || f.sorted;
    if (innerSortOrFilter && IsOne(pk)) {
        Value v = EvalFirst(f, k - 1, c);
        if (v.type == Value::Type::NodeSet && v.nodes.size() > 1) v.nodes.erase(v.nodes.begin() + 1, v.nodes.end());
        return v;
    }
    if (k == 1 && f.sorted && IsLastCall(pk)) return EvalLast(f, c);
    Value v = k == 1 ? FilterOperand(f, c) : EvalFilter(f, k - 1, c);
    if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
    Filter(v.nodes, pk, 1, static_cast<long>(v.nodes.size()));
    return v;
}

// The value of the filter's expression, evaluated out of line: the frames of
// EvalFilter and EvalFirst, which recurse into each other once for each
// predicate, hold nothing of the evaluation's own.
Value XPathEvaluation::FilterOperand(const XPathExpr& f, const Context& c) { return Eval(*f.operands[0], c); }

// libxml2's last-node evaluation of "(e)[last()]" where e ends in a sort.
Value XPathEvaluation::EvalLast(const XPathExpr& f, const Context& c) {
    Bound bound{nullptr, false};
    Value v = EvalBounded(*f.operands[0], c, bound);
    if (v.type == Value::Type::NodeSet && v.nodes.size() > 1) v.nodes.erase(v.nodes.begin(), v.nodes.end() - 1);
    return v;
}

// libxml2's first-node evaluation of the filter up to predicate `k`.
Value XPathEvaluation::EvalFirst(const XPathExpr& f, std::size_t k, const Context& c) {
    if (k == 0) {
        Bound bound{nullptr, true};
        return EvalBounded(*f.operands[0], c, bound);
    }
    const XPathExpr& pk = *f.predicates[k - 1];
    if (k == 1 && f.sorted && IsLastCall(pk)) return EvalLast(f, c);
    Value v = k == 1 ? FilterOperand(f, c) : EvalFilter(f, k - 1, c);
    if (v.type != Value::Type::NodeSet) throw EvaluationFailed{};
    Filter(v.nodes, pk, 1, 1);
    return v;
}

// libxml2's first-node (last-node) evaluation of an expression whose
// first (last) node alone is asked for: a union's later branches and a
// path's last step bounded by what the earlier branches found.
Value XPathEvaluation::EvalBounded(const XPathExpr& e, const Context& c, Bound& bound) {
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

}  // namespace capsdb
