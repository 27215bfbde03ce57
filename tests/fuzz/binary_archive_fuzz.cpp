// Unpacks arbitrary bytes and reads whatever came out as a mix of fields.
// Input that does not unpack is packed as it is and read the same way, so
// the readers see arbitrary contents even without a valid zlib stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/model/condition_text_pool.h"

namespace {

// The text of a stored string, taken the plain way: whole units, up to the
// first 0x0000 unit.
std::u16string UnitByUnitText(const std::uint8_t* bytes, std::uint32_t count) {
    std::u16string text;
    for (std::uint32_t i = 0; i + 1 < count; i += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (unit == 0) break;
        text += unit;
    }
    return text;
}

void ReadEverything(capsdb::BinaryArchive& archive, std::uint8_t pattern) {
    // A twin reads the same fields, its strings through ReadStringBytes,
    // which must agree with ReadString on the answer, position and text (and
    // the text with one read unit by unit).
    capsdb::BinaryArchive twin = archive;
    std::uint8_t byte = 0;
    std::int32_t number = 0;
    std::u16string text;
    for (unsigned step = 0; archive.Remaining() > 0; ++step) {
        const std::uint32_t before = archive.ReadPosition();
        switch ((pattern >> (2 * (step % 4))) & 3) {
            case 0:
                archive.ReadByte(byte);
                twin.ReadByte(byte);
                break;
            case 1:
                archive.ReadInt32(number);
                twin.ReadInt32(number);
                break;
            case 2:
                if (archive.HasMoreThan(4)) {
                    text.clear();
                    const bool read = archive.ReadString(text);
                    capsdb::StoredString stored;
                    if (twin.ReadStringBytes(stored.bytes, stored.count) != read) std::abort();
                    if (read && (stored.Text() != text || !stored.HoldsText(text) ||
                                 stored.IsEmptyText() != text.empty()))
                        std::abort();
                    if (read && stored.count != 0 &&
                        UnitByUnitText(stored.bytes, stored.count) != text)
                        std::abort();
                }
                break;
            default:
                // Recognising the last text read (or none) in place.
                if (archive.SkipStringEqualTo(text) != twin.SkipStringEqualTo(text)) std::abort();
                break;
        }
        if (archive.ReadPosition() > archive.ReadLimit()) std::abort();
        if (twin.ReadPosition() != archive.ReadPosition()) std::abort();
        if (archive.ReadPosition() == before && !archive.ReadByte(byte)) break;
        if (archive.ReadPosition() != twin.ReadPosition()) twin.ReadByte(byte);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte chooses the order of field kinds to read.
    const std::uint8_t pattern = data[0];
    const std::vector<std::uint8_t> input(data + 1, data + size);

    capsdb::BinaryArchive archive;
    if (archive.LoadPacked(input)) {
        if (archive.ReadLimit() != archive.Data().size()) std::abort();
        ReadEverything(archive, pattern);
    }

    if (!input.empty()) {
        std::vector<std::uint8_t> packed;
        if (!capsdb::PackBuffer(input.data(), static_cast<std::uint32_t>(input.size()), &packed))
            std::abort();
        capsdb::BinaryArchive repacked;
        if (!repacked.LoadPacked(packed) || repacked.Data() != input) std::abort();
        ReadEverything(repacked, pattern);
    }
    return 0;
}
