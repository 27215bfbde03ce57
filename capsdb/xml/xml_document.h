#pragma once
// XML documents as the rest of the module sees them: a parsed document with a
// cursor, attribute reads that report presence, XPath selection returning plain
// element records, and the copy operations (append, replace, merge) between
// documents. All text is UTF-16; nothing here exposes a libxml2 type.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/xml/xml_parser_input.h"

namespace capsdb {

class XmlDocumentImpl;
class XmlElementStore;
class XmlPath;

// An attribute read: the value and whether the attribute exists at all. An
// attribute that exists with an empty value is present with an empty text.
class XmlAttributeValue {
public:
    XmlAttributeValue() = default;                     // absent
    explicit XmlAttributeValue(std::u16string value);  // present
    ~XmlAttributeValue() = default;

    bool HasValue() const { return present_; }
    const std::u16string& GetValue() const { return value_; }
    // Makes the attribute present and gives its text, for a reader that
    // fills it in place.
    std::u16string& SetPresent() {
        present_ = true;
        return value_;
    }

private:
    std::u16string value_;
    bool present_ = false;
};

// A snapshot of one element: its name and its attributes ordered by name. It
// does not refer back to the document and outlives it.
class XmlElement {
public:
    XmlElement() = default;
    explicit XmlElement(std::u16string name) : name_(std::move(name)) {}

    // Adds an attribute; a name that is already present keeps its first value.
    void AddAttribute(std::u16string name, std::u16string value);
    const std::u16string& GetName() const { return name_; }
    XmlAttributeValue GetAttribute(std::u16string_view name) const;

private:
    std::u16string name_;
    std::map<std::u16string, std::u16string, std::less<>> attributes_;
};

// Which attributes of an element answer to a name: only one in no namespace
// (what the XPath "@name" reads), or the first of that local name in any
// namespace (what a snapshot of the element, XmlElement, keeps).
enum class XmlAttributeScope { NoNamespace, AnyNamespace };

// The bytes of text (node content, attribute values) that count as one node
// in an edit's count (XmlDocument::BeginEdit).
inline constexpr std::size_t kXmlEditTextUnit = 64;

// One element met by XmlDocument::WalkElements. Reads the element in place,
// without copying it; it stays valid while its document is alive and is not
// changed (a copy, replacement or merge into the document ends it).
// What a copy adds, as an edit counts it: its nodes and attributes, the
// bytes of their text, and the edit's count of both.
struct XmlCopySize {
    std::size_t nodes = 0;
    std::size_t text = 0;
    std::size_t counted = 0;
};

class XmlElementView {
public:
    // An element of a tree.
    explicit XmlElementView(const void* node) : node_(node) {}
    // An element of a read-only document's store.
    XmlElementView(const XmlElementStore* store, const void* element)
        : node_(element), store_(store) {}
    // True when the element is in no namespace and its local name is `name`
    // (which must be ASCII, as the documents' keywords are): what the XPath
    // name test "self::name" matches.
    bool Is(std::u16string_view name) const;
    // The element's name (UTF-8) when it is in no namespace, the name that Is
    // compares; empty for an element in a namespace.
    std::string_view PlainName() const;
    // The attribute `name` in no namespace, as the XPath "@name" reads it.
    XmlAttributeValue GetAttribute(std::u16string_view name) const;
    // The attribute `name` of `scope` as it stands in the document (UTF-8),
    // without a conversion: false and `text` unchanged when absent. `name`
    // must be ASCII.
    bool GetAttributeText(std::u16string_view name, XmlAttributeScope scope,
                          std::string& text) const;
    // The same text without a copy where the document keeps the value in one
    // piece: `text` then views the document's own text, and otherwise
    // `scratch`, which holds the value.
    bool ViewAttributeText(std::u16string_view name, XmlAttributeScope scope, std::string& scratch,
                           std::string_view& text) const;
    // A snapshot of the element, as SelectElements gives it.
    XmlElement Copy() const;
    // Visits this element (at depth 0) and the elements below it, as
    // XmlDocument::WalkElements visits a document from its root element.
    void WalkElements(const std::function<bool(std::size_t, const XmlElementView&)>& visit) const;
    // True for an element of a tree, false for one of a read-only store.
    bool IsTreeNode() const { return store_ == nullptr && node_ != nullptr; }

private:
    friend class XmlDocumentImpl;
    friend XmlCopySize CopySizeOf(const XmlElementView& element);
    const void* node_;
    const XmlElementStore* store_ = nullptr;
};

// CopySizeOf(element): what a copy of an element and everything below it
// adds, as an edit counts it (XmlDocument::BeginEdit). Nothing for an element
// of a read-only store, which no edit copies.
XmlCopySize CopySizeOf(const XmlElementView& element);

// Called for each element of a walk with its depth (0 for the root element);
// answers whether the walk goes into the element's children.
using XmlElementVisitor = std::function<bool(std::size_t depth, const XmlElementView& element)>;

// Answers an absolute path of one document without evaluating it: the
// elements that the path selects there, in document order, or nothing for a
// path that it does not know, which libxml2 then evaluates.
using XmlPathResolver =
    std::function<std::optional<std::vector<XmlElementView>>(std::u16string_view xpath)>;

// A parsed XML document. It is loaded once, right after construction; until a
// load succeeds it has no content and every operation answers its empty or
// false result. Every load goes through XmlParserInput: a document with an
// internal DTD subset, or with a start tag of more attributes than
// kMaxXmlAttributesPerElement, does not load (the module's documents have
// neither, and both make the parser's work grow far faster than the
// document). So no document declares an entity either: inlining the
// references could make values of any size from a small document.
class XmlDocument {
public:
    XmlDocument();
    virtual ~XmlDocument();
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // A new document loaded from the bytes, or null when they do not load.
    static std::unique_ptr<XmlDocument> CreateFromMemory(std::span<const std::uint8_t> bytes);
    // The same, with ceilings of the caller's own on what the parser would
    // see (XmlParserInput); over one, the bytes do not load.
    static std::unique_ptr<XmlDocument> CreateFromMemory(std::span<const std::uint8_t> bytes,
                                                         const XmlMarkupLimits& limits);
    // A new read-only document loaded from the bytes, or null exactly when
    // CreateFromMemory gives null. It keeps only the elements and their
    // attributes, which read as a tree's do: the cursor moves over elements
    // only, and selections and copies answer as for a document without
    // content. Cheaper to load and to free than a tree.
    static std::unique_ptr<XmlDocument> CreateReadOnlyFromMemory(
        std::span<const std::uint8_t> bytes);
    // False for a read-only document kept without a tree.
    bool HasTree() const { return impl_ != nullptr; }

    // Cursor: puts it on the root element (or on nothing when there is none).
    virtual void MoveToRoot();
    // True when the cursor is not on an element node (also when it is on nothing).
    virtual bool IsNotElement() const;
    // The cursor element's name; empty when the cursor is not on an element.
    virtual std::u16string GetName() const;
    // Move to the first child / next sibling of any node kind; false and the
    // cursor unchanged when there is none.
    virtual bool MoveToFirstChild();
    virtual bool MoveToNextSibling();
    // The named attribute of the cursor element; absent on anything else.
    virtual XmlAttributeValue GetAttribute(std::u16string_view name) const;

    // The element nodes that an absolute XPath selects, in document order. A
    // relative path, a result that is not a node-set or an expression that cannot
    // be evaluated selects nothing; no exception leaves a selection.
    virtual std::vector<XmlElement> SelectElements(std::u16string_view xpath) const;
    // The SelectElements calls made in this process, on any document: a
    // count for tests that check that a reader is answered by an index of
    // its own and asks libxml2 for nothing.
    static std::size_t SelectionsMade();
    // Visits the elements in document order, from the root element down, going
    // into the children of those elements for which `visit` answers true. One
    // pass over the tree, for callers that would otherwise run several
    // whole-document selections.
    virtual void WalkElements(const XmlElementVisitor& visit) const;

    // Appends a deep copy of the other document's cursor node as the last child
    // of this document's cursor element. True when appended.
    virtual bool AppendCopyOf(const XmlDocument& other);
    // Appends a copy of every node that sourceXPath selects in source to every
    // node that destXPath selects here. False when an append failed; true
    // otherwise, also when either selection is empty.
    virtual bool AppendSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                const XmlDocument& source);
    // Replaces this document's cursor node in its parent by a deep copy of the
    // other document's cursor node; the cursor then stands on the copy. True
    // when replaced.
    virtual bool ReplaceWithCopyOf(const XmlDocument& other);
    // Replaces every node that destXPath selects by a copy of the first node that
    // sourceXPath selects in source. True when at least one was replaced.
    virtual bool ReplaceSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                 const XmlDocument& source);
    // The same with the destination path read before: `destPath` is what
    // XmlPath::Read(destXPath) gives, and is not read again.
    bool ReplaceSelected(const XmlPath& destPath, std::u16string_view destXPath,
                         std::u16string_view sourceXPath, const XmlDocument& source);
    // Merges every selected source element into every selected destination
    // element: missing attributes are copied, children are matched through their
    // keyAttribute / "name" values and merged recursively, unmatched children are
    // appended. True when at least one merge succeeded.
    virtual bool MergeSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                               const XmlDocument& source, std::u16string_view keyAttribute);

    // Edits under a growth limit. Between BeginEdit and CommitEdit or
    // RollBackEdit, every change that the copy, replace and merge operations
    // make is recorded and counted: each node of a copy, each attribute set,
    // and each kXmlEditTextUnit bytes of their text count one node. A change
    // that would bring the count above `nodeLimit` is not made; the edit is
    // then over its limit and the operations change nothing more until it
    // ends. RollBackEdit undoes every recorded change, in reverse order;
    // CommitEdit keeps them and frees the nodes that replacements took out.
    // The destination paths of the copy operations are evaluated by the
    // module's own evaluator (XmlPathEvaluator), as libxml2 would evaluate
    // them, under `selectionLimit`, all evaluations of the edit together,
    // and a path is evaluated again only after the tree has changed. Its
    // work is counted as it is done (nodes visited and tested, index
    // entries read, document-order comparisons, bytes of text), and so is
    // the upkeep of its order and indexes that the edit's changes cause. A
    // selection that would pass the limit, or a path of a form the
    // evaluator does not evaluate (XmlPath::Reading::NotEvaluated), selects
    // nothing and puts the edit over its limit, as a change would, having
    // taken the work it did; text that is no XPath selects nothing, as
    // anywhere. A replacement skips a destination that an earlier
    // destination of the same selection took out of the tree.
    // Within a creation (CreationBudget) the edit also takes from the
    // creation's budget, shared by all its edits: the selections' work
    // (Selection), the nodes and attributes of the copies and attributes
    // set (Growth) and the bytes of their text (GrowthText), and each merge
    // of a destination with a source and each source child it visits
    // (Merge). A charge that the budget refuses puts the edit over its
    // limit too and marks the budget run out (CreationBudget::Exhausted):
    // the shared total, not the edit, could not pay, and the creation fails
    // whole. A selection refused by the edit's own limit counts as a
    // refusal of the creation's budget. Counted units alone decide, never a
    // clock. What an edit took stays taken when it is rolled back.
    // No edit on a document without a tree.
    void BeginEdit(std::size_t nodeLimit, std::size_t selectionLimit);
    // The nodes counted since BeginEdit; 0 outside an edit.
    std::size_t EditedNodes() const;
    // Raises the open edit's limit on the nodes it counts by `nodes`;
    // nothing outside an edit.
    void ExtendEdit(std::size_t nodes);
    // What the edit's selections may still take; 0 outside an edit.
    std::size_t EditSelectionSteps() const;
    bool IsEditOverLimit() const;
    void CommitEdit();
    void RollBackEdit();

    // The document as libxml2 writes it out: every node (text, comments,
    // processing instructions) and every attribute, in order. Empty for a
    // read-only document. For comparing a document before and after edits.
    std::string ToXmlText() const;

    // Sets the resolver that this document's selections of its element nodes
    // (the source paths of the copy operations of another document) ask
    // first; an empty function clears it. The elements it answers must be
    // elements of this document's tree, which must stay unchanged while it
    // is set. No resolver on a document without a tree.
    void SetPathResolver(XmlPathResolver resolver);

    // Parses the bytes (a leading UTF-8 byte-order mark is skipped) and keeps
    // the result. True when the bytes are well-formed XML with a root element.
    virtual bool LoadFromMemory(std::span<const std::uint8_t> bytes);
    // Parses the file at the path. True when it is well-formed with a root element.
    virtual bool LoadFromFile(std::u16string_view path);

private:
    std::unique_ptr<XmlDocumentImpl> impl_;
    // A read-only document's elements, and the cursor's index among them
    // (their count when it is on nothing).
    std::unique_ptr<XmlElementStore> store_;
    std::size_t storeCursor_ = 0;
};

}  // namespace capsdb
