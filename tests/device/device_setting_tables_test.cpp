/*
 * Checks the fixed code-to-name tables for device settings and the lookups over them. The
 * memory-size table must have ascending codes with names built from the code, and its lookup
 * rounds down to the largest listed size. The copy-control and generic-function lookups match
 * codes exactly and give an empty name for any unlisted code.
 */
#include "capsdb/device/device_setting_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace capsdb::device {
namespace {

TEST(DeviceSettingTablesTest, TablesHoldTheListedRows) {
    const auto memory = MemorySizeTable();
    ASSERT_EQ(memory.size(), 16u);
    // Starting at 1 lets each row be compared with the one before it, and it also skips row 0,
    // whose name is empty rather than "0mb".
    for (std::size_t i = 1; i < memory.size(); ++i) {
        EXPECT_LT(memory[i - 1].code, memory[i].code);
        EXPECT_EQ(memory[i].name, std::to_string(memory[i].code) + "mb");
    }
    EXPECT_EQ(memory.front().code, 0u);
    EXPECT_EQ(memory.front().name, "");
    // These two rows are only 4 apart, so the rounding cases 195 and 196 fall on different rows.
    EXPECT_EQ(memory[2].code, 192u);
    EXPECT_EQ(memory[3].code, 196u);
    EXPECT_EQ(memory.back().code, 4096u);

    ASSERT_EQ(CopyControlModeTable().size(), 3u);
    ASSERT_EQ(CopyControlTypeTable().size(), 2u);
    ASSERT_EQ(GenericFunctionTypeTable().size(), 3u);
}

// Worked example: 1023 lies between the 768 and 1536 rows and rounds down to "768mb". Anything
// below 128 lands on the 0 row, whose name is empty, and 0xFFFFFFFF stops at the last row,
// "4096mb".
TEST(DeviceSettingTablesTest, MemorySizeIsTheLargestListedSizeNotAbove) {
    const struct {
        std::uint32_t megabytes;
        std::string_view name;
    } cases[] = {
        {0, ""},          {127, ""},        {128, "128mb"},         {191, "128mb"},
        {192, "192mb"},   {195, "192mb"},   {196, "196mb"},         {255, "196mb"},
        {256, "256mb"},   {1023, "768mb"},  {1536, "1536mb"},       {4095, "3072mb"},
        {4096, "4096mb"}, {5000, "4096mb"}, {0xFFFFFFFF, "4096mb"},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupMemorySize(c.megabytes), c.name) << c.megabytes;
}

// Each case carries its own lookup so that all three tables share one loop. Code 0 is unnamed for
// both copy-control tables but is "disable" for the generic-function table, so 0 does not mean
// "none" everywhere.
TEST(DeviceSettingTablesTest, CodeLookups) {
    using Lookup = std::string_view (*)(std::uint32_t);
    const struct {
        Lookup lookup;
        std::uint32_t code;
        std::string_view name;
    } cases[] = {
        {LookupCopyControlMode, 0, ""},
        {LookupCopyControlMode, 1, "driver"},
        {LookupCopyControlMode, 2, "partialoverride"},
        {LookupCopyControlMode, 3, "printer"},
        {LookupCopyControlMode, 4, ""},
        {LookupCopyControlType, 0, ""},
        {LookupCopyControlType, 1, "copyguard"},
        {LookupCopyControlType, 2, "preventioncopypattern"},
        {LookupCopyControlType, 3, ""},
        {LookupGenericFunctionType, 0, "disable"},
        {LookupGenericFunctionType, 1, "outsingle"},
        {LookupGenericFunctionType, 2, "outbundle"},
        {LookupGenericFunctionType, 3, ""},
        {LookupGenericFunctionType, 0xFFFFFFFF, ""},
    };
    // Streaming the code into the failure message shows which case failed, since the same code
    // appears under several lookups.
    for (const auto& c : cases) EXPECT_EQ(c.lookup(c.code), c.name) << c.code;
}

}  // namespace
}  // namespace capsdb::device
