/*
 * Writes ZIP packages through minizip's zip API, reaching the file through the function table the
 * platform layer fills. Create opens a new archive. AddEntry hands plain contents to minizip to
 * deflate, while AddStoredEntry writes bytes that are already deflated in raw mode and closes the
 * member with the caller's CRC and inflated size. Both take the member header's time from a
 * ZipEntryTime through EntryInfo. The handle_ is the only state: each method checks it, Open
 * closes any archive open before, and Close or the destructor writes the central directory, so
 * members are added only between Open and Close.
 */
#include "capsdb/zip/zip_archive_writer.h"

#include <zip.h>

#include <limits>

#include "capsdb/common/text_conversions.h"
#include "capsdb/platform/path.h"
#include "capsdb/platform/zip_file_io.h"

namespace capsdb {

std::unique_ptr<ZipArchiveWriter> ZipArchiveWriter::Create(std::u16string_view path) {
    auto writer = std::make_unique<ZipArchiveWriter>();
    // Open with append false creates or truncates the file; a writer that did not open is dropped,
    // and null is answered instead.
    if (!writer->Open(path, false)) return nullptr;
    return writer;
}

ZipArchiveWriter::~ZipArchiveWriter() {
    // zipClose writes the central directory before closing; its result is dropped because a
    // destructor has no way to report it.
    if (handle_ != nullptr) zipClose(handle_, nullptr);
}

bool ZipArchiveWriter::Close() {
    if (handle_ == nullptr) return false;
    int result = zipClose(handle_, nullptr);
    // The handle is cleared whatever zipClose answered, so a second Close answers false and the
    // destructor does not close it again.
    handle_ = nullptr;
    return result == ZIP_OK;
}

bool ZipArchiveWriter::Open(std::u16string_view path, bool append) {
    if (handle_ != nullptr) Close();
    std::string native = platform::NativePath(path);
    // A path that converts to empty text opens nothing, and minizip is never called with it.
    if (native.empty()) return false;
    zlib_filefunc64_def functions{};
    platform::FillZipFileFunctions(functions);
    handle_ = zipOpen2_64(native.c_str(), append ? APPEND_STATUS_ADDINZIP : APPEND_STATUS_CREATE,
                          nullptr, &functions);
    return handle_ != nullptr;
}

namespace {

zip_fileinfo EntryInfo(const ZipEntryTime& time) {
    zip_fileinfo info{};
    info.tmz_date.tm_sec = time.second;
    info.tmz_date.tm_min = time.minute;
    info.tmz_date.tm_hour = time.hour;
    info.tmz_date.tm_mday = time.day;
    // For example, month 3 (March) becomes tm_mon 2.
    info.tmz_date.tm_mon = static_cast<uInt>(time.month) - 1u;  // minizip counts months from 0
    info.tmz_date.tm_year = time.year;
    // With dosDate 0, minizip builds the header time from tmz_date instead of taking a packed DOS
    // value.
    info.dosDate = 0;
    info.internal_fa = 0;
    info.external_fa = 0;
    return info;
}

}  // namespace

bool ZipArchiveWriter::AddEntry(std::u16string name, std::vector<std::uint8_t> contents,
                                ZipEntryTime time) {
    if (name.empty() || contents.empty() || handle_ == nullptr) return false;
    // Members are written without the 64-bit extensions, and the write takes a
    // 32-bit length: larger contents would be cut silently.
    if (contents.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    // A name that converts to empty text is refused before any member is opened, so no nameless
    // member is left in the archive.
    std::string storedName = WideToAnsi(name);
    if (storedName.empty()) return false;

    const zip_fileinfo info = EntryInfo(time);
    bool opened = zipOpenNewFileInZip(handle_, storedName.c_str(), &info, nullptr, 0, nullptr, 0,
                                      nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION) == ZIP_OK;
    bool written = opened && zipWriteInFileInZip(handle_, contents.data(),
                                                 static_cast<unsigned>(contents.size())) == ZIP_OK;
    // Closed in every case, so an opened member never stays open.
    bool closed = zipCloseFileInZip(handle_) == ZIP_OK;
    return opened && written && closed;
}

bool ZipArchiveWriter::AddStoredEntry(std::u16string name,
                                      const std::vector<std::uint8_t>& deflated, std::uint32_t crc,
                                      std::uint64_t size, ZipEntryTime time) {
    if (name.empty() || size == 0 || handle_ == nullptr) return false;
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint32_t>::max();
    // Both lengths go through 32-bit parameters: the write length as unsigned, and the size and
    // CRC as uLong to the raw close.
    if (size > kMost || deflated.size() > kMost) return false;
    std::string storedName = WideToAnsi(name);
    if (storedName.empty()) return false;

    const zip_fileinfo info = EntryInfo(time);
    // The level only sets the header's flag bits, as AddEntry's does.
    bool opened = zipOpenNewFileInZip2(handle_, storedName.c_str(), &info, nullptr, 0, nullptr, 0,
                                       nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
    bool written =
        opened &&
        (deflated.empty() || zipWriteInFileInZip(handle_, deflated.data(),
                                                 static_cast<unsigned>(deflated.size())) == ZIP_OK);
    // In raw mode minizip records the given inflated size and CRC instead of computing them, so
    // they must match the deflated bytes for the member to read back and pass its CRC check.
    bool closed =
        zipCloseFileInZipRaw(handle_, static_cast<uLong>(size), static_cast<uLong>(crc)) == ZIP_OK;
    return opened && written && closed;
}

}  // namespace capsdb
