#pragma once
// Named mutexes shared by every process on the machine.
//
// A mutex is a lock file in the lock folder, one per name, locked with flock:
// the system drops the lock of a process that ends, however it ends, so a
// mutex never stays held by a dead process. Within one process a mutex is
// recursive for the thread that holds it (each successful wait needs one
// release), and other threads of the process wait for it like other
// processes do. Lock files are never removed; they hold no data.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace capsdb::platform {

inline constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFFu;

// Permissions of lock files that are created with the default security of
// the process: the owner only.
inline constexpr std::uint32_t kDefaultLockFileMode = 0600;

enum class WaitResult { Acquired, TimedOut, Failed };

class NamedMutex {
public:
    // Opens the mutex of this name, creating its lock file with the given
    // permission bits when it does not exist yet. Null when the lock folder or
    // the lock file cannot be opened, and when the lock folder is a link or
    // is owned by an account other than root and the calling one. Never
    // throws.
    static std::unique_ptr<NamedMutex> Open(
        std::u16string_view name, std::uint32_t lockFileMode = kDefaultLockFileMode) noexcept;

    // Closes the handle; holds the calling thread took through this handle and
    // did not release end with it.
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // Waits until the calling thread holds the mutex, at most timeoutMs
    // milliseconds (kWaitInfinite: without limit).
    WaitResult Wait(std::uint32_t timeoutMs = kWaitInfinite) noexcept;

    // Gives up one hold of the calling thread; false when the thread does not
    // hold the mutex.
    bool Release() noexcept;

    const std::u16string& Name() const noexcept { return name_; }

    struct Shared;

private:
    NamedMutex(std::u16string name, std::shared_ptr<Shared> shared);

    std::u16string name_;
    std::shared_ptr<Shared> shared_;
    std::uint32_t holds_ = 0;  // holds taken through this handle
};

// The lock folder (a native path). By default "/run/lock/kelvo_drv", or
// "/tmp/kelvo_drv_locks" when "/run/lock" does not exist; it is created,
// writable by everyone (sticky), at the first use. Tests point it elsewhere.
std::string GetLockFolder();
void SetLockFolderForTesting(std::string folder);

// The lock file's name for a mutex name: the UTF-8 bytes of the name with
// every byte other than A-Z, a-z, 0-9, "." and "-" written as "_" and two
// upper-case hexadecimal digits (a leading "." too; the empty name gives
// "_"); a name whose form is longer than 200 bytes
// keeps its first 200 bytes, followed by "~" and a 64-bit hash of the whole
// name in hexadecimal.
std::string LockFileName(std::u16string_view name);

}  // namespace capsdb::platform
