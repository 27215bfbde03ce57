// Reads arbitrary bytes as the host's custom media type text (UTF-16, four
// lines per record) and links what was read into a small model with a
// media-type item and the info item. Every record must come from the text:
// the reader never goes past it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/custom_media_types.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/model/storage_item.h"
#include "tests/support/model_builders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exactly sized copy, so that a read past the text is reported.
    std::vector<char16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    const std::u16string_view text(units.data(), units.size());

    const std::vector<capsdb::device::WideCustomMediaRecord> records =
        capsdb::device::ReadCustomMediaTypeText(text);
    std::size_t total = 0;
    for (const auto& record : records) {
        if (record.entryName.empty()) __builtin_trap();
        total +=
            record.entryName.size() + record.displayText.size() + record.baseMediaType.size() + 4;
    }
    if (total > text.size() + 1) __builtin_trap();
    if (records.size() > capsdb::device::kMaxCustomMediaTypeRecords) __builtin_trap();

    capsdb::CapsModel model;
    model.AddItem(capsdb::test::MakePickOneItem(
        &model, {.name = u"papersettings_mediatype",
                 .rawDefault = u"plain",
                 .entries = {{.name = u"plain"}, {.name = u"+custom1", .custom = true}}}));
    model.AddItem(
        std::make_unique<capsdb::StorageItem>(u"custommediatype_info", u"attribute", u""));
    capsdb::device::LinkCustomMediaTypes(&model, records);
    return 0;
}
