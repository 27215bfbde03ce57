#pragma once
// The steps of an object's creation and release that belong to the plug-in
// host, the initialisation sequence and the custom media types and paper
// sizes. CapsDBObject calls each of them where its creation and release need
// it.
//
// The plug-in steps (listing, initialising, notifying and unloading
// plug-ins) are those of plugin_host.h.
//
// PLACEHOLDERS: the steps below are not built yet. Each does nothing beyond
// what its comment says and answers what its caller must receive when the
// step made no change; no step pretends to have read or applied anything.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/api/plugin_host.h"

namespace capsdb {

class CapsDBObject;
class CapsModel;

// Placeholder: the initialisation sequence that shapes a freshly built model
// for this queue and user (customization, policy, plug-ins, item actions,
// feature locks, popup settings). Of these it only initialises every plug-in
// in list order and then adds the items of every plug-in to the model, in
// list order; it answers true, the sequence's only answer.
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
