// Walks arbitrary device-management records with the record readers, and
// with the queries of the printer-name path over a library that hands them
// out for every call (so through the device-code tables too): every
// number and count comes from the input, every pointer is either null or
// points at a block of the size the library's layout gives, and a list array
// holds no more than the 1024 elements a reader may look at, whatever its
// count says. Nothing may read outside those blocks or allocate by a count.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "capsdb/device/device_info_records.h"
#include "capsdb/device/device_record_calls.h"
#include "capsdb/device/qdx_device_info.h"
#include "tests/support/device_record_builder.h"

namespace {

using capsdb::test::DeviceRecordBuilder;
namespace device = capsdb::device;

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t Word() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
        return value;
    }
    void Fill(std::uint8_t* block, std::size_t size) {
        const std::size_t n = std::min(size, size_ - pos_);
        std::memcpy(block, data_ + pos_, n);
        pos_ += n;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A block of size bytes from the input with the pointer fields at
// textOffsets set to a short text or null, and those at bitmapOffsets to a
// 256-byte bitmap or null (a library's bitmap fields always point to a whole
// bitmap).
std::uint8_t* Element(DeviceRecordBuilder& builder, Input& in, std::size_t size,
                      std::initializer_list<std::size_t> textOffsets,
                      std::initializer_list<std::size_t> bitmapOffsets = {}) {
    std::uint8_t* block = builder.Block(size);
    in.Fill(block, size);
    for (const std::size_t offset : textOffsets) {
        const void* pointer = nullptr;
        if (in.Byte() % 3 != 0)
            pointer = builder.Text(std::string(in.Byte() % 16, static_cast<char>(in.Byte())));
        DeviceRecordBuilder::Put(block, offset, pointer);
    }
    for (const std::size_t offset : bitmapOffsets) {
        std::uint8_t* bitmap = nullptr;
        if (in.Byte() % 3 != 0) {
            bitmap = builder.Block(device::kDeviceRecordBitmapSize);
            in.Fill(bitmap, device::kDeviceRecordBitmapSize);
        }
        DeviceRecordBuilder::Put(block, offset, static_cast<const void*>(bitmap));
    }
    return block;
}

// A list (count at countOffset) of elements made by make, or null.
template <typename Make>
const void* List(DeviceRecordBuilder& builder, Input& in, std::size_t countOffset, Make make) {
    if (in.Byte() % 4 == 0) return nullptr;
    const std::uint32_t count = in.Word();
    const std::uint32_t held = std::min<std::uint32_t>(
        std::min(count, device::kMaxDeviceRecordCount), in.Byte() % 8 == 0 ? 1024 : 12);
    std::vector<const void*> elements;
    for (std::uint32_t i = 0; i < held; ++i) {
        elements.push_back(in.Byte() % 5 == 0 ? nullptr : make());
    }
    // The library's count stands whenever the array holds every element a
    // reader may look at (all of them, or the capped 1024).
    const bool whole = held == std::min(count, device::kMaxDeviceRecordCount);
    return builder.List(elements, countOffset, whole ? count : held);
}

// A library that accepts every call and hands out the same two records.
class RecordSource final : public device::DeviceRecordCalls {
public:
    RecordSource(void* info, void* functions) : info_(info), functions_(functions) {}
    std::uint32_t GetCategory(std::uint32_t, std::uint32_t*) override { return 0; }
    std::uint32_t GetInfo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                          void** record) override {
        *record = info_;
        return 0;
    }
    void FreeInfo(void*, std::uint32_t) override {}
    std::uint32_t GetFunctionCategory(std::uint32_t, std::uint32_t*) override { return 0; }
    std::uint32_t GetFunctionInfo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  void** record) override {
        *record = functions_;
        return 0;
    }
    void FreeFunctionInfo(void*, std::uint32_t) override {}

private:
    void* info_;
    void* functions_;
};

void WalkPrinterNameQueries(void* record, void* functions) {
    RecordSource source(record, functions);
    std::vector<device::DeviceTrayEntry> trays;
    (void)device::QueryTrays(source, device::kPrinterNameTrayLayout, &trays);
    (void)device::QueryTrays(source, device::kCommTrayLayout, &trays);
    std::vector<std::uint32_t> codes;
    (void)device::QueryOptionCodes(source, device::kCategoryOptionCodes, device::kOptionCodesOffset,
                                   &codes);
    (void)device::QueryEnabledNames(source);
    (void)device::QueryFunctionFlag(source);
    std::u16string text;
    (void)device::QueryMemoryRecordSize(source, &text);
    std::uint32_t status = 0;
    (void)device::QueryModelText(source, &status);
    (void)device::QueryColorType(source, &status);
    (void)device::QueryPostScriptType(source, &text);
    (void)device::QueryPclXl(source, &status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    DeviceRecordBuilder builder;
    auto* record = builder.Block(0x68);
    in.Fill(record, 0x68);
    auto texts = [&](std::size_t size, std::size_t at) {
        return [&builder, &in, size, at] { return Element(builder, in, size, {at}); };
    };
    const auto plain = [&] { return Element(builder, in, 8, {}); };
    auto* functions = builder.Block(0x60);
    in.Fill(functions, 0x60);
    const auto block = [&](std::size_t size) {
        return static_cast<const void*>(in.Byte() % 4 == 0 ? nullptr
                                                           : Element(builder, in, size, {}));
    };
    DeviceRecordBuilder::Put(record, 0x00,
                             static_cast<const void*>(Element(builder, in, 0x18, {0})));
    DeviceRecordBuilder::Put(record, 0x08, List(builder, in, 0, [&] {
                                 return Element(builder, in, 0x80, {0x00}, {0x60, 0x68, 0x70});
                             }));
    DeviceRecordBuilder::Put(record, 0x30, List(builder, in, 0, plain));
    DeviceRecordBuilder::Put(record, 0x38, List(builder, in, 0, plain));
    DeviceRecordBuilder::Put(record, 0x40, block(4));
    DeviceRecordBuilder::Put(record, 0x58, List(builder, in, 0x10, texts(0x18, 0)));
    DeviceRecordBuilder::Put(record, 0x60, block(0x10));
    DeviceRecordBuilder::Put(functions, 0x10, List(builder, in, 0, texts(0x18, 0x10)));
    DeviceRecordBuilder::Put(functions, 0x40, List(builder, in, 0, texts(0x20, 0x18)));
    DeviceRecordBuilder::Put(functions, 0x48, block(0x10));
    DeviceRecordBuilder::Put(functions, 0x50, block(0x0C));
    DeviceRecordBuilder::Put(functions, 0x58, List(builder, in, 0, plain));
    const void* mediaList = List(builder, in, 0, [&] {
        return Element(builder, in, 0x30, {0x00}, {0x20, 0x28});
    });

    // A tray element is 0x80 bytes, enough for both layouts.
    (void)device::ReadTrayRecords(record, device::kCommTrayLayout);
    (void)device::ReadTrayRecords(record, device::kPrinterNameTrayLayout);
    (void)device::ReadOptionCodes(record, device::kOptionCodesOffset);
    (void)device::ReadOptionCodes(record, device::kGenericModelOptionCodesOffset);
    std::uint64_t bytes = 0;
    (void)device::ReadMemoryBytes(record, true, bytes);
    (void)device::ReadMemoryBytes(record, false, bytes);
    (void)device::MemoryMegabytes(bytes);
    std::string model;
    (void)device::ReadModelText(record, model);
    std::uint32_t count = 0;
    (void)device::ReadColorantCount(record, count);
    (void)device::ReadInterpreterDescriptions(functions);
    std::string four[4];
    bool present[4] = {};
    (void)device::ReadFourTexts(functions, four, present);
    (void)device::ReadFunctionFlagValue(functions, count);
    device::CopyControlCodes copy;
    (void)device::ReadCopyControlCodes(functions, copy);
    (void)device::ReadGenericFunctionCodes(functions);
    (void)device::ReadMediaTypeElements(mediaList);
    (void)device::ReadEnabledFlagNames(nullptr);
    WalkPrinterNameQueries(record, functions);
    return 0;
}
