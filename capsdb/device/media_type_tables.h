#pragma once
// Media types as the printer reports them: as one bit of a 32-bit word, as
// one byte value of a 256-byte bitmap, or as a numeric code over the bidi
// channel. The answers are media-type entry keys of the capability model
// ("plain", "thick2", "+custom3", ...); an empty name means that the tables
// know nothing for the answer.
#include <cstdint>
#include <span>
#include <string_view>

#include "capsdb/device/device_code_rows.h"

namespace capsdb::device {

// Marker names of the bit table: the media type is given by the first bitmap
// (bit 23), or is a custom media type given by the second bitmap (bit 24).
inline constexpr std::string_view kMediaTypeInBitmapMarker = "tbl_mediatype_current2";
inline constexpr std::string_view kCustomMediaTypeInBitmapMarker = "tbl_mediatype_customcurrent";

// The number of custom media types the device can define ("+custom1" to
// "+custom200").
inline constexpr std::uint32_t kCustomMediaTypeCount = 200;

// 26 rows: bit 1 << i for i from 0 to 24, then {0xFFFFFFFF, ""}.
std::span<const CodeNameRow> MediaTypeBitTable();
// 52 rows: the media types of the first bitmap, then the final row {0, 0, ""}.
std::span<const BitmapNameRow> MediaTypeBitmapTable();
// 201 rows: "+custom<n>" at byte (n-1)/8, bit value 1 << ((n-1) % 8), then the
// final row {0, 0, ""}.
std::span<const BitmapNameRow> CustomMediaBitmapTable();
// 270 rows: media types by bidi code; codes 100 to 299 are "+custom1" to
// "+custom200".
std::span<const CodeNameRow> MediaTypeCodeTable();

// The media type of a bit word. The whole word is compared, so a word with
// two or more bits set, 0 and 0xFFFFFFFF name nothing. Bits 23 and 24 give the
// marker names above.
std::string_view LookupMediaBitName(std::uint32_t bitWord);

// The name of the row that the lowest byte position holding exactly a listed
// byte value selects (a byte with two or more bits set matches no row, and
// the scan goes on). At most the first kDeviceBitmapSize bytes are read; a
// shorter block reads as if the missing bytes were 0.
std::string_view LookupBitmapName(std::span<const std::uint8_t> bitmap,
                                  std::span<const BitmapNameRow> table);

// The media type of a bit word; the marker bit 23 alone reads the first
// bitmap over MediaTypeBitmapTable, the marker bit 24 alone the second bitmap
// over CustomMediaBitmapTable. A bitmap is read only when its marker is the
// whole word.
std::string_view LookupMediaTypeByBits(std::uint32_t bitWord, std::span<const std::uint8_t> bitmap1,
                                       std::span<const std::uint8_t> bitmap2);

// LookupMediaTypeByBits without the custom media types: the bit word 0x1000000
// gives the marker kCustomMediaTypeInBitmapMarker itself.
std::string_view LookupMediaTypeByBitsNoCustom(std::uint32_t bitWord,
                                               std::span<const std::uint8_t> bitmap1);

// The media type of a bidi media code; empty for an unlisted code.
std::string_view LookupMediaTypeByCode(std::uint32_t code);

}  // namespace capsdb::device
