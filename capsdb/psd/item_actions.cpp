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
#include "capsdb/common/file_operations.h"
#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/conversion_chain_filter.h"
#include "capsdb/model/item_filter.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/psd/package_list_cache.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_element_index.h"
#include "capsdb/psd/psd_keywords.h"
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

std::u16string Text(const XmlElementView& element, std::u16string_view attribute) {
    return PsdElement(element).GetText(attribute);
}

// Reads the records of one kind for the item name: one per entry element of
// that kind, with the conditions its position takes.
template <class Record, class MakeRecord>
std::vector<std::unique_ptr<Record>> ReadEntries(const ActionDocument& document,
                                                 std::u16string_view name, ActionEntryKind kind,
                                                 CapsModel* model, MakeRecord makeRecord) {
    const std::vector<ActionEntryElement> elements = document.Entries(name, kind);
    std::vector<std::unique_ptr<Record>> records;
    records.reserve(elements.size());
    for (const ActionEntryElement& entry : elements) {
        ConditionList conditions;
        for (const XmlElementView& condition : entry.conditions) {
            if (auto read = ReadPsdCondition(PsdElement(condition), model))
                conditions.push_back(std::move(read));
        }
        records.push_back(makeRecord(entry.element, std::move(conditions)));
    }
    return records;
}

// One pass over the item elements for one kind of filter: every item with
// entries of that kind is wrapped in a new filter, which is put in place and
// written to the cache.
template <class Record, class MakeRecord, class CreateFilter>
void WrapItems(const ActionDocument& document, ActionEntryKind kind, CapsModel* model,
               BinaryArchive& cache, MakeRecord makeRecord, CreateFilter createFilter) {
    for (const std::u16string& name : document.ItemNames()) {
        std::vector<std::unique_ptr<Record>> records =
            ReadEntries<Record>(document, name, kind, model, makeRecord);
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

ActionDocument::ActionDocument(std::unique_ptr<XmlDocument> document)
    : XmlDocumentHolder(std::move(document)) {
    if (!document_) return;
    // The entry element being walked; conditions are read under it only.
    ActionEntryElement* entry = nullptr;
    document_->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return view.Is(kRootElement);
        if (depth == 1) {
            if (!view.Is(kItemElement)) return false;
            itemNames_.push_back(Text(view, kNameAttribute));
            items_.emplace_back();
            const XmlAttributeValue name = view.GetAttribute(kNameAttribute);
            if (name.HasValue()) groups_[name.GetValue()].items.push_back(items_.size() - 1);
            return true;
        }
        if (depth == 2) {
            constexpr std::array<std::u16string_view, 3> kKinds = {
                kChainElement, kCorrectionElement, kConversionElement};
            for (std::size_t kind = 0; kind < kKinds.size(); ++kind) {
                if (!view.Is(kKinds[kind])) continue;
                Item& item = items_.back();
                entry = &item.entries[kind].emplace_back(ActionEntryElement{view, {}});
                ++item.reads;
                return true;
            }
            return false;
        }
        if (view.Is(psd::kCondition)) {
            entry->conditions.push_back(view);
            ++items_.back().reads;
        }
        return false;
    });
    for (auto& [name, group] : groups_) {
        for (std::size_t item : group.items) group.reads += items_[item].reads;
    }
}

ActionDocument::~ActionDocument() = default;

const ActionDocument::Group* ActionDocument::FindGroup(std::u16string_view name) const {
    const auto found = groups_.find(name);
    return found != groups_.end() ? &found->second : nullptr;
}

std::vector<ActionEntryElement> ActionDocument::Entries(std::u16string_view name,
                                                        ActionEntryKind kind) const {
    std::vector<ActionEntryElement> selected;
    const Group* group = FindGroup(name);
    if (group == nullptr) return selected;
    const auto kindOf = [kind](const Item& item) -> const std::vector<ActionEntryElement>& {
        return item.entries[static_cast<std::size_t>(kind)];
    };
    for (std::size_t item : group->items) {
        for (const ActionEntryElement& entry : kindOf(items_[item]))
            selected.push_back(ActionEntryElement{entry.element, {}});
    }
    // The n-th entry element of the kind under each item element of the name
    // gives its conditions to the n-th entry of the selection.
    for (std::size_t item : group->items) {
        const std::vector<ActionEntryElement>& entries = kindOf(items_[item]);
        for (std::size_t n = 0; n < entries.size(); ++n) {
            std::vector<XmlElementView>& conditions = selected[n].conditions;
            conditions.insert(conditions.end(), entries[n].conditions.begin(),
                              entries[n].conditions.end());
        }
    }
    return selected;
}

std::size_t ActionDocument::Rereads() const {
    std::size_t reads = 0;
    for (const std::u16string& name : itemNames_) {
        if (const Group* group = FindGroup(name)) reads += group->reads;
    }
    std::size_t once = 0;
    for (const auto& [name, group] : groups_) once += group.reads;
    return reads > once ? reads - once : 0;
}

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
    auto document = std::make_unique<ActionDocument>(std::move(xml));
    if (document->Rereads() > kMaxActionDocumentRereads) {
        return nullptr;
    }
    return document;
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

    WrapItems<ChainEntry>(
        *document, ActionEntryKind::Chain, model, *cache,
        [](const XmlElementView& element, ConditionList conditions) {
            return std::make_unique<ChainEntry>(
                Text(element, kTriggerAttribute), Text(element, kTargetAttribute),
                Text(element, kValueAttribute), std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           ChainEntryList& records) { return CreateChainFilter(name, wrapped, owner, records); });
    WrapItems<CorrectionEntry>(
        *document, ActionEntryKind::Correction, model, *cache,
        [model](const XmlElementView& element, ConditionList conditions) {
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
        *document, ActionEntryKind::Conversion, model, *cache,
        [](const XmlElementView& element, ConditionList conditions) {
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
