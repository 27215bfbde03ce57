#include "capsdb/psd/item_actions.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/number_text.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/psd/package_list_cache.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_store.h"

namespace capsdb {
namespace {

// Element and attribute names of the action document.
constexpr std::u16string_view kRootElement = u"actionpsd";
constexpr std::u16string_view kItemElement = u"item";
constexpr std::u16string_view kNameAttribute = u"name";
constexpr std::u16string_view kChainElement = u"chain";
constexpr std::u16string_view kCorrectionElement = u"correction";
constexpr std::u16string_view kConversionElement = u"conversionchain";
constexpr std::u16string_view kTriggerAttribute = u"trigger";
constexpr std::u16string_view kTargetAttribute = u"target";
constexpr std::u16string_view kValueAttribute = u"value";
constexpr std::u16string_view kTypeAttribute = u"type";

void ReadStringField(BinaryArchive& archive, std::u16string& field) {
    if (archive.HasMoreThan(4)) {
        archive.ReadString(field);
    }
}

std::u16string Text(const XmlElement& element, std::u16string_view attribute) {
    return element.GetAttribute(attribute).GetValue();
}

// Reads the records of one kind under the item path: one per element of
// that kind, with the conditions under the n-th element of the kind.
template <class Record, class MakeRecord>
std::vector<std::unique_ptr<Record>> ReadEntries(const ActionDocument& document,
                                                 const std::u16string& itemPath,
                                                 std::u16string_view kind, CapsModel* model,
                                                 MakeRecord makeRecord) {
    std::u16string kindPath = itemPath;
    kindPath += u'/';
    kindPath += kind;
    const std::vector<XmlElement> elements = SelectXmlElements(document, kindPath);
    std::vector<std::unique_ptr<Record>> records;
    records.reserve(elements.size());
    std::u16string position = u"1";
    for (const XmlElement& element : elements) {
        std::u16string entryPath = kindPath;
        entryPath += u'[';
        entryPath += position;
        entryPath += u']';
        ConditionList conditions;
        ReadPsdConditions(conditions, document, entryPath, model);
        records.push_back(makeRecord(element, std::move(conditions)));
        position = IncrementDecimalString(position);
    }
    return records;
}

// One pass over the item elements for one kind of filter: every item with
// entries of that kind is wrapped in a new filter, which is put in place and
// written to the cache.
template <class Record, class MakeRecord, class CreateFilter>
void WrapItems(const ActionDocument& document, const std::vector<XmlElement>& items,
               std::u16string_view kind, CapsModel* model, BinaryArchive& cache,
               MakeRecord makeRecord, CreateFilter createFilter) {
    for (const XmlElement& item : items) {
        const std::u16string name = Text(item, kNameAttribute);
        std::u16string itemPath = u"/";
        itemPath += kRootElement;
        itemPath += u'/';
        itemPath += kItemElement;
        itemPath += u"[@";
        itemPath += kNameAttribute;
        itemPath += u'=';
        itemPath += XPathLiteral(name);
        itemPath += u']';
        std::vector<std::unique_ptr<Record>> records =
            ReadEntries<Record>(document, itemPath, kind, model, makeRecord);
        if (records.empty()) {
            continue;
        }
        CapsItem* wrapped = model ? model->FindItem(name) : nullptr;
        auto filter = createFilter(name, wrapped, model, records);
        if (!filter) {
            continue;  // the records go with `records`
        }
        CapsItem* placed = filter.get();
        model->ReplaceItem(std::move(filter));
        placed->Serialize(cache);
    }
}

}  // namespace

ActionDocument::~ActionDocument() = default;

std::u16string PackagePathOfModule() { return ModulePackagePath(); }

std::unique_ptr<ActionDocument> OpenActionDocument(ZipArchiveReader& package) {
    std::vector<std::uint8_t> bytes;
    package.ReadEntry(kActionDocumentMember, bytes);
    if (bytes.empty()) {
        return nullptr;
    }
    auto xml = std::make_unique<XmlDocument>();
    if (!xml->LoadFromMemory(std::span<const std::uint8_t>(bytes.data(), bytes.size()))) {
        return nullptr;
    }
    return std::make_unique<ActionDocument>(std::move(xml));
}

bool ReadCachedActions(const HostServices* hostServices, CapsModel* model,
                       std::u16string& packageStamp, const HostStorage& storage,
                       const std::u16string& modelName) {
    BinaryArchive archive;
    const std::u16string packagePath = PackagePathOfModule();
    GetFileWriteStamp(packagePath.c_str(), packageStamp);
    if (!archive.LoadFromStorage(storage, kActionCacheValueName, kMaxActionCacheRawLength)) {
        return false;
    }
    std::u16string cachedModel;
    ReadStringField(archive, cachedModel);
    if (cachedModel != modelName) {
        return false;
    }
    std::u16string cachedStamp;
    ReadStringField(archive, cachedStamp);
    if (cachedStamp != packageStamp) {
        return false;
    }

    bool placed = false;
    try {
        std::u16string tag;
        while (archive.HasMoreThan(4)) {
            tag.clear();
            if (!archive.ReadString(tag)) {
                break;
            }
            std::unique_ptr<CapsItem> filter;
            if (tag == kChainFilterTag) {
                filter = ReadChainFilter(archive, model, hostServices);
            } else if (tag == kCorrectionFilterTag) {
                filter = ReadCorrectionFilter(archive, model, hostServices);
            } else if (tag == kConversionChainFilterTag) {
                filter = ReadConversionChainFilter(archive, model, hostServices);
            } else {
                continue;
            }
            if (filter) {
                model->ReplaceItem(std::move(filter));
                placed = true;
            }
        }
    } catch (...) {
        // The filters placed so far stay. When none was placed the document
        // is read again, so that a damaged value is replaced.
        return placed;
    }
    return placed;
}

bool ParseActions(CapsModel* model, const std::u16string& packageStamp, const HostStorage& storage,
                  const std::u16string& modelName) {
    const std::u16string packagePath = PackagePathOfModule();
    // A package file seen before without a usable document is not opened
    // again while it is the same file.
    const std::optional<platform::FileIdentity> identity = platform::GetFileIdentity(packagePath);
    if (identity && IsKnownWithoutActionDocument(packagePath, *identity)) {
        return false;
    }
    std::unique_ptr<ZipArchiveReader> package = ZipArchiveReader::Create(packagePath);
    if (!package) {
        return false;
    }
    std::unique_ptr<ActionDocument> document = OpenActionDocument(*package);
    if (!document) {
        // Noted only for a file that had settled before it was read and is
        // still the same file (a rewrite within one tick of the file clock
        // keeps the identity).
        if (identity && platform::IsSettled(*identity, kPackageSettleSeconds) &&
            platform::GetFileIdentity(packagePath) == identity) {
            NoteWithoutActionDocument(packagePath, *identity);
        }
        return false;
    }

    std::unique_ptr<BinaryArchive> cache = BinaryArchive::Create();
    cache->WriteString(modelName);
    cache->WriteString(packageStamp);

    std::u16string itemsPath = u"/";
    itemsPath += kRootElement;
    itemsPath += u'/';
    itemsPath += kItemElement;
    const std::vector<XmlElement> items = SelectXmlElements(*document, itemsPath);

    WrapItems<ChainEntry>(
        *document, items, kChainElement, model, *cache,
        [](const XmlElement& element, ConditionList conditions) {
            return std::make_unique<ChainEntry>(
                Text(element, kTriggerAttribute), Text(element, kTargetAttribute),
                Text(element, kValueAttribute), std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           ChainEntryList& records) { return CreateChainFilter(name, wrapped, owner, records); });
    WrapItems<CorrectionEntry>(
        *document, items, kCorrectionElement, model, *cache,
        [model](const XmlElement& element, ConditionList conditions) {
            // The value is always present; an absent attribute gives an empty
            // value.
            return std::make_unique<CorrectionEntry>(
                model, XmlAttributeValue(Text(element, kValueAttribute)), std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           CorrectionList& records) {
            return CreateCorrectionFilter(name, wrapped, owner, records);
        });
    WrapItems<ConversionStep>(
        *document, items, kConversionElement, model, *cache,
        [](const XmlElement& element, ConditionList conditions) {
            return std::make_unique<ConversionStep>(Text(element, kTargetAttribute),
                                                    Text(element, kTypeAttribute),
                                                    std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           ConversionStepList& records) {
            return CreateConversionChainFilter(name, wrapped, owner, records);
        });

    cache->SaveToStorage(storage, kActionCacheValueName);
    return true;
}

bool LoadItemActions(const HostServices* hostServices, CapsModel* model, const HostStorage& storage,
                     const std::u16string& modelName) {
    std::u16string packageStamp;
    if (ReadCachedActions(hostServices, model, packageStamp, storage, modelName)) {
        return true;
    }
    return ParseActions(model, packageStamp, storage, modelName);
}

}  // namespace capsdb
