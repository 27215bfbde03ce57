#pragma once
// The module's side of the host's plug-in interface: the record the object
// keeps of each plug-in, the calls through which plug-ins are listed,
// initialised, asked about their features, told of new values and unloaded,
// the conversion of the plug-ins' records into item information, and the
// callbacks through which plug-ins read the object's items.
//
// Every record the host answers is copied and handed back to the host's free
// function before the call that asked for it returns, also when the copy
// fails. A host that answers null where a text is expected reads as the
// empty text; a missing feature record or format record gives no
// information for it. A function the host's table leaves null is not
// called: a list or record it would answer counts as null, a value it would
// accept counts as refused.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/capsdb_records.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class CapsDBObject;
class HostServices;

// The feature type names that make plug-in items, and the formats that go
// with them (compared exactly).
inline constexpr std::u16string_view kPluginTypePickOne = u"pickone";
inline constexpr std::u16string_view kPluginTypeRange = u"range";
inline constexpr std::u16string_view kPluginTypeString = u"string";
inline constexpr std::u16string_view kPluginTypeTable = u"table";

// The object's record of one plug-in that the host listed.
struct PluginRecord {
    std::u16string name;
    // Borrowed from the host; never released by the module.
    PluginHost* host = nullptr;
    // Set once the plug-in was initialised; never reset.
    bool initialised = false;
};

using PluginRecordList = std::vector<std::unique_ptr<PluginRecord>>;

// One feature a plug-in listed; lives while the plug-in items are created.
struct PluginFeature {
    PluginFeature() = default;
    PluginFeature(const PluginFeature&) = default;
    PluginFeature& operator=(const PluginFeature&) = default;
    PluginFeature(PluginFeature&&) = default;
    PluginFeature& operator=(PluginFeature&&) = default;
    virtual ~PluginFeature();

    std::u16string name;
    std::u16string category = u"feature";
    std::u16string defaultValue;
    bool hidden = false;
    std::int32_t priority = 0;
    std::u16string typeName;
    bool resettable = false;
};

// One record per plug-in the host lists, in its order; none for a null
// host. The host's list goes back to it, also when it is null.
PluginRecordList EnumeratePlugins(PluginHost* host);

// Once per record and non-null object: tells the host that the object is
// ready, then initialises the plug-in; both receive the address of a pointer
// to a callback table over `object` that is valid during this call only.
void InitializePlugin(PluginRecord& record, CapsDBObject* object, const std::u16string& modelName,
                      const HostServices& services);

// The features of an initialised plug-in in the host's order; none for a
// record not initialised.
std::vector<PluginFeature> GetPluginFeatures(const PluginRecord& record);

// The plug-in's current value of the feature; empty for a record not
// initialised or a feature the plug-in reports nothing for.
std::u16string GetPluginValueText(const PluginRecord& record, const std::u16string& feature);

// The plug-in's description of the feature: only the name when the plug-in
// reports nothing, null for a record not initialised. The display text,
// saved value, value-fixed flag and lock mark are left for the item to fill.
std::shared_ptr<ItemInfo> GetPluginItemInfo(const PluginRecord& record,
                                            const std::u16string& feature);

// The type data for the information's type name from the plug-in's format
// record: an entry list for "pickone" (empty for a null record), the range
// numbers for "range", a string limit for "string" and "table". None for
// other type names and for a null range, string or table record.
std::unique_ptr<ItemTypeData> ConvertPluginFormat(const ItemInfo& info, const void* format);

// One constraint record per node, in order, each with its conditions.
ConstraintInfoList ConvertPluginConstraints(const PluginConstraintNode* first);

// Sends a new value of the feature to an initialised plug-in; true when the
// plug-in answers 1.
bool SendPluginValue(const PluginRecord& record, const std::u16string& feature,
                     const std::u16string& value);

// Asks the plug-in to revalidate the feature; true when it reports the
// revalidation handled.
bool RevalidatePluginFeature(const PluginRecord& record, const std::u16string& feature);

// Tells the host to unload the plug-in.
void UnloadPlugin(const PluginRecord& record);

// Passes `code` to the plug-in.
void NotifyPlugin(const PluginRecord& record, std::int32_t code);

// ---- Callbacks handed to plug-ins ----------------------------------------------
// Called from the plug-ins' C frames: they read the model without
// revalidating it and let no exception out.

// The effective current value of the object's item as a new text (released
// with ReleaseHostText); null for a null argument, an unknown item or any
// failure.
char16_t* PluginGetItemValue(void* object, const char16_t* itemName);

// The item's ITEM record listing every constraint rule; null for a null
// argument, an unknown item or any failure.
ItemNode* PluginGetItem(void* object, const char16_t* itemName);

// Releases a record answered by PluginGetItem; null is ignored.
void PluginReleaseList(ItemNode* list);

}  // namespace capsdb
