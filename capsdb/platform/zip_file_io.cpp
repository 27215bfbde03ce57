#include "capsdb/platform/zip_file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <new>

namespace capsdb::platform {
namespace {

struct ZipFileStream {
    int fd = -1;
    bool failed = false;
};

// Opens a native path for minizip. Reading takes a shared lock and writing an
// exclusive one, both without waiting, so a package being written is neither
// read half-finished nor written by two writers at once.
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
        // Truncated only once the lock is held, so a file another writer is
        // still writing is left alone.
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
    auto* stream = new (std::nothrow) ZipFileStream;
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    stream->fd = fd;
    return stream;
}

uLong ReadFile(voidpf, voidpf opaqueStream, void* buffer, uLong size) {
    auto* stream = static_cast<ZipFileStream*>(opaqueStream);
    auto* bytes = static_cast<unsigned char*>(buffer);
    uLong done = 0;
    while (done < size) {
        ssize_t got = ::read(stream->fd, bytes + done, size - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            stream->failed = true;
            break;
        }
        if (got == 0) break;
        done += static_cast<uLong>(got);
    }
    return done;
}

uLong WriteFile(voidpf, voidpf opaqueStream, const void* buffer, uLong size) {
    auto* stream = static_cast<ZipFileStream*>(opaqueStream);
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    uLong done = 0;
    while (done < size) {
        ssize_t put = ::write(stream->fd, bytes + done, size - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            stream->failed = true;
            break;
        }
        if (put == 0) {
            stream->failed = true;
            break;
        }
        done += static_cast<uLong>(put);
    }
    return done;
}

ZPOS64_T TellFile(voidpf, voidpf opaqueStream) {
    auto* stream = static_cast<ZipFileStream*>(opaqueStream);
    off_t at = ::lseek(stream->fd, 0, SEEK_CUR);
    if (at < 0) {
        stream->failed = true;
        return static_cast<ZPOS64_T>(-1);
    }
    return static_cast<ZPOS64_T>(at);
}

long SeekFile(voidpf, voidpf opaqueStream, ZPOS64_T offset, int origin) {
    auto* stream = static_cast<ZipFileStream*>(opaqueStream);
    int whence;
    switch (origin) {
        case ZLIB_FILEFUNC_SEEK_SET: whence = SEEK_SET; break;
        case ZLIB_FILEFUNC_SEEK_CUR: whence = SEEK_CUR; break;
        case ZLIB_FILEFUNC_SEEK_END: whence = SEEK_END; break;
        default: return -1;
    }
    // minizip passes negative relative offsets as wrapped unsigned values.
    auto signedOffset = static_cast<std::int64_t>(offset);
    if (whence == SEEK_SET && signedOffset < 0) return -1;
    if (::lseek(stream->fd, static_cast<off_t>(signedOffset), whence) < 0) return -1;
    return 0;
}

int CloseFile(voidpf, voidpf opaqueStream) {
    auto* stream = static_cast<ZipFileStream*>(opaqueStream);
    int result = ::close(stream->fd);
    bool failed = stream->failed;
    delete stream;
    return (result == 0 && !failed) ? 0 : -1;
}

int TestFileError(voidpf, voidpf opaqueStream) {
    return static_cast<ZipFileStream*>(opaqueStream)->failed ? 1 : 0;
}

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
