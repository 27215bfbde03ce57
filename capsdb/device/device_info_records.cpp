/*
 * Reads fields at fixed byte offsets out of records the library lays out, copying each value with
 * memcpy instead of declaring the record structs. A list is a 32-bit count followed 8 bytes later
 * by a pointer to an array of element pointers. Elements caps that count, and each public reader
 * picks the offset of its list or sub-record and then its field offsets. Texts are copied into
 * owned strings. Bitmaps are 256-byte views into library memory, valid only until the record is
 * freed.
 */
#include "capsdb/device/device_info_records.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace capsdb::device {

namespace {

// The copy is made through memcpy, so the offset needs no alignment and no object of type T has to
// live at that address. value starts zeroed.
template <typename T>
T Field(const void* base, std::size_t offset) {
    T value{};
    std::memcpy(&value, static_cast<const std::uint8_t*>(base) + offset, sizeof value);
    return value;
}

const void* Pointer(const void* base, std::size_t offset) {
    return Field<const void*>(base, offset);
}

// A null text pointer reads as an empty string; otherwise the text runs up to its zero byte.
std::string Text(const void* base, std::size_t offset) {
    const char* text = Field<const char*>(base, offset);
    return text == nullptr ? std::string() : std::string(text);
}

std::span<const std::uint8_t> Bitmap(const void* base, std::size_t offset) {
    const auto* bitmap = Field<const std::uint8_t*>(base, offset);
    if (bitmap == nullptr) return {};
    // The library gives no length, so every bitmap is taken as exactly 256 bytes from its pointer.
    return {bitmap, kDeviceRecordBitmapSize};
}

// The element pointers of a list {count at countOffset; array pointer at
// countOffset + 8}, at most kMaxDeviceRecordCount, null elements included.
std::span<const void* const> Elements(const void* list, std::size_t countOffset = 0) {
    if (list == nullptr) return {};
    // The count is capped, so a claimed count of 5000 reads and allocates for only 1024 elements.
    const auto count = std::min(Field<std::uint32_t>(list, countOffset), kMaxDeviceRecordCount);
    const auto* array = Field<const void* const*>(list, countOffset + 8);
    // A zero count or a null array both give an empty list.
    if (array == nullptr || count == 0) return {};
    return {array, count};
}

std::span<const void* const> ListAt(const void* record, std::size_t offset,
                                    std::size_t countOffset = 0) {
    if (record == nullptr) return {};
    return Elements(Pointer(record, offset), countOffset);
}

}  // namespace

std::vector<TrayRecord> ReadTrayRecords(const void* record, const TrayElementLayout& layout) {
    std::vector<TrayRecord> trays;
    // The tray list's pointer is at 0x08 of the record, with its count at 0 of the list.
    for (const void* element : ListAt(record, 0x08)) {
        if (element == nullptr) continue;
        TrayRecord& tray = trays.emplace_back();
        tray.displayName = Text(element, 0x00);
        tray.length = Field<std::uint32_t>(element, 0x20);
        tray.width = Field<std::uint32_t>(element, 0x24);
        tray.mediaBits = Field<std::uint32_t>(element, layout.mediaBits);
        tray.bitmap1 = Bitmap(element, layout.bitmap1);
        // A bitmap2 offset of 0 marks a layout with no second bitmap, as in the printer-name
        // layout, so that bitmap stays empty.
        if (layout.bitmap2 != 0) tray.bitmap2 = Bitmap(element, layout.bitmap2);
        tray.flags = Field<std::uint32_t>(element, layout.flags);
    }
    return trays;
}

std::vector<std::uint32_t> ReadOptionCodes(const void* record, std::size_t offset) {
    std::vector<std::uint32_t> codes;
    for (const void* element : ListAt(record, offset)) {
        if (element != nullptr) codes.push_back(Field<std::uint32_t>(element, 0));
    }
    return codes;
}

std::vector<std::string> ReadEnabledFlagNames(const void* record) {
    std::vector<std::string> names;
    // Here the count sits at 0x10 of the list object and the array pointer at 0x18.
    for (const void* element : ListAt(record, 0x58, 0x10)) {
        if (element != nullptr && Field<std::uint32_t>(element, 0x10) == 1) {
            names.push_back(Text(element, 0x00));
        }
    }
    return names;
}

bool ReadMemoryBytes(const void* record, bool geometry, std::uint64_t& bytes) {
    if (record == nullptr) return false;
    if (geometry) {
        const void* sizes = Pointer(record, 0x60);
        if (sizes == nullptr) return false;
        // The product is formed in 64 bits, so two 32-bit values as large as 0xFFFFFFFF cannot
        // overflow.
        bytes =
            std::uint64_t{Field<std::uint32_t>(sizes, 0x04)} * Field<std::uint32_t>(sizes, 0x08);
        return true;
    }
    const void* memory = Pointer(record, 0x00);
    if (memory == nullptr) return false;
    bytes = Field<std::uint32_t>(memory, 0x10);
    return true;
}

bool ReadModelText(const void* record, std::string& text) {
    if (record == nullptr) return false;
    const void* memory = Pointer(record, 0x00);
    if (memory == nullptr) return false;
    text = Text(memory, 0x00);
    return true;
}

bool ReadColorantCount(const void* record, std::uint32_t& count) {
    if (record == nullptr) return false;
    const void* colorants = Pointer(record, 0x40);
    if (colorants == nullptr) return false;
    count = Field<std::uint32_t>(colorants, 0x00);
    return true;
}

std::vector<std::string> ReadInterpreterDescriptions(const void* record) {
    std::vector<std::string> texts;
    for (const void* element : ListAt(record, 0x10)) {
        if (element != nullptr && Field<const char*>(element, 0x10) != nullptr) {
            texts.push_back(Text(element, 0x10));
        }
    }
    return texts;
}

bool ReadFourTexts(const void* record, std::string (&texts)[4], bool (&present)[4]) {
    const auto elements = ListAt(record, 0x40);
    // At least four elements are needed; any after the fourth are ignored.
    if (elements.size() <= 3) return false;
    for (std::size_t k = 0; k < 4; ++k) {
        // An element counts as present only if both the element and its text pointer at 0x18 are
        // non-null.
        present[k] = elements[k] != nullptr && Field<const char*>(elements[k], 0x18) != nullptr;
        if (present[k]) texts[k] = Text(elements[k], 0x18);
    }
    return true;
}

bool ReadFunctionFlagValue(const void* record, std::uint32_t& value) {
    if (record == nullptr) return false;
    const void* flag = Pointer(record, 0x48);
    if (flag == nullptr) return false;
    value = Field<std::uint32_t>(flag, 0x08);
    return true;
}

bool ReadCopyControlCodes(const void* record, CopyControlCodes& codes) {
    if (record == nullptr) return false;
    const void* copy = Pointer(record, 0x50);
    if (copy == nullptr) return false;
    codes.enabled = Field<std::int32_t>(copy, 0x00);
    codes.mode = Field<std::int32_t>(copy, 0x04);
    codes.type = Field<std::int32_t>(copy, 0x08);
    return true;
}

std::vector<std::int32_t> ReadGenericFunctionCodes(const void* record) {
    std::vector<std::int32_t> codes;
    for (const void* element : ListAt(record, 0x58)) {
        if (element != nullptr) codes.push_back(Field<std::int32_t>(element, 0));
    }
    return codes;
}

std::vector<MediaTypeElement> ReadMediaTypeElements(const void* list) {
    std::vector<MediaTypeElement> elements;
    for (const void* element : Elements(list)) {
        // The entry is added before the null check, so a null element still takes its position and
        // later base indexes stay correct.
        MediaTypeElement& media = elements.emplace_back();
        if (element == nullptr) continue;
        media.present = true;
        media.text = Text(element, 0x00);
        media.characterSet = Field<std::int32_t>(element, 0x08);
        media.baseIndex = Field<std::int32_t>(element, 0x18);
        media.mediaBits = Field<std::uint32_t>(element, 0x1C);
        media.bitmap1 = Bitmap(element, 0x20);
        media.bitmap2 = Bitmap(element, 0x28);
    }
    return elements;
}

std::uint32_t MemoryMegabytes(std::uint64_t bytes) {
    // Shifting by 20 divides by 1048576 and rounds down, so 1572864 bytes gives 1. Byte counts
    // whose megabyte value is too large for 32 bits saturate.
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(bytes >> 20, std::numeric_limits<std::uint32_t>::max()));
}

}  // namespace capsdb::device
