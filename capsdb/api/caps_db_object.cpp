/*
 * CapsDBObject keeps one built model behind a single flag, finalized_, which FinalizeModel sets
 * and forced sets or resets clear. Readers such as GetItemInfo, GetDataItems and GetDisplayString
 * call FinalizeIfNeeded before their lookup, so a run of forced changes is adjusted and
 * revalidated only once, by the next read. Open is the entry path: it copies the host adapters,
 * builds the model through LoadModel, lists the plug-ins, runs Initialize, applies custom media
 * types and paper sizes, then finalises and saves the values. Destruction keeps the order model
 * first, then the plug-in records.
 */
#include "capsdb/api/caps_db_object.h"

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/item_keys.h"

#include <utility>

#include "capsdb/api/model_finalizer.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/psd/model_build.h"
#include "capsdb/psd/psd_store.h"

namespace capsdb {
namespace {

// Each pointer becomes a temporary std::u16string, read up to its first null character, at every
// call of GetItemNamesOfCategory.
constexpr const char16_t* kFeatureCategory = keys::kCategoryFeature.data();
constexpr const char16_t* kOptionCategory = keys::kCategoryOption.data();
constexpr const char16_t* kAttributeCategory = keys::kCategoryAttribute.data();

}  // namespace

CapsDBObject::CapsDBObject() : services_(std::u16string()) {}

CapsDBObject::~CapsDBObject() {
    // The model goes first: its plug-in items point to the plug-in records.
    model_.reset();
    // Null entries are skipped. Each record is unloaded and then freed before the next one is
    // handled.
    for (std::unique_ptr<PluginRecord>& record : pluginRecords_) {
        if (!record) continue;
        UnloadPlugin(*record);
        record.reset();
    }
}

const std::vector<std::u16string>& CapsDBObject::GetExtensionDllNames() const {
    return extensionDllNames_;
}

void CapsDBObject::GetFeatureNames(std::vector<std::u16string>& out, CapsModel* model) {
    GetItemNamesOfCategory(out, model, kFeatureCategory);
}

void CapsDBObject::GetOptionNames(std::vector<std::u16string>& out, CapsModel* model) {
    GetItemNamesOfCategory(out, model, kOptionCategory);
}

void CapsDBObject::GetAttributeNames(std::vector<std::u16string>& out) {
    GetItemNamesOfCategory(out, nullptr, kAttributeCategory);
}

void CapsDBObject::GetItemNamesOfCategory(std::vector<std::u16string>& out, CapsModel* model,
                                          const std::u16string& category) {
    // A null argument falls back to the object's model. When both are null, `out` is left
    // untouched. Names are appended and `out` is never cleared.
    if (model == nullptr) model = model_.get();
    if (model == nullptr) return;
    for (CapsItem* item : model->GetItemsInPriorityOrder()) {
        if (item != nullptr && item->GetCategory() == category) out.push_back(item->GetName());
    }
}

CapsItem* CapsDBObject::FindItem(const std::u16string& name) const {
    return model_ ? model_->FindItem(name) : nullptr;
}

void CapsDBObject::FinalizeIfNeeded() {
    // FinalizeModel sets finalized_ itself, so repeated reads do no work until a change clears the
    // flag again.
    if (!finalized_) FinalizeModel(model_.get());
}

std::shared_ptr<ItemInfo> CapsDBObject::GetItemInfo(const std::u16string& name) {
    FinalizeIfNeeded();
    CapsItem* item = FindItem(name);
    if (item == nullptr) return nullptr;
    return item->GetItemInfo();
}

// No FinalizeIfNeeded here, so after a forced set this reflects the model before revalidation.
std::shared_ptr<ItemInfo> CapsDBObject::GetFullItemInfo(const std::u16string& name) {
    CapsItem* item = FindItem(name);
    if (item == nullptr) return nullptr;
    return item->GetFullItemInfo();
}

std::vector<DataItemRecord> CapsDBObject::GetDataItems(const std::u16string& name) {
    FinalizeIfNeeded();
    CapsItem* item = FindItem(name);
    if (item == nullptr) return {};
    return item->GetDataItemList();
}

StaticInfo CapsDBObject::GetItemStaticInfo(const std::u16string& name) {
    StaticInfo info;
    CapsItem* item = FindItem(name);
    // For an unknown item the default-constructed record is returned unchanged.
    if (item != nullptr) item->GetStaticInfo(info);
    return info;
}

bool CapsDBObject::GetDisplayString(const std::u16string& name, const std::u16string& value,
                                    std::u16string& out) {
    FinalizeIfNeeded();
    CapsItem* item = FindItem(name);
    if (item == nullptr) return false;
    // Example: ("Duplex", "") gives the item's display name, ("Duplex", "on") the display text of
    // "on".
    out = value.empty() ? item->GetDisplayName() : item->GetValueDisplayName(value);
    return true;
}

const std::u16string& CapsDBObject::GetModelName() const { return modelName_; }

bool CapsDBObject::SetItemValue(const std::u16string& name, const std::u16string& value,
                                std::uint32_t mode) {
    CapsItem* item = FindItem(name);
    if (item == nullptr) return false;
    // Only mode 1 forces; modes 0, 2 and any other value set unforced. A refused set returns
    // before the flag is touched.
    const bool forced = mode == 1;
    const bool accepted = item->SetCurrentValue(value, forced ? 1 : 0);
    if (!accepted) return false;
    if (forced) {
        // A forced value is revalidated by the next read.
        finalized_ = false;
    } else {
        FinalizeModel(model_.get());
    }
    return true;
}

bool CapsDBObject::ResetItemValue(const std::u16string& name) {
    CapsItem* item = FindItem(name);
    if (item == nullptr) return false;
    const bool reset = item->ResetValue();
    // A failed reset leaves the flag as it was.
    if (reset) finalized_ = false;
    return reset;
}

void CapsDBObject::SetMultipleValues(
    const std::vector<std::pair<std::u16string, std::u16string>>& pairs) {
    for (const auto& [name, value] : pairs) {
        // The answers of SetCurrentValue are dropped. The flag is cleared even when `pairs` is
        // empty or every name is unknown.
        if (CapsItem* item = FindItem(name)) item->SetCurrentValue(value, 1);
    }
    finalized_ = false;
}

void CapsDBObject::ResetMultipleValues(std::vector<std::u16string> names) {
    for (const std::u16string& name : names) {
        if (CapsItem* item = FindItem(name)) item->ResetValue();
    }
    // The model is finalised once now, and clearing the flag afterwards makes the next read
    // finalise it a second time.
    FinalizeModel(model_.get());
    finalized_ = false;
}

bool CapsDBObject::NotifyPlugins(std::int32_t code) {
    for (const std::unique_ptr<PluginRecord>& record : pluginRecords_) {
        // Records not yet initialised get no notification. The model is finalised even when no
        // plug-in was notified.
        if (record && record->initialised) NotifyPlugin(*record, code);
    }
    FinalizeModel(model_.get());
    return true;
}

void CapsDBObject::FinalizeModel(CapsModel* model) {
    if (model == nullptr) return;
    // The colour mode and then the maximum paper size are adjusted before the whole model is
    // revalidated, so revalidation sees both adjustments.
    ModelFinalizer finalizer(model);
    finalizer.AdjustColorMode();
    finalizer.AdjustMaxPaperSize();
    model->RevalidateAll();
    finalized_ = true;
}

void CapsDBObject::SaveItemValues(CapsModel* model) {
    if (model == nullptr) return;
    for (CapsItem* item : model->GetItemsInPriorityOrder()) {
        if (item != nullptr) item->SaveCurrentValue();
    }
}

bool CapsDBObject::Open(const std::u16string& modelName, const HostStorage& storage,
                        const HostServices& services, const std::u16string& loginName, bool popup,
                        std::int32_t reserved, PluginHost* pluginHost) {
    // These copies must come before LoadModel, which reads services_ and storage_.
    storage_ = storage;
    services_ = services;
    loginName_ = loginName;

    // Everything the creation reads from packages and host values is paid
    // from one budget: its own (each call of the interface starts without
    // one, ExportedCall), or that of a caller within the same call.
    CreationBudgetRoot budget;

    model_ = LoadModel(modelName);
    // On failure no plug-ins are listed and modelName_ stays empty.
    if (!model_) return false;

    pluginRecords_ = EnumeratePlugins(pluginHost);

    // The pointers lent to Initialize are borrowed; pluginRecords_ keeps ownership.
    std::vector<PluginRecord*> records;
    records.reserve(pluginRecords_.size());
    for (const std::unique_ptr<PluginRecord>& record : pluginRecords_)
        records.push_back(record.get());
    if (!Initialize(modelName, model_.get(), extensionDllNames_, std::move(records), popup,
                    reserved)) {
        return false;
    }

    LoadCustomMediaTypes();
    ApplyCustomPaperSizes(modelName);

    FinalizeModel(model_.get());
    SaveItemValues(model_.get());

    finalized_ = true;
    // The name is set last, so every early return leaves GetModelName empty.
    modelName_ = modelName;
    return true;
}

std::unique_ptr<CapsModel> CapsDBObject::LoadModel(const std::u16string& modelName) {
    // The driver name selects the extension package, while the main package path comes from the
    // module.
    const std::u16string driver = services_.GetDriverName();
    const std::u16string extensionPath = ExtensionPackagePath(driver);
    const std::u16string mainPath = ModulePackagePath();

    std::unique_ptr<PsdStore> store =
        PsdStore::Create(&services_, storage_, mainPath, extensionPath);
    // When the store cannot be created, no model is built and the host is not notified.
    if (!store) return nullptr;

    std::unique_ptr<CapsModel> model = BuildModel(*store, modelName);
    // The host is told about a built model only when it keeps values.
    if (model && storage_.HasSetFunction()) {
        services_.NotifyModelLoaded(modelName);
    }
    // The store goes here, closing its packages.
    return model;
}

}  // namespace capsdb
