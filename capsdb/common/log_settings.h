#pragma once
// The module's instance handle and the log settings file beside the module.
// The module keeps no log: the settings are read and dropped.
#include <atomic>
#include <cstdint>
#include <string>

#include "capsdb/platform/module.h"

namespace capsdb {

// This module's instance handle: null until the module's load function
// stores it, unchanged afterwards. Its file path locates what lies beside the
// module.
extern std::atomic<platform::InstanceHandle> ModuleHandle;

// Name of the settings file in the module's folder, and its section.
inline constexpr char16_t kLogSettingsFileName[] = u"pexa_core_log.ini";
inline constexpr char16_t kLogSettingsSection[] = u"pexa";

// Reads "target", "level" and "output" (each a whole signed 32-bit decimal
// number; a missing or empty value reads as 0) and "filename" (kept as
// passed when missing or empty) from the settings file in the module's folder,
// storing each value as soon as it is read. A value that is not a whole
// number stops the reading: "log setting file cannot read." goes to the
// debugger output and the values already stored stay. Nothing is read when
// the module's folder is unknown. Never throws.
void ReadLogSettingsFile(platform::InstanceHandle module, std::int32_t& target, std::int32_t& level,
                         std::int32_t& output, std::u16string& fileName) noexcept;

// False when ModuleHandle is still null; otherwise reads the settings over the
// defaults (0, 0, 0, "c:\pexa_core.log"), drops them and answers true. Each
// call answers as a reading of the file as it is then would (a value that is
// not a whole number gives the debugger output every time); a file that is
// still the one last read, unchanged, is not opened again.
bool LoadLogSettings() noexcept;

}  // namespace capsdb
