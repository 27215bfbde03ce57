/*
 * Maps the tray names and numeric tray codes that printers report to tray keys of the capability
 * model, using two constant tables of string views with static storage. A compile-time check
 * rejects any row that is left with an empty field. Each lookup scans a whole table, compares
 * every row exactly and collects each matching key in table order, so one name or code can yield
 * several keys. The table accessors hand out the same rows as spans.
 */
#include "capsdb/device/tray_tables.h"

#include <array>

namespace capsdb::device {
namespace {

// The stated size has to equal the count of initializers. More rows fail to compile, while fewer
// leave the trailing rows value-initialized with empty views, which the static_assert below
// rejects. Row order is the order of the lookup answers: "Tray 3 (LCT)" gives {"tray3",
// "tray3lct"}.
constexpr std::array<TrayNameRow, 56> kTrayNameRows = {{
    {"Tray 1", "tray1"},
    {"Tray 1 (LCT)", "tray1"},
    {"Tray 1 -Small Paper", "tray1"},
    {"Paper Tray 1", "tray1"},
    {"Paper Input Location 1", "tray1roll"},
    {"Tray 1(Paper Roll 1)", "tray1roll"},
    {"Tray 2", "tray2"},
    {"Tray 2 -Small Paper", "tray2"},
    {"Paper Tray 2", "tray2"},
    {"Paper Input Location 2", "tray2roll"},
    {"Tray 2(Paper Roll 2)", "tray2roll"},
    {"Tray 3", "tray3"},
    {"Tray 3 (small)", "tray3"},
    {"Tray 3 -Small Paper", "tray3"},
    {"Paper Tray 3", "tray3"},
    {"Tray 3 (LCT)", "tray3"},
    {"Paper Tray 3 (LCT)", "tray3"},
    {"Tray 3(Cut Paper 1)", "tray3"},
    {"Tray 3 (LCT)", "tray3lct"},
    {"Paper Tray 3 (LCT)", "tray3lct"},
    {"Tray 3(Paper Roll 3)", "tray3roll"},
    {"Tray 4", "tray4"},
    {"Tray 4 (small)", "tray4"},
    {"Tray 4 -Small Paper", "tray4"},
    {"Paper Tray 4", "tray4"},
    {"Tray 4(Cut Paper 2)", "tray4"},
    {"Tray 4(Paper Roll 4)", "tray4roll"},
    {"Tray 5", "tray5"},
    {"Tray 5 (small)", "tray5"},
    {"Tray 5 -Small Paper", "tray5"},
    {"Paper Tray 5", "tray5"},
    {"Tray 6", "tray6"},
    {"Tray 6 -Small Paper", "tray6"},
    {"Paper Tray 6", "tray6"},
    {"Tray 7", "tray7"},
    {"Tray 7 -Small Paper", "tray7"},
    {"Paper Tray 7", "tray7"},
    {"Tray 8", "tray8"},
    {"Tray T1", "tray8"},
    {"Tray T2", "tray9"},
    {"Tray T3", "tray10"},
    {"Tray T4", "tray11"},
    {"Tray A", "traya"},
    {"(Multi) Bypass Tray", "bypasstray"},
    {"Bypass Tray", "bypasstray"},
    {"Paper Bypass Location", "bypasstray"},
    {"Paper Bypass", "bypasstray"},
    {"LCT", "largecapacitytray"},
    {"Wide LCT", "largecapacitytray"},
    {"Large Capacity Tray", "largecapacitytray"},
    {"Interposer Tray", "interposer"},
    {"Interposer Upper Tray", "interposeruppertray"},
    {"Interposer Lower Tray", "interposerlowertray"},
    {"Paper Feed Tray", "paperfeedtray"},
    {"Binder Interposer Upper Tray", "bindinginterposer1"},
    {"Binder Interposer Lower Tray", "bindinginterposer2"},
}};

// The codes are not sorted, so a lookup walks every row. Traced through LookupTrayKeysByCode: code
// 1 gives {"bypasstray", "paperfeedtray"}, code 11 gives {"tray3lct", "largecapacitytray"}, and
// code 2 gives only {"bypasstray"}.
constexpr std::array<CodeNameRow, 30> kTrayCodeRows = {{
    {3, "tray1"},
    {51, "tray1roll"},
    {4, "tray2"},
    {52, "tray2roll"},
    {5, "tray3"},
    {60, "tray3"},
    {13, "tray3"},
    {13, "tray3lct"},
    {53, "tray3roll"},
    {6, "tray4"},
    {61, "tray4"},
    {54, "tray4roll"},
    {7, "tray5"},
    {8, "tray6"},
    {9, "tray7"},
    {15, "tray8"},
    {16, "tray9"},
    {17, "tray10"},
    {18, "tray11"},
    {14, "traya"},
    {1, "bypasstray"},
    {1, "paperfeedtray"},
    {2, "bypasstray"},
    {11, "tray3lct"},
    {11, "largecapacitytray"},
    {101, "interposer"},
    {103, "interposeruppertray"},
    {102, "interposerlowertray"},
    {104, "bindinginterposer1"},
    {105, "bindinginterposer2"},
}};

// Code rows are checked by name only, because a padded row holds code 0 and an empty name, and the
// empty name alone exposes it.
constexpr bool EveryTrayRowWritten() {
    for (const TrayNameRow& row : kTrayNameRows) {
        if (row.displayName.empty() || row.trayKey.empty()) return false;
    }
    for (const CodeNameRow& row : kTrayCodeRows) {
        if (row.name.empty()) return false;
    }
    return true;
}
static_assert(EveryTrayRowWritten(), "every tray row is written out");

}  // namespace

std::span<const TrayNameRow> TrayNameTable() { return kTrayNameRows; }
std::span<const CodeNameRow> TrayCodeTable() { return kTrayCodeRows; }

// The returned views point into string literals, so they stay valid after the vector is gone. A
// name that no row has gives an empty vector.
std::vector<std::string_view> LookupTrayKeysByName(std::string_view displayName) {
    std::vector<std::string_view> keys;
    for (const TrayNameRow& row : kTrayNameRows) {
        if (row.displayName == displayName) keys.push_back(row.trayKey);
    }
    return keys;
}

std::vector<std::string_view> LookupTrayKeysByCode(std::uint32_t code) {
    std::vector<std::string_view> keys;
    for (const CodeNameRow& row : kTrayCodeRows) {
        if (row.code == code) keys.push_back(row.name);
    }
    return keys;
}

}  // namespace capsdb::device
