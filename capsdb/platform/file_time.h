#pragma once
// File times in Windows FILETIME units: 100-nanosecond intervals since
// 1601-01-01 00:00 UTC. On Linux they are the file's modification time.
#include <cstdint>
#include <optional>
#include <string_view>

namespace capsdb::platform {

// The last-write time of the existing file at path (UTF-16, "/"-separated).
// Empty when the file cannot be opened for reading, is a folder, or its time
// lies before 1601.
std::optional<std::uint64_t> GetFileLastWriteTime(std::u16string_view path);

// Sets the last-write time of the file at path (tests). False when the path
// cannot be converted or the time cannot be set. A file system may store the
// time with less range or precision than asked.
bool SetFileLastWriteTime(std::u16string_view path, std::uint64_t fileTime);

}  // namespace capsdb::platform
