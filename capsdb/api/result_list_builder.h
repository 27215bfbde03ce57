#pragma once
// Builds the host's result lists (capsdb_records.h) from the model's snapshot
// records, and releases them. Every record and every text is allocated with
// the standard allocating operators (texts by DuplicateForHost, new[]) and
// freed here with their counterparts; nothing in a list points back into the
// model, so a list outlives the object that made it.
//
// The list builders raise the standard allocation failure when memory runs
// out; before they do, they free everything they had built, so a failure
// never leaves a partial list behind.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/capsdb_records.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

// ---- Builders ---------------------------------------------------------------

// One ITEM record with all its sub-lists. Null for a null info, and when
// anything fails while building (what was built is freed), among others when
// the type name is "pickone", "range", "string" or "table" and the info
// carries no type data of that kind.
ItemNode* BuildItemNode(const std::shared_ptr<ItemInfo>& info);

// One PICK record per entry of the item info's entry list, in order. An
// unavailable entry that has a rule with no condition left after
// FilterGeneratedConditions is left out. Raises the allocation failure when
// the info carries no entry list.
PickOneOptionNode* BuildPickOneOptionList(const ItemInfo& info);

// Whether a condition on an item of that name is one on a generated inner
// item: the name contains "geneinneritem_" anywhere.
bool IsGeneratedItemName(std::u16string_view name);

// New rule snapshots with the same held flag and the same conditions less
// every condition whose item name contains "geneinneritem_"; the fixvalue
// text is not copied.
ConstraintInfoList FilterGeneratedConditions(const ConstraintInfoList& constraints);

// One CSRL record per rule, in order, each with its CNDL list.
ConstraintNode* BuildConstraintList(const ConstraintInfoList& constraints);
// One CNDL record per condition, in order.
ConditionNode* BuildConditionList(const std::vector<std::shared_ptr<ConditionInfo>>& conditions);
// One DTVL record per text, in order.
DataValueNode* BuildDataValueList(const std::vector<std::u16string>& texts);

// The STRN record from the info's string limit; the RANG record from its
// range; the TABL record from its table limit. Each raises the allocation
// failure when the info carries no type data of that kind.
StringFormatNode* BuildStringFormatNode(const ItemInfo& info);
RangeFormatNode* BuildRangeFormatNode(const ItemInfo& info);
TableFormatNode* BuildTableFormatNode(const ItemInfo& info);

// One NAME record per name, in order; null for no names.
NameNode* BuildNameList(const std::vector<std::u16string>& names);
// One ITIN record: names, the DTIN list and, only for the type name
// "pickone", the POEI list of the entries.
ItemStaticInfoNode* BuildItemStaticInfoNode(const StaticInfo& info);
// One DTIN record per data-info entry of the static info, in order.
DataInfoNode* BuildDataInfoList(const StaticInfo& info);
// One POEI record per entry, in order.
PickOneEntryInfoNode* BuildPickOneEntryInfoList(const EntryStaticInfoList& entries);
// One DTIT record per data item, in order; null for no items.
DataItemNode* BuildDataItemList(const std::vector<DataItemRecord>& items);

// ---- Release ----------------------------------------------------------------

// Releases the list whose head record is given, with everything reachable
// from it, chosen by the head's tag: "NAME", "ITEM", "ITIN" and "DTIT". A
// null head, any other tag (sub-lists are never released on their own) and
// an unknown tag release nothing.
void ReleaseResultList(void* head);

// Each frees the list or record it is given (null is allowed) with
// everything that it owns. FreeItemNode frees an ITEM record made in one
// block (item_node_block.h) as that block.
void FreeNameList(NameNode* head);
void FreeItemNode(ItemNode* node);
void FreeItemStaticInfoNode(ItemStaticInfoNode* node);
void FreeDataItemList(DataItemNode* head);
void FreeConstraintList(ConstraintNode* head);
void FreeConditionList(ConditionNode* head);
void FreePickOneOptionList(PickOneOptionNode* head);
void FreeDataValueList(DataValueNode* head);
void FreeDataInfoList(DataInfoNode* head);
void FreePickOneEntryInfoList(PickOneEntryInfoNode* head);

}  // namespace capsdb
