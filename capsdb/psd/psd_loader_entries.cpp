// The entry side of PsdLoader: entries of pick-one items (with the custom
// media entries and the spec filter), the inner-data items, the default data
// info and the option features.
#include <algorithm>
#include <map>
#include <string>

#include "capsdb/common/item_keys.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/psd_keywords.h"
#include "capsdb/psd/psd_loader.h"
#include "capsdb/psd/inner_data_filter.h"

namespace capsdb {

namespace {

// Type name of the single data info that BuildOptionFeature gives each synthesized option feature
// item.
constexpr std::u16string_view kShortType = u"short";
// Priority that BuildOptionFeature passes to every option feature item it creates.
constexpr std::int32_t kOptionFeaturePriority = 600;

// When text is shorter than prefix, substr returns all of text, and the comparison with the longer
// prefix is false. An empty prefix always matches.
bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool Contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

// Widens each ASCII digit to one UTF-16 code unit, so 12 becomes u"12".
std::u16string DecimalText(std::size_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// {item path}/pickone[@name=': the part of an entry path before the
// entry's name (see SetNameInPredicate).
std::size_t SetEntryPrefix(std::u16string& path, std::u16string_view itemPath) {
    constexpr std::u16string_view kEntryStep = u"/pickone[@name='";
    // The step must end with the opening that SetNameInPredicate completes. The returned length
    // then marks where each entry's name is written.
    static_assert(kEntryStep.ends_with(kNamePredicateStart));
    path.assign(itemPath);
    path.append(kEntryStep);
    return path.size();
}

// The pick-one item under any filters, or null for another kind.
PickOneItem* BasePickOne(CapsItem& item) {
    // The type name is checked first. The cast then yields null when the base item is not a
    // PickOneItem.
    if (item.GetTypeName() != psd::kPickOne) return nullptr;
    return dynamic_cast<PickOneItem*>(item.GetBaseItem());
}

}  // namespace

// Builds each entry from a "pickone" child of the item's elements and returns them in element
// order. With a spec filter, only names that the filter lists for this item are read. Media-type
// items then have their custom entries tied to the "plain" entry.
PickOneEntryList PsdLoader::ReadEntries(const std::u16string& itemName, const ItemSource& source,
                                        CapsModel& model) {
    PickOneEntryList entries;
    const PsdNodeSelection elements = Children(source.elements, psd::kPickOne);
    // An empty list, with no filter or with no names listed for this item, lets every entry
    // through.
    const std::vector<std::u16string> allowed =
        specFilter_ != nullptr ? specFilter_->Lookup(itemName) : std::vector<std::u16string>{};

    // entryPath_ is reused for every entry. The prefix length stays fixed while each iteration
    // overwrites the name after it.
    const std::size_t prefix = SetEntryPrefix(entryPath_, source.path);
    for (const PsdNode* element : elements) {
        const std::u16string name = ReadPsdText(element->element, psd::kName);
        if (!allowed.empty() && std::find(allowed.begin(), allowed.end(), name) == allowed.end())
            continue;
        // The entry's elements: every "pickone" of this name under every
        // element of the item, what {item path}/pickone[@name='{name}']
        // selects.
        const PsdNodeSelection entryElements = EntriesNamedIn(source.elements, *element, name);
        // The count passed to Charge is the item's elements searched plus the entry elements
        // found.
        Charge(source.elements.size() + entryElements.size());
        SetNameInPredicate(entryPath_, prefix, name);
        // The scope stays open for the rest of the iteration, so every read inside ReadEntry runs
        // against this entry's elements and path.
        const PathScope open(*this, *source.document, entryPath_, entryElements);
        // An entry without a name comes back null and is dropped.
        if (auto entry = ReadEntry(*source.document, itemName, element->element, entryPath_, model))
            entries.push_back(std::move(entry));
    }

    // Custom handling applies only when the item name contains the media-type suffix and at least
    // one entry was read.
    if (entries.empty() || !Contains(itemName, keys::kMediaTypeSuffix)) return entries;

    // Custom media types: switched on by the model's "custommediatype_feature"
    // default, and behaving like "plain".
    std::u16string customText(keys::kOne);
    if (source.customTextIndex != nullptr) {
        const PsdNodeGroup& feature =
            source.customTextIndex->ItemsNamed(keys::kCustomMediaTypeFeature);
        if (!feature.empty()) customText = ReadDefault(feature.front()->element);
    }
    // Stays null when no entry is named "plain", and each custom entry is then linked to null.
    PickOneEntry* plain = nullptr;
    for (const auto& entry : entries) {
        if (entry->GetName() == keys::kPlain) {
            plain = entry.get();
            break;
        }
    }
    for (const auto& entry : entries) {
        if (!StartsWith(entry->GetName(), keys::kCustomEntryPrefix)) continue;
        // ReadEntry creates a CustomPickOneEntry for every name with the custom prefix, so these
        // casts succeed for entries read here.
        if (auto* custom = dynamic_cast<CustomPickOneEntry*>(entry.get())) {
            custom->LinkBaseEntry(plain);
            custom->SetCustomText(customText);
        }
    }
    return entries;
}

// Returns null for an element with an empty name. A name that contains the custom paper size, or
// starts with the custom prefix, gives a CustomPickOneEntry; any other name gives a plain
// PickOneEntry. Both kinds get the same lists, read from the children under entryPath.
std::unique_ptr<PickOneEntry> PsdLoader::ReadEntry(const XmlDocumentHolder& document,
                                                   const std::u16string& /*itemName*/,
                                                   const PsdElement& element,
                                                   std::u16string_view entryPath,
                                                   CapsModel& model) {
    std::u16string name = ReadPsdText(element, psd::kName);
    if (name.empty()) return nullptr;
    const bool custom =
        Contains(name, keys::kCustomPaperSize) || StartsWith(name, keys::kCustomEntryPrefix);

    RuleList rules = ReadConstraints(document, entryPath, model);
    EntryDataValueList dataValues = ReadDataValues(document, entryPath);
    std::vector<OptionAttribute> optionAttributes = ReadOptionAttributes(document, entryPath);
    std::vector<std::u16string> pluginFunctionIds = ReadPlgFuncs(document, entryPath);
    std::vector<std::int32_t> localOptionCodes = ReadLocalOptionCodes(document, entryPath);
    std::vector<std::int32_t> optionCodes = ReadOptionCodes(document, entryPath);

    if (custom) {
        return std::make_unique<CustomPickOneEntry>(
            std::move(name), std::move(optionCodes), std::move(localOptionCodes),
            std::move(pluginFunctionIds), std::move(optionAttributes), std::move(dataValues),
            std::move(rules));
    }
    return std::make_unique<PickOneEntry>(std::move(name), std::move(optionCodes),
                                          std::move(localOptionCodes), std::move(pluginFunctionIds),
                                          std::move(optionAttributes), std::move(dataValues),
                                          std::move(rules));
}

// One value per data-value child, in document order, pairing the child's numeric id with its value
// text.
EntryDataValueList PsdLoader::ReadDataValues(const XmlDocumentHolder& document,
                                             std::u16string_view entryPath) {
    EntryDataValueList values;
    ForEachChild(document, entryPath, psd::kDataValue, [&](const auto& element) {
        values.push_back(std::make_unique<EntryDataValue>(ReadPsdNumber(element, psd::kId),
                                                          ReadPsdText(element, psd::kValue)));
    });
    return values;
}

// Ids of the option children, in document order. The list is empty when there are none.
std::vector<std::int32_t> PsdLoader::ReadOptionCodes(const XmlDocumentHolder& document,
                                                     std::u16string_view entryPath) {
    std::vector<std::int32_t> codes;
    ForEachChild(document, entryPath, psd::kOption,
                 [&](const auto& element) { codes.push_back(ReadPsdNumber(element, psd::kId)); });
    return codes;
}

std::vector<std::int32_t> PsdLoader::ReadLocalOptionCodes(const XmlDocumentHolder& document,
                                                          std::u16string_view entryPath) {
    std::vector<std::int32_t> codes;
    ForEachChild(document, entryPath, psd::kLocalOption,
                 [&](const auto& element) { codes.push_back(ReadPsdNumber(element, psd::kId)); });
    return codes;
}

// Ids are kept as text, unlike the numeric option codes.
std::vector<std::u16string> PsdLoader::ReadPlgFuncs(const XmlDocumentHolder& document,
                                                    std::u16string_view entryPath) {
    std::vector<std::u16string> ids;
    ForEachChild(document, entryPath, psd::kPlgFunc,
                 [&](const auto& element) { ids.push_back(ReadPsdText(element, psd::kId)); });
    return ids;
}

std::vector<OptionAttribute> PsdLoader::ReadOptionAttributes(const XmlDocumentHolder& document,
                                                             std::u16string_view entryPath) {
    std::vector<OptionAttribute> attributes;
    ForEachChild(document, entryPath, psd::kOptionAttribute, [&](const auto& element) {
        attributes.emplace_back(ReadPsdText(element, psd::kName),
                                ReadPsdText(element, psd::kValue));
    });
    return attributes;
}

// A flagged element becomes a new item, returned to the caller. Any other element only fills in an
// existing model item, and null is returned.
std::unique_ptr<CapsItem> PsdLoader::ReadInnerItem(const PsdNode& element, const ItemSource& source,
                                                   CapsModel& model) {
    // A further item, read like a model item; its custom media entries
    // have no "custommediatype_feature" to look at.
    if (ReadPsdFlag(element.element, psd::kInnerItem)) return ReadItem(element, source, model);
    CompleteItem(element, source, model);
    return nullptr;
}

// Fills only what the named model item lacks: its priority, its data info, and then, for a
// pick-one item without entry data, each entry's data values. An item that is not in the model is
// left alone. Unlike ReadEntries, no spec filter applies here.
void PsdLoader::CompleteItem(const PsdNode& element, const ItemSource& source, CapsModel& model) {
    CapsItem* item = model.FindItem(ReadPsdText(element.element, psd::kName));
    if (item == nullptr) return;
    if (!item->HasPriority()) item->SetPriority(ReadPsdNumber(element.element, psd::kPriority));
    if (!item->HasDataInfo()) item->SetDataInfoList(ReadDataInfo(*source.document, source.path));
    if (item->GetTypeName() != psd::kPickOne || item->HasEntryData()) return;
    PickOneItem* base = BasePickOne(*item);
    if (base == nullptr) return;

    const std::size_t prefix = SetEntryPrefix(entryPath_, source.path);
    // Entry elements are located as in ReadEntries. Names that the base item has no entry for are
    // read and then discarded.
    for (const PsdNode* entryElement : Children(source.elements, psd::kPickOne)) {
        const std::u16string name = ReadPsdText(entryElement->element, psd::kName);
        const PsdNodeSelection entryElements = EntriesNamedIn(source.elements, *entryElement, name);
        Charge(source.elements.size() + entryElements.size());
        SetNameInPredicate(entryPath_, prefix, name);
        const PathScope open(*this, *source.document, entryPath_, entryElements);
        EntryDataValueList values = ReadDataValues(*source.document, entryPath_);
        PickOneEntry* target = base->FindEntry(name);
        // An entry that has data values keeps them.
        if (target != nullptr && !target->HasDataValues()) target->SetDataValues(std::move(values));
    }
}

// For each pick-one item without data info, adds a single char data info. Each entry of its base
// item then gets one data value whose text is the entry's zero-based position, so entries A, B, C
// get "0", "1", "2".
void PsdLoader::AddDefaultDataInfo(CapsModel& model) {
    for (CapsItem* item : model.GetItems()) {
        // The data info is set even when the item's base item turns out not to be a PickOneItem.
        if (item->HasDataInfo() || item->GetTypeName() != psd::kPickOne) continue;
        item->SetDataInfoList({DataInfoEntry(0, -1, std::u16string(keys::kChar), 1)});
        PickOneItem* base = BasePickOne(*item);
        if (base == nullptr) continue;
        std::size_t position = 0;
        for (PickOneEntry* entry : base->GetEntries()) {
            EntryDataValueList values;
            values.push_back(std::make_unique<EntryDataValue>(0, DecimalText(position++)));
            entry->SetDataValues(std::move(values));
        }
    }
}

// Gathers the option attributes of every entry of the option-category pick-one items, grouped by
// attribute name. Each group becomes one feature item.
void PsdLoader::SynthesizeOptionFeatures(CapsModel& model) {
    // Attribute name to its triples, names in code-unit order.
    std::map<std::u16string, std::vector<StringTriple>> features;
    for (CapsItem* item : model.GetItems()) {
        if (item->GetCategory() != psd::kOptionCategory) continue;
        // Only pick-one items have entries to carry option attributes.
        PickOneItem* base = BasePickOne(*item);
        if (base == nullptr) continue;
        for (PickOneEntry* entry : base->GetEntries()) {
            for (auto& [name, value] : entry->GetOptionAttributes()) {
                // Each triple holds the attribute value, the owning item's name and the entry's
                // name. An entry that repeats an attribute name adds two triples to that group.
                features[name].push_back(StringTriple{value, item->GetName(), entry->GetName()});
            }
        }
    }
    // New items are added only after the walk over the model's items has ended.
    for (const auto& [name, triples] : features) {
        if (auto feature = BuildOptionFeature(name, triples, model))
            model.AddItem(std::move(feature));
    }
}

// Builds an item whose entries are "0" followed by one entry per triple value. Its rules hold one
// conditioned rule per triple plus a final rule without conditions. For triples (x, A, a1) and (y,
// B, b1), the rules are "A = a1 gives x", "B = b1 gives y", then "0". Triples with equal values
// give entries with equal names.
std::unique_ptr<PickOneItem> PsdLoader::BuildOptionFeature(const std::u16string& name,
                                                           const std::vector<StringTriple>& triples,
                                                           CapsModel& model) {
    PickOneEntryList entries = BuildOptionEntries(triples);
    RuleList rules;
    for (const StringTriple& triple : triples) {
        if (auto rule = BuildOptionRule(model, triple.second, triple.third, triple.first)) {
            rules.push_back(std::move(rule));
        }
    }
    // Without a selected option the feature is "0".
    rules.push_back(std::make_unique<ConstraintRule>(&model, hostServices_,
                                                     XmlAttributeValue(std::u16string(keys::kZero)),
                                                     XmlAttributeValue(), ConditionList{}));
    std::vector<DataInfoEntry> dataInfo{DataInfoEntry(0, -1, std::u16string(kShortType), 1)};
    return std::make_unique<PickOneItem>(name, std::u16string(psd::kFeature),
                                         std::u16string(keys::kZero), true, kOptionFeaturePriority,
                                         std::move(dataInfo), std::move(rules), std::move(entries));
}

// The leading "0" entry has no data values. The entry for triple k carries data value k, so the
// first value entry gets "0" as well: for values x, y the entries are "0" (none), x ("0"), y
// ("1").
PickOneEntryList PsdLoader::BuildOptionEntries(const std::vector<StringTriple>& triples) {
    PickOneEntryList entries;
    entries.push_back(std::make_unique<PickOneEntry>(
        std::u16string(keys::kZero), std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
        std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, EntryDataValueList{},
        RuleList{}));
    for (std::size_t k = 0; k < triples.size(); ++k) {
        EntryDataValueList values;
        values.push_back(std::make_unique<EntryDataValue>(0, DecimalText(k)));
        entries.push_back(std::make_unique<PickOneEntry>(
            triples[k].first, std::vector<std::int32_t>{}, std::vector<std::int32_t>{},
            std::vector<std::u16string>{}, std::vector<OptionAttribute>{}, std::move(values),
            RuleList{}));
    }
    return entries;
}

// One condition, item equals entry, with the triple's value as the rule's result.
std::unique_ptr<ConstraintRule> PsdLoader::BuildOptionRule(CapsModel& model,
                                                           const std::u16string& itemName,
                                                           const std::u16string& entryName,
                                                           const std::u16string& value) {
    ConditionList conditions;
    conditions.push_back(std::make_unique<ConstraintCondition>(
        &model, itemName, std::u16string(keys::kEqualOperator), entryName));
    return std::make_unique<ConstraintRule>(&model, hostServices_, XmlAttributeValue(value),
                                            XmlAttributeValue(), std::move(conditions));
}

}  // namespace capsdb
