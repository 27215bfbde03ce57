#pragma once
// File operations that each run under a machine-wide named mutex per path, so
// that processes loading the module do not work on one file at once. A path's
// mutex is named "Global\" followed by the path with every backslash turned
// into a slash; the case of the path is kept, so two spellings of one path
// have different mutexes. Each operation opens the mutex, waits for it
// without time limit, works, releases it and closes it. The path helpers and
// the file's write stamp at the end take no mutex.
#include <memory>
#include <string>
#include <string_view>

#include "capsdb/platform/named_mutex.h"

namespace capsdb {

inline constexpr char16_t kGlobalMutexPrefix[] = u"Global\\";

// Opens the mutex "Global\" + name, readable and writable by every account
// (a descriptor that allows Everyone all access; the default security of the
// process when none can be built). Null on failure. An allocation failure
// passes to the caller.
std::unique_ptr<platform::NamedMutex> CreatePathMutex(std::u16string_view name);

// Creates every missing folder of the chain, under the folder's mutex (none:
// nothing is done). Failures to create are not reported: always true.
bool EnsureFolderPath(std::u16string_view folderPath) noexcept;

// Whether a file or folder is found for the path whose stored name equals the
// path's last component, both compared with A-Z lower-cased; false when the
// path's mutex cannot be opened.
bool FileExistsExactName(std::u16string_view filePath) noexcept;

// Deletes the file under its mutex; false when the mutex cannot be opened or
// the file cannot be deleted.
bool DeleteFileLocked(std::u16string_view filePath) noexcept;

// Takes the source's mutex, then the destination's, creates the
// destination's folder chain (EnsureFolderPath) and copies the source over
// the destination. False when a mutex cannot be opened or the copy fails.
bool CopyFileLocked(std::u16string_view sourcePath, std::u16string_view destinationPath) noexcept;

// A copy in which every backslash becomes a slash. An allocation failure
// passes to the caller.
std::u16string BackslashesToSlashes(std::u16string_view text);

// The last-write time of the file at path (NUL-terminated), written as the
// decimal high 32 bits followed directly by the decimal low 32 bits (no
// separator). False for a null path or a file that cannot be opened or read;
// stamp is changed only on success.
bool GetFileWriteStamp(const char16_t* path, std::u16string& stamp);

}  // namespace capsdb
