// Opens arbitrary bytes as a package and reads everything in it: the listing,
// the entry map, every member by name and by position, and member times.
//
// The first byte picks how the package file is made. Even: the remaining
// bytes are the file. Odd: a sound package is written from the input first
// (member names and contents cut from it) and then damaged by (offset, value)
// pairs from the rest of the input, so that deep paths are reached without
// binary seeds.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "capsdb/zip/zip_archive_reader.h"
#include "capsdb/zip/zip_archive_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void RemovePackage();

// One scratch file for the whole run, removed when the run ends. The path is
// never destroyed, so that it is still there when the file is removed.
const std::string& PackagePath() {
    static const std::string* const path = [] {
        auto* made = new std::string("/tmp/zip_archive_fuzz_XXXXXX");
        int fd = mkstemp(made->data());
        if (fd >= 0) close(fd);
        std::atexit(RemovePackage);
        return made;
    }();
    return *path;
}

void RemovePackage() { unlink(PackagePath().c_str()); }

std::u16string WidePath() {
    const std::string& path = PackagePath();
    return std::u16string(path.begin(), path.end());
}

void WriteRaw(const std::uint8_t* data, std::size_t size) {
    std::ofstream out(PackagePath(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// Members are written from the input as: name length (1 byte, up to 31),
// contents length (1 byte), name, contents; until a name length of 0 or the
// input runs out. What is left are (offset high, offset low, value) triples.
void WriteDamagedPackage(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    {
        auto writer = capsdb::ZipArchiveWriter::Create(WidePath());
        if (writer == nullptr) return;
        while (at + 2 <= size) {
            std::size_t nameLength = data[at] & 31;
            std::size_t contentsLength = data[at + 1];
            at += 2;
            if (nameLength == 0 || at + nameLength + contentsLength > size) break;
            std::u16string name(data + at, data + at + nameLength);
            at += nameLength;
            Bytes contents(data + at, data + at + contentsLength);
            at += contentsLength;
            capsdb::ZipEntryTime time;
            time.year = static_cast<std::uint16_t>(1980 + (contentsLength & 63));
            writer->AddEntry(name, contents, time);
        }
        writer->Close();
    }
    std::fstream file(PackagePath(), std::ios::binary | std::ios::in | std::ios::out);
    file.seekg(0, std::ios::end);
    const auto length = static_cast<std::size_t>(file.tellg());
    if (length == 0) return;
    for (; at + 3 <= size; at += 3) {
        std::size_t offset = ((static_cast<std::size_t>(data[at]) << 8) | data[at + 1]) % length;
        file.seekp(static_cast<std::streamoff>(offset));
        file.put(static_cast<char>(data[at + 2]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        WriteDamagedPackage(data + 1, size - 1);
    } else {
        WriteRaw(data + 1, size - 1);
    }

    std::vector<std::u16string> names;
    {
        auto reader = capsdb::ZipArchiveReader::Create(WidePath());
        if (reader == nullptr) return 0;
        reader->GetCurrentEntryName();
        names = reader->ListEntryNames();
        Bytes out;
        for (const auto& [name, position] : reader->GetEntryMap()) {
            out.clear();
            reader->ReadEntryAt(position, out);
            reader->ReadEntry(name, out);
            reader->GetEntryTime(name);
        }
        reader->ReadEntryAt(capsdb::ZipEntryPosition{}, out);
    }
    // Lookups that scan the directory because the map was never filled.
    auto reader = capsdb::ZipArchiveReader::Create(WidePath());
    if (reader == nullptr) return 0;
    Bytes out;
    for (const auto& name : names) {
        reader->ReadEntry(name, out);
        reader->GetEntryTime(name);
    }
    reader->ReadEntry(u"missing", out);
    return 0;
}
