/*
 * Converts between a file's modification time and FILETIME ticks: the epoch is shifted by
 * kEpochDifferenceSeconds, whole seconds are scaled by kTicksPerSecond, and nanoseconds become
 * 100-ns ticks, with the same steps run backwards to set a time.
 */
#include "capsdb/platform/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <string>

#include "capsdb/platform/path.h"

namespace capsdb::platform {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t kEpochDifferenceSeconds = 11644473600LL;
// One tick is 100 ns, so there are 10^7 ticks in a second.
constexpr std::int64_t kTicksPerSecond = 10000000LL;

}  // namespace

std::optional<std::uint64_t> GetFileLastWriteTime(std::u16string_view path) {
    std::string native = NativePath(path);
    if (native.empty()) return std::nullopt;
    int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    // open follows links, so a link reports its target's time.
    bool ok = ::fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
    ::close(fd);
    if (!ok) return std::nullopt;

    const std::int64_t seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    // A time before 1601 would go negative after the shift and cannot be held unsigned.
    if (seconds < -kEpochDifferenceSeconds) return std::nullopt;
    const std::uint64_t sinceFiletimeEpoch =
        static_cast<std::uint64_t>(seconds + kEpochDifferenceSeconds);
    // The minus one leaves room for the up to 9,999,999 sub-second ticks added below, so the sum
    // cannot wrap.
    constexpr std::uint64_t kMaxSeconds =
        std::numeric_limits<std::uint64_t>::max() / kTicksPerSecond - 1;
    if (sinceFiletimeEpoch > kMaxSeconds) return std::nullopt;
    // Example: 1970-01-01 00:00:01.5 gives 11644473601 s since 1601, times 10^7 is
    // 116444736010000000, plus 5000000 ticks gives 116444736015000000.
    return sinceFiletimeEpoch * kTicksPerSecond +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 100;
}

bool SetFileLastWriteTime(std::u16string_view path, std::uint64_t fileTime) {
    std::string native = NativePath(path);
    if (native.empty()) return false;
    struct timespec times[2]{};
    // UTIME_OMIT leaves the access time as it is; times[1] is the modification time.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(static_cast<std::int64_t>(fileTime / kTicksPerSecond) -
                                          kEpochDifferenceSeconds);
    // The reverse of the example above: 116444736015000000 gives 1 s and a remainder of 5000000
    // ticks, which is 500000000 ns.
    times[1].tv_nsec = static_cast<long>((fileTime % kTicksPerSecond) * 100);
    // Flags 0 make utimensat follow a link to its target.
    return ::utimensat(AT_FDCWD, native.c_str(), times, 0) == 0;
}

}  // namespace capsdb::platform
