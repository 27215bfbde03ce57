#include "capsdb/common/host_block.h"

#include <new>

namespace capsdb {

void* AllocateHostBlock(std::size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    return ::operator new[](bytes, std::nothrow);
}

void ReleaseHostBlock(void* block) noexcept { ::operator delete[](block); }

}  // namespace capsdb
