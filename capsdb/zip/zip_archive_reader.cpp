#include "capsdb/zip/zip_archive_reader.h"

#include <unzip.h>

#include <array>
#include <cstring>
#include <limits>

#include "capsdb/common/text_conversions.h"
#include "capsdb/common/text_operations.h"
#include "capsdb/platform/path.h"
#include "capsdb/platform/zip_file_io.h"

namespace capsdb {
namespace {

constexpr std::size_t kNameBufferSize = 260;
constexpr std::size_t kReadChunkSize = 2048;
constexpr uLong kDirectoryAttribute = 0x10;  // MS-DOS directory bit

// The stored name of the current member, lower-cased. False when its record
// cannot be read or its name does not fit the name buffer: a cut name could
// equal another member's, so such a member is passed over rather than found
// under a name it does not have.
bool ReadCurrentName(unzFile handle, std::u16string& name, bool& isDirectory) {
    unz_file_info64 info{};
    std::array<char, kNameBufferSize> buffer{};
    if (unzGetCurrentFileInfo64(handle, &info, buffer.data(), buffer.size(), nullptr, 0, nullptr,
                                0) != UNZ_OK) {
        return false;
    }
    if (info.size_filename >= buffer.size()) return false;
    std::string stored(buffer.data(), info.size_filename);
    // A NUL inside the stored name would end the conversion early and cut the
    // name just the same.
    if (stored.find('\0') != std::string::npos) return false;
    isDirectory = (info.external_fa & kDirectoryAttribute) != 0;
    name = LowerCase(AnsiToWide(stored));
    return true;
}

}  // namespace

std::unique_ptr<ZipArchiveReader> ZipArchiveReader::Create(std::u16string_view path) {
    auto reader = std::make_unique<ZipArchiveReader>();
    if (!reader->Open(path)) return nullptr;
    return reader;
}

ZipArchiveReader::~ZipArchiveReader() { Close(); }

void ZipArchiveReader::Close() {
    if (handle_ != nullptr) {
        unzCloseCurrentFile(handle_);
        unzClose(handle_);
        handle_ = nullptr;
    }
    entries_.clear();
}

bool ZipArchiveReader::Open(std::u16string_view path) {
    Close();
    std::string native = platform::NativePath(path);
    if (native.empty()) return false;
    zlib_filefunc64_def functions{};
    platform::FillZipFileFunctions(functions);
    handle_ = unzOpen2_64(native.c_str(), &functions);
    return handle_ != nullptr;
}

std::u16string ZipArchiveReader::GetCurrentEntryName() {
    if (handle_ == nullptr) return {};
    std::u16string name;
    bool isDirectory = false;
    if (!ReadCurrentName(handle_, name, isDirectory) || isDirectory) return {};
    return name;
}

void ZipArchiveReader::FillEntryMap() {
    entries_.clear();
    if (handle_ == nullptr || unzGoToFirstFile(handle_) != UNZ_OK) return;
    do {
        std::u16string name = GetCurrentEntryName();
        if (name.empty()) continue;
        unz64_file_pos position{};
        if (unzGetFilePos64(handle_, &position) != UNZ_OK) continue;
        // Positions are kept in 32 bits; a member beyond that could not be
        // found again, so it is not listed.
        constexpr ZPOS64_T kMax = std::numeric_limits<std::uint32_t>::max();
        if (position.pos_in_zip_directory > kMax || position.num_of_file > kMax) continue;
        // emplace keeps the first member of a name.
        entries_.emplace(std::move(name),
                         ZipEntryPosition{static_cast<std::uint32_t>(position.pos_in_zip_directory),
                                          static_cast<std::uint32_t>(position.num_of_file)});
    } while (unzGoToNextFile(handle_) == UNZ_OK);
}

std::vector<std::u16string> ZipArchiveReader::ListEntryNames() {
    if (entries_.empty()) FillEntryMap();
    std::vector<std::u16string> names;
    names.reserve(entries_.size());
    for (const auto& entry : entries_) names.push_back(entry.first);
    return names;
}

ZipArchiveReader::EntryMap ZipArchiveReader::GetEntryMap() {
    if (entries_.empty()) FillEntryMap();
    return entries_;
}

bool ZipArchiveReader::LocateEntry(std::u16string_view key, bool allowDirectories) {
    if (handle_ == nullptr || key.empty() || unzGoToFirstFile(handle_) != UNZ_OK) return false;
    do {
        std::u16string name;
        bool isDirectory = false;
        if (ReadCurrentName(handle_, name, isDirectory) && name == key &&
            (allowDirectories || !isDirectory)) {
            return true;
        }
    } while (unzGoToNextFile(handle_) == UNZ_OK);
    return false;
}

ZipEntryTime ZipArchiveReader::GetEntryTime(std::u16string_view name) {
    ZipEntryTime time;
    unz_file_info64 info{};
    if (!LocateEntry(NormaliseEntryName(name), true) ||
        unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return time;
    }
    time.year = static_cast<std::uint16_t>(info.tmu_date.tm_year);
    time.month = static_cast<std::uint16_t>(info.tmu_date.tm_mon + 1);
    time.day = static_cast<std::uint16_t>(info.tmu_date.tm_mday);
    time.hour = static_cast<std::uint16_t>(info.tmu_date.tm_hour);
    time.minute = static_cast<std::uint16_t>(info.tmu_date.tm_min);
    time.second = static_cast<std::uint16_t>(info.tmu_date.tm_sec);
    return time;
}

bool ZipArchiveReader::ReadEntry(std::u16string_view name, std::vector<std::uint8_t>& out) {
    out.clear();
    std::u16string key = NormaliseEntryName(name);
    if (!entries_.empty()) {
        auto found = entries_.find(key);
        if (found == entries_.end()) return false;
        return ReadEntryAt(found->second, out);
    }
    if (!LocateEntry(key, false)) return false;
    return ReadCurrentEntry(out);
}

bool ZipArchiveReader::ReadEntryAt(const ZipEntryPosition& position,
                                   std::vector<std::uint8_t>& out) {
    if (handle_ == nullptr) return false;
    unz64_file_pos filePosition{position.offset, position.index};
    if (unzGoToFilePos64(handle_, &filePosition) != UNZ_OK) return false;
    return ReadCurrentEntry(out);
}

// Appends the current member's contents to `out`. The output grows only as
// inflated data arrives, so a damaged size in a header cannot make it
// allocate more than the data really holds. A member is delivered only when
// it was read to its recorded size and its CRC matched.
bool ZipArchiveReader::ReadCurrentEntry(std::vector<std::uint8_t>& out) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // A small package can record a member of any size; one beyond the
    // ceiling is refused before inflating, so it costs no memory.
    if (info.uncompressed_size > kMaxEntrySize) return false;
    if (unzOpenCurrentFile(handle_) != UNZ_OK) return false;
    std::array<std::uint8_t, kReadChunkSize> chunk;
    ZPOS64_T total = 0;
    for (;;) {
        int got = unzReadCurrentFile(handle_, chunk.data(), static_cast<unsigned>(chunk.size()));
        if (got < 0) {
            unzCloseCurrentFile(handle_);
            return false;
        }
        if (got == 0) break;
        total += static_cast<ZPOS64_T>(got);
        // minizip delivers no more than the recorded size; this keeps the
        // ceiling whatever it delivers.
        if (total > kMaxEntrySize) {
            unzCloseCurrentFile(handle_);
            return false;
        }
        out.insert(out.end(), chunk.begin(), chunk.begin() + got);
    }
    // minizip checks the CRC at close only when the whole recorded size was
    // read; data that ended early was never checked.
    bool complete = total == info.uncompressed_size;
    return unzCloseCurrentFile(handle_) == UNZ_OK && complete;
}

}  // namespace capsdb
