#include "capsdb/custom/model_customizer.h"

#include <array>
#include <limits>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "capsdb/common/item_keys.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/string_limit_field.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

namespace cz = customization;

constexpr std::u16string_view kCategoryFeature = u"feature";
constexpr std::u16string_view kHidden = u"hidden";
constexpr std::u16string_view kTiming = u"timing";
constexpr std::u16string_view kTypePickOne = u"pickone";

// The limit keys a string element of a modifyitem item may carry, in the
// order they are applied.
constexpr std::array<std::u16string_view, 5> kLimitKeys = {
    limit_keys::kMin, limit_keys::kMax, limit_keys::kCharType, limit_keys::kRequired,
    limit_keys::kAsPossible};

std::u16string Joined(const std::u16string& path, std::u16string_view element) {
    std::u16string joined = path;
    joined += u'/';
    joined += element;
    return joined;
}

}  // namespace

ModelCustomizer::ModelCustomizer() = default;

ModelCustomizer::~ModelCustomizer() = default;

void ModelCustomizer::AddStorageItem(CapsModel& model, std::u16string name, std::u16string category,
                                     std::u16string value) {
    // A storage item expands its default text as a value macro. Texts that
    // come from the customization document are values, not macros: one
    // beginning with "@" would be replaced (and one that expands to nothing
    // would make the constructor throw), so such a text is set as the
    // current value of an item whose default is empty.
    if (!value.empty() && value.front() == u'@') {
        auto item = std::make_unique<StorageItem>(std::move(name), std::move(category), u"");
        item->SetCurrentValue(std::move(value), 1);
        model.AddItem(std::move(item));
        return;
    }
    model.AddItem(
        std::make_unique<StorageItem>(std::move(name), std::move(category), std::move(value)));
}

std::optional<std::uint32_t> ReadDataValueId(std::u16string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t number = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        number = number * 10 + static_cast<std::uint64_t>(c - u'0');
        if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
}

bool ModelCustomizer::AddCustomerId(CapsModel* model, std::span<const std::uint8_t> bytes) {
    return AddCustomerId(model, OpenCustomizationFile(bytes).get());
}

bool ModelCustomizer::AddCustomerId(CapsModel* model, const CustomizationFile* document) {
    if (model == nullptr || document == nullptr) return false;
    const std::vector<CustomizationElement>& customers = document->Index().customers;
    if (customers.empty()) return false;
    AddStorageItem(*model, std::u16string(keys::kCustomerId), std::u16string(kCategoryFeature),
                   customers.front().GetAttribute(cz::kId).GetValue());
    return true;
}

bool ModelCustomizer::ApplyDeviceSettings(CapsModel* model, std::span<const std::uint8_t> bytes,
                                          const std::u16string& driverName, bool readOnly) {
    return ApplyDeviceSettings(model, OpenCustomizationFile(bytes).get(), driverName, readOnly);
}

bool ModelCustomizer::ApplyDeviceSettings(CapsModel* model, const CustomizationFile* document,
                                          const std::u16string& driverName, bool readOnly) {
    if (model == nullptr || document == nullptr) return false;
    using Section = CustomizationIndex::Section;
    const std::vector<Section>& sections = document->Index().deviceSettings;
    // An element applies the items of every element whose independent and
    // drivername attributes are its texts (an element without a drivername
    // attribute reads as one with an empty text, which only an element with
    // an empty drivername has). Every element of the same texts applies the
    // same items; as setting defaults and flags only overwrites, the items
    // of one pair of texts are applied once, where the last element of the
    // pair applies them, which leaves what applying them at every element
    // does.
    using Pair = std::pair<std::u16string, std::u16string>;
    std::map<Pair, std::vector<std::size_t>> groups;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const XmlAttributeValue independent =
            sections[i].element.GetPlainAttribute(cz::kIndependent);
        const XmlAttributeValue driver = sections[i].element.GetPlainAttribute(cz::kDriverName);
        if (independent.HasValue() && driver.HasValue())
            groups[{independent.GetValue(), driver.GetValue()}].push_back(i);
    }
    std::vector<Pair> pairs(sections.size());
    std::vector<bool> applies(sections.size(), false);
    std::map<Pair, std::size_t> lastApplying;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const std::u16string independent =
            sections[i].element.GetAttribute(cz::kIndependent).GetValue();
        std::u16string settingsDriver =
            sections[i].element.GetAttribute(cz::kDriverName).GetValue();
        if (independent == cz::kYes || (independent == cz::kNo && settingsDriver == driverName)) {
            applies[i] = true;
            pairs[i] = {independent, std::move(settingsDriver)};
            lastApplying[pairs[i]] = i;
        }
    }
    bool applied = false;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (!applies[i]) continue;
        applied = true;
        if (lastApplying[pairs[i]] != i) continue;
        const auto group = groups.find(pairs[i]);
        if (group == groups.end()) continue;
        for (std::size_t member : group->second) {
            for (const CustomizationElement& element : sections[member].children) {
                CapsItem* item = model->FindItem(element.GetAttribute(cz::kName).GetValue());
                if (item == nullptr) continue;
                const XmlAttributeValue value = element.GetAttribute(cz::kValue);
                if (value.HasValue() && item->SetDefaultValue(value.GetValue()) && readOnly) {
                    item->SetReadOnly();
                }
                const XmlAttributeValue hidden = element.GetAttribute(kHidden);
                if (hidden.HasValue()) item->SetHidden(hidden.GetValue() == cz::kYes);
            }
        }
    }
    return applied;
}

bool ModelCustomizer::ApplyItemModifications(CapsModel* model,
                                             std::span<const std::uint8_t> bytes) {
    return ApplyItemModifications(model, OpenCustomizationFile(bytes).get());
}

bool ModelCustomizer::ApplyItemModifications(CapsModel* model, const CustomizationFile* document) {
    if (model == nullptr || document == nullptr) return false;
    const std::u16string itemsPath = CustomizationPath({cz::kModifyItem, cz::kItem});
    const std::vector<CustomizationElement> items = document->Select(itemsPath);
    // Each element modifies its item from every element of its name; the
    // modifications only overwrite limits and data values, so the elements
    // of one name modify the item once.
    std::unordered_set<std::u16string> done;
    for (const CustomizationElement& element : items) {
        std::u16string name = element.GetAttribute(cz::kName).GetValue();
        if (!done.insert(name).second) continue;
        // An item the model lacks is left alone: its path is not built.
        if (model->FindItem(name) == nullptr) continue;
        ModifyItemFromElement(*document, name, element,
                              itemsPath + BuildXPathPredicate(cz::kName, name, cz::kEqual), model);
    }
    return !items.empty();
}

void ModelCustomizer::ModifyItemFromElement(const CustomizationFile& document,
                                            const std::u16string& itemKey,
                                            const CustomizationElement& /*element*/,
                                            const std::u16string& itemXPath, CapsModel* model) {
    if (model == nullptr) return;
    CapsItem* item = model->FindItem(itemKey);
    if (item == nullptr) return;
    if (StringItem* stringItem = OwnStringItem(item)) {
        ModifyStringLimits(document, itemXPath, stringItem);
    } else if (item->GetTypeName() == kTypePickOne && !item->IsExternalValue()) {
        if (auto* pickOne = dynamic_cast<PickOneItem*>(item->GetBaseItem())) {
            ModifyPickOneDataValues(document, itemXPath, pickOne);
        }
    }
}

void ModelCustomizer::ModifyStringLimits(const CustomizationFile& document,
                                         const std::u16string& itemXPath, StringItem* item) {
    if (item == nullptr) return;
    const std::vector<CustomizationElement> strings =
        document.Select(Joined(itemXPath, cz::kString));
    if (strings.empty()) return;
    const CustomizationElement& limits = strings.front();
    for (StringLimit* record : item->CopyStringLimitRecords()) {
        StringLimitInfo info = record->GetLimitInfo();
        for (std::u16string_view key : kLimitKeys) {
            const XmlAttributeValue value = limits.GetAttribute(key);
            if (value.HasValue()) ChangeStringLimitField(info, key, value.GetValue());
        }
        record->SetLimitInfo(info);
    }
}

void ModelCustomizer::ModifyPickOneDataValues(const CustomizationFile& document,
                                              const std::u16string& itemXPath, PickOneItem* item) {
    if (item == nullptr) return;
    const std::u16string pickOnePath = Joined(itemXPath, cz::kPickOne);
    const std::vector<CustomizationElement> pickOnes = document.Select(pickOnePath);
    if (pickOnes.empty()) return;
    // The first entry of each name.
    std::unordered_map<std::u16string, PickOneEntry*> entries;
    for (PickOneEntry* entry : item->GetEntries()) entries.try_emplace(entry->GetName(), entry);
    // Every pickone element of a name reads the same data values (those of
    // every pickone element of the name): one reading per name replaces them
    // as often.
    std::unordered_set<std::u16string> done;
    for (const CustomizationElement& pickOne : pickOnes) {
        const XmlAttributeValue name = pickOne.GetAttribute(cz::kName);
        if (!name.HasValue() || !done.insert(name.GetValue()).second) continue;
        EntryDataValueList values = ReadDataValues(
            document, pickOnePath + BuildXPathPredicate(cz::kName, name.GetValue(), cz::kEqual));
        if (values.empty()) continue;
        if (const auto entry = entries.find(name.GetValue()); entry != entries.end()) {
            entry->second->SetDataValues(std::move(values));
        }
    }
}

EntryDataValueList ModelCustomizer::ReadDataValues(const CustomizationFile& document,
                                                   const std::u16string& entryXPath) {
    std::u16string path = entryXPath;
    path += u"//";
    path += cz::kDataValue;
    EntryDataValueList values;
    for (const CustomizationElement& element : document.Select(path)) {
        const XmlAttributeValue id = element.GetAttribute(cz::kId);
        const XmlAttributeValue value = element.GetAttribute(cz::kValue);
        if (!id.HasValue() || !value.HasValue()) continue;
        const std::optional<std::uint32_t> number = ReadDataValueId(id.GetValue());
        // One bad id drops everything read for the entry, which then keeps
        // its data values.
        if (!number) return {};
        values.push_back(
            std::make_unique<EntryDataValue>(static_cast<std::int32_t>(*number), value.GetValue()));
    }
    return values;
}

bool ModelCustomizer::AddUpdateWithBidiFeatures(CapsModel* model,
                                                std::span<const std::uint8_t> bytes) {
    return AddUpdateWithBidiFeatures(model, OpenCustomizationFile(bytes).get());
}

bool ModelCustomizer::AddUpdateWithBidiFeatures(CapsModel* model,
                                                const CustomizationFile* document) {
    if (model == nullptr || document == nullptr) return false;
    bool added = false;
    for (const CustomizationElement& element : document->Index().updateWithBidi) {
        const std::u16string timing = element.GetAttribute(kTiming).GetValue();
        std::u16string value = element.GetAttribute(cz::kValue).GetValue();
        if (timing.empty() || value.empty()) continue;
        AddStorageItem(*model, std::u16string(cz::kUpdateWithBidi) + u"_" + timing,
                       std::u16string(kCategoryFeature), std::move(value));
        added = true;
    }
    return added;
}

}  // namespace capsdb
