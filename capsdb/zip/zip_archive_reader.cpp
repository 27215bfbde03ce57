#include "capsdb/zip/zip_archive_reader.h"

#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "capsdb/common/creation_budget.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/common/text_operations.h"
#include "capsdb/platform/file_identity.h"
#include "capsdb/platform/path.h"
#include "capsdb/platform/zip_file_io.h"

namespace capsdb {
namespace {

constexpr std::size_t kNameBufferSize = 260;
// Members are inflated straight into their output in pieces of this size:
// minizip inflates no more than a piece at a call, whatever the piece, and
// the same bytes come out in 2,048-byte chunks or in pieces of 1 MiB.
constexpr std::size_t kReadPieceSize = std::size_t{1} << 20;
constexpr uLong kDirectoryAttribute = 0x10;  // MS-DOS directory bit

// Whether `stream` is one raw deflate stream that ends at its last byte and
// inflates to exactly `size` bytes of CRC-32 `crc`: a member that a copy of
// its stored bytes keeps whole. Inflated a window at a time and stopped
// once it passes `size`, so that a stream longer than its record costs no
// more than its record.
bool IsWholeDeflateStream(const std::vector<std::uint8_t>& stream, std::uint64_t size,
                          std::uint32_t crc) {
    z_stream inflater{};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return false;
    std::vector<std::uint8_t> window(std::min<std::uint64_t>(kReadPieceSize, size + 1));
    inflater.next_in = const_cast<Bytef*>(stream.data());
    inflater.avail_in = static_cast<uInt>(stream.size());
    uLong sum = crc32(0, nullptr, 0);
    std::uint64_t total = 0;
    int result = Z_OK;
    while (result == Z_OK && total <= size) {
        inflater.next_out = window.data();
        inflater.avail_out = static_cast<uInt>(window.size());
        result = inflate(&inflater, Z_NO_FLUSH);
        const std::size_t produced = window.size() - inflater.avail_out;
        total += produced;
        if (total <= size) sum = crc32(sum, window.data(), static_cast<uInt>(produced));
    }
    const bool ended = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return ended && total == size && sum == crc;
}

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

namespace zip_detail {

// An entry map read during the calling thread's creation, so that every
// reader of one package file (the model list, the model's documents, the
// action document) walks its directory once. The creation's budget owns
// it and frees it when the creation ends; here it is only found again. A
// file is known by its path and identity: a package replaced meanwhile is
// another file and is walked anew.
struct SharedDirectory {
    std::u16string path;
    platform::FileIdentity identity;
    std::weak_ptr<const ZipArchiveReader::EntryMap> entries;
};

}  // namespace zip_detail

namespace {

// The entry maps read during the calling thread's creation (each call of
// the interface has its own, ZipArchiveReader::OwnCall).
thread_local std::vector<zip_detail::SharedDirectory> sharedDirectories;

thread_local std::optional<std::map<std::u16string, std::size_t>> readCounts;

std::shared_ptr<const ZipArchiveReader::EntryMap> FindSharedDirectory(
    const std::u16string& path) {
    if (CreationBudget::Current() == nullptr) return nullptr;
    std::erase_if(sharedDirectories, [](const zip_detail::SharedDirectory& shared) {
        return shared.entries.expired();
    });
    const std::optional<platform::FileIdentity> identity = platform::GetFileIdentity(path);
    if (!identity) return nullptr;
    for (const zip_detail::SharedDirectory& shared : sharedDirectories) {
        if (shared.path == path && shared.identity == *identity)
            return shared.entries.lock();
    }
    return nullptr;
}

void ShareDirectory(const std::u16string& path, const platform::FileIdentity& identity,
                    const std::shared_ptr<const ZipArchiveReader::EntryMap>& entries) {
    CreationBudget* creation = CreationBudget::Current();
    if (creation == nullptr) return;
    creation->Keep(entries);
    sharedDirectories.push_back(zip_detail::SharedDirectory{path, identity, entries});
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
    entries_.reset();
    path_.clear();
    checked_.clear();
    kept_.clear();
}

bool ZipArchiveReader::Open(std::u16string_view path) {
    Close();
    std::string native = platform::NativePath(path);
    if (native.empty()) return false;
    zlib_filefunc64_def functions{};
    platform::FillZipFileFunctions(functions);
    handle_ = unzOpen2_64(native.c_str(), &functions);
    if (handle_ == nullptr) return false;
    // The member count that the directory records bounds the walk (minizip
    // stops at it), so a package over the ceiling is refused before it.
    unz_global_info64 global{};
    if (unzGetGlobalInfo64(handle_, &global) != UNZ_OK || global.number_entry > kMaxEntries) {
        Close();
        return false;
    }
    path_ = path;
    entries_ = FindSharedDirectory(path_);
    return true;
}

std::u16string ZipArchiveReader::GetCurrentEntryName() {
    if (handle_ == nullptr) return {};
    std::u16string name;
    bool isDirectory = false;
    if (!ReadCurrentName(handle_, name, isDirectory) || isDirectory) return {};
    return name;
}

const ZipArchiveReader::EntryMap& ZipArchiveReader::Entries() {
    static const EntryMap kNone;
    if (entries_) return *entries_;
    if (handle_ == nullptr) return kNone;
    auto entries = std::make_shared<EntryMap>();
    // Taken before and after the walk: a file replaced meanwhile is not
    // shared under either identity.
    const std::optional<platform::FileIdentity> before = platform::GetFileIdentity(path_);
    if (unzGoToFirstFile(handle_) == UNZ_OK) {
        std::uint64_t walked = 0;
        do {
            // minizip stops at the recorded count, which Open checked; this
            // keeps the ceiling whatever it does.
            if (++walked > kMaxEntries) {
                entries->clear();
                break;
            }
            std::u16string name = GetCurrentEntryName();
            if (name.empty()) continue;
            unz64_file_pos position{};
            if (unzGetFilePos64(handle_, &position) != UNZ_OK) continue;
            // Positions are kept in 32 bits; a member beyond that could not be
            // found again, so it is not listed.
            constexpr ZPOS64_T kMax = std::numeric_limits<std::uint32_t>::max();
            if (position.pos_in_zip_directory > kMax || position.num_of_file > kMax) continue;
            // emplace keeps the first member of a name.
            entries->emplace(
                std::move(name),
                ZipEntryPosition{static_cast<std::uint32_t>(position.pos_in_zip_directory),
                                 static_cast<std::uint32_t>(position.num_of_file)});
        } while (unzGoToNextFile(handle_) == UNZ_OK);
    }
    entries_ = entries;
    if (before && platform::GetFileIdentity(path_) == before) ShareDirectory(path_, *before, entries_);
    return *entries_;
}

std::vector<std::u16string> ZipArchiveReader::ListEntryNames() {
    const EntryMap& entries = Entries();
    std::vector<std::u16string> names;
    names.reserve(entries.size());
    for (const auto& entry : entries) names.push_back(entry.first);
    return names;
}

ZipArchiveReader::EntryMap ZipArchiveReader::GetEntryMap() { return Entries(); }

std::uint64_t ZipArchiveReader::StoredBytes(
    const std::function<bool(std::u16string_view)>& reads) {
    return StoredBytesWithin(
        [&reads](std::u16string_view name) { return reads(name) ? kMaxEntrySize : 0; });
}

std::uint64_t ZipArchiveReader::StoredSize(std::u16string_view name) {
    if (handle_ == nullptr) return 0;
    const EntryMap& entries = Entries();
    const auto found = entries.find(NormaliseEntryName(name));
    const std::optional<platform::FileIdentity> identity = platform::GetFileIdentity(path_);
    if (found == entries.end() || !identity) return 0;
    unz64_file_pos filePosition{found->second.offset, found->second.index};
    unz_file_info64 info{};
    if (unzGoToFilePos64(handle_, &filePosition) != UNZ_OK ||
        unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return 0;
    return std::min<std::uint64_t>(info.compressed_size, identity->size);
}

std::uint64_t ZipArchiveReader::StoredBytesWithin(
    const std::function<std::uint64_t(std::u16string_view)>& ceilingOf) {
    if (handle_ == nullptr) return 0;
    const std::optional<platform::FileIdentity> identity = platform::GetFileIdentity(path_);
    if (!identity) return 0;
    std::uint64_t bytes = 0;
    for (const auto& [name, position] : Entries()) {
        if (bytes >= identity->size) break;
        const std::uint64_t ceiling = std::min(ceilingOf(name), kMaxEntrySize);
        if (ceiling == 0) continue;
        unz64_file_pos filePosition{position.offset, position.index};
        unz_file_info64 info{};
        if (unzGoToFilePos64(handle_, &filePosition) != UNZ_OK ||
            unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
            info.uncompressed_size > ceiling)
            continue;
        bytes += std::min<std::uint64_t>(info.compressed_size, identity->size);
    }
    return std::min<std::uint64_t>(bytes, identity->size);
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

bool ZipArchiveReader::ReadEntry(std::u16string_view name, std::vector<std::uint8_t>& out,
                                 std::uint64_t ceiling) {
    out.clear();
    const EntryMap& entries = Entries();
    const auto found = entries.find(NormaliseEntryName(name));
    if (found == entries.end()) return false;
    if (readCounts) ++(*readCounts)[found->first];
    return ReadEntryAt(found->second, out, ceiling);
}

void ZipArchiveReader::CountReads(bool on) {
    if (on) {
        readCounts.emplace();
    } else {
        readCounts.reset();
    }
}

ZipArchiveReader::OwnCall::OwnCall() noexcept : shared_(sharedDirectories, {}) {}

ZipArchiveReader::OwnCall::~OwnCall() = default;

std::map<std::u16string, std::size_t> ZipArchiveReader::ReadCounts() {
    if (!readCounts) return {};
    return std::exchange(*readCounts, {});
}

std::optional<const std::vector<std::uint8_t>*> ZipArchiveReader::Kept(
    const ZipEntryPosition& position, std::uint64_t ceiling) const {
    const auto kept = kept_.find(position.offset);
    if (kept == kept_.end()) return std::nullopt;
    return kept->second.size() <= std::min(ceiling, kMaxEntrySize) ? &kept->second : nullptr;
}

const std::vector<std::uint8_t>* ZipArchiveReader::ReadEntryBuffered(std::u16string_view name,
                                                                     std::uint64_t ceiling) {
    // A member kept already is answered from its own room.
    if (!kept_.empty()) {
        const EntryMap& entries = Entries();
        const auto found = entries.find(NormaliseEntryName(name));
        if (found == entries.end()) return nullptr;
        if (const auto kept = Kept(found->second, ceiling)) return *kept;
    }
    // ReadEntry empties the buffer first, which keeps its memory.
    return ReadEntry(name, buffer_, ceiling) ? &buffer_ : nullptr;
}

const std::vector<std::uint8_t>* ZipArchiveReader::ReadEntryKept(std::u16string_view name,
                                                                 std::uint64_t ceiling) {
    const EntryMap& entries = Entries();
    const auto found = entries.find(NormaliseEntryName(name));
    if (found == entries.end()) return nullptr;
    if (const auto kept = Kept(found->second, ceiling)) return *kept;
    if (readCounts) ++(*readCounts)[found->first];
    std::vector<std::uint8_t> bytes;
    if (!ReadEntryAt(found->second, bytes, ceiling)) return nullptr;
    return &kept_.emplace(found->second.offset, std::move(bytes)).first->second;
}

bool ZipArchiveReader::ReadCheckedStoredEntry(std::u16string_view name, StoredEntry& out) {
    out = StoredEntry{};
    if (handle_ == nullptr) return false;
    const EntryMap& entries = Entries();
    const auto found = entries.find(NormaliseEntryName(name));
    if (found == entries.end() || !checked_.contains(found->second.offset)) return false;
    unz64_file_pos filePosition{found->second.offset, found->second.index};
    unz_file_info64 info{};
    if (unzGoToFilePos64(handle_, &filePosition) != UNZ_OK ||
        unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.compression_method != Z_DEFLATED || info.uncompressed_size == 0 ||
        info.uncompressed_size > kMaxEntrySize || info.compressed_size > kMaxEntrySize)
        return false;
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(handle_, &method, &level, 1) != UNZ_OK) return false;
    out.data.resize(static_cast<std::size_t>(info.compressed_size));
    std::size_t total = 0;
    bool ok = true;
    while (total < out.data.size()) {
        const std::size_t piece = std::min(kReadPieceSize, out.data.size() - total);
        const int got =
            unzReadCurrentFile(handle_, out.data.data() + total, static_cast<unsigned>(piece));
        if (got <= 0) {
            ok = false;
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    unzCloseCurrentFile(handle_);
    // The reader's read stops at the recorded size and checks the CRC of
    // what it read, which says nothing of the rest of the stored bytes: they
    // are copied only when they are the member whole, inflated once more to
    // see (and paid for as any inflating is).
    if (!ok ||
        !CreationBudget::ChargeCurrent(CreationBudget::Kind::Inflated,
                                       static_cast<std::size_t>(info.uncompressed_size)) ||
        !IsWholeDeflateStream(out.data, info.uncompressed_size,
                              static_cast<std::uint32_t>(info.crc))) {
        out = StoredEntry{};
        return false;
    }
    out.crc = static_cast<std::uint32_t>(info.crc);
    out.size = info.uncompressed_size;
    return true;
}

bool ZipArchiveReader::ReadEntryAt(const ZipEntryPosition& position,
                                   std::vector<std::uint8_t>& out, std::uint64_t ceiling) {
    if (handle_ == nullptr) return false;
    unz64_file_pos filePosition{position.offset, position.index};
    if (unzGoToFilePos64(handle_, &filePosition) != UNZ_OK) return false;
    if (!ReadCurrentEntry(out, std::min(ceiling, kMaxEntrySize))) return false;
    checked_.insert(position.offset);
    return true;
}

// Appends the current member's contents to `out`. Room for the recorded
// size is made once, before inflating: the ceiling bounds it and the
// creation has paid for it, so a damaged size in a header costs no more
// than a member of that size would. The member is inflated straight into
// that room, a large piece at a time. It is delivered only when it was read
// to its recorded size and its CRC matched.
bool ZipArchiveReader::ReadCurrentEntry(std::vector<std::uint8_t>& out, std::uint64_t ceiling) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(handle_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    // A small package can record a member of any size; one beyond the
    // ceiling is refused before inflating, so it costs no memory. The
    // creation pays for the recorded size up front: minizip inflates no more
    // than that, and the loop below stops there too.
    if (info.uncompressed_size > ceiling) return false;
    if (!CreationBudget::ChargeCurrent(CreationBudget::Kind::Inflated,
                                       static_cast<std::size_t>(info.uncompressed_size)))
        return false;
    if (unzOpenCurrentFile(handle_) != UNZ_OK) return false;
    const std::size_t start = out.size();
    const std::size_t size = static_cast<std::size_t>(info.uncompressed_size);
    out.resize(start + size);
    std::size_t total = 0;
    bool failed = false;
    while (total < size) {
        const std::size_t piece = std::min(kReadPieceSize, size - total);
        const int got =
            unzReadCurrentFile(handle_, out.data() + start + total, static_cast<unsigned>(piece));
        if (got <= 0) {
            failed = got < 0;
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    // minizip delivers no more than the recorded size; this keeps the
    // ceiling and the charge whatever it delivers.
    if (!failed && total == size) {
        std::array<std::uint8_t, 1> beyond;
        failed = unzReadCurrentFile(handle_, beyond.data(), 1) != 0;
    }
    out.resize(start + total);
    if (failed) {
        unzCloseCurrentFile(handle_);
        return false;
    }
    // minizip checks the CRC at close only when the whole recorded size was
    // read; data that ended early was never checked.
    const bool complete = total == size;
    return unzCloseCurrentFile(handle_) == UNZ_OK && complete;
}

}  // namespace capsdb
