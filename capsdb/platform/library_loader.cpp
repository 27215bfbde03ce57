/*
 * Owns one handle from dlopen and releases it with dlclose on Close, on destruction, and before a
 * move-assignment or a new Open puts another handle in its place. A move leaves the source empty,
 * so each handle is closed exactly once.
 */
#include "capsdb/platform/library_loader.h"

#include <dlfcn.h>

#include <utility>

#include "capsdb/platform/path.h"

namespace capsdb::platform {

LoadedLibrary::LoadedLibrary(LoadedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

LoadedLibrary::~LoadedLibrary() { Close(); }

bool LoadedLibrary::Open(std::u16string_view path) {
    Close();
    try {
        const std::string native = NativePath(path);
        // Only a path starting with '/' reaches dlopen, so no loader search takes place.
        if (native.empty() || native.front() != '/') return false;
        handle_ = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
    } catch (...) {
        // A throw from the path conversion leaves nothing loaded.
        handle_ = nullptr;
    }
    return handle_ != nullptr;
}

void LoadedLibrary::Close() {
    if (handle_ != nullptr) {
        dlclose(handle_);
        handle_ = nullptr;
    }
}

void* LoadedLibrary::FindSymbol(const char* name) const {
    if (handle_ == nullptr || name == nullptr) return nullptr;
    return dlsym(handle_, name);
}

}  // namespace capsdb::platform
