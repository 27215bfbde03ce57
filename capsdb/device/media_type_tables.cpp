/*
 * Builds at compile time the tables that turn a printer's media-type reports into capability-model
 * names, and the lookups over them. The custom names are written once into a fixed char array.
 * Both the custom bitmap table and the tail of the code table hold views into that array, so it
 * must outlive every row. A bit-word lookup goes through the bit table first, and its two marker
 * rows redirect to a bitmap scan; the custom marker is followed only by LookupMediaTypeByBits. The
 * bit and bitmap tables end with an unnamed row, which is what the bitmap scan stops on.
 */
#include "capsdb/device/media_type_tables.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace capsdb::device {
namespace {

// ---- "+custom1" to "+custom200", written at compile time -------------------

constexpr std::string_view kCustomPrefix = "+custom";
// Room for the longest name, "+custom200" (7 + 3 = 10 characters); names are read through their
// stored length, not a terminator.
constexpr std::size_t kCustomNameCapacity = 12;

// Parallel arrays: entry n - 1 of text and of length describe "+custom<n>".
struct CustomMediaNames {
    char text[kCustomMediaTypeCount][kCustomNameCapacity];
    std::size_t length[kCustomMediaTypeCount];
};

// Copies the prefix, then the decimal digits of n. The digits come out least significant first, so
// they are gathered in digits and copied back in reverse. For n = 37: rest 37 gives '7', rest 3
// gives '3', digits holds "73", out receives "37", and length is 9.
constexpr CustomMediaNames MakeCustomMediaNames() {
    CustomMediaNames names{};
    for (std::uint32_t n = 1; n <= kCustomMediaTypeCount; ++n) {
        char* out = names.text[n - 1];
        std::size_t length = 0;
        for (const char c : kCustomPrefix) out[length++] = c;
        // Ten places hold any 32-bit number.
        char digits[10] = {};
        std::size_t digitCount = 0;
        for (std::uint32_t rest = n; rest != 0; rest /= 10) {
            digits[digitCount++] = static_cast<char>('0' + rest % 10);
        }
        while (digitCount > 0) out[length++] = digits[--digitCount];
        names.length[n - 1] = length;
    }
    return names;
}

// A constexpr object at namespace scope has static storage, so the string_views that
// CustomMediaName returns stay valid for the whole program.
constexpr CustomMediaNames kCustomMediaNames = MakeCustomMediaNames();

// "+custom" followed by n, for n from 1 to kCustomMediaTypeCount.
constexpr std::string_view CustomMediaName(std::uint32_t n) {
    // n must lie between 1 and kCustomMediaTypeCount, since it indexes n - 1.
    return {kCustomMediaNames.text[n - 1], kCustomMediaNames.length[n - 1]};
}

// ---- MediaTypeBitTable ---------------------------------------------------

constexpr std::array<CodeNameRow, 26> kMediaTypeBitRows = {{
    {1u << 0, "plain"},
    {1u << 1, "recycled"},
    {1u << 2, "special"},
    {1u << 3, "color"},
    {1u << 4, "letterhead"},
    {1u << 5, "preprinted"},
    {1u << 6, "prepunched"},
    {1u << 7, "labels"},
    {1u << 8, "bond"},
    {1u << 9, "cardstock"},
    {1u << 10, "tabstock"},
    {1u << 11, "transparency"},
    {1u << 12, "thick"},
    {1u << 13, "plainduplexbackside"},
    {1u << 14, "thickduplexbackside"},
    {1u << 15, "thin"},
    {1u << 16, "glossy"},
    {1u << 17, "translucent"},
    {1u << 18, "used"},
    {1u << 19, "color1"},
    {1u << 20, "color2"},
    {1u << 21, "postcard"},
    {1u << 22, "postcardduplexbackside"},
    {1u << 23, kMediaTypeInBitmapMarker},
    {1u << 24, kCustomMediaTypeInBitmapMarker},
    {0xFFFFFFFFu, ""},
}};

// ---- MediaTypeBitmapTable ------------------------------------------------

constexpr std::array<BitmapNameRow, 52> kMediaTypeBitmapRows = {{
    {0, 1, "white"},
    {0, 2, "yellow"},
    {0, 4, "green"},
    {0, 8, "blue"},
    {0, 16, "puple"},
    {0, 32, "ivory"},
    {0, 64, "orange"},
    {0, 128, "pink"},
    {1, 1, "red"},
    {1, 2, "gray"},
    {1, 4, "thick2"},
    {1, 8, "film"},
    {1, 16, "envelope"},
    {1, 32, "inkjetpostcard"},
    {1, 64, "hgplain"},
    {1, 128, "thick3"},
    {2, 1, "special2"},
    {2, 2, "special3"},
    {2, 4, "middlethick"},
    {2, 8, "special4"},
    {2, 16, "coated"},
    {2, 32, "thick2duplexbackside"},
    {2, 64, "thick3duplexbackside"},
    {2, 128, "plain"},
    {3, 1, "plain2"},
    {3, 2, "coated2"},
    {3, 4, "coated3"},
    {3, 8, "special5"},
    {3, 16, "special6"},
    {3, 64, "glossy"},
    {3, 128, "glossycoated"},
    {4, 1, "thickglossycoated"},
    {4, 2, "matcoated"},
    {4, 4, "thickmatcoated"},
    {4, 8, "waterproof"},
    {4, 16, "thick4"},
    {4, 32, "thick4duplexbackside"},
    {4, 64, "plainandrecycled"},
    {5, 2, "inkjetplain"},
    {5, 4, "monochrometranslucent"},
    {5, 8, "colortranslucent"},
    {5, 16, "matfilm"},
    {5, 32, "cadcoated"},
    {5, 64, "semiglossy"},
    {6, 1, "texture"},
    {6, 2, "magnet"},
    {6, 4, "metallicpearl"},
    {6, 8, "clearfile"},
    {6, 16, "synthetic"},
    {6, 32, "ncr"},
    {6, 64, "black"},
    {0, 0, ""},
}};

// True when the first count rows have a name and the rest have none: the
// tables are written out whole, with only their final rows unnamed.
template <typename Row, std::size_t N>
constexpr bool NamedUpTo(const std::array<Row, N>& rows, std::size_t count) {
    // Checks every row, the unnamed ones too: a named row after the unnamed end, or an unnamed row
    // before it, fails.
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].name.empty() != (i >= count)) return false;
    }
    return true;
}
// 25 named rows, bits 0 to 24, then the end row; a row added without moving the end row stops the
// build here.
static_assert(NamedUpTo(kMediaTypeBitRows, 25));
// 51 named rows, then the end row that LookupBitmapName stops on.
static_assert(NamedUpTo(kMediaTypeBitmapRows, 51));

// ---- CustomMediaBitmapTable ----------------------------------------------

constexpr std::array<BitmapNameRow, kCustomMediaTypeCount + 1> MakeCustomMediaBitmapRows() {
    // Eight custom types share a byte, one bit each.
    std::array<BitmapNameRow, kCustomMediaTypeCount + 1> rows{};
    for (std::uint32_t n = 1; n <= kCustomMediaTypeCount; ++n) {
        // For n = 10: byte 9 / 8 = 1, bit value 1 << (9 % 8) = 2. For n = 200: byte 24, value 128,
        // so the custom bitmap uses its first 25 bytes.
        rows[n - 1] = {static_cast<std::uint8_t>((n - 1) / 8),
                       static_cast<std::uint8_t>(1u << ((n - 1) % 8)), CustomMediaName(n)};
    }
    // The end row, unnamed, so that the bitmap scan stops here.
    rows[kCustomMediaTypeCount] = {0, 0, ""};
    return rows;
}

constexpr auto kCustomMediaBitmapRows = MakeCustomMediaBitmapRows();

// ---- MediaTypeCodeTable --------------------------------------------------

constexpr std::array<CodeNameRow, 70> kNamedMediaCodeRows = {{
    {1, "plain"},
    {2, "recycled"},
    {5, "special"},
    {9, "color"},
    {10, "letterhead"},
    {11, "preprinted"},
    {12, "prepunched"},
    {13, "labels"},
    {14, "bond"},
    {15, "cardstock"},
    {16, "tabstock"},
    {8, "tabstock"},
    {3, "transparency"},
    {6, "thick"},
    {18, "plainduplexbackside"},
    {19, "thickduplexbackside"},
    {20, "thin"},
    {21, "glossy"},
    {4, "translucent"},
    {35, "used"},
    {22, "color1"},
    {23, "color2"},
    {24, "postcard"},
    {25, "postcardduplexbackside"},
    {26, "yellow"},
    {27, "green"},
    {28, "blue"},
    {29, "purple"},
    {30, "ivory"},
    {31, "orange"},
    {32, "pink"},
    {33, "red"},
    {34, "gray"},
    {17, "thick2"},
    {7, "film"},
    {36, "envelope"},
    {37, "inkjetpostcard"},
    {38, "hgplain"},
    {39, "thick3"},
    {40, "special2"},
    {41, "special3"},
    {42, "middlethick"},
    {48, "special4"},
    {43, "coated"},
    {44, "thick2duplexbackside"},
    {45, "thick3duplexbackside"},
    {46, "plain2"},
    {49, "special5"},
    {50, "special6"},
    {52, "glossycoated"},
    {53, "thickglossycoated"},
    {54, "matcoated"},
    {55, "thickmatcoated"},
    {56, "waterproof"},
    {57, "thick4"},
    {58, "thick4duplexbackside"},
    {59, "plainandrecycled"},
    {65, "semiglossy"},
    {60, "inkjetplain"},
    {61, "monochrometranslucent"},
    {62, "colortranslucent"},
    {63, "matfilm"},
    {64, "cadcoated"},
    {66, "texture"},
    {67, "magnet"},
    {68, "metallicpearl"},
    {69, "clearfile"},
    {70, "synthetic"},
    {71, "black"},
    {72, "ncr"},
}};

// All 70 rows are named and there is no end row: the custom rows follow them directly in the
// combined table.
static_assert(NamedUpTo(kNamedMediaCodeRows, 70));

// The bidi code of "+custom1"; "+custom<n>" is this code plus n - 1.
constexpr std::uint32_t kFirstCustomMediaCode = 100;

constexpr std::array<CodeNameRow, kNamedMediaCodeRows.size() + kCustomMediaTypeCount>
MakeMediaTypeCodeRows() {
    // Named rows first, in their written order, then the 200 custom rows; the size is fixed by the
    // two counts.
    std::array<CodeNameRow, kNamedMediaCodeRows.size() + kCustomMediaTypeCount> rows{};
    std::size_t at = 0;
    for (const CodeNameRow& row : kNamedMediaCodeRows) rows[at++] = row;
    for (std::uint32_t n = 1; n <= kCustomMediaTypeCount; ++n) {
        // For n = 1 the code is 100; for n = 200 it is 299.
        rows[at++] = {kFirstCustomMediaCode + n - 1, CustomMediaName(n)};
    }
    return rows;
}

constexpr auto kMediaTypeCodeRows = MakeMediaTypeCodeRows();

}  // namespace

// Each span covers the whole array, the unnamed end row included.
std::span<const CodeNameRow> MediaTypeBitTable() { return kMediaTypeBitRows; }
std::span<const BitmapNameRow> MediaTypeBitmapTable() { return kMediaTypeBitmapRows; }
std::span<const BitmapNameRow> CustomMediaBitmapTable() { return kCustomMediaBitmapRows; }
std::span<const CodeNameRow> MediaTypeCodeTable() { return kMediaTypeCodeRows; }

std::string_view LookupMediaBitName(std::uint32_t bitWord) {
    return LookupCodeName(kMediaTypeBitRows, bitWord);
}

std::string_view LookupBitmapName(std::span<const std::uint8_t> bitmap,
                                  std::span<const BitmapNameRow> table) {
    // Bytes past kDeviceBitmapSize are never read.
    const std::size_t byteCount = std::min(bitmap.size(), kDeviceBitmapSize);
    for (std::size_t i = 0; i < byteCount; ++i) {
        const std::uint8_t value = bitmap[i];
        // A zero byte has no bit set, so it cannot name a media type.
        if (value == 0) continue;
        // Each nonzero byte scans the table afresh, so the lowest byte position decides, not the
        // table's row order. A bitmap with byte 0 = 2 and byte 1 = 1 gives "yellow", since byte 0
        // is met first.
        for (const BitmapNameRow& row : table) {
            if (row.name.empty()) break;  // the final row ends the table
            if (row.byteIndex == i && row.bitValue == value) return row.name;
        }
    }
    // An empty view when no byte matched, even if the bitmap has bits set.
    return {};
}

std::string_view LookupMediaTypeByBitsNoCustom(std::uint32_t bitWord,
                                               std::span<const std::uint8_t> bitmap1) {
    const std::string_view name = LookupMediaBitName(bitWord);
    // Only the exact marker word reaches the first bitmap; a bitmap scan that finds nothing
    // returns empty, not the marker.
    if (name == kMediaTypeInBitmapMarker) return LookupBitmapName(bitmap1, kMediaTypeBitmapRows);
    return name;
}

std::string_view LookupMediaTypeByBits(std::uint32_t bitWord, std::span<const std::uint8_t> bitmap1,
                                       std::span<const std::uint8_t> bitmap2) {
    const std::string_view name = LookupMediaTypeByBitsNoCustom(bitWord, bitmap1);
    // The first bitmap's table holds no marker name, so this branch is reached only for the word 1
    // << 24 itself.
    if (name == kCustomMediaTypeInBitmapMarker) {
        return LookupBitmapName(bitmap2, kCustomMediaBitmapRows);
    }
    return name;
}

std::string_view LookupMediaTypeByCode(std::uint32_t code) {
    return LookupCodeName(kMediaTypeCodeRows, code);
}

}  // namespace capsdb::device
