#pragma once
// SetAside: a value of the calling thread's state put aside for the life of
// one object. The value is `fresh` meanwhile, and what it was is put back,
// as it was, when the object ends: a piece of work that must start from a
// clean state (a call of the module's interface made inside another, from a
// host's callback) neither sees what the work around it left nor leaves
// anything of its own behind.
#include <utility>

namespace capsdb {

template <typename T>
class SetAside {
public:
    SetAside(T& value, T fresh) noexcept
        : value_(value), saved_(std::exchange(value, std::move(fresh))) {}
    ~SetAside() { value_ = std::move(saved_); }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;

private:
    T& value_;
    T saved_;
};

}  // namespace capsdb
