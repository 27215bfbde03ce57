#pragma once
// Growable buffers that carry their own allocate and release functions, as
// the communication library wrapper and the SNMP session hand results back.
//
// Byte, 32-bit and 64-bit buffers take their storage from the host-block
// allocator (common/host_block.h), so that any of them may be given to
// CDB_ReleaseStream. Lists of texts are buffers of StreamString units, whose
// arrays are made and destroyed by AllocateStreamStrings and
// ReleaseStreamStrings.
//
// Growth that cannot get storage throws the narrow text kBadAllocText (as a
// pointer to constant characters) and leaves the buffer as it was.
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace capsdb {

// The text thrown when a buffer cannot get storage.
inline constexpr const char* kBadAllocText = "bad_alloc";

using StreamAllocateFunction = void* (*)(std::uint32_t count);
using StreamReleaseFunction = void (*)(void* block);

// Storage for count bytes, 32-bit values or 64-bit values from the host-block
// allocator; null for a count of 0 or when memory is exhausted (a size that
// does not fit asks for the largest size, which fails).
void* AllocateBytes(std::uint32_t count);
void* AllocateWords(std::uint32_t count);
void* AllocateLongWords(std::uint32_t count);
// Gives back storage that one of the three above made (the function behind
// CDB_ReleaseStream); null does nothing.
void ReleaseStreamBlock(void* block);

class StreamString;

// An array of count newly made, empty StreamStrings, its count kept ahead of
// the first element; null for a count of 0 or when memory is exhausted.
void* AllocateStreamStrings(std::uint32_t count);
// Destroys every element of such an array and frees the block; null does
// nothing.
void ReleaseStreamStrings(void* block);

namespace stream_detail {
// Throws kBadAllocText.
[[noreturn]] void ThrowBadAlloc();
// Copies the first count elements of one StreamString array into another.
void CopyStreamStrings(StreamString* to, const StreamString* from, std::uint32_t count);
}  // namespace stream_detail

// A buffer of units of type Unit: 1-, 4- or 8-byte trivially copyable values,
// or StreamString. The buffer owns its storage.
template <typename Unit>
class StreamBuffer {
public:
    StreamBuffer() : StreamBuffer(DefaultAllocate(), DefaultRelease()) {}
    StreamBuffer(StreamAllocateFunction allocate, StreamReleaseFunction release)
        : allocate_(allocate), release_(release) {}
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;
    virtual ~StreamBuffer() {
        release_(data_);
        data_ = nullptr;
    }

    Unit* Data() { return data_; }
    const Unit* Data() const { return data_; }
    std::uint32_t Length() const { return length_; }
    std::uint32_t Capacity() const { return capacity_; }
    Unit& operator[](std::uint32_t index) { return data_[index]; }
    const Unit& operator[](std::uint32_t index) const { return data_[index]; }

    // Makes room for count units with one to spare. Nothing changes when the
    // capacity is already count + 1 or more; otherwise the first Length()
    // units move to new storage of count + 1 units and the old storage is
    // released.
    void Reserve(std::uint32_t count) {
        const std::uint64_t wanted = std::uint64_t{count} + 1;
        if (capacity_ >= wanted) return;
        if (wanted > UINT32_MAX) stream_detail::ThrowBadAlloc();
        Unit* fresh = static_cast<Unit*>(allocate_(static_cast<std::uint32_t>(wanted)));
        if (fresh == nullptr) stream_detail::ThrowBadAlloc();
        if (capacity_ != 0) {
            if constexpr (std::is_same_v<Unit, StreamString>) {
                try {
                    stream_detail::CopyStreamStrings(fresh, data_, length_);
                } catch (...) {
                    release_(fresh);
                    throw;
                }
            } else {
                for (std::uint32_t i = 0; i < length_; ++i) fresh[i] = data_[i];
            }
            release_(data_);
        }
        data_ = fresh;
        capacity_ = static_cast<std::uint32_t>(wanted);
    }

    // Sets the number of units in use; at most the capacity.
    void SetLength(std::uint32_t length) { length_ = length <= capacity_ ? length : capacity_; }

    // Appends one unit, growing to 2 * Length() + 1 first when the spare unit
    // is taken. A StreamString is appended as a copy of its bytes. The value
    // may be a unit of this buffer: it is copied before the growth releases
    // the storage it lies in.
    void Append(const Unit& value) {
        if (capacity_ > std::uint64_t{length_} + 1) {
            Store(value);
            return;
        }
        const std::uint64_t grown = 2 * std::uint64_t{length_} + 1;
        if (grown > UINT32_MAX - 1) stream_detail::ThrowBadAlloc();
        if constexpr (std::is_same_v<Unit, StreamString>) {
            Unit kept;
            kept.CopyFrom(value);
            Reserve(static_cast<std::uint32_t>(grown));
            Store(kept);
        } else {
            const Unit kept = value;
            Reserve(static_cast<std::uint32_t>(grown));
            Store(kept);
        }
    }

private:
    static_assert(std::is_same_v<Unit, StreamString> ||
                      (std::is_trivially_copyable_v<Unit> &&
                       (sizeof(Unit) == 1 || sizeof(Unit) == 4 || sizeof(Unit) == 8)),
                  "a stream buffer holds bytes, 32-bit or 64-bit values, or StreamStrings");

    // Puts the value into the spare unit past the last one.
    void Store(const Unit& value) {
        ++length_;
        if constexpr (std::is_same_v<Unit, StreamString>) {
            data_[length_ - 1].CopyFrom(value);
        } else {
            data_[length_ - 1] = value;
        }
    }

    static StreamAllocateFunction DefaultAllocate() {
        if constexpr (std::is_same_v<Unit, StreamString>) {
            return &AllocateStreamStrings;
        } else if constexpr (sizeof(Unit) == 1) {
            return &AllocateBytes;
        } else if constexpr (sizeof(Unit) == 4) {
            return &AllocateWords;
        } else {
            return &AllocateLongWords;
        }
    }
    static StreamReleaseFunction DefaultRelease() {
        if constexpr (std::is_same_v<Unit, StreamString>) {
            return &ReleaseStreamStrings;
        } else {
            return &ReleaseStreamBlock;
        }
    }

    Unit* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t capacity_ = 0;
    StreamAllocateFunction allocate_;
    StreamReleaseFunction release_;
};

// One zero-terminated narrow text in a byte buffer; Length() counts the
// terminator, so the empty text has length 1.
class StreamString {
public:
    StreamString();
    explicit StreamString(std::string_view text);
    StreamString(const StreamString&) = delete;
    StreamString& operator=(const StreamString&) = delete;
    virtual ~StreamString() = default;

    // Holds the text up to its first zero byte (at most text.size() bytes).
    void Assign(std::string_view text);
    // Holds a copy of other's bytes.
    void CopyFrom(const StreamString& other);

    // The text, up to its terminator.
    std::string_view Text() const;
    const char* CString() const { return bytes_.Data(); }
    std::uint32_t Length() const { return bytes_.Length(); }
    std::uint32_t Capacity() const { return bytes_.Capacity(); }
    // The text is empty (Length() is 1).
    bool Empty() const { return bytes_.Length() <= 1; }

private:
    StreamBuffer<char> bytes_;
};

using ByteStream = StreamBuffer<std::uint8_t>;
using WordStream = StreamBuffer<std::uint32_t>;
using LongWordStream = StreamBuffer<std::uint64_t>;
using StringList = StreamBuffer<StreamString>;

}  // namespace capsdb
