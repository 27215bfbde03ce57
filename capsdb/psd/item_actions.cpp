#include "capsdb/psd/item_actions.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/common/binary_archive.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/file_operations.h"
#include "capsdb/common/number_text.h"
#include "capsdb/common/xpath_literal.h"
#include "capsdb/xml/xml_parser_input.h"
#include "capsdb/xml/xml_path_shape.h"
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

// The attribute in any namespace, as a snapshot of the element reads it;
// empty when absent.
std::u16string Text(const PsdElement& element, std::u16string_view attribute) {
    return element.GetText(attribute);
}
std::u16string Text(const XmlElementView& element, std::u16string_view attribute) {
    return Text(PsdElement(element), attribute);
}

constexpr std::array<std::u16string_view, 3> kKindElements = {kChainElement, kCorrectionElement,
                                                               kConversionElement};

std::u16string_view KindElement(ActionEntryKind kind) {
    return kKindElements[static_cast<std::size_t>(kind)];
}

// Reads the records of one kind of the item elements of the name: one per
// entry element that item path + "/" + K selects, the n-th with the
// conditions under what item path + "/" + K + "[n]" selects.
template <class Record, class MakeRecord>
std::vector<std::unique_ptr<Record>> ReadEntries(const ActionDocument& document,
                                                 std::u16string_view name, ActionEntryKind kind,
                                                 CapsModel* model, MakeRecord makeRecord) {
    std::vector<std::unique_ptr<Record>> records;
    document.VisitEntries(name, kind,
                          [&](const XmlElementView& entry,
                              const std::vector<XmlElementView>& conditionElements) {
                              ConditionList conditions;
                              for (const XmlElementView& element : conditionElements) {
                                  if (auto condition = ReadPsdCondition(PsdElement(element), model))
                                      conditions.push_back(std::move(condition));
                              }
                              records.push_back(makeRecord(PsdElement(entry), std::move(conditions)));
                          });
    return records;
}

// One pass over the item elements for one kind of filter: every item with
// entries of that kind is wrapped in a new filter, which is put in place and
// written to the cache.
template <class Record, class MakeRecord, class CreateFilter>
void WrapItems(const ActionDocument& document, ActionEntryKind kind, CapsModel* model,
               BinaryArchive& cache, MakeRecord makeRecord, CreateFilter createFilter) {
    for (std::size_t item = 0; item < document.ItemCount(); ++item) {
        const std::u16string& name = document.ItemName(item);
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

// The attributes that the records of each kind read.
constexpr std::array<std::array<std::u16string_view, 3>, 3> kKindAttributes = {{
    {kTriggerAttribute, kTargetAttribute, kValueAttribute},
    {kValueAttribute},
    {kTargetAttribute, kTypeAttribute},
}};

// The bytes of the element's attributes that a reader reads, in the
// document's UTF-8 text.
template <std::size_t N>
std::size_t AttributeBytes(const XmlElementView& element,
                           const std::array<std::u16string_view, N>& attributes) {
    const PsdElement psdElement(element);
    std::string scratch;
    std::string_view text;
    std::size_t bytes = 0;
    for (std::u16string_view attribute : attributes) {
        if (!attribute.empty() && psdElement.ViewAttributeText(attribute, scratch, text))
            bytes += text.size();
    }
    return bytes;
}

std::vector<XmlElement> Copies(const std::vector<XmlElementView>& views) {
    std::vector<XmlElement> copies;
    copies.reserve(views.size());
    for (const XmlElementView& view : views) copies.push_back(view.Copy());
    return copies;
}

// Conditions of a filter's records, and the records themselves.
template <class Records>
std::size_t RecordsAndConditions(const Records& records) {
    std::size_t count = records.size();
    for (const auto& record : records) count += record->GetConditions().size();
    return count;
}

// The filters of a cached value, read before any of them is placed and
// checked against what a document within its bounds could give (see
// item_actions.h). A filter held here wraps nothing: the item it will wrap
// is the one the model holds under its name when it is placed, as when it is
// placed right after it is read, for placing changes no name the model
// holds.
class CachedFilters {
public:
    // Takes a filter just read, which wraps the model's item of its name.
    // False when it takes the value past the bounds.
    bool Add(ActionEntryKind kind, std::unique_ptr<ItemFilter> filter, std::size_t records) {
        const CapsItem* item = filter->GetInnerItem();
        filter->SetInnerItem(nullptr);
        std::size_t& ofKind = perItem_[item][static_cast<std::size_t>(kind)];
        if (++ofKind > kMaxActionFiltersPerItem) return false;
        if (ofKind > 1) {
            beyondFirst_ += std::max<std::size_t>(records, 1);
            if (beyondFirst_ > kMaxActionDocumentRereads) return false;
        }
        filters_.push_back(std::move(filter));
        return true;
    }

    // Puts the filters in place in the order they were read; true when
    // there was any.
    bool Place(CapsModel& model) {
        for (std::unique_ptr<ItemFilter>& filter : filters_) {
            filter->SetInnerItem(model.FindItem(filter->GetOwnName()));
            model.ReplaceItem(std::move(filter));
        }
        return !filters_.empty();
    }

private:
    std::vector<std::unique_ptr<ItemFilter>> filters_;
    std::unordered_map<const CapsItem*, std::array<std::size_t, 3>> perItem_;
    std::size_t beyondFirst_ = 0;
};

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
    // The kind of the entry element being walked; conditions are read under
    // it only.
    std::size_t entryKind = 0;
    // The group of each item, by name in no namespace; positions in items_.
    std::vector<std::pair<Group*, std::size_t>> grouped;
    document_->WalkElements([&](std::size_t depth, const XmlElementView& view) {
        if (depth == 0) return view.Is(kRootElement);
        if (depth == 1) {
            if (!view.Is(kItemElement)) return false;
            Item& item = items_.emplace_back(Item{view, Text(view, kNameAttribute)});
            for (std::size_t kind = 0; kind < kKinds; ++kind)
                item.firstEntry[kind] = static_cast<std::uint32_t>(entries_[kind].size());
            const XmlAttributeValue name = view.GetAttribute(kNameAttribute);
            if (name.HasValue()) grouped.emplace_back(&groups_[name.GetValue()], items_.size() - 1);
            return true;
        }
        Item& item = items_.back();
        if (depth == 2) {
            for (std::size_t kind = 0; kind < kKinds; ++kind) {
                if (!view.Is(kKindElements[kind])) continue;
                entries_[kind].push_back(
                    Entry{view, static_cast<std::uint32_t>(conditions_.size()), 0});
                ++item.entries[kind];
                ++item.reads;
                item.readBytes += AttributeBytes(view, kKindAttributes[kind]);
                entryKind = kind;
                return true;
            }
            return false;
        }
        if (view.Is(psd::kCondition)) {
            conditions_.push_back(view);
            ++entries_[entryKind].back().conditions;
            ++item.reads;
            item.readBytes += AttributeBytes(view, std::array{psd::kExpression});
        }
        return false;
    });
    // Each group's entries by position, in document order within a
    // position: a counting sort over its items' entries.
    for (const auto& [group, position] : grouped) {
        const Item& item = items_[position];
        group->reads += item.reads;
        group->readBytes += item.readBytes;
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            if (item.entries[kind] == 0) continue;
            group->entries[kind] += item.entries[kind];
            group->withEntries[kind].push_back(static_cast<std::uint32_t>(position));
            std::vector<std::uint32_t>& starts = group->positionStart[kind];
            if (starts.size() < item.entries[kind] + 1) starts.resize(item.entries[kind] + 1, 0);
            for (std::size_t n = 1; n <= item.entries[kind]; ++n) ++starts[n];
        }
    }
    for (auto& [name, group] : groups_) {
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            std::vector<std::uint32_t>& starts = group.positionStart[kind];
            for (std::size_t n = 1; n < starts.size(); ++n) starts[n] += starts[n - 1];
            std::vector<std::uint32_t> next(starts.begin(), starts.end());
            std::vector<std::uint32_t>& byPosition = group.byPosition[kind];
            byPosition.resize(group.entries[kind]);
            for (std::uint32_t position : group.withEntries[kind]) {
                const Item& item = items_[position];
                for (std::uint32_t n = 0; n < item.entries[kind]; ++n)
                    byPosition[next[n]++] = item.firstEntry[kind] + n;
            }
        }
    }
}

ActionDocument::~ActionDocument() = default;

const ActionDocument::Group* ActionDocument::FindGroup(std::u16string_view name) const {
    const auto found = groups_.find(name);
    return found != groups_.end() ? &found->second : nullptr;
}

void ActionDocument::ConditionsAt(const Group& group, std::size_t kind, std::size_t position,
                                  std::vector<XmlElementView>& out) const {
    const std::vector<std::uint32_t>& starts = group.positionStart[kind];
    if (position == 0 || position >= starts.size()) return;
    for (std::uint32_t i = starts[position - 1]; i < starts[position]; ++i) {
        const Entry& entry = entries_[kind][group.byPosition[kind][i]];
        out.insert(out.end(), conditions_.begin() + entry.firstCondition,
                   conditions_.begin() + entry.firstCondition + entry.conditions);
    }
}

void ActionDocument::VisitEntries(std::u16string_view name, ActionEntryKind entryKind,
                                  const EntryVisitor& visit) const {
    const Group* group = FindGroup(name);
    if (group == nullptr) return;
    const std::size_t kind = static_cast<std::size_t>(entryKind);
    std::vector<XmlElementView> conditions;
    std::size_t position = 0;
    for (std::uint32_t itemPosition : group->withEntries[kind]) {
        const Item& item = items_[itemPosition];
        for (std::uint32_t n = 0; n < item.entries[kind]; ++n) {
            conditions.clear();
            ConditionsAt(*group, kind, ++position, conditions);
            visit(entries_[kind][item.firstEntry[kind] + n].element, conditions);
        }
    }
}

std::optional<std::vector<XmlElement>> ActionDocument::SelectIndexed(
    std::u16string_view xpath) const {
    std::optional<XmlPathShape> path = XmlPathShape::Read(xpath);
    if (!path || !path->SkipSteps({kRootElement})) return std::nullopt;
    if (path->SkipSteps({kItemElement})) {
        if (!path->AtEnd()) return std::nullopt;
        std::vector<XmlElement> items;
        items.reserve(items_.size());
        for (const Item& item : items_) items.push_back(item.element.Copy());
        return items;
    }
    std::u16string name;
    if (!path->SkipKeyedStep(kItemElement, kNameAttribute, name)) return std::nullopt;
    // The entries of a kind, or the conditions of the entries at a position.
    std::size_t kind = 0;
    std::size_t position = 0;
    bool positioned = false;
    for (; kind < kKinds; ++kind) {
        if (path->SkipSteps({kKindElements[kind]})) break;
        positioned = path->SkipPositionedStep(kKindElements[kind], position);
        if (positioned) break;
    }
    if (kind == kKinds) return std::nullopt;
    std::vector<XmlElementView> selected;
    if (!positioned) {
        if (!path->AtEnd()) return std::nullopt;
        VisitEntries(name, static_cast<ActionEntryKind>(kind),
                     [&selected](const XmlElementView& entry, const std::vector<XmlElementView>&) {
                         selected.push_back(entry);
                     });
        return Copies(selected);
    }
    if (!path->SkipSteps({psd::kCondition}) || !path->AtEnd()) return std::nullopt;
    if (const Group* group = FindGroup(name)) ConditionsAt(*group, kind, position, selected);
    return Copies(selected);
}

template <class Amount>
std::size_t ActionDocument::ReadAgain(Amount amount) const {
    // The first item element that reads a group's entries reads them once;
    // every further one reads them again. A group that no item element
    // reads (its elements' first "name" is another, in a namespace) is read
    // by none, and takes nothing off the others.
    std::unordered_set<const Group*> read;
    std::size_t again = 0;
    for (const Item& item : items_) {
        const Group* group = FindGroup(item.name);
        if (group != nullptr && !read.insert(group).second) again += amount(*group);
    }
    return again;
}

std::size_t ActionDocument::Rereads() const {
    return ReadAgain([](const Group& group) { return group.reads; });
}

std::size_t ActionDocument::RereadBytes() const {
    return ReadAgain([](const Group& group) { return group.readBytes; });
}

std::size_t ActionDocument::FiltersPerItem() const {
    // Filters of each kind by group, counted in one pass over the items.
    std::map<const Group*, std::array<std::size_t, kKinds>> filters;
    std::size_t most = 0;
    for (const Item& item : items_) {
        const Group* group = FindGroup(item.name);
        if (group == nullptr) continue;
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            if (group->entries[kind] != 0) most = std::max(most, ++filters[group][kind]);
        }
    }
    return most;
}

std::size_t ActionDocument::PathUnits() const {
    // Beyond the item path: "/" + the kind's name, and for an entry path
    // "[" + up to ten digits + "]" + "/condition".
    constexpr std::size_t kEntryExtra = 2 + 10 + 1 + psd::kCondition.size();
    std::size_t units = 0;
    for (const Item& item : items_) {
        const std::size_t itemPath = ActionItemPath(item.name).size();
        const Group* group = FindGroup(item.name);
        for (std::size_t kind = 0; kind < kKinds; ++kind) {
            const std::size_t entriesPath = itemPath + 1 + kKindElements[kind].size();
            const std::size_t entries = group != nullptr ? group->entries[kind] : 0;
            units += entriesPath + entries * (entriesPath + kEntryExtra);
        }
    }
    return units;
}

std::u16string PackagePathOfModule() { return ModulePackagePath(); }

std::unique_ptr<ActionDocument> OpenActionDocument(ZipArchiveReader& package) {
    const std::vector<std::uint8_t>* read =
        package.ReadEntryBuffered(kActionDocumentMember, kMaxXmlInputBytes);
    if (read == nullptr || read->empty()) return nullptr;
    const std::vector<std::uint8_t>& bytes = *read;
    // Read-only: the passes read elements and attributes only, through the
    // index, and a tree would take several times the memory of the entries.
    auto xml = XmlDocument::CreateReadOnlyFromMemory(
        std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    if (!xml) {
        return nullptr;
    }
    auto document = std::make_unique<ActionDocument>(std::move(xml));
    if (document->Rereads() > kMaxActionDocumentRereads ||
        document->RereadBytes() > kMaxActionDocumentRereadBytes ||
        document->FiltersPerItem() > kMaxActionFiltersPerItem ||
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

    CachedFilters filters;
    try {
        std::u16string tag;
        while (archive.HasMoreThan(4)) {
            tag.clear();
            if (!archive.ReadString(tag)) {
                break;
            }
            bool within = true;
            if (tag == kChainFilterTag) {
                if (auto filter = ReadChainFilter(archive, model, hostServices)) {
                    const std::size_t records = RecordsAndConditions(filter->GetEntries());
                    within = filters.Add(ActionEntryKind::Chain, std::move(filter), records);
                }
            } else if (tag == kCorrectionFilterTag) {
                if (auto filter = ReadCorrectionFilter(archive, model, hostServices)) {
                    const std::size_t records = RecordsAndConditions(filter->GetCorrections());
                    within = filters.Add(ActionEntryKind::Correction, std::move(filter), records);
                }
            } else if (tag == kConversionChainFilterTag) {
                if (auto filter = ReadConversionChainFilter(archive, model, hostServices)) {
                    const std::size_t records = RecordsAndConditions(filter->GetSteps());
                    within = filters.Add(ActionEntryKind::Conversion, std::move(filter), records);
                }
            }
            // A filter whose item the model lacks, or an unknown tag, is
            // passed over. A value past the bounds is refused whole, as a
            // damaged one is: nothing of it is placed, and the document is
            // read again.
            if (!within) {
                return false;
            }
        }
    } catch (...) {
        // The reading ends here; the filters read before stay. When none was
        // read the document is read again, so that a damaged value is
        // replaced.
    }
    return model != nullptr && filters.Place(*model);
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
    const std::size_t refusalsBefore = CreationBudget::RefusalsCurrent();
    std::unique_ptr<ActionDocument> document = OpenActionDocument(*package);
    if (!document) {
        // Noted only for a file that had settled before it was read and is
        // still the same file (a rewrite within one tick of the file clock
        // keeps the identity), and only when the creation's budget refused
        // nothing while it was read: a document that this creation could not
        // afford may well be read by the next.
        if (identity && CreationBudget::RefusalsCurrent() == refusalsBefore &&
            platform::IsSettled(*identity, kPackageSettleSeconds) &&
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
        [](const PsdElement& element, ConditionList conditions) {
            return std::make_unique<ChainEntry>(
                Text(element, kTriggerAttribute), Text(element, kTargetAttribute),
                Text(element, kValueAttribute), std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           ChainEntryList& records) { return CreateChainFilter(name, wrapped, owner, records); });
    WrapItems<CorrectionEntry>(
        *document, ActionEntryKind::Correction, model, *cache,
        [model](const PsdElement& element, ConditionList conditions) {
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
        [](const PsdElement& element, ConditionList conditions) {
            return std::make_unique<ConversionStep>(Text(element, kTargetAttribute),
                                                    Text(element, kTypeAttribute),
                                                    std::move(conditions));
        },
        [](const std::u16string& name, CapsItem* wrapped, CapsModel* owner,
           ConversionStepList& records) {
            return CreateConversionChainFilter(name, wrapped, owner, records);
        });

    // The cache serves later creations, so it holds only filters made when
    // the creation's budget refused nothing: a model or package cut short by
    // it lacks items, and so filters, that a whole budget gives. The model
    // keeps the filters made.
    if (CreationBudget::RefusalsCurrent() == 0) {
        cache->SaveToStorage(storage, kActionCacheValueName);
    }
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
