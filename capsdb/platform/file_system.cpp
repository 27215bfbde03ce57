#include "capsdb/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>

namespace capsdb::platform {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports whether the close succeeded.
    bool Close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// The folder part of a path, "." for a bare name.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates a new file beside the destination, named "." + its name + "." and
// six random characters, with the permission bits `mode` less the umask.
// The descriptor (-1 on failure) and the file's path in `path`.
int CreateFileBeside(const std::string& destination, mode_t mode, std::string& path) {
    static constexpr char kCharacters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t slash = destination.rfind('/');
    std::string prefix =
        slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
    prefix += '.';
    prefix += slash == std::string::npos ? destination : destination.substr(slash + 1);
    prefix += '.';
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kCharacters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = prefix;
        for (int i = 0; i < 6; ++i) path += kCharacters[pick(generator)];
        const int fd =
            ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    path.clear();
    return -1;
}

// Flushes the folder's entries (a rename in it) to the disk.
bool SyncFolder(const std::string& folder) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

// Renames the flushed file over the destination and flushes the folder; the
// file is removed when the rename fails.
bool RenameDurably(const std::string& file, const std::string& destination) {
    if (::rename(file.c_str(), destination.c_str()) != 0) {
        ::unlink(file.c_str());
        return false;
    }
    // The new name is in place; a failed folder flush only leaves it to the
    // system's own write-back, so it does not make the replacement fail.
    SyncFolder(FolderOf(destination));
    return true;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& out,
              std::size_t maxBytes) noexcept {
    out.clear();
    try {
        FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
        // Read straight into `out`, in pieces up to the ceiling: the size
        // that stat gave may change while the file is read. Each read asks
        // for one byte more than the ceiling leaves, so that a longer file
        // is seen without reading on.
        constexpr std::size_t kPiece = 65536;
        for (;;) {
            const std::size_t used = out.size();
            const std::size_t room = maxBytes - used;
            const std::size_t want = room < kPiece ? room + 1 : kPiece;
            out.resize(used + want);
            const ssize_t got = ::read(fd.get(), out.data() + used, want);
            if (got < 0) {
                const bool interrupted = errno == EINTR;
                out.resize(used);
                if (interrupted) continue;
                break;
            }
            out.resize(used + static_cast<std::size_t>(got));
            if (got == 0) return true;
            if (static_cast<std::size_t>(got) > room) break;
        }
    } catch (...) {
    }
    out.clear();
    return false;
}

bool IsDirectory(const std::string& path) noexcept {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool PathExists(const std::string& path) noexcept {
    struct stat info {};
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

bool CreateDirectory(const std::string& path) noexcept {
    return !path.empty() && ::mkdir(path.c_str(), 0777) == 0;
}

std::optional<std::string> FindFolderEntry(
    const std::string& folder, const std::function<bool(std::string_view)>& accept) noexcept {
    try {
        struct CloseDir {
            void operator()(DIR* dir) const { ::closedir(dir); }
        };
        std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.empty() ? "." : folder.c_str()));
        if (!dir) return std::nullopt;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name(entry->d_name);
            if (name == "." || name == "..") continue;
            if (accept(name)) return std::string(name);
        }
    } catch (...) {
    }
    return std::nullopt;
}

bool DeleteFile(const std::string& path) noexcept {
    struct stat info {};
    if (path.empty() || ::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
    return ::unlink(path.c_str()) == 0;
}

bool CopyFile(const std::string& source, const std::string& destination) noexcept {
    if (source.empty() || destination.empty()) return false;
    try {
        FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
        if (in.get() < 0) return false;
        struct stat sourceInfo {};
        if (::fstat(in.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) return false;

        // Replacing a file by itself would lose it, so that case is refused
        // before anything is touched.
        struct stat destinationInfo {};
        if (::stat(destination.c_str(), &destinationInfo) == 0 &&
            destinationInfo.st_dev == sourceInfo.st_dev &&
            destinationInfo.st_ino == sourceInfo.st_ino) {
            return false;
        }

        // The copy goes to a new file in the destination's folder, which is then
        // renamed over the destination in one step: whoever opens the
        // destination meanwhile finds the old file or the complete new one.
        std::string partial;
        FileDescriptor out(CreateFileBeside(destination, 0600, partial));
        if (out.get() < 0) return false;
        bool copied = true;
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
            if (got < 0) {
                if (errno == EINTR) continue;
                copied = false;
                break;
            }
            if (got == 0) break;
            if (!WriteAll(out.get(), buffer, static_cast<std::size_t>(got))) {
                copied = false;
                break;
            }
        }
        copied = copied && ::fchmod(out.get(), sourceInfo.st_mode & 07777) == 0;
        // On the disk before its name is: a power loss must not leave the
        // destination's name on an empty file.
        copied = copied && ::fsync(out.get()) == 0;
        copied = out.Close() && copied;
        if (copied) return RenameDurably(partial, destination);
        ::unlink(partial.c_str());
        return false;
    } catch (...) {
        return false;
    }
}

std::string CreateReplacementFile(const std::string& destination) noexcept {
    if (destination.empty()) return {};
    try {
        std::string path;
        FileDescriptor fd(CreateFileBeside(destination, 0666, path));
        if (fd.get() < 0) return {};
        struct stat existing {};
        if (::stat(destination.c_str(), &existing) == 0 && S_ISREG(existing.st_mode) &&
            ::fchmod(fd.get(), existing.st_mode & 07777) != 0) {
            fd.Close();
            ::unlink(path.c_str());
            return {};
        }
        if (!fd.Close()) {
            ::unlink(path.c_str());
            return {};
        }
        return path;
    } catch (...) {
        return {};
    }
}

bool CommitReplacementFile(const std::string& replacement,
                           const std::string& destination) noexcept {
    if (replacement.empty() || destination.empty()) return false;
    try {
        FileDescriptor fd(::open(replacement.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const bool flushed = fd.get() >= 0 && ::fsync(fd.get()) == 0;
        if (!fd.Close() || !flushed) {
            ::unlink(replacement.c_str());
            return false;
        }
        return RenameDurably(replacement, destination);
    } catch (...) {
        ::unlink(replacement.c_str());
        return false;
    }
}

}  // namespace capsdb::platform
