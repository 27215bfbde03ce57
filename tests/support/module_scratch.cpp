/*
 * Swaps in a handle of its own as the module handle and points its module file name, the lock
 * folder and the common app-data folder into the scratch folder; the destructor reverses each
 * step, restoring the saved handle and lock folder and clearing the other two overrides.
 */
#include "tests/support/module_scratch.h"

#include <optional>
#include <utility>

#include "capsdb/common/log_settings.h"
#include "capsdb/platform/named_mutex.h"
#include "capsdb/platform/system.h"

namespace capsdb::test {

ModuleScratch::ModuleScratch(std::filesystem::path folder) : folder_(std::move(folder)) {
    previousHandle_ = ModuleHandle.exchange(Handle());
    platform::SetModuleFileNameForTesting(Handle(), ModuleFile().u16string());
    previousLockFolder_ = platform::GetLockFolder();
    platform::SetLockFolderForTesting(LockFolder().string());
    platform::SetCommonAppDataFolderForTesting(AppData().u16string());
}

ModuleScratch::~ModuleScratch() {
    platform::SetCommonAppDataFolderForTesting(std::nullopt);
    platform::SetLockFolderForTesting(previousLockFolder_);
    platform::SetModuleFileNameForTesting(Handle(), u"");
    ModuleHandle.store(previousHandle_);
}

platform::InstanceHandle ModuleScratch::Handle() {
    // A function-local static's address is fixed for the program's life, so every scratch uses
    // this same handle.
    static const int anchor = 0;
    return &anchor;
}

}  // namespace capsdb::test
