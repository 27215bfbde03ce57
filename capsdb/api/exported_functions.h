#pragma once
// The work behind the module's exported CDB_ functions. Each exported
// function forwards to the worker of the same name here, which checks the
// arguments, applies the function's exception policy and builds the answer:
//
// - The readers that answer null on failure (name lists, model name, current
//   value, static information, display text, data items) catch every
//   exception, free what they built and answer null.
// - GetItem and GetFullItemNode catch only while they build the record; a
//   failure while the model is revalidated or the item is read passes on.
// - GetExtendDllFileNameList catches only a thrown narrow text (the record
//   allocation failure) and answers the records built so far.
// - Creation, release, the setters, the resetters, the update and the
//   package functions let every exception pass to the caller.
//
// A null object, item name, model name, login name, JSON text or output path
// gives the function's failure answer (null, 0 or nothing).
//
// Each worker is a call of its own (ExportedCall, exported_call.h): a call
// that a host makes from a callback inside another call has its own budget,
// chain run and the rest of a call's state on the thread, and the outer
// call's are put back, as they were, when it returns.
//
// Texts are made by DuplicateForHost and released by ReleaseHostText; lists
// are built and released by result_list_builder.h, GetItem's record in one
// block by item_node_block.h; the package functions are those of
// package_maintenance.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/capsdb_records.h"

namespace capsdb {

class CapsDBObject;
struct PluginHost;

// ---- Texts and JSON -----------------------------------------------------------

// Releases a text that the module answered (made by DuplicateForHost); null
// is ignored. The release function of every text the host receives.
void ReleaseHostText(char16_t* text);

using NameValuePairs = std::vector<std::pair<std::u16string, std::u16string>>;

// How deep the arrays and objects of the JSON texts below may nest: a list
// is one object or array of strings, and a member or element that is an
// array or object of its own is skipped whole, one level more. A text that
// nests deeper reads as one that does not parse, refused before the JSON
// reader sees it: the reader recurses once for each level, with no check
// of the stack, to a limit of its own far beyond the module's thread.
inline constexpr std::size_t kMaxJsonNesting = 2;

// The (member name, value) pairs of a JSON object's members whose values are
// strings, in ascending byte order of the UTF-8 member names; a name given
// twice counts once, with its last value. Empty when the text is not UTF-16
// that converts to UTF-8, does not parse, nests deeper than kMaxJsonNesting
// or its root is not an object.
NameValuePairs ParseNameValueJson(std::u16string_view json);

// The strings of a JSON array in element order, or the string values (not the
// names) of a JSON object's members in ascending byte order of their UTF-8
// names; other elements and members are skipped. Empty when the text does not
// parse, nests deeper than kMaxJsonNesting or its root is neither an array
// nor an object.
std::vector<std::u16string> ParseNameListJson(std::u16string_view json);

// ---- Entries that are not exported --------------------------------------------

// One ITEM record built from the item's full information (every constraint
// rule), without finalising the model; null for a null argument, an unknown
// item or a failure while the record is built. Used by the plug-in callbacks.
ItemNode* GetFullItemNode(CapsDBObject* object, const char16_t* itemName);

// ---- The exported functions' workers ----------------------------------------------

namespace exported {

CapsDBObject* CreateObject(const char16_t* modelName, const HostCallbacks* callbacks,
                           const HostServiceTable* services, const char16_t* loginName, int popup,
                           int reserved, PluginHost* pluginHost);
void ReleaseObject(CapsDBObject* object);
char16_t* GetModelName(CapsDBObject* object);
int DoUpdateNow(CapsDBObject* object, int queryDevice);

NameNode* GetFeatureNameList(CapsDBObject* object);
NameNode* GetOptionNameList(CapsDBObject* object);
NameNode* GetAttributeNameList(CapsDBObject* object);
NameNode* GetExtendDllFileNameList(CapsDBObject* object);

ItemNode* GetItem(CapsDBObject* object, const char16_t* itemName);
char16_t* GetItemCurrentValue(CapsDBObject* object, const char16_t* itemName);
ItemStaticInfoNode* GetItemStaticInfo(CapsDBObject* object, const char16_t* itemName);
char16_t* GetDisplayString(CapsDBObject* object, const char16_t* itemName, const char16_t* value);
DataItemNode* GetDataItemList(CapsDBObject* object, const char16_t* itemName);

int SetItemCurrentValue(CapsDBObject* object, const char16_t* itemName, const char16_t* value,
                        std::uint32_t mode);
void SetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json);
void ResetItemCurrentValue(CapsDBObject* object, const char16_t* itemName);
void ResetMultiItemCurrentValue(CapsDBObject* object, const char16_t* json);

void ReleaseList(void* head);
void ReleaseStream(char16_t* stream);

int UpdateExtPsz(const char16_t* rawPackagePath, const char16_t* driverName);
int UpdateSsd(const char16_t* packagePath, const char16_t* outputPath);

}  // namespace exported

}  // namespace capsdb
