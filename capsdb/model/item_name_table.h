#pragma once
// ItemNameTable: a model's items by name, for lookups by every condition of
// every rule. An open-addressing hash table whose keys are copied into one
// text buffer, so that adding an item allocates only when the table or the
// buffer grows, and a lookup is a hash and usually one comparison.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

class CapsItem;

class ItemNameTable {
public:
    // The item held under exactly that name, or null. Does not allocate.
    CapsItem* Find(std::u16string_view name) const;
    // Adds the item under the name unless the name is held already (the
    // first item of a name stays); true when it was added. `item` must not
    // be null.
    bool Insert(std::u16string_view name, CapsItem* item);
    // Puts `item` under a name that is held; false (and nothing changed)
    // when it is not. `item` must not be null.
    bool Replace(std::u16string_view name, CapsItem* item);
    void Clear();
    std::size_t Size() const { return size_; }

private:
    struct Slot {
        CapsItem* item = nullptr;  // null: the slot is free
        std::uint32_t hash = 0;
        std::uint32_t keyOffset = 0;
        std::uint32_t keyLength = 0;
    };
    static std::uint32_t Hash(std::u16string_view name);
    // The slot holding the name, or the free slot where it would go; the
    // table has at least one free slot.
    std::size_t Probe(std::u16string_view name, std::uint32_t hash) const;
    std::u16string_view KeyOf(const Slot& slot) const {
        return std::u16string_view(keys_).substr(slot.keyOffset, slot.keyLength);
    }
    void Grow();

    std::vector<Slot> slots_;  // empty or a power of two long
    std::u16string keys_;      // every key, one after the other
    std::size_t size_ = 0;
};

}  // namespace capsdb
