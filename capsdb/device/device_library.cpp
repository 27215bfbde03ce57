/*
 * Finds the device library in this module's folder and loads it by full path. Any exception while
 * building the path gives an empty path, and loading then reports false.
 */
#include "capsdb/device/device_library.h"

#include "capsdb/common/log_settings.h"
#include "capsdb/common/module_path.h"

namespace capsdb {

std::u16string DeviceLibraryPath() noexcept {
    try {
        const std::u16string folder = GetModuleFolder(ModuleHandle.load());
        if (folder.empty()) return {};
        return folder + kDeviceLibraryFileName;
    } catch (...) {
        return {};
    }
}

bool LoadDeviceLibrary(platform::LoadedLibrary& library) {
    library.Close();
    const std::u16string path = DeviceLibraryPath();
    return !path.empty() && library.Open(path);
}

}  // namespace capsdb
