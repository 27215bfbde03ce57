/*
 * Each call is answered by one of two backings: a libxml2 tree (impl_) that supports the cursor,
 * XPath selection, copy, replace and merge operations and edits, or a read-only XmlElementStore
 * (store_) whose cursor is the index storeCursor_ into its flat element list. The cursor methods
 * ask store_ first when it is set; every other operation asks impl_ only, so a read-only document
 * answers them as one without content. Without impl_, the operations answer false, 0 or empty;
 * AppendSelected answers true. SelectElements also counts each call in a process-wide counter.
 */
#include "capsdb/xml/xml_document.h"

#include <atomic>

#include "capsdb/common/text_conversions.h"
#include "capsdb/xml/xml_document_impl.h"
#include "capsdb/xml/xml_element_store.h"

namespace capsdb {

// The default constructor gives an absent value; this one marks it present, also for an empty
// text.
XmlAttributeValue::XmlAttributeValue(std::u16string value)
    : value_(std::move(value)), present_(true) {}

void XmlElement::AddAttribute(std::u16string name, std::u16string value) {
    attributes_.emplace(std::move(name), std::move(value));
}

XmlAttributeValue XmlElement::GetAttribute(std::u16string_view name) const {
    const auto found = attributes_.find(name);
    if (found == attributes_.end()) return {};
    return XmlAttributeValue(found->second);
}

XmlDocument::XmlDocument() = default;

XmlDocument::~XmlDocument() = default;

// No limits of the caller's own: the bytes go through LoadFromMemory, and a failed load yields
// null rather than an empty document.
std::unique_ptr<XmlDocument> XmlDocument::CreateFromMemory(std::span<const std::uint8_t> bytes) {
    auto document = std::make_unique<XmlDocument>();
    if (!document->LoadFromMemory(bytes)) return nullptr;
    return document;
}

std::unique_ptr<XmlDocument> XmlDocument::CreateFromMemory(std::span<const std::uint8_t> bytes,
                                                           const XmlMarkupLimits& limits) {
    // The tree is parsed before any document exists, so a failure allocates no XmlDocument.
    auto impl = XmlDocumentImpl::CreateFromMemory(bytes, limits);
    if (!impl) return nullptr;
    auto document = std::make_unique<XmlDocument>();
    document->impl_ = std::move(impl);
    return document;
}

std::unique_ptr<XmlDocument> XmlDocument::CreateReadOnlyFromMemory(
    std::span<const std::uint8_t> bytes) {
    auto document = std::make_unique<XmlDocument>();
    auto store = std::make_unique<XmlElementStore>();
    // Any parse result other than Stored yields null.
    if (store->Parse(bytes) != XmlElementStore::ParseResult::Stored) return nullptr;
    document->store_ = std::move(store);
    return document;
}

void XmlDocument::MoveToRoot() {
    if (impl_) impl_->MoveToRoot();
    // Index 0 is the first stored element; with no elements, 0 equals their count, and the cursor
    // is on nothing.
    if (store_) storeCursor_ = 0;
}

bool XmlDocument::IsNotElement() const {
    // An index at or past the element count is the "on nothing" state.
    if (store_) return storeCursor_ >= store_->Elements().size();
    return !impl_ || impl_->IsNotElement();
}

std::u16string XmlDocument::GetName() const {
    if (store_) {
        if (IsNotElement()) return {};
        return Utf8ToWide(store_->Name(store_->Elements()[storeCursor_]));
    }
    return impl_ ? impl_->GetName() : std::u16string();
}

bool XmlDocument::MoveToFirstChild() {
    if (store_) {
        const auto& elements = store_->Elements();
        // Each record's end is the index just past its subtree, so end == cursor + 1 means no
        // children; otherwise the child starts at the next index.
        if (IsNotElement() || elements[storeCursor_].end == storeCursor_ + 1) return false;
        ++storeCursor_;
        return true;
    }
    return impl_ && impl_->MoveToFirstChild();
}

bool XmlDocument::MoveToNextSibling() {
    if (store_) {
        const auto& elements = store_->Elements();
        if (IsNotElement()) return false;
        // The index after the subtree holds the next sibling only at equal depth. Example: records
        // a(depth 0, end 3), b(depth 1, end 2), c(depth 1, end 3). From b, end 2 is c at depth 1,
        // a sibling. From c, end 3 equals the count, so there is none.
        const std::size_t next = elements[storeCursor_].end;
        if (next >= elements.size() || elements[next].depth != elements[storeCursor_].depth)
            return false;
        storeCursor_ = next;
        return true;
    }
    return impl_ && impl_->MoveToNextSibling();
}

XmlAttributeValue XmlDocument::GetAttribute(std::u16string_view name) const {
    if (store_) {
        // As the tree's cursor reads it: the first attribute of the name in
        // any namespace; a name with a NUL names none.
        if (IsNotElement() || name.find(u'\0') != std::u16string_view::npos) return {};
        // Converted once, then compared as UTF-8 with each stored attribute name.
        const std::string utf8Name = WideToUtf8(name);
        for (const auto& attribute : store_->Attributes(store_->Elements()[storeCursor_])) {
            if (store_->Name(attribute) == utf8Name)
                return XmlAttributeValue(Utf8ToWide(store_->Value(attribute)));
        }
        return {};
    }
    return impl_ ? impl_->GetAttribute(name) : XmlAttributeValue();
}

namespace {
// Shared by every document and thread; relaxed ordering is enough for a plain count.
std::atomic<std::size_t> selectionsMade{0};
}  // namespace

std::size_t XmlDocument::SelectionsMade() { return selectionsMade.load(); }

std::vector<XmlElement> XmlDocument::SelectElements(std::u16string_view xpath) const {
    // Counted before the tree check, so a read-only document's empty selections count too.
    selectionsMade.fetch_add(1, std::memory_order_relaxed);
    return impl_ ? impl_->SelectElements(xpath) : std::vector<XmlElement>();
}

void XmlDocument::WalkElements(const XmlElementVisitor& visit) const {
    if (impl_) impl_->WalkElements(visit);
    // A document with both backings is walked twice, tree first.
    if (store_) store_->WalkElements(visit);
}

bool XmlDocument::AppendCopyOf(const XmlDocument& other) {
    // Both documents need a tree; a read-only one on either side gives false.
    return impl_ && other.impl_ && impl_->AppendCopyOf(*other.impl_);
}

bool XmlDocument::AppendSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                 const XmlDocument& source) {
    // With nothing to select on either side nothing is appended, which counts as
    // success.
    if (!impl_ || !source.impl_) return true;
    return impl_->AppendSelected(destXPath, sourceXPath, *source.impl_);
}

bool XmlDocument::ReplaceWithCopyOf(const XmlDocument& other) {
    return impl_ && other.impl_ && impl_->ReplaceWithCopyOf(*other.impl_);
}

bool XmlDocument::ReplaceSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                  const XmlDocument& source) {
    // Unlike AppendSelected, a missing tree on either side answers false.
    return impl_ && source.impl_ && impl_->ReplaceSelected(destXPath, sourceXPath, *source.impl_);
}

bool XmlDocument::ReplaceSelected(const XmlPath& destPath, std::u16string_view destXPath,
                                  std::u16string_view sourceXPath, const XmlDocument& source) {
    return impl_ && source.impl_ && impl_->ReplaceSelected(destPath, destXPath, sourceXPath, *source.impl_);
}

bool XmlDocument::MergeSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                const XmlDocument& source, std::u16string_view keyAttribute) {
    return impl_ && source.impl_ &&
           impl_->MergeSelected(destXPath, sourceXPath, *source.impl_, keyAttribute);
}

// On a read-only document no edit opens, and the edit queries below answer 0 or false.
void XmlDocument::BeginEdit(std::size_t nodeLimit, std::size_t selectionLimit) {
    if (impl_) impl_->BeginEdit(nodeLimit, selectionLimit);
}

std::size_t XmlDocument::EditedNodes() const { return impl_ ? impl_->EditedNodes() : 0; }

void XmlDocument::ExtendEdit(std::size_t nodes) {
    if (impl_) impl_->ExtendEdit(nodes);
}

std::size_t XmlDocument::EditSelectionSteps() const {
    return impl_ ? impl_->EditSelectionSteps() : 0;
}

bool XmlDocument::IsEditOverLimit() const { return impl_ && impl_->IsEditOverLimit(); }

void XmlDocument::CommitEdit() {
    if (impl_) impl_->CommitEdit();
}

void XmlDocument::RollBackEdit() {
    if (impl_) impl_->RollBackEdit();
}

// A read-only document has no text to write.
std::string XmlDocument::ToXmlText() const { return impl_ ? impl_->ToXmlText() : std::string(); }

void XmlDocument::SetPathResolver(XmlPathResolver resolver) {
    if (impl_) impl_->SetPathResolver(std::move(resolver));
}

bool XmlDocument::LoadFromMemory(std::span<const std::uint8_t> bytes) {
    // impl_ is replaced only on success, so a failed load leaves the document as it was.
    auto impl = XmlDocumentImpl::CreateFromMemory(bytes);
    if (!impl) return false;
    impl_ = std::move(impl);
    return true;
}

bool XmlDocument::LoadFromFile(std::u16string_view path) {
    // As LoadFromMemory: a file that does not load changes nothing.
    auto impl = XmlDocumentImpl::CreateFromFile(path);
    if (!impl) return false;
    impl_ = std::move(impl);
    return true;
}

}  // namespace capsdb
