#pragma once
// Reader of the ".chk" hash documents: a "psdhash" root of version "1.0" whose
// "key" children carry the check values.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "capsdb/xml/xml_document.h"

namespace capsdb {

class PsdHashReader {
public:
    // A reader over the bytes, or null when they do not load as XML.
    static std::unique_ptr<PsdHashReader> Create(std::span<const std::uint8_t> bytes);

    virtual ~PsdHashReader();
    PsdHashReader(const PsdHashReader&) = delete;
    PsdHashReader& operator=(const PsdHashReader&) = delete;

    // Moves the cursor to the next "key" element: right after creation the first
    // "key" child of a "psdhash" root of version "1.0", then the following ones.
    // False when there is none.
    virtual bool NextKey();
    // The named attribute of the cursor element.
    virtual XmlAttributeValue GetAttribute(std::u16string_view name) const;

private:
    explicit PsdHashReader(std::unique_ptr<XmlDocument> document);

    std::unique_ptr<XmlDocument> document_;
};

}  // namespace capsdb
