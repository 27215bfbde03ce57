#pragma once
// PsdDocument: one PSD document read from a package member, either a model
// document (root "psd") or the inner-data document (root "innerpsd").
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_selection.h"

namespace capsdb {

class PsdDocument : public XmlDocumentHolder {
public:
    // A document loaded from the bytes that passes CheckRoot, or null.
    static std::unique_ptr<PsdDocument> Create(const std::vector<std::uint8_t>& bytes);
    // The same as a read-only document (XmlDocument::CreateReadOnlyFromMemory),
    // for a build that applies no patch to it.
    static std::unique_ptr<PsdDocument> CreateReadOnly(const std::vector<std::uint8_t>& bytes);

    PsdDocument() = default;
    ~PsdDocument() override;

    // Puts the cursor on the root element.
    virtual void MoveToRoot();

    // Forward to the document's MergeSelected, ReplaceSelected and
    // AppendSelected and answer what they answer.
    virtual bool Merge(std::u16string_view destXPath, std::u16string_view sourceXPath,
                       const XmlDocument& source, std::u16string_view keyAttribute);
    virtual bool Replace(std::u16string_view destXPath, std::u16string_view sourceXPath,
                         const XmlDocument& source);
    virtual bool Append(std::u16string_view destXPath, std::u16string_view sourceXPath,
                        const XmlDocument& source);

    // Loads the bytes as the document; false when they are no XML document
    // with a root element. Replaces a document loaded before.
    virtual bool Open(const std::vector<std::uint8_t>& bytes);
    // The same, loading a read-only document.
    bool OpenReadOnly(const std::vector<std::uint8_t>& bytes);

    // With the cursor on the root element: true for a "psd" root that passes
    // CheckVersion and has at least one "model" element child, and for an
    // "innerpsd" root whatever its attributes. The cursor is left on the root.
    virtual bool CheckRoot();

    // True when the element under the document's cursor has a "version" of
    // exactly "1.0", "1.1" or "1.2".
    virtual bool CheckVersion(const XmlDocument& document) const;
};

}  // namespace capsdb
