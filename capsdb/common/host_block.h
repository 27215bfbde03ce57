#pragma once
// The one allocator of blocks that the host releases with CDB_ReleaseStream:
// texts made by DuplicateForHost and the byte, 32-bit and 64-bit stream
// buffers of the device layer. Both ends use the array form of the global
// allocation functions, so a block may also be given back with delete[] on
// a trivially destructible array type.
#include <cstddef>

namespace capsdb {

// A block of `bytes` bytes, aligned for any fundamental type; null for 0 bytes
// or when memory is exhausted. Nothing is raised.
void* AllocateHostBlock(std::size_t bytes) noexcept;

// Gives back a block that AllocateHostBlock made; null does nothing.
void ReleaseHostBlock(void* block) noexcept;

}  // namespace capsdb
