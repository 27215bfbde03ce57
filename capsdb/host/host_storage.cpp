/*
 * Wraps the host's get-data and set-data callbacks, copied at construction, in typed reads and
 * writes of binary, 32-bit and UTF-16 text values. Binary and dword operations convert their
 * narrow names to UTF-16 with ThreadCodePageToWide before every host call, while the string
 * operations pass their UTF-16 name through. Reads ask the host twice: GetBoundedBinary first asks
 * for the size with a null buffer, and GetBoundedString first tries a fixed 1024-byte buffer and
 * then retries once with the size the host reported. GetBinary and GetString are the bounded forms
 * with the 32-bit maximum as their limit.
 */
#include "capsdb/host/host_storage.h"

#include <cstring>
#include <limits>

#include "capsdb/common/text_conversions.h"

namespace capsdb {

// A null record leaves the context and both functions null, so every later call reports failure
// without reaching the host.
HostStorage::HostStorage(const HostCallbacks* callbacks) {
    if (callbacks != nullptr) {
        context_ = callbacks->context;
        setData_ = callbacks->setData;
        getData_ = callbacks->getData;
    }
}

HostStorage::~HostStorage() = default;

bool HostStorage::GetBinary(const std::string& name, std::vector<std::uint8_t>& out) const {
    // With the 32-bit maximum as the limit, kTooLong cannot occur, so only kRead maps to true.
    return GetBoundedBinary(name, out, std::numeric_limits<std::uint32_t>::max()) ==
           ValueRead::kRead;
}

HostStorage::ValueRead HostStorage::GetBoundedBinary(const std::string& name,
                                                    std::vector<std::uint8_t>& out,
                                                    std::uint32_t maxBytes) const {
    if (getData_ == nullptr) return ValueRead::kFailed;
    const std::u16string wideName = ThreadCodePageToWide(name);

    // First ask for the size only.
    std::uint32_t needed = 0;
    // The size request passes a null buffer of size 0; the host reports the size through needed.
    const bool sized = getData_(context_, wideName.c_str(), nullptr, 0, &needed) == 1;
    // A size of 0 ends the read without a second call. If the host answered 1 (an empty value),
    // the result is kRead and out is unchanged; if it answered anything else, the result is
    // kFailed.
    if (needed == 0) return sized ? ValueRead::kRead : ValueRead::kFailed;
    // The limit is checked before out is touched, so an oversized value neither allocates nor
    // changes out. For example, maxBytes 512 with a reported 600 gives kTooLong.
    if (needed > maxBytes) return ValueRead::kTooLong;

    // Then for the bytes; the vector keeps the first answer's size whatever
    // the second call reports.
    out.assign(needed, 0);
    // The buffer size is kept apart because the second call overwrites needed.
    const std::uint32_t size = needed;
    // On a failed second call, out already holds needed zero bytes rather than its old content.
    return getData_(context_, wideName.c_str(), out.data(), size, &needed) == 1
               ? ValueRead::kRead
               : ValueRead::kFailed;
}

std::uint32_t HostStorage::GetBinaryInto(const std::string& name, void* buffer,
                                         std::uint32_t size) const {
    if (getData_ == nullptr) return 0;
    const std::u16string wideName = ThreadCodePageToWide(name);
    std::uint32_t needed = 0;
    // On success the answer is the size the host writes to needed, which may differ from size. Any
    // other host answer gives 0.
    return getData_(context_, wideName.c_str(), buffer, size, &needed) == 1 ? needed : 0;
}

bool HostStorage::GetDword(const std::string& name, std::uint32_t* out) const {
    if (out == nullptr || getData_ == nullptr) return false;
    const std::u16string wideName = ThreadCodePageToWide(name);
    std::uint32_t needed = 0;
    // The host writes straight into *out through a 4-byte buffer.
    return getData_(context_, wideName.c_str(), out, sizeof(std::uint32_t), &needed) == 1;
}

namespace {

constexpr std::uint32_t kFirstStringBufferBytes = 1024;
constexpr std::uint32_t kTerminatorBytes = sizeof(char16_t);

// The UTF-16 text at the start of the buffer up to its first NUL unit or the
// buffer's last whole unit.
std::u16string TextInBuffer(const std::vector<std::uint8_t>& buffer) {
    std::u16string text;
    // An odd byte count drops the trailing byte: 7 bytes give 3 units.
    const std::size_t units = buffer.size() / sizeof(char16_t);
    for (std::size_t i = 0; i < units; ++i) {
        char16_t unit;
        // memcpy reads each unit without assuming the byte buffer is aligned for char16_t.
        std::memcpy(&unit, buffer.data() + i * sizeof(char16_t), sizeof(char16_t));
        if (unit == 0) break;
        text.push_back(unit);
    }
    return text;
}

}  // namespace

bool HostStorage::GetString(const std::u16string& name, std::u16string* out) const {
    return GetBoundedString(name, out, std::numeric_limits<std::uint32_t>::max()) ==
           ValueRead::kRead;
}

HostStorage::ValueRead HostStorage::GetBoundedString(const std::u16string& name, std::u16string* out,
                                                    std::uint32_t maxBytes) const {
    if (out == nullptr || getData_ == nullptr) return ValueRead::kFailed;

    std::vector<std::uint8_t> buffer(kFirstStringBufferBytes, 0);
    std::uint32_t needed = 0;
    // A first try with 1024 bytes (512 units) covers short texts in a single call. The UTF-16 name
    // is passed as it is.
    if (getData_(context_, name.c_str(), buffer.data(), kFirstStringBufferBytes, &needed) == 1) {
        *out = TextInBuffer(buffer);
        return ValueRead::kRead;
    }
    // needed is the size the refusing call reported. A host that refuses without reporting a size
    // leaves needed at 0, which leads to one more try with the same 1024 bytes.
    if (needed > maxBytes) return ValueRead::kTooLong;

    // Room for the reported size and a terminator. A size whose buffer cannot
    // be described to the host in 32 bits ends the read rather than wrapping
    // around to a small buffer.
    if (needed > std::numeric_limits<std::uint32_t>::max() - kTerminatorBytes)
        return ValueRead::kFailed;
    // For example, a reported 3000 bytes gives a buffer of 3002, with the extra zero unit keeping
    // the text terminated.
    const std::uint32_t wanted = needed + kTerminatorBytes;
    // The buffer never shrinks: a reported size below 1022 keeps the 1024 bytes already there.
    if (buffer.size() < wanted) buffer.resize(wanted, 0);
    // This fits in 32 bits, since wanted was checked above and 1024 is small.
    const auto size = static_cast<std::uint32_t>(buffer.size());
    if (getData_(context_, name.c_str(), buffer.data(), size, &needed) != 1)
        return ValueRead::kFailed;
    *out = TextInBuffer(buffer);
    return ValueRead::kRead;
}

bool HostStorage::SetBinary(const std::string& name, const void* data, std::uint32_t size) const {
    if (data == nullptr || setData_ == nullptr) return false;
    const std::u16string wideName = ThreadCodePageToWide(name);
    // A size of 0 is passed on to the host unchanged.
    return setData_(context_, wideName.c_str(), data, size) == 1;
}

bool HostStorage::SetDword(const std::string& name, std::uint32_t value) const {
    if (setData_ == nullptr) return false;
    const std::u16string wideName = ThreadCodePageToWide(name);
    const std::uint32_t copy = value;
    return setData_(context_, wideName.c_str(), &copy, sizeof(copy)) == 1;
}

bool HostStorage::SetString(const std::u16string& name, const std::u16string& value) const {
    if (setData_ == nullptr) return false;
    // A byte count that does not fit 32 bits would store a cut-off value.
    if (value.size() > std::numeric_limits<std::uint32_t>::max() / sizeof(char16_t)) return false;
    const auto byteCount = static_cast<std::uint32_t>(value.size() * sizeof(char16_t));
    // No terminator is stored. Readers find the end from the size, and GetString adds terminator
    // room of its own.
    return setData_(context_, name.c_str(), value.data(), byteCount) == 1;
}

}  // namespace capsdb
