// The module's exported functions: each forwards to its worker in
// capsdb/api/exported_functions.h, which checks the arguments and applies the
// function's exception policy. Only these 21 names leave the shared library
// (see capsdb.map).
#include "capsdb/capsdb.h"

#include "capsdb/api/exported_functions.h"

#define CDB_EXPORT __attribute__((visibility("default")))

extern "C" {

CDB_EXPORT CapsDBObject* CDB_CreateObject(const char16_t* modelName, const HostCallbacks* callbacks,
                                          const HostServiceTable* services,
                                          const char16_t* loginName, int popup, int reserved,
                                          PluginHost* pluginHost) {
    return capsdb::exported::CreateObject(modelName, callbacks, services, loginName, popup,
                                          reserved, pluginHost);
}

CDB_EXPORT void CDB_ReleaseObject(CapsDBObject* object) { capsdb::exported::ReleaseObject(object); }

CDB_EXPORT char16_t* CDB_GetModelName(CapsDBObject* object) {
    return capsdb::exported::GetModelName(object);
}

CDB_EXPORT int CDB_DoUpdateNow(CapsDBObject* object, int queryDevice) {
    return capsdb::exported::DoUpdateNow(object, queryDevice);
}

CDB_EXPORT NameNode* CDB_GetFeatureNameList(CapsDBObject* object) {
    return capsdb::exported::GetFeatureNameList(object);
}

CDB_EXPORT NameNode* CDB_GetOptionNameList(CapsDBObject* object) {
    return capsdb::exported::GetOptionNameList(object);
}

CDB_EXPORT NameNode* CDB_GetAttributeNameList(CapsDBObject* object) {
    return capsdb::exported::GetAttributeNameList(object);
}

CDB_EXPORT NameNode* CDB_GetExtendDLLFileNameList(CapsDBObject* object) {
    return capsdb::exported::GetExtendDllFileNameList(object);
}

CDB_EXPORT ItemNode* CDB_GetItem(CapsDBObject* object, const char16_t* itemName) {
    return capsdb::exported::GetItem(object, itemName);
}

CDB_EXPORT char16_t* CDB_GetItemCurrentValue(CapsDBObject* object, const char16_t* itemName) {
    return capsdb::exported::GetItemCurrentValue(object, itemName);
}

CDB_EXPORT ItemStaticInfoNode* CDB_GetItemStaticInfo(CapsDBObject* object,
                                                     const char16_t* itemName) {
    return capsdb::exported::GetItemStaticInfo(object, itemName);
}

CDB_EXPORT char16_t* CDB_GetDisplayString(CapsDBObject* object, const char16_t* itemName,
                                          const char16_t* value) {
    return capsdb::exported::GetDisplayString(object, itemName, value);
}

CDB_EXPORT DataItemNode* CDB_GetDataItemList(CapsDBObject* object, const char16_t* itemName) {
    return capsdb::exported::GetDataItemList(object, itemName);
}

CDB_EXPORT int CDB_SetItemCurrentValue(CapsDBObject* object, const char16_t* itemName,
                                       const char16_t* value, uint32_t mode) {
    return capsdb::exported::SetItemCurrentValue(object, itemName, value, mode);
}

CDB_EXPORT void CDB_SetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json) {
    capsdb::exported::SetMultiItemCurrentValue(object, json);
}

CDB_EXPORT void CDB_ResetItemCurrentValue(CapsDBObject* object, const char16_t* itemName) {
    capsdb::exported::ResetItemCurrentValue(object, itemName);
}

CDB_EXPORT void CDB_ResetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json) {
    capsdb::exported::ResetMultiItemCurrentValue(object, json);
}

CDB_EXPORT void CDB_ReleaseList(void* head) { capsdb::exported::ReleaseList(head); }

CDB_EXPORT void CDB_ReleaseStream(char16_t* stream) { capsdb::exported::ReleaseStream(stream); }

CDB_EXPORT int CDB_UpdateExtPSZ(const char16_t* rawPackagePath, const char16_t* driverName) {
    return capsdb::exported::UpdateExtPsz(rawPackagePath, driverName);
}

CDB_EXPORT int CDB_UpdateSSD(const char16_t* packagePath, const char16_t* outputPath) {
    return capsdb::exported::UpdateSsd(packagePath, outputPath);
}

}  // extern "C"
