/*
 * Out-of-line destructors for the record types, and StaticInfo's copy operations, which give the
 * copy its own entry list instead of sharing the unique_ptr.
 */
#include "capsdb/model/item_records.h"

namespace capsdb {

DataInfoEntry::~DataInfoEntry() = default;
DataItemRecord::~DataItemRecord() = default;
ConditionInfo::~ConditionInfo() = default;
ConstraintInfo::~ConstraintInfo() = default;
EntryInfo::~EntryInfo() = default;
EntryStaticInfo::~EntryStaticInfo() = default;
ItemTypeData::~ItemTypeData() = default;
ItemInfo::~ItemInfo() = default;
StaticInfo::~StaticInfo() = default;

StaticInfo::StaticInfo(const StaticInfo& other)
    : name(other.name),
      displayName(other.displayName),
      dataInfo(other.dataInfo),
      typeName(other.typeName),
      entries(other.entries ? std::make_unique<EntryStaticInfoList>(*other.entries) : nullptr) {}

StaticInfo& StaticInfo::operator=(const StaticInfo& other) {
    if (this != &other) {
        // Copying into a temporary before moving in means a copy that throws while allocating
        // leaves this record unchanged.
        StaticInfo copy(other);
        *this = std::move(copy);
    }
    return *this;
}

}  // namespace capsdb
