/*
 * Reads the "key" elements of a hash document through an XmlDocument cursor. Create loads the
 * bytes; NextKey first steps from a "psdhash" root of version "1.0" to its children and later
 * steps through siblings, and GetAttribute reads the current element.
 */
#include "capsdb/psd/psd_hash_reader.h"

#include <utility>

namespace capsdb {

PsdHashReader::PsdHashReader(std::unique_ptr<XmlDocument> document)
    : document_(std::move(document)) {}

PsdHashReader::~PsdHashReader() = default;

std::unique_ptr<PsdHashReader> PsdHashReader::Create(std::span<const std::uint8_t> bytes) {
    auto document = XmlDocument::CreateFromMemory(bytes);
    if (!document) return nullptr;
    return std::unique_ptr<PsdHashReader>(new PsdHashReader(std::move(document)));
}

bool PsdHashReader::NextKey() {
    XmlDocument& document = *document_;
    // Holds only while the cursor is still on the root, so each later call takes the sibling
    // branch.
    const bool onHashRoot = !document.IsNotElement() && document.GetName() == u"psdhash" &&
                            document.GetAttribute(u"version").GetValue() == u"1.0";
    // A version attribute that is absent reads as empty and so does not match.
    if (!(onHashRoot ? document.MoveToFirstChild() : document.MoveToNextSibling())) return false;
    // Skips non-elements and elements of any other name.
    while (document.IsNotElement() || document.GetName() != u"key") {
        if (!document.MoveToNextSibling()) return false;
    }
    return true;
}

XmlAttributeValue PsdHashReader::GetAttribute(std::u16string_view name) const {
    return document_->GetAttribute(name);
}

}  // namespace capsdb
