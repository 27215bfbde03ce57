#pragma once
// Paper sizes as the printer reports them: as a size in millimetres through
// the communication library or the device library, or as a numeric code over
// the bidi channel. The answers are paper-size entry keys of the capability
// model ("a4", "letter", "custompapersize", ...) with a feed direction.
#include <cstdint>
#include <span>
#include <string_view>

namespace capsdb::device {

// Feed directions: long edge first, short edge first. A paper without a
// direction (custom paper, or nothing found) has an empty one.
inline constexpr std::string_view kFeedLongEdgeFirst = "lef";
inline constexpr std::string_view kFeedShortEdgeFirst = "sef";

// The paper name of custom sizes.
inline constexpr std::string_view kCustomPaperSizeName = "custompapersize";

// A paper name by size, both in tenths of a millimetre. A length of
// kRollPaperLength marks a roll, which has a width only.
struct PaperSizeRow {
    std::int32_t width;
    std::int32_t length;
    std::string_view name;
};
inline constexpr std::int32_t kRollPaperLength = -1;

// A paper name and feed direction by bidi code.
struct PaperCodeRow {
    std::uint32_t code;
    std::string_view paperName;
    std::string_view feedDirection;
};

// The answer of the paper lookups; two empty views mean that nothing was
// found.
struct PaperNameAndFeed {
    std::string_view paperName;
    std::string_view feedDirection;

    bool operator==(const PaperNameAndFeed&) const = default;
};

// The size argument that stands for a roll (as length) or for no size.
inline constexpr std::uint32_t kRollOrNoSize = 0xFFFFFFFFu;
// The flag bit that says the paper is a custom size.
inline constexpr std::uint32_t kCustomPaperSizeFlag = 0x100;

// 163 rows: 70 papers as two adjacent rows each (the second with the sizes
// exchanged), "youchou3jenv" as one row after the "chou3jenv" pair, then 22
// rolls.
std::span<const PaperSizeRow> PaperSizeTable();
// 145 rows; the last is {2, "custompapersize", ""}.
std::span<const PaperCodeRow> PaperCodeTable();

// The paper of a size reported in whole millimetres: length along the feed
// direction, width across it. With the flag kCustomPaperSizeFlag the answer
// is {"custompapersize", ""} whatever the sizes. A length of kRollOrNoSize
// looks among the rolls by width only and answers "sef"; otherwise the first
// row within 1 mm on both sizes (bounds exclusive, measured in tenths) gives
// the name, with "sef" when length > width, else "lef". Ten times a size is
// taken in 64 bits, so a size too large for any paper never wraps round to a
// real one.
PaperNameAndFeed LookupPaperSize(std::uint32_t flags, std::uint32_t length, std::uint32_t width);

// The paper and feed direction of a bidi paper code; code 2 gives
// {"custompapersize", ""}.
PaperNameAndFeed LookupPaperByCode(std::uint32_t code);

}  // namespace capsdb::device
