/*
 * Maps a printer's character-set number to a small code-page index through one table, and an index
 * to a code page through a second table, then decodes a display text with that code page. The
 * lookups chain: an index from LookupCodePageIndex is the kind DecodeWithCodePageIndex expects,
 * and anything unlisted falls back to index 0 and the thread's ANSI code page.
 */
#include "capsdb/device/custom_media_code_page.h"

#include <array>

#include "capsdb/common/text_conversions.h"
#include "capsdb/platform/code_page.h"

namespace capsdb::device {
namespace {

// Keys are character-set numbers and values are code-page indices; every value here is also a key
// of kCodePageIndexPairs, so a listed character set always reaches a listed code page.
constexpr std::array<CodePagePair, 12> kCharsetIndexPairs = {{
    {2, 0},
    {2024, 1},
    {2252, 2},
    {2250, 3},
    {2253, 4},
    {2251, 5},
    {2254, 6},
    {2257, 7},
    {2025, 8},
    {2026, 9},
    {38, 13},
    {106, 33},
}};

// Index 0 maps to the thread's ANSI code page, which is also the fallback for an unlisted index,
// so index 0 and an unknown index decode alike.
constexpr std::array<CodePagePair, 12> kCodePageIndexPairs = {{
    {0, platform::kThreadAnsiCodePage},
    {1, 932},
    {2, 1252},
    {3, 1250},
    {4, 1253},
    {5, 1251},
    {6, 1254},
    {7, 1257},
    {8, 936},
    {9, 950},
    {13, 949},
    {33, platform::kUtf8CodePage},
}};
// std::array value-initializes any pairs missing from a shortened initializer, so the last pair
// would read {0, 0}; this check catches that.
static_assert(kCharsetIndexPairs.back().key == 106 && kCodePageIndexPairs.back().key == 33,
              "every pair is written out");

}  // namespace

std::span<const CodePagePair> CharsetIndexTable() { return kCharsetIndexPairs; }
std::span<const CodePagePair> CodePageIndexTable() { return kCodePageIndexPairs; }

// A linear search in which the first match wins: 106 gives 33, while an unlisted number gives 0,
// the same as the listed 2.
std::int32_t LookupCodePageIndex(std::int32_t characterSet) {
    for (const CodePagePair& pair : kCharsetIndexPairs) {
        if (pair.key == characterSet) return pair.value;
    }
    return 0;
}

std::u16string DecodeWithCodePageIndex(std::string_view text, std::int32_t codePageIndex) {
    // This stays the code page when the index is not a key of the table, for example index 10.
    std::uint32_t codePage = platform::kThreadAnsiCodePage;
    for (const CodePagePair& pair : kCodePageIndexPairs) {
        if (pair.key == codePageIndex) {
            codePage = static_cast<std::uint32_t>(pair.value);
            break;
        }
    }
    return CodePageToWide(text, codePage);
}

}  // namespace capsdb::device
