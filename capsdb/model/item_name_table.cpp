#include "capsdb/model/item_name_table.h"

#include <utility>

#include "capsdb/model/linear_probing.h"

namespace capsdb {

std::uint32_t ItemNameTable::Hash(std::u16string_view name) {
    // FNV-1a over the units, then mixed so that the low bits (the slot
    // index) depend on every unit.
    std::uint32_t hash = 2166136261u;
    for (const char16_t unit : name) {
        hash ^= static_cast<std::uint32_t>(unit);
        hash *= 16777619u;
    }
    hash ^= hash >> 15;
    hash *= 0x2c1b3c6du;
    hash ^= hash >> 12;
    return hash;
}

std::size_t ItemNameTable::Probe(std::u16string_view name, std::uint32_t hash) const {
    return ProbeSlots(slots_, hash, [&](const Slot& slot) {
        return slot.item == nullptr ||
               (slot.hash == hash && slot.keyLength == name.size() && KeyOf(slot) == name);
    });
}

CapsItem* ItemNameTable::Find(std::u16string_view name) const {
    if (size_ == 0) return nullptr;
    return slots_[Probe(name, Hash(name))].item;
}

bool ItemNameTable::Insert(std::u16string_view name, CapsItem* item) {
    // At most half of the slots are taken, so that probes stay short.
    if (2 * (size_ + 1) > slots_.size()) Grow();
    const std::uint32_t hash = Hash(name);
    Slot& slot = slots_[Probe(name, hash)];
    if (slot.item != nullptr) return false;
    // The key is stored before the slot is filled: when storing it fails to
    // allocate, the table is as it was.
    const std::size_t keyOffset = keys_.size();
    keys_.append(name);
    slot.item = item;
    slot.hash = hash;
    slot.keyOffset = static_cast<std::uint32_t>(keyOffset);
    slot.keyLength = static_cast<std::uint32_t>(name.size());
    ++size_;
    return true;
}

bool ItemNameTable::Replace(std::u16string_view name, CapsItem* item) {
    if (size_ == 0) return false;
    Slot& slot = slots_[Probe(name, Hash(name))];
    if (slot.item == nullptr) return false;
    slot.item = item;
    return true;
}

void ItemNameTable::Clear() {
    slots_.clear();
    keys_.clear();
    size_ = 0;
}

void ItemNameTable::Grow() {
    const std::vector<Slot> old =
        std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 64 : 2 * slots_.size()));
    ReinsertSlots(old, slots_, [](const Slot& slot) { return slot.item != nullptr; });
}

}  // namespace capsdb
