/*
 * Builds the constant paper tables at compile time and runs the two lookups over them. Each listed
 * paper becomes one or two size rows in tenths of a millimetre, so a sheet is found in either
 * orientation. Rolls keep kRollPaperLength as their length and match on width alone.
 * LookupPaperSize walks the size rows in order and answers the first match, so row order decides
 * between papers whose sizes lie within 1 mm of each other. LookupPaperByCode walks the code rows
 * and answers the first row with the code, and nothing is kept between calls.
 */
#include "capsdb/device/paper_tables.h"

#include <array>
#include <cstddef>

namespace capsdb::device {
namespace {

// ---- PaperSizeTable ------------------------------------------------------

// How a listed paper becomes rows: a pair (as listed, then with the sizes
// exchanged) or a single row as listed.
enum class Rows { kPair, kSingle };

// One source entry: the name, the width and length in tenths of a millimetre as the size rows take
// them, and whether an exchanged row follows.
struct ListedPaper {
    std::string_view name;
    std::int32_t width;
    std::int32_t length;
    Rows rows;
};

// Short aliases keep each line of the list below to one paper.
constexpr std::int32_t kRoll = kRollPaperLength;
constexpr Rows kPair = Rows::kPair;
constexpr Rows kSingle = Rows::kSingle;

// The list order is the order of the size rows and so of the size lookup's search. The array
// length is fixed at 93, so a missing initializer would leave a value-initialized entry with an
// empty name at the end; the assert on the last name catches that.
constexpr std::array<ListedPaper, 93> kListedPapers = {{
    {"12x18", 3048, 4572, kPair},
    {"11x17", 2794, 4318, kPair},
    {"legal", 2159, 3556, kPair},
    {"letter", 2159, 2794, kPair},
    {"executive", 1841, 2667, kPair},
    {"5.5x8.5", 1397, 2159, kPair},
    {"a0", 8410, 11890, kPair},
    {"a1", 5940, 8410, kPair},
    {"a2", 5940, 4200, kPair},
    {"a3", 2970, 4200, kPair},
    {"a4", 2100, 2970, kPair},
    {"a5", 1485, 2100, kPair},
    {"a6", 1050, 1485, kPair},
    {"b1", 7280, 10300, kPair},
    {"b2", 5150, 7280, kPair},
    {"b3", 3640, 5150, kPair},
    {"b4jis", 2570, 3640, kPair},
    {"b5jis", 1820, 2570, kPair},
    {"b6", 1285, 1820, kPair},
    {"8x13", 2032, 3302, kPair},
    {"8.25x13", 2096, 3302, kPair},
    {"8.5x13", 2159, 3302, kPair},
    {"8.5x13.4", 2159, 3404, kPair},
    {"com10env", 1048, 2413, kPair},
    {"monarchenv", 984, 1905, kPair},
    {"dlenv", 1100, 2200, kPair},
    {"c6env", 1140, 1620, kPair},
    {"c5env", 1620, 2290, kPair},
    {"8k", 2670, 3900, kPair},
    {"16k", 1950, 2670, kPair},
    {"postcard", 1000, 1480, kPair},
    {"doublepostcard", 1480, 2000, kPair},
    {"postcardstandard", 1067, 1397, kPair},
    {"chou3jenv", 1200, 2350, kPair},
    {"youchou3jenv", 2350, 1200, kSingle},
    {"chou4jenv", 900, 2050, kPair},
    {"you4jenv", 2350, 1050, kPair},
    {"kaku1jenv", 3820, 2700, kPair},
    {"kaku2jenv", 2400, 3320, kPair},
    {"governmentlg", 2096, 3556, kPair},
    {"engquatro", 2032, 2540, kPair},
    {"glt", 2032, 2667, kPair},
    {"bd", 2100, 1820, kPair},
    {"lineslider1", 1700, 2100, kPair},
    {"lineslider2", 2100, 3400, kPair},
    {"11x14", 2794, 3556, kPair},
    {"13x19.2", 3302, 4876, kPair},
    {"13x19", 3302, 4826, kPair},
    {"12.6x19.2", 3200, 4876, kPair},
    {"12.6x18.5", 3200, 4699, kPair},
    {"13x18", 3302, 4572, kPair},
    {"17x22", 4318, 5588, kPair},
    {"sra3", 3200, 4500, kPair},
    {"sra4", 2250, 3200, kPair},
    {"kiku4", 3180, 4690, kPair},
    {"226x310mm", 2260, 3100, kPair},
    {"310x432mm", 3100, 4320, kPair},
    {"329x483mm", 3290, 4830, kPair},
    {"18x24", 4572, 6096, kPair},
    {"21x30", 5334, 7620, kPair},
    {"22x34", 5588, 8636, kPair},
    {"24x36", 6096, 9144, kPair},
    {"30x42", 7620, 10668, kPair},
    {"34x44", 8636, 11176, kPair},
    {"36x48", 9144, 12192, kPair},
    {"11x15", 2794, 3810, kPair},
    {"10x14", 2540, 3556, kPair},
    {"10x15", 2540, 3810, kPair},
    {"15x20", 3810, 5080, kPair},
    {"8.5x12", 2159, 3048, kPair},
    {"9x12", 2286, 3048, kPair},
    {"a0roll", 8410, kRoll, kSingle},
    {"a1roll", 5940, kRoll, kSingle},
    {"a2roll", 4200, kRoll, kSingle},
    {"a3roll", 2970, kRoll, kSingle},
    {"a4roll", 2100, kRoll, kSingle},
    {"b1roll", 7280, kRoll, kSingle},
    {"b2roll", 5150, kRoll, kSingle},
    {"b3roll", 3640, kRoll, kSingle},
    {"b4jisroll", 2570, kRoll, kSingle},
    {"8.5roll", 2159, kRoll, kSingle},
    {"9roll", 2286, kRoll, kSingle},
    {"11roll", 2794, kRoll, kSingle},
    {"12roll", 3048, kRoll, kSingle},
    {"14roll", 3556, kRoll, kSingle},
    {"15roll", 3810, kRoll, kSingle},
    {"17roll", 4318, kRoll, kSingle},
    {"18roll", 4572, kRoll, kSingle},
    {"22roll", 5588, kRoll, kSingle},
    {"24roll", 6096, kRoll, kSingle},
    {"30roll", 7620, kRoll, kSingle},
    {"34roll", 8636, kRoll, kSingle},
    {"36roll", 9144, kRoll, kSingle},
}};

// Counts two rows for each kPair paper and one for each kSingle: 70 pairs and 23 singles (one
// envelope and 22 rolls) give 2 × 70 + 23 = 163.
constexpr std::size_t CountPaperSizeRows() {
    std::size_t count = 0;
    for (const ListedPaper& paper : kListedPapers) count += paper.rows == kPair ? 2 : 1;
    return count;
}

// Writes each paper's row as listed and, for a pair, the exchanged row directly after it. For
// example, "a4" gives {2100, 2970} then {2970, 2100}. The index ends at exactly the counted size,
// so no slot stays empty.
constexpr std::array<PaperSizeRow, CountPaperSizeRows()> MakePaperSizeRows() {
    std::array<PaperSizeRow, CountPaperSizeRows()> rows{};
    std::size_t at = 0;
    for (const ListedPaper& paper : kListedPapers) {
        rows[at++] = {paper.width, paper.length, paper.name};
        if (paper.rows == kPair) rows[at++] = {paper.length, paper.width, paper.name};
    }
    return rows;
}

// Evaluated as a constant expression, so the table is fixed at compile time and any write past the
// end would fail to compile.
constexpr auto kPaperSizeRows = MakePaperSizeRows();
// Ties the derived size to the row count the header documents.
static_assert(kPaperSizeRows.size() == 163);
static_assert(kListedPapers.back().name == "36roll", "every listed paper is written out");

// ---- PaperCodeTable ------------------------------------------------------

constexpr std::string_view kLef = kFeedLongEdgeFirst;
constexpr std::string_view kSef = kFeedShortEdgeFirst;

// Searched in order, and the first row with a code wins. Code 2 is the only row with an empty feed
// direction.
constexpr std::array<PaperCodeRow, 145> kPaperCodeRows = {{
    {76, "12x18", kLef},
    {69, "12x18", kSef},
    {57, "11x17", kLef},
    {58, "11x17", kSef},
    {20, "legal", kLef},
    {21, "legal", kSef},
    {22, "letter", kLef},
    {23, "letter", kSef},
    {24, "executive", kLef},
    {25, "executive", kSef},
    {26, "5.5x8.5", kLef},
    {27, "5.5x8.5", kSef},
    {90, "a0", kSef},
    {88, "a1", kLef},
    {91, "a1", kSef},
    {86, "a2", kLef},
    {72, "a2", kSef},
    {4, "a3", kLef},
    {5, "a3", kSef},
    {8, "a4", kLef},
    {9, "a4", kSef},
    {12, "a5", kLef},
    {13, "a5", kSef},
    {16, "a6", kLef},
    {17, "a6", kSef},
    {92, "b1", kSef},
    {89, "b2", kLef},
    {93, "b2", kSef},
    {87, "b3", kLef},
    {73, "b3", kSef},
    {6, "b4jis", kLef},
    {7, "b4jis", kSef},
    {10, "b5jis", kLef},
    {11, "b5jis", kSef},
    {14, "b6", kLef},
    {15, "b6", kSef},
    {59, "8x13", kLef},
    {60, "8x13", kSef},
    {153, "8.25x13", kLef},
    {28, "8.25x13", kSef},
    {61, "8.5x13", kLef},
    {62, "8.5x13", kSef},
    {159, "8.5x13.4", kLef},
    {158, "8.5x13.4", kSef},
    {79, "com10env", kLef},
    {53, "com10env", kSef},
    {80, "monarchenv", kLef},
    {52, "monarchenv", kSef},
    {83, "dlenv", kLef},
    {32, "dlenv", kSef},
    {82, "c6env", kLef},
    {33, "c6env", kSef},
    {81, "c5env", kLef},
    {31, "c5env", kSef},
    {63, "8k", kLef},
    {64, "8k", kSef},
    {65, "16k", kLef},
    {66, "16k", kSef},
    {78, "postcard", kLef},
    {34, "postcard", kSef},
    {71, "doublepostcard", kLef},
    {70, "doublepostcard", kSef},
    {157, "postcardstandard", kSef},
    {100, "chou3jenv", kSef},
    {161, "chou3jenv", kLef},
    {101, "chou4jenv", kSef},
    {162, "chou4jenv", kLef},
    {154, "you4jenv", kLef},
    {102, "you4jenv", kSef},
    {117, "youchou3jenv", kLef},
    {133, "youchou3jenv", kSef},
    {114, "kaku1jenv", kSef},
    {115, "kaku2jenv", kSef},
    {85, "governmentlg", kLef},
    {84, "governmentlg", kSef},
    {140, "engquatro", kLef},
    {129, "engquatro", kSef},
    {141, "glt", kLef},
    {142, "glt", kSef},
    {143, "bd", kLef},
    {144, "bd", kSef},
    {145, "lineslider1", kLef},
    {146, "lineslider1", kSef},
    {147, "lineslider2", kLef},
    {148, "lineslider2", kSef},
    {120, "11x14", kSef},
    {124, "13x19.2", kSef},
    {125, "13x19", kSef},
    {122, "12.6x19.2", kSef},
    {121, "12.6x18.5", kSef},
    {123, "13x18", kSef},
    {74, "17x22", kLef},
    {75, "17x22", kSef},
    {130, "sra3", kSef},
    {132, "sra4", kLef},
    {131, "sra4", kSef},
    {155, "kiku4", kSef},
    {127, "226x310mm", kLef},
    {126, "226x310mm", kSef},
    {128, "310x432mm", kSef},
    {156, "329x483mm", kSef},
    {105, "18x24", kLef},
    {104, "18x24", kSef},
    {119, "21x30", kLef},
    {107, "22x34", kLef},
    {106, "22x34", kSef},
    {109, "24x36", kLef},
    {108, "24x36", kSef},
    {110, "30x42", kSef},
    {111, "34x44", kSef},
    {112, "36x48", kSef},
    {134, "11x15", kSef},
    {135, "11x15", kLef},
    {136, "10x14", kSef},
    {137, "10x14", kLef},
    {150, "10x15", kSef},
    {149, "10x15", kLef},
    {160, "15x20", kSef},
    {152, "8.5x12", kSef},
    {151, "8.5x12", kLef},
    {103, "9x12", kSef},
    {116, "9x12", kLef},
    {257, "a0roll", kSef},
    {258, "a1roll", kSef},
    {259, "a2roll", kSef},
    {260, "a3roll", kSef},
    {261, "a4roll", kSef},
    {270, "b1roll", kSef},
    {271, "b2roll", kSef},
    {272, "b3roll", kSef},
    {273, "b4jisroll", kSef},
    {274, "8.5roll", kSef},
    {275, "9roll", kSef},
    {276, "11roll", kSef},
    {277, "12roll", kSef},
    {285, "14roll", kSef},
    {286, "15roll", kSef},
    {278, "17roll", kSef},
    {279, "18roll", kSef},
    {280, "22roll", kSef},
    {281, "24roll", kSef},
    {282, "30roll", kSef},
    {283, "34roll", kSef},
    {284, "36roll", kSef},
    {2, kCustomPaperSizeName, ""},
}};

// The array length is fixed at 145, so too few initializers would leave value-initialized rows
// with empty names; this check fails compilation on any such row.
constexpr bool EveryPaperNamed() {
    for (const PaperCodeRow& row : kPaperCodeRows) {
        if (row.paperName.empty()) return false;
    }
    return true;
}
static_assert(EveryPaperNamed(), "every code row is written out");

// True when ten times the reported size (whole millimetres) lies strictly
// within 1 mm of the row's size (tenths). The product is taken in 64 bits.
constexpr bool WithinOneMillimetre(std::int32_t rowTenths, std::uint32_t reportedMillimetres) {
    // Worked example: a reported 210 mm gives 2100 tenths, which matches rows from 2091 to 2109
    // but not 2090 or 2110, since both bounds are strict. 0xFFFFFFFF times 10 still fits in 64
    // bits, so it lies far beyond every row.
    const std::int64_t tenths = std::int64_t{reportedMillimetres} * 10;
    return std::int64_t{rowTenths} - 10 < tenths && tenths < std::int64_t{rowTenths} + 10;
}

}  // namespace

// Both spans view the static tables, so they stay valid for the whole program.
std::span<const PaperSizeRow> PaperSizeTable() { return kPaperSizeRows; }
std::span<const PaperCodeRow> PaperCodeTable() { return kPaperCodeRows; }

PaperNameAndFeed LookupPaperSize(std::uint32_t flags, std::uint32_t length, std::uint32_t width) {
    // The custom flag is tested before any size, so it wins even when real sizes or kRollOrNoSize
    // are given.
    if ((flags & kCustomPaperSizeFlag) != 0) return {kCustomPaperSizeName, ""};
    // With both sizes absent there is no paper, and the answer is two empty views.
    if (length == kRollOrNoSize && width == kRollOrNoSize) return {};
    // A roll: only rows whose length is kRollPaperLength are compared, by width, and the first
    // within 1 mm wins. For example, width 297 matches "a3roll" (2970), with "sef".
    if (length == kRollOrNoSize) {
        for (const PaperSizeRow& row : kPaperSizeRows) {
            if (row.length == kRollPaperLength && WithinOneMillimetre(row.width, width)) {
                return {row.name, kFeedShortEdgeFirst};
            }
        }
        return {};
    }
    // A cut sheet: each non-roll row is tried in table order. Length 297 and width 210 match the
    // first "a4" row {2100, 2970} and answer "sef". Length 210 and width 297 match its exchanged
    // row and answer "lef".
    for (const PaperSizeRow& row : kPaperSizeRows) {
        // A roll has no length, so it never matches a cut sheet.
        if (row.length == kRollPaperLength) continue;
        if (WithinOneMillimetre(row.length, length) && WithinOneMillimetre(row.width, width)) {
            // The direction comes from the reported sizes, not from the row: when the length along
            // the feed is longer, the short edge leads.
            return {row.name, length > width ? kFeedShortEdgeFirst : kFeedLongEdgeFirst};
        }
    }
    return {};
}

// A linear search in table order; an unknown code answers two empty views. Code 2 answers the same
// as the custom flag does in LookupPaperSize.
PaperNameAndFeed LookupPaperByCode(std::uint32_t code) {
    for (const PaperCodeRow& row : kPaperCodeRows) {
        if (row.code == code) return {row.paperName, row.feedDirection};
    }
    return {};
}

}  // namespace capsdb::device
