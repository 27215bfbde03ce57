#pragma once
// The storage record that the host hands to CDB_CreateObject: a context and
// two functions through which the module keeps named byte values in the
// host's care. Plain C layout, three pointer-sized words.
#include <cstddef>
#include <cstdint>

namespace capsdb {

extern "C" {

// Stores `byteCount` bytes at `data` under the NUL-terminated UTF-16 `name`.
// Answers 1 when the value was stored; any other answer means not stored.
typedef int (*HostSetDataFunction)(void* context, const char16_t* name, const void* data,
                                   std::uint32_t byteCount);

// Delivers the value `name` into `buffer` (`bufferSize` bytes; the buffer may
// be null). Answers 1 when the value was delivered. The host writes the
// value's size in bytes through `needed`, also when the buffer is null or too
// small.
typedef int (*HostGetDataFunction)(void* context, const char16_t* name, void* buffer,
                                   std::uint32_t bufferSize, std::uint32_t* needed);

struct HostCallbacks {
    void* context;                // passed back as the first argument of both functions
    HostSetDataFunction setData;  // null when the host keeps no values
    HostGetDataFunction getData;  // null when the host keeps no values
};

}  // extern "C"

static_assert(sizeof(void*) == 8, "the host records are laid out for 64-bit processes");
static_assert(sizeof(HostCallbacks) == 24);
static_assert(offsetof(HostCallbacks, context) == 0);
static_assert(offsetof(HostCallbacks, setData) == 8);
static_assert(offsetof(HostCallbacks, getData) == 16);

}  // namespace capsdb
