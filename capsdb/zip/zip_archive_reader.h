#pragma once
// Reads members of a ZIP package (a ".psz" file) by name.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/zip/zip_entry.h"

namespace capsdb {

class ZipArchiveReader {
public:
    // Lower-cased member name (as stored) to its directory position, in
    // code-unit order of the name.
    using EntryMap = std::map<std::u16string, ZipEntryPosition>;

    // The largest member that is read. A package's documents are well under
    // 1 MB each and its compiled members a few MB; a member recorded as
    // larger is refused before any of it is inflated, as a damaged one is.
    static constexpr std::uint64_t kMaxEntrySize = 32u * 1024 * 1024;

    // A reader with the archive at `path` open, or null when it cannot be
    // opened.
    static std::unique_ptr<ZipArchiveReader> Create(std::u16string_view path);

    ZipArchiveReader() = default;
    ZipArchiveReader(const ZipArchiveReader&) = delete;
    ZipArchiveReader& operator=(const ZipArchiveReader&) = delete;
    // Closes an open member and the archive.
    virtual ~ZipArchiveReader();

    // The names of all members that are not directories, lower-cased, in map
    // order. Fills the entry map when it is empty.
    virtual std::vector<std::u16string> ListEntryNames();
    // A copy of the entry map, filled first when it is empty.
    virtual EntryMap GetEntryMap();
    // The modification time of the named member; the default time when the
    // member cannot be found or read.
    virtual ZipEntryTime GetEntryTime(std::u16string_view name);
    // Appends the contents of the member at `position` to `out` (which is not
    // emptied first). False when no archive is open, the position does not
    // name a readable member, the data is damaged or fails its CRC check, or
    // the member is larger than kMaxEntrySize; `out` may then hold part of
    // the member.
    virtual bool ReadEntryAt(const ZipEntryPosition& position, std::vector<std::uint8_t>& out);
    // Replaces `out` with the contents of the named member. The name may use
    // either separator and any case. False as for ReadEntryAt, and when no
    // member has that name.
    virtual bool ReadEntry(std::u16string_view name, std::vector<std::uint8_t>& out);
    // Opens the archive at `path`, closing one that was open before.
    virtual bool Open(std::u16string_view path);
    // Lower-cased name of the member at minizip's current position; empty
    // when there is none, it is a directory, or its name does not fit the
    // 260-byte name buffer.
    virtual std::u16string GetCurrentEntryName();

private:
    void FillEntryMap();
    // Moves to the first member whose lower-cased stored name equals `key`.
    bool LocateEntry(std::u16string_view key, bool allowDirectories);
    bool ReadCurrentEntry(std::vector<std::uint8_t>& out);
    void Close();

    void* handle_ = nullptr;  // minizip unzip handle
    EntryMap entries_;
};

}  // namespace capsdb
