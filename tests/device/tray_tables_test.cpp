/*
 * Checks the device module's two tray tables and the lookups over them. TrayNameTable maps display
 * names to tray keys, with several names allowed per key. TrayCodeTable maps numeric codes to the
 * same set of keys, and one code may appear on several rows. LookupTrayKeysByName matches a
 * display name exactly, with no case folding or trimming. LookupTrayKeysByCode returns the key of
 * every row carrying the code, in table order. Both return an empty list when nothing matches.
 */
#include "capsdb/device/tray_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::device {
namespace {

using Keys = std::vector<std::string_view>;

TEST(TrayTablesTest, NameTableRowsAndKeys) {
    const auto table = TrayNameTable();
    ASSERT_EQ(table.size(), 56u);
    EXPECT_EQ(table.front().displayName, "Tray 1");
    EXPECT_EQ(table.front().trayKey, "tray1");
    EXPECT_EQ(table.back().displayName, "Binder Interposer Lower Tray");
    EXPECT_EQ(table.back().trayKey, "bindinginterposer2");

    // Rows per key, as listed.
    const struct {
        std::string_view key;
        std::size_t rows;
    } perKey[] = {
        {"tray1", 4},
        {"tray1roll", 2},
        {"tray2", 3},
        {"tray2roll", 2},
        {"tray3", 7},
        {"tray3lct", 2},
        {"tray3roll", 1},
        {"tray4", 5},
        {"tray4roll", 1},
        {"tray5", 4},
        {"tray6", 3},
        {"tray7", 3},
        {"tray8", 2},
        {"tray9", 1},
        {"tray10", 1},
        {"tray11", 1},
        {"traya", 1},
        {"bypasstray", 4},
        {"largecapacitytray", 3},
        {"interposer", 1},
        {"interposeruppertray", 1},
        {"interposerlowertray", 1},
        {"paperfeedtray", 1},
        {"bindinginterposer1", 1},
        {"bindinginterposer2", 1},
    };
    std::size_t total = 0;
    for (const auto& k : perKey) {
        std::size_t rows = 0;
        // The bool comparison adds 0 or 1 for each row.
        for (const auto& row : table) rows += row.trayKey == k.key;
        EXPECT_EQ(rows, k.rows) << k.key;
        total += k.rows;
    }
    // The keys listed are distinct, so a total equal to the table size means no row carries a key
    // missing from this list.
    EXPECT_EQ(total, table.size());
}

TEST(TrayTablesTest, CodeTableRowsUseTheKeysOfTheNameTable) {
    const auto table = TrayCodeTable();
    ASSERT_EQ(table.size(), 30u);
    EXPECT_EQ(table.front().code, 3u);
    EXPECT_EQ(table.front().name, "tray1");
    EXPECT_EQ(table[7].code, 13u);
    EXPECT_EQ(table[7].name, "tray3lct");
    EXPECT_EQ(table.back().code, 105u);
    EXPECT_EQ(table.back().name, "bindinginterposer2");

    std::set<std::string_view> codeKeys, nameKeys;
    for (const auto& row : table) codeKeys.insert(row.name);
    for (const auto& row : TrayNameTable()) nameKeys.insert(row.trayKey);
    // Set equality: every code row uses a name-table key, and every name-table key has at least
    // one code.
    EXPECT_EQ(codeKeys, nameKeys);
}

TEST(TrayTablesTest, KeysByDisplayNameMatchTheWholeTextExactly) {
    const struct {
        std::string_view name;
        Keys keys;
    } cases[] = {
        {"Tray 1", {"tray1"}},
        {"Tray 3 (LCT)", {"tray3", "tray3lct"}},
        {"Paper Tray 3 (LCT)", {"tray3", "tray3lct"}},
        {"LCT", {"largecapacitytray"}},
        {"(Multi) Bypass Tray", {"bypasstray"}},
        {"Tray T4", {"tray11"}},
        {"Binder Interposer Lower Tray", {"bindinginterposer2"}},
        {"tray 1", {}},
        {"TRAY 1", {}},
        {"Tray 1 ", {}},
        {"Tray", {}},
        {"", {}},
        {std::string_view("Tray 1\0x", 8), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LookupTrayKeysByName(c.name), c.keys) << c.name;
}

TEST(TrayTablesTest, KeysByCodeListEveryRowOfTheCode) {
    const struct {
        std::uint32_t code;
        Keys keys;
    } cases[] = {
        {3, {"tray1"}},
        {13, {"tray3", "tray3lct"}},
        {1, {"bypasstray", "paperfeedtray"}},
        {11, {"tray3lct", "largecapacitytray"}},
        {60, {"tray3"}},
        {2, {"bypasstray"}},
        {105, {"bindinginterposer2"}},
        {0, {}},
        {10, {}},
        {106, {}},
        {0xFFFFFFFF, {}},
    };
    // Code 13 yields two keys in table order, while unused codes such as 0, 10 and 106 yield
    // nothing.
    for (const auto& c : cases) EXPECT_EQ(LookupTrayKeysByCode(c.code), c.keys) << c.code;
}

}  // namespace
}  // namespace capsdb::device
