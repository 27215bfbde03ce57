// Reads a model list and a spec filter from arbitrary bytes. The first byte
// chooses how the rest is used: as packed bytes directly (exercising the
// unpacking), or as raw list bytes that are packed first (exercising the
// field readers behind a valid stream).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "capsdb/common/binary_archive.h"
#include "capsdb/psd/model_list.h"
#include "capsdb/psd/inner_data_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool packRaw = (data[0] & 1) != 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if (packRaw) {
        std::vector<std::uint8_t> packed;
        if (bytes.empty() ||
            !capsdb::PackBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &packed)) {
            return 0;
        }
        bytes = std::move(packed);
    }

    const auto rows = capsdb::ReadModelListRows(bytes);
    if (rows) {
        // Every row consumed at least 4 bytes of the unpacked data, except the
        // last one: a count beyond the data is never looped over.
        capsdb::BinaryArchive unpacked;
        if (!unpacked.LoadPacked(bytes)) __builtin_trap();
        if (rows->empty() || rows->size() > unpacked.Data().size() / 4 + 1) __builtin_trap();
    }

    capsdb::SpecFilterMap filter;
    if (filter.LoadPacked(bytes)) {
        std::vector<std::uint8_t> again;
        if (!filter.Serialize(again)) __builtin_trap();
        capsdb::SpecFilterMap readBack;
        if (!readBack.LoadPacked(again) || readBack.Items() != filter.Items()) __builtin_trap();
    }
    return 0;
}
