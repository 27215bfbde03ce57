#include "capsdb/psd/inner_data_filter.h"

#include <exception>
#include <memory>

#include "capsdb/common/binary_archive.h"
#include "capsdb/xml/xml_selection.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/common/xpath_literal.h"

namespace capsdb {

SpecFilterMap::~SpecFilterMap() = default;

std::vector<std::u16string> SpecFilterMap::Lookup(std::u16string_view itemName) const {
    const auto found = items_.find(itemName);
    if (found == items_.end()) return {};
    return found->second;
}

bool SpecFilterMap::Serialize(std::vector<std::uint8_t>& out) const {
    BinaryArchive archive;
    archive.WriteInt32(static_cast<std::int32_t>(items_.size()));
    for (const auto& [name, entries] : items_) {
        archive.WriteString(name);
        archive.WriteInt32(static_cast<std::int32_t>(entries.size()));
        for (const std::u16string& entry : entries) archive.WriteString(entry);
    }
    out = archive.GetPacked();
    return !out.empty();
}

bool SpecFilterMap::LoadPacked(const std::vector<std::uint8_t>& packed) {
    try {
        BinaryArchive archive;
        if (!archive.LoadPacked(packed, kMaxRawLength)) return false;

        ItemMap items;
        std::int32_t itemCount = 0;
        archive.ReadInt32(itemCount);
        for (std::int32_t i = 0; i < itemCount; ++i) {
            const std::uint32_t itemStart = archive.ReadPosition();
            std::u16string name;
            if (archive.HasMoreThan(4)) archive.ReadString(name);
            std::int32_t nameCount = 0;
            archive.ReadInt32(nameCount);
            if (archive.ReadPosition() == itemStart) break;  // past the end of the data
            if (nameCount <= 0) continue;

            std::vector<std::u16string> names;
            for (std::int32_t n = 0; n < nameCount; ++n) {
                const bool readable = archive.HasMoreThan(4);
                std::u16string entry;
                if (readable) archive.ReadString(entry);
                names.push_back(std::move(entry));
                // Every further name would read as the same empty text.
                if (!readable) break;
            }
            items.emplace(std::move(name), std::move(names));
        }
        items_ = std::move(items);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool SpecFilterMap::LoadFromInnerData(const std::vector<std::uint8_t>& bytes) {
    if (bytes.empty()) return false;
    const std::unique_ptr<PsdDocument> document = PsdDocument::Create(bytes);
    if (!document) return false;

    // /innerpsd/item[not(@inneritem)]: the items that complete model items.
    std::u16string itemsPath = u"/";
    itemsPath += psd::kInnerPsd;
    itemsPath += u"/";
    itemsPath += psd::kItem;
    std::u16string ownItemsPath = itemsPath;
    ownItemsPath += u"[not(@";
    ownItemsPath += psd::kInnerItem;
    ownItemsPath += u")]";

    ItemMap items;
    for (const XmlElement& item : SelectXmlElements(*document, ownItemsPath)) {
        const XmlAttributeValue itemName = item.GetAttribute(psd::kName);
        if (!itemName.HasValue()) continue;
        const std::u16string name = itemName.GetValue();
        // /innerpsd/item[@name= '{name}']/pickone: the entries of every item of that name.
        std::u16string path = itemsPath;
        path += u"[@";
        path += psd::kName;
        path += u"= ";
        path += XPathLiteral(name);
        path += u"]/";
        path += psd::kPickOne;
        for (const XmlElement& pickOne : SelectXmlElements(*document, path)) {
            const XmlAttributeValue entryName = pickOne.GetAttribute(psd::kName);
            if (entryName.HasValue()) items[name].push_back(entryName.GetValue());
        }
    }
    items_ = std::move(items);
    return true;
}

}  // namespace capsdb
