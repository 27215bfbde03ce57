// Reads arbitrary bytes as the communication library's answers: packed bidi
// texts with a claimed count, single texts in fixed buffers, and the wide
// model name turned into UTF-8. Each must stay within the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/common/text_conversions.h"
#include "capsdb/device/comm_library.h"
#include "capsdb/device/stream_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    std::int32_t count = 0;
    std::memcpy(&count, data, 4);
    // An exactly sized copy, so that a read past the answer is reported.
    const std::vector<std::uint8_t> answer(data + 4, data + size);
    const auto answerSize = static_cast<std::uint32_t>(answer.size());

    capsdb::StringList texts;
    capsdb::AppendPackedTexts(answer.data(), answerSize, count, texts);
    std::size_t total = 0;
    for (std::uint32_t i = 0; i < texts.Length(); ++i) total += texts[i].Length();
    if (texts.Length() > answerSize || total > answerSize + texts.Length()) __builtin_trap();

    capsdb::StreamString text;
    text.Assign(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()));
    if (text.Length() > answerSize + 1) __builtin_trap();

    std::u16string wide(answer.size() / 2, u'\0');
    if (!wide.empty()) std::memcpy(wide.data(), answer.data(), wide.size() * 2);
    capsdb::StreamString model(capsdb::WideToUtf8(wide));
    (void)model;
    return 0;
}
