#pragma once
// CapsModel: the capability items of one printer model, by name and in the
// order in which they are revalidated (ascending priority).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "capsdb/model/item_name_table.h"
#include "capsdb/model/model_storage.h"
#include "capsdb/model/revalidation_tracker.h"

namespace capsdb {

class CapsItem;
class ChapterTrays;
class ConditionTextPool;
class HeldComparisons;
class HostServices;
class PsdDocument;
class SpecFilterMap;

// What one caller remembers of a lookup by name: the item found and the
// state of the name map it was found in. Valid only with the model it was
// filled from.
struct ItemLookupCache {
    std::uint64_t generation = 0;
    CapsItem* item = nullptr;
};

class CapsModel {
public:
    CapsModel();
    CapsModel(const CapsModel&) = delete;
    CapsModel& operator=(const CapsModel&) = delete;
    // Deletes every item of the list, in list order.
    ~CapsModel();

    // A new model built from a model PSD document and the inner-data
    // document: its modified flag is `modified`, and a
    // PsdLoader with `hostServices` (the login-name source of every rule it
    // makes) and `specFilter` (null for none) fills it for the model
    // `modelId`. Null when the loader reports failure; exceptions from the
    // loader pass to the caller. The documents stay the caller's. Defined in
    // capsdb/psd/ beside the loader it runs, so that this folder includes
    // nothing of the later one.
    static std::unique_ptr<CapsModel> BuildFromPsd(const std::u16string& modelId,
                                                   const PsdDocument& modelDocument,
                                                   const PsdDocument& innerDocument,
                                                   const HostServices* hostServices, bool modified,
                                                   const SpecFilterMap* specFilter);

    // The item held under exactly that name (the first item added under it),
    // or null. Does not allocate.
    CapsItem* FindItem(std::u16string_view name) const;
    // The same lookup, answered from `cache` while the name map has not
    // changed since the cache was filled (items are never removed from a
    // model, so only additions and replacements change it). Lets conditions
    // that are evaluated at every revalidation skip the map.
    CapsItem* FindItem(std::u16string_view name, ItemLookupCache& cache) const;

    // Takes the item over (null is ignored). It is appended to the list in
    // any case; the name map keeps an earlier item of the same name. Clears
    // the sorted flag.
    void AddItem(CapsItem* item);
    void AddItem(std::unique_ptr<CapsItem> item);

    // Puts a filter in the place of the item it wraps directly
    // (`CapsItem::GetInnerItem`, compared by identity), in the list and under
    // the filter's name (`CapsItem::GetName`, the wrapped item's name),
    // leaving the sorted flag as it is. When the name is not in the map or
    // the wrapped item not in the list, the filter is added like AddItem.
    // The filter is taken over; null is ignored.
    void ReplaceItem(CapsItem* filter);
    void ReplaceItem(std::unique_ptr<CapsItem> filter);

    // Sorts the list by ascending priority when needed (a stable sort: equal
    // priorities keep their order), then revalidates every item once in list
    // order. An exception from an item ends the walk and passes on.
    //
    // Walks may nest (an item that revalidates the whole model from inside
    // its own revalidation): an inner walk does not re-sort the list under
    // the running one, and items added during a walk are revalidated by the
    // next walk.
    //
    // The outermost walk passes over an item whose revalidation could not
    // change anything: neither the item nor any item its conditions read
    // has changed since it last ran (see RevalidationTracker). The order and
    // every outcome stay those of a walk that revalidates every item.
    void RevalidateAll();

    // The items in priority order (sorted first when needed and no walk is
    // running), as a copy of the list so that callers may revalidate while
    // they walk it.
    std::vector<CapsItem*> GetItems();
    std::vector<CapsItem*> GetItemsInPriorityOrder() { return GetItems(); }

    // Number of items in the list (duplicates of a name included).
    std::size_t ItemCount() const { return items_.size(); }

    bool IsSorted() const { return sorted_; }

    // Set when the model was built from PSD documents that did not match
    // their check members; carried by the model archive.
    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // Where the model's archive reader puts the entries, rules, conditions
    // and data values of the items it reads into this model; null outside
    // that reading (objects are then made on the heap).
    ModelStorage* GetReadStorage() const { return readingArchive_ ? storage_.get() : nullptr; }
    // Set by the model archive reader around its reading only: everything
    // made in the storage must belong to an item of this model.
    void SetReadingArchive(bool reading);
    // The text pool taken last (null when none).
    ConditionTextPool* GetLastConditionTexts() const {
        return conditionTexts_.empty() ? nullptr : conditionTexts_.back();
    }
    // Takes one reference to a text pool that conditions read into this
    // model's storage refer to, unless the model holds it already; given back
    // once the items are gone.
    void HoldConditionTexts(ConditionTextPool* pool) {
        if (conditionTexts_.empty() || conditionTexts_.back() != pool) HoldMoreConditionTexts(pool);
    }

    // The trays of the chapter-pages table that conditions last read
    // (value_macros.h): kept with the model and made anew when the table's
    // value changes.
    std::shared_ptr<const ChapterTrays>& KeptChapterTrays() { return chapterTrays_; }
    // The outcomes of comparisons of long values that items hold, kept while
    // the values stay (value_macros.h, ReadValuesEqual).
    std::shared_ptr<HeldComparisons>& KeptComparisons() { return heldComparisons_; }

private:
    void SortIfNeeded();
    void HoldMoreConditionTexts(ConditionTextPool* pool);

    // First, so that it goes after the items whose objects it holds.
    std::unique_ptr<ModelStorage> storage_;
    bool readingArchive_ = false;
    std::vector<ConditionTextPool*> conditionTexts_;  // one reference each

    ItemNameTable itemMap_;
    std::vector<std::unique_ptr<CapsItem>> items_;
    // Changes whenever the name map changes; unique across all models.
    std::uint64_t generation_;
    // Changes whenever the item list changes (additions, replacements,
    // sorting).
    std::uint64_t listStamp_ = 0;
    // Where each item stands in the list, for ReplaceItem: made at the first
    // replacement and kept up by replacements and additions; valid while
    // slotsStamp_ equals listStamp_ (a sort makes it anew).
    std::unordered_map<const CapsItem*, std::size_t> slots_;
    std::uint64_t slotsStamp_ = ~std::uint64_t{0};
    RevalidationTracker tracker_;
    std::shared_ptr<const ChapterTrays> chapterTrays_;
    std::shared_ptr<HeldComparisons> heldComparisons_;
    bool sorted_ = false;
    bool modified_ = false;
    // Number of RevalidateAll walks running on this model.
    int walkDepth_ = 0;
};

}  // namespace capsdb
