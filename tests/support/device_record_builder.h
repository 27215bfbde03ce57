#pragma once
// Builds device-management records in memory, laid out as the device
// libraries lay them out (64-bit pointers, little-endian numbers): blocks of
// zero bytes with numbers, texts and pointers to other blocks written at
// offsets. Every block lives as long as the builder.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace capsdb::test {

class DeviceRecordBuilder {
public:
    // A new zero-filled block of size bytes.
    std::uint8_t* Block(std::size_t size) {
        blocks_.push_back(std::make_unique<std::uint8_t[]>(size));
        std::memset(blocks_.back().get(), 0, size);
        return blocks_.back().get();
    }
    // A zero-terminated copy of text.
    const char* Text(const std::string& text) {
        auto* block = Block(text.size() + 1);
        std::memcpy(block, text.data(), text.size());
        return reinterpret_cast<const char*>(block);
    }
    // A 256-byte bitmap with the given byte values from position 0.
    std::uint8_t* Bitmap(const std::vector<std::uint8_t>& bytes) {
        auto* block = Block(256);
        std::memcpy(block, bytes.data(), std::min<std::size_t>(bytes.size(), 256));
        return block;
    }
    // A list {count at countOffset; pointer to the element array 8 bytes on};
    // the count says count, the array holds the elements given.
    std::uint8_t* List(const std::vector<const void*>& elements, std::size_t countOffset = 0,
                       std::uint32_t count = UINT32_MAX) {
        auto* list = Block(countOffset + 16);
        Put<std::uint32_t>(
            list, countOffset,
            count == UINT32_MAX ? static_cast<std::uint32_t>(elements.size()) : count);
        auto* array = Block(std::max<std::size_t>(elements.size(), 1) * sizeof(void*));
        if (!elements.empty()) {
            std::memcpy(array, elements.data(), elements.size() * sizeof(void*));
        }
        Put<const void*>(list, countOffset + 8, array);
        return list;
    }
    // A block holding one value at offset 0.
    template <typename T>
    std::uint8_t* Value(T value) {
        auto* block = Block(sizeof(T));
        Put<T>(block, 0, value);
        return block;
    }

    template <typename T>
    static void Put(void* block, std::size_t offset, T value) {
        std::memcpy(static_cast<std::uint8_t*>(block) + offset, &value, sizeof value);
    }

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
};

}  // namespace capsdb::test
