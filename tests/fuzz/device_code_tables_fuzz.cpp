// Device answers of any bytes: bit words, bitmaps of any length, tray display
// texts, paper sizes and custom media texts. Every lookup answers without
// reading outside what it is given, and every name it answers is one of the
// tables' own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "capsdb/device/custom_media_code_page.h"
#include "capsdb/device/device_setting_tables.h"
#include "capsdb/device/media_type_tables.h"
#include "capsdb/device/paper_tables.h"
#include "capsdb/device/tray_tables.h"

namespace {

using namespace capsdb::device;

std::uint32_t Word(std::span<const std::uint8_t> data, std::size_t at) {
    std::uint32_t word = 0;
    if (at + sizeof(word) <= data.size()) std::memcpy(&word, data.data() + at, sizeof(word));
    return word;
}

template <typename Table>
bool IsNameOf(std::string_view name, Table table) {
    return std::any_of(table.begin(), table.end(),
                       [&](const auto& row) { return row.name == name; });
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const std::uint32_t word = Word(input, 0);
    const std::uint32_t length = Word(input, 4);
    const std::uint32_t width = Word(input, 8);
    const std::span<const std::uint8_t> rest = input.subspan(std::min<std::size_t>(size, 12));

    // The rest as both bitmaps, whatever its length.
    const std::string_view media = LookupMediaTypeByBits(word, rest, rest);
    Check(media.empty() || IsNameOf(media, MediaTypeBitTable()) ||
          IsNameOf(media, MediaTypeBitmapTable()) || IsNameOf(media, CustomMediaBitmapTable()));
    LookupMediaTypeByBitsNoCustom(word, rest);
    Check(IsNameOf(LookupMediaTypeByCode(word), MediaTypeCodeTable()) ||
          LookupMediaTypeByCode(word).empty());

    const PaperNameAndFeed paper = LookupPaperSize(word, length, width);
    Check(paper.paperName.empty() == paper.feedDirection.empty() ||
          paper.paperName == kCustomPaperSizeName);
    LookupPaperByCode(word);
    LookupMemorySize(word);

    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
    for (const std::string_view key : LookupTrayKeysByName(text)) Check(!key.empty());
    for (const std::string_view key : LookupTrayKeysByCode(word)) Check(!key.empty());

    const std::int32_t index = LookupCodePageIndex(static_cast<std::int32_t>(word));
    const std::u16string decoded = DecodeWithCodePageIndex(text, index);
    Check(decoded.size() <= text.size());
    DecodeWithCodePageIndex(text, static_cast<std::int32_t>(length));
    return 0;
}
