#pragma once
// Element selection over documents that an object owns.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_document.h"
#include "capsdb/xml/xml_path_evaluator.h"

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

    // The elements that the absolute XPath selects, when the holder answers
    // that path from an index of its own: exactly those libxml2 would select,
    // in the same order. Nullopt for a path it leaves to libxml2 (every path,
    // unless a derived holder keeps an index).
    virtual std::optional<std::vector<XmlElement>> SelectIndexed(std::u16string_view xpath) const;

protected:
    std::unique_ptr<XmlDocument> document_;
};

// The elements that the absolute XPath selects in the holder's document, in
// document order, each with its name and all its attributes: the holder's
// own answer when it has one (XmlDocumentHolder::SelectIndexed), else
// libxml2's. Empty when nothing matches, the path cannot be evaluated or the
// holder has no document; never raises.
std::vector<XmlElement> SelectXmlElements(const XmlDocumentHolder& holder, std::u16string xpath);

// The place of the last "/" of the XPath expression that separates two of
// its location steps: one outside string literals and outside the
// predicates and parentheses open before it, so that the text before it is
// the path of the last step's parent (for "/a/b[@n='x/y']", the "/" before
// "b"); npos when there is none. Of "//" the second "/" counts. A literal
// that is not closed runs to the end of the text, and a closing bracket or
// parenthesis without its opening one closes nothing.
std::size_t LastStepSeparator(std::u16string_view xpath);

// Whether `step` is one child step whose predicates read nothing but the
// candidate element's own attributes and subtree, and what is the same
// wherever it is evaluated (its position, literals, numbers): a name without
// a prefix (or "*") followed only by predicates in brackets, which hold no
// location path ("/" or "//"), no axis ("::"), no parent step (".."), no
// variable ("$"), no prefixed name and no call of id(). Such a step under an
// element selects children of that element only, and what it selects does
// not depend on any other part of the document. False for an expression
// this reader cannot read (a literal or a bracket that is not closed).
bool ReadsOnlyItsOwnChildren(std::u16string_view step);

}  // namespace capsdb
