#include "capsdb/model/model_storage.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>

#include "capsdb/common/never_destroyed.h"

namespace capsdb {
namespace {

// Blocks grow from the first size by doubling up to the largest, so a small
// model takes little and a large one few blocks.
constexpr std::size_t kFirstBlockSize = 16 * 1024;
constexpr std::size_t kLargestBlockSize = 1024 * 1024;

// The blocks of storages that went, kept (up to a limit) for the next
// storage. A host typically releases an object and creates the next one of
// the same model: without this the allocator hands the blocks back to the
// system at the release and the next read takes them again page by page,
// which costs more time than reading the model.
class RetainedBlocks {
public:
    // The block of exactly `size` bytes kept last (its memory is the most
    // likely still in the caches), or null.
    void* Take(std::size_t size) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = blocks_.rbegin(); it != blocks_.rend(); ++it) {
            if (it->second == size) {
                void* block = it->first;
                bytes_ -= size;
                blocks_.erase(std::next(it).base());
                return block;
            }
        }
        return nullptr;
    }
    // Keeps the block when it fits under the limit and the cache is open;
    // frees it otherwise.
    void Give(void* block, std::size_t size) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!closed_ && bytes_ + size <= ModelStorage::kRetainedLimit) {
                try {
                    blocks_.emplace_back(block, size);
                    bytes_ += size;
                    return;
                } catch (const std::bad_alloc&) {
                    // Not kept: freed below.
                }
            }
        }
        ::operator delete(block);
    }
    std::size_t Bytes() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return bytes_;
    }
    // Frees every block kept, and the list of them; nothing is kept
    // afterwards. Runs when the module is unloaded.
    void Close() noexcept {
        std::vector<std::pair<void*, std::size_t>> freed;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
            freed.swap(blocks_);
            bytes_ = 0;
        }
        for (const auto& block : freed) ::operator delete(block.first);
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<void*, std::size_t>> blocks_;
    std::size_t bytes_ = 0;
    bool closed_ = false;
};

// Closed when the module is unloaded; models released after that free their
// blocks themselves.
RetainedBlocks& Retained() { return ModuleCache<RetainedBlocks>(); }

}  // namespace

ModelStorage::~ModelStorage() {
    for (const Block& block : blocks_) Retained().Give(block.memory, block.size);
}

std::size_t ModelStorage::RetainedBytes() { return Retained().Bytes(); }

void* ModelStorage::AllocateInNewBlock(std::size_t size) {
    if (blocks_.empty()) nextBlockSize_ = kFirstBlockSize;
    const std::size_t blockSize = std::max(nextBlockSize_, size);
    blocks_.reserve(blocks_.size() + 1);
    void* block = Retained().Take(blockSize);
    if (block == nullptr) block = ::operator new(blockSize);
    blocks_.push_back(Block{block, blockSize});
    next_ = static_cast<std::byte*>(block) + size;
    left_ = blockSize - size;
    nextBlockSize_ = std::min(nextBlockSize_ * 2, kLargestBlockSize);
    return block;
}

void* ModelStoredObject::operator new(std::size_t size) {
    return PlaceObject(::operator new(sizeof(Header) + size), false);
}

void ModelStoredObject::DeleteFromHeap(void* object) noexcept {
    ::operator delete(const_cast<Header*>(HeaderOf(object)));
}

void ModelStoredObject::operator delete(void* /*object*/, ModelStorage& /*storage*/) noexcept {
    // Memory in a storage is given back with the storage.
}

}  // namespace capsdb
