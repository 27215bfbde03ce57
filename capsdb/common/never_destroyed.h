#pragma once
// NeverDestroyed<T>: a value in static storage whose destructor never runs,
// for values that code running during static destruction may still read. It
// takes no heap memory of its own, so nothing is lost when the module is
// unloaded as long as T holds none (an empty string, say).
//
// ModuleCache<Cache>(): a process-wide cache, built on first use, whose
// contents go back to the system when the module is unloaded. The cache
// object itself is never destroyed: objects destroyed after the unload began
// (statics destroyed later, a thread's objects at its end) may still call
// it. At unload its Close() runs, with the module's static destructors; it
// frees everything the cache keeps, and from then on the cache keeps nothing
// (what is given back is freed at once, what is asked for is made anew).
#include <cstddef>
#include <new>
#include <utility>

namespace capsdb {

template <class T>
class NeverDestroyed {
public:
    template <class... Args>
    explicit NeverDestroyed(Args&&... args) {
        ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
    }
    NeverDestroyed(const NeverDestroyed&) = delete;
    NeverDestroyed& operator=(const NeverDestroyed&) = delete;
    ~NeverDestroyed() = default;  // T's destructor deliberately not run

    T& Get() { return *std::launder(reinterpret_cast<T*>(storage_)); }
    const T& Get() const { return *std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) std::byte storage_[sizeof(T)];
};

// Cache needs a default constructor and `void Close() noexcept`, which may
// run while other statics are being destroyed and must leave the cache usable.
template <class Cache>
Cache& ModuleCache() {
    static NeverDestroyed<Cache> cache;
    // Registered after the cache is built, so destroyed before anything that
    // was built before it and after anything built after it; either way the
    // cache is still there to be called.
    static const struct Closer {
        ~Closer() { cache.Get().Close(); }
    } closer{};
    return cache.Get();
}

}  // namespace capsdb
