/*
 * Writes the device's tray, copy-control and generic-function answers into a model's existing
 * items through SetIfPresent. Each apply function asks the source once per call.
 */
#include "capsdb/custom/device_information.h"

#include <algorithm>
#include <string>
#include <vector>

#include "capsdb/common/item_keys.h"
#include "capsdb/common/number_text.h"
#include "capsdb/common/record_codec.h"
#include "capsdb/custom/built_in_features.h"
#include "capsdb/device/device_option_source.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {

namespace {

// The number of (tray, paper) records a listed model must report for its
// second tray to count as installed.
constexpr std::size_t kTrayRecordsWithSecondTray = 3;

// Sets the item when the model holds it; a refusal is not reported.
void SetIfPresent(CapsModel& model, std::u16string_view key, std::u16string value) {
    if (CapsItem* item = model.FindItem(key)) {
        item->SetCurrentValue(std::move(value), 0);
    }
}

bool IsBuiltInModel(const std::u16string& modelName) {
    const auto& models = BuiltInModelList();
    return std::find(models.begin(), models.end(), modelName) != models.end();
}

}  // namespace

bool ApplyDeviceInformation(CapsModel* model, device::DeviceOptionSource* source) {
    if (model == nullptr || source == nullptr) {
        return false;
    }
    // Each result is stored first so that all three steps always run; a single && expression would
    // stop at the first false.
    const bool trays = ApplyTrayPaperPairs(model, source);
    const bool copyControl = ApplyCopyControl(model, source);
    const bool functionTypes = ApplyGenericFunctionTypes(model, source);
    return trays && copyControl && functionTypes;
}

bool ApplyTrayPaperPairs(CapsModel* model, device::DeviceOptionSource* source) {
    if (model == nullptr || source == nullptr) {
        return false;
    }
    // The answer is not needed: a failed read leaves the list as filled.
    std::vector<device::DeviceTrayEntry> entries;
    source->GetTrays(&entries);

    RecordList records;
    CapsItem* trays = model->FindItem(keys::kPaperSettingsInputTray);
    CapsItem* papers = model->FindItem(keys::kPaperSettingsPaperSize);
    // When either item is missing, no record is made. The list then becomes the empty text and,
    // for a listed model, acc_tray2 becomes off.
    if (trays != nullptr && papers != nullptr) {
        for (const device::DeviceTrayEntry& entry : entries) {
            // An entry that either item rejects is dropped and not counted. For example, four
            // entries with one unknown paper give three records and so turn the second tray on.
            if (trays->IsValidValue(entry.trayKey) && papers->IsValidValue(entry.paperName)) {
                records.push_back(RecordFields{entry.trayKey, entry.paperName});
            }
        }
    }

    // Models outside the built-in list leave acc_tray2 untouched.
    if (IsBuiltInModel(source->GetModelName())) {
        SetIfPresent(
            *model, keys::kAccTray2,
            std::u16string(records.size() == kTrayRecordsWithSecondTray ? keys::kOn : keys::kOff));
    }
    SetIfPresent(*model, keys::kPaperSettingsList, JoinRecordList(records));
    return true;
}

bool ApplyCopyControl(CapsModel* model, device::DeviceOptionSource* source) {
    if (model == nullptr || source == nullptr) {
        return false;
    }
    device::CopyControlInfo info;
    // A missing answer returns before any write, so all three copy-control items keep their
    // values.
    if (!source->GetCopyControl(&info)) {
        return false;
    }
    SetIfPresent(*model, keys::kPrinterCopyControlPrint,
                 std::u16string(info.enabled ? keys::kOn : keys::kOff));
    SetIfPresent(*model, keys::kPrinterCopyControlPrintMode, std::move(info.mode));
    SetIfPresent(*model, keys::kPrinterCopyControlPrintType, std::move(info.type));
    return true;
}

bool ApplyGenericFunctionTypes(CapsModel* model, device::DeviceOptionSource* source) {
    if (model == nullptr || source == nullptr) {
        return false;
    }
    // The try covers the source call, the number text and every write. Writes made before a throw
    // stay.
    try {
        TextList names;
        if (source->GetGenericFunctionTypes(&names)) {
            std::uint32_t number = 0;
            for (std::u16string& name : names) {
                // The number rises before the lookup, so a missing item still uses up its number.
                // With names A, B, C and no genericfunctiontype2 item, items 1 and 3 take A and C.
                ++number;
                std::u16string key(keys::kGenericFunctionTypePrefix);
                key += UnsignedToText(number);
                SetIfPresent(*model, key, std::move(name));
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace capsdb
