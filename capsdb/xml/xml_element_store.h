#pragma once
// A read-only form of a parsed document: its elements in document order with
// their names and attributes, kept in a few flat arrays instead of libxml2's
// tree. Reading a document this way costs a fraction of building and freeing
// the tree, for callers that only walk elements and read attributes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/xml/xml_document.h"

namespace capsdb {

class XmlElementStore {
public:
    // How a parse into a store ended.
    enum class ParseResult {
        Stored,     // the document is in the store
        Malformed,  // the bytes are no well-formed document with a root element
    };

    // One element. Indexes and offsets refer to the store's arrays.
    struct Element {
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::uint32_t firstAttribute;
        std::uint32_t attributeCount;
        std::uint32_t depth;
        std::uint32_t end;  // index just past the element's subtree
        bool inNamespace;
    };
    struct Attribute {
        std::uint32_t nameOffset;
        std::uint32_t nameLength;
        std::uint32_t valueOffset;
        std::uint32_t valueLength;
        bool inNamespace;
    };

    // Arrays of stores that went are kept, up to this many bytes of
    // capacity, for the next parse: a model build parses its documents again
    // and again, and arrays freed to the system would be faulted in anew.
    static constexpr std::size_t kRetainedLimit = 4 * 1024 * 1024;

    XmlElementStore() = default;
    ~XmlElementStore();
    XmlElementStore(const XmlElementStore&) = delete;
    XmlElementStore& operator=(const XmlElementStore&) = delete;

    // Parses the bytes (a leading UTF-8 byte-order mark is skipped) with the
    // options and checks of XmlDocument::LoadFromMemory; on anything but
    // Stored the store is left empty.
    ParseResult Parse(std::span<const std::uint8_t> bytes);

    // Answers, after each element start has been stored, whether the store
    // holds all that its reader wants.
    using Enough = std::function<bool(const XmlElementStore& store)>;
    // Parses as Parse does, but ends the parse once `enough` answers true:
    // the store then holds the document up to that element (with its
    // attributes), the elements still open ending there, and the rest of
    // the text is not read (nor checked to be well-formed).
    ParseResult Parse(std::span<const std::uint8_t> bytes, const Enough& enough);

    // Elements in document order; the first is the root element.
    const std::vector<Element>& Elements() const { return elements_; }
    std::string_view Name(const Element& element) const {
        return Text(element.nameOffset, element.nameLength);
    }
    std::span<const Attribute> Attributes(const Element& element) const {
        return std::span<const Attribute>(attributes_)
            .subspan(element.firstAttribute, element.attributeCount);
    }
    std::string_view Name(const Attribute& attribute) const {
        return Text(attribute.nameOffset, attribute.nameLength);
    }
    std::string_view Value(const Attribute& attribute) const {
        return Text(attribute.valueOffset, attribute.valueLength);
    }

    // True when the element is in no namespace and named `name` (ASCII).
    bool Is(const Element& element, std::u16string_view name) const;
    // A snapshot of the element, as XmlElementView::Copy makes one of a tree's.
    XmlElement Copy(const Element& element) const;

    // The first attribute of the element named `name` (ASCII) within `scope`;
    // null when there is none.
    const Attribute* FindAttribute(const Element& element, std::u16string_view name,
                                   XmlAttributeScope scope) const;

    // Visits the elements as XmlDocument::WalkElements does.
    void WalkElements(const XmlElementVisitor& visit) const;
    // The same from one element of the store, at depth 0, through its subtree.
    void WalkSubtree(const Element& top, const XmlElementVisitor& visit) const;

    // The capacity, in bytes, of the arrays kept for the next parse.
    static std::size_t RetainedBytes();

private:
    friend struct XmlElementStoreBuilder;

    std::string_view Text(std::uint32_t offset, std::uint32_t length) const {
        return std::string_view(text_).substr(offset, length);
    }

    std::string text_;  // every name and value, one after the other
    std::vector<Element> elements_;
    std::vector<Attribute> attributes_;
};

}  // namespace capsdb
