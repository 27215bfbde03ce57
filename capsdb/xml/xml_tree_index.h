#pragma once
// What the path evaluator (xml_path_evaluator.h) knows of one tree beyond
// the tree itself, kept right through the tree's changes: the document
// order of its nodes, known without walking the tree, and its elements by
// name and by attribute value, each list in document order. Every unit of
// work done here, upkeep included, is counted on the caller's XPathWork.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_path_work.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;

namespace capsdb {

// One index per tree at a time: the index keeps a number in each node's
// `_private` field (which libxml2 leaves zero in every node it makes or
// copies), checked against a record the index owns before it is believed, so
// that a number left by an earlier index or an earlier Clear() is never
// taken for a current one.
//
// A span handed out stays valid until the next change the index is told of
// (or Clear()). The changes are told right after they are made, before
// anything else is asked. When upkeep is refused (XPathWorkExceeded), the
// index drops everything, as Clear() does, and makes it again when asked.
class XmlTreeIndex {
public:
    using Node = ::_xmlNode*;

    explicit XmlTreeIndex(::_xmlDoc* tree);
    ~XmlTreeIndex();
    XmlTreeIndex(const XmlTreeIndex&) = delete;
    XmlTreeIndex& operator=(const XmlTreeIndex&) = delete;

    // Document order of two nodes of the tree: below zero when `a` comes
    // first, zero for the same node. Any node kind: the document node,
    // elements, attributes (an xmlAttr* passed as a node: after its element,
    // before its children, in the element's attribute order), text, comments
    // and processing instructions.
    int Compare(Node a, Node b, XPathWork& work);
    // Sorts `nodes` into document order and drops duplicates: n log n
    // counted comparisons. When refused, `nodes` is left in no useful state
    // (the caller drops it with the refused selection).
    void Sort(std::vector<Node>& nodes, XPathWork& work);

    // The elements of the tree in no namespace named `name` (UTF-8), in
    // document order.
    std::span<const Node> ElementsNamed(std::string_view name, XPathWork& work);
    // Every element of the tree, in document order.
    std::span<const Node> AllElements(XPathWork& work);
    // The elements whose attribute `attribute` (the one the XPath "@name"
    // test reads: no namespace, or a namespace without prefix) holds the
    // text `value` (UTF-8, entity references inlined as the attribute's
    // string value is), in document order, whatever their name.
    std::span<const Node> ElementsWithAttribute(std::string_view attribute, std::string_view value,
                                                XPathWork& work);
    // The part of a list in document order that lies below `top` (its
    // descendants, `top` itself excluded), found by binary search.
    std::span<const Node> Below(std::span<const Node> list, Node top, XPathWork& work);

    // The changes of the tree (XmlPathEvaluator's), each counted on `work`
    // at a cost of the change, never of the index: the nodes of the subtree
    // added, copied in or taken out, and the attribute set. Appended: `added`
    // was made the last child of `parent` (xmlAddChild). AttributeSet: the
    // attribute's value was set (xmlSetProp). Replaced: `removed` was
    // replaced by `copy` (xmlReplaceNode) and is still allocated; once this
    // returns, nothing the index hands out refers to a node of its subtree.
    // A change outside the tree (below a node already taken out) files
    // nothing.
    void Appended(Node parent, Node added, XPathWork& work);
    void AttributeSet(Node element, ::_xmlAttr* attribute, XPathWork& work);
    void Replaced(Node removed, Node copy, XPathWork& work);
    // Drops everything; it is made again, counted, when asked for.
    void Clear();
    // False for a node that Replaced took out of the tree, or one below it
    // (a climb to the node's root: O(depth)).
    bool InTree(Node node) const;

private:
    template <typename Change>
    void Upkeep(Change&& change);
    void AppendedUpkeep(Node parent, Node added, XPathWork& work);
    void AttributeSetUpkeep(Node element, ::_xmlAttr* attribute, XPathWork& work);
    void ReplacedUpkeep(Node removed, Node copy, XPathWork& work);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace capsdb
