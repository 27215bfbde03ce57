// Reads a model list and a spec filter from arbitrary bytes. The first byte
// chooses how the rest is used: as packed bytes directly (exercising the
// unpacking), or as raw list bytes that are packed first (exercising the
// field readers behind a valid stream); with its second bit set, the rest is
// a model document instead, whose model ids and clone ids, read in one walk,
// must be what /psd/model and /psd/model[@id=L]/clonemodel select; with its
// third bit set, the rest is an inner data, whose spec filter, read in one
// walk, must list what /innerpsd/item[@name= L]/pickone selects for each item
// of /innerpsd/item[not(@inneritem)].
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/inner_data_filter.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_store.h"
#include "capsdb/xml/xml_selection.h"

namespace {

void CompareModelElements(const std::vector<std::uint8_t>& bytes) {
    using namespace capsdb;
    const std::unique_ptr<PsdDocument> document = PsdDocument::Create(bytes);
    if (!document) return;
    const PsdModelElements models(*document);
    std::vector<std::u16string> ids;
    for (const XmlElement& model : SelectXmlElements(*document, u"/psd/model"))
        ids.push_back(model.GetAttribute(u"id").GetValue());
    if (ids != models.Ids()) __builtin_trap();
    for (const std::u16string& id : ids) {
        std::vector<std::u16string> clones;
        for (const XmlElement& clone : SelectXmlElements(
                 *document, u"/psd/model[@id=" + XPathLiteral(id) + u"]/clonemodel"))
            clones.push_back(clone.GetAttribute(u"id").GetValue());
        if (clones != models.CloneIdsOf(id)) __builtin_trap();
    }
}

void CompareInnerDataFilter(const std::vector<std::uint8_t>& bytes) {
    using namespace capsdb;
    SpecFilterMap filter;
    if (!filter.LoadFromInnerData(bytes)) return;
    const std::unique_ptr<PsdDocument> document = PsdDocument::Create(bytes);
    if (!document) __builtin_trap();
    SpecFilterMap::ItemMap items;
    for (const XmlElement& item :
         SelectXmlElements(*document, u"/innerpsd/item[not(@inneritem)]")) {
        const XmlAttributeValue name = item.GetAttribute(u"name");
        if (!name.HasValue()) continue;
        for (const XmlElement& pickOne : SelectXmlElements(
                 *document,
                 u"/innerpsd/item[@name= " + XPathLiteral(name.GetValue()) + u"]/pickone")) {
            const XmlAttributeValue entry = pickOne.GetAttribute(u"name");
            if (entry.HasValue()) items[name.GetValue()].push_back(entry.GetValue());
        }
    }
    if (items != filter.Items()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 4) != 0) {
        CompareInnerDataFilter(std::vector<std::uint8_t>(data + 1, data + size));
        return 0;
    }
    if ((data[0] & 2) != 0) {
        CompareModelElements(std::vector<std::uint8_t>(data + 1, data + size));
        return 0;
    }
    const bool packRaw = (data[0] & 1) != 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (packRaw) {
        std::vector<std::uint8_t> packed;
        if (bytes.empty() ||
            !capsdb::PackBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &packed)) {
            return 0;
        }
        bytes = std::move(packed);
    }

    const auto rows = capsdb::ReadModelListRows(bytes);
    if (rows) {
        // Every row consumed at least 4 bytes of the unpacked data, except the
        // last one: a count beyond the data is never looped over.
        capsdb::BinaryArchive unpacked;
        if (!unpacked.LoadPacked(bytes)) __builtin_trap();
        if (rows->empty() || rows->size() > unpacked.Data().size() / 4 + 1) __builtin_trap();
    }

    capsdb::SpecFilterMap filter;
    if (filter.LoadPacked(bytes)) {
        std::vector<std::uint8_t> again;
        if (!filter.Serialize(again)) __builtin_trap();
        capsdb::SpecFilterMap readBack;
        if (!readBack.LoadPacked(again) || readBack.Items() != filter.Items()) __builtin_trap();
    }
    return 0;
}
