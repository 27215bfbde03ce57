#pragma once
// Libraries loaded at run time (the communication library and the vendor
// device library). A library is loaded only by an absolute path; a bare name
// would go through the loader's search path, so it is refused. Symbols are
// looked up by name; the library is closed when its handle goes.
#include <memory>
#include <string>
#include <string_view>

namespace capsdb::platform {

class LoadedLibrary {
public:
    LoadedLibrary() = default;
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;
    LoadedLibrary(LoadedLibrary&& other) noexcept;
    LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
    ~LoadedLibrary();

    // Loads the library at `path` (UTF-16, converted like every other path),
    // resolving all its symbols now and keeping them out of the global scope.
    // False, with nothing loaded, for an empty or relative path or a file the
    // loader refuses. A library already held is closed first.
    bool Open(std::u16string_view path);
    // Closes the library; nothing when none is held.
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }

    // The address of the exported symbol `name`; null when nothing is loaded
    // or the library does not export it.
    void* FindSymbol(const char* name) const;

    // The symbol as a function pointer of type F; null as FindSymbol.
    template <typename F>
    F Find(const char* name) const {
        return reinterpret_cast<F>(FindSymbol(name));
    }

private:
    void* handle_ = nullptr;
};

}  // namespace capsdb::platform
