/*
 * Maps module handles, which are image base addresses, to the file paths of the modules. One
 * process-wide table, guarded by one mutex, holds recorded paths. GetModuleFileName answers from
 * that table first; otherwise it asks the dynamic loader through dladdr and realpath, then
 * converts the UTF-8 result to UTF-16 with WidePath. RecordModuleFileName stores the loader's
 * answer in the table, so later answers no longer depend on the working folder. Any exception
 * becomes an empty answer.
 */
#include "capsdb/platform/module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "capsdb/platform/path.h"

namespace capsdb::platform {

namespace {

// Function-local statics are built on first use, so callers in other translation units never see
// them unconstructed.
std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<InstanceHandle, std::u16string>& RecordedPaths() {
    static std::map<InstanceHandle, std::u16string> paths;
    return paths;
}

// The loader's path of the module loaded at this base address, made
// absolute; empty when no module is loaded there.
std::string LoaderPath(InstanceHandle handle) {
    if (handle == nullptr) return {};
    Dl_info info{};
    // The handle must be the exact image base, so an address inside a module, though dladdr
    // resolves it, is rejected here.
    if (dladdr(handle, &info) == 0 || info.dli_fbase != handle || info.dli_fname == nullptr ||
        info.dli_fname[0] == '\0') {
        return {};
    }
    // realpath returns a malloc'd buffer that free releases; when it fails, the loader's own name
    // is answered as it stands.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
    if (resolved) return resolved.get();
    return info.dli_fname;
}

}  // namespace

InstanceHandle FindModuleContaining(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0) return nullptr;
    return info.dli_fbase;
}

std::u16string GetModuleFileName(InstanceHandle handle) {
    if (handle == nullptr) return {};
    try {
        {
            std::lock_guard<std::mutex> lock(TableMutex());
            auto found = RecordedPaths().find(handle);
            if (found != RecordedPaths().end()) return found->second;
        }
        return WidePath(LoaderPath(handle));
    } catch (...) {
        return {};
    }
}

std::u16string RecordModuleFileName(InstanceHandle handle) {
    try {
        std::u16string path = WidePath(LoaderPath(handle));
        // An unknown handle records nothing and leaves any earlier record in place.
        if (!path.empty()) {
            std::lock_guard<std::mutex> lock(TableMutex());
            RecordedPaths()[handle] = path;
        }
        return path;
    } catch (...) {
        return {};
    }
}

void SetModuleFileNameForTesting(InstanceHandle handle, std::u16string_view path) {
    std::lock_guard<std::mutex> lock(TableMutex());
    if (path.empty()) {
        RecordedPaths().erase(handle);
    } else {
        RecordedPaths()[handle] = std::u16string(path);
    }
}

}  // namespace capsdb::platform
