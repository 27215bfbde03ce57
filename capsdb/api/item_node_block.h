#pragma once
// ITEM records made in one block: the record, every record under it and
// every text they point to share one allocation, records first (each at an
// 8-byte boundary), then the texts. A first pass over the source measures,
// a second fills, so the block is allocated once and nothing else is; with
// the sizes of the item's last block (ItemNodeSizes) the fill runs alone
// while the record still fits in them.
//
// What a host reads is the same as from BuildItemNode (result_list_builder.h)
// over the item's info: the same tags, fields, order, texts and left-out
// entries. A block is told from a record built record by record by its
// second text, which is always empty and in a block is one text of the
// module's own (never a copy): FreeItemNode frees either form.
#include <cstddef>
#include <memory>
#include <unordered_map>

#include "capsdb/capsdb_records.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class CapsItem;

// The sizes of the blocks last built for items, by item (kept by the
// database object for its reads): a later build of the same item fills a
// block of those sizes at once and measures the record only when it no
// longer fits. The sizes only spare the measuring; any sizes give the same
// record (an item that is gone may leave its sizes to a later item at its
// address: they decide only the room of that item's first block).
class ItemNodeSizes {
public:
    struct Sizes {
        std::size_t recordBytes = 0;  // 0: nothing known yet
        std::size_t textUnits = 0;
    };
    // The sizes kept for the item, made empty on first use.
    Sizes& For(const CapsItem& item);

private:
    std::unordered_map<const CapsItem*, Sizes> sizes_;
};

// The ITEM record of `item` as CDB_GetItem answers it (rules that held at
// their last evaluation). The model's own item kinds (pick-one, range,
// string, table, storage, also under the action filters) are read straight
// from the item; any other kind through its GetItemInfo. Null when the item
// has no info, when the type data its type name asks for is missing (a
// string or table item none of whose limits is free), and when the block
// cannot be allocated. Exceptions raised while the item is read pass on.
// With `sizes`, the block sizes of the model's own kinds are kept there.
ItemNode* BuildItemNodeFromItem(CapsItem& item, ItemNodeSizes* sizes = nullptr);

// The ITEM record of an item info in one block, with the fields and the
// failures of BuildItemNode; null also when the block cannot be allocated.
// An info with a second text of its own is built record by record.
ItemNode* BuildItemNodeBlock(const std::shared_ptr<ItemInfo>& info);

// Whether the record was made by one of the two functions above.
bool IsItemNodeBlock(const ItemNode& node);

// Frees a record made by one of the two functions above (null is allowed).
void FreeItemNodeBlock(ItemNode* node);

}  // namespace capsdb
