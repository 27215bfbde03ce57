// Parses arbitrary UTF-16 text as a record list and checks that writing the
// result and reading it again is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "capsdb/common/record_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2)
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));

    const capsdb::RecordList records = capsdb::ParseRecordList(text);
    const capsdb::RecordFields single = capsdb::ParseRecord(text);
    (void)single;

    // Every record read holds at least one field, so it survives a second
    // round exactly.
    const std::u16string written = capsdb::JoinRecordList(records);
    if (capsdb::ParseRecordList(written) != records) std::abort();

    for (const std::u16string& field : single)
        if (capsdb::UnescapeRecordField(capsdb::EscapeRecordField(field)) != field) std::abort();
    return 0;
}
