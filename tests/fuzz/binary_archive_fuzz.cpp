// Unpacks arbitrary bytes and reads whatever came out as a mix of fields.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte chooses the order of field kinds to read.
    const std::uint8_t pattern = data[0];
    const std::vector<std::uint8_t> packed(data + 1, data + size);

    capsdb::BinaryArchive archive;
    if (!archive.LoadPacked(packed))
        return 0;

    std::uint8_t byte = 0;
    std::int32_t number = 0;
    std::u16string text;
    for (unsigned step = 0; archive.Remaining() > 0; ++step) {
        const std::uint32_t before = archive.ReadPosition();
        switch ((pattern >> (2 * (step % 4))) & 3) {
        case 0:
            archive.ReadByte(byte);
            break;
        case 1:
            archive.ReadInt32(number);
            break;
        default:
            if (!archive.ReadString(text) && archive.ReadPosition() == before)
                archive.ReadByte(byte);
            break;
        }
        if (archive.ReadPosition() == before && !archive.ReadByte(byte))
            break;
    }
    return 0;
}
