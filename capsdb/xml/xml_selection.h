#pragma once
// Element selection over documents that an object owns.
#include <memory>
#include <string>
#include <vector>

#include "capsdb/xml/xml_document.h"

namespace capsdb {

// Base of every object that owns one parsed XML document (the PSD documents,
// their patches, the action document, the customization file). The document is
// deleted with the holder; it may be null until the derived class has loaded it.
class XmlDocumentHolder {
public:
    XmlDocumentHolder() = default;
    explicit XmlDocumentHolder(std::unique_ptr<XmlDocument> document)
        : document_(std::move(document)) {}
    virtual ~XmlDocumentHolder() = default;
    XmlDocumentHolder(const XmlDocumentHolder&) = delete;
    XmlDocumentHolder& operator=(const XmlDocumentHolder&) = delete;

    XmlDocument* GetXmlDocument() const { return document_.get(); }

protected:
    std::unique_ptr<XmlDocument> document_;
};

// The elements that the absolute XPath selects in the holder's document, in
// document order, each with its name and all its attributes. Empty when
// nothing matches, the path cannot be evaluated or the holder has no
// document; never raises.
std::vector<XmlElement> SelectXmlElements(const XmlDocumentHolder& holder, std::u16string xpath);

}  // namespace capsdb
