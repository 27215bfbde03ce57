/*
 * Runs file operations under a machine-wide named mutex per path. MutexForPath turns the path's
 * backslashes into slashes, and CreatePathMutex opens "Global\" plus that text with a descriptor
 * that gives Everyone all access. MutexHold waits for the mutex and releases it when its scope
 * ends. Each noexcept operation catches every exception instead of letting it escape.
 * CopyFileLocked holds the source's and then the destination's mutex, and EnsureFolderPath takes a
 * third one for the folder while both are held.
 */
#include "capsdb/common/file_operations.h"

#include <cstdint>
#include <optional>

#include "capsdb/common/number_text.h"
#include "capsdb/common/text_operations.h"
#include "capsdb/platform/file_system.h"
#include "capsdb/platform/file_time.h"
#include "capsdb/platform/path.h"
#include "capsdb/platform/security.h"

namespace capsdb {

namespace {

// Holds a path mutex for one piece of work: waits for it on construction and
// releases it on destruction, also when the work throws. The outcome of the
// wait is not examined: a mutex whose holder died counts as released.
class MutexHold {
public:
    explicit MutexHold(platform::NamedMutex& mutex) : mutex_(mutex) {
        // The wait has no timeout: the constructor returns only when Wait does, and the work
        // starts only after that.
        mutex_.Wait(platform::kWaitInfinite);
    }
    ~MutexHold() { mutex_.Release(); }
    MutexHold(const MutexHold&) = delete;
    MutexHold& operator=(const MutexHold&) = delete;

private:
    platform::NamedMutex& mutex_;
};

std::unique_ptr<platform::NamedMutex> MutexForPath(std::u16string_view path) {
    // Turning separators into slashes here makes "a\b" and "a/b" share one mutex.
    return CreatePathMutex(BackslashesToSlashes(path));
}

// The text after the last "/", or the whole path when it has none.
std::u16string_view LastComponent(std::u16string_view path) {
    const std::size_t slash = path.rfind(u'/');
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

void CreateFolderChain(std::u16string_view folderPath) {
    // An existing folder ends the work at once. Otherwise each prefix is checked and created in
    // turn: "a/b/c" gives "a/", then "a/b/", then "a/b/c/".
    if (platform::IsDirectory(platform::NativePath(folderPath))) return;
    std::u16string prefix;
    for (const std::u16string& piece : SplitText(folderPath, u"/", true)) {
        prefix += piece;
        prefix.push_back(u'/');
        const std::string native = platform::NativePath(prefix);
        // A failed CreateDirectory is not checked; the later prefixes then fail as well, and the
        // caller is never told.
        if (!platform::IsDirectory(native)) platform::CreateDirectory(native);
    }
}

}  // namespace

std::unique_ptr<platform::NamedMutex> CreatePathMutex(std::u16string_view name) {
    const std::vector<platform::SecurityAccessEntry> everyone{
        {platform::kAccountEveryone, true, platform::kGenericAll, {}}};
    platform::SecurityDescriptor* descriptor = platform::BuildSecurityDescriptor(everyone);
    const std::uint32_t mode = platform::LockFileMode(descriptor);
    platform::FreeSecurityDescriptor(descriptor);
    std::u16string fullName(kGlobalMutexPrefix);
    fullName += name;
    return platform::NamedMutex::Open(fullName, mode);
}

bool EnsureFolderPath(std::u16string_view folderPath) noexcept {
    try {
        const auto mutex = MutexForPath(folderPath);
        // When no mutex can be opened, nothing is created, and true is still answered, as for
        // every other outcome.
        if (!mutex) return true;
        MutexHold hold(*mutex);
        CreateFolderChain(folderPath);
    } catch (...) {
    }
    return true;
}

bool FileExistsExactName(std::u16string_view filePath) noexcept {
    try {
        const auto mutex = MutexForPath(filePath);
        if (!mutex) return false;
        MutexHold hold(*mutex);
        // Both sides are lower-cased, so the folder scan ignores case. An empty last component, as
        // in a path ending in "/", is answered false.
        const std::u16string wanted = LowerCase(LastComponent(filePath));
        if (wanted.empty()) return false;
        const std::string native = platform::NativePath(filePath);
        if (native.empty()) return false;
        // The stored name is the path's own when the path exists as written;
        // otherwise a name in the folder that differs from it only in case.
        if (platform::PathExists(native)) return true;
        const std::size_t slash = filePath.rfind(u'/');
        // A path with no slash is a bare name and is looked up in the current folder ".";
        // otherwise the folder is the prefix up to and including the last slash.
        const std::string folder = slash == std::u16string_view::npos
                                       ? std::string(".")
                                       : platform::NativePath(filePath.substr(0, slash + 1));
        // Each entry name is widened to UTF-16 before lower-casing, so it compares with the wanted
        // text; only whether some entry matches is used.
        const auto found = platform::FindFolderEntry(folder, [&](std::string_view name) {
            return LowerCase(platform::WidePath(name)) == wanted;
        });
        return found.has_value();
    } catch (...) {
        return false;
    }
}

bool DeleteFileLocked(std::u16string_view filePath) noexcept {
    try {
        const auto mutex = MutexForPath(filePath);
        if (!mutex) return false;
        MutexHold hold(*mutex);
        return platform::DeleteFile(platform::NativePath(filePath));
    } catch (...) {
        return false;
    }
}

bool CopyFileLocked(std::u16string_view sourcePath, std::u16string_view destinationPath) noexcept {
    try {
        const auto sourceMutex = MutexForPath(sourcePath);
        // Both mutexes are opened before either is held; when either fails to open, neither is
        // waited for.
        const auto destinationMutex = MutexForPath(destinationPath);
        if (!sourceMutex || !destinationMutex) return false;
        // The source is held first, then the destination; the destination folder's mutex is taken
        // inside EnsureFolderPath while both are held.
        MutexHold sourceHold(*sourceMutex);
        MutexHold destinationHold(*destinationMutex);
        const std::size_t slash = destinationPath.rfind(u'/');
        // A destination with no slash needs no folder. EnsureFolderPath always answers true, so
        // its answer is not checked.
        if (slash != std::u16string_view::npos) EnsureFolderPath(destinationPath.substr(0, slash));
        return platform::CopyFile(platform::NativePath(sourcePath),
                                  platform::NativePath(destinationPath));
    } catch (...) {
        return false;
    }
}

std::u16string BackslashesToSlashes(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& unit : result) {
        if (unit == u'\\') unit = u'/';
    }
    return result;
}

bool GetFileWriteStamp(const char16_t* path, std::u16string& stamp) {
    try {
        if (path == nullptr) return false;
        std::optional<std::uint64_t> writeTime = platform::GetFileLastWriteTime(path);
        if (!writeTime) return false;
        // The two halves are written in decimal back to back: a high half of 1 and a low half of 2
        // give "12".
        std::u16string text = UnsignedToText(static_cast<std::uint32_t>(*writeTime >> 32));
        text += UnsignedToText(static_cast<std::uint32_t>(*writeTime & 0xFFFFFFFFu));
        // The swap fills stamp only once the text is complete, so every earlier return leaves it
        // as it was.
        stamp.swap(text);
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace capsdb
