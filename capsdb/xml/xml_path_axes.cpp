// The walk along each axis of the tree and the node tests of a step, as
// libxml2 2.9.14 walks and tests them: the walks of a step from its
// context nodes (bounded where libxml2 bounds them), of whole subtrees in
// document order, of an element's children before the index is asked, and
// the attribute of the context node that string functions read.
//
// What is taken: a node visited along an axis (Node; an attribute of an
// element along the attribute axis, Attribute, or AttributeAgain where the
// walk before was of the same element's: XPathFunctions::TakeAttribute)
// and a node tested
// against a step's test (Test), each node both visited and tested taking
// both; the bytes of a long name compared (Text); a node kept (its memory
// counted).

#include <libxml/tree.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "capsdb/xml/xml_path_evaluation.h"

namespace capsdb {
namespace {

using Node = xmlNode*;
using Value = XPathValue;

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

}  // namespace

xmlNode* XPathEvaluation::Walk::ParentOf(Node n) const {
    if (IsDocument(n)) return nullptr;
    if (IsAttribute(n)) return n->parent;
    if (n->parent == nullptr) return reinterpret_cast<Node>(doc);
    return n->parent;
}

xmlNode* XPathEvaluation::Walk::Next(Node cur) {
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

xmlNode* XPathEvaluation::Walk::NextDescendant(Node cur) {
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

// The first node of the step from the context node, its string-value
// answered (the string-value of a node-set is its first node's): the
// walk stops there.
XPathText XPathEvaluation::ContextAttributeText(const XPathStep& step, const Context& c) {
    Take(WorkKind::Expression);
    // The attribute axis as Walk takes it: an element's attributes.
    if (c.node == nullptr || !IsElement(c.node)) return {};
    std::size_t at = 0;
    for (Node cur = reinterpret_cast<Node>(c.node->properties); cur != nullptr; cur = cur->next) {
        functions_.TakeAttribute(c.node, at++);
        if (Tested(step, cur)) return functions_.StringOf(cur);
    }
    return {};
}

// strcmp(a, b) == 0, counting the bytes compared. The first byte, which
// tells most names apart, is compared in place; past it strcmp()
// compares many bytes at a time, counted as all of `a` and its end (the
// most it compares).
bool XPathEvaluation::SameName(const std::string& a, const xmlChar* b, std::size_t& compared) {
    const char* p = a.c_str();
    const char* q = reinterpret_cast<const char*>(b);
    if (p[0] != q[0] || p[0] == 0) {
        compared += 1;
        return p[0] == q[0];
    }
    compared += a.size() + 1;
    return std::strcmp(p + 1, q + 1) == 0;
}

bool XPathEvaluation::Matches(const XPathStep& step, Node n, std::size_t& compared) {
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

// Walks at most `most` children of `c` into `seq`, the step's node test
// applied (not its predicates), and answers true; false, `seq` holding
// what was met, when `c` has more children than that.
bool XPathEvaluation::WalkChildren(const XPathStep& step, Node c, std::size_t most, std::vector<Node>& seq) {
    std::size_t seen = 0;
    Node child = IsDocument(c) ? reinterpret_cast<xmlDoc*>(c)->children : c->children;
    for (; child != nullptr && seen < most; child = child->next, ++seen) {
        Take(WorkKind::Node);
        if (Tested(step, child)) seq.push_back(child);
    }
    return child == nullptr;
}

// True when `n` lies strictly below a node of `tops`.
bool XPathEvaluation::BelowOneOf(Node n, const std::unordered_set<Node>& tops) {
    for (Node up = n->parent; up != nullptr; up = up->parent) {
        Take(WorkKind::Node);
        if (tops.count(up)) return true;
        if (IsDocument(up)) break;
    }
    return false;
}

// The step's nodes from `context` in axis order, before its predicates.
void XPathEvaluation::WalkStep(const XPathStep& step, Node context, StepWalk& w, std::vector<Node>& seq) {
    const Bound* bound = w.bound;
    Walk walk{step.axis, context, doc_};
    int hits = 0;
    const bool attributes = step.axis == XPathAxis::Attribute;
    std::size_t at = 0;
    for (Node cur = walk.Next(nullptr); cur != nullptr; cur = walk.Next(cur)) {
        if (attributes)
            functions_.TakeAttribute(context, at++);
        else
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

// The descendants (or descendants and selves) of the nodes of `nodes`
// (in document order) that pass `step`'s test, a step without
// predicates, in place of `nodes`: each subtree walked once, in document
// order. A context node met in the walk of an earlier one lies in its
// subtree, so adds nothing: the walks are of disjoint subtrees in
// document order, and what they yield is in document order with no
// sort. False, `nodes` untouched, where a context node is an attribute
// (which the walks never meet).
bool XPathEvaluation::DescendantsInOrder(const XPathStep& step, XPathAxis axis, std::vector<Node>& nodes) {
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

}  // namespace capsdb
