/*
 * Connects a database object to a plug-in host that is reached through a C function table.
 * EnumeratePlugins turns the host's plug-in list into records, and InitializePlugin hands each
 * record's plug-in a callback table once. The read calls then convert the host's feature lists,
 * values, formats and constraints into the model's info types, and other calls forward value sets,
 * revalidation, notifications and unloads. Every list or record the host answers is handed back
 * through its free function when the reading scope ends. The features, value, item info and
 * value-set calls answer nothing until InitializePlugin has marked the record; revalidation,
 * notification and unloading do not check this.
 */
#include "capsdb/api/plugin_host.h"

#include <new>
#include <utility>

#include "capsdb/api/caps_db_object.h"
#include "capsdb/api/exported_functions.h"
#include "capsdb/common/host_block.h"
#include "capsdb/host/host_services.h"
#include "capsdb/api/result_list_builder.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/range_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

// The host's function table, or null when the host offers none.
const PluginHostFunctions* FunctionsOf(PluginHost* host) {
    // A null host gives a null table, so each caller handles a missing host the same way as a
    // missing function.
    return host != nullptr ? host->functions : nullptr;
}

// A text of a host record; null reads as empty.
std::u16string Text(const char16_t* text) { return text != nullptr ? text : u""; }

// Hands a record answered by GetFeatures or GetFeatureInfo back to the host
// when the scope ends, also when it is null and when reading it failed.
class HostRecordReturn {
public:
    // The record is held by reference, so it must outlive this object; the host and plug-in name
    // used for the hand-back are read only at destruction.
    HostRecordReturn(const PluginRecord& record, void* data) : record_(record), data_(data) {}
    HostRecordReturn(const HostRecordReturn&) = delete;
    HostRecordReturn& operator=(const HostRecordReturn&) = delete;
    ~HostRecordReturn() {
        const PluginHostFunctions* functions = FunctionsOf(record_.host);
        if (functions != nullptr && functions->freeData != nullptr)
            functions->freeData(record_.host, record_.name.c_str(), data_);
    }

private:
    const PluginRecord& record_;
    void* data_;
};

// The host's record of the feature (null when the host has none); the
// caller hands it back with a HostRecordReturn.
PluginFeatureInfo* FetchFeatureInfo(const PluginRecord& record, const std::u16string& feature) {
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    if (functions == nullptr || functions->getFeatureInfo == nullptr) return nullptr;
    return functions->getFeatureInfo(record.host, record.name.c_str(), feature.c_str());
}

// Walks the host's option chain in order and makes one entry per node. A null first node gives an
// empty list, not a null one.
std::unique_ptr<EntryInfoList> ConvertOptions(const PluginOptionNode* first) {
    auto list = std::make_unique<EntryInfoList>();
    for (const PluginOptionNode* option = first; option != nullptr; option = option->next) {
        std::shared_ptr<EntryInfo> entry = WrapShared(new EntryInfo());
        entry->entryName = Text(option->name);
        entry->displayText = Text(option->displayText);
        // Host flags count as set only when they equal 1; any other value reads as false.
        entry->unavailable = option->unavailable == 1;
        for (const PluginDataValueNode* value = option->dataValues; value != nullptr;
             value = value->next) {
            entry->dataValueTexts.push_back(Text(value->text));
        }
        entry->constraints = ConvertPluginConstraints(option->constraints);
        list->entries.push_back(std::move(entry));
    }
    return list;
}

}  // namespace

PluginFeature::~PluginFeature() = default;

// With no function table the answer is empty. With no listPlugins function the list is null, but
// freePluginList is still offered it, and the same happens when the loop throws.
PluginRecordList EnumeratePlugins(PluginHost* host) {
    PluginRecordList records;
    const PluginHostFunctions* functions = FunctionsOf(host);
    if (functions == nullptr) return records;
    PluginNameNode* list =
        functions->listPlugins != nullptr ? functions->listPlugins(host) : nullptr;
    struct ListReturn {
        PluginHost* host;
        const PluginHostFunctions* functions;
        PluginNameNode* list;
        ~ListReturn() {
            if (functions->freePluginList != nullptr) functions->freePluginList(host, list);
        }
    } listReturn{host, functions, list};
    for (const PluginNameNode* node = list; node != nullptr; node = node->next) {
        // Only bad_alloc is absorbed here, and only that record is dropped. Any other exception
        // leaves the function, but listReturn still returns the host's list.
        try {
            auto record = std::make_unique<PluginRecord>();
            record->name = Text(node->name);
            record->host = host;
            records.push_back(std::move(record));
        } catch (const std::bad_alloc&) {
            // A record that cannot be made is left out.
        }
    }
    return records;
}

void InitializePlugin(PluginRecord& record, CapsDBObject* object, const std::u16string& modelName,
                      const HostServices& services) {
    // Repeated calls do nothing. A null object returns without marking the record, so a later call
    // with an object can still initialise it.
    if (record.initialised || object == nullptr) return;
    PluginCallbackTable table{object, &PluginGetItemValue, &ReleaseHostText, &PluginGetItem,
                              &PluginReleaseList};
    PluginCallbackTable* pointer = &table;
    // The session is given the address of the pointer and may overwrite it. It is reset at 638 so
    // the plug-in always receives this table.
    services.NotifySessionReady(modelName, object, &pointer);
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    if (functions != nullptr && functions->initializePlugin != nullptr) {
        pointer = &table;
        functions->initializePlugin(record.host, record.name.c_str(), &pointer);
    }
    // The record is marked even when the host has no initializePlugin, so the read calls that
    // follow go ahead and take whatever the host answers.
    record.initialised = true;
}

std::vector<PluginFeature> GetPluginFeatures(const PluginRecord& record) {
    std::vector<PluginFeature> features;
    if (!record.initialised) return features;
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    PluginFeatureNode* list = functions != nullptr && functions->getFeatures != nullptr
                                  ? functions->getFeatures(record.host, record.name.c_str())
                                  : nullptr;
    // The feature list is handed back only after the loop has copied every text out of it, because
    // the giveBack destructor runs at scope end.
    const HostRecordReturn giveBack(record, list);
    for (const PluginFeatureNode* node = list; node != nullptr; node = node->next) {
        PluginFeature feature;
        feature.name = Text(node->name);
        feature.defaultValue = Text(node->defaultValue);
        feature.hidden = node->hidden == 1;
        feature.priority = node->priority;
        feature.typeName = Text(node->typeName);
        feature.resettable = node->resettable == 1;
        features.push_back(std::move(feature));
    }
    return features;
}

std::u16string GetPluginValueText(const PluginRecord& record, const std::u16string& feature) {
    if (!record.initialised) return {};
    PluginFeatureInfo* info = FetchFeatureInfo(record, feature);
    const HostRecordReturn giveBack(record, info);
    // The return value copies currentValue before giveBack's destructor frees the host record.
    return info != nullptr ? Text(info->currentValue) : std::u16string();
}

std::shared_ptr<ItemInfo> GetPluginItemInfo(const PluginRecord& record,
                                            const std::u16string& feature) {
    // When the host has no record for the feature, the answer is an ItemInfo that carries only the
    // name; null is answered only for an uninitialised record.
    if (!record.initialised) return nullptr;
    std::shared_ptr<ItemInfo> result = WrapShared(new ItemInfo());
    result->name = feature;
    PluginFeatureInfo* info = FetchFeatureInfo(record, feature);
    const HostRecordReturn giveBack(record, info);
    if (info != nullptr) {
        result->ruleActive = info->fixed == 1;
        result->hidden = info->hidden == 1;
        result->currentValue = Text(info->currentValue);
        result->typeName = Text(info->typeName);
        result->entryCount = info->optionCount;
        result->rules = ConvertPluginConstraints(info->constraints);
        // typeName is assigned first because ConvertPluginFormat chooses the conversion by the
        // info's typeName.
        result->typeData = ConvertPluginFormat(*result, info->format);
    }
    return result;
}

std::unique_ptr<ItemTypeData> ConvertPluginFormat(const ItemInfo& info, const void* format) {
    // Pick-one is tested before the null check, so a pick-one feature with no options still gets
    // an empty list. Every other type needs a non-null format.
    if (info.typeName == kPluginTypePickOne) {
        return ConvertOptions(static_cast<const PluginOptionNode*>(format));
    }
    if (format == nullptr) return nullptr;
    if (info.typeName == kPluginTypeRange) {
        const auto* range = static_cast<const PluginRangeFormat*>(format);
        return std::make_unique<RangeInfo>(range->minimum, range->maximum, range->step,
                                           range->magnification);
    }
    if (info.typeName == kPluginTypeString) {
        const auto* limit = static_cast<const PluginStringFormat*>(format);
        return std::make_unique<StringLimitInfo>(limit->minimumLength, limit->maximumLength,
                                                 Text(limit->charType), limit->reservedFlag == 1,
                                                 limit->required == 1, limit->asPossible == 1);
    }
    // Table formats reuse StringLimitInfo: the row bounds take the length slots, the column names
    // take the character-type slot, and the last two flags are always false.
    if (info.typeName == kPluginTypeTable) {
        const auto* table = static_cast<const PluginTableFormat*>(format);
        return std::make_unique<StringLimitInfo>(table->minimumRows, table->maximumRows,
                                                 Text(table->columnNames), table->flag == 1, 0, 0);
    }
    // A type name that matches none of the four kinds gives no type data.
    return nullptr;
}

// Each constraint keeps its conditions in the host's order, built from the item name, value and
// operator texts.
ConstraintInfoList ConvertPluginConstraints(const PluginConstraintNode* first) {
    ConstraintInfoList constraints;
    for (const PluginConstraintNode* node = first; node != nullptr; node = node->next) {
        std::shared_ptr<ConstraintInfo> constraint = WrapShared(new ConstraintInfo());
        constraint->held = node->held == 1;
        for (const PluginConditionNode* condition = node->conditions; condition != nullptr;
             condition = condition->next) {
            constraint->conditions.push_back(WrapShared(new ConditionInfo(
                Text(condition->itemName), Text(condition->value), Text(condition->op))));
        }
        constraints.push_back(std::move(constraint));
    }
    return constraints;
}

bool SendPluginValue(const PluginRecord& record, const std::u16string& feature,
                     const std::u16string& value) {
    if (!record.initialised) return false;
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    if (functions == nullptr || functions->setFeatureValue == nullptr) return false;
    // Only a host answer of exactly 1 counts as success; a missing table or function answers
    // false.
    return functions->setFeatureValue(record.host, record.name.c_str(), feature.c_str(),
                                      value.c_str()) == 1;
}

bool RevalidatePluginFeature(const PluginRecord& record, const std::u16string& feature) {
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    if (functions == nullptr || functions->revalidateFeature == nullptr) return false;
    // handled starts at 0, so a host that never writes it reads as not handled.
    int handled = 0;
    functions->revalidateFeature(record.host, record.name.c_str(), feature.c_str(), &handled);
    return handled == 1;
}

void UnloadPlugin(const PluginRecord& record) {
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    if (functions != nullptr && functions->unloadPlugin != nullptr)
        functions->unloadPlugin(record.host, record.name.c_str());
}

void NotifyPlugin(const PluginRecord& record, std::int32_t code) {
    const PluginHostFunctions* functions = FunctionsOf(record.host);
    if (functions != nullptr && functions->notifyPlugin != nullptr)
        functions->notifyPlugin(record.host, record.name.c_str(), code);
}

// The value is copied with DuplicateForHost; ReleaseHostText is the function passed in the same
// callback table. Any exception answers null instead of crossing into the host.
char16_t* PluginGetItemValue(void* object, const char16_t* itemName) {
    if (object == nullptr || itemName == nullptr) return nullptr;
    try {
        CapsModel* model = static_cast<CapsDBObject*>(object)->GetModel();
        CapsItem* item = model != nullptr ? model->FindItem(itemName) : nullptr;
        if (item == nullptr) return nullptr;
        return DuplicateForHost(item->GetEffectiveCurrentValue());
    } catch (...) {
        return nullptr;
    }
}

ItemNode* PluginGetItem(void* object, const char16_t* itemName) {
    try {
        // Any exception while the node is built answers null. The lists this function answers go
        // back through PluginReleaseList.
        return GetFullItemNode(static_cast<CapsDBObject*>(object), itemName);
    } catch (...) {
        return nullptr;
    }
}

void PluginReleaseList(ItemNode* list) { ReleaseResultList(list); }

}  // namespace capsdb
