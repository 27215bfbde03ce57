/*
 * Fills a FileIdentity from one stat call on the converted path, and judges whether the times it
 * holds lie far enough in the past. GetFileIdentity refuses anything but a regular file, and fills
 * the change time only for ModificationAndChange, so with Modification both change fields stay 0.
 * IsSettled compares both time pairs against the realtime clock; a change time left at 0 lies
 * decades back and so always passes.
 */
#include "capsdb/platform/file_identity.h"

#include <sys/stat.h>
#include <time.h>

#include <string>

#include "capsdb/platform/path.h"

namespace capsdb::platform {

std::optional<FileIdentity> GetFileIdentity(std::u16string_view path,
                                            FileIdentityTimes times) noexcept {
    // NativePath or the string it builds may throw; every exception becomes nullopt so that the
    // noexcept holds.
    try {
        const std::string native = NativePath(path);
        struct stat info {};
        // stat follows links, so a link to a regular file gives the target's identity, while a
        // folder or a device gives nullopt.
        if (native.empty() || ::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return std::nullopt;
        FileIdentity identity;
        identity.device = static_cast<std::uint64_t>(info.st_dev);
        identity.inode = static_cast<std::uint64_t>(info.st_ino);
        identity.size = static_cast<std::uint64_t>(info.st_size);
        identity.modifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
        identity.modifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
        if (times == FileIdentityTimes::ModificationAndChange) {
            identity.changedSeconds = static_cast<std::int64_t>(info.st_ctim.tv_sec);
            identity.changedNanoseconds = static_cast<std::int64_t>(info.st_ctim.tv_nsec);
        }
        return identity;
    } catch (...) {
        return std::nullopt;
    }
}

namespace {

// Whether the time lies more than `seconds` before `now`.
bool IsOlderThan(const struct timespec& now, std::int64_t timeSeconds, std::int64_t timeNanoseconds,
                 std::int64_t seconds) noexcept {
    // Example: now 100.5 s, time 98.2 s, seconds 2: elapsed is 2, equal to seconds, so the
    // nanoseconds decide (500000000 > 200000000) and the answer is true, 2.3 s back; a time of
    // 97.9 s gives elapsed 3 > 2 without looking at nanoseconds.
    const std::int64_t elapsed = static_cast<std::int64_t>(now.tv_sec) - timeSeconds;
    if (elapsed != seconds) return elapsed > seconds;
    return static_cast<std::int64_t>(now.tv_nsec) > timeNanoseconds;
}

}  // namespace

bool IsSettled(const FileIdentity& identity, std::int64_t seconds) noexcept {
    // The clock that file times are taken from.
    struct timespec now {};
    // A failed clock read answers false, so the file counts as not settled.
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return false;
    return IsOlderThan(now, identity.modifiedSeconds, identity.modifiedNanoseconds, seconds) &&
           IsOlderThan(now, identity.changedSeconds, identity.changedNanoseconds, seconds);
}

}  // namespace capsdb::platform
