#pragma once
// The row kinds of the built-in device-code tables and the lookup that every
// single-code table shares.
//
// The printer answers with numeric codes, single bits, 256-byte bitmaps, tray
// display texts and paper sizes; the tables turn them into the item and entry
// keys of the capability model. Every table is constant data that is complete
// at compile time: nothing is constructed when the module loads, and the
// names are views of static text that stay valid for the life of the process.
// Every name is narrow ASCII.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace capsdb::device {

// A name by a 32-bit code (or by a single bit of a 32-bit word).
struct CodeNameRow {
    std::uint32_t code;
    std::string_view name;
};

// A name by one exact byte value at one position of a 256-byte bitmap. The
// final row of a bitmap table has bit value 0 and an empty name.
struct BitmapNameRow {
    std::uint8_t byteIndex;
    std::uint8_t bitValue;
    std::string_view name;
};

// A code-page pair: a character-set number to a code-page index, or a
// code-page index to a code page.
struct CodePagePair {
    std::int32_t key;
    std::int32_t value;
};

// The number of bytes in a device bitmap of media types.
inline constexpr std::size_t kDeviceBitmapSize = 256;

// The name of the first row whose code equals code (whole 32-bit equality);
// empty when none does.
constexpr std::string_view LookupCodeName(std::span<const CodeNameRow> table, std::uint32_t code) {
    for (const CodeNameRow& row : table) {
        if (row.code == code) return row.name;
    }
    return {};
}

}  // namespace capsdb::device
