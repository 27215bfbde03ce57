// Settings-file content of any bytes: the reader answers without reading
// out of bounds, and a found value never has blanks around it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capsdb/platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view content(reinterpret_cast<const char*>(data), size);
    for (const std::u16string_view key : {u"target", u"level", u"filename"}) {
        const auto value = capsdb::platform::FindProfileValue(content, u"pexa", key);
        if (value && !value->empty()) {
            const char16_t first = value->front();
            const char16_t last = value->back();
            if (first == u' ' || first == u'\t' || last == u' ' || last == u'\t') std::abort();
        }
    }
    return 0;
}
