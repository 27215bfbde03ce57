#pragma once
// A scratch module folder and the test device library beside it.
//
// ScratchModule records a fake "capsdb64.so" in a scratch folder as this
// module's file (through ModuleHandle and the platform's module-path setter),
// so that whatever the module looks for beside itself is looked for there;
// the previous module handle comes back when it goes.
//
// ScriptedDeviceLibrary copies the test device library into such a folder as
// "QDXApi64.so" and starts its script afresh. It does not load the library:
// the script lives outside it (test_device_library.h), so the module loads and
// frees it as it would any device library, and the ledger counts both.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "capsdb/platform/module.h"
#include "tests/support/psd_package_builder.h"
#include "tests/support/test_device_library/test_device_library.h"

namespace capsdb::test {

class ScratchModule {
public:
    ScratchModule();
    ~ScratchModule();
    ScratchModule(const ScratchModule&) = delete;
    ScratchModule& operator=(const ScratchModule&) = delete;

    const std::filesystem::path& Folder() const { return folder_.Path(); }

private:
    ScratchFolder folder_;
    platform::InstanceHandle previous_ = nullptr;
};

enum class DeviceLibraryBuild {
    kScripted,                 // with its entry points and scripting functions
    kWithoutEntryPoints,       // the file name only
    kWithoutFunctionCategory,  // scripted, without "QDDevGetFuncCategory"
};

// Copies the built library into folder as "QDXApi64.so"; false on failure.
// A library already there is replaced by a new file, never rewritten in
// place, so that a copy still loaded keeps its own.
bool CopyDeviceLibrary(DeviceLibraryBuild build, const std::filesystem::path& folder);

class ScriptedDeviceLibrary {
public:
    // Copies the scripted library into folder and resets the script;
    // IsReady() tells whether the copy worked.
    explicit ScriptedDeviceLibrary(const std::filesystem::path& folder);

    bool IsReady() const { return ready_; }

    // The address entry point's answer: result, after copying the bytes
    // (without a terminator) into the caller's buffer.
    void SetAddress(std::string_view bytes, std::int32_t result) const;

    // What the address entry point was last given.
    const DeviceAddressCall& AddressCall() const { return State().addressCall; }

    // The script and ledger of the entry points; changes take effect at once.
    DeviceLibraryState& State() const { return DeviceScript(); }

private:
    bool ready_ = false;
};

// What the ledger still holds and the misuse it saw, one line each.
std::string DescribeDeviceLedger(const DeviceLibraryState& state);

}  // namespace capsdb::test
