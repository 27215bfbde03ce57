#pragma once
// Records shared by the package reader and writer: where a member's directory
// record stands, a member's modification time, and the key form of a member
// name used for lookups.
#include <cstdint>
#include <string>
#include <string_view>

namespace capsdb {

// A member's place in the archive's central directory, as minizip keeps it.
// A position taken while no member was current holds -1 in both fields.
struct ZipEntryPosition {
    std::uint32_t offset = 0xFFFFFFFFu;  // record offset within the directory
    std::uint32_t index = 0xFFFFFFFFu;   // member's index in the directory

    friend bool operator==(const ZipEntryPosition&, const ZipEntryPosition&) = default;
};

// A member's modification time. The default (year 0, January 1st, 00:00:00)
// stands for a time that could not be read. The same record goes out of the
// reader and into the writer, so a copied member keeps its time.
struct ZipEntryTime {
    std::uint16_t year = 0;   // full year, such as 2009
    std::uint16_t month = 1;  // 1 to 12
    std::uint16_t day = 1;    // 1 to 31
    std::uint16_t hour = 0;
    std::uint16_t minute = 0;
    std::uint16_t second = 0;

    friend bool operator==(const ZipEntryTime&, const ZipEntryTime&) = default;
};

// Key form of a member name: backslashes become slashes, then a leading "./"
// is removed, or else a single leading "/", then the text is lower-cased
// (A to Z only).
std::u16string NormaliseEntryName(std::u16string_view name);

}  // namespace capsdb
