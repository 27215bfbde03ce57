#pragma once
// The element tree the PSD loader reads a document into: the item elements
// of one model (or of the inner data) with the parts of their subtrees that
// the loader reads, gathered by one walk over the document and read in
// place, without copies.
#include <cstddef>
#include <deque>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

// ---- Element trees ----------------------------------------------------------

// The UTF-16 form of a document's UTF-8 text. Most texts of the documents are
// ASCII, which widens unit by unit without decoding.
std::u16string WidenText(std::string_view text);

// An element of a PsdItemIndex, read in place in its document (which must
// outlive the index and stay unchanged). Its attributes read as a snapshot of
// the element (XmlElement) reads them: the first attribute of the name, in
// any namespace. Names are ASCII keywords.
class PsdElement {
public:
    explicit PsdElement(XmlElementView view) : view_(view) {}

    XmlAttributeValue GetAttribute(std::u16string_view name) const;
    // The attribute's text; empty when absent.
    std::u16string GetText(std::u16string_view name) const;
    // The attribute's UTF-8 text; false when absent.
    bool GetAttributeText(std::u16string_view name, std::string& text) const {
        return view_.GetAttributeText(name, XmlAttributeScope::AnyNamespace, text);
    }
    // The same without a copy where the document allows (see
    // XmlElementView::ViewAttributeText).
    bool ViewAttributeText(std::u16string_view name, std::string& scratch,
                           std::string_view& text) const {
        return view_.ViewAttributeText(name, XmlAttributeScope::AnyNamespace, scratch, text);
    }
    // True when the attribute is present with exactly the text `value`
    // (compared without converting the attribute).
    bool AttributeEquals(std::u16string_view name, std::u16string_view value) const;

private:
    XmlElementView view_;
};

class PsdItemIndex;
struct PsdNode;

// Children of one element in document order, as a PsdNode answers them.
using PsdNodeList = std::span<const PsdNode* const>;

// One element of a PsdItemIndex with the children the loader reads.
struct PsdNode {
    explicit PsdNode(XmlElementView view) : element(view) {}

    // The children of that element name, in document order; empty when none.
    PsdNodeList Children(std::u16string_view name) const;
    // The "pickone" children whose "name" attribute is present and equals
    // `name`, in document order.
    PsdNodeList EntriesNamed(std::u16string_view name) const;
    // For a "pickone" element with a "name" attribute: the "pickone"
    // children of its item with the same name (its item's EntriesNamed of
    // that name), itself among them. Empty for any other element.
    PsdNodeList EntriesSharingName() const;
    // Whether `owner` is this element's parent (never for an item element).
    bool IsChildOf(const PsdNode* owner) const;

    PsdElement element;

private:
    friend class PsdItemIndex;

    const PsdItemIndex* index_ = nullptr;
    std::uint32_t parent_ = 0;  // position of the parent node, for all but items
    std::uint8_t kind_ = 0;     // the element name, as a position in the index's kinds
    // This node's children, one group per element name (PsdItemIndex::groups_),
    // and for an item its entries by name (PsdItemIndex::entryNames_); for
    // a named entry, the entries of its item that share its name.
    std::uint32_t firstGroup_ = 0;
    std::uint32_t groupCount_ = 0;
    std::uint32_t firstEntry_ = 0;
    std::uint32_t entryCount_ = 0;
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
// With a model id, `modelElements` may name those model elements (all of
// them, in document order), found by the caller once for many models: only
// their subtrees are walked then, not the root's other children.
struct PsdItemPath {
    std::u16string_view root;
    bool byModel = false;
    std::u16string modelId;
    const std::vector<XmlElementView>* modelElements = nullptr;
};

class PsdItemIndex {
public:
    PsdItemIndex() = default;
    PsdItemIndex(const PsdItemIndex&) = delete;
    PsdItemIndex& operator=(const PsdItemIndex&) = delete;

    // Reads the "item" elements on `path` (see ModelItemPath and InnerItemPath).
    // The index reads the document in place: it must outlive the index and
    // stay unchanged while the index is used.
    void Build(const XmlDocumentHolder& document, const PsdItemPath& path);

    // Every item element, in document order.
    const PsdNodeGroup& Items() const { return items_; }
    // The item elements whose "name" attribute is present and equals `name`
    // (what items[@name='...'] selects).
    const PsdNodeGroup& ItemsNamed(std::u16string_view name) const;
    // ItemsNamed of the "name" text of the `position`-th item element (the
    // empty text when it has none), without a search.
    const PsdNodeGroup& ItemsNamedLike(std::size_t position) const;
    // Number of elements read.
    std::size_t NodeCount() const { return nodeCount_; }

private:
    friend struct PsdNode;

    // The children of one node that share an element name: children_[begin, end).
    struct Group {
        std::uint8_t kind;
        std::uint32_t begin;
        std::uint32_t end;
    };

    PsdNode& AddNode(const XmlElementView& element, std::uint32_t parent, std::uint8_t kind);
    const PsdNode& Node(std::size_t position) const {
        return nodes_[position >> kChunkBits][position & (kChunkSize - 1)];
    }
    void GroupChildren();
    void IndexEntries(PsdNode& item);

    // Every node, in document order, in chunks of kChunkSize that never
    // move: one large block would be copied as it grows.
    static constexpr std::size_t kChunkBits = 8;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    PsdNode& Node(std::size_t position) {
        return nodes_[position >> kChunkBits][position & (kChunkSize - 1)];
    }
    std::vector<std::vector<PsdNode>> nodes_;
    std::size_t nodeCount_ = 0;
    PsdNodeGroup items_;
    std::map<std::u16string, PsdNodeGroup, std::less<>> itemsByName_;
    // For each item element, ItemsNamed of its name.
    std::vector<const PsdNodeGroup*> itemGroups_;
    // Every node but the items, ordered by parent, then element name, then
    // document order.
    std::vector<const PsdNode*> children_;
    std::vector<Group> groups_;
    // Each item's entries with a name (UTF-8, as the document has it),
    // ordered by name, then document order; names the document does not
    // keep in one piece are held in ownedNames_.
    std::vector<std::string_view> entryNames_;
    std::vector<const PsdNode*> entryNodes_;
    std::deque<std::string> ownedNames_;
};

// The items of the model document, /psd/model[@id = '{model id}']/item, and
// those of the inner-data document, /innerpsd/item.
PsdItemPath ModelItemPath(std::u16string_view modelId);
PsdItemPath InnerItemPath();

// Elements taken from the children of one or more owners: a view of the
// owner's own list where one owner gives them all, a list of its own
// otherwise. It stays valid while its index does.
class PsdNodeSelection {
public:
    explicit PsdNodeSelection(PsdNodeList nodes) : list_(nodes) {}
    explicit PsdNodeSelection(PsdNodeGroup nodes) : owned_(std::move(nodes)), list_(owned_) {}
    PsdNodeSelection(PsdNodeSelection&& other) noexcept
        : owned_(std::move(other.owned_)),
          list_(other.list_.data() == owned_.data() ? PsdNodeList(owned_) : other.list_) {}
    PsdNodeSelection(const PsdNodeSelection&) = delete;
    PsdNodeSelection& operator=(const PsdNodeSelection&) = delete;
    PsdNodeSelection& operator=(PsdNodeSelection&&) = delete;

    operator PsdNodeList() const { return list_; }
    PsdNodeList::iterator begin() const { return list_.begin(); }
    PsdNodeList::iterator end() const { return list_.end(); }
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const PsdNode* operator[](std::size_t i) const { return list_[i]; }
    const PsdNode* front() const { return list_.front(); }

private:
    PsdNodeGroup owned_;
    PsdNodeList list_;
};

// The children named `childName` of all owners, owner by owner.
PsdNodeSelection ChildrenOf(PsdNodeList owners, std::u16string_view childName);
// The `position`-th (from 1) child named `childName` of each owner that has
// one (what {owner path}/{childName}[{position}] selects).
PsdNodeSelection NthChildOf(PsdNodeList owners, std::u16string_view childName,
                            std::size_t position);
// The entries named `name` (PsdNode::EntriesNamed) of all owners, owner by
// owner.
PsdNodeSelection EntriesNamedIn(PsdNodeList owners, std::u16string_view name);
// The same for `name`, the "name" text of `entry`, an entry of one of the
// owners; without a search when `entry`'s item is the only owner.
PsdNodeSelection EntriesNamedIn(PsdNodeList owners, const PsdNode& entry, std::u16string_view name);

}  // namespace capsdb
