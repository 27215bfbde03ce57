#pragma once
// ModuleScratch: points the module's own path, the named-mutex lock folder
// and the common application-data folder into a scratch folder for the life
// of a test, and puts them back afterwards. The module file itself is not
// written: only its path (and so the folder of its main package) is set.
#include <filesystem>
#include <string>

#include "capsdb/platform/module.h"

namespace capsdb::test {

class ModuleScratch {
public:
    explicit ModuleScratch(std::filesystem::path folder);
    ~ModuleScratch();
    ModuleScratch(const ModuleScratch&) = delete;
    ModuleScratch& operator=(const ModuleScratch&) = delete;

    // <folder>/capsdb64.so, the module path that the module reads.
    std::filesystem::path ModuleFile() const { return folder_ / "capsdb64.so"; }
    // <folder>/capsdb64.psz, the main package beside the module.
    std::filesystem::path MainPackage() const { return folder_ / "capsdb64.psz"; }
    std::filesystem::path LockFolder() const { return folder_ / "locks"; }
    std::filesystem::path AppData() const { return folder_ / "appdata"; }

private:
    static platform::InstanceHandle Handle();

    std::filesystem::path folder_;
    platform::InstanceHandle previousHandle_ = nullptr;
    std::string previousLockFolder_;
};

}  // namespace capsdb::test
