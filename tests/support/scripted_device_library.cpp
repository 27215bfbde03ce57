/*
 * Gives device tests a scratch module identity, copies a built test device library into a folder,
 * and reports what the shared script's ledger holds. ScratchModule swaps ModuleHandle for a fixed
 * scratch handle whose registered file name lies in its own folder. ScriptedDeviceLibrary resets
 * the shared script, then copies; its setters write into that same shared state.
 */
#include "tests/support/scripted_device_library.h"

#include <system_error>

#include "capsdb/common/log_settings.h"
#include "capsdb/device/device_library.h"

namespace capsdb::test {
namespace {

platform::InstanceHandle ScratchModuleHandle() {
    // The address of a function-local static, so every call answers the same non-null handle for
    // the whole process.
    static const int anchor = 0;
    return &anchor;
}

}  // namespace

ScratchModule::ScratchModule() {
    // The destructor clears the file name, then restores the previous handle.
    previous_ = ModuleHandle.exchange(ScratchModuleHandle());
    platform::SetModuleFileNameForTesting(ScratchModuleHandle(),
                                          (folder_.Path() / "capsdb64.so").u16string());
}

ScratchModule::~ScratchModule() {
    platform::SetModuleFileNameForTesting(ScratchModuleHandle(), u"");
    ModuleHandle.store(previous_);
}

bool CopyDeviceLibrary(DeviceLibraryBuild build, const std::filesystem::path& folder) {
    // Any other build, that is kWithoutEntryPoints, takes the bare library.
    const std::filesystem::path source = build == DeviceLibraryBuild::kScripted
                                             ? CAPSDB_TEST_DEVICE_LIBRARY
                                         : build == DeviceLibraryBuild::kWithoutFunctionCategory
                                             ? CAPSDB_TEST_DEVICE_LIBRARY_WITHOUT_FUNC_CATEGORY
                                             : CAPSDB_TEST_DEVICE_LIBRARY_BARE;
    const std::filesystem::path target = folder / std::filesystem::path(kDeviceLibraryFileName);
    // Written beside it, then renamed over it: a file the loader has mapped
    // must not change under it.
    std::filesystem::path partial = target;
    partial += ".partial";
    std::error_code error;
    if (!std::filesystem::copy_file(source, partial,
                                    std::filesystem::copy_options::overwrite_existing, error)) {
        return false;
    }
    // A rename replaces an existing target in one step, so a copy already loaded keeps its file.
    std::filesystem::rename(partial, target, error);
    if (!error) return true;
    std::filesystem::remove(partial, error);
    return false;
}

ScriptedDeviceLibrary::ScriptedDeviceLibrary(const std::filesystem::path& folder) {
    // The reset runs even when the copy fails.
    ResetDeviceScript();
    ready_ = CopyDeviceLibrary(DeviceLibraryBuild::kScripted, folder);
}

void ScriptedDeviceLibrary::SetAddress(std::string_view bytes, std::int32_t result) const {
    State().addressBytes.assign(bytes);
    State().addressResult = result;
}

std::string DescribeDeviceLedger(const DeviceLibraryState& state) {
    std::string text;
    for (const auto& [handle, item] : state.outstanding) {
        text += "outstanding " + item.kind + " (level " + std::to_string(item.level) + ")\n";
    }
    for (const auto& fault : state.faults) text += "fault: " + fault + "\n";
    return text;
}

}  // namespace capsdb::test
