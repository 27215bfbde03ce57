#include "capsdb/device/stream_buffer.h"

#include <cstddef>
#include <cstring>
#include <new>

#include "capsdb/common/host_block.h"

namespace capsdb {

namespace {

// A size of count units that does not fit asks for the largest size, which
// the allocator refuses.
void* AllocateUnits(std::uint32_t count, std::size_t unitSize) {
    if (count == 0) return nullptr;
    const std::uint64_t bytes = std::uint64_t{count} * unitSize;
    return AllocateHostBlock(bytes > SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(bytes));
}

// The header ahead of a StreamString array: the element count, padded so that
// the first element keeps its alignment.
struct alignas(alignof(StreamString)) StringArrayHeader {
    std::uint32_t count;
};

StringArrayHeader* HeaderOf(void* block) { return static_cast<StringArrayHeader*>(block) - 1; }

}  // namespace

void* AllocateBytes(std::uint32_t count) { return AllocateUnits(count, 1); }
void* AllocateWords(std::uint32_t count) { return AllocateUnits(count, 4); }
void* AllocateLongWords(std::uint32_t count) { return AllocateUnits(count, 8); }
void ReleaseStreamBlock(void* block) { ReleaseHostBlock(block); }

void* AllocateStreamStrings(std::uint32_t count) {
    if (count == 0) return nullptr;
    const std::size_t bytes = sizeof(StringArrayHeader) + std::size_t{count} * sizeof(StreamString);
    void* raw = ::operator new(bytes, std::nothrow);
    if (raw == nullptr) return nullptr;
    auto* header = new (raw) StringArrayHeader{count};
    auto* first = reinterpret_cast<StreamString*>(header + 1);
    std::uint32_t made = 0;
    try {
        for (; made < count; ++made) new (first + made) StreamString();
    } catch (...) {
        while (made > 0) first[--made].~StreamString();
        ::operator delete(raw);
        return nullptr;
    }
    return first;
}

void ReleaseStreamStrings(void* block) {
    if (block == nullptr) return;
    StringArrayHeader* header = HeaderOf(block);
    auto* first = static_cast<StreamString*>(block);
    for (std::uint32_t i = 0; i < header->count; ++i) first[i].~StreamString();
    ::operator delete(header);
}

namespace stream_detail {

void ThrowBadAlloc() { throw kBadAllocText; }

void CopyStreamStrings(StreamString* to, const StreamString* from, std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) to[i].CopyFrom(from[i]);
}

}  // namespace stream_detail

StreamString::StreamString() {
    bytes_.Reserve(1);
    bytes_.SetLength(1);
    bytes_[0] = '\0';
}

StreamString::StreamString(std::string_view text) : StreamString() { Assign(text); }

void StreamString::Assign(std::string_view text) {
    const std::size_t end = text.find('\0');
    if (end != std::string_view::npos) text = text.substr(0, end);
    if (text.size() >= UINT32_MAX) stream_detail::ThrowBadAlloc();
    const auto n = static_cast<std::uint32_t>(text.size() + 1);
    bytes_.Reserve(n);
    bytes_.SetLength(n);
    // The text may be a piece of this string's own bytes: the storage then
    // already has room (n is at most the length), and the piece may overlap
    // where it goes.
    if (!text.empty()) std::memmove(bytes_.Data(), text.data(), text.size());
    bytes_[n - 1] = '\0';
}

void StreamString::CopyFrom(const StreamString& other) {
    if (&other == this) return;
    const std::uint32_t n = other.Length();
    bytes_.Reserve(n);
    bytes_.SetLength(n);
    if (n != 0) std::memcpy(bytes_.Data(), other.bytes_.Data(), n);
}

std::string_view StreamString::Text() const {
    if (bytes_.Data() == nullptr || bytes_.Length() == 0) return {};
    const char* data = bytes_.Data();
    const void* end = std::memchr(data, '\0', bytes_.Length());
    return std::string_view(
        data, end != nullptr ? static_cast<const char*>(end) - data : bytes_.Length());
}

}  // namespace capsdb
