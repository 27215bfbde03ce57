#include "capsdb/xml/xml_document_impl.h"

#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <stdexcept>
#include <utility>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/platform/file_system.h"
#include "capsdb/platform/stack_mark.h"
#include "capsdb/xml/xml_element_store.h"
#include "capsdb/xml/xml_library_messages.h"
#include "capsdb/xml/xml_lock.h"
#include "capsdb/xml/xml_parser_context.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/xml/xml_path_evaluator.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

namespace {

// UTF-8 form of a name, value or expression for the library. False when the
// text holds a NUL unit: the library would read only the part before it.
bool ToLibraryText(std::u16string_view text, std::string& out) {
    if (text.find(u'\0') != std::u16string_view::npos) return false;
    out = WideToUtf8(text);
    return true;
}

std::u16string FromLibraryText(const xmlChar* text) {
    if (text == nullptr) return {};
    return Utf8ToWide(reinterpret_cast<const char*>(text));
}

// A string the library allocated, released with xmlFree.
struct LibraryString {
    explicit LibraryString(xmlChar* t) : text(t) {}
    ~LibraryString() {
        if (text != nullptr) xmlFree(text);
    }
    LibraryString(const LibraryString&) = delete;
    LibraryString& operator=(const LibraryString&) = delete;
    const char* c_str() const { return text == nullptr ? "" : reinterpret_cast<const char*>(text); }
    xmlChar* text;
};

struct XPathContextDeleter {
    void operator()(xmlXPathContext* context) const { xmlXPathFreeContext(context); }
};
struct XPathObjectDeleter {
    void operator()(xmlXPathObject* object) const { xmlXPathFreeObject(object); }
};

// Whether the document's internal subset declares a general or parameter
// entity. References to an internal entity are inlined when an attribute is
// read, beyond the library's expansion guard, so that a small document could
// build values of hundreds of MB; the module's documents declare none.
bool DeclaresEntities(const xmlDoc* tree) {
    const xmlDtd* subset = tree->intSubset;
    if (subset == nullptr) return false;
    const auto declares = [](void* table) {
        return table != nullptr && xmlHashSize(static_cast<xmlHashTablePtr>(table)) > 0;
    };
    return declares(subset->entities) || declares(subset->pentities);
}

// The bytes of the file at the path, up to the most that the parser takes.
bool ReadXmlFile(std::u16string_view path, std::vector<std::uint8_t>& bytes) {
    std::string nativePath;
    if (!ToLibraryText(path, nativePath) || nativePath.empty()) return false;
    return platform::ReadFile(nativePath, bytes, kMaxXmlInputBytes);
}

// The first child of the document node that is an element.
xmlNode* FindRootElement(xmlDoc* tree) {
    if (tree == nullptr) return nullptr;
    for (xmlNode* node = tree->children; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) return node;
    }
    return nullptr;
}

// Visits `node` and its subtree in document order until `visit` answers
// false. The children of an entity reference belong to its declaration and
// are not visited; a namespace node has none.
template <class Visit>
void WalkSubtree(const xmlNode* node, const Visit& visit) {
    const xmlNode* current = node;
    for (;;) {
        if (!visit(current) || current->type == XML_NAMESPACE_DECL) return;
        if (current->children != nullptr && current->type != XML_ENTITY_REF_NODE) {
            current = current->children;
            continue;
        }
        while (current != node && current->next == nullptr) current = current->parent;
        if (current == node) return;
        current = current->next;
    }
}

// The element nodes of the expression's result, in node-set order. Raises a
// runtime error when no context can be made or the expression has no result.
std::vector<xmlNode*> EvaluateElements(xmlDoc* tree, std::u16string_view xpath) {
    std::vector<xmlNode*> nodes;
    if (tree == nullptr) return nodes;
    std::unique_ptr<xmlXPathContext, XPathContextDeleter> context(xmlXPathNewContext(tree));
    if (!context) throw std::runtime_error("xmlXPathNewContext failed.");
    // No context node: only absolute paths select anything.
    context->node = nullptr;
    // A bad expression is an empty selection, told to no one.
    context->error = &DiscardXmlError;
    XmlLibraryMessagesOff quiet;
    std::string expression;
    std::unique_ptr<xmlXPathObject, XPathObjectDeleter> result;
    if (ToLibraryText(xpath, expression)) {
        result.reset(xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()),
                                            context.get()));
    }
    if (!result) throw std::runtime_error("xmlXPathEvalExpression failed.");
    if (result->type != XPATH_NODESET || result->nodesetval == nullptr) return nodes;
    const xmlNodeSet* set = result->nodesetval;
    for (int i = 0; i < set->nodeNr; ++i) {
        xmlNode* node = set->nodeTab[i];
        if (node != nullptr && node->type == XML_ELEMENT_NODE) nodes.push_back(node);
    }
    return nodes;
}

// An attribute's text with entity references inlined; empty when it has none.
std::string AttributeText(xmlAttr* attribute) {
    LibraryString value(xmlNodeListGetString(attribute->doc, attribute->children, 1));
    return value.c_str();
}

// The text of an element's first attribute of that local name (in any
// namespace), as a snapshot of the element keeps it; false for other nodes
// and when there is none.
bool FirstAttributeText(const xmlNode* node, const std::string& name, std::string& text) {
    if (node == nullptr || node->type != XML_ELEMENT_NODE) return false;
    for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->name == nullptr) continue;
        if (name == reinterpret_cast<const char*>(attribute->name)) {
            text = AttributeText(attribute);
            return true;
        }
    }
    return false;
}

// A text's share of an edit's count.
std::size_t TextNodes(std::size_t bytes) { return bytes / kXmlEditTextUnit; }

// What a deep copy adds: its nodes and attributes, its text in bytes, and
// the edit's count of them (each node and attribute, and their text by
// kXmlEditTextUnit bytes).
struct CopySize {
    std::size_t nodes = 0;
    std::size_t text = 0;
    std::size_t counted = 0;

    void AddText(const xmlChar* content) {
        if (content == nullptr) return;
        const std::size_t bytes = static_cast<std::size_t>(xmlStrlen(content));
        text += bytes;
        counted += TextNodes(bytes);
    }
    bool Passes(const CopySize& cap) const {
        return nodes > cap.nodes || text > cap.text || counted > cap.counted;
    }
};

// What an edit with `editLeft` of its count left may still add, within
// what the creation's growth budget has left.
CopySize GrowthLeft(std::size_t editLeft) {
    CopySize left;
    left.nodes = CreationBudget::LeftCurrent(CreationBudget::Kind::Growth);
    left.text = CreationBudget::LeftCurrent(CreationBudget::Kind::GrowthText);
    left.counted = editLeft;
    return left;
}

// The size of a deep copy of `node`; the walk stops as soon as the size
// passes `cap`, and answers a size that passes it.
CopySize CopiedSize(const xmlNode* node, const CopySize& cap) {
    CopySize size;
    WalkSubtree(node, [&](const xmlNode* current) {
        size.nodes += 1;
        size.counted += 1;
        if (current->type == XML_ELEMENT_NODE) {
            for (const xmlAttr* attribute = current->properties; attribute != nullptr;
                 attribute = attribute->next) {
                size.nodes += 1;
                size.counted += 1;
                for (const xmlNode* text = attribute->children; text != nullptr; text = text->next)
                    size.AddText(text->content);
            }
        } else if (current->type != XML_ENTITY_REF_NODE) {
            size.AddText(current->content);
        }
        return !size.Passes(cap);
    });
    return size;
}

// Whether `node` lies in the subtree of `top`.
bool IsWithin(const xmlNode* node, const xmlNode* top) {
    for (; node != nullptr; node = node->parent) {
        if (node == top) return true;
    }
    return false;
}

}  // namespace

// The changes of one edit, in the order they were made, and its count.
struct XmlDocumentImpl::EditLog {
    enum class Kind {
        Appended,          // node: a copy added as a last child
        TextGrown,         // node: a text node whose content grew; size: its length before
        AttributeAdded,    // attribute: a new attribute
        AttributeChanged,  // attribute: an attribute given another value; text: the old one
        Replaced,          // node: the copy that took the place of other
    };
    struct Change {
        Change(Kind k, xmlNode* n = nullptr) : kind(k), node(n) {}
        Kind kind;
        xmlNode* node = nullptr;
        xmlNode* other = nullptr;
        xmlAttr* attribute = nullptr;
        std::size_t size = 0;
        std::string text;
    };

    std::size_t limit = 0;
    std::size_t counted = 0;
    // What the destination selections may still take (EvaluateElements).
    std::size_t selectionSteps = 0;
    bool overLimit = false;
    std::vector<Change> changes;
    // Text nodes whose first growth is recorded: undoing it undoes the later ones.
    std::unordered_set<const xmlNode*> grownTexts;
    // The last destination selections and the paths they answer, valid while
    // the tree is unchanged.
    std::vector<std::pair<std::u16string, std::vector<xmlNode*>>> selections;
    // The merge indexes of the destinations merged into (MergeIndexOf), by
    // the key attribute `indexKey`, kept up to date by the edit's changes.
    std::string indexKey;
    std::unordered_map<const xmlNode*, MergeIndex> indexes;
    // The children of source elements of other documents, which the edit
    // does not change (MergeSourceOf).
    std::unordered_map<const xmlNode*, MergeSource> sources;
};

XmlDocumentImpl::XmlDocumentImpl() = default;

XmlDocumentImpl::~XmlDocumentImpl() {
    XmlLock lock;
    --useCount_;
    if (useCount_ > 0) return;
    // An edit that is still open keeps what it made; replaced nodes are freed.
    if (edit_) CommitEdit();
    // The evaluator refers to nodes of the tree: it goes before them.
    evaluator_.reset();
    // Removed nodes first: freeing them needs their document's dictionary.
    for (Node node : discarded_) xmlFreeNode(node);
    discarded_.clear();
    if (tree_ != nullptr) xmlFreeDoc(tree_);
    tree_ = nullptr;
    cursor_ = nullptr;
}

std::unique_ptr<XmlDocumentImpl> XmlDocumentImpl::CreateFromMemory(
    std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits) {
    auto impl = std::make_unique<XmlDocumentImpl>();
    if (!impl->LoadFromMemory(bytes, limits)) return nullptr;
    return impl;
}

std::unique_ptr<XmlDocumentImpl> XmlDocumentImpl::CreateFromFile(std::u16string_view path) {
    auto impl = std::make_unique<XmlDocumentImpl>();
    if (!impl->LoadFromFile(path)) return nullptr;
    return impl;
}

void XmlDocumentImpl::CleanupLibrary() { xmlCleanupParser(); }

bool XmlDocumentImpl::FinishLoad(xmlDoc* tree) {
    if (tree != nullptr && DeclaresEntities(tree)) {
        xmlFreeDoc(tree);
        tree = nullptr;
    }
    if (tree != nullptr) {
        tree_ = tree;
        useCount_ = 1;
        cursor_ = FindRootElement(tree_);
        if (cursor_ != nullptr) return true;
    }
    xmlResetLastError();
    return false;
}

bool XmlDocumentImpl::LoadFromMemory(std::span<const std::uint8_t> bytes,
                                     const XmlMarkupLimits& limits) {
    return Load(bytes, limits);
}

bool XmlDocumentImpl::Load(std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits) {
    XmlLock lock;
    XmlLibraryMessagesOff quiet;
    if (tree_ != nullptr) return false;  // loaded once only
    XmlParserInput input;
    if (!input.Prepare(bytes, limits)) {
        xmlResetLastError();
        return false;
    }
    XmlParserContext context(input, XmlParserContext::Target::Tree);
    xmlDoc* tree = context.Parse() ? context.TakeTree() : nullptr;
    return FinishLoad(tree);
}

bool XmlDocumentImpl::LoadFromFile(std::u16string_view path) {
    // The file's bytes take the same way as a document in memory, so that
    // the same checks see what the parser reads.
    std::vector<std::uint8_t> bytes;
    if (!ReadXmlFile(path, bytes)) {
        XmlLock lock;
        xmlResetLastError();
        return false;
    }
    return Load(bytes, {});
}

void XmlDocumentImpl::MoveToRoot() { cursor_ = FindRootElement(tree_); }

bool XmlDocumentImpl::IsNotElement() const {
    return cursor_ == nullptr || cursor_->type != XML_ELEMENT_NODE;
}

std::u16string XmlDocumentImpl::GetName() const {
    if (IsNotElement()) return {};
    return FromLibraryText(cursor_->name);
}

bool XmlDocumentImpl::MoveToFirstChild() {
    if (cursor_ == nullptr) return false;
    // The children of an entity reference belong to the entity's declaration,
    // not to this tree: the cursor does not go there.
    if (cursor_->type == XML_ENTITY_REF_NODE) return false;
    return SetCursor(cursor_, cursor_->children);
}

bool XmlDocumentImpl::MoveToNextSibling() {
    if (cursor_ == nullptr) return false;
    return SetCursor(cursor_, cursor_->next);
}

bool XmlDocumentImpl::SetCursor(Node& out, Node candidate) {
    if (candidate == nullptr) return false;
    out = candidate;
    return true;
}

XmlAttributeValue XmlDocumentImpl::GetAttribute(std::u16string_view name) const {
    if (cursor_ == nullptr) return {};
    std::string utf8Name;
    if (!ToLibraryText(name, utf8Name)) return {};
    LibraryString value(xmlGetProp(cursor_, reinterpret_cast<const xmlChar*>(utf8Name.c_str())));
    if (value.text == nullptr) return {};
    return XmlAttributeValue(FromLibraryText(value.text));
}

std::vector<XmlDocumentImpl::Node> XmlDocumentImpl::SelectNodes(std::u16string_view xpath) const {
    if (std::optional<std::vector<Node>> resolved = Resolve(xpath)) return std::move(*resolved);
    return EvaluateNodes(xpath);
}

std::vector<XmlDocumentImpl::Node> XmlDocumentImpl::EvaluateNodes(std::u16string_view xpath) const {
    try {
        return EvaluateElements(tree_, xpath);
    } catch (...) {
        return {};
    }
}

void XmlDocumentImpl::SetPathResolver(XmlPathResolver resolver) { resolver_ = std::move(resolver); }

std::optional<std::vector<XmlDocumentImpl::Node>> XmlDocumentImpl::Resolve(
    std::u16string_view xpath) const {
    if (!resolver_) return std::nullopt;
    std::optional<std::vector<XmlElementView>> answer = resolver_(xpath);
    if (!answer) return std::nullopt;
    std::vector<Node> nodes;
    nodes.reserve(answer->size());
    for (const XmlElementView& element : *answer) {
        Node node = static_cast<Node>(const_cast<void*>(element.node_));
        // Only elements of this tree; an answer with anything else is not taken.
        if (!element.IsTreeNode() || node->type != XML_ELEMENT_NODE || node->doc != tree_)
            return std::nullopt;
        nodes.push_back(node);
    }
    return nodes;
}

std::vector<XmlDocumentImpl::Node> XmlDocumentImpl::SelectSources(const XmlDocumentImpl& source,
                                                                  std::u16string_view xpath) const {
    return &source == this ? EvaluateNodes(xpath) : source.SelectNodes(xpath);
}

namespace {

XmlElement CopyElement(const xmlNode* node) {
    XmlElement element(FromLibraryText(node->name));
    for (xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        if (attribute->name == nullptr) continue;
        LibraryString value(xmlNodeListGetString(node->doc, attribute->children, 1));
        element.AddAttribute(FromLibraryText(attribute->name), FromLibraryText(value.text));
    }
    return element;
}

// Whether the library's UTF-8 text equals the ASCII keyword.
bool EqualsKeyword(const xmlChar* text, std::u16string_view keyword) {
    if (text == nullptr) return false;
    std::size_t i = 0;
    for (; text[i] != 0; ++i) {
        if (i >= keyword.size() || keyword[i] >= 0x80 || text[i] != keyword[i]) return false;
    }
    return i == keyword.size();
}

}  // namespace

std::string_view XmlElementView::PlainName() const {
    if (store_ != nullptr) {
        const auto& element = *static_cast<const XmlElementStore::Element*>(node_);
        return element.inNamespace ? std::string_view() : store_->Name(element);
    }
    const auto* node = static_cast<const xmlNode*>(node_);
    if (node->ns != nullptr || node->name == nullptr) return {};
    return reinterpret_cast<const char*>(node->name);
}

bool XmlElementView::Is(std::u16string_view name) const {
    if (store_ != nullptr)
        return store_->Is(*static_cast<const XmlElementStore::Element*>(node_), name);
    const auto* node = static_cast<const xmlNode*>(node_);
    return node->ns == nullptr && EqualsKeyword(node->name, name);
}

namespace {

// The first attribute of the element named `name` within `scope`.
const xmlAttr* FindAttribute(const xmlNode* node, std::u16string_view name,
                             XmlAttributeScope scope) {
    for (const xmlAttr* attribute = node->properties; attribute != nullptr;
         attribute = attribute->next) {
        if (scope == XmlAttributeScope::NoNamespace && attribute->ns != nullptr) continue;
        if (EqualsKeyword(attribute->name, name)) return attribute;
    }
    return nullptr;
}

// An attribute's text with entity references inlined, as xmlNodeListGetString
// gives it. A value of one text node (the usual case) is taken as it is.
void ReadAttributeText(const xmlAttr* attribute, std::string& text) {
    const xmlNode* value = attribute->children;
    if (value == nullptr) {
        text.clear();
    } else if (value->next == nullptr && value->type == XML_TEXT_NODE) {
        text = value->content == nullptr ? "" : reinterpret_cast<const char*>(value->content);
    } else {
        LibraryString joined(xmlNodeListGetString(attribute->doc, attribute->children, 1));
        text = joined.c_str();
    }
}

}  // namespace

XmlAttributeValue XmlElementView::GetAttribute(std::u16string_view name) const {
    std::string text;
    if (!GetAttributeText(name, XmlAttributeScope::NoNamespace, text)) return {};
    return XmlAttributeValue(Utf8ToWide(text));
}

bool XmlElementView::ViewAttributeText(std::u16string_view name, XmlAttributeScope scope,
                                       std::string& scratch, std::string_view& text) const {
    if (store_ != nullptr) {
        const auto* attribute = store_->FindAttribute(
            *static_cast<const XmlElementStore::Element*>(node_), name, scope);
        if (attribute == nullptr) return false;
        text = store_->Value(*attribute);
        return true;
    }
    const xmlAttr* attribute = FindAttribute(static_cast<const xmlNode*>(node_), name, scope);
    if (attribute == nullptr) return false;
    const xmlNode* value = attribute->children;
    if (value != nullptr && value->next == nullptr && value->type == XML_TEXT_NODE) {
        text = value->content == nullptr ? std::string_view()
                                         : reinterpret_cast<const char*>(value->content);
    } else {
        ReadAttributeText(attribute, scratch);
        text = scratch;
    }
    return true;
}

bool XmlElementView::GetAttributeText(std::u16string_view name, XmlAttributeScope scope,
                                      std::string& text) const {
    std::string_view view;
    if (!ViewAttributeText(name, scope, text, view)) return false;
    // A view of the scratch text is the text already.
    if (view.data() != text.data()) text.assign(view);
    return true;
}

XmlElement XmlElementView::Copy() const {
    if (store_ != nullptr)
        return store_->Copy(*static_cast<const XmlElementStore::Element*>(node_));
    return CopyElement(static_cast<const xmlNode*>(node_));
}

namespace {

// Visits `top` and the elements below it, `top` at depth 0.
void WalkTree(const xmlNode* top, const XmlElementVisitor& visit) {
    const xmlNode* node = top;
    std::size_t depth = 0;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE && visit(depth, XmlElementView(node)) &&
            node->children != nullptr) {
            node = node->children;
            ++depth;
            continue;
        }
        while (depth > 0 && node->next == nullptr) {
            node = node->parent;
            --depth;
        }
        if (depth == 0) break;
        node = node->next;
    }
}

}  // namespace

void XmlDocumentImpl::WalkElements(const XmlElementVisitor& visit) const {
    if (tree_ != nullptr) WalkTree(xmlDocGetRootElement(tree_), visit);
}

void XmlElementView::WalkElements(const XmlElementVisitor& visit) const {
    if (store_ != nullptr) {
        store_->WalkSubtree(*static_cast<const XmlElementStore::Element*>(node_), visit);
    } else if (node_ != nullptr) {
        WalkTree(static_cast<const xmlNode*>(node_), visit);
    }
}

std::vector<XmlElement> XmlDocumentImpl::SelectElements(std::u16string_view xpath) const {
    std::vector<XmlElement> elements;
    try {
        for (Node node : EvaluateElements(tree_, xpath)) elements.push_back(CopyElement(node));
    } catch (...) {
        // A selection never fails towards the caller: what was gathered stands.
    }
    return elements;
}

void XmlDocumentImpl::Changed() {
    if (edit_) {
        edit_->selections.clear();
    } else if (evaluator_) {
        evaluator_->Clear();
    }
}

XmlPathEvaluator& XmlDocumentImpl::Evaluator() {
    if (!evaluator_) evaluator_ = std::make_unique<XmlPathEvaluator>(tree_);
    return *evaluator_;
}

bool XmlDocumentImpl::AllowsUpkeep(std::size_t work) {
    // The upkeep of the evaluator's order and indexes is selection work of
    // the edit, counted as its selections are.
    if (!edit_) return true;
    edit_->selectionSteps -= std::min(edit_->selectionSteps, work);
    return ChargeShared(CreationBudget::Kind::Selection, work);
}

bool XmlDocumentImpl::ChargeShared(CreationBudget::Kind kind, std::size_t amount) {
    if (CreationBudget::ChargeCurrent(kind, amount)) return true;
    // What every edit of the creation shares ran out: no fault of this
    // edit's, so the creation cannot go on as if only this edit had been
    // refused.
    CreationBudget::ExhaustCurrent();
    edit_->overLimit = true;
    return false;
}

bool XmlDocumentImpl::Allows(std::size_t counted, std::size_t nodes, std::size_t text) {
    if (!edit_) return true;
    if (edit_->overLimit || counted > edit_->limit - edit_->counted) {
        edit_->overLimit = true;
        return false;
    }
    if (!ChargeShared(CreationBudget::Kind::Growth, nodes) ||
        !ChargeShared(CreationBudget::Kind::GrowthText, text))
        return false;
    edit_->counted += counted;
    return true;
}

bool XmlDocumentImpl::AllowsCopy(const xmlNode* source) {
    if (!edit_) return true;
    if (edit_->overLimit) return false;
    const CopySize size = CopiedSize(source, GrowthLeft(edit_->limit - edit_->counted));
    return Allows(size.counted, size.nodes, size.text);
}

bool XmlDocumentImpl::AllowsMergeWork(std::size_t work) {
    if (!edit_) return true;
    if (edit_->overLimit) return false;
    return ChargeShared(CreationBudget::Kind::Merge, work);
}

[[gnu::noinline]] bool XmlDocumentImpl::AppendCopy(Node parent, Node source, Node* appended) {
    // Only elements take children; other nodes (text, entity references) would
    // be corrupted by an added child.
    if (parent == nullptr || parent->type != XML_ELEMENT_NODE) return false;
    if (!AllowsCopy(source)) return false;
    xmlNode* copy = xmlCopyNode(source, 1);
    if (copy == nullptr) return true;  // a copy that cannot be made is skipped
    // xmlAddChild adopts the copy into this document; a text copy may be merged
    // into the last text child and freed by the library.
    xmlNode* last = parent->last;
    const bool joinsText = copy->type == XML_TEXT_NODE && last != nullptr &&
                           last->type == XML_TEXT_NODE && last->name == copy->name;
    const std::size_t lastLength =
        joinsText && last->content != nullptr ? xmlStrlen(last->content) : 0;
    xmlNode* added = xmlAddChild(parent, copy);
    if (added == nullptr) {
        xmlFreeNode(copy);
        return false;
    }
    Changed();
    if (appended != nullptr) *appended = added;
    if (edit_) {
        if (added == copy) {
            edit_->changes.push_back({EditLog::Kind::Appended, copy});
            if (evaluator_) AllowsUpkeep(evaluator_->Appended(parent, copy));
        } else if (edit_->grownTexts.insert(added).second) {
            EditLog::Change change{EditLog::Kind::TextGrown, added};
            change.size = lastLength;
            edit_->changes.push_back(std::move(change));
        }
    }
    return true;
}

[[gnu::noinline]] void XmlDocumentImpl::CopyMissingAttributes(Node dest, Node source) {
    for (xmlAttr* attribute = source->properties; attribute != nullptr;
         attribute = attribute->next) {
        if (attribute->name == nullptr) continue;
        if (xmlHasProp(dest, attribute->name) != nullptr) continue;
        const std::string value = AttributeText(attribute);
        if (!edit_) {
            xmlSetProp(dest, attribute->name, reinterpret_cast<const xmlChar*>(value.c_str()));
            Changed();
            continue;
        }
        if (!Allows(1 + TextNodes(value.size()), 1, value.size())) return;
        // A name with a prefix that the destination declares sets the
        // attribute of that namespace, which may be there already: the
        // values of those of its local name are kept for an undo.
        const xmlChar* local = attribute->name;
        int prefixLength = 0;
        if (const xmlChar* split = xmlSplitQName3(attribute->name, &prefixLength)) local = split;
        std::vector<std::pair<xmlAttr*, std::string>> sameName;
        for (xmlAttr* present = dest->properties; present != nullptr; present = present->next) {
            if (xmlStrEqual(present->name, local)) sameName.emplace_back(present, AttributeText(present));
        }
        xmlAttr* set =
            xmlSetProp(dest, attribute->name, reinterpret_cast<const xmlChar*>(value.c_str()));
        if (set == nullptr) continue;
        Changed();
        // A key attribute set on a child changes its parent's merge index.
        if (edit_->indexKey == reinterpret_cast<const char*>(local)) edit_->indexes.erase(dest->parent);
        if (evaluator_) AllowsUpkeep(evaluator_->AttributeSet(dest, set));
        EditLog::Change change{EditLog::Kind::AttributeAdded};
        change.attribute = set;
        for (auto& [present, oldValue] : sameName) {
            if (present == set) {
                change.kind = EditLog::Kind::AttributeChanged;
                change.text = std::move(oldValue);
            }
        }
        edit_->changes.push_back(std::move(change));
    }
}

void XmlDocumentImpl::Discard(const std::vector<Node>& removed) {
    for (Node node : removed) {
        if (node == nullptr) continue;
        if (IsWithin(cursor_, node)) {
            discarded_.push_back(node);
        } else {
            xmlFreeNode(node);
        }
    }
}

bool XmlDocumentImpl::AppendCopyOf(const XmlDocumentImpl& other) {
    if (cursor_ == nullptr || other.cursor_ == nullptr) return false;
    if (cursor_->type != XML_ELEMENT_NODE) return false;
    xmlNode* copy = xmlCopyNode(other.cursor_, 1);
    if (copy == nullptr) return false;
    if (xmlAddChild(cursor_, copy) == nullptr) {
        xmlFreeNode(copy);
        return false;
    }
    Changed();
    if (evaluator_) evaluator_->Clear();
    return true;
}

bool XmlDocumentImpl::AppendEach(const std::vector<Node>& destinations,
                                 const std::vector<Node>& sources) {
    bool result = true;
    for (Node dest : destinations) {
        for (Node node : sources) {
            // An edit over its limit changes nothing more: no pair is tried.
            if (edit_ && edit_->overLimit) return false;
            Node added = nullptr;
            if (!AppendCopy(dest, node, &added)) {
                result = false;
            } else {
                NoteAppended(dest, added);
            }
        }
    }
    return result;
}

bool XmlDocumentImpl::AppendSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                     const XmlDocumentImpl& source) {
    const std::vector<Node> destinations = SelectDestinations(destXPath);
    const std::vector<Node> sources = SelectSources(source, sourceXPath);
    return AppendEach(destinations, sources);
}

bool XmlDocumentImpl::ReplaceWithCopyOf(const XmlDocumentImpl& other) {
    if (cursor_ == nullptr || other.cursor_ == nullptr || cursor_->parent == nullptr) return false;
    xmlNode* copy = xmlCopyNode(other.cursor_, 1);
    if (copy == nullptr) return false;
    xmlNode* removed = xmlReplaceNode(cursor_, copy);
    if (removed == nullptr) {
        xmlFreeNode(copy);
        return false;
    }
    Changed();
    if (evaluator_) evaluator_->Clear();
    // The cursor stays in the tree, on the node that took the old one's place;
    // the old one goes at once.
    cursor_ = copy;
    Discard({removed});
    return true;
}

bool XmlDocumentImpl::ReplaceEach(const std::vector<Node>& destinations, Node source) {
    bool replaced = false;
    // Freed at the end: later destinations of this selection and the source
    // itself may lie inside a removed node.
    std::vector<Node> removedNodes;
    CopySize size;
    if (edit_) {
        if (edit_->overLimit) return false;
        size = CopiedSize(source, GrowthLeft(edit_->limit - edit_->counted));
    }
    for (Node dest : destinations) {
        // A destination inside a subtree that an earlier one of the same
        // selection took out is no longer in the tree: a selection made
        // now would not hold it, and it is skipped.
        if (!InTree(dest)) continue;
        if (edit_ && !Allows(size.counted, size.nodes, size.text)) break;
        xmlNode* copy = xmlCopyNode(source, 1);
        if (copy == nullptr) continue;
        xmlNode* removed = xmlReplaceNode(dest, copy);
        if (removed == nullptr) {
            xmlFreeNode(copy);
            continue;
        }
        Changed();
        if (edit_) {
            // Kept until the edit ends, to be put back by a roll-back.
            EditLog::Change change{EditLog::Kind::Replaced, copy};
            change.other = removed;
            edit_->changes.push_back(std::move(change));
            // The merge indexes may name the removed node or lie within it.
            edit_->indexes.clear();
            if (evaluator_) AllowsUpkeep(evaluator_->Replaced(removed, copy));
        } else {
            removedNodes.push_back(removed);
        }
        replaced = true;
    }
    Discard(removedNodes);
    return replaced;
}

bool XmlDocumentImpl::ReplaceSelected(std::u16string_view destXPath,
                                      std::u16string_view sourceXPath,
                                      const XmlDocumentImpl& source) {
    return ReplaceSelected(nullptr, destXPath, sourceXPath, source);
}

bool XmlDocumentImpl::ReplaceSelected(const XmlPath& destPath, std::u16string_view destXPath,
                                      std::u16string_view sourceXPath,
                                      const XmlDocumentImpl& source) {
    return ReplaceSelected(&destPath, destXPath, sourceXPath, source);
}

bool XmlDocumentImpl::ReplaceSelected(const XmlPath* destPath, std::u16string_view destXPath,
                                      std::u16string_view sourceXPath,
                                      const XmlDocumentImpl& source) {
    const std::vector<Node> destinations = SelectDestinations(destPath, destXPath);
    const std::vector<Node> sources = SelectSources(source, sourceXPath);
    if (destinations.empty() || sources.empty()) return false;
    return ReplaceEach(destinations, sources.front());
}

bool XmlDocumentImpl::MergeEach(const std::vector<Node>& destinations,
                                const std::vector<Node>& sources,
                                std::u16string_view keyAttribute) {
    if (sources.empty()) return false;
    std::string key;
    if (!ToLibraryText(keyAttribute, key)) return false;
    bool merged = false;
    const platform::StackMark stack;
    if (edit_ && edit_->indexKey != key) {
        edit_->indexes.clear();
        edit_->indexKey = key;
    }
    for (Node dest : destinations) {
        for (Node node : sources) {
            // An edit over its limit changes nothing more: no pair is tried.
            if (edit_ && edit_->overLimit) return merged;
            if (MergeElements(dest, node, key)) merged = true;
        }
    }
    return merged;
}

bool XmlDocumentImpl::MergeSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                    const XmlDocumentImpl& source,
                                    std::u16string_view keyAttribute) {
    const std::vector<Node> destinations = SelectDestinations(destXPath);
    const std::vector<Node> sources = SelectSources(source, sourceXPath);
    return MergeEach(destinations, sources, keyAttribute);
}

void XmlDocumentImpl::ListMergeSource(Node source, MergeSource& children) {
    // With a "name" attribute and all others.
    const std::string nameAttribute = "name";
    for (Node child = source->children; child != nullptr; child = child->next) {
        std::string name;
        if (FirstAttributeText(child, nameAttribute, name)) {
            children.named.emplace_back(child, std::move(name));
        } else {
            children.others.push_back(child);
        }
    }
}

[[gnu::noinline]] const XmlDocumentImpl::MergeSource& XmlDocumentImpl::MergeSourceOf(Node source,
                                                                   MergeSource& scratch) {
    // Children of this document's tree may change under the edit: they are
    // listed each time.
    if (!edit_ || source->doc == tree_) {
        ListMergeSource(source, scratch);
        return scratch;
    }
    const auto [entry, made] = edit_->sources.try_emplace(source);
    if (made) ListMergeSource(source, entry->second);
    return entry->second;
}

void XmlDocumentImpl::IndexMergeDestination(Node dest, const std::string& keyAttribute,
                                            MergeIndex& index) {
    // The first of two children with the same value stays indexed.
    for (Node child = dest->children; child != nullptr; child = child->next) {
        std::string value;
        if (FirstAttributeText(child, keyAttribute, value)) index.emplace(std::move(value), child);
    }
}

[[gnu::noinline]] const XmlDocumentImpl::MergeIndex* XmlDocumentImpl::MergeIndexOf(Node dest,
                                                                 const std::string& keyAttribute,
                                                                 MergeIndex& scratch) {
    if (!edit_) {
        IndexMergeDestination(dest, keyAttribute, scratch);
        return &scratch;
    }
    if (const auto found = edit_->indexes.find(dest); found != edit_->indexes.end())
        return &found->second;
    std::size_t children = 0;
    for (Node child = dest->children; child != nullptr; child = child->next) ++children;
    if (!AllowsMergeWork(children)) return nullptr;
    MergeIndex& index = edit_->indexes[dest];
    IndexMergeDestination(dest, keyAttribute, index);
    return &index;
}

[[gnu::noinline]] void XmlDocumentImpl::NoteAppended(Node parent, Node added) {
    if (!edit_ || added == nullptr) return;
    const auto index = edit_->indexes.find(parent);
    if (index == edit_->indexes.end()) return;
    // An appended child is the last: it enters the index only under a value
    // that no earlier child holds, as a new index would take it.
    std::string value;
    if (FirstAttributeText(added, edit_->indexKey, value))
        index->second.emplace(std::move(value), added);
}

bool XmlDocumentImpl::MergeElements(Node dest, Node source, const std::string& keyAttribute) {
    if (dest == nullptr || source == nullptr || dest->type != XML_ELEMENT_NODE ||
        source->type != XML_ELEMENT_NODE) {
        return false;
    }
    if (edit_ && edit_->overLimit) return false;
    // Merges of named children recurse as deep as the two documents nest:
    // past the thread's stack budget the merge stops, and within an edit
    // the patch is refused whole, as one over its limits is.
    if (platform::StackLimit::OfThread().Passed()) {
        if (edit_) {
            edit_->overLimit = true;
            CreationBudget::RefuseCurrent();
        }
        return false;
    }
    CopyMissingAttributes(dest, source);

    // What this merge keeps while the merges of its children run is held on
    // the heap, so that each level of merges nested as deep as the
    // documents keeps a small frame.
    struct Level {
        MergeSource scratchSource;
        MergeIndex scratchIndex;
        std::vector<Node> appended;
    };
    const auto level = std::make_unique<Level>();

    // The source's children, taken before anything is appended, in two lists:
    // those with a "name" attribute and all others. The merge of a pair and
    // each of the source's children it visits are merge work.
    const MergeSource& children = MergeSourceOf(source, level->scratchSource);
    if (!AllowsMergeWork(1 + children.named.size() + children.others.size())) return false;

    // The destination's children by their key-attribute value. Only needed
    // for named children. Within one edit each destination is indexed once;
    // the copies this merge appends enter its index only after it.
    const MergeIndex* index = nullptr;
    if (!children.named.empty()) {
        index = MergeIndexOf(dest, keyAttribute, level->scratchIndex);
        if (index == nullptr) return false;
    }

    bool result = true;
    std::vector<Node>& appended = level->appended;
    const auto append = [&](Node child) {
        Node added = nullptr;
        if (!AppendCopy(dest, child, &added)) {
            result = false;
        } else if (added != nullptr) {
            appended.push_back(added);
        }
    };
    for (const auto& [child, name] : children.named) {
        if (edit_ && edit_->overLimit) return false;
        const auto match = index->find(name);
        if (match != index->end()) {
            MergeElements(match->second, child, keyAttribute);
        } else {
            append(child);
        }
    }
    for (Node child : children.others) {
        if (edit_ && edit_->overLimit) return false;
        append(child);
    }
    for (Node added : appended) NoteAppended(dest, added);
    return result;
}

// ---- Edits ----------------------------------------------------------------------

void XmlDocumentImpl::BeginEdit(std::size_t nodeLimit, std::size_t selectionLimit) {
    if (tree_ == nullptr) return;
    if (edit_) CommitEdit();
    edit_ = std::make_unique<EditLog>();
    edit_->limit = nodeLimit;
    edit_->selectionSteps = selectionLimit;
}

std::size_t XmlDocumentImpl::EditedNodes() const { return edit_ ? edit_->counted : 0; }

void XmlDocumentImpl::ExtendEdit(std::size_t nodes) {
    if (!edit_) return;
    const std::size_t most = static_cast<std::size_t>(-1);
    edit_->limit = nodes > most - edit_->limit ? most : edit_->limit + nodes;
}

XmlCopySize CopySizeOf(const XmlElementView& element) {
    if (!element.IsTreeNode()) return {};
    CopySize cap;
    cap.nodes = cap.text = cap.counted = static_cast<std::size_t>(-1);
    const CopySize size = CopiedSize(static_cast<const xmlNode*>(element.node_), cap);
    return XmlCopySize{size.nodes, size.text, size.counted};
}

std::size_t XmlDocumentImpl::EditSelectionSteps() const {
    return edit_ ? edit_->selectionSteps : 0;
}

bool XmlDocumentImpl::IsEditOverLimit() const { return edit_ && edit_->overLimit; }

void XmlDocumentImpl::CommitEdit() {
    if (!edit_) return;
    const std::unique_ptr<EditLog> edit = std::move(edit_);
    std::vector<Node> removed;
    for (const EditLog::Change& change : edit->changes) {
        if (change.kind == EditLog::Kind::Replaced) removed.push_back(change.other);
    }
    // Each removed node was unlinked when it was taken out, so each is the
    // top of a subtree of its own.
    Discard(removed);
}

void XmlDocumentImpl::RollBackEdit() {
    if (!edit_) return;
    const std::unique_ptr<EditLog> edit = std::move(edit_);
    // The evaluator's order and indexes hold what the edit brought.
    if (evaluator_) evaluator_->Clear();
    for (auto change = edit->changes.rbegin(); change != edit->changes.rend(); ++change) {
        switch (change->kind) {
            case EditLog::Kind::Appended:
                xmlUnlinkNode(change->node);
                if (IsWithin(cursor_, change->node)) cursor_ = FindRootElement(tree_);
                xmlFreeNode(change->node);
                break;
            case EditLog::Kind::TextGrown: {
                const std::string kept(reinterpret_cast<const char*>(change->node->content),
                                       change->size);
                xmlNodeSetContentLen(change->node, reinterpret_cast<const xmlChar*>(kept.data()),
                                     static_cast<int>(kept.size()));
                break;
            }
            case EditLog::Kind::AttributeAdded:
                xmlRemoveProp(change->attribute);
                break;
            case EditLog::Kind::AttributeChanged:
                xmlSetNsProp(change->attribute->parent, change->attribute->ns,
                             change->attribute->name,
                             reinterpret_cast<const xmlChar*>(change->text.c_str()));
                break;
            case EditLog::Kind::Replaced:
                xmlReplaceNode(change->node, change->other);
                if (IsWithin(cursor_, change->node)) cursor_ = change->other;
                xmlFreeNode(change->node);
                break;
        }
    }
}

std::string XmlDocumentImpl::ToXmlText() const {
    if (tree_ == nullptr) return {};
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(tree_, &text, &size);
    const LibraryString written(text);
    return text == nullptr ? std::string() : std::string(written.c_str(), static_cast<std::size_t>(size));
}

std::vector<XmlDocumentImpl::Node> XmlDocumentImpl::SelectDestinations(std::u16string_view xpath) {
    return SelectDestinations(nullptr, xpath);
}

std::vector<XmlDocumentImpl::Node> XmlDocumentImpl::SelectDestinations(const XmlPath& path,
                                                                      std::u16string_view xpath) {
    return SelectDestinations(&path, xpath);
}

std::vector<XmlDocumentImpl::Node> XmlDocumentImpl::SelectDestinations(const XmlPath* prepared,
                                                                      std::u16string_view xpath) {
    if (!edit_) return SelectNodes(xpath);
    for (const auto& [path, nodes] : edit_->selections) {
        if (path == xpath) return nodes;
    }
    if (edit_->overLimit) return {};
    // A path read before from this text is not read again.
    const std::optional<XmlPath> read = prepared ? std::nullopt : std::optional<XmlPath>(XmlPath::Read(xpath));
    const XmlPath& path = prepared ? *prepared : *read;
    // Text that is no XPath, or whose evaluation fails whatever the
    // document, selects nothing, as anywhere.
    if (path.reading() == XmlPath::Reading::NotXPath) return {};
    // The module's own evaluation, its work counted as it is done, within
    // what the creation has left and, beside the upkeep of the indexes that
    // earlier changes left owing (which the creation pays, not this edit),
    // within what the edit has left; a path of a form it does not evaluate
    // is refused as one over the limit is. Only counted units decide.
    // The upkeep is the creation's only while this edit has changed nothing:
    // what the edit's own changes leave owing is its own work.
    const std::size_t own = edit_->selectionSteps;
    const std::size_t shared = CreationBudget::LeftCurrent(CreationBudget::Kind::Selection);
    XmlPathEvaluator::Answer answer =
        Evaluator().Select(path, shared, own, !edit_->changes.empty());
    edit_->selectionSteps -= std::min(edit_->selectionSteps, answer.work - answer.upkeep);
    if (answer.status == XmlPathEvaluator::Answer::Status::Refused) {
        // The selection took the work it did, not what was left, and the
        // edit is refused whole. When what the creation had left stopped
        // it, the shared total ran out: the creation fails
        // (CreationBudget::Exhausted), whatever this path would have
        // taken. Otherwise the edit is refused for what it spent itself,
        // which the creation counts as a refusal.
        CreationBudget::TakeUpToCurrent(CreationBudget::Kind::Selection, answer.work);
        if (answer.overCap)
            CreationBudget::ExhaustCurrent();
        else
            CreationBudget::RefuseCurrent();
        edit_->overLimit = true;
        return {};
    }
    // Within the cap, so within what the creation has left.
    CreationBudget::ChargeCurrent(CreationBudget::Kind::Selection, answer.work);
    // Two paths at most alternate in a step: a destination and its parent path.
    if (edit_->selections.size() >= 2) edit_->selections.erase(edit_->selections.begin());
    edit_->selections.emplace_back(std::u16string(xpath), answer.elements);
    return std::move(answer.elements);
}

bool XmlDocumentImpl::InTree(Node node) const {
    for (; node != nullptr; node = node->parent) {
        if (node == reinterpret_cast<Node>(tree_)) return true;
    }
    return false;
}

}  // namespace capsdb
