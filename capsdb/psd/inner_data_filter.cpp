#include "capsdb/psd/inner_data_filter.h"

#include <exception>
#include <memory>
#include <utility>

#include "capsdb/common/binary_archive.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"

namespace capsdb {

namespace {

// The length of a text in the stored form: its count, its UTF-16 units and
// their terminator.
std::size_t StringFieldLength(std::u16string_view text) { return 4 + 2 * text.size() + 2; }

}  // namespace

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
    const std::unique_ptr<PsdDocument> document = PsdDocument::CreateReadOnly(bytes);
    if (!document) return false;

    // One walk over /innerpsd/item and their "pickone" children. The items
    // without "inneritem" (in no namespace, as [not(@inneritem)] reads it)
    // take the pick-one names of every item whose "name" in no namespace
    // (as [@name=L] compares it) equals their own name (their first "name"
    // in any namespace, as a snapshot of the element reads it).
    struct OwnItem {
        std::u16string name;
        std::size_t group;
    };
    std::vector<OwnItem> ownItems;
    // The pick-one names of the items of each name, in document order.
    std::map<std::u16string, std::size_t, std::less<>> groupOf;
    std::vector<std::vector<std::u16string>> groups;
    const auto groupFor = [&](std::u16string name) {
        const auto [found, added] = groupOf.try_emplace(std::move(name), groups.size());
        if (added) groups.emplace_back();
        return found->second;
    };
    // The pick-one names of the item being walked go to its group, if any.
    std::vector<std::u16string>* pickOnes = nullptr;
    document->GetXmlDocument()->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return view.Is(psd::kInnerPsd);
        if (depth == 1) {
            pickOnes = nullptr;
            if (!view.Is(psd::kItem)) return false;
            const XmlAttributeValue name = PsdElement(view).GetAttribute(psd::kName);
            if (name.HasValue() && !view.GetAttribute(psd::kInnerItem).HasValue())
                ownItems.push_back(OwnItem{name.GetValue(), groupFor(name.GetValue())});
            const XmlAttributeValue key = view.GetAttribute(psd::kName);
            if (!key.HasValue()) return false;
            pickOnes = &groups[groupFor(key.GetValue())];
            return true;
        }
        if (view.Is(psd::kPickOne)) {
            const XmlAttributeValue entryName = PsdElement(view).GetAttribute(psd::kName);
            if (entryName.HasValue()) pickOnes->push_back(entryName.GetValue());
        }
        return false;
    });

    // Same-named items without "inneritem" each take the names of all items
    // of their name, so the map can hold far more than the document; one
    // that would not read back from its stored form fails here.
    std::size_t rawLength = 4;
    std::vector<bool> entered(groups.size(), false);
    for (const OwnItem& item : ownItems) {
        const std::vector<std::u16string>& names = groups[item.group];
        if (names.empty()) continue;
        if (!entered[item.group]) rawLength += StringFieldLength(item.name) + 4;
        entered[item.group] = true;
        for (const std::u16string& name : names) rawLength += StringFieldLength(name);
        if (rawLength > kMaxRawLength) return false;
    }
    ItemMap items;
    for (OwnItem& item : ownItems) {
        const std::vector<std::u16string>& names = groups[item.group];
        if (names.empty()) continue;
        std::vector<std::u16string>& list = items[std::move(item.name)];
        list.insert(list.end(), names.begin(), names.end());
    }
    items_ = std::move(items);
    return true;
}

}  // namespace capsdb
