#ifndef CAPSDB_CAPSDB_H
#define CAPSDB_CAPSDB_H
/*
 * The capabilities database module's interface to its host: 21 functions
 * with C linkage whose names begin with CDB_, and the records they take and
 * answer. Usable from C (C11, for char16_t) and from C++.
 *
 * Texts: every text that crosses the interface is a NUL-terminated UTF-16
 * array of char16_t. Texts that a function answers are new arrays owned by
 * the caller, released with CDB_ReleaseStream; lists (capsdb_records.h) are
 * released whole, by their head record, with CDB_ReleaseList. Answers never
 * point into the object and may outlive it.
 *
 * Objects: CDB_CreateObject answers an opaque CapsDBObject handle, used by
 * one thread at a time and released with CDB_ReleaseObject. The contexts and
 * functions of the host records given at creation must stay valid until
 * then; the records themselves are copied.
 *
 * Null arguments: every function answers its failure value (null, 0 or
 * nothing) for a null object, item name, model name, login name, JSON text
 * or output path. A null HostCallbacks, HostServiceTable or PluginHost means
 * the host offers none; a null value of CDB_GetDisplayString counts as the
 * empty text; null paths of the package functions take their defaults.
 *
 * Exceptions: the functions that read (the name lists, CDB_GetModelName,
 * CDB_GetItemCurrentValue, CDB_GetItemStaticInfo, CDB_GetDisplayString,
 * CDB_GetDataItemList) catch every C++ exception and answer null. These
 * functions may let a C++ exception reach the caller, so a C++ host calls
 * them inside a try block (a C host cannot catch it):
 *   CDB_CreateObject, CDB_ReleaseObject, CDB_DoUpdateNow,
 *   CDB_GetItem (while the model is revalidated or the item is read),
 *   CDB_GetExtendDLLFileNameList (all but a thrown narrow text),
 *   CDB_SetItemCurrentValue, CDB_SetMultiItemCurrentValue,
 *   CDB_ResetItemCurrentValue, CDB_ResetMultiItemCurrentValue,
 *   CDB_ReleaseList, CDB_ReleaseStream, CDB_UpdateExtPSZ, CDB_UpdateSSD.
 *
 * The records are laid out for 64-bit little-endian processes.
 */

#include "capsdb/capsdb_records.h"

#ifdef __cplusplus

/* C++: the records of capsdb_records.h live in the namespace capsdb; these
 * declarations name them in the global namespace too, so that C and C++
 * hosts name them alike. */
namespace capsdb {
class CapsDBObject;
}  // namespace capsdb

using CapsDBObject = capsdb::CapsDBObject;
using capsdb::PluginHost;

using capsdb::HostCallbacks;
using capsdb::HostGetDataFunction;
using capsdb::HostSetDataFunction;

using capsdb::HostListTextFunction;
using capsdb::HostModelLoadedFunction;
using capsdb::HostNumberFunction;
using capsdb::HostReleaseTextFunction;
using capsdb::HostServiceTable;
using capsdb::HostSessionReadyFunction;
using capsdb::HostSettingTextFunction;
using capsdb::HostShareValueAccessFunction;
using capsdb::HostTextFunction;
using capsdb::PluginCallbackTable;
using capsdb::ValueAccessGetItemValueFunction;
using capsdb::ValueAccessReleaseTextFunction;
using capsdb::ValueAccessTable;

using capsdb::PluginConditionNode;
using capsdb::PluginConstraintNode;
using capsdb::PluginDataValueNode;
using capsdb::PluginFeatureInfo;
using capsdb::PluginFeatureNode;
using capsdb::PluginFreeDataFunction;
using capsdb::PluginFreeListFunction;
using capsdb::PluginGetFeatureInfoFunction;
using capsdb::PluginGetFeaturesFunction;
using capsdb::PluginGetItemFunction;
using capsdb::PluginGetItemValueFunction;
using capsdb::PluginHostFunctions;
using capsdb::PluginInitializeFunction;
using capsdb::PluginListFunction;
using capsdb::PluginNameNode;
using capsdb::PluginNotifyFunction;
using capsdb::PluginOptionNode;
using capsdb::PluginRangeFormat;
using capsdb::PluginReleaseListFunction;
using capsdb::PluginReleaseTextFunction;
using capsdb::PluginRevalidateFeatureFunction;
using capsdb::PluginSetFeatureValueFunction;
using capsdb::PluginStringFormat;
using capsdb::PluginTableFormat;
using capsdb::PluginUnloadFunction;

using capsdb::ConditionNode;
using capsdb::ConstraintNode;
using capsdb::DataInfoNode;
using capsdb::DataItemNode;
using capsdb::DataValueNode;
using capsdb::ItemNode;
using capsdb::ItemStaticInfoNode;
using capsdb::NameNode;
using capsdb::PickOneEntryInfoNode;
using capsdb::PickOneOptionNode;
using capsdb::RangeFormatNode;
using capsdb::StringFormatNode;
using capsdb::TableFormatNode;

using capsdb::CDB_TAG_CNDL;
using capsdb::CDB_TAG_CSRL;
using capsdb::CDB_TAG_DTIN;
using capsdb::CDB_TAG_DTIT;
using capsdb::CDB_TAG_DTVL;
using capsdb::CDB_TAG_ITEM;
using capsdb::CDB_TAG_ITIN;
using capsdb::CDB_TAG_NAME;
using capsdb::CDB_TAG_PICK;
using capsdb::CDB_TAG_POEI;
using capsdb::CDB_TAG_RANG;
using capsdb::CDB_TAG_STRN;
using capsdb::CDB_TAG_TABL;

extern "C" {

#else /* C */

/* The database object; opaque to the host. */
typedef struct CapsDBObject CapsDBObject;

#endif /* __cplusplus */

/* ---- Object lifecycle ---- */

/* A new object for the model, or null when no model could be built (or the
 * model name or login name is null). popup: non-zero = true; reserved is
 * passed on and never read. */
CapsDBObject* CDB_CreateObject(const char16_t* modelName, const HostCallbacks* callbacks,
                               const HostServiceTable* services, const char16_t* loginName,
                               int popup, int reserved, PluginHost* pluginHost);

/* Destroys the object; null is ignored. */
void CDB_ReleaseObject(CapsDBObject* object);

/* The name of the model in use, as a new text. */
char16_t* CDB_GetModelName(CapsDBObject* object);

/* Brings the object up to date with the model selection (and, when
 * queryDevice is non-zero, the printer): 2 when the model wanted is the
 * generic model, 1 when the object switched to another model, 0 otherwise. */
int CDB_DoUpdateNow(CapsDBObject* object, int queryDevice);

/* ---- Name lists (read without revalidating the model) ---- */

NameNode* CDB_GetFeatureNameList(CapsDBObject* object);
NameNode* CDB_GetOptionNameList(CapsDBObject* object);
NameNode* CDB_GetAttributeNameList(CapsDBObject* object);
/* The extension library names; nothing fills this list, so it is null. */
NameNode* CDB_GetExtendDLLFileNameList(CapsDBObject* object);

/* ---- Item queries ---- */

/* These four revalidate a model that a change left stale before they read. */
ItemNode* CDB_GetItem(CapsDBObject* object, const char16_t* itemName);
char16_t* CDB_GetItemCurrentValue(CapsDBObject* object, const char16_t* itemName);
/* An empty or null value asks for the item's own display name, any other
 * value for that value's display text. */
char16_t* CDB_GetDisplayString(CapsDBObject* object, const char16_t* itemName,
                               const char16_t* value);
DataItemNode* CDB_GetDataItemList(CapsDBObject* object, const char16_t* itemName);

/* Reads the model as it stands. */
ItemStaticInfoNode* CDB_GetItemStaticInfo(CapsDBObject* object, const char16_t* itemName);

/* ---- Value changes ---- */

/* 1 when the item took the value. Mode 1 forces any listed value and leaves
 * the model to be revalidated by the next read; any other mode takes only a
 * value the item accepts normally and revalidates the model at once. */
int CDB_SetItemCurrentValue(CapsDBObject* object, const char16_t* itemName, const char16_t* value,
                            uint32_t mode);

/* json: an object of item name to value, e.g. {"duplex":"on"}; members whose
 * values are not strings are skipped. Each known item is forced to its value;
 * the model is revalidated by the next read. */
void CDB_SetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json);

/* Resets the item to its default value; revalidated by the next read. */
void CDB_ResetItemCurrentValue(CapsDBObject* object, const char16_t* itemName);

/* json: an array of item names, or an object whose string member values are
 * item names. Each known item is reset and the model revalidated at once. */
void CDB_ResetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json);

/* ---- Release ---- */

/* Releases a whole list by its head record ("NAME", "ITEM", "ITIN" or "DTIT");
 * null or any other record releases nothing. */
void CDB_ReleaseList(void* head);

/* Releases a text answered by this module; null is ignored. */
void CDB_ReleaseStream(char16_t* stream);

/* ---- Packages ---- */

/* Rebuilds the driver's extension package from the raw package (null: the
 * default one in the driver's data folder), or removes it when there is no
 * raw package: 1 when it was replaced or removed, 0 when the driver name is
 * null or the rebuild or the replacement failed. */
int CDB_UpdateExtPSZ(const char16_t* rawPackagePath, const char16_t* driverName);

/* Writes the precompiled form of the package (null: the empty path) to the
 * output path: 1 when written, else 0. */
int CDB_UpdateSSD(const char16_t* packagePath, const char16_t* outputPath);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* CAPSDB_CAPSDB_H */
