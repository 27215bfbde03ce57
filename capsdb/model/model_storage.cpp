#include "capsdb/model/model_storage.h"

#include <algorithm>
#include <cstdint>

namespace capsdb {
namespace {

// Blocks grow from the first size by doubling up to the largest, so a small
// model takes little and a large one few blocks.
constexpr std::size_t kFirstBlockSize = 16 * 1024;
constexpr std::size_t kLargestBlockSize = 1024 * 1024;

// In front of every object made through ModelStoredObject; as large as the
// alignment so that the object behind it stays aligned.
struct alignas(ModelStorage::kAlignment) ObjectHeader {
    bool inStorage;
};
static_assert(sizeof(ObjectHeader) == ModelStorage::kAlignment);

ObjectHeader* HeaderOf(const void* object) {
    return reinterpret_cast<ObjectHeader*>(
        const_cast<std::byte*>(static_cast<const std::byte*>(object)) - sizeof(ObjectHeader));
}

void* PlaceObject(void* memory, bool inStorage) {
    auto* header = ::new (memory) ObjectHeader{inStorage};
    return header + 1;
}

}  // namespace

ModelStorage::~ModelStorage() {
    for (void* block : blocks_) ::operator delete(block);
}

void* ModelStorage::AllocateInNewBlock(std::size_t size) {
    if (blocks_.empty()) nextBlockSize_ = kFirstBlockSize;
    const std::size_t blockSize = std::max(nextBlockSize_, size);
    blocks_.reserve(blocks_.size() + 1);
    void* block = ::operator new(blockSize);
    blocks_.push_back(block);
    next_ = static_cast<std::byte*>(block) + size;
    left_ = blockSize - size;
    nextBlockSize_ = std::min(nextBlockSize_ * 2, kLargestBlockSize);
    return block;
}

void* ModelStoredObject::operator new(std::size_t size) {
    return PlaceObject(::operator new(sizeof(ObjectHeader) + size), false);
}

void* ModelStoredObject::operator new(std::size_t size, ModelStorage& storage) {
    return PlaceObject(storage.Allocate(sizeof(ObjectHeader) + size), true);
}

void ModelStoredObject::operator delete(void* object) noexcept {
    if (object == nullptr) return;
    ObjectHeader* header = HeaderOf(object);
    // Memory in a storage is given back with the storage.
    if (!header->inStorage) ::operator delete(header);
}

void ModelStoredObject::operator delete(void* object, ModelStorage& /*storage*/) noexcept {
    operator delete(object);
}

bool ModelStoredObject::IsInStorage(const void* object) { return HeaderOf(object)->inStorage; }

}  // namespace capsdb
