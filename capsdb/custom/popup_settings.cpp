// The popups before printing: ModelCustomizer's popup operations and its
// table of popup switches.
#include <algorithm>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "capsdb/common/item_keys.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {
namespace {

namespace cz = customization;

constexpr std::u16string_view kCategoryAttribute = u"attribute";
constexpr std::u16string_view kPopupPrefix = u"popup_";
constexpr std::u16string_view kDocumentServerPrefix = u"documentserver_";
constexpr std::u16string_view kDisplaySuffix = u"_display";
constexpr std::u16string_view kStoreSuffix = u"_store";
constexpr std::u16string_view kOneTimeSuffix = u"_onetime";
constexpr std::u16string_view kTypeSuffix = u"_type";

constexpr std::u16string_view kAuthentications = u"authentications";
constexpr std::u16string_view kSingleSignOn = u"singlesignon";
constexpr std::u16string_view kFeatureLockAttribute = u"featurelock";
constexpr std::u16string_view kOneTimeAttribute = u"onetime";
constexpr std::u16string_view kDefaultString = u"defaultstring";
constexpr std::u16string_view kStore = u"store";
constexpr std::u16string_view kDisable = u"disable";

constexpr std::u16string_view kDisplayDefault = u"default";
constexpr std::u16string_view kDisplayLoginName = u"loginname";
constexpr std::u16string_view kDisplayBlank = u"blank";

struct PopupRow {
    std::u16string_view switchName;
    std::u16string_view itemKey;
    std::u16string_view storeDefault;
    std::u16string_view lockable;
};

// The items each popup asks for; the rows of a switch keep this order.
constexpr PopupRow kPopupRows[] = {
    {keys::kPopupUserCode, keys::kUserCode, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kUserId, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kPassword, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kDocumentServerPassword, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kFileName, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kDocumentServerFileName, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kUserName, cz::kNo, cz::kYes},
    {keys::kPopupJobType, keys::kDocumentServerFolderPassword, cz::kNo, cz::kYes},
    {keys::kPopupBillingCode, keys::kBillingCode, cz::kNo, cz::kYes},
    {keys::kPopupAuthentications, keys::kLoginUserName, cz::kNo, cz::kYes},
    {keys::kPopupAuthentications, keys::kLoginPassword, cz::kNo, cz::kYes},
    {keys::kPopupAuthentications, keys::kUserDomainName, cz::kNo, cz::kYes},
    {keys::kPopupSingleSignOn, keys::kLoginUserName, cz::kYes, cz::kYes},
    {keys::kPopupSingleSignOn, keys::kLoginPassword, cz::kYes, cz::kNo},
};

std::u16string Concat(std::initializer_list<std::u16string_view> parts) {
    std::u16string text;
    for (std::u16string_view part : parts) text += part;
    return text;
}

std::u16string SwitchName(std::u16string_view type) { return Concat({kPopupPrefix, type}); }
std::u16string DisplayItem(std::u16string_view key) {
    return Concat({kPopupPrefix, key, kDisplaySuffix});
}
std::u16string StoreItem(std::u16string_view key) {
    return Concat({kPopupPrefix, key, kStoreSuffix});
}

// Fields that the document server asks for under its own name as well.
bool HasDocumentServerForm(std::u16string_view key) {
    return key == keys::kPassword || key == keys::kFileName;
}

bool IsDisplayMode(std::u16string_view value) {
    return value == kDisplayDefault || value == kDisplayLoginName || value == kDisplayBlank;
}

bool IsYesNo(std::u16string_view value) { return value == cz::kYes || value == cz::kNo; }

// One value that an item child of a popup sets on a display attribute
// ("popup_" + key + "_display", with SetDisplayMode) or a store attribute
// ("popup_" + key + "_store", with SetYesNoValue).
struct PopupItemSetting {
    std::u16string attribute;
    std::u16string value;
    bool display;
};

// The settings that these item children of popups give, in document order:
// for each item, its display then its store setting, then the same for its
// document-server form. Only texts the attributes take are kept, and of an
// attribute set more than once only the last setting, in the place of that
// setting: setting the attributes one by one leaves the same values.
std::vector<PopupItemSetting> PopupItemSettings(const std::vector<CustomizationElement>& items) {
    std::vector<PopupItemSetting> all;
    for (const CustomizationElement& element : items) {
        const std::u16string name = element.GetAttribute(cz::kName).GetValue();
        const std::u16string display = element.GetAttribute(kDefaultString).GetValue();
        const std::u16string store = element.GetAttribute(kStore).GetValue();
        std::vector<std::u16string> forms = {name};
        if (HasDocumentServerForm(name))
            forms.push_back(std::u16string(kDocumentServerPrefix) + name);
        for (const std::u16string& form : forms) {
            if (IsDisplayMode(display)) all.push_back({DisplayItem(form), display, true});
            if (IsYesNo(store)) all.push_back({StoreItem(form), store, false});
        }
    }
    std::vector<PopupItemSetting> last;
    std::unordered_set<std::u16string> seen;
    for (auto setting = all.rbegin(); setting != all.rend(); ++setting) {
        if (seen.insert(setting->attribute).second) last.push_back(std::move(*setting));
    }
    std::reverse(last.begin(), last.end());
    return last;
}

}  // namespace

void ModelCustomizer::BuildPopupItemTable() {
    PopupItemTable table;
    for (const PopupRow& row : kPopupRows) {
        table[std::u16string(row.switchName)].push_back(
            {std::u16string(row.itemKey), std::u16string(kDisplayDefault),
             std::u16string(row.storeDefault), std::u16string(row.lockable)});
    }
    for (auto& [switchName, records] : table) {
        popupItems_.try_emplace(switchName, std::move(records));
    }
}

bool ModelCustomizer::ApplyPopupSettings(CapsModel* model, std::span<const std::uint8_t> bytes,
                                         const std::u16string& loginName, bool popupFlag) {
    loginName_ = loginName;
    if (model == nullptr) return false;
    return ApplyPopupSettings(model, OpenCustomizationFile(bytes).get(), loginName, popupFlag);
}

bool ModelCustomizer::ApplyPopupSettings(CapsModel* model, const CustomizationFile* document,
                                         const std::u16string& loginName, bool popupFlag) {
    loginName_ = loginName;
    if (model == nullptr || document == nullptr) return false;
    BuildPopupItemTable();
    bool any = false;
    ApplyPopupBeforePrint(*document, model, any, popupFlag);
    if (!popupFlag) ClearPopupItemsRequired(*document, model);
    return any;
}

// What the main popup step has read of the document, so that the item
// children of the popups of a type are read once. Every popup of a type sets
// the display and store settings of the item children of all popups of that
// type. Between two popups of a type, only the display attributes of the
// switch table's items are read (to resolve their display modes): an
// earlier popup of a type sets only those, the last one sets them all,
// which leaves every value as setting them all each time does. A pass of
// its own, with no read attributes and every popup the last of its type,
// sets them all each time.
struct ModelCustomizer::PopupPass {
    struct TypeSettings {
        std::vector<PopupItemSetting> all;
        std::vector<PopupItemSetting> read;
    };

    explicit PopupPass(const CustomizationFile& document) : document(document) {}

    const CustomizationFile& document;
    // The display attributes of the switch table's items.
    std::unordered_set<std::u16string> readAttributes;
    // Whether the popup being processed is the last of its type.
    bool lastOfType = true;
    std::unordered_map<std::u16string, TypeSettings> settingsOfType;
};

bool ModelCustomizer::ApplyPopupBeforePrint(const CustomizationFile& document, CapsModel* model,
                                            bool& any, bool popupFlag) {
    AddPopupSwitches(model);
    const std::vector<CustomizationElement> popups = document.SelectPopupBeforePrint();
    any = !popups.empty();
    std::vector<std::u16string> types;
    std::unordered_map<std::u16string, std::size_t> lastOfType;
    bool withAuthentications = false;
    for (std::size_t i = 0; i < popups.size(); ++i) {
        types.push_back(popups[i].GetAttribute(cz::kType).GetValue());
        lastOfType[types.back()] = i;
        withAuthentications = withAuthentications || types.back() == kAuthentications;
    }
    PopupPass pass(document);
    for (const auto& [switchName, records] : popupItems_) {
        for (const PopupItemRecord& record : records)
            pass.readAttributes.insert(DisplayItem(record.itemKey));
    }
    for (std::size_t i = 0; i < popups.size(); ++i) {
        const CustomizationElement& popup = popups[i];
        const std::u16string& type = types[i];
        // Authentication asks for the login data itself: single sign-on is
        // not offered beside it.
        if (withAuthentications && type == kSingleSignOn) continue;
        const std::u16string switchName = SwitchName(type);
        // Locks are lifted only for popups that are shown and that say so
        // ("disable" or nothing); "enable" and any other text keep them.
        bool lift = false;
        if (popupFlag) {
            const std::u16string featureLock = popup.GetAttribute(kFeatureLockAttribute).GetValue();
            lift = featureLock == kDisable || featureLock.empty();
        }
        SwitchPopupOn(switchName, model, lift);
        AddOneTimeSwitch(switchName, model);
        const std::u16string oneTime = popup.GetAttribute(kOneTimeAttribute).GetValue();
        SetYesNoValue(oneTime, model, switchName + std::u16string(kOneTimeSuffix));
        AddPopupItemAttributesFor(switchName, model);
        pass.lastOfType = lastOfType[type] == i;
        ApplyPopupItemsInPass(pass, model, type, oneTime);
    }
    return true;
}

void ModelCustomizer::AddPopupSwitches(CapsModel* model) {
    if (model == nullptr) return;
    for (const auto& entry : popupItems_) {
        AddStorageItem(*model, entry.first, std::u16string(kCategoryAttribute),
                       std::u16string(keys::kOff));
    }
}

void ModelCustomizer::AddOneTimeSwitch(const std::u16string& switchName, CapsModel* model) {
    if (model == nullptr) return;
    AddStorageItem(*model, switchName + std::u16string(kOneTimeSuffix),
                   std::u16string(kCategoryAttribute), std::u16string(cz::kNo));
}

void ModelCustomizer::AddPopupItemAttributesFor(const std::u16string& switchName,
                                                CapsModel* model) {
    const auto found = popupItems_.find(switchName);
    if (found == popupItems_.end()) return;
    for (const PopupItemRecord& record : found->second) {
        AddPopupItemAttributes(model, record.itemKey, record.displayDefault, record.storeDefault);
    }
}

void ModelCustomizer::AddPopupItemAttributes(CapsModel* model, std::u16string_view itemKey,
                                             const std::u16string& display,
                                             const std::u16string& store) {
    if (model == nullptr) return;
    AddStorageItem(*model, DisplayItem(itemKey), std::u16string(kCategoryAttribute), display);
    AddStorageItem(*model, StoreItem(itemKey), std::u16string(kCategoryAttribute), store);
}

void ModelCustomizer::SwitchPopupOn(const std::u16string& switchName, CapsModel* model, bool lift) {
    if (model == nullptr) return;
    CapsItem* item = model->FindItem(switchName);
    if (item == nullptr) return;
    item->SetCurrentValue(std::u16string(keys::kOn), 1);
    const auto found = popupItems_.find(switchName);
    if (!lift || found == popupItems_.end()) return;
    for (const PopupItemRecord& record : found->second) {
        if (record.lockable != cz::kYes) continue;
        RemoveItemLock(model, record.itemKey);
        RemoveItemLock(model, record.itemKey + std::u16string(kTypeSuffix));
    }
}

bool ModelCustomizer::ApplyPopupItems(const CustomizationFile& document, CapsModel* model,
                                      const std::u16string& type, const std::u16string& oneTime) {
    PopupPass pass(document);
    return ApplyPopupItemsInPass(pass, model, type, oneTime);
}

bool ModelCustomizer::ApplyPopupItemsInPass(PopupPass& pass, CapsModel* model,
                                            const std::u16string& type,
                                            const std::u16string& oneTime) {
    if (model == nullptr) return false;
    auto [ofTypeEntry, added] = pass.settingsOfType.try_emplace(type);
    PopupPass::TypeSettings& ofType = ofTypeEntry->second;
    if (added) {
        ofType.all = PopupItemSettings(pass.document.SelectPopupItems(type));
        for (const PopupItemSetting& setting : ofType.all) {
            if (pass.readAttributes.contains(setting.attribute)) ofType.read.push_back(setting);
        }
    }
    for (const PopupItemSetting& setting : pass.lastOfType ? ofType.all : ofType.read) {
        if (setting.display) {
            SetDisplayMode(setting.value, model, setting.attribute);
        } else {
            SetYesNoValue(setting.value, model, setting.attribute);
        }
    }
    const auto found = popupItems_.find(SwitchName(type));
    if (found == popupItems_.end()) return true;
    for (const PopupItemRecord& record : found->second) {
        const std::u16string& key = record.itemKey;
        // An unknown display mode, or a login name the item refuses, falls
        // back to the ordinary default.
        if (!ResolveDisplayMode(model, DisplayItem(key), key)) {
            SetDisplayMode(std::u16string(kDisplayDefault), model, DisplayItem(key));
        }
        if (oneTime != cz::kYes) continue;
        std::vector<std::u16string> forms = {key};
        if (HasDocumentServerForm(key))
            forms.push_back(std::u16string(kDocumentServerPrefix) + key);
        for (const std::u16string& form : forms) {
            SetDisplayMode(std::u16string(kDisplayDefault), model, DisplayItem(form));
            SetYesNoValue(std::u16string(cz::kYes), model, StoreItem(form));
        }
    }
    return true;
}

bool ModelCustomizer::ResolveDisplayMode(CapsModel* model, const std::u16string& displayItem,
                                         const std::u16string& itemKey) {
    if (model == nullptr) return false;
    CapsItem* display = model->FindItem(displayItem);
    CapsItem* item = model->FindItem(itemKey);
    if (display == nullptr || item == nullptr) return false;
    const std::u16string& mode = display->GetCurrentValue();
    if (mode == kDisplayDefault || mode == kDisplayBlank) return true;
    if (mode == kDisplayLoginName) return item->SetCurrentValue(loginName_, 2);
    return false;
}

void ModelCustomizer::ClearPopupItemsRequired(const CustomizationFile& document, CapsModel* model) {
    if (model == nullptr) return;
    std::unordered_set<std::u16string> cleared;
    for (const CustomizationElement& popup : document.SelectPopupBeforePrint()) {
        const auto found = popupItems_.find(SwitchName(popup.GetAttribute(cz::kType).GetValue()));
        if (found == popupItems_.end() || !cleared.insert(found->first).second) continue;
        for (const PopupItemRecord& record : found->second) {
            if (CapsItem* item = model->FindItem(record.itemKey)) item->SetRequired(false);
        }
    }
}

bool ModelCustomizer::SetYesNoValue(const std::u16string& value, CapsModel* model,
                                    const std::u16string& itemName) {
    if (model == nullptr) return false;
    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr || !IsYesNo(value)) return false;
    return item->SetCurrentValue(value, 1);
}

bool ModelCustomizer::SetDisplayMode(const std::u16string& value, CapsModel* model,
                                     const std::u16string& itemName) {
    if (model == nullptr) return false;
    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr || !IsDisplayMode(value)) return false;
    return item->SetCurrentValue(value, 1);
}

bool ModelCustomizer::RemoveItemLock(CapsModel* model, const std::u16string& itemName) {
    if (model == nullptr) return false;
    CapsItem* item = model->FindItem(itemName);
    if (item == nullptr) return false;
    // RemoveLock puts the default back while the lock is still attached, so
    // a lock that leaves the default out would keep its value: the item
    // takes its default again once it is free. The lock and the default
    // are those of the item behind any filter.
    CapsItem* base = item->GetBaseItem();
    const bool locked = base != nullptr && base->GetLock() != nullptr;
    item->RemoveLock();
    if (locked && item->GetCurrentValue() != base->GetDefaultValue()) {
        item->ForceCurrentValue(base->GetDefaultValue());
    }
    return true;
}

}  // namespace capsdb
