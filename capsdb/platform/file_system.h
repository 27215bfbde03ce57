#pragma once
// Files and folders over native (UTF-8) paths. No function throws; each
// answers false or nothing on failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::platform {

// Reads the whole regular file at the path into `out`. False when it cannot
// be read or holds more than maxBytes bytes (`out` is then empty).
bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out,
              std::size_t maxBytes) noexcept;

// Whether the path names a folder (following links).
bool IsDirectory(const std::string& path) noexcept;

// Whether anything (file, folder, link) exists under exactly this path.
bool PathExists(const std::string& path) noexcept;

// Creates one folder with the default permissions (those of the umask).
bool CreateDirectory(const std::string& path) noexcept;

// The first entry of the folder (neither "." nor "..") whose name the
// predicate accepts, in the folder's listing order; nullopt when none does or
// the folder cannot be read.
std::optional<std::string> FindFolderEntry(
    const std::string& folder, const std::function<bool(std::string_view)>& accept) noexcept;

// Removes the file (not a folder).
bool DeleteFile(const std::string& path) noexcept;

// Copies the regular file source over destination, which is created or
// replaced; the permission bits of the source are carried over. The copy is
// written to a new file in the destination's folder (named "." + the
// destination's name + a unique suffix) and renamed over the destination, so
// the destination is replaced in one step: anyone opening it sees the old
// file or the whole copy, never part of it, and a failed copy leaves it as
// it was. The copy is flushed to the disk before the rename and the folder
// after it, so that after a power loss the name holds the old file or the
// whole copy. A destination that is a link is replaced, not written through.
// False when both paths name the same file (the destination is not touched
// then).
bool CopyFile(const std::string& source, const std::string& destination) noexcept;

// Replacing a file that is written by path (such as a ZIP package): the
// writer fills a new empty file beside the destination, which then replaces
// the destination in one step, as CopyFile does.
//
// Creates that empty file (named as CopyFile names its copy, never through a
// link) with the permission bits of the destination when it exists, else
// those a new file gets (0666 less the umask). Its path, or empty when it
// cannot be created.
std::string CreateReplacementFile(const std::string& destination) noexcept;
// Flushes the finished replacement file, renames it over the destination and
// flushes the folder. On failure the replacement file is removed and the
// destination is left as it was.
bool CommitReplacementFile(const std::string& replacement, const std::string& destination) noexcept;

}  // namespace capsdb::platform
