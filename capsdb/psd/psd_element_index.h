#pragma once
// The element tree the PSD loader reads a document into: the item elements
// of one model (or of the inner data) with the parts of their subtrees that
// the loader reads, gathered by one walk over the document, and the path
// tests used to select elements together with their children.
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

// ---- Element trees ----------------------------------------------------------

// One element of a PsdItemIndex with the children the loader reads.
struct PsdNode {
    explicit PsdNode(XmlElement element) : element(std::move(element)) {}

    // The children of that element name, in document order; empty when none.
    const std::vector<const PsdNode*>& Children(std::u16string_view name) const;
    // The "pickone" children whose "name" attribute is present and equals
    // `name`, in document order.
    const std::vector<const PsdNode*>& EntriesNamed(std::u16string_view name) const;

    XmlElement element;
    std::vector<std::pair<std::u16string_view, std::vector<const PsdNode*>>> children;
    std::map<std::u16string, std::vector<const PsdNode*>, std::less<>> entriesByName;
};

// Elements that together stand for one path: all item elements of a name,
// the "pickone" elements of one entry, the n-th "constraint" of each owner.
// Always in document order.
using PsdNodeGroup = std::vector<const PsdNode*>;

// The item elements of a document and the parts of their subtrees that the
// loader reads (pickone, constraint, condition, datainfo, range, string,
// datavalue, option, localoption, plgfunc, optionattribute). One walk over
// the document reads them, going only into the elements on those paths.
// Where a document's item elements are: children of the root element
// `root`, or, with a model id, children of the root's "model" elements whose
// "id" attribute is that id.
struct PsdItemPath {
    std::u16string_view root;
    bool byModel = false;
    std::u16string modelId;
};

class PsdItemIndex {
public:
    PsdItemIndex() = default;
    PsdItemIndex(const PsdItemIndex&) = delete;
    PsdItemIndex& operator=(const PsdItemIndex&) = delete;

    // Reads the "item" elements on `path` (see ModelItemPath and InnerItemPath).
    void Build(const XmlDocumentHolder& document, const PsdItemPath& path);

    // Every item element, in document order.
    const PsdNodeGroup& Items() const { return items_; }
    // The item elements whose "name" attribute is present and equals `name`
    // (what items[@name='...'] selects).
    const PsdNodeGroup& ItemsNamed(std::u16string_view name) const;
    // Number of elements read.
    std::size_t NodeCount() const { return nodes_.size(); }

private:
    PsdNode& AddNode(XmlElement element);
    static void AddChild(PsdNode& parent, std::u16string_view name, const PsdNode& child);

    std::deque<PsdNode> nodes_;
    PsdNodeGroup items_;
    std::map<std::u16string, PsdNodeGroup, std::less<>> itemsByName_;
};

// The items of the model document, /psd/model[@id = '{model id}']/item, and
// those of the inner-data document, /innerpsd/item.
PsdItemPath ModelItemPath(std::u16string_view modelId);
PsdItemPath InnerItemPath();

// The children named `childName` of all owners, owner by owner.
PsdNodeGroup ChildrenOf(const PsdNodeGroup& owners, std::u16string_view childName);
// The `position`-th (from 1) child named `childName` of each owner that has
// one (what {owner path}/{childName}[{position}] selects).
PsdNodeGroup NthChildOf(const PsdNodeGroup& owners, std::u16string_view childName,
                        std::size_t position);

// Each element for which the XPath test `parentTest` holds (an expression
// over the element as context node, such as
// "self::model[parent::psd[not(parent::*)]]"), with its `childName`
// children, in document order. The parents must be named `parentName`,
// which differs from `childName`.
//
// Parents and children come from one walk over the document (a union of two
// paths would be compared node by node, in quadratic time), so a selection
// takes time in proportion to the document.
std::vector<std::pair<XmlElement, std::vector<XmlElement>>> SelectElementsWithChildren(
    const XmlDocumentHolder& document, const std::u16string& parentTest,
    std::u16string_view parentName, std::u16string_view childName);

// The test for the `childName` children of the elements `parentTest` holds
// for: self::{childName}[parent::*[{parentTest}]].
std::u16string ChildTest(const std::u16string& parentTest, std::u16string_view childName);

}  // namespace capsdb
