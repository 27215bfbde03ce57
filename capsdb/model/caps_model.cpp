#include "capsdb/model/caps_model.h"

#include <algorithm>
#include <atomic>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/chain_run_scope.h"
#include "capsdb/model/condition_text_pool.h"

namespace capsdb {

namespace {

// Generations come from one counter, so a cache filled from one model never
// matches another.
std::uint64_t NextGeneration() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

}  // namespace

CapsModel::CapsModel() : generation_(NextGeneration()) {}

CapsModel::~CapsModel() {
    // Items go in list order, each through its own destructor.
    for (auto& item : items_) {
        item.reset();
    }
    items_.clear();
    itemMap_.Clear();
    for (ConditionTextPool* pool : conditionTexts_) pool->Release();
}

void CapsModel::HoldMoreConditionTexts(ConditionTextPool* pool) {
    if (pool == nullptr ||
        std::find(conditionTexts_.begin(), conditionTexts_.end(), pool) != conditionTexts_.end())
        return;
    conditionTexts_.reserve(conditionTexts_.size() + 1);
    pool->AddReference();
    conditionTexts_.push_back(pool);
}

CapsItem* CapsModel::FindItem(std::u16string_view name) const { return itemMap_.Find(name); }

CapsItem* CapsModel::FindItem(std::u16string_view name, ItemLookupCache& cache) const {
    if (cache.generation != generation_) {
        cache.item = FindItem(name);
        cache.generation = generation_;
    }
    return cache.item;
}

void CapsModel::AddItem(CapsItem* item) { AddItem(std::unique_ptr<CapsItem>(item)); }

void CapsModel::AddItem(std::unique_ptr<CapsItem> item) {
    if (!item) {
        return;
    }
    // Everything that may fail to allocate happens before the model takes
    // the item, and is undone when a later step fails: an allocation that
    // fails leaves the model as it was.
    if (items_.size() == items_.capacity()) items_.reserve(std::max<std::size_t>(8, 2 * items_.size()));
    const bool slotsValid = slotsStamp_ == listStamp_;
    if (slotsValid) slots_.emplace(item.get(), items_.size());
    try {
        // The name map keeps the first item of a name; the list takes every item.
        if (itemMap_.Insert(item->GetName(), item.get())) {
            generation_ = NextGeneration();
        }
    } catch (...) {
        if (slotsValid) slots_.erase(item.get());
        throw;
    }
    items_.push_back(std::move(item));  // within the capacity reserved: cannot fail
    ++listStamp_;
    if (slotsValid) slotsStamp_ = listStamp_;
    sorted_ = false;
}

void CapsModel::ReplaceItem(CapsItem* filter) { ReplaceItem(std::unique_ptr<CapsItem>(filter)); }

void CapsModel::ReplaceItem(std::unique_ptr<CapsItem> filter) {
    if (!filter) {
        return;
    }
    const std::u16string_view name = filter->GetName();
    if (itemMap_.Find(name) != nullptr) {
        // Each replacement finds its slot in constant time, so that placing
        // the filters of a whole action document stays linear in their count.
        if (slotsStamp_ != listStamp_) {
            slots_.clear();
            slots_.reserve(items_.size());
            for (std::size_t i = 0; i < items_.size(); ++i) slots_.emplace(items_[i].get(), i);
            slotsStamp_ = listStamp_;
        }
        const auto found = slots_.find(filter->GetInnerItem());
        if (found != slots_.end()) {
            // The slot's node moves to the filter: nothing is allocated, so
            // nothing can fail once the list has let go of the item.
            auto node = slots_.extract(found);
            const std::size_t position = node.mapped();
            node.key() = filter.get();
            slots_.insert(std::move(node));
            std::unique_ptr<CapsItem>& slot = items_[position];
            // The filter owns the item it wraps from now on.
            (void)slot.release();
            itemMap_.Replace(name, filter.get());
            generation_ = NextGeneration();
            slot = std::move(filter);
            slotsStamp_ = ++listStamp_;
            return;
        }
    }
    AddItem(std::move(filter));
}

void CapsModel::SortIfNeeded() {
    if (sorted_ || walkDepth_ > 0) {
        // Never reorder the list under a running walk; the next walk sorts.
        return;
    }
    const auto byPriority = [](const std::unique_ptr<CapsItem>& a,
                               const std::unique_ptr<CapsItem>& b) {
        return a->GetPriority() < b->GetPriority();
    };
    // A list read from an archive comes in priority order, with the items
    // added since at its end: only those are sorted and then merged in. Both
    // steps keep equal priorities in list order, so the order is that of a
    // stable sort of the whole list.
    const auto sortedEnd = std::is_sorted_until(items_.begin(), items_.end(), byPriority);
    if (sortedEnd != items_.end()) {
        std::stable_sort(sortedEnd, items_.end(), byPriority);
        std::inplace_merge(items_.begin(), sortedEnd, items_.end(), byPriority);
    }
    ++listStamp_;
    sorted_ = true;
}

void CapsModel::RevalidateAll() {
    // A walk made outside a run (by an internal caller) is a run of its own:
    // the chain steps that its corrections start share it.
    const ChainRunScope run;
    SortIfNeeded();

    struct WalkGuard {
        int& depth;
        explicit WalkGuard(int& d) : depth(d) { ++depth; }
        ~WalkGuard() { --depth; }
    } guard(walkDepth_);

    // Only the outermost walk keeps records: an inner one runs every item,
    // which leaves the records true (they compare what the items hold).
    const std::uint64_t stamp = listStamp_;
    const bool tracked = walkDepth_ == 1 && tracker_.Prepare(*this, items_, stamp);

    // Indexes instead of iterators: an item may add to or replace in the list
    // while it is revalidated. Items added during the walk wait for the next.
    const std::size_t count = items_.size();
    for (std::size_t i = 0; i < count && i < items_.size(); ++i) {
        // Each item a walk reaches is a unit of the run's work, whether it
        // is revalidated or passed over.
        ChainRunScope::ChargeWork(1);
        // Records are kept only while the list is the one they were made for.
        if (!tracked || listStamp_ != stamp) {
            items_[i]->Revalidate();
            continue;
        }
        if (tracker_.PassOver(i)) {
            continue;
        }
        items_[i]->Revalidate();
        if (listStamp_ == stamp) {
            tracker_.Record(i);
        }
    }
}

void CapsModel::SetReadingArchive(bool reading) {
    if (reading && !storage_) {
        storage_ = std::make_unique<ModelStorage>();
    }
    readingArchive_ = reading;
}

std::vector<CapsItem*> CapsModel::GetItems() {
    SortIfNeeded();
    std::vector<CapsItem*> items;
    items.reserve(items_.size());
    for (const auto& item : items_) {
        items.push_back(item.get());
    }
    return items;
}

}  // namespace capsdb
