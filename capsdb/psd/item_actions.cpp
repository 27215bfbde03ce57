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
#include "capsdb/common/number_text.h"
#include "capsdb/common/xpath_literal.h"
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

// The attribute of a selected element; empty when absent.
std::u16string Text(const XmlElement& element, std::u16string_view attribute) {
    return element.GetAttribute(attribute).GetValue();
}

constexpr std::array<std::u16string_view, 3> kKindElements = {kChainElement, kCorrectionElement,
                                                               kConversionElement};

std::u16string_view KindElement(ActionEntryKind kind) {
    return kKindElements[static_cast<std::size_t>(kind)];
}

// Reads the records of one kind under the item path: one per element that
// item path + "/" + K selects, the n-th with the conditions under what
// item path + "/" + K + "[n]" selects.
template <class Record, class MakeRecord>
std::vector<std::unique_ptr<Record>> ReadEntries(const ActionDocument& document,
                                                 std::u16string_view itemPath,
                                                 ActionEntryKind kind, CapsModel* model,
                                                 MakeRecord makeRecord) {
    const std::u16string entriesPath = ActionEntriesPath(itemPath, kind);
    const std::vector<XmlElement> elements = SelectXmlElements(document, entriesPath);
    std::vector<std::unique_ptr<Record>> records;
    records.reserve(elements.size());
    std::u16string n = u"1";
    for (const XmlElement& element : elements) {
        ConditionList conditions;
        ReadPsdConditions(conditions, document, ActionEntryPath(entriesPath, n), model);
        records.push_back(makeRecord(element, std::move(conditions)));
        n = IncrementDecimalString(n);
    }
    return records;
}

// One pass over the item elements for one kind of filter: every item with
// entries of that kind is wrapped in a new filter, which is put in place and
// written to the cache.
template <class Record, class MakeRecord, class CreateFilter>
void WrapItems(const ActionDocument& document, const std::vector<XmlElement>& items,
               ActionEntryKind kind, CapsModel* model, BinaryArchive& cache,
               MakeRecord makeRecord, CreateFilter createFilter) {
    for (const XmlElement& item : items) {
        const std::u16string name = Text(item, kNameAttribute);
        std::vector<std::unique_ptr<Record>> records =
            ReadEntries<Record>(document, ActionItemPath(name), kind, model, makeRecord);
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

// Snapshots of elements read in place, as libxml2's selection gives them.
template <class Views, class ViewOf>
std::vector<XmlElement> Copies(const Views& views, ViewOf viewOf) {
    std::vector<XmlElement> copies;
    copies.reserve(views.size());
    for (const auto& view : views) copies.push_back(viewOf(view).Copy());
    return copies;
}

}  // namespace

std::u16string ActionItemPath(std::u16string_view name) {
    std::u16string path = kActionItemsPath;
    path += u"[@";
    path += kNameAttribute;
    path += u'=';
    path += XPathLiteral(name);
    path += u']';
    return path;
}

std::u16string ActionEntriesPath(std::u16string_view itemPath, ActionEntryKind kind) {
    std::u16string path(itemPath);
    path += u'/';
    path += KindElement(kind);
    return path;
}

std::u16string ActionEntryPath(std::u16string_view entriesPath, std::u16string_view position) {
    std::u16string path(entriesPath);
    path += u'[';
    path += position;
    path += u']';
    return path;
}

ActionDocument::ActionDocument(std::unique_ptr<XmlDocument> document)
    : XmlDocumentHolder(std::move(document)) {
    if (!document_) return;
    // The entry element being walked; conditions are read under it only.
    ActionEntryElement* entry = nullptr;
    document_->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return view.Is(kRootElement);
        if (depth == 1) {
            if (!view.Is(kItemElement)) return false;
            items_.push_back(Item{view, Text(view, kNameAttribute), {}, 0});
            const XmlAttributeValue name = view.GetAttribute(kNameAttribute);
            if (name.HasValue()) groups_[name.GetValue()].items.push_back(items_.size() - 1);
            return true;
        }
        if (depth == 2) {
            for (std::size_t kind = 0; kind < kKindElements.size(); ++kind) {
                if (!view.Is(kKindElements[kind])) continue;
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
        for (std::size_t item : group.items) {
            group.reads += items_[item].reads;
            for (std::size_t kind = 0; kind < kKindElements.size(); ++kind)
                group.entries[kind] += items_[item].entries[kind].size();
        }
    }
}

ActionDocument::~ActionDocument() = default;

const ActionDocument::Group* ActionDocument::FindGroup(std::u16string_view name) const {
    const auto found = groups_.find(name);
    return found != groups_.end() ? &found->second : nullptr;
}

std::optional<std::vector<XmlElement>> ActionDocument::SelectIndexed(
    std::u16string_view xpath) const {
    XPathReader reader(xpath);
    if (!reader.SkipSteps({kRootElement, kItemElement})) return std::nullopt;
    if (reader.AtEnd()) return Copies(items_, [](const Item& item) { return item.element; });
    std::u16string name;
    if (!reader.SkipPredicate(kNameAttribute, name)) return std::nullopt;
    std::size_t kind = 0;
    while (kind < kKindElements.size() && !reader.SkipSteps({kKindElements[kind]})) ++kind;
    if (kind == kKindElements.size()) return std::nullopt;
    const Group* group = FindGroup(name);
    const auto entriesOf = [this, kind](std::size_t item) -> auto& {
        return items_[item].entries[kind];
    };
    std::vector<XmlElement> selected;
    if (reader.AtEnd()) {
        if (group == nullptr) return selected;
        selected.reserve(group->entries[kind]);
        for (std::size_t item : group->items) {
            for (const ActionEntryElement& entry : entriesOf(item))
                selected.push_back(entry.element.Copy());
        }
        return selected;
    }
    std::size_t position = 0;
    if (!reader.SkipPosition(position) || !reader.SkipSteps({psd::kCondition}) || !reader.AtEnd())
        return std::nullopt;
    if (group == nullptr) return selected;
    // The position-th entry element of the kind under each item element of
    // the name, in document order.
    for (std::size_t item : group->items) {
        const std::vector<ActionEntryElement>& entries = entriesOf(item);
        if (position > entries.size()) continue;
        const std::vector<XmlElementView>& conditions = entries[position - 1].conditions;
        for (const XmlElementView& condition : conditions) selected.push_back(condition.Copy());
    }
    return selected;
}

std::size_t ActionDocument::Rereads() const {
    std::size_t reads = 0;
    for (const Item& item : items_) {
        if (const Group* group = FindGroup(item.name)) reads += group->reads;
    }
    std::size_t once = 0;
    for (const auto& [name, group] : groups_) once += group.reads;
    return reads > once ? reads - once : 0;
}

std::size_t ActionDocument::PathUnits() const {
    // Beyond the item path: "/" + the kind's name, and for an entry path
    // "[" + up to ten digits + "]" + "/condition".
    constexpr std::size_t kEntryExtra = 2 + 10 + 1 + psd::kCondition.size();
    std::size_t units = 0;
    for (const Item& item : items_) {
        const std::size_t itemPath = ActionItemPath(item.name).size();
        const Group* group = FindGroup(item.name);
        for (std::size_t kind = 0; kind < kKindElements.size(); ++kind) {
            const std::size_t entriesPath = itemPath + 1 + kKindElements[kind].size();
            const std::size_t entries = group != nullptr ? group->entries[kind] : 0;
            units += entriesPath + entries * (entriesPath + kEntryExtra);
        }
    }
    return units;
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
    if (document->Rereads() > kMaxActionDocumentRereads ||
        document->PathUnits() > kMaxActionDocumentPathUnits) {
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

    const std::vector<XmlElement> items = SelectXmlElements(*document, kActionItemsPath);

    WrapItems<ChainEntry>(
        *document, items, ActionEntryKind::Chain, model, *cache,
        [](const XmlElement& element, ConditionList conditions) {
            return std::make_unique<ChainEntry>(
                Text(element, kTriggerAttribute), Text(element, kTargetAttribute),
                Text(element, kValueAttribute), std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           ChainEntryList& records) { return CreateChainFilter(name, wrapped, owner, records); });
    WrapItems<CorrectionEntry>(
        *document, items, ActionEntryKind::Correction, model, *cache,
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
        *document, items, ActionEntryKind::Conversion, model, *cache,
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
