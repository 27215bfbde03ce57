/*
 * Copies the module, writes its package and loads the copy, then looks up each export by name.
 * Every failed step is reported through ADD_FAILURE instead of throwing, so the owning test goes
 * on and fails at its end. Ready() is true only when all steps succeeded, and Functions() can be
 * trusted only then, since lookups that failed leave null pointers. The loaded library lives as
 * long as the object.
 */
#pragma once
// A copy of the built module ("capsdb64.so", CAPSDB_MODULE_PATH) in a scratch
// folder with a main package beside it and, when asked, the test
// communication library (CAPSDB_TEST_COMM_DIR), loaded with dlopen as a host
// loads it; the 21 functions resolved by name. For the host-level tests,
// which get both paths from the build.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "capsdb/capsdb.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb::test {

// The 21 functions, resolved from the loaded library.
struct ModuleApi {
    // Every member starts null, so a lookup that fails or never runs leaves a null pointer rather
    // than an indeterminate one.
    decltype(&CDB_CreateObject) CreateObject = nullptr;
    decltype(&CDB_ReleaseObject) ReleaseObject = nullptr;
    decltype(&CDB_GetModelName) GetModelName = nullptr;
    decltype(&CDB_DoUpdateNow) DoUpdateNow = nullptr;
    decltype(&CDB_GetFeatureNameList) GetFeatureNameList = nullptr;
    decltype(&CDB_GetOptionNameList) GetOptionNameList = nullptr;
    decltype(&CDB_GetAttributeNameList) GetAttributeNameList = nullptr;
    decltype(&CDB_GetExtendDLLFileNameList) GetExtendDLLFileNameList = nullptr;
    decltype(&CDB_GetItem) GetItem = nullptr;
    decltype(&CDB_GetItemCurrentValue) GetItemCurrentValue = nullptr;
    decltype(&CDB_GetItemStaticInfo) GetItemStaticInfo = nullptr;
    decltype(&CDB_GetDisplayString) GetDisplayString = nullptr;
    decltype(&CDB_GetDataItemList) GetDataItemList = nullptr;
    decltype(&CDB_SetItemCurrentValue) SetItemCurrentValue = nullptr;
    decltype(&CDB_SetMultiItemCurrentValue) SetMultiItemCurrentValue = nullptr;
    decltype(&CDB_ResetItemCurrentValue) ResetItemCurrentValue = nullptr;
    decltype(&CDB_ResetMultiItemCurrentValue) ResetMultiItemCurrentValue = nullptr;
    decltype(&CDB_ReleaseList) ReleaseList = nullptr;
    decltype(&CDB_ReleaseStream) ReleaseStream = nullptr;
    decltype(&CDB_UpdateExtPSZ) UpdateExtPSZ = nullptr;
    decltype(&CDB_UpdateSSD) UpdateSSD = nullptr;
};

class LoadedModuleCopy {
public:
    explicit LoadedModuleCopy(const PsdPackageBuilder& package, bool withCommLibrary = false) {
        const std::filesystem::path modulePath = folder_.Path() / "capsdb64.so";
        // Without an error_code argument, copy_file throws when the source is missing or the
        // target already exists.
        std::filesystem::copy_file(CAPSDB_MODULE_PATH, modulePath);
        if (withCommLibrary) {
            std::filesystem::copy_file(
                std::filesystem::path(CAPSDB_TEST_COMM_DIR) / "full" / "capsdbcb.so",
                folder_.Path() / "capsdbcb.so");
        }
        packagePath_ = folder_.Path() / "capsdb64.psz";
        // On a write failure the constructor returns before loading, leaving handle_ null and
        // ready_ false.
        if (!package.WriteTo(packagePath_)) {
            ADD_FAILURE() << "the main package was not written";
            return;
        }
        // RTLD_NOW binds all of the library's symbols at load time, so a missing dependency fails
        // here rather than at a later call. RTLD_LOCAL keeps its symbols from satisfying lookups
        // made by libraries loaded afterwards.
        handle_ = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            ADD_FAILURE() << ::dlerror();
            return;
        }
        bool resolved = true;
// The macro pastes the short name into both the member and the symbol. For example,
// CAPSDB_RESOLVE(GetItem) looks up "CDB_GetItem" and casts it to the type of &CDB_GetItem. A
// missing symbol is reported and the lookups go on, so one run names every missing export.
#define CAPSDB_RESOLVE(name)                                                             \
    api_.name = reinterpret_cast<decltype(&CDB_##name)>(::dlsym(handle_, "CDB_" #name)); \
    if (api_.name == nullptr) {                                                          \
        ADD_FAILURE() << "missing CDB_" #name;                                           \
        resolved = false;                                                                \
    }
        CAPSDB_RESOLVE(CreateObject)
        CAPSDB_RESOLVE(ReleaseObject)
        CAPSDB_RESOLVE(GetModelName)
        CAPSDB_RESOLVE(DoUpdateNow)
        CAPSDB_RESOLVE(GetFeatureNameList)
        CAPSDB_RESOLVE(GetOptionNameList)
        CAPSDB_RESOLVE(GetAttributeNameList)
        CAPSDB_RESOLVE(GetExtendDLLFileNameList)
        CAPSDB_RESOLVE(GetItem)
        CAPSDB_RESOLVE(GetItemCurrentValue)
        CAPSDB_RESOLVE(GetItemStaticInfo)
        CAPSDB_RESOLVE(GetDisplayString)
        CAPSDB_RESOLVE(GetDataItemList)
        CAPSDB_RESOLVE(SetItemCurrentValue)
        CAPSDB_RESOLVE(SetMultiItemCurrentValue)
        CAPSDB_RESOLVE(ResetItemCurrentValue)
        CAPSDB_RESOLVE(ResetMultiItemCurrentValue)
        CAPSDB_RESOLVE(ReleaseList)
        CAPSDB_RESOLVE(ReleaseStream)
        CAPSDB_RESOLVE(UpdateExtPSZ)
        CAPSDB_RESOLVE(UpdateSSD)
#undef CAPSDB_RESOLVE
        ready_ = resolved;
    }
    ~LoadedModuleCopy() {
        // Only an opened library is closed, and any pointer taken from Functions() dangles after
        // this.
        if (handle_ != nullptr) ::dlclose(handle_);
    }
    // Copies are forbidden because two owners would both dlclose the same handle.
    LoadedModuleCopy(const LoadedModuleCopy&) = delete;
    LoadedModuleCopy& operator=(const LoadedModuleCopy&) = delete;

    // Whether the package was written, the module loaded and every function
    // found.
    bool Ready() const { return ready_; }
    const ModuleApi& Functions() const { return api_; }
    const ScratchFolder& Folder() const { return folder_; }
    const std::filesystem::path& PackagePath() const { return packagePath_; }

private:
    ScratchFolder folder_;
    std::filesystem::path packagePath_;
    void* handle_ = nullptr;
    ModuleApi api_;
    bool ready_ = false;
};

}  // namespace capsdb::test
