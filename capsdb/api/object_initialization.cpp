// The initialisation sequence of CapsDBObject and the custom media types and
// paper sizes it applies at creation.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/plugin_item.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/custom/custom_paper_size_table.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/group_policy.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/device/custom_media_types.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "capsdb/psd/item_actions.h"

namespace capsdb {
namespace {

// The host value holding the customization document.
constexpr char kCustomizationValue[] = "UI_Customize";
// The host value holding the queue's custom media types.
constexpr char16_t kCustomMediaTypeValue[] = u"CDB_CUSTOM_MEDIA_TYPE";
// The host mode under which the device settings of the document lock their
// items.
constexpr int kReadOnlyDeviceSettingsMode = 2;

// The paper-size items whose custom entries learn the maximum number of
// custom paper sizes.
constexpr std::u16string_view kPaperSizeItems[] = {
    u"documentsize", u"printsize", u"papersettings_papersize", u"perfectbinding_printsize",
    u"perfectbinding_cutpos_finishing_size"};

bool IsPaperSizeItem(const std::u16string& name) {
    for (std::u16string_view candidate : kPaperSizeItems) {
        if (name == candidate) return true;
    }
    return false;
}

}  // namespace

bool CapsDBObject::Initialize(const std::u16string& modelName, CapsModel* model,
                              const std::vector<std::u16string>& /*extensionDllNames*/,
                              std::vector<PluginRecord*> pluginRecords, bool popup,
                              std::int32_t /*reserved*/) {
    ModelCustomizer customizer;
    std::vector<std::uint8_t> bytes;
    // A value longer than the document ceiling is not fetched from the host.
    const HostStorage::ValueRead read =
        storage_.GetBoundedBinary(kCustomizationValue, bytes, kMaxCustomizationBytes);
    const bool customized = read != HostStorage::ValueRead::kFailed;
    // One parse for every step; a value over a ceiling or not well-formed
    // gives no document, which each step answers as such.
    const std::unique_ptr<CustomizationFile> file =
        read == HostStorage::ValueRead::kRead ? OpenCustomizationFile(bytes) : nullptr;
    const CustomizationFile* document = file.get();
    const bool policyOn = IsOwnPolicyOn();

    // Every step runs; their answers combine by "or".
    bool changed = model != nullptr && model->IsModified();
    if (customized) changed |= customizer.ApplyItemModifications(model, document);
    if (policyOn) changed |= customizer.ApplyPolicyStringLimits(model);
    if (customized) changed |= customizer.AddCustomerId(model, document);

    // Every plug-in is initialised before any plug-in's items are made.
    for (PluginRecord* record : pluginRecords) {
        if (record != nullptr) InitializePlugin(*record, this, modelName, services_);
    }
    for (PluginRecord* record : pluginRecords) CreatePluginItems(model, record);

    LoadItemActions(&services_, model, storage_, modelName);

    if (customized) {
        const bool readOnly = services_.GetHostMode() == kReadOnlyDeviceSettingsMode;
        changed |=
            customizer.ApplyDeviceSettings(model, document, services_.GetDriverName(), readOnly);
    }
    if (policyOn) changed |= customizer.ApplyPolicyDefaults(model);

    FeatureLockApplier locks(loginName_);
    if (customized)
        changed |= locks.ApplyCustomizationLocks(model, document, loginName_, &services_);
    if (policyOn) changed |= locks.ApplyPolicy(model, &services_);

    finalized_ = false;

    bool anyPopup = false;
    if (customized) {
        changed |= customizer.AddUpdateWithBidiFeatures(model, document);
        customizer.SetLoginName(loginName_);
        if (document != nullptr) {
            customizer.BuildPopupItemTable();
            customizer.ApplyPopupBeforePrint(*document, model, anyPopup, popup);
            if (!popup) customizer.ClearPopupItemsRequired(*document, model);
        }
    }

    if ((anyPopup || changed) && model != nullptr) {
        model->AddItem(std::make_unique<StorageItem>(std::u16string(keys::kCustomizeEnable),
                                                     std::u16string(keys::kCategoryAttribute),
                                                     u"on"));
    }
    return true;
}

bool CapsDBObject::Reinitialize(const std::u16string& modelName, CapsModel* model,
                                const std::vector<std::u16string>& extensionDllNames,
                                std::vector<PluginRecord*> pluginRecords, bool popup,
                                std::int32_t reserved) {
    const bool ok =
        Initialize(modelName, model, extensionDllNames, std::move(pluginRecords), popup, reserved);
    if (ok) {
        FinalizeModel(model);
        SaveItemValues(model);
    }
    return ok;
}

bool CapsDBObject::LoadCustomMediaTypes() {
    // A value over the reader's ceiling is not fetched: it is refused as a
    // damaged one, and no record is linked. The host may count a terminator.
    constexpr std::uint32_t kMaxBytes =
        (device::kMaxCustomMediaTypeTextUnits + 1) * sizeof(char16_t);
    std::u16string text;
    switch (storage_.GetBoundedString(kCustomMediaTypeValue, &text, kMaxBytes)) {
        case HostStorage::ValueRead::kFailed:
            return false;
        case HostStorage::ValueRead::kTooLong:
            ApplyCustomMediaTypes({});
            return true;
        case HostStorage::ValueRead::kRead:
            break;
    }
    ApplyCustomMediaTypes(device::ReadCustomMediaTypeText(text));
    return true;
}

void CapsDBObject::ApplyCustomMediaTypes(
    const std::vector<device::WideCustomMediaRecord>& records) {
    device::LinkCustomMediaTypes(model_.get(), records);
}

bool CapsDBObject::ApplyCustomPaperSizes(const std::u16string& modelName) {
    UpdateCustomPaperSizeTable(model_.get(), &services_, modelName);
    if (!model_) return true;
    CapsItem* maximum = model_->FindItem(keys::kCustomPaperSizeMaxEntries);
    if (maximum == nullptr) return true;
    const std::u16string maximumText = maximum->GetCurrentValue();
    for (CapsItem* item : model_->GetItemsInPriorityOrder()) {
        if (item == nullptr || !IsPaperSizeItem(item->GetName())) continue;
        if (auto* pickOne = dynamic_cast<PickOneItem*>(item->GetBaseItem()))
            pickOne->ApplyCustomPaperSizeValue(0, maximumText);
    }
    return true;
}

}  // namespace capsdb
