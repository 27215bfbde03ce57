#pragma once
// Readers of the records that the device-management functions hand back: the
// information record of a category word, the function-information record of a
// function-category word and the media-type list. The records are memory the
// library owns and lays out (64-bit pointers, little-endian numbers); these
// readers look only at the fields named here. A null pointer anywhere reads as
// an absent field or an empty list, and no list is read past
// kMaxDeviceRecordCount elements, whatever count the library gives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::device {

// The most elements of one device list that are read (and allocated for).
inline constexpr std::uint32_t kMaxDeviceRecordCount = 1024;
// The size of one media bitmap.
inline constexpr std::size_t kDeviceRecordBitmapSize = 256;

// Category words of the information record, and the field offsets they fill.
inline constexpr std::uint32_t kCategoryMemory = 0x1;
inline constexpr std::uint32_t kCategoryTrays = 0x2;
inline constexpr std::uint32_t kCategoryOptionCodes = 0x40;
inline constexpr std::uint32_t kCategoryGenericModelOptionCodes = 0x80;
inline constexpr std::uint32_t kCategoryColorants = 0x100;
inline constexpr std::uint32_t kCategoryNamedFlags = 0x800;
inline constexpr std::uint32_t kCategoryMemoryGeometry = 0x4000;
inline constexpr std::size_t kOptionCodesOffset = 0x30;
inline constexpr std::size_t kGenericModelOptionCodesOffset = 0x38;

// Function-category words of the function-information record.
inline constexpr std::uint32_t kFunctionInterpreters = 0x4;
inline constexpr std::uint32_t kFunctionFourTexts = 0x200;
inline constexpr std::uint32_t kFunctionFlag = 0x400;
inline constexpr std::uint32_t kFunctionCopyControl = 0x800;
inline constexpr std::uint32_t kFunctionGenericTypes = 0x1000;

// Where a tray element keeps its fields; the communication library and the
// printer-name device library lay it out differently.
struct TrayElementLayout {
    std::size_t mediaBits;
    std::size_t bitmap1;
    // The second bitmap's offset; 0 when the layout has none.
    std::size_t bitmap2;
    std::size_t flags;
};
inline constexpr TrayElementLayout kCommTrayLayout{0x60, 0x68, 0x70, 0x7C};
inline constexpr TrayElementLayout kPrinterNameTrayLayout{0x58, 0x60, 0, 0x6C};

// A tray element's fields; a bitmap the element does not point to is empty.
struct TrayRecord {
    std::string displayName;
    std::uint32_t length = 0;
    std::uint32_t width = 0;
    std::uint32_t mediaBits = 0;
    std::span<const std::uint8_t> bitmap1;
    std::span<const std::uint8_t> bitmap2;
    std::uint32_t flags = 0;
};

// A media-type list element's fields; an element the list does not point to
// reads as absent, all fields empty.
struct MediaTypeElement {
    bool present = false;
    std::string text;
    std::int32_t characterSet = 0;
    std::int32_t baseIndex = 0;
    std::uint32_t mediaBits = 0;
    std::span<const std::uint8_t> bitmap1;
    std::span<const std::uint8_t> bitmap2;
};

// The tray list at 0x08, element by element; null elements are skipped.
std::vector<TrayRecord> ReadTrayRecords(const void* record, const TrayElementLayout& layout);
// The u32 codes of the option-code list at offset; null elements skipped.
std::vector<std::uint32_t> ReadOptionCodes(const void* record, std::size_t offset);
// The names of the named-flag list at 0x58 whose flag is 1.
std::vector<std::string> ReadEnabledFlagNames(const void* record);
// The installed memory in bytes: the product of the memory-geometry record's
// two values when geometry is set, otherwise the memory record's value;
// false when the record it needs is absent.
bool ReadMemoryBytes(const void* record, bool geometry, std::uint64_t& bytes);
// The memory record's model text; false when absent.
bool ReadModelText(const void* record, std::string& text);
// The colorant record's count; false when absent.
bool ReadColorantCount(const void* record, std::uint32_t& count);

// The interpreter descriptions of the list at 0x10; null ones skipped.
std::vector<std::string> ReadInterpreterDescriptions(const void* record);
// The four-text list at 0x40: false unless it holds more than 3 elements;
// texts[k] is set for each of the first four elements with a text.
bool ReadFourTexts(const void* record, std::string (&texts)[4], bool (&present)[4]);
// The flag record's value at 0x48; false when absent.
bool ReadFunctionFlagValue(const void* record, std::uint32_t& value);
// The copy-control record at 0x50; false when absent.
struct CopyControlCodes {
    std::int32_t enabled = 0;
    std::int32_t mode = 0;
    std::int32_t type = 0;
};
bool ReadCopyControlCodes(const void* record, CopyControlCodes& codes);
// The type codes of the generic-function list at 0x58; null elements skipped.
std::vector<std::int32_t> ReadGenericFunctionCodes(const void* record);

// The elements of a media-type list, one per position (base indexes count
// positions), null elements absent.
std::vector<MediaTypeElement> ReadMediaTypeElements(const void* list);

// Megabytes of a byte count, saturated at the largest 32-bit value.
std::uint32_t MemoryMegabytes(std::uint64_t bytes);

}  // namespace capsdb::device
