#pragma once
// ModelStorage: memory for the many small objects (entries, rules, conditions,
// data values) that reading a model's archive makes, taken in large blocks
// and given back all at once when the model goes. ModelStoredObject: the base
// of those classes; it lets one object live either in such a storage or on
// the heap, and be deleted the same way in both cases.
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace capsdb {

class ModelStorage {
public:
    ModelStorage() = default;
    ModelStorage(const ModelStorage&) = delete;
    ModelStorage& operator=(const ModelStorage&) = delete;
    ~ModelStorage();

    // `size` bytes aligned to kAlignment, valid until the storage goes.
    // Never null; throws std::bad_alloc like operator new.
    void* Allocate(std::size_t size) {
        size = size == 0 ? kAlignment : (size + kAlignment - 1) & ~(kAlignment - 1);
        if (size > left_) {
            return AllocateInNewBlock(size);
        }
        void* memory = next_;
        next_ += size;
        left_ -= size;
        return memory;
    }

    // Blocks taken so far.
    std::size_t BlockCount() const { return blocks_.size(); }

    // Bytes of blocks that storages which went have left for the next ones.
    static std::size_t RetainedBytes();
    // Blocks that storages which went leave for the next ones, at most.
    static constexpr std::size_t kRetainedLimit = 4 * 1024 * 1024;

    static constexpr std::size_t kAlignment = alignof(std::max_align_t);

private:
    // Takes a new block and `size` (rounded) bytes at its start.
    void* AllocateInNewBlock(std::size_t size);

    struct Block {
        void* memory;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::byte* next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t nextBlockSize_ = 0;
};

// The allocator of the lists that hold stored objects (a rule's conditions,
// an entry's rules and data values): with a storage the list's memory comes
// from it and is given back with it; without one (the default) from the heap.
// A list keeps its allocator when it is moved.
template <class T>
class StorageAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    StorageAllocator() noexcept = default;
    explicit StorageAllocator(ModelStorage* storage) noexcept : storage_(storage) {}
    template <class U>
    StorageAllocator(const StorageAllocator<U>& other) noexcept : storage_(other.Storage()) {}

    T* allocate(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        static_assert(alignof(T) <= ModelStorage::kAlignment);
        return static_cast<T*>(storage_ ? storage_->Allocate(count * sizeof(T))
                                        : ::operator new(count * sizeof(T)));
    }
    void deallocate(T* memory, std::size_t /*count*/) noexcept {
        if (storage_ == nullptr) ::operator delete(memory);
    }

    ModelStorage* Storage() const noexcept { return storage_; }

    template <class U>
    bool operator==(const StorageAllocator<U>& other) const noexcept {
        return storage_ == other.Storage();
    }

private:
    ModelStorage* storage_ = nullptr;
};

// Objects of a derived class made with `new (storage) T(...)` live in the
// storage: deleting one runs its destructor and leaves the memory to the
// storage. Objects made with a plain `new T(...)` (std::make_unique) live on
// the heap as usual. Each object carries a small header that tells the two
// apart, so owners (std::unique_ptr) need not know where an object lives.
// A stored object must not outlive its storage.
class ModelStoredObject {
public:
    static void* operator new(std::size_t size);
    // Inline: an archive read places thousands of objects.
    static void* operator new(std::size_t size, ModelStorage& storage) {
        return PlaceObject(storage.Allocate(sizeof(Header) + size), true);
    }
    // Inline: a model read from an archive deletes thousands of stored
    // objects, for each of which there is nothing to give back.
    static void operator delete(void* object) noexcept {
        if (object != nullptr && !IsInStorage(object)) DeleteFromHeap(object);
    }
    // Used only when a constructor throws inside `new (storage) T(...)`.
    static void operator delete(void* object, ModelStorage& storage) noexcept;

    // Whether the object at `object` (made through these operators) lives in
    // a ModelStorage.
    static bool IsInStorage(const void* object) { return HeaderOf(object)->inStorage; }

protected:
    ModelStoredObject() = default;
    ~ModelStoredObject() = default;

private:
    // In front of every object made through these operators; as large as the
    // alignment so that the object behind it stays aligned.
    struct alignas(ModelStorage::kAlignment) Header {
        bool inStorage;
    };
    static_assert(sizeof(Header) == ModelStorage::kAlignment);

    static const Header* HeaderOf(const void* object) {
        return reinterpret_cast<const Header*>(static_cast<const std::byte*>(object) -
                                               sizeof(Header));
    }
    static void* PlaceObject(void* memory, bool inStorage) {
        auto* header = ::new (memory) Header{inStorage};
        return header + 1;
    }
    // Frees an object made on the heap.
    static void DeleteFromHeap(void* object) noexcept;
};

}  // namespace capsdb
