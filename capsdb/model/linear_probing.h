#pragma once
// The slot arithmetic that the model's open-addressing tables share: slots in
// a vector a power of two long, each found from its hash by linear probing.
#include <cstddef>
#include <vector>

namespace capsdb {

// The first slot at or after the hash's own place for which `stop` holds
// (the table must hold such a slot).
template <class Slot, class Stop>
std::size_t ProbeSlots(const std::vector<Slot>& slots, std::size_t hash, Stop stop) {
    const std::size_t mask = slots.size() - 1;
    std::size_t index = hash & mask;
    while (!stop(slots[index])) index = (index + 1) & mask;
    return index;
}

// Puts every taken slot of `from` into `to` (all free, a power of two long and
// larger than the number of taken slots), each at the first free slot from
// its hash's place.
template <class Slot, class IsTaken>
void ReinsertSlots(const std::vector<Slot>& from, std::vector<Slot>& to, IsTaken isTaken) {
    const auto isFree = [&isTaken](const Slot& slot) { return !isTaken(slot); };
    for (const Slot& slot : from) {
        if (isTaken(slot)) to[ProbeSlots(to, slot.hash, isFree)] = slot;
    }
}

}  // namespace capsdb
