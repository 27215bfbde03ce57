#include "capsdb/platform/zip_file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace capsdb::platform {
namespace {

FILE* Stream(voidpf stream) { return static_cast<FILE*>(stream); }

// Opens a native path for minizip. Reading takes a shared lock and writing an
// exclusive one, both without waiting, so a package being written is neither
// read half-finished nor written by two writers at once. The file is then
// used through a buffered stream: minizip reads and writes its headers a few
// bytes at a time.
voidpf OpenFile(voidpf, const void* filename, int mode) {
    if (filename == nullptr) return nullptr;
    const char* path = static_cast<const char*>(filename);
    if (*path == '\0') return nullptr;

    int flags = O_CLOEXEC;
    bool writing = false;
    bool truncate = false;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ) {
        flags |= O_RDONLY;
    } else if (mode & ZLIB_FILEFUNC_MODE_EXISTING) {
        flags |= O_RDWR;
        writing = true;
    } else if (mode & ZLIB_FILEFUNC_MODE_CREATE) {
        // Truncated only once the lock is held, so a file that another writer
        // is still writing is left alone.
        flags |= O_RDWR | O_CREAT;
        writing = true;
        truncate = true;
    } else {
        return nullptr;
    }

    int fd = ::open(path, flags, 0666);
    if (fd < 0) return nullptr;
    if (::flock(fd, (writing ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 ||
        (truncate && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    FILE* stream = ::fdopen(fd, writing ? "r+b" : "rb");
    if (stream == nullptr) ::close(fd);
    return stream;
}

uLong ReadFile(voidpf, voidpf stream, void* buffer, uLong size) {
    return static_cast<uLong>(std::fread(buffer, 1, size, Stream(stream)));
}

uLong WriteFile(voidpf, voidpf stream, const void* buffer, uLong size) {
    return static_cast<uLong>(std::fwrite(buffer, 1, size, Stream(stream)));
}

ZPOS64_T TellFile(voidpf, voidpf stream) {
    off_t at = ::ftello(Stream(stream));
    return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
}

long SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    int whence;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET:
            whence = SEEK_SET;
            break;
        case ZLIB_FILEFUNC_SEEK_CUR:
            whence = SEEK_CUR;
            break;
        case ZLIB_FILEFUNC_SEEK_END:
            whence = SEEK_END;
            break;
        default:
            return -1;
    }
    // minizip passes negative relative offsets as wrapped unsigned values.
    auto signedOffset = static_cast<std::int64_t>(offset);
    if (whence == SEEK_SET && signedOffset < 0) return -1;
    return ::fseeko(Stream(stream), static_cast<off_t>(signedOffset), whence) == 0 ? 0 : -1;
}

// Nonzero when buffered data could not be written out or the file not closed.
int CloseFile(voidpf, voidpf stream) { return std::fclose(Stream(stream)) == 0 ? 0 : -1; }

int TestFileError(voidpf, voidpf stream) { return std::ferror(Stream(stream)) ? 1 : 0; }

}  // namespace

void FillZipFileFunctions(zlib_filefunc64_def& functions) {
    functions.zopen64_file = OpenFile;
    functions.zread_file = ReadFile;
    functions.zwrite_file = WriteFile;
    functions.ztell64_file = TellFile;
    functions.zseek64_file = SeekFile;
    functions.zclose_file = CloseFile;
    functions.zerror_file = TestFileError;
    functions.opaque = nullptr;
}

}  // namespace capsdb::platform
