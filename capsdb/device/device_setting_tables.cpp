/*
 * Maps numeric device settings to the capability model's entry keys through small constant tables.
 * Memory size is matched by range, keeping the largest listed size not above the reported
 * megabytes. The other three lookups pass their code to LookupCodeName over their own table.
 */
#include "capsdb/device/device_setting_tables.h"

#include <array>

namespace capsdb::device {
namespace {

// Rows must stay in ascending megabytes, because LookupMemorySize stops at the first row above the
// value.
constexpr std::array<CodeNameRow, 16> kMemorySizeRows = {{
    {0, ""},
    {128, "128mb"},
    {192, "192mb"},
    {196, "196mb"},
    {256, "256mb"},
    {320, "320mb"},
    {384, "384mb"},
    {512, "512mb"},
    {640, "640mb"},
    {768, "768mb"},
    {1024, "1024mb"},
    {1536, "1536mb"},
    {2048, "2048mb"},
    {2560, "2560mb"},
    {3072, "3072mb"},
    {4096, "4096mb"},
}};
// With fewer initializers the trailing rows would be zero, so the last code would not be 4096 and
// this check would fail.
static_assert(kMemorySizeRows.back().code == 4096, "every memory row is written out");

constexpr std::array<CodeNameRow, 3> kCopyControlModeRows = {{
    {1, "driver"},
    {2, "partialoverride"},
    {3, "printer"},
}};

constexpr std::array<CodeNameRow, 2> kCopyControlTypeRows = {{
    {1, "copyguard"},
    {2, "preventioncopypattern"},
}};

constexpr std::array<CodeNameRow, 3> kGenericFunctionTypeRows = {{
    {0, "disable"},
    {1, "outsingle"},
    {2, "outbundle"},
}};

}  // namespace

std::span<const CodeNameRow> MemorySizeTable() { return kMemorySizeRows; }
std::span<const CodeNameRow> CopyControlModeTable() { return kCopyControlModeRows; }
std::span<const CodeNameRow> CopyControlTypeTable() { return kCopyControlTypeRows; }
std::span<const CodeNameRow> GenericFunctionTypeTable() { return kGenericFunctionTypeRows; }

// Walks the ascending rows, keeping the name of the last row not above megabytes and stopping at
// the first one above. 200 gives "196mb", 100 stops after the {0, ""} row and gives empty, 5000
// gives "4096mb".
std::string_view LookupMemorySize(std::uint32_t megabytes) {
    std::string_view name;
    for (const CodeNameRow& row : kMemorySizeRows) {
        if (row.code > megabytes) break;
        name = row.name;
    }
    return name;
}

std::string_view LookupCopyControlMode(std::uint32_t code) {
    return LookupCodeName(kCopyControlModeRows, code);
}

std::string_view LookupCopyControlType(std::uint32_t code) {
    return LookupCodeName(kCopyControlTypeRows, code);
}

std::string_view LookupGenericFunctionType(std::uint32_t code) {
    return LookupCodeName(kGenericFunctionTypeRows, code);
}

}  // namespace capsdb::device
