#pragma once
// An installed module for tests that build models through a database
// object: a pretend "capsdb64.so" with the standard main package beside it
// in one scratch folder, and the common application-data folder in another,
// holding the extension package of `driver`. The module handle, the module
// path and the system settings go back to what they were when the object
// goes.
#include <string>

#include "capsdb/platform/module.h"
#include "tests/support/psd_package_builder.h"

namespace capsdb::test {

class InstalledModule {
public:
    explicit InstalledModule(const std::u16string& driver);
    ~InstalledModule();
    InstalledModule(const InstalledModule&) = delete;
    InstalledModule& operator=(const InstalledModule&) = delete;

    // Whether both packages were written.
    bool Ready() const { return ready_; }
    const ScratchFolder& ModuleFolder() const { return moduleFolder_; }
    const ScratchFolder& AppData() const { return appData_; }
    // The pretend module's handle, under which its path is set.
    static platform::InstanceHandle Handle();

private:
    ScratchFolder moduleFolder_;
    ScratchFolder appData_;
    platform::InstanceHandle previousHandle_ = nullptr;
    bool ready_ = false;
};

}  // namespace capsdb::test
