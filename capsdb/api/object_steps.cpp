#include "capsdb/api/object_steps.h"

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/plugin_item.h"

namespace capsdb {

bool InitializeObjectModel(CapsDBObject& object, const std::u16string& modelName, CapsModel* model,
                           const std::vector<std::u16string>& /*extensionDllNames*/,
                           std::vector<PluginRecord*> pluginRecords, bool /*popup*/,
                           std::int32_t /*reserved*/) {
    // Every plug-in is initialised before any plug-in's items are made.
    for (PluginRecord* record : pluginRecords) {
        if (record != nullptr)
            InitializePlugin(*record, &object, modelName, object.GetHostServices());
    }
    for (PluginRecord* record : pluginRecords) CreatePluginItems(model, record);
    return true;
}

bool LoadObjectCustomMediaTypes(CapsDBObject& /*object*/) { return false; }

bool ApplyObjectCustomPaperSizes(CapsDBObject& /*object*/, const std::u16string& /*modelName*/) {
    return true;
}

}  // namespace capsdb
