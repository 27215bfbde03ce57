#pragma once
// Input trays as the printer reports them: by display text through the
// communication library or the device library, or by numeric code over the
// bidi channel. One tray can stand for more than one tray key of the
// capability model ("Tray 3 (LCT)" is both "tray3" and "tray3lct"), so the
// lookups answer lists.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "capsdb/device/device_code_rows.h"

namespace capsdb::device {

// A tray key by the tray's display text.
struct TrayNameRow {
    std::string_view displayName;
    std::string_view trayKey;
};

// 56 rows, grouped by key; "Tray 3 (LCT)" and "Paper Tray 3 (LCT)" each stand
// twice, their "tray3" row before their "tray3lct" row.
std::span<const TrayNameRow> TrayNameTable();
// 30 rows; codes 1, 11 and 13 stand twice, each time with another key.
std::span<const CodeNameRow> TrayCodeTable();

// The keys of every row whose display text equals the whole text, byte for
// byte (case-sensitive), in table order; empty when none does.
std::vector<std::string_view> LookupTrayKeysByName(std::string_view displayName);

// The keys of every row with the code, in table order; empty when none has it.
std::vector<std::string_view> LookupTrayKeysByCode(std::uint32_t code);

}  // namespace capsdb::device
