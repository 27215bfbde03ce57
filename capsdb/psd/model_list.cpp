#include "capsdb/psd/model_list.h"

#include <algorithm>

#include "capsdb/common/binary_archive.h"

namespace capsdb {

std::int32_t ByteChecksum(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum = 0;
    for (std::uint8_t byte : bytes) sum += byte;  // unsigned: wraps around
    return static_cast<std::int32_t>(sum);
}

namespace {

// A string field: read only while more than 4 bytes remain, else empty.
std::u16string ReadTextField(BinaryArchive& archive) {
    std::u16string text;
    if (archive.HasMoreThan(4)) archive.ReadString(text);
    return text;
}

// An integer field: read only while 4 bytes remain, else 0.
std::int32_t ReadIntField(BinaryArchive& archive) {
    std::int32_t value = 0;
    archive.ReadInt32(value);
    return value;
}

}  // namespace

std::optional<std::vector<ModelListEntry>> ReadModelListRows(
    const std::vector<std::uint8_t>& packed) {
    BinaryArchive archive;
    if (!archive.LoadPacked(packed, kMaxModelListRawLength)) return std::nullopt;

    const std::uint32_t stated = static_cast<std::uint32_t>(ReadIntField(archive));
    if (stated == 0) return std::nullopt;
    // Rows beyond the ceiling are not read, as rows beyond the stated count.
    const std::uint32_t count = std::min(stated, kMaxModelListRows);

    std::vector<ModelListEntry> rows;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t rowStart = archive.ReadPosition();
        ModelListEntry row;
        row.modelId = ReadTextField(archive);
        row.psdMember = ReadTextField(archive);
        row.precompiledMember = ReadTextField(archive);
        row.releaseVersion = ReadTextField(archive);
        row.checksum = ReadIntField(archive);
        rows.push_back(std::move(row));
        // A row that consumed nothing is what every further row would be.
        if (archive.ReadPosition() == rowStart) break;
    }
    return rows;
}

}  // namespace capsdb
