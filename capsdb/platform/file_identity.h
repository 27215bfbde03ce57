#pragma once
// What tells one file's contents from another's without reading them: the
// device and inode the path leads to, its size and its modification time to
// the nanosecond, and, when asked for, its change time too. A file replaced
// by a rename is a new inode; a file written in place changes its size or
// times. The modification time can be set back (copies that keep times,
// archives, touch -r); the change time cannot: every write or change of
// times sets it anew.
#include <cstdint>
#include <optional>
#include <string_view>

namespace capsdb::platform {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Which times an identity holds.
enum class FileIdentityTimes {
    Modification,           // the change time stays 0
    ModificationAndChange,  // a file whose times were put back is another file
};

// The identity of the regular file at path (UTF-16, "/"-separated, links
// followed); empty when there is no such file or the path cannot be converted.
std::optional<FileIdentity> GetFileIdentity(
    std::u16string_view path, FileIdentityTimes times = FileIdentityTimes::Modification) noexcept;

// Whether the identity's modification time, and its change time when it
// holds one, lie more than `seconds` before the present. Many file systems stamp files from a coarse clock (a tick of a
// few milliseconds, two seconds on some), so a file written again in place
// within one tick and to the same size keeps its identity; a file that has
// settled for longer than a tick gets another time from any later write.
bool IsSettled(const FileIdentity& identity, std::int64_t seconds) noexcept;

}  // namespace capsdb::platform
