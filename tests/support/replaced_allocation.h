#pragma once
// Replaces the allocating operators (new, new[], their nothrow forms and
// every delete) of the test executable that includes this header with ones
// that call two functions the including file defines:
// capsdb::test::ReplacedAllocate answers a block of at least `size` bytes
// or throws std::bad_alloc, and capsdb::test::ReplacedRelease frees a block
// it answered (null: nothing). A test that counts what the code it runs
// allocates counts it there.
//
// The operators are defined here: include this header from one source file
// of an executable only.
#include <cstddef>
#include <new>

namespace capsdb::test {

void* ReplacedAllocate(std::size_t size);
void ReplacedRelease(void* block) noexcept;

}  // namespace capsdb::test

void* operator new(std::size_t size) { return capsdb::test::ReplacedAllocate(size); }
void* operator new[](std::size_t size) { return capsdb::test::ReplacedAllocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return capsdb::test::ReplacedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return capsdb::test::ReplacedAllocate(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* block) noexcept { capsdb::test::ReplacedRelease(block); }
void operator delete[](void* block) noexcept { capsdb::test::ReplacedRelease(block); }
void operator delete(void* block, std::size_t) noexcept { capsdb::test::ReplacedRelease(block); }
void operator delete[](void* block, std::size_t) noexcept { capsdb::test::ReplacedRelease(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
    capsdb::test::ReplacedRelease(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    capsdb::test::ReplacedRelease(block);
}
