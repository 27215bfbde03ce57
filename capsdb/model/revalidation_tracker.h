#pragma once
// RevalidationTracker: lets a model's revalidation walk pass over an item
// whose revalidation cannot change anything since it last ran.
//
// An item's revalidation is worked out from its own state and from the
// values of the items that its rules' conditions read (its entries' rules
// included). For the item kinds whose revalidation reads nothing else, the
// tracker keeps, per item, the items its conditions read (resolved once per
// model list) and what was seen of them and of the item itself when it last
// ran. When none of it has changed, running it again would leave every value,
// flag and rule result as it is, so the walk passes over it. Items whose
// revalidation may read more (value macros, plug-ins, filters, custom
// entries, locks, conditions on the item itself, any kind not named here)
// run at every walk.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace capsdb {

class CapsItem;
class CapsModel;
class PickOneEntry;
class PickOneItem;

class RevalidationTracker {
public:
    // Makes the records follow the model's item list. `listStamp` changes
    // whenever the list or the name map changes; the records of an earlier
    // list are dropped. The records of a list are built at the second walk
    // that sees it, so a list that is walked once (a model being set up)
    // costs nothing. True when this walk may pass over items.
    bool Prepare(CapsModel& model, const std::vector<std::unique_ptr<CapsItem>>& items,
                 std::uint64_t listStamp);

    // Whether the walk may pass over item `index` of the list: nothing it
    // read or settled has changed since its recorded revalidation. When so,
    // the item is told so (a pick-one item's entry results go stale as after
    // a revalidation).
    bool PassOver(std::size_t index);

    // Records what item `index` read and settled, right after it ran.
    void Record(std::size_t index);

private:
    // One item that conditions read, and the entry that was current when
    // the reading item last ran (a plain entry's name is what conditions
    // compare, and entry names never change).
    struct Dependency {
        const PickOneItem* item;
        const PickOneEntry* entry;
    };
    struct Slot {
        CapsItem* item = nullptr;
        PickOneItem* pickOne = nullptr;
        std::uint32_t firstDependency = 0;
        std::uint32_t dependencyCount = 0;
        std::uint64_t version = 0;
        // The item's revalidation reads nothing but what is tracked.
        bool trackable = false;
        // A revalidation has been recorded since the slot was built.
        bool recorded = false;
    };

    void Build(CapsModel& model, const std::vector<std::unique_ptr<CapsItem>>& items);
    bool ResolveReads(CapsModel& model, CapsItem& item, Slot& slot);
    template <class Rules>
    bool AddRuleReads(CapsModel& model, CapsItem& reader, const Rules& rules, bool fixValuesRead,
                      Slot& slot);

    std::vector<Slot> slots_;
    std::vector<Dependency> dependencies_;
    std::uint64_t seenStamp_ = 0;
    bool seen_ = false;
    bool built_ = false;
};

}  // namespace capsdb
