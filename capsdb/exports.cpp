// The module's exported functions: each forwards to its worker in
// capsdb/api/exported_functions.h, which checks the arguments and applies the
// function's exception policy. Only these 21 names leave the shared library
// (see capsdb.map). Each marks the thread's stack where the module is
// entered: the module's recursions over input keep within a budget below
// that mark (capsdb/platform/stack_mark.h). A call made from a host's
// callback inside another keeps the outer call's mark (the thread's stack is
// one); the rest of a call's state on the thread is its own (the workers
// open an ExportedCall, capsdb/api/exported_call.h).
#include "capsdb/capsdb.h"

#include "capsdb/api/exported_functions.h"
#include "capsdb/platform/stack_mark.h"

// Gives each exported function default symbol visibility, so it stays visible in the shared
// library even when the build hides other symbols by default. The extern "C" below keeps the names
// unmangled, so the host finds them by their plain names.
#define CDB_EXPORT __attribute__((visibility("default")))

extern "C" {

// The seven arguments go to the worker unchanged and in the same order. The returned pointer has
// the type that the other object calls take.
CDB_EXPORT CapsDBObject* CDB_CreateObject(const char16_t* modelName, const HostCallbacks* callbacks,
                                          const HostServiceTable* services,
                                          const char16_t* loginName, int popup, int reserved,
                                          PluginHost* pluginHost) {
    // The mark is built before the worker runs and, being a local, is destroyed only when this
    // function returns, so it covers the whole forwarded call. Every function below opens with the
    // same line.
    const capsdb::platform::StackMark stack;
    return capsdb::exported::CreateObject(modelName, callbacks, services, loginName, popup,
                                          reserved, pluginHost);
}

CDB_EXPORT void CDB_ReleaseObject(CapsDBObject* object) {
    const capsdb::platform::StackMark stack;
    capsdb::exported::ReleaseObject(object);
}

CDB_EXPORT char16_t* CDB_GetModelName(CapsDBObject* object) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetModelName(object);
}

// queryDevice is handed over as the same int that the host passed, and nothing is tested at this
// layer.
CDB_EXPORT int CDB_DoUpdateNow(CapsDBObject* object, int queryDevice) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::DoUpdateNow(object, queryDevice);
}

CDB_EXPORT NameNode* CDB_GetFeatureNameList(CapsDBObject* object) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetFeatureNameList(object);
}

CDB_EXPORT NameNode* CDB_GetOptionNameList(CapsDBObject* object) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetOptionNameList(object);
}

CDB_EXPORT NameNode* CDB_GetAttributeNameList(CapsDBObject* object) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetAttributeNameList(object);
}

// The exported name spells DLL in capitals and the worker spells it Dll. The host links to the
// exported spelling.
CDB_EXPORT NameNode* CDB_GetExtendDLLFileNameList(CapsDBObject* object) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetExtendDllFileNameList(object);
}

CDB_EXPORT ItemNode* CDB_GetItem(CapsDBObject* object, const char16_t* itemName) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetItem(object, itemName);
}

CDB_EXPORT char16_t* CDB_GetItemCurrentValue(CapsDBObject* object, const char16_t* itemName) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetItemCurrentValue(object, itemName);
}

CDB_EXPORT ItemStaticInfoNode* CDB_GetItemStaticInfo(CapsDBObject* object,
                                                     const char16_t* itemName) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetItemStaticInfo(object, itemName);
}

CDB_EXPORT char16_t* CDB_GetDisplayString(CapsDBObject* object, const char16_t* itemName,
                                          const char16_t* value) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetDisplayString(object, itemName, value);
}

CDB_EXPORT DataItemNode* CDB_GetDataItemList(CapsDBObject* object, const char16_t* itemName) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::GetDataItemList(object, itemName);
}

CDB_EXPORT int CDB_SetItemCurrentValue(CapsDBObject* object, const char16_t* itemName,
                                       const char16_t* value, uint32_t mode) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::SetItemCurrentValue(object, itemName, value, mode);
}

// This function returns nothing, so the host gets no success or failure answer from it. The same
// holds for the reset calls below.
CDB_EXPORT void CDB_SetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json) {
    const capsdb::platform::StackMark stack;
    capsdb::exported::SetMultiItemCurrentValue(object, json);
}

CDB_EXPORT void CDB_ResetItemCurrentValue(CapsDBObject* object, const char16_t* itemName) {
    const capsdb::platform::StackMark stack;
    capsdb::exported::ResetItemCurrentValue(object, itemName);
}

CDB_EXPORT void CDB_ResetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json) {
    const capsdb::platform::StackMark stack;
    capsdb::exported::ResetMultiItemCurrentValue(object, json);
}

// Taking the head as void* lets any of the node pointers answered above convert to it without a
// cast.
CDB_EXPORT void CDB_ReleaseList(void* head) {
    const capsdb::platform::StackMark stack;
    capsdb::exported::ReleaseList(head);
}

CDB_EXPORT void CDB_ReleaseStream(char16_t* stream) {
    const capsdb::platform::StackMark stack;
    capsdb::exported::ReleaseStream(stream);
}

// Neither update call takes a CapsDBObject, so both can run without one being created. Each still
// sets its own stack mark.
CDB_EXPORT int CDB_UpdateExtPSZ(const char16_t* rawPackagePath, const char16_t* driverName) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::UpdateExtPsz(rawPackagePath, driverName);
}

CDB_EXPORT int CDB_UpdateSSD(const char16_t* packagePath, const char16_t* outputPath) {
    const capsdb::platform::StackMark stack;
    return capsdb::exported::UpdateSsd(packagePath, outputPath);
}

}  // extern "C"
