#include "capsdb/platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace capsdb::platform {

// The state one process keeps for one lock file, shared by every handle of
// the process that has the mutex open. The flock is taken once for the
// process by the thread that owns the mutex; other threads of the process
// wait on the condition variable.
struct NamedMutex::Shared {
    explicit Shared(int descriptor) : fd(descriptor) {}
    ~Shared() {
        if (fd >= 0) ::close(fd);  // drops the flock with it
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    const int fd;
    std::mutex mutex;
    std::condition_variable released;
    std::thread::id owner;    // no thread while nobody in the process holds it
    std::uint32_t count = 0;  // the owner's holds; 0 while it is still taking the flock
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}

std::string& FolderSetting() {
    static std::string folder;
    return folder;
}

std::string DefaultLockFolder() {
    struct stat info {};
    if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) return "/run/lock/kelvo_drv";
    return "/tmp/kelvo_drv_locks";
}

// The lock folder is shared by every account on the machine.
void EnsureLockFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 01777) == 0) ::chmod(folder.c_str(), 01777);
}

// A descriptor of the lock folder, or -1 when it cannot be trusted. The
// folder sits in a folder that every account may write to, so another
// account may have put something there first: a link is not followed, and a
// folder is used only when root or the calling account owns it, so that
// nobody else can remove or swap its lock files.
int OpenLockFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) ||
        (info.st_uid != 0 && info.st_uid != ::geteuid())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::mutex& TableMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& Table() {
    static std::map<std::string, std::weak_ptr<NamedMutex::Shared>> table;
    return table;
}

// UTF-8 of the units; a lone surrogate is written as its own three-byte form
// so that different names always give different bytes.
std::string EncodeName(std::u16string_view name) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t code = name[i];
        if (code >= 0xD800 && code <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 &&
            name[i + 1] <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

bool KeepsByte(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '.' || byte == '-';
}

constexpr std::size_t kMaxPlainFileName = 200;

// Takes the flock, waiting until the deadline (none: without limit).
WaitResult LockFile(int fd, const std::optional<Clock::time_point>& deadline) {
    if (!deadline) {
        for (;;) {
            if (::flock(fd, LOCK_EX) == 0) return WaitResult::Acquired;
            if (errno != EINTR) return WaitResult::Failed;
        }
    }
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return WaitResult::Acquired;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return WaitResult::Failed;
        const auto now = Clock::now();
        if (now >= *deadline) return WaitResult::TimedOut;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(*deadline - now, std::chrono::milliseconds(2)));
    }
}

}  // namespace

std::string GetLockFolder() {
    std::lock_guard<std::mutex> lock(FolderMutex());
    if (FolderSetting().empty()) FolderSetting() = DefaultLockFolder();
    return FolderSetting();
}

void SetLockFolderForTesting(std::string folder) {
    std::lock_guard<std::mutex> lock(FolderMutex());
    FolderSetting() = std::move(folder);
}

std::string LockFileName(std::u16string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // A leading dot is escaped too, so that no name gives "." or ".." (or a
    // hidden file); the empty name gets a file name of its own.
    if (name.empty()) return "_";
    std::string escaped;
    for (const char byte : EncodeName(name)) {
        const auto value = static_cast<unsigned char>(byte);
        if (KeepsByte(value) && !(escaped.empty() && byte == '.')) {
            escaped.push_back(byte);
        } else {
            escaped.push_back('_');
            escaped.push_back(kHex[value >> 4]);
            escaped.push_back(kHex[value & 0x0F]);
        }
    }
    if (escaped.size() <= kMaxPlainFileName) return escaped;
    // Too long for one file name: a prefix and a hash of the whole name. "~"
    // never occurs in the plain form, so the two forms cannot meet.
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : escaped) {
        hash ^= static_cast<unsigned char>(byte);
        hash *= 1099511628211ull;
    }
    char suffix[20];
    std::snprintf(suffix, sizeof suffix, "~%016llX", static_cast<unsigned long long>(hash));
    return escaped.substr(0, kMaxPlainFileName) + suffix;
}

NamedMutex::NamedMutex(std::u16string name, std::shared_ptr<Shared> shared)
    : name_(std::move(name)), shared_(std::move(shared)) {}

std::unique_ptr<NamedMutex> NamedMutex::Open(std::u16string_view name,
                                             std::uint32_t lockFileMode) noexcept {
    try {
        const std::string folder = GetLockFolder();
        const std::string path = folder + "/" + LockFileName(name);
        std::lock_guard<std::mutex> lock(TableMutex());
        auto& table = Table();
        std::shared_ptr<Shared> shared = table[path].lock();
        if (!shared) {
            EnsureLockFolder(folder);
            const int folderFd = OpenLockFolder(folder);
            if (folderFd < 0) return nullptr;
            const std::string fileName = LockFileName(name);
            const mode_t mode = static_cast<mode_t>(lockFileMode & 0777);
            // A new lock file gets exactly the asked permissions, whatever the
            // umask; an existing one is opened as it is. Both are opened in
            // the folder checked above, and links are not followed.
            int fd = ::openat(folderFd, fileName.c_str(),
                              O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
            if (fd >= 0) {
                ::fchmod(fd, mode);
            } else if (errno == EEXIST) {
                fd = ::openat(folderFd, fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            }
            ::close(folderFd);
            if (fd < 0) return nullptr;
            shared = std::make_shared<Shared>(fd);
            table[path] = shared;
        }
        for (auto it = table.begin(); it != table.end();) {
            it = it->second.expired() ? table.erase(it) : std::next(it);
        }
        return std::unique_ptr<NamedMutex>(new NamedMutex(std::u16string(name), std::move(shared)));
    } catch (...) {
        return nullptr;
    }
}

NamedMutex::~NamedMutex() {
    Shared& shared = *shared_;
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.owner != std::this_thread::get_id() || holds_ == 0) return;
    shared.count -= std::min(holds_, shared.count);
    if (shared.count == 0) {
        ::flock(shared.fd, LOCK_UN);
        shared.owner = std::thread::id();
        shared.released.notify_all();
    }
}

WaitResult NamedMutex::Wait(std::uint32_t timeoutMs) noexcept {
    try {
        Shared& shared = *shared_;
        const auto self = std::this_thread::get_id();
        std::optional<Clock::time_point> deadline;
        if (timeoutMs != kWaitInfinite)
            deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

        std::unique_lock<std::mutex> lock(shared.mutex);
        if (shared.owner == self) {
            ++shared.count;
            ++holds_;
            return WaitResult::Acquired;
        }
        const auto free = [&] { return shared.owner == std::thread::id(); };
        if (!deadline) {
            shared.released.wait(lock, free);
        } else if (!shared.released.wait_until(lock, *deadline, free)) {
            return WaitResult::TimedOut;
        }
        shared.owner = self;
        shared.count = 0;
        lock.unlock();
        const WaitResult result = LockFile(shared.fd, deadline);
        lock.lock();
        if (result != WaitResult::Acquired) {
            shared.owner = std::thread::id();
            shared.released.notify_all();
            return result;
        }
        shared.count = 1;
        ++holds_;
        return WaitResult::Acquired;
    } catch (...) {
        return WaitResult::Failed;
    }
}

bool NamedMutex::Release() noexcept {
    Shared& shared = *shared_;
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (shared.owner != std::this_thread::get_id() || shared.count == 0) return false;
    --shared.count;
    if (holds_ > 0) --holds_;
    if (shared.count == 0) {
        ::flock(shared.fd, LOCK_UN);
        shared.owner = std::thread::id();
        shared.released.notify_all();
    }
    return true;
}

}  // namespace capsdb::platform
