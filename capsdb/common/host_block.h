#pragma once
// The one allocator of blocks that the host releases with CDB_ReleaseStream:
// texts made by DuplicateForHost and the byte, 32-bit and 64-bit stream
// buffers of the device layer. Both ends use the array form of the global
// allocation functions, so a block may also be given back with delete[] on
// a trivially destructible array type.
#include <cstddef>
#include <string_view>

namespace capsdb {

// A block of `bytes` bytes, aligned for any fundamental type; null for 0 bytes
// or when memory is exhausted. Nothing is raised.
void* AllocateHostBlock(std::size_t bytes) noexcept;

// Gives back a block that AllocateHostBlock made; null does nothing.
void ReleaseHostBlock(void* block) noexcept;

// A new zero-filled array of text.size() + 1 units holding the text up to its
// first NUL unit, made by AllocateHostBlock. The caller owns it and releases
// it with ReleaseHostBlock (or delete[]). An allocation failure throws
// std::bad_alloc.
char16_t* DuplicateForHost(std::u16string_view text);

}  // namespace capsdb
