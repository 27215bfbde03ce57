// Location paths and their steps: from an expression to the nodes each step
// selects, taken from the tree index (elements by name, elements by an
// attribute's value) where the index answers the step, walked along its
// axis otherwise, and the step's predicates applied to them (within each
// group of one parent where positions count among siblings), as libxml2
// 2.9.14 takes them.
//
// What is taken: an expression node evaluated (Expression); a node-set
// entry read from an index (Entry); a member filed in or looked up in a
// hash set (Value); document-order steps inside the tree index (OrderStep);
// the memory of the lists made. The walks and the node tests take their
// own (xml_path_axes.cpp), the predicates theirs
// (xml_path_predicates.cpp).

#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_path_evaluation.h"

namespace capsdb {
namespace {

using Node = xmlNode*;
using Value = XPathValue;

}  // namespace

// A location path; `bound`, when given, bounds its last step.
Value XPathEvaluation::EvalPath(const XPathExpr& e, const Context& c, const Bound* bound) {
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
Value XPathEvaluation::ContextPath(const XPathExpr& e, const Context& c, const Bound* bound) {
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
Value XPathEvaluation::OperandPath(const XPathExpr& e, const Context& c, const Bound* bound) {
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
void XPathEvaluation::Steps(const XPathExpr& e, const Bound* bound, std::vector<Node>& nodes) {
    // libxml2 takes each step, from an empty node-set too, and fails at
    // one whose prefix is bound to no namespace.
    if (e.unboundPrefix) throw EvaluationFailed{};
    if (e.steps.size() == 1 && bound == nullptr) return OneStep(e.steps.front(), nodes);
    EachStep(e, bound, nodes);
}

void XPathEvaluation::OneStep(const XPathStep& step, std::vector<Node>& nodes) {
    if (nodes.empty()) return;
    if (IndexedByAxis(step, nodes)) return;
    return Step(step, nodes);
}

// The step from the indexes by its axis, when they answer it.
bool XPathEvaluation::IndexedByAxis(const XPathStep& step, std::vector<Node>& nodes) {
    if (step.axis == XPathAxis::Child) return IndexedInto(step, Access::Child, nodes);
    if (step.axis == XPathAxis::Descendant) return IndexedInto(step, Access::Descendant, nodes);
    if (step.axis == XPathAxis::DescendantOrSelf) return IndexedInto(step, Access::DescendantOrSelf, nodes);
    return false;
}

void XPathEvaluation::EachStep(const XPathExpr& e, const Bound* bound, std::vector<Node>& nodes) {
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
bool XPathEvaluation::IndexedInto(const XPathStep& step, Access access, std::vector<Node>& nodes) {
    Then then;
    if (!IndexedNodes(step, access, nodes, then)) return false;
    if (then == Then::Predicates) StepPredicates(step, nodes);
    else if (then == Then::ByParent) ByParent(step, nodes);
    return true;
}

// The indexed step's nodes in place of `nodes`, before what is left
// to do to them.
bool XPathEvaluation::IndexedNodes(const XPathStep& step, Access access, std::vector<Node>& nodes, Then& then) {
    auto indexed = IndexedStep(step, access, nodes, then);
    if (!indexed) return false;
    nodes = std::move(*indexed);
    return true;
}

// The step's nodes taken from the indexes of names and attribute
// values, and what is left to do to them, or nullopt when the step is
// walked. The predicates are left to the caller, so that they (and the
// predicates nested in them) are tested once this large frame is gone.
std::optional<std::vector<Node>> XPathEvaluation::IndexedStep(const XPathStep& step, Access access,
                                                              const std::vector<Node>& input, Then& then) {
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
    // A child step from a few context nodes (the models of a document,
    // say) compares each element's parent with them in place: a hash
    // lookup costs far more than a few comparisons in cache.
    std::vector<Node> few;
    if (access == Access::Child && tops.size() <= kFewContextNodes) few.assign(tops.begin(), tops.end());
    std::vector<Node> seq;
    for (Node n : list) {
        Take(WorkKind::Entry);
        if (step.hasKey && !Tested(step, n)) continue;
        bool in = false;
        if (!few.empty()) {
            Take(WorkKind::Entry, few.size());
            in = std::find(few.begin(), few.end(), n->parent) != few.end();
        } else if (access == Access::Child) {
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

// The predicates of `step` from `first` on applied to `seq` (the
// step's nodes from one context node, in axis order) as libxml2 applies
// them.
void XPathEvaluation::StepPredicates(const XPathStep& step, std::vector<Node>& seq, std::size_t first) {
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
void XPathEvaluation::FirstPredicate(const XPathStep& step, std::vector<Node>& candidates) {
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
void XPathEvaluation::ByParent(const XPathStep& step, std::vector<Node>& candidates) {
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
std::vector<Node> XPathEvaluation::ByParentGroups(const XPathStep& step, const std::vector<Node>& candidates,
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

// Predicates [first, count) in order, the last of them with the range
// [minPos, maxPos] of libxml2's "[n]" shortcut.
void XPathEvaluation::ApplyPredicates(const std::vector<XPathExprPtr>& preds, std::size_t first, std::size_t count,
                                      std::vector<Node>& seq, long minPos, long maxPos) {
    for (std::size_t i = first; i + 1 < count; ++i)
        Filter(seq, *preds[i], 1, static_cast<long>(seq.size()));
    if (count > first) Filter(seq, *preds[count - 1], minPos, maxPos);
}

// `seq` (the step's nodes from one context node) added to `out`. `out`
// stays `sorted` while each part added starts after the end of what is
// there (each part is in document order): the nodes of steps from
// context nodes that do not hold one another (siblings' children) need
// no sort.
void XPathEvaluation::AddStepNodes(const XPathStep& step, std::vector<Node>& seq, std::vector<Node>& out,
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

XPathEvaluation::StepWalk XPathEvaluation::PrepareStep(const XPathStep& step, const Bound* bound) {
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
void XPathEvaluation::Step(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound) {
    if (nodes.size() == 1) return StepFromOne(step, nodes, bound);
    StepFromEach(step, nodes, bound);
}

// The step from one context node: walked (and all but its last
// predicate applied) in WalkOne, whose frame is gone when the last
// predicate is applied; on a forward axis that is the step's last
// call, so that nested predicates keep no frame of the step.
void XPathEvaluation::StepFromOne(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound) {
    const LastPredicate last = WalkOne(step, nodes, bound);
    if (last.index < 0) {
        if (IsReverse(step.axis)) std::reverse(nodes.begin(), nodes.end());
        return;
    }
    const XPathExpr& p = *step.predicates[static_cast<std::size_t>(last.index)];
    if (IsReverse(step.axis)) return FilterReversed(nodes, p, last.minPos, last.maxPos);
    return Filter(nodes, p, last.minPos, last.maxPos);
}

// The step's nodes from the one node of `nodes` put in its place, in
// axis order, and the predicates before the last applied to them (as
// ApplyPredicates applies them).
XPathEvaluation::LastPredicate XPathEvaluation::WalkOne(const XPathStep& step, std::vector<Node>& nodes,
                                                        const Bound* bound) {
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

void XPathEvaluation::StepFromEach(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound) {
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

}  // namespace capsdb
