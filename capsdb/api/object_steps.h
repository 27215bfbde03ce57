#pragma once
// The steps of an object's creation and release that belong to the plug-in
// host, the initialisation sequence and the custom media types and paper
// sizes. CapsDBObject calls each of them where its creation and release need
// it.
//
// PLACEHOLDERS: none of these steps is built yet. Each does nothing and
// answers what its caller must receive when the step made no change; no
// step pretends to have read, initialised or applied anything.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capsdb {

class CapsDBObject;
class CapsModel;

// The host's plug-in interface (an object whose first word points to the
// host's table of plug-in functions); borrowed, never released by the module.
struct PluginHost;

// The object's record of one plug-in that the host listed.
struct PluginRecord {
    std::u16string name;
    PluginHost* host = nullptr;
    // Set once the plug-in was initialised; never reset.
    bool initialised = false;
};

using PluginRecordList = std::vector<std::unique_ptr<PluginRecord>>;

// Placeholder: the plug-ins the host lists, one record each in the host's
// order. Lists none yet (a null host never has any).
PluginRecordList EnumeratePlugins(PluginHost* host);

// Placeholder: tells the record's host to unload the plug-in. Does nothing
// yet.
void UnloadPlugin(const PluginRecord& record);

// Placeholder: passes `code` to the record's plug-in. Does nothing yet.
void NotifyPlugin(const PluginRecord& record, std::int32_t code);

// Placeholder: the initialisation sequence that shapes a freshly built model
// for this queue and user (customization, policy, plug-ins, item actions,
// feature locks, popup settings). Changes nothing yet and answers true, the
// sequence's only answer.
bool InitializeObjectModel(CapsDBObject& object, const std::u16string& modelName, CapsModel* model,
                           const std::vector<std::u16string>& extensionDllNames,
                           std::vector<PluginRecord*> pluginRecords, bool popup,
                           std::int32_t reserved);

// Placeholder: reads the custom media types the host keeps for the queue and
// links them into the object's model. Reads nothing yet and answers false
// (no value was read).
bool LoadObjectCustomMediaTypes(CapsDBObject& object);

// Placeholder: brings the custom paper-size table and the paper-size items of
// the object's model up to the current maximum number of custom sizes.
// Changes nothing yet and answers true, the step's only answer.
bool ApplyObjectCustomPaperSizes(CapsDBObject& object, const std::u16string& modelName);

}  // namespace capsdb
