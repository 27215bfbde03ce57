#include "capsdb/api/object_steps.h"

namespace capsdb {

PluginRecordList EnumeratePlugins(PluginHost* /*host*/) { return {}; }

void UnloadPlugin(const PluginRecord& /*record*/) {}

void NotifyPlugin(const PluginRecord& /*record*/, std::int32_t /*code*/) {}

bool InitializeObjectModel(CapsDBObject& /*object*/, const std::u16string& /*modelName*/,
                           CapsModel* /*model*/,
                           const std::vector<std::u16string>& /*extensionDllNames*/,
                           std::vector<PluginRecord*> /*pluginRecords*/, bool /*popup*/,
                           std::int32_t /*reserved*/) {
    return true;
}

bool LoadObjectCustomMediaTypes(CapsDBObject& /*object*/) { return false; }

bool ApplyObjectCustomPaperSizes(CapsDBObject& /*object*/, const std::u16string& /*modelName*/) {
    return true;
}

}  // namespace capsdb
