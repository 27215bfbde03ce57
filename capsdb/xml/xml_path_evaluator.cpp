// XPath 1.0 evaluated over the tree as libxml2 2.9.14 evaluates it, every
// unit of work taken on an XPathWork as it is done. Node-sets are kept in
// document order without duplicates throughout (libxml2 sorts wherever the
// order can be seen, so its answers are the same).
//
// This file holds the dispatch over the kinds of expression, the constants
// kept for an evaluation, logic, arithmetic and unions, and the evaluator
// of a tree (XmlPathEvaluator). Paths and steps, predicates, the axes and
// the comparisons have files of their own (xml_path_evaluation.h lists
// them).
//
// What is taken here: an expression node evaluated (Expression), a kept
// constant referred to (Expression, and an Entry for each of its nodes),
// the memory a kept constant holds. The conversions between values take
// their own kinds (xml_path_values.cpp), as do the core functions
// (xml_path_functions.cpp).

#include "capsdb/xml/xml_path_evaluator.h"

#include <libxml/tree.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_path_evaluation.h"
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
using Evaluation = XPathEvaluation;

}  // namespace

// An attribute of the context node named by a step alone ("@name", the
// argument of most string functions in real paths) is found by the
// walk and the tests its path would take, and its text referred to,
// without making the node-set: the path's evaluation for each node of
// a walk-style predicate would otherwise be most of its cost.
XPathText XPathEvaluation::StringValue(const XPathExpr& e, const Context& c) {
    if (IsContextAttribute(e)) return ContextAttributeText(e.steps.front(), c);
    if (e.kind == XPathExpr::Kind::Literal) {
        Take(WorkKind::Expression);
        return XPathText::View(e.text);
    }
    return functions_.ToString(Eval(e, c));
}

const Value* XPathEvaluation::Kept(const XPathExpr& e) {
    const auto found = constants_.find(&e);
    if (found == constants_.end()) return nullptr;
    Take(WorkKind::Expression);
    return &found->second;
}

Value XPathEvaluation::Refer(const Value& kept) { return ReferTo(kept); }

Value XPathEvaluation::Computed(const XPathExpr& e) {
    Value v = EvalNow(e, Context{});
    Keep(e, v);
    return v;
}

// `v` kept, and made to refer to what is kept.
void XPathEvaluation::Keep(const XPathExpr& e, Value& v) {
    Hold(v);
    auto& kept = constants_.emplace(&e, std::move(v)).first->second;
    // A text of the tree is measured once: what refers to it later
    // knows its length.
    if (kept.type == Value::Type::String) kept.text.Read(work_);
    v = ReferTo(kept);
}

// The value of `e` converted, the value itself gone before the caller
// goes on.
bool XPathEvaluation::BooleanOf(const XPathExpr& e, const Context& c) { return ToBoolean(Eval(e, c)); }

// The value of a constant kept for the evaluation: its nodes copied (an
// entry each), its text referred to.
Value XPathEvaluation::ReferTo(const Value& kept) {
    Take(WorkKind::Entry, kept.nodes.size());
    Value v;
    v.type = kept.type;
    v.nodes = kept.nodes;
    v.boolean = kept.boolean;
    v.number = kept.number;
    v.text = kept.text.Refer();
    return v;
}

bool XPathEvaluation::IsContextAttribute(const XPathExpr& e) {
    return e.kind == XPathExpr::Kind::Path && e.start == XPathExpr::Start::Context && !e.constant &&
           !e.unboundPrefix &&
           e.steps.size() == 1 && e.steps.front().axis == XPathAxis::Attribute &&
           e.steps.front().predicates.empty();
}

Value XPathEvaluation::Logic(const XPathExpr& e, const Context& c) {
    Value v = Eval(*e.operands[0], c);
    LogicWith(e, v, c);
    return v;
}

void XPathEvaluation::LogicWith(const XPathExpr& e, Value& v, const Context& c) {
    const bool isOr = e.kind == XPathExpr::Kind::Or;
    const bool a = ToBoolean(v);
    if (a == isOr) {
        v = Value::Bool(isOr);
        return;
    }
    const bool b = BooleanOf(*e.operands[1], c);
    v = Value::Bool(b);
}

Value XPathEvaluation::Arithmetic(const XPathExpr& e, const Context& c) {
    Value v = Eval(*e.operands[0], c);
    ArithmeticWith(e, v, c);
    return v;
}

void XPathEvaluation::ArithmeticWith(const XPathExpr& e, Value& a, const Context& c) {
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

Value XPathEvaluation::Negation(const XPathExpr& e, const Context& c) {
    Value v = Eval(*e.operands[0], c);
    Negated(e, v);
    return v;
}

void XPathEvaluation::Negated(const XPathExpr& e, Value& v) {
    const double x = ToNumber(v);
    v = Value::Num(e.kind == XPathExpr::Kind::Negate ? -x : x);
}

Value XPathEvaluation::Union(const XPathExpr& e, const Context& c) {
    Value v = Eval(*e.operands[0], c);
    UnionWith(e, v, c);
    return v;
}

void XPathEvaluation::UnionWith(const XPathExpr& e, Value& a, const Context& c) {
    Value b = Eval(*e.operands[1], c);
    if (a.type != Value::Type::NodeSet || b.type != Value::Type::NodeSet) throw EvaluationFailed{};
    a.nodes = Merge(a.nodes, b.nodes);
}

Value XPathEvaluation::EvalNow(const XPathExpr& e, const Context& c) {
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

struct XmlPathEvaluator::State {
    explicit State(xmlDoc* t) : tree(t), index(t) {}
    xmlDoc* tree;
    XmlTreeIndex index;
};

XmlPathEvaluator::XmlPathEvaluator(xmlDoc* tree) : state_(std::make_unique<State>(tree)) {}
XmlPathEvaluator::~XmlPathEvaluator() = default;

XmlPathEvaluator::Answer XmlPathEvaluator::Select(const XmlPath& path, std::size_t cap) {
    return Select(path, cap, cap, false);
}

XmlPathEvaluator::Answer XmlPathEvaluator::Select(const XmlPath& path, std::size_t cap,
                                                  std::size_t ownCap, bool upkeepIsOwn) {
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
    if (upkeepIsOwn) work.CountUpkeepAsOwn();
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
