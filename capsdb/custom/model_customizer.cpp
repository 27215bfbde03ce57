#include "capsdb/custom/model_customizer.h"

#include <array>
#include <limits>
#include <memory>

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
    if (model == nullptr) return false;
    const std::unique_ptr<CustomizationFile> document = OpenCustomizationFile(bytes);
    if (!document) return false;
    const std::vector<XmlElement> customers = document->SelectCustomer();
    if (customers.empty()) return false;
    AddStorageItem(*model, std::u16string(keys::kCustomerId), std::u16string(kCategoryFeature),
                   customers.front().GetAttribute(cz::kId).GetValue());
    return true;
}

bool ModelCustomizer::ApplyDeviceSettings(CapsModel* model, std::span<const std::uint8_t> bytes,
                                          const std::u16string& driverName, bool readOnly) {
    if (model == nullptr) return false;
    const std::unique_ptr<CustomizationFile> document = OpenCustomizationFile(bytes);
    if (!document) return false;
    bool applied = false;
    for (const XmlElement& settings : document->SelectDeviceSettings()) {
        const std::u16string independent = settings.GetAttribute(cz::kIndependent).GetValue();
        const std::u16string settingsDriver = settings.GetAttribute(cz::kDriverName).GetValue();
        if (!(independent == cz::kYes ||
              (independent == cz::kNo && settingsDriver == driverName))) {
            continue;
        }
        applied = true;
        // The items of every element with these two attributes (an element
        // without a drivername attribute has none).
        for (const XmlElement& element :
             document->SelectDeviceSettingsItems(independent, settingsDriver)) {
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
    return applied;
}

bool ModelCustomizer::ApplyItemModifications(CapsModel* model,
                                             std::span<const std::uint8_t> bytes) {
    if (model == nullptr) return false;
    const std::unique_ptr<CustomizationFile> document = OpenCustomizationFile(bytes);
    if (!document) return false;
    const std::u16string itemsPath = CustomizationPath({cz::kModifyItem, cz::kItem});
    const std::vector<XmlElement> elements = document->Select(itemsPath);
    for (const XmlElement& element : elements) {
        const std::u16string name = element.GetAttribute(cz::kName).GetValue();
        ModifyItemFromElement(*document, name, element,
                              itemsPath + BuildXPathPredicate(cz::kName, name, cz::kEqual), model);
    }
    return !elements.empty();
}

void ModelCustomizer::ModifyItemFromElement(const CustomizationFile& document,
                                            const std::u16string& itemName,
                                            const XmlElement& /*element*/,
                                            const std::u16string& itemXPath, CapsModel* model) {
    if (model == nullptr) return;
    CapsItem* item = model->FindItem(itemName);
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
    const std::vector<XmlElement> strings = document.Select(Joined(itemXPath, cz::kString));
    if (strings.empty()) return;
    const XmlElement& limits = strings.front();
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
    const std::vector<PickOneEntry*> entries = item->GetEntries();
    for (const XmlElement& pickOne : document.Select(pickOnePath)) {
        const XmlAttributeValue name = pickOne.GetAttribute(cz::kName);
        if (!name.HasValue()) continue;
        const std::u16string entryName = name.GetValue();
        EntryDataValueList values = ReadDataValues(
            document, pickOnePath + BuildXPathPredicate(cz::kName, entryName, cz::kEqual));
        if (values.empty()) continue;
        for (PickOneEntry* entry : entries) {
            if (entry->GetName() == entryName) {
                entry->SetDataValues(std::move(values));
                break;
            }
        }
    }
}

EntryDataValueList ModelCustomizer::ReadDataValues(const CustomizationFile& document,
                                                   const std::u16string& entryXPath) {
    std::u16string path = entryXPath;
    path += u"//";
    path += cz::kDataValue;
    EntryDataValueList values;
    for (const XmlElement& element : document.Select(path)) {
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
    if (model == nullptr) return false;
    const std::unique_ptr<CustomizationFile> document = OpenCustomizationFile(bytes);
    if (!document) return false;
    bool added = false;
    for (const XmlElement& element : document->SelectUpdateWithBidi()) {
        const std::u16string& name = element.GetName();
        const std::u16string timing = element.GetAttribute(kTiming).GetValue();
        std::u16string value = element.GetAttribute(cz::kValue).GetValue();
        if (name.empty() || timing.empty() || value.empty()) continue;
        AddStorageItem(*model, name + u"_" + timing, std::u16string(kCategoryFeature),
                       std::move(value));
        added = true;
    }
    return added;
}

}  // namespace capsdb
