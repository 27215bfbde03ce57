// Comparisons (=, !=, <, <=, >, >=) of every pair of value types as
// libxml2 2.9.14 makes them, and the node-set values: lists in document
// order merged and sorted.
//
// What is taken: a byte of text compared or read (Text); a pair of
// numbers compared, a node-set entry read (Entry); a member filed in or
// looked up in a hash set (Value); document-order steps inside the tree
// index (OrderStep). The conversions of values take their own kinds
// (xml_path_values.cpp).

#include <libxml/tree.h>

#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_path_evaluation.h"

namespace capsdb {
namespace {

using Node = xmlNode*;
using Value = XPathValue;

}  // namespace

void XPathEvaluation::Sort(std::vector<Node>& nodes) {
    if (nodes.size() > 1) index_.Sort(nodes, work_);
}

// Two lists in document order merged, duplicates dropped.
std::vector<Node> XPathEvaluation::Merge(const std::vector<Node>& a, const std::vector<Node>& b) {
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

bool XPathEvaluation::EqualNodeSetString(const std::vector<Node>& nodes, const XPathText& s, bool neq) {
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

bool XPathEvaluation::EqualNodeSetNumber(const std::vector<Node>& nodes, double f, bool neq) {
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
bool XPathEvaluation::EqualNodeSets(const std::vector<Node>& a, const std::vector<Node>& b, bool neq) {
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

bool XPathEvaluation::Equal(const Value& a0, const Value& b0, bool neq) {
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

bool XPathEvaluation::CompareNumbers(double x, double y, bool less, bool strict) {
    if (std::isnan(x) || std::isnan(y)) return false;
    if (less) return strict ? x < y : x <= y;
    return strict ? x > y : x >= y;
}

bool XPathEvaluation::Compare(const Value& a, const Value& b, bool less, bool strict) {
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

Value XPathEvaluation::Comparison(const XPathExpr& e, const Context& c) {
    Value v = Eval(*e.operands[0], c);
    CompareWith(e, v, c);
    return v;
}

// (The second operand's value is the one value this frame holds while
// that operand is evaluated; the comparison is made out of line.)
void XPathEvaluation::CompareWith(const XPathExpr& e, Value& a, const Context& c) {
    const Value b = Eval(*e.operands[1], c);
    Compared(e, a, b);
}

// `a` replaced by the comparison of `a` with `b`.
void XPathEvaluation::Compared(const XPathExpr& e, Value& a, const Value& b) {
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

}  // namespace capsdb
