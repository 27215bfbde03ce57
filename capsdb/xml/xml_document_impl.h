#pragma once
// The libxml2 side of XmlDocument. This class is the only code of the module
// that calls libxml2; its header names the library's tree types only by
// forward declaration.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "capsdb/common/creation_budget.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_parser_input.h"

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;

namespace capsdb {

class XmlPath;
class XmlPathEvaluator;

class XmlDocumentImpl {
public:
    using Node = ::_xmlNode*;

    XmlDocumentImpl();
    virtual ~XmlDocumentImpl();
    XmlDocumentImpl(const XmlDocumentImpl&) = delete;
    XmlDocumentImpl& operator=(const XmlDocumentImpl&) = delete;

    // A new implementation loaded from the bytes or the file, or null when the
    // load fails.
    static std::unique_ptr<XmlDocumentImpl> CreateFromMemory(std::span<const std::uint8_t> bytes,
                                                             const XmlMarkupLimits& limits = {});
    static std::unique_ptr<XmlDocumentImpl> CreateFromFile(std::u16string_view path);

    // Frees libxml2's process-wide state; called once when the module unloads.
    static void CleanupLibrary();

    virtual void MoveToRoot();
    virtual bool IsNotElement() const;
    virtual std::u16string GetName() const;
    virtual bool MoveToFirstChild();
    virtual bool MoveToNextSibling();
    virtual XmlAttributeValue GetAttribute(std::u16string_view name) const;
    virtual std::vector<XmlElement> SelectElements(std::u16string_view xpath) const;
    virtual void WalkElements(const XmlElementVisitor& visit) const;
    virtual bool AppendCopyOf(const XmlDocumentImpl& other);
    virtual bool AppendSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                const XmlDocumentImpl& source);
    virtual bool ReplaceWithCopyOf(const XmlDocumentImpl& other);
    virtual bool ReplaceSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                 const XmlDocumentImpl& source);
    // The same with the destination read before: `destPath` is what
    // XmlPath::Read(destXPath) gives.
    bool ReplaceSelected(const XmlPath& destPath, std::u16string_view destXPath,
                         std::u16string_view sourceXPath, const XmlDocumentImpl& source);
    virtual bool MergeSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                               const XmlDocumentImpl& source, std::u16string_view keyAttribute);
    virtual bool LoadFromFile(std::u16string_view path);
    // Stores a non-null candidate in out and answers true; false for null.
    virtual bool SetCursor(Node& out, Node candidate);
    // The element nodes that an absolute XPath selects, in document order.
    virtual std::vector<Node> SelectNodes(std::u16string_view xpath) const;

    bool LoadFromMemory(std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits = {});

    // Edits under a growth limit (see XmlDocument::BeginEdit).
    void BeginEdit(std::size_t nodeLimit, std::size_t selectionLimit);
    std::size_t EditedNodes() const;
    void ExtendEdit(std::size_t nodes);
    std::size_t EditSelectionSteps() const;
    bool IsEditOverLimit() const;
    void CommitEdit();
    void RollBackEdit();
    // The tree as libxml2 writes it (XmlDocument::ToXmlText).
    std::string ToXmlText() const;
    // The resolver that SelectNodes asks first (XmlDocument::SetPathResolver).
    void SetPathResolver(XmlPathResolver resolver);

private:
    // Parses the bytes into the tree (LoadFromMemory, LoadFromFile).
    bool Load(std::span<const std::uint8_t> bytes, const XmlMarkupLimits& limits);
    bool FinishLoad(::_xmlDoc* tree);
    // Appends a copy of `source` as the last child of `parent`; `appended`,
    // when given, receives the node that took it (a text child it joined).
    bool AppendCopy(Node parent, Node source, Node* appended = nullptr);
    bool MergeElements(Node dest, Node source, const std::string& keyAttribute);
    void CopyMissingAttributes(Node dest, Node source);
    // Whether an edit allows `counted` more of its own count, and the
    // creation's budget `nodes` more nodes and `text` more bytes of text
    // (which it is charged); marks the edit over its limit when not.
    bool Allows(std::size_t counted, std::size_t nodes, std::size_t text);
    // The same for a deep copy of `source`, whose size is counted only as far
    // as what is left; an edit over its limit allows nothing more.
    bool AllowsCopy(const ::_xmlNode* source);
    // Whether the creation's budget allows `work` more merge work (charged);
    // marks the edit over its limit when not.
    bool AllowsMergeWork(std::size_t work);

    // A merge destination's children by their key-attribute value, and a
    // merge source's children, with a "name" attribute and the others.
    using MergeIndex = std::unordered_map<std::string, Node>;
    struct MergeSource {
        std::vector<std::pair<Node, std::string>> named;
        std::vector<Node> others;
    };
    static void ListMergeSource(Node source, MergeSource& children);
    static void IndexMergeDestination(Node dest, const std::string& keyAttribute,
                                      MergeIndex& index);
    // The children of a merge source: within an edit, listed once for a
    // source of another document; else listed into `scratch`.
    const MergeSource& MergeSourceOf(Node source, MergeSource& scratch);
    // The index of a merge destination: within an edit, made once (the
    // children it walks charged as merge work) and kept up to date; else
    // made into `scratch`. Null when the budget refuses the work.
    const MergeIndex* MergeIndexOf(Node dest, const std::string& keyAttribute,
                                   MergeIndex& scratch);
    // Adds a child appended within an edit to its parent's merge index.
    void NoteAppended(Node parent, Node added);
    // The copy of `source` that replaces each destination; the removed nodes
    // are freed at the end (see Discard).
    bool ReplaceEach(const std::vector<Node>& destinations, Node source);
    bool AppendEach(const std::vector<Node>& destinations, const std::vector<Node>& sources);
    bool MergeEach(const std::vector<Node>& destinations, const std::vector<Node>& sources,
                   std::u16string_view keyAttribute);
    // The element nodes that the resolver answers for the path, when it
    // answers it with elements of this tree.
    std::optional<std::vector<Node>> Resolve(std::u16string_view xpath) const;
    // The source selection of a copy operation: a document's own path
    // resolver does not answer copies within that document, whose tree the
    // copy changes.
    std::vector<Node> SelectSources(const XmlDocumentImpl& source,
                                    std::u16string_view xpath) const;
    // The selection through libxml2 alone.
    std::vector<Node> EvaluateNodes(std::u16string_view xpath) const;
    // The destination selection of a copy operation: within an edit, under
    // its selection limit and reused while the tree is unchanged since it
    // was made.
    std::vector<Node> SelectDestinations(std::u16string_view xpath);
    // The same with the path read before from `xpath` (its text the key of
    // the selections kept).
    std::vector<Node> SelectDestinations(const XmlPath& path, std::u16string_view xpath);
    std::vector<Node> SelectDestinations(const XmlPath* prepared, std::u16string_view xpath);
    bool ReplaceSelected(const XmlPath* destPath, std::u16string_view destXPath,
                         std::u16string_view sourceXPath, const XmlDocumentImpl& source);
    // Nodes that a replacement took out of the tree: kept by an edit until it
    // ends, else freed at once, except a subtree that holds the cursor.
    void Discard(const std::vector<Node>& removed);
    // Every change to the tree ends the reuse of earlier selections.
    void Changed();
    // The evaluator of the destination paths, made when first asked for.
    XmlPathEvaluator& Evaluator();
    // Charges the upkeep of the evaluator's order and indexes to an open
    // edit's selections; false, and the edit over its limit, when the
    // creation's budget refuses it.
    bool AllowsUpkeep(std::size_t work);
    // Charges the creation's shared total of `kind` for the open edit; when
    // it cannot pay, marks the creation's budget run out
    // (CreationBudget::Exhaust) and the edit over its limit, and answers
    // false.
    bool ChargeShared(CreationBudget::Kind kind, std::size_t amount);
    // Whether the node is still in the tree: not in a subtree that a
    // replacement took out.
    bool InTree(Node node) const;

    std::int32_t useCount_ = 0;
    ::_xmlDoc* tree_ = nullptr;
    Node cursor_ = nullptr;
    // Subtrees taken out of the tree by a replacement while the cursor stood
    // in them: kept until the tree is freed, so that the cursor never refers
    // to freed memory.
    std::vector<Node> discarded_;
    // The changes of an open edit (BeginEdit).
    struct EditLog;
    std::unique_ptr<EditLog> edit_;
    // The evaluator of the destination paths of edits, with its document
    // order and indexes. Each edit tells it of its changes, so that it
    // serves the edits after it; a change it is not told of (one outside an
    // edit, a copy at the cursor, an edit rolled back) clears it.
    std::unique_ptr<XmlPathEvaluator> evaluator_;
    XmlPathResolver resolver_;
};

}  // namespace capsdb
