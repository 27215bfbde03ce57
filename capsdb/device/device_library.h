#pragma once
// The vendor's device library: a shared object beside this module that finds
// a printer from its print queue's name. It is loaded only from the module's
// own folder, by absolute path, never through the loader's search path.
#include <cstdint>
#include <string>

#include "capsdb/platform/library_loader.h"

namespace capsdb {

inline constexpr char16_t kDeviceLibraryFileName[] = u"QDXApi64.so";

// (printer name, 0, buffer size, buffer, 0) -> 0 when the buffer now holds the
// printer's address as narrow text. The library may fill the whole buffer
// without a terminating NUL.
inline constexpr char kGetPrinterAddressEntryPoint[] = "QDGetWinPrnAddr";
using GetPrinterAddressFunction = std::int32_t (*)(const char* printerName, std::uint32_t reserved,
                                                   std::uint32_t bufferSize, char* buffer,
                                                   std::uint32_t options);

// The device library's path in the module's folder; empty when the module's
// path is unknown. Never throws.
std::u16string DeviceLibraryPath() noexcept;

// Loads the device library from DeviceLibraryPath into library; false, with
// nothing loaded, when there is no module path or the library cannot be
// loaded.
bool LoadDeviceLibrary(platform::LoadedLibrary& library);

}  // namespace capsdb
