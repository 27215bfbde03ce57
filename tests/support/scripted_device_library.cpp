#include "tests/support/scripted_device_library.h"

#include <system_error>

#include "capsdb/common/log_settings.h"
#include "capsdb/device/device_library.h"

namespace capsdb::test {
namespace {

platform::InstanceHandle ScratchModuleHandle() {
    static const int anchor = 0;
    return &anchor;
}

}  // namespace

ScratchModule::ScratchModule() {
    previous_ = ModuleHandle.exchange(ScratchModuleHandle());
    platform::SetModuleFileNameForTesting(ScratchModuleHandle(),
                                          (folder_.Path() / "capsdb64.so").u16string());
}

ScratchModule::~ScratchModule() {
    platform::SetModuleFileNameForTesting(ScratchModuleHandle(), u"");
    ModuleHandle.store(previous_);
}

bool CopyDeviceLibrary(DeviceLibraryBuild build, const std::filesystem::path& folder) {
    const std::filesystem::path source = build == DeviceLibraryBuild::kScripted
                                             ? CAPSDB_TEST_DEVICE_LIBRARY
                                         : build == DeviceLibraryBuild::kWithoutFunctionCategory
                                             ? CAPSDB_TEST_DEVICE_LIBRARY_WITHOUT_FUNC_CATEGORY
                                             : CAPSDB_TEST_DEVICE_LIBRARY_BARE;
    std::error_code error;
    return std::filesystem::copy_file(source,
                                      folder / std::filesystem::path(kDeviceLibraryFileName),
                                      std::filesystem::copy_options::overwrite_existing, error);
}

ScriptedDeviceLibrary::ScriptedDeviceLibrary(const std::filesystem::path& folder) {
    if (!CopyDeviceLibrary(DeviceLibraryBuild::kScripted, folder)) return;
    if (!library_.Open((folder / std::filesystem::path(kDeviceLibraryFileName)).u16string())) {
        return;
    }
    setAddress_ =
        library_.Find<TestDeviceLibrary_SetAddressFunction>("TestDeviceLibrary_SetAddress");
    getAddressCall_ =
        library_.Find<TestDeviceLibrary_GetAddressCallFunction>("TestDeviceLibrary_GetAddressCall");
    if (const auto state =
            library_.Find<TestDeviceLibrary_StateFunction>("TestDeviceLibrary_State")) {
        state_ = state();
    }
    if (const auto reset =
            library_.Find<TestDeviceLibrary_ResetFunction>("TestDeviceLibrary_Reset")) {
        reset();
    }
}

bool ScriptedDeviceLibrary::IsReady() const {
    return setAddress_ != nullptr && getAddressCall_ != nullptr && state_ != nullptr;
}

void ScriptedDeviceLibrary::SetAddress(std::string_view bytes, std::int32_t result) const {
    if (setAddress_ != nullptr) {
        setAddress_(bytes.data(), static_cast<std::uint32_t>(bytes.size()), result);
    }
}

TestDeviceLibraryAddressCall ScriptedDeviceLibrary::AddressCall() const {
    TestDeviceLibraryAddressCall call{};
    if (getAddressCall_ != nullptr) getAddressCall_(&call);
    return call;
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
