#pragma once
// HostStorage: the module's adapter over the host's HostCallbacks record.
// A small value object; all copies name the same host context. Every
// operation answers false when the host function it needs is absent.
#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/capsdb_records.h"

namespace capsdb {

class HostStorage {
public:
    // An adapter without host functions: every read and write answers false.
    HostStorage() = default;
    // Copies the record; a null record counts as one of three null words.
    explicit HostStorage(const HostCallbacks* callbacks);

    HostStorage(const HostStorage&) = default;
    HostStorage& operator=(const HostStorage&) = default;
    virtual ~HostStorage();

    // Five operations take a narrow value name (text in the calling thread's
    // ANSI code page), converted to UTF-16 before each host call; the string
    // operations take a UTF-16 name. Each answers false (GetBinaryInto: 0)
    // and leaves its output untouched when the host function it needs is
    // absent. A host answer other than 1 means failure.

    // Reads the value `name` with the two-call protocol: the size first, then
    // the bytes. True when the host delivered the bytes, or, for a value of
    // size 0, when it answered 1 to the size request; `out` is then left as
    // it was.
    virtual bool GetBinary(const std::string& name, std::vector<std::uint8_t>& out) const;

    // What a bounded read found.
    enum class ValueRead { kRead, kFailed, kTooLong };

    // GetBinary for a value of at most `maxBytes` bytes: a value that the
    // host reports as longer is not fetched and `out` is left as it was
    // (kTooLong); kFailed where GetBinary answers false.
    ValueRead GetBoundedBinary(const std::string& name, std::vector<std::uint8_t>& out,
                              std::uint32_t maxBytes) const;

    // One read into the caller's buffer of `size` bytes: the size the host
    // reports when it answers 1, else 0.
    virtual std::uint32_t GetBinaryInto(const std::string& name, void* buffer,
                                        std::uint32_t size) const;

    // Reads a 32-bit value straight into `out`. False for a null `out`.
    virtual bool GetDword(const std::string& name, std::uint32_t* out) const;

    // Reads a UTF-16 text value: one try with a 1024-byte buffer, then, when
    // the host refuses, one more with a buffer enlarged to the size it reports
    // plus a terminator. The text ends at its first NUL or at the end of the
    // buffer. False for a null `out`, and when the reported size cannot be
    // passed back to the host as a buffer size.
    virtual bool GetString(const std::u16string& name, std::u16string* out) const;

    // GetString for a value of at most `maxBytes` bytes: a value that the
    // host reports as longer is not read and `out` is left as it was
    // (kTooLong); kFailed where GetString answers false.
    ValueRead GetBoundedString(const std::u16string& name, std::u16string* out,
                              std::uint32_t maxBytes) const;

    // Hands `size` bytes at `data` to the host under `name`. True when the
    // host answered 1; false for null data (the host is not called).
    virtual bool SetBinary(const std::string& name, const void* data, std::uint32_t size) const;

    // Stores a 32-bit value (4 bytes).
    virtual bool SetDword(const std::string& name, std::uint32_t value) const;

    // Stores the text's UTF-16 code units without a terminator; an empty text
    // stores a value of 0 bytes. False, the host not called, for a text too
    // long for a 32-bit byte count.
    virtual bool SetString(const std::u16string& name, const std::u16string& value) const;

    // Whether the host gave a set function, that is, whether it keeps values.
    bool HasSetFunction() const { return setData_ != nullptr; }

protected:
    void* context_ = nullptr;
    HostSetDataFunction setData_ = nullptr;
    HostGetDataFunction getData_ = nullptr;
};

}  // namespace capsdb
