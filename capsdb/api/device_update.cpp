// The device update of a database object and the switch to another model.
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/common/creation_budget.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/custom/device_info_updater.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {
namespace {

constexpr std::u16string_view kGenericModelName = u"Generic Model";

// The user's settings a new model takes over from the old one, besides
// "modelselection".
constexpr std::array<std::u16string_view, 11> kCarriedSettings = {
    keys::kUpdateWithBidiDevProp,
    keys::kShortcutProhibitUsersRegistering,
    keys::kCustomPaperSizeSetting,
    keys::kIncreaseAutoKeepSettings,
    keys::kWithEncryption,
    keys::kDriverEncryptionKey,
    keys::kUserAuthentication,
    keys::kDisablePsPassthrough,
    keys::kShortcutProhibitDisplayOrderChanging,
    keys::kDisplayLanguage,
    keys::kEnablePaperCount,
};

}  // namespace

std::int32_t CapsDBObject::DoUpdateNow(bool queryDevice) {
    // The device side: only the printer name goes to it; it finds the
    // printer's address and community itself. A device that cannot answer
    // leaves the update to the user's selection.
    std::unique_ptr<DeviceInfoUpdater> updater;
    if (queryDevice) {
        updater = CreateDeviceInfoUpdater(services_.GetPrinterName());
        if (updater) {
            const std::uint32_t status = updater->RefreshModelName(modelName_);
            if (status == device::kSourceRetryLater || status == device::kSourceFailed) {
                updater.reset();
            }
        }
    }

    std::u16string selection(keys::kAuto);
    if (CapsItem* item = FindItem(std::u16string(keys::kModelSelection))) {
        selection = item->GetCurrentValue();
    }
    const std::u16string deviceModel = updater ? updater->GetModelName() : std::u16string();
    std::u16string target = selection != keys::kAuto ? selection : deviceModel;

    // A rebuild reads packages as a creation does, from a budget of its own
    // unless the call it runs in has one.
    CreationBudgetRoot budget;

    std::unique_ptr<CapsModel> newModel;
    if (!target.empty() && target != modelName_) {
        newModel = LoadModel(target);
        if (!newModel) {
            target = kGenericModelName;
            if (modelName_ != kGenericModelName) newModel = LoadModel(target);
        }
    }

    const bool switched = newModel != nullptr;
    CapsModel* const inUse = switched ? newModel.get() : model_.get();
    const std::u16string& nameInUse = switched ? target : modelName_;
    const std::int32_t result = target == kGenericModelName ? 2 : (switched ? 1 : 0);
    const bool answersBelong = updater && queryDevice &&
                               (target == deviceModel || target == kGenericModelName) &&
                               nameInUse == target;

    if (switched) {
        std::vector<PluginRecord*> records;
        records.reserve(pluginRecords_.size());
        for (const std::unique_ptr<PluginRecord>& record : pluginRecords_)
            records.push_back(record.get());
        Reinitialize(target, inUse, {}, std::move(records), false, 0);
    }
    if (answersBelong) updater->Update(inUse, &storage_, result);
    if (switched) SwitchModel(std::move(newModel), target, {}, selection);
    if (answersBelong) NotifyPlugins(0);
    if (switched) SaveItemValues(model_.get());
    return result;
}

bool CapsDBObject::SwitchModel(std::unique_ptr<CapsModel> model, const std::u16string& modelName,
                               std::vector<std::u16string> extensionDllNames,
                               const std::u16string& selection) {
    if (!model_ || !model) return false;
    FinalizeModel(model.get());

    std::map<std::u16string, std::u16string> carried;
    carried.emplace(keys::kModelSelection, selection);
    for (std::u16string_view name : kCarriedSettings) {
        if (CapsItem* item = model_->FindItem(name)) {
            carried.emplace(name, item->GetCurrentValue());
        }
    }

    model_ = std::move(model);
    modelName_ = modelName;
    extensionDllNames_ = std::move(extensionDllNames);

    for (const auto& [name, value] : carried) {
        if (CapsItem* item = model_->FindItem(name)) item->SetCurrentValue(value, 0);
    }
    // A carried value is checked only against its own item's rules: the
    // items whose rules read it (and the device's answers, when they came
    // first) are brought in line before anything reads or saves the model.
    FinalizeModel(model_.get());
    return true;
}

}  // namespace capsdb
