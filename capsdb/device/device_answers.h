#pragma once
// The records in which the device back ends answer the structured questions:
// which trays exist and what is loaded in them, how copy control is set, and
// which custom media types the user defined on the printer. Every key in them
// is a capability-model key taken from the device-code tables, so a reader
// can compare it directly with item and entry names.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/device/paper_tables.h"

namespace capsdb::device {

// One tray key paired with what the device reports as loaded in that tray.
struct DeviceTrayEntry {
    std::u16string trayKey;        // "tray1", "tray3lct", "bypasstray", ...
    std::u16string paperName;      // "a4", "custompapersize", ... or empty
    std::u16string feedDirection;  // "lef", "sef" or empty
    std::u16string mediaType;      // "plain", "+custom3", ... or empty
    bool flag = false;             // bit 0 of the tray's flag word

    bool operator==(const DeviceTrayEntry&) const = default;
};

// The printer's copy-control settings. The caller makes the record and hands
// it to a back end, which sets only the fields the device answered.
struct CopyControlInfo {
    bool enabled = false;
    std::u16string mode;  // "driver", "partialoverride", "printer" or empty
    std::u16string type;  // "copyguard", "preventioncopypattern" or empty

    bool operator==(const CopyControlInfo&) const = default;
};

// One custom media type as a back end reads it from the device.
struct CustomMediaRecord {
    std::string entryName;           // "+custom1" to "+custom200", or empty
    std::string displayText;         // the user's name for it, bytes as received
    std::string baseMediaType;       // "plain", ... or empty
    std::int32_t codePageIndex = 0;  // the character set of displayText

    bool operator==(const CustomMediaRecord&) const = default;
};

// A custom media type in the form the device option source hands it on.
struct WideCustomMediaRecord {
    std::u16string entryName;
    std::u16string displayText;
    std::u16string baseMediaType;
    std::int32_t codePageIndex = 0;

    bool operator==(const WideCustomMediaRecord&) const = default;
};

// Appends one entry per tray key, in the order given, all with the same
// paper, direction, media type and flag. The narrow keys become wide with the
// calling thread's ANSI code page. No keys append nothing.
void AppendDeviceTrayEntries(std::span<const std::string_view> trayKeys,
                             const PaperNameAndFeed& paper, std::string_view mediaType, bool flag,
                             std::vector<DeviceTrayEntry>& entries);

// The wide form: entry name and base media type widened with the calling
// thread's ANSI code page, the display text decoded with its code-page index,
// the index unchanged.
WideCustomMediaRecord WidenCustomMediaRecord(const CustomMediaRecord& record);

}  // namespace capsdb::device
