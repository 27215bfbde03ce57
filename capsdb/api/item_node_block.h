#pragma once
// ITEM records made in one block: the record, every record under it and
// every text they point to share one allocation, records first (each at an
// 8-byte boundary), then the texts. A first pass over the source measures,
// a second fills, so the block is allocated once and nothing else is.
//
// What a host reads is the same as from BuildItemNode (result_list_builder.h)
// over the item's info: the same tags, fields, order, texts and left-out
// entries. A block is told from a record built record by record by its
// second text, which is always empty and in a block is one text of the
// module's own (never a copy): FreeItemNode frees either form.
#include <memory>

#include "capsdb/capsdb_records.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class CapsItem;

// The ITEM record of `item` as CDB_GetItem answers it (rules that held at
// their last evaluation). The model's own item kinds (pick-one, range,
// string, table, storage, also under the action filters) are read straight
// from the item; any other kind through its GetItemInfo. Null when the item
// has no info, when the type data its type name asks for is missing (a
// string or table item none of whose limits is free), and when the block
// cannot be allocated. Exceptions raised while the item is read pass on.
ItemNode* BuildItemNodeFromItem(CapsItem& item);

// The ITEM record of an item info in one block, with the fields and the
// failures of BuildItemNode; null also when the block cannot be allocated.
// An info with a second text of its own is built record by record.
ItemNode* BuildItemNodeBlock(const std::shared_ptr<ItemInfo>& info);

// Whether the record was made by one of the two functions above.
bool IsItemNodeBlock(const ItemNode& node);

// Frees a record made by one of the two functions above (null is allowed).
void FreeItemNodeBlock(ItemNode* node);

}  // namespace capsdb
