#pragma once
// Writes a new ZIP package member by member.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/zip/zip_entry.h"

namespace capsdb {

class ZipArchiveWriter {
public:
    // A writer on a new, empty archive at `path` (created, or truncated when
    // it exists), or null when it cannot be created.
    static std::unique_ptr<ZipArchiveWriter> Create(std::u16string_view path);

    ZipArchiveWriter() = default;
    ZipArchiveWriter(const ZipArchiveWriter&) = delete;
    ZipArchiveWriter& operator=(const ZipArchiveWriter&) = delete;
    // Finishes and closes the archive when Close was not called; a failure
    // there cannot be reported.
    virtual ~ZipArchiveWriter();

    // Adds one deflated member named `name` (stored as given) with the time
    // `time`. False for an empty name or empty contents (nothing is written),
    // when no archive is open, or when writing the member failed.
    virtual bool AddEntry(std::u16string name, std::vector<std::uint8_t> contents,
                          ZipEntryTime time);
    // Adds a member as another package stores it (its deflated bytes, their
    // CRC and size inflated; ZipArchiveReader::ReadCheckedStoredEntry),
    // without inflating or deflating it again: the member reads as the
    // source member does, its deflated bytes as the source package holds
    // them. False as for AddEntry.
    bool AddStoredEntry(std::u16string name, const std::vector<std::uint8_t>& deflated,
                        std::uint32_t crc, std::uint64_t size, ZipEntryTime time);
    // Opens the archive at `path`: a new one (created or truncated) when
    // `append` is false, an existing one to add members to when it is true.
    // An archive that was open before is closed first.
    virtual bool Open(std::u16string_view path, bool append);

    // Writes the central directory and closes the file. True only when the
    // archive is complete on disk; false when none was open or the final
    // writes failed, in which case the file must not be used as a package.
    bool Close();

private:
    void* handle_ = nullptr;  // minizip zip handle
};

}  // namespace capsdb
