#pragma once
// File functions for minizip over the platform's native paths. The file name
// handed to minizip's open (unzOpen2_64, zipOpen2_64) must be a NUL-terminated
// native path as NativePath (capsdb/platform/path.h) makes it.
//
// A file opened for writing is held exclusively: opening it again, for
// reading or writing, fails until it is closed, and it cannot be opened for
// writing while a reader has it open.
#include <ioapi.h>

namespace capsdb::platform {

void FillZipFileFunctions(zlib_filefunc64_def& functions);

}  // namespace capsdb::platform
