#pragma once
// Plain records that items, entries, rules and conditions hand out. The
// exported interface copies them into its result lists; nothing in them
// points back into the model.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capsdb {

// One data item of an item (a "datainfo" element of the PSD).
struct DataInfoEntry {
    DataInfoEntry() = default;
    DataInfoEntry(std::int32_t id, std::int32_t offset, std::u16string type, std::int32_t size)
        : id(id), offset(offset), type(std::move(type)), size(size) {}
    DataInfoEntry(const DataInfoEntry&) = default;
    DataInfoEntry& operator=(const DataInfoEntry&) = default;
    DataInfoEntry(DataInfoEntry&&) = default;
    DataInfoEntry& operator=(DataInfoEntry&&) = default;
    virtual ~DataInfoEntry();

    std::int32_t id = 0;
    std::int32_t offset = -1;
    std::u16string type;
    std::int32_t size = -1;
};

// One data item as `CapsItem::GetDataItemList` reports it.
struct DataItemRecord {
    DataItemRecord() = default;
    DataItemRecord(std::int32_t number, std::u16string type, std::int32_t size,
                   std::u16string value)
        : number(number), type(std::move(type)), size(size), value(std::move(value)) {}
    DataItemRecord(const DataItemRecord&) = default;
    DataItemRecord& operator=(const DataItemRecord&) = default;
    DataItemRecord(DataItemRecord&&) = default;
    DataItemRecord& operator=(DataItemRecord&&) = default;
    virtual ~DataItemRecord();

    std::int32_t number = -1;
    std::u16string type;
    std::int32_t size = 0;
    std::u16string value;
};

// A condition as a snapshot: item name, value and operator.
struct ConditionInfo {
    ConditionInfo() = default;
    ConditionInfo(std::u16string itemName, std::u16string value, std::u16string op)
        : itemName(std::move(itemName)), value(std::move(value)), op(std::move(op)) {}
    virtual ~ConditionInfo();

    std::u16string itemName;
    std::u16string value;
    std::u16string op;
};

// A rule as a snapshot: whether it held, its conditions and its fixvalue
// text as stored (not expanded).
struct ConstraintInfo {
    ConstraintInfo() = default;
    virtual ~ConstraintInfo();

    bool held = false;
    std::vector<std::shared_ptr<ConditionInfo>> conditions;
    std::u16string text;
};

using ConstraintInfoList = std::vector<std::shared_ptr<ConstraintInfo>>;

// One entry of a pick-one item as the item info shows it.
struct EntryInfo {
    EntryInfo() = default;
    virtual ~EntryInfo();

    std::u16string entryName;
    std::u16string displayText;
    bool unavailable = false;
    // Set by a feature lock for entries that it bars.
    bool locked = false;
    // Filled only by the records of plug-in items.
    bool thirdFlag = false;
    std::vector<std::u16string> dataValueTexts;
    ConstraintInfoList constraints;
};

// One entry of a pick-one item as the static info shows it.
struct EntryStaticInfo {
    EntryStaticInfo() = default;
    virtual ~EntryStaticInfo();

    std::u16string entryName;
    std::u16string displayText;
    std::vector<std::u16string> dataValueTexts;
};

using EntryStaticInfoList = std::vector<std::shared_ptr<EntryStaticInfo>>;

// Base of the kind-specific part of an `ItemInfo` (its "type data"): the
// entry list of a pick-one item, the range record, the string or table limit
// record. The info owns it and frees it with itself.
struct ItemTypeData {
    ItemTypeData() = default;
    ItemTypeData(const ItemTypeData&) = default;
    ItemTypeData& operator=(const ItemTypeData&) = default;
    virtual ~ItemTypeData();
};

// Type data of a pick-one item: one shared `EntryInfo` per listed entry.
struct EntryInfoList : ItemTypeData {
    std::vector<std::shared_ptr<EntryInfo>> entries;
};

// A snapshot of an item's state, made by `CapsItem::GetItemInfo` and
// `CapsItem::GetFullItemInfo`.
struct ItemInfo {
    ItemInfo() = default;
    ItemInfo(const ItemInfo&) = delete;
    ItemInfo& operator=(const ItemInfo&) = delete;
    virtual ~ItemInfo();

    // The type data as the record type the type name stands for, or null.
    template <class T>
    T* TypeDataAs() const {
        return dynamic_cast<T*>(typeData.get());
    }

    std::u16string name;
    // Carried to the exported interface; no item kind fills it.
    std::u16string secondText;
    std::u16string currentValue;
    // The saved value, or the default value while nothing is saved.
    std::u16string savedValue;
    bool ruleActive = false;
    bool valueFixed = false;
    std::u16string typeName;
    std::unique_ptr<ItemTypeData> typeData;
    std::int32_t entryCount = 0;
    bool readOnlyMark = false;
    bool hidden = false;
    ConstraintInfoList rules;
};

// The item's static description, filled by `CapsItem::GetStaticInfo`.
struct StaticInfo {
    StaticInfo() = default;
    StaticInfo(const StaticInfo& other);
    StaticInfo& operator=(const StaticInfo& other);
    StaticInfo(StaticInfo&&) noexcept = default;
    StaticInfo& operator=(StaticInfo&&) noexcept = default;
    virtual ~StaticInfo();

    std::u16string name;
    std::u16string displayName;
    // Copies of the item's data-info entries, each with offset -1.
    std::vector<DataInfoEntry> dataInfo;
    std::u16string typeName;
    // The entries of a pick-one item; null for other kinds. A copy of the
    // record copies the list; the entry records are shared.
    std::unique_ptr<EntryStaticInfoList> entries;
};

// What the model archive reader makes of the format list at the archive's
// head, handed to the readers of pick-one and string items.
struct ItemFormatRecord {
    // 8 when the format count was 1, 12 when it was 2.
    std::uint32_t size = 0;
    // The version stored for "sle", 0 when absent.
    std::int32_t sleVersion = 0;
    // The version stored for "apoe", 0 when absent; meaningful only when
    // size is 12.
    std::int32_t apoeVersion = 0;
};

}  // namespace capsdb
