#include "capsdb/psd/psd_loader.h"

#include <limits>
#include <stdexcept>

#include "capsdb/custom/support_features.h"
#include "capsdb/custom/xml_selection.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"
#include "capsdb/model/value_macros.h"
#include "capsdb/psd/psd_conditions.h"
#include "capsdb/psd/psd_document.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/xpath_literal.h"

namespace capsdb {

namespace {

constexpr std::u16string_view kPsdVersionItem = u"psdversion";

bool IsNumberBlank(char16_t unit) {
    return unit == u' ' || (unit >= u'\t' && unit <= u'\r');
}

const std::vector<const PsdNode*>& NoNodes() {
    static const std::vector<const PsdNode*> empty;
    return empty;
}

const PsdNodeGroup& NoGroup() {
    static const PsdNodeGroup empty;
    return empty;
}

std::u16string Join(std::u16string_view a, std::u16string_view b) {
    std::u16string path(a);
    path += u"/";
    path += b;
    return path;
}

// /psd/model[@id= '{model id}']/item, with the id quoted as a literal.
std::u16string ModelItemsPath(std::u16string_view modelId) {
    std::u16string path = u"/";
    path += psd::kPsd;
    path += u"/";
    path += psd::kModel;
    path += u"[@";
    path += psd::kId;
    path += u"= ";
    path += XPathLiteral(modelId);
    path += u"]/";
    path += psd::kItem;
    return path;
}

std::u16string InnerItemsPath() { return Join(Join(u"", psd::kInnerPsd), psd::kItem); }

}  // namespace

// ---- Attribute readings -----------------------------------------------------

std::int32_t ParsePsdNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsNumberBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The magnitude stops growing once it is beyond every 32-bit value, so
    // any number of digits saturates without overflow.
    constexpr std::int64_t kCeiling = std::int64_t{1} << 32;
    std::int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        if (magnitude < kCeiling) magnitude = magnitude * 10 + (text[i] - u'0');
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::u16string ReadPsdText(const XmlElement& element, std::u16string_view name) {
    return element.GetAttribute(name).GetValue();
}

bool ReadPsdFlag(const XmlElement& element, std::u16string_view name) {
    const XmlAttributeValue value = element.GetAttribute(name);
    return value.HasValue() && value.GetValue() == psd::kYes;
}

std::int32_t ReadPsdNumber(const XmlElement& element, std::u16string_view name) {
    return ParsePsdNumber(element.GetAttribute(name).GetValue());
}

// ---- Element trees --------------------------------------------------------------

const std::vector<const PsdNode*>& PsdNode::Children(std::u16string_view name) const {
    for (const auto& [childName, list] : children) {
        if (childName == name) return list;
    }
    return NoNodes();
}

const std::vector<const PsdNode*>& PsdNode::EntriesNamed(std::u16string_view name) const {
    const auto found = entriesByName.find(name);
    return found == entriesByName.end() ? NoNodes() : found->second;
}

std::vector<std::pair<XmlElement, std::vector<XmlElement>>> SelectElementsWithChildren(
    const XmlDocumentHolder& document, const std::u16string& parentPath,
    std::u16string_view parentName, std::u16string_view childName) {
    std::vector<std::pair<XmlElement, std::vector<XmlElement>>> parents;
    // A union is answered in document order, so every child follows its
    // parent and precedes the next parent. Parent and child names differ.
    std::u16string path = parentPath;
    path += u" | ";
    path += Join(parentPath, childName);
    for (XmlElement& element : SelectXmlElements(document, std::move(path))) {
        if (element.GetName() == parentName) {
            parents.emplace_back(std::move(element), std::vector<XmlElement>{});
        } else if (!parents.empty() && element.GetName() == childName) {
            parents.back().second.push_back(std::move(element));
        }
    }
    return parents;
}

std::vector<PsdNode*> PsdItemIndex::AttachChildren(const XmlDocumentHolder& document,
                                                   const std::u16string& parentPath,
                                                   std::u16string_view parentName,
                                                   const std::vector<PsdNode*>& parents,
                                                   std::u16string_view childName) {
    std::vector<PsdNode*> attached;
    if (parents.empty()) return attached;
    std::u16string path = parentPath;
    path += u" | ";
    path += Join(parentPath, childName);
    std::size_t parentCount = 0;
    PsdNode* parent = nullptr;
    std::vector<const PsdNode*>* list = nullptr;
    for (XmlElement& element : SelectXmlElements(document, std::move(path))) {
        if (element.GetName() == parentName) {
            // The parents come in the order in which they were read, as the
            // same path selects them again in the same document.
            parent = parentCount < parents.size() ? parents[parentCount] : nullptr;
            ++parentCount;
            list = nullptr;
            continue;
        }
        if (parent == nullptr || element.GetName() != childName) continue;
        if (list == nullptr) {
            parent->children.emplace_back(childName, std::vector<const PsdNode*>{});
            list = &parent->children.back().second;
        }
        PsdNode& child = nodes_.emplace_back(std::move(element));
        list->push_back(&child);
        attached.push_back(&child);
    }
    return attached;
}

void PsdItemIndex::Build(const XmlDocumentHolder& document, const std::u16string& itemsPath) {
    std::vector<PsdNode*> items;
    for (XmlElement& element : SelectXmlElements(document, itemsPath)) {
        items.push_back(&nodes_.emplace_back(std::move(element)));
    }
    if (items.empty()) return;
    const std::u16string_view itemName = psd::kItem;

    std::vector<PsdNode*> constraintOwners[3];
    std::u16string constraintOwnerPaths[3];
    // Children of items.
    const std::vector<PsdNode*> entries =
        AttachChildren(document, itemsPath, itemName, items, psd::kPickOne);
    constraintOwners[0] = AttachChildren(document, itemsPath, itemName, items, psd::kConstraint);
    AttachChildren(document, itemsPath, itemName, items, psd::kDataInfo);
    AttachChildren(document, itemsPath, itemName, items, psd::kRange);
    const std::vector<PsdNode*> limits =
        AttachChildren(document, itemsPath, itemName, items, psd::kString);
    constraintOwnerPaths[0] = Join(itemsPath, psd::kConstraint);

    // Children of entries.
    const std::u16string entriesPath = Join(itemsPath, psd::kPickOne);
    constraintOwners[1] = AttachChildren(document, entriesPath, psd::kPickOne, entries, psd::kConstraint);
    constraintOwnerPaths[1] = Join(entriesPath, psd::kConstraint);
    for (std::u16string_view child : {psd::kDataValue, psd::kOption, psd::kLocalOption, psd::kPlgFunc,
                                      psd::kOptionAttribute}) {
        AttachChildren(document, entriesPath, psd::kPickOne, entries, child);
    }

    // Rules of string limits.
    const std::u16string limitsPath = Join(itemsPath, psd::kString);
    constraintOwners[2] = AttachChildren(document, limitsPath, psd::kString, limits, psd::kConstraint);
    constraintOwnerPaths[2] = Join(limitsPath, psd::kConstraint);

    // Conditions of every rule.
    for (int owner = 0; owner < 3; ++owner) {
        AttachChildren(document, constraintOwnerPaths[owner], psd::kConstraint, constraintOwners[owner],
                       psd::kCondition);
    }

    // Lookups by name. Only a present "name" attribute matches a name.
    for (PsdNode* item : items) {
        items_.push_back(item);
        const XmlAttributeValue name = item->element.GetAttribute(psd::kName);
        if (name.HasValue()) itemsByName_[name.GetValue()].push_back(item);
        for (const PsdNode* entry : item->Children(psd::kPickOne)) {
            const XmlAttributeValue entryName = entry->element.GetAttribute(psd::kName);
            if (entryName.HasValue()) item->entriesByName[entryName.GetValue()].push_back(entry);
        }
    }
}

const PsdNodeGroup& PsdItemIndex::ItemsNamed(std::u16string_view name) const {
    const auto found = itemsByName_.find(name);
    return found == itemsByName_.end() ? NoGroup() : found->second;
}

PsdNodeGroup ChildrenOf(const PsdNodeGroup& owners, std::u16string_view childName) {
    PsdNodeGroup children;
    for (const PsdNode* owner : owners) {
        const auto& list = owner->Children(childName);
        children.insert(children.end(), list.begin(), list.end());
    }
    return children;
}

PsdNodeGroup NthChildOf(const PsdNodeGroup& owners, std::u16string_view childName,
                        std::size_t position) {
    PsdNodeGroup children;
    if (position == 0) return children;
    for (const PsdNode* owner : owners) {
        const auto& list = owner->Children(childName);
        if (position <= list.size()) children.push_back(list[position - 1]);
    }
    return children;
}

// ---- The loader ------------------------------------------------------------------

PsdLoader::PsdLoader(const HostServices* hostServices, const SpecFilterMap* specFilter)
    : hostServices_(hostServices), specFilter_(specFilter) {}

PsdLoader::~PsdLoader() = default;

void PsdLoader::Charge(std::size_t elements) {
    workDone_ += elements + 1;
    if (workDone_ > workLimit_) throw Overrun{};
}

PsdNodeGroup PsdLoader::Children(const PsdNodeGroup& owners, std::u16string_view childName) {
    PsdNodeGroup children = ChildrenOf(owners, childName);
    Charge(owners.size() + children.size());
    return children;
}

PsdNodeGroup PsdLoader::NthChild(const PsdNodeGroup& owners, std::u16string_view childName,
                                 std::size_t position) {
    PsdNodeGroup children = NthChildOf(owners, childName, position);
    Charge(owners.size() + children.size());
    return children;
}

bool PsdLoader::LoadModel(const std::u16string& modelId, const PsdDocument& modelDocument,
                          const PsdDocument& innerDocument, CapsModel& model) {
    PsdItemIndex modelIndex;
    modelIndex.Build(modelDocument, ModelItemsPath(modelId));
    PsdItemIndex innerIndex;
    innerIndex.Build(innerDocument, InnerItemsPath());

    // Every element is normally taken a few times; repeated item and entry
    // names multiply that. The limit leaves ample room for repetitions that
    // real documents have, and keeps a hostile document from making a model
    // of quadratic size.
    constexpr std::size_t kWorkPerElement = 16;
    constexpr std::size_t kWorkAllowance = 200000;
    workDone_ = 0;
    workLimit_ = kWorkPerElement * (modelIndex.NodeCount() + innerIndex.NodeCount()) + kWorkAllowance;

    try {
        ReadPsdVersion(modelDocument, model);

        for (const PsdNode* element : modelIndex.Items()) {
            ItemSource source;
            source.elements = modelIndex.ItemsNamed(ReadPsdText(element->element, psd::kName));
            source.customTextIndex = &modelIndex;
            Charge(source.elements.size());
            if (auto item = ReadItem(*element, source, model)) model.AddItem(std::move(item));
        }

        for (const PsdNode* element : innerIndex.Items()) {
            if (auto item = ReadInnerItem(*element, innerIndex, model)) model.AddItem(std::move(item));
        }

        AddPsdSupportFeatures(model, modelDocument, innerDocument, modelId);
        AddDefaultDataInfo(model);
        SynthesizeOptionFeatures(model);
    } catch (const Overrun&) {
        return false;
    }
    return true;
}

std::unique_ptr<ConstraintCondition> PsdLoader::ReadCondition(const XmlDocumentHolder&,
                                                              const XmlElement& element,
                                                              CapsModel* model) {
    return ReadPsdCondition(element, model);
}

bool PsdLoader::ReadPsdVersion(const PsdDocument& modelDocument, CapsModel& model) {
    const std::vector<XmlElement> roots = SelectXmlElements(modelDocument, Join(u"", psd::kPsd));
    if (roots.empty()) return false;
    model.AddItem(std::make_unique<StorageItem>(std::u16string(kPsdVersionItem),
                                                std::u16string(psd::kAttribute),
                                                ReadPsdText(roots.front(), psd::kVersion)));
    return true;
}

std::unique_ptr<CapsItem> PsdLoader::ReadItem(const PsdNode& element, const ItemSource& source,
                                              CapsModel& model) {
    const XmlElement& attributes = element.element;
    if (ReadPsdText(attributes, psd::kCategory) == psd::kAttribute) return ReadAttributeItem(element);
    const std::u16string type = ReadPsdText(attributes, psd::kType);
    if (type == psd::kPickOne) return ReadPickOneItem(element, source, model);
    if (type == psd::kRange) return ReadRangeItem(element, source, model);
    if (type == psd::kStringLimit || type == psd::kString) return ReadStringItem(element, source, model);
    return nullptr;
}

std::unique_ptr<StorageItem> PsdLoader::ReadAttributeItem(const PsdNode& element) {
    const XmlElement& attributes = element.element;
    return std::make_unique<StorageItem>(ReadPsdText(attributes, psd::kName),
                                         ReadPsdText(attributes, psd::kCategory),
                                         ReadPsdText(attributes, psd::kDefault));
}

namespace {

// The "priority" number; -1 (no priority) when the attribute is absent.
std::int32_t ReadPriority(const XmlElement& element) {
    const XmlAttributeValue priority = element.GetAttribute(psd::kPriority);
    return priority.HasValue() ? ParsePsdNumber(priority.GetValue()) : -1;
}

}  // namespace

std::unique_ptr<PickOneItem> PsdLoader::ReadPickOneItem(const PsdNode& element,
                                                        const ItemSource& source, CapsModel& model) {
    const XmlElement& attributes = element.element;
    std::u16string name = ReadPsdText(attributes, psd::kName);
    std::u16string rawDefault = ReadPsdText(attributes, psd::kDefault);
    const bool hidden = ReadPsdFlag(attributes, psd::kHidden);
    PickOneEntryList entries = ReadEntries(name, source, model);
    std::u16string category = ReadPsdText(attributes, psd::kCategory);
    RuleList rules = ReadConstraints(source.elements, model);
    std::vector<DataInfoEntry> dataInfo = ReadDataInfo(source.elements);
    const std::int32_t priority = ReadPriority(attributes);

    auto item = std::make_unique<PickOneItem>(std::move(name), std::move(category), rawDefault, hidden,
                                              priority, std::move(dataInfo), std::move(rules),
                                              std::move(entries));
    if (!SelectDefaultEntry(*item, rawDefault)) return nullptr;
    return item;
}

bool PsdLoader::SelectDefaultEntry(PickOneItem& item, const std::u16string& rawDefault) {
    const SharedTextList values = ExpandValueMacro(nullptr, rawDefault, nullptr);
    if (!values || values->empty()) {
        // The item's constructor refuses such a default before this point.
        throw std::out_of_range("default value without a value");
    }
    PickOneEntry* entry = item.FindEntry(values->front());
    if (entry == nullptr) return false;
    item.SetCurrentEntry(entry);
    return true;
}

std::unique_ptr<RangeItem> PsdLoader::ReadRangeItem(const PsdNode& element, const ItemSource& source,
                                                    CapsModel& model) {
    const XmlElement& attributes = element.element;
    std::u16string name = ReadPsdText(attributes, psd::kName);
    std::u16string category = ReadPsdText(attributes, psd::kCategory);
    std::u16string rawDefault = ReadPsdText(attributes, psd::kDefault);
    const bool hidden = ReadPsdFlag(attributes, psd::kHidden);
    std::vector<DataInfoEntry> dataInfo = ReadDataInfo(source.elements);
    RuleList rules = ReadConstraints(source.elements, model);
    const std::int32_t priority = ReadPriority(attributes);

    const PsdNodeGroup ranges = Children(source.elements, psd::kRange);
    if (ranges.empty()) return nullptr;
    const XmlElement& range = ranges.front()->element;
    return std::make_unique<RangeItem>(std::move(name), std::move(category), std::move(rawDefault),
                                       hidden, priority, std::move(dataInfo), std::move(rules),
                                       ReadPsdNumber(range, psd::kMin), ReadPsdNumber(range, psd::kMax),
                                       ReadPsdNumber(range, psd::kStep),
                                       ReadPsdNumber(range, psd::kMagnification));
}

std::unique_ptr<StringItem> PsdLoader::ReadStringItem(const PsdNode& element, const ItemSource& source,
                                                      CapsModel& model) {
    const XmlElement& attributes = element.element;
    std::u16string name = ReadPsdText(attributes, psd::kName);
    std::u16string category = ReadPsdText(attributes, psd::kCategory);
    std::u16string rawDefault = ReadPsdText(attributes, psd::kDefault);
    const bool hidden = ReadPsdFlag(attributes, psd::kHidden);
    const std::int32_t priority = ReadPriority(attributes);
    StringLimitList limits = ReadStringLimits(source.elements, model);
    RuleList rules = ReadConstraints(source.elements, model);
    std::vector<DataInfoEntry> dataInfo = ReadDataInfo(source.elements);
    return std::make_unique<StringItem>(std::move(name), std::move(category), std::move(rawDefault),
                                        hidden, priority, std::move(dataInfo), std::move(rules),
                                        std::move(limits));
}

StringLimitList PsdLoader::ReadStringLimits(const PsdNodeGroup& items, CapsModel& model) {
    StringLimitList limits;
    const PsdNodeGroup elements = Children(items, psd::kString);
    for (std::size_t n = 1; n <= elements.size(); ++n) {
        const XmlElement& limit = elements[n - 1]->element;
        // The limit's own rules: the constraints of the n-th "string" of
        // every element of the item.
        RuleList rules = ReadConstraints(NthChild(items, psd::kString, n), model);
        limits.push_back(std::make_unique<StringLimit>(
            ReadPsdNumber(limit, psd::kMin), ReadPsdNumber(limit, psd::kMax),
            ReadPsdText(limit, psd::kCharType), false, ReadPsdFlag(limit, psd::kRequired),
            ReadPsdFlag(limit, psd::kAsPossible), std::move(rules)));
    }
    return limits;
}

std::vector<DataInfoEntry> PsdLoader::ReadDataInfo(const PsdNodeGroup& items) {
    std::vector<DataInfoEntry> dataInfo;
    for (const PsdNode* node : Children(items, psd::kDataInfo)) {
        const XmlElement& element = node->element;
        dataInfo.emplace_back(ReadPsdNumber(element, psd::kId), ReadPsdNumber(element, psd::kOffset),
                              ReadPsdText(element, psd::kType), ReadPsdNumber(element, psd::kSize));
    }
    return dataInfo;
}

RuleList PsdLoader::ReadConstraints(const PsdNodeGroup& owners, CapsModel& model) {
    RuleList rules;
    const PsdNodeGroup elements = Children(owners, psd::kConstraint);
    // Numbered by element, whether or not an element gives a rule.
    for (std::size_t n = 1; n <= elements.size(); ++n) {
        const PsdNodeGroup constraints = NthChild(owners, psd::kConstraint, n);
        if (auto rule = ReadConstraint(*elements[n - 1], constraints, model)) rules.push_back(std::move(rule));
    }
    return rules;
}

std::unique_ptr<ConstraintRule> PsdLoader::ReadConstraint(const PsdNode& element,
                                                          const PsdNodeGroup& constraints,
                                                          CapsModel& model) {
    ConditionList conditions;
    for (const PsdNode* node : Children(constraints, psd::kCondition)) {
        if (auto condition = ReadPsdCondition(node->element, &model)) {
            conditions.push_back(std::move(condition));
        }
    }
    return std::make_unique<ConstraintRule>(&model, hostServices_,
                                            element.element.GetAttribute(psd::kFixValue),
                                            element.element.GetAttribute(psd::kHidden),
                                            std::move(conditions));
}

std::unique_ptr<CapsModel> BuildModelFromPsd(const std::u16string& modelId,
                                             const PsdDocument& modelDocument,
                                             const PsdDocument& innerDocument,
                                             const HostServices* hostServices, bool modified,
                                             const SpecFilterMap* specFilter) {
    auto model = std::make_unique<CapsModel>();
    model->SetModified(modified);
    PsdLoader loader(hostServices, specFilter);
    if (!loader.LoadModel(modelId, modelDocument, innerDocument, *model)) return nullptr;
    return model;
}

}  // namespace capsdb
