/*
 * Sets up a pretend installed module for one test. The constructor swaps in a fixed handle, points
 * that handle's module path into the first scratch folder and writes the main and extension
 * packages. The destructor undoes each of these steps, so later tests see the previous handle
 * again.
 */
#include "tests/support/installed_module.h"

#include <filesystem>

#include "capsdb/common/log_settings.h"
#include "capsdb/platform/system.h"
#include "capsdb/psd/psd_store.h"

namespace capsdb::test {

InstalledModule::InstalledModule(const std::u16string& driver) {
    previousHandle_ = ModuleHandle.exchange(Handle());
    platform::SetModuleFileNameForTesting(Handle(),
                                          (moduleFolder_.Path() / "capsdb64.so").u16string());
    platform::SetCommonAppDataFolderForTesting(appData_.Path().u16string());
    const std::filesystem::path extension(ExtensionPackagePath(driver));
    std::filesystem::create_directories(extension.parent_path());
    ready_ = MainPackage().WriteTo(moduleFolder_.Path() / "capsdb64.psz") &&
             ExtensionPackage().WriteTo(extension);
}

InstalledModule::~InstalledModule() {
    platform::SetModuleFileNameForTesting(Handle(), u"");
    ModuleHandle.store(previousHandle_);
    platform::ResetSystemForTesting();
}

// The address of a function-local static is the same on every call and distinct from any other
// object's, so every InstalledModule registers its path under one stable handle.
platform::InstanceHandle InstalledModule::Handle() {
    static const int anchor = 0;
    return &anchor;
}

}  // namespace capsdb::test
