#pragma once
// The evaluation of one path over one tree (XmlPathEvaluator::Select makes
// one for each path), its member functions defined by concern across
//   xml_path_evaluator.cpp  the dispatch over expression kinds, the kept
//                           constants, logic, arithmetic and unions;
//   xml_path_steps.cpp      location paths and their steps, walked or taken
//                           from the tree index, and the steps' predicates;
//   xml_path_predicates.cpp predicates, positions and filter expressions;
//   xml_path_axes.cpp       the walk along each axis and the node tests;
//   xml_path_compare.cpp    comparisons and node-set values.
// Private to those files. The class never leaves the module (hidden), so
// that calls between its members within a file may be inlined as they
// would be in one file: the recursion's frames stay as small as they were.
// The values it works on and the functions over them (xml_path_functions.h)
// are defined apart from the class, in files of their own:
//   xml_path_values.cpp     text read from nodes, numbers read and
//                           formatted, the text search, the conversions
//                           between values and the equality of texts;
//   xml_path_functions.cpp  the core function library.
#include <libxml/tree.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_path_expr.h"
#include "capsdb/xml/xml_path_functions.h"
#include "capsdb/xml/xml_path_work.h"
#include "capsdb/xml/xml_tree_index.h"

namespace capsdb {

class [[gnu::visibility("hidden")]] XPathEvaluation final : public XPathOperands {
public:
    using Node = xmlNode*;
    using WorkKind = XPathWork::Kind;
    using EvaluationFailed = XPathEvaluationFailed;
    using Value = XPathValue;
    using Context = XPathContext;

    XPathEvaluation(xmlDoc* doc, XmlTreeIndex& index, XPathWork& work, platform::StackLimit stack)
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
    XPathText StringValue(const XPathExpr& e, const Context& c) override;

private:
    // A constant's value: kept from its first evaluation, referred to
    // after. The value is made in the caller's return slot.
    Value Constant(const XPathExpr& e) {
        if (const Value* kept = Kept(e)) return Refer(*kept);
        return Computed(e);
    }

    static bool IsElement(Node n) { return n->type == XML_ELEMENT_NODE; }
    static bool IsAttribute(Node n) { return n->type == XML_ATTRIBUTE_NODE; }
    static bool IsDocument(Node n) { return n->type == XML_DOCUMENT_NODE || n->type == XML_HTML_DOCUMENT_NODE; }

    void Take(WorkKind kind, std::size_t count = 1) { functions_.Take(kind, count); }
    void Charge(std::size_t bytes) { functions_.Charge(bytes); }
    void Hold(const Value& v) {
        Charge(v.nodes.size() * sizeof(Node) + (v.text.owned() ? v.text.Read(work_).size() : 0));
    }

    std::optional<XPathText> Content(Node n) { return functions_.Content(n); }
    double NodeNumber(Node n) { return functions_.NodeNumber(n); }
    double ToNumber(const Value& v) { return functions_.ToNumber(v); }
    static bool ToBoolean(const Value& v) { return XPathFunctions::ToBoolean(v); }

    // ---- Dispatch and kept constants (xml_path_evaluator.cpp) ----------------

    [[gnu::noinline]] const Value* Kept(const XPathExpr& e);
    [[gnu::noinline]] Value Refer(const Value& kept);
    [[gnu::noinline]] Value Computed(const XPathExpr& e);
    [[gnu::noinline]] void Keep(const XPathExpr& e, Value& v);
    [[gnu::noinline]] bool BooleanOf(const XPathExpr& e, const Context& c);
    Value ReferTo(const Value& kept);
    static bool IsContextAttribute(const XPathExpr& e);
    [[gnu::noinline]] Value Logic(const XPathExpr& e, const Context& c);
    [[gnu::noinline]] void LogicWith(const XPathExpr& e, Value& v, const Context& c);
    [[gnu::noinline]] Value Arithmetic(const XPathExpr& e, const Context& c);
    [[gnu::noinline]] void ArithmeticWith(const XPathExpr& e, Value& a, const Context& c);
    [[gnu::noinline]] Value Negation(const XPathExpr& e, const Context& c);
    [[gnu::noinline]] void Negated(const XPathExpr& e, Value& v);
    [[gnu::noinline]] Value Union(const XPathExpr& e, const Context& c);
    [[gnu::noinline]] void UnionWith(const XPathExpr& e, Value& a, const Context& c);
    Value EvalNow(const XPathExpr& e, const Context& c);

    // ---- Comparisons and node-sets (xml_path_compare.cpp) ---------------------

    [[gnu::noinline]] void Sort(std::vector<Node>& nodes);
    std::vector<Node> Merge(const std::vector<Node>& a, const std::vector<Node>& b);
    bool EqualNodeSetString(const std::vector<Node>& nodes, const XPathText& s, bool neq);
    bool EqualNodeSetNumber(const std::vector<Node>& nodes, double f, bool neq);
    bool EqualNodeSets(const std::vector<Node>& a, const std::vector<Node>& b, bool neq);
    bool Equal(const Value& a0, const Value& b0, bool neq);
    static bool CompareNumbers(double x, double y, bool less, bool strict);
    bool Compare(const Value& a, const Value& b, bool less, bool strict);
    [[gnu::noinline]] Value Comparison(const XPathExpr& e, const Context& c);
    [[gnu::noinline]] void CompareWith(const XPathExpr& e, Value& a, const Context& c);
    [[gnu::noinline]] void Compared(const XPathExpr& e, Value& a, const Value& b);

    // ---- Axes and node tests (xml_path_axes.cpp) ------------------------------

    // One axis walked from `context` as libxml2's traversal functions do.
    struct Walk {
        XPathAxis axis;
        Node context;
        xmlDoc* doc;
        Node ancestor = nullptr;  // the preceding axis's state

        Node ParentOf(Node n) const;
        Node Next(Node cur);
        Node NextDescendant(Node cur);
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

    [[gnu::noinline]] XPathText ContextAttributeText(const XPathStep& step, const Context& c);
    static bool SameName(const std::string& a, const xmlChar* b, std::size_t& compared);
    static bool Matches(const XPathStep& step, Node n, std::size_t& compared);
    bool WalkChildren(const XPathStep& step, Node c, std::size_t most, std::vector<Node>& seq);
    bool BelowOneOf(Node n, const std::unordered_set<Node>& tops);
    [[gnu::noinline]] void WalkStep(const XPathStep& step, Node context, StepWalk& w, std::vector<Node>& seq);
    [[gnu::noinline]] bool DescendantsInOrder(const XPathStep& step, XPathAxis axis, std::vector<Node>& nodes);

    // ---- Predicates, positions and filters (xml_path_predicates.cpp) ----------

    // The nodes a predicate is tested on lie apart in memory, and the usual
    // test (of an attribute of the node) reaches the node, its first
    // attribute, that attribute's text node and the text in turn, each a
    // wait on memory: while node i is tested, the nodes further on are
    // asked for, each a step further along that chain the nearer it is.
    // Only memory is touched, never the work counted.
    static constexpr std::size_t kFetchAhead = 8;

    static const XPathExpr& InnerOperand(const XPathExpr& p);
    static bool PositionalPredicate(const XPathExpr& p, int& position);
    [[gnu::noinline]] bool PredicateHolds(const XPathExpr& p, Node node, long position, long size);
    [[gnu::noinline]] bool PathSelects(const XPathExpr& p, Node node);
    [[gnu::noinline]] bool ValueTrue(const XPathExpr& p, Node node, long position, long size);
    static void FetchAhead(const std::vector<Node>& set, std::size_t i);
    static void Prefetch(const void* address);
    [[gnu::noinline]] void Filter(std::vector<Node>& set, const XPathExpr& p, long minPos, long maxPos);
    [[gnu::noinline]] void FilterReversed(std::vector<Node>& nodes, const XPathExpr& p, long minPos, long maxPos);
    static bool IsLastCall(const XPathExpr& p);
    static bool IsOne(const XPathExpr& p);
    [[gnu::noinline]] Value EvalFilter(const XPathExpr& f, std::size_t k, const Context& c);
    [[gnu::noinline]] Value FilterOperand(const XPathExpr& f, const Context& c);
    Value EvalLast(const XPathExpr& f, const Context& c);
    Value EvalFirst(const XPathExpr& f, std::size_t k, const Context& c);
    Value EvalBounded(const XPathExpr& e, const Context& c, Bound& bound);

    // ---- Paths and steps, walked or from the index (xml_path_steps.cpp) -------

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

    // The children of one context node walked before its step asks the
    // indexes for candidates.
    static constexpr std::size_t kShortChildWalk = 64;
    // A child step from at most this many context nodes compares each
    // element's parent with them in place (an Entry each) rather than
    // looking it up (a Value).
    static constexpr std::size_t kFewContextNodes = 8;

    // What is left to do to the nodes IndexedStep answers: nothing, the
    // step's predicates (from one context node), or its predicates within
    // each group of one parent.
    enum class Then { Done, Predicates, ByParent };

    // The last predicate of a step from one context node, left for the
    // caller to apply (index -1: none), and the range it keeps.
    struct LastPredicate {
        long maxPos = 0;
        int minPos = 0;
        int index = -1;
    };

    [[gnu::noinline]] Value EvalPath(const XPathExpr& e, const Context& c, const Bound* bound);
    [[gnu::noinline]] Value ContextPath(const XPathExpr& e, const Context& c, const Bound* bound);
    [[gnu::noinline]] Value OperandPath(const XPathExpr& e, const Context& c, const Bound* bound);
    [[gnu::noinline]] void Steps(const XPathExpr& e, const Bound* bound, std::vector<Node>& nodes);
    [[gnu::noinline]] void OneStep(const XPathStep& step, std::vector<Node>& nodes);
    bool IndexedByAxis(const XPathStep& step, std::vector<Node>& nodes);
    [[gnu::noinline]] void EachStep(const XPathExpr& e, const Bound* bound, std::vector<Node>& nodes);
    [[gnu::noinline]] bool IndexedInto(const XPathStep& step, Access access, std::vector<Node>& nodes);
    [[gnu::noinline]] bool IndexedNodes(const XPathStep& step, Access access, std::vector<Node>& nodes, Then& then);
    std::optional<std::vector<Node>> IndexedStep(const XPathStep& step, Access access, const std::vector<Node>& input,
                                                 Then& then);
    // (Inlined into their callers, all in xml_path_steps.cpp: a step's
    // predicates nest through them, and they keep no frame of their own.)
    [[gnu::always_inline]] inline void StepPredicates(const XPathStep& step, std::vector<Node>& seq,
                                                      std::size_t first = 0);
    [[gnu::noinline]] void FirstPredicate(const XPathStep& step, std::vector<Node>& candidates);
    [[gnu::noinline]] void ByParent(const XPathStep& step, std::vector<Node>& candidates);
    [[gnu::noinline]] std::vector<Node> ByParentGroups(const XPathStep& step, const std::vector<Node>& candidates,
                                                       std::size_t first);
    [[gnu::always_inline]] inline void ApplyPredicates(const std::vector<XPathExprPtr>& preds, std::size_t first,
                                                       std::size_t count, std::vector<Node>& seq, long minPos,
                                                       long maxPos);
    [[gnu::noinline]] void AddStepNodes(const XPathStep& step, std::vector<Node>& seq, std::vector<Node>& out,
                                        bool& sorted);
    [[gnu::noinline]] StepWalk PrepareStep(const XPathStep& step, const Bound* bound);
    [[gnu::noinline]] void Step(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound = nullptr);
    [[gnu::noinline]] void StepFromOne(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound);
    [[gnu::noinline]] LastPredicate WalkOne(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound);
    [[gnu::noinline]] void StepFromEach(const XPathStep& step, std::vector<Node>& nodes, const Bound* bound);

    xmlDoc* doc_;
    XmlTreeIndex& index_;
    XPathWork& work_;
    XPathFunctions functions_;
    std::unordered_map<const XPathExpr*, Value> constants_;
    const platform::StackLimit stack_;
};

}  // namespace capsdb
