#include "capsdb/platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
        const std::size_t slash = destination.rfind('/');
        std::string partial =
            slash == std::string::npos ? std::string() : destination.substr(0, slash + 1);
        partial += '.';
        partial += slash == std::string::npos ? destination : destination.substr(slash + 1);
        partial += ".XXXXXX";
        FileDescriptor out(::mkostemp(partial.data(), O_CLOEXEC));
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
        copied = out.Close() && copied;
        if (copied && ::rename(partial.c_str(), destination.c_str()) == 0) return true;
        ::unlink(partial.c_str());
        return false;
    } catch (...) {
        return false;
    }
}

}  // namespace capsdb::platform
