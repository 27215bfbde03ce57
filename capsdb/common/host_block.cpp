/*
 * Allocates and frees host blocks with the nothrow array operator new and the matching delete, and
 * copies text into such a block as a NUL-terminated UTF-16 array.
 */
#include "capsdb/common/host_block.h"

#include <algorithm>
#include <limits>
#include <new>

namespace capsdb {

void* AllocateHostBlock(std::size_t bytes) noexcept {
    if (bytes == 0) return nullptr;
    return ::operator new[](bytes, std::nothrow);
}

void ReleaseHostBlock(void* block) noexcept { ::operator delete[](block); }

char16_t* DuplicateForHost(std::u16string_view text) {
    // Keeps the byte count (size + 1) * 2 from wrapping before it is computed.
    if (text.size() >= std::numeric_limits<std::size_t>::max() / sizeof(char16_t)) {
        throw std::bad_alloc();
    }
    void* block = AllocateHostBlock((text.size() + 1) * sizeof(char16_t));
    if (block == nullptr) throw std::bad_alloc();
    char16_t* copy = static_cast<char16_t*>(block);
    std::fill_n(copy, text.size() + 1, u'\0');
    // Copying stops at the first NUL unit, and the zero fill ends the text there.
    for (std::size_t i = 0; i < text.size() && text[i] != 0; ++i) copy[i] = text[i];
    return copy;
}

}  // namespace capsdb
