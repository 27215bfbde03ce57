#pragma once
// HostStorage: the module's adapter over the host's HostCallbacks record.
// A small value object; all copies name the same host context. Every
// operation answers false when the host function it needs is absent.
#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/api/host_callbacks.h"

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

    // Reads the value `name` (narrow text in the calling thread's ANSI code
    // page) with the two-call protocol: the size first, then the bytes.
    // True when the host delivered the bytes, or, for a value of size 0,
    // when it answered 1 to the size request; `out` is then left as it was.
    // False, `out` untouched, when the host has no get function.
    virtual bool GetBinary(const std::string& name, std::vector<std::uint8_t>& out) const;

    // Hands `size` bytes at `data` to the host under `name`. True when the
    // host answered 1; false for null data (the host is not called) or when
    // the host has no set function.
    virtual bool SetBinary(const std::string& name, const void* data, std::uint32_t size) const;

protected:
    void* context_ = nullptr;
    HostSetDataFunction setData_ = nullptr;
    HostGetDataFunction getData_ = nullptr;
};

}  // namespace capsdb
