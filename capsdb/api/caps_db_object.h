#pragma once
// CapsDBObject: one printer model for one print queue as one host component
// sees it. It owns the model built for the requested model name, keeps copies
// of the host's storage and service adapters and owns the records of the
// host's plug-ins. It answers item queries, applies value changes and decides
// when the model must be finalised (adjusted and revalidated) again.
//
// The object has no lock: one object is used by one thread at a time.
// Exceptions from the model, its items or the host's functions are not
// caught here.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/host/host_storage.h"
#include "capsdb/api/item_node_block.h"
#include "capsdb/api/plugin_host.h"
#include "capsdb/device/device_answers.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class CapsItem;
class CapsModel;

class CapsDBObject {
public:
    // No model, no plug-ins, an adapter without host functions for storage
    // and services, empty names, not finalised.
    CapsDBObject();
    CapsDBObject(const CapsDBObject&) = delete;
    CapsDBObject& operator=(const CapsDBObject&) = delete;

    // Deletes the model first, then unloads every plug-in the host listed
    // (initialised or not) and deletes its record.
    virtual ~CapsDBObject();

    // The extension library names; nothing fills the list.
    virtual const std::vector<std::u16string>& GetExtensionDllNames() const;

    // The names of the items of category "feature" ("option") of `model`, or
    // of the object's model when `model` is null, in priority order.
    virtual void GetFeatureNames(std::vector<std::u16string>& out, CapsModel* model);
    virtual void GetOptionNames(std::vector<std::u16string>& out, CapsModel* model);

    // Snapshot of the item listing the constraint rules that held at their
    // last evaluation; empty for an unknown item. Finalises first when needed.
    virtual std::shared_ptr<ItemInfo> GetItemInfo(const std::u16string& name);
    // Snapshot listing every constraint rule; empty for an unknown item.
    // Never finalises.
    virtual std::shared_ptr<ItemInfo> GetFullItemInfo(const std::u16string& name);

    // 0 for an unknown item, else the item's answer to a set with force 1 for
    // mode 1 and force 0 for any other mode. A mode 1 set that succeeded
    // leaves the model to be finalised by the next read; any other mode that
    // succeeded finalises at once.
    virtual bool SetItemValue(const std::u16string& name, const std::u16string& value,
                              std::uint32_t mode);

    // One record per data-info entry of the item; empty for an unknown item.
    // Finalises first when needed.
    virtual std::vector<DataItemRecord> GetDataItems(const std::u16string& name);

    // The name of the model in use: empty until Open succeeded.
    virtual const std::u16string& GetModelName() const;

    // 0 for an unknown item, else the item's reset answer; a successful reset
    // leaves the model to be finalised by the next read.
    virtual bool ResetItemValue(const std::u16string& name);

    // The item's static description; for an unknown item an empty record.
    // Never finalises.
    virtual StaticInfo GetItemStaticInfo(const std::u16string& name);

    // Passes `code` to every initialised plug-in in order, then finalises the
    // object's model. Always true.
    virtual bool NotifyPlugins(std::int32_t code);

    // For a non-null model: the finalizer's adjustments, a revalidation of
    // the whole model, and the object's finalised flag is set (also when
    // `model` is not the object's own model). Nothing for a null model.
    virtual void FinalizeModel(CapsModel* model);

    // Every item of `model` (null: nothing) in priority order remembers its
    // current value as its saved value.
    virtual void SaveItemValues(CapsModel* model);

    // The initialisation sequence for a freshly built model, in this order:
    // item modifications of the host's customization document, policy string
    // limits, customer id, every plug-in initialised and then every plug-in's
    // items, item actions, device settings, policy defaults, locks from the
    // document and the policy, update-with-bidi features and the popups.
    // Every step runs whatever the earlier ones answered; when one changed
    // the model (or the model was built from modified documents) or the
    // document asks for a popup, the attribute "customize_enable" = "on" is
    // added. Leaves the model to be finalised by the caller; always true.
    // The extension names and `reserved` are not read.
    virtual bool Initialize(const std::u16string& modelName, CapsModel* model,
                            const std::vector<std::u16string>& extensionDllNames,
                            std::vector<PluginRecord*> pluginRecords, bool popup,
                            std::int32_t reserved);

    // The names of the items of `model` (null: the object's) whose category
    // equals `category` exactly, in priority order (items of equal priority
    // in their order in the model's list).
    virtual void GetItemNamesOfCategory(std::vector<std::u16string>& out, CapsModel* model,
                                        const std::u16string& category);

    // Initialize for a model the object switches to, then FinalizeModel and
    // SaveItemValues on that model; Initialize's answer.
    virtual bool Reinitialize(const std::u16string& modelName, CapsModel* model,
                              const std::vector<std::u16string>& extensionDllNames,
                              std::vector<PluginRecord*> pluginRecords, bool popup,
                              std::int32_t reserved);

    // Reads the custom media types the host keeps ("CDB_CUSTOM_MEDIA_TYPE")
    // and applies them, also when the value holds none; false when the host
    // keeps no such value.
    virtual bool LoadCustomMediaTypes();

    // Links the custom media types into the object's model (see
    // device::LinkCustomMediaTypes).
    virtual void ApplyCustomMediaTypes(const std::vector<device::WideCustomMediaRecord>& records);

    // Brings the custom paper sizes of the model up to date; always true.
    virtual bool ApplyCustomPaperSizes(const std::u16string& modelName);

    // Brings the object up to date with the printer of its print queue (the
    // device is asked only when `queryDevice`): picks the model from
    // "modelselection" ("auto": the device's model; "Generic Model" when the
    // wanted one cannot be built), switches to it when it differs and writes
    // the device's answers into the model in use when they belong to it.
    // 2 when the model wanted is "Generic Model", else 1 when the object
    // switched, else 0. Exceptions other than the device side's pass.
    virtual std::int32_t DoUpdateNow(bool queryDevice);

    // Installs `model` (finalised first) under `modelName` with the
    // extension names, then sets on it "modelselection" = `selection` and
    // the old model's values of the carried settings, in name order (force
    // 0, refusals ignored), and finalises the model again so that its rules
    // see the carried values. False, and nothing changes, when the object
    // has no model or `model` is null.
    virtual bool SwitchModel(std::unique_ptr<CapsModel> model, const std::u16string& modelName,
                             std::vector<std::u16string> extensionDllNames,
                             const std::u16string& selection);

    // ---- Creation ------------------------------------------------------------

    // Called once, right after construction. Copies the storage and service
    // adapters and the login name, builds the model, lists the plug-ins,
    // initialises the model, applies the custom media types and paper sizes,
    // finalises the model and saves its values; then the model name is set
    // and the answer is true. False, with no model and an empty model name,
    // when no model could be built; the caller then destroys the object.
    bool Open(const std::u16string& modelName, const HostStorage& storage,
              const HostServices& services, const std::u16string& loginName, bool popup,
              std::int32_t reserved, PluginHost* pluginHost);

    // Builds the model `modelName` through a model store over the main
    // package beside the module and the driver's extension package; null when
    // the store cannot be opened or no model is built. The host is told which
    // model was built when it keeps values (its storage record has a set
    // function).
    std::unique_ptr<CapsModel> LoadModel(const std::u16string& modelName);

    // The names of the items of category "attribute" of the object's model.
    void GetAttributeNames(std::vector<std::u16string>& out);

    // False for an unknown item. Finalises first when needed. An empty value
    // gives the item's display name, any other value that value's display
    // text.
    bool GetDisplayString(const std::u16string& name, const std::u16string& value,
                          std::u16string& out);

    // Forces each known item to its value, in list order (unknown names are
    // skipped, refusals ignored); the model is left to be finalised by the
    // next read.
    void SetMultipleValues(const std::vector<std::pair<std::u16string, std::u16string>>& pairs);

    // Resets each known item, in list order; then finalises at once and still
    // leaves the model to be finalised again by the next read.
    void ResetMultipleValues(std::vector<std::u16string> names);

    // ---- State -----------------------------------------------------------------

    // The model in use; null only before Open built one.
    CapsModel* GetModel() const { return model_.get(); }
    // Whether the model was finalised since the last change the object knows
    // of; readers that finalise do so when this is false.
    bool IsFinalized() const { return finalized_; }
    // Cleared by changes that leave the finalising to the next read.
    void ClearFinalized() { finalized_ = false; }

    const HostStorage& GetHostStorage() const { return storage_; }
    HostServices& GetHostServices() { return services_; }
    const std::u16string& GetLoginName() const { return loginName_; }
    const PluginRecordList& GetPluginRecords() const { return pluginRecords_; }
    // The block sizes of the item records that reads built (item_node_block.h).
    ItemNodeSizes& GetItemNodeSizes() { return itemNodeSizes_; }

private:
    // The object's item of exactly that name; null when unknown or when
    // there is no model.
    CapsItem* FindItem(const std::u16string& name) const;
    void FinalizeIfNeeded();

    std::vector<std::u16string> extensionDllNames_;
    std::u16string modelName_;
    HostStorage storage_;
    HostServices services_;
    std::u16string loginName_;
    std::unique_ptr<CapsModel> model_;
    bool finalized_ = false;
    PluginRecordList pluginRecords_;
    ItemNodeSizes itemNodeSizes_;
};

}  // namespace capsdb
