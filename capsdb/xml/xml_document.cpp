#include "capsdb/xml/xml_document.h"

#include "capsdb/xml/xml_document_impl.h"

namespace capsdb {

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

std::unique_ptr<XmlDocument> XmlDocument::CreateFromMemory(std::span<const std::uint8_t> bytes) {
    auto document = std::make_unique<XmlDocument>();
    if (!document->LoadFromMemory(bytes)) return nullptr;
    return document;
}

void XmlDocument::MoveToRoot() {
    if (impl_) impl_->MoveToRoot();
}

bool XmlDocument::IsNotElement() const { return !impl_ || impl_->IsNotElement(); }

std::u16string XmlDocument::GetName() const { return impl_ ? impl_->GetName() : std::u16string(); }

bool XmlDocument::MoveToFirstChild() { return impl_ && impl_->MoveToFirstChild(); }

bool XmlDocument::MoveToNextSibling() { return impl_ && impl_->MoveToNextSibling(); }

XmlAttributeValue XmlDocument::GetAttribute(std::u16string_view name) const {
    return impl_ ? impl_->GetAttribute(name) : XmlAttributeValue();
}

std::vector<XmlElement> XmlDocument::SelectElements(std::u16string_view xpath) const {
    return impl_ ? impl_->SelectElements(xpath) : std::vector<XmlElement>();
}

void XmlDocument::WalkElements(const XmlElementVisitor& visit) const {
    if (impl_) impl_->WalkElements(visit);
}

bool XmlDocument::AppendCopyOf(const XmlDocument& other) {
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
    return impl_ && source.impl_ && impl_->ReplaceSelected(destXPath, sourceXPath, *source.impl_);
}

bool XmlDocument::MergeSelected(std::u16string_view destXPath, std::u16string_view sourceXPath,
                                const XmlDocument& source, std::u16string_view keyAttribute) {
    return impl_ && source.impl_ &&
           impl_->MergeSelected(destXPath, sourceXPath, *source.impl_, keyAttribute);
}

bool XmlDocument::LoadFromMemory(std::span<const std::uint8_t> bytes) {
    auto impl = XmlDocumentImpl::CreateFromMemory(bytes);
    if (!impl) return false;
    impl_ = std::move(impl);
    return true;
}

bool XmlDocument::LoadFromFile(std::u16string_view path) {
    auto impl = XmlDocumentImpl::CreateFromFile(path);
    if (!impl) return false;
    impl_ = std::move(impl);
    return true;
}

}  // namespace capsdb
