#pragma once
// Reads members of a ZIP package (a ".psz" file) by name.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/set_aside.h"
#include "capsdb/zip/zip_entry.h"

namespace capsdb {

namespace zip_detail {
// A package directory that the readers of one creation share
// (zip_archive_reader.cpp).
struct SharedDirectory;
}  // namespace zip_detail

class ZipArchiveReader {
public:
    // Lower-cased member name (as stored) to its directory position, in
    // code-unit order of the name.
    using EntryMap = std::map<std::u16string, ZipEntryPosition>;

    // The largest member that is read. A package's documents are well under
    // 1 MB each and its compiled members a few MB; a member recorded as
    // larger is refused before any of it is inflated, as a damaged one is.
    // A reader of a kind of member with a lower ceiling of its own (the XML
    // documents) passes that one to the read.
    static constexpr std::uint64_t kMaxEntrySize = 32u * 1024 * 1024;

    // The most members of a package that is read. A model list holds at most
    // 4,096 rows, and a model has a few members (its document, its check
    // member, its compiled forms), beside the patches and the common members:
    // a real package has some hundreds to a few thousand. A package whose
    // central directory records more does not open, as an archive that is
    // not one does, and its directory is never walked. Below 65,535 (0xFFFF),
    // which minizip takes for "more than the record holds" and then walks
    // until a record fails.
    static constexpr std::uint64_t kMaxEntries = 16384;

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
    // the member is recorded as larger than `ceiling` (at most
    // kMaxEntrySize); `out` may then hold part of the member.
    // Within a creation (CreationBudget) the recorded size is charged to its
    // inflated bytes before anything is inflated; a member that the budget
    // refuses is not read, as a damaged one is not.
    virtual bool ReadEntryAt(const ZipEntryPosition& position, std::vector<std::uint8_t>& out,
                             std::uint64_t ceiling = kMaxEntrySize);
    // Replaces `out` with the contents of the named member. The name may use
    // either separator and any case. False as for ReadEntryAt, and when no
    // member has that name. Looked up in the entry map, filled first when it
    // is not.
    virtual bool ReadEntry(std::u16string_view name, std::vector<std::uint8_t>& out,
                           std::uint64_t ceiling = kMaxEntrySize);
    // Reads the named member as ReadEntry does into the reader's own buffer
    // and answers it; null where ReadEntry answers false. The buffer is kept
    // from one read to the next: its memory, as large as the largest member
    // read, is used again instead of being freed and made anew for each
    // member. What it answers stays valid until the next read through this
    // reader. A member kept already (ReadEntryKept) is answered from where
    // it is kept, without being read again.
    const std::vector<std::uint8_t>* ReadEntryBuffered(std::u16string_view name,
                                                       std::uint64_t ceiling = kMaxEntrySize);
    // Reads the named member as ReadEntry does, once for the life of the
    // reader, into room of its own that the reader keeps until it is closed:
    // a later read of the same member answers the same bytes without
    // inflating them again (and without charging them again), as long as
    // they are within the ceiling asked for. For the few small documents
    // that one call reads at several steps (the inner data, the extension
    // capabilities, the check members). Null where ReadEntry answers false;
    // a member that could not be read is tried again by the next read.
    const std::vector<std::uint8_t>* ReadEntryKept(std::u16string_view name,
                                                   std::uint64_t ceiling = kMaxEntrySize);

    // A member as the package stores it: its compressed bytes, with what a
    // writer needs to add it unchanged (ZipArchiveWriter::AddStoredEntry).
    struct StoredEntry {
        std::vector<std::uint8_t> data;
        std::uint32_t crc = 0;
        std::uint64_t size = 0;  // inflated
    };
    // The stored bytes of the named member, for a deflated member that this
    // reader has read, its CRC matched, since the archive was opened, and
    // whose stored bytes are the member whole: one deflate stream that ends
    // at exactly its recorded compressed size and inflates to exactly its
    // recorded size, with its recorded CRC (inflated once more to check it,
    // charged to the creation's Inflated allowance). A copy of them is the
    // member as read. False for any other member (one not read yet, not
    // deflated, with bytes after its stream's end or a stream longer than
    // its record, or named nowhere).
    bool ReadCheckedStoredEntry(std::u16string_view name, StoredEntry& out);
    // The bytes of the package file that reading the members whose names
    // `reads` accepts takes in: their compressed sizes as the central
    // directory records them, for the listed members (the first of each
    // name, which ReadEntry reads) that are recorded within kMaxEntrySize,
    // and never more than the file's size, so that directory records that
    // share their data count it once at most. 0 when no archive is open.
    std::uint64_t StoredBytes(const std::function<bool(std::u16string_view)>& reads);
    // The compressed size of the named member as the directory records it,
    // never more than the file's size; 0 when there is no such member.
    std::uint64_t StoredSize(std::u16string_view name);
    // The same, each member read up to the ceiling `ceilingOf` answers for
    // its name (0: not read): a member recorded as larger than its ceiling
    // is never inflated, and counts nothing.
    std::uint64_t StoredBytesWithin(
        const std::function<std::uint64_t(std::u16string_view)>& ceilingOf);
    // Counts, while `on`, the members that the calling thread's readers
    // inflate, by their lower-cased name; ReadCounts answers the counts and
    // empties them. For tests and benchmarks that check what a call reads;
    // off, nothing is counted.
    static void CountReads(bool on);
    static std::map<std::u16string, std::size_t> ReadCounts();
    // While one lives, the calling thread's readers share no directory read
    // before, as at the start of a call of its own: the directories that
    // the call around it shares (owned by its budget) are neither found nor
    // added to by the call, and are put back when it ends.
    class OwnCall {
    public:
        OwnCall() noexcept;
        ~OwnCall();
        OwnCall(const OwnCall&) = delete;
        OwnCall& operator=(const OwnCall&) = delete;

    private:
        SetAside<std::vector<zip_detail::SharedDirectory>> shared_;
    };
    // Opens the archive at `path`, closing one that was open before. False
    // when it is no ZIP archive or records more than kMaxEntries members.
    // Within a creation, the readers of one package file share its entry
    // map: the directory is walked once for all of them.
    virtual bool Open(std::u16string_view path);
    // Lower-cased name of the member at minizip's current position; empty
    // when there is none, it is a directory, or its name does not fit the
    // 260-byte name buffer.
    virtual std::u16string GetCurrentEntryName();

private:
    // The entry map, filled by one walk over the directory when it is not
    // yet (or taken from another reader of the same file in this creation).
    const EntryMap& Entries();
    // Moves to the first member whose lower-cased stored name equals `key`.
    bool LocateEntry(std::u16string_view key, bool allowDirectories);
    bool ReadCurrentEntry(std::vector<std::uint8_t>& out, std::uint64_t ceiling);
    // The bytes kept of the member at `position`, or null when they are
    // beyond `ceiling`; nothing when the member is not kept.
    std::optional<const std::vector<std::uint8_t>*> Kept(const ZipEntryPosition& position,
                                                         std::uint64_t ceiling) const;
    void Close();

    void* handle_ = nullptr;  // minizip unzip handle
    std::vector<std::uint8_t> buffer_;         // ReadEntryBuffered's, kept
    // ReadEntryKept's members, by directory offset.
    std::map<std::uint32_t, std::vector<std::uint8_t>> kept_;
    std::set<std::uint32_t> checked_;          // directory offsets of members read whole
    std::shared_ptr<const EntryMap> entries_;  // null until filled
    std::u16string path_;                      // the open archive's path
};

}  // namespace capsdb
