// Gives arbitrary UTF-16 text to the display-language feature as the host's
// language list and checks what it makes of it: "system" first, then the
// non-empty pieces ascending, none of them holding a comma.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capsdb/custom/built_in_features.h"
#include "capsdb/host/host_services.h"

namespace {

using namespace capsdb;

const char16_t* ListText(void* context, const char16_t*) {
    return static_cast<const std::u16string*>(context)->c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0) break;  // the host's text ends at its terminator
        text += unit;
    }
    HostServiceTable table{};
    table.context = &text;
    table.listText = &ListText;
    const HostServices services(&table, u"fuzz", ValueAccessFunctions{});
    auto item = CreateDisplayLanguageFeature(&services, u"Model");
    if (!item) std::abort();
    const auto entries = item->GetEntries();
    if (entries.empty() || entries.front()->GetName() != u"system") std::abort();
    if (entries.size() > text.size() / 2 + 2) std::abort();
    if (entries.size() > kMaxDisplayLanguages + 1) std::abort();
    for (std::size_t i = 1; i < entries.size(); ++i) {
        const std::u16string& name = entries[i]->GetName();
        if (name.empty() || name.find(u',') != std::u16string::npos) std::abort();
        if (i > 1 && name < entries[i - 1]->GetName()) std::abort();
    }
    if (item->GetCurrentValue() != u"system") std::abort();
    return 0;
}
