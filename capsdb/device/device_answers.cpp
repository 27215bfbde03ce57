/*
 * Turns the narrow texts a device back end reads into the wide records it hands on. Tray keys fan
 * out into one entry each with shared loaded-media fields, and custom media records are widened
 * field by field.
 */
#include "capsdb/device/device_answers.h"

#include "capsdb/common/text_conversions.h"
#include "capsdb/device/custom_media_code_page.h"

namespace capsdb::device {

void AppendDeviceTrayEntries(std::span<const std::string_view> trayKeys,
                             const PaperNameAndFeed& paper, std::string_view mediaType, bool flag,
                             std::vector<DeviceTrayEntry>& entries) {
    if (trayKeys.empty()) return;
    // The shared fields are converted once and copied into each entry, so only trayKey differs;
    // keys "tray1" and "tray2" with a4 and lef give two entries that match in everything but the
    // key.
    DeviceTrayEntry loaded;
    loaded.paperName = ThreadCodePageToWide(paper.paperName);
    loaded.feedDirection = ThreadCodePageToWide(paper.feedDirection);
    loaded.mediaType = ThreadCodePageToWide(mediaType);
    loaded.flag = flag;
    for (const std::string_view key : trayKeys) {
        DeviceTrayEntry& entry = entries.emplace_back(loaded);
        entry.trayKey = ThreadCodePageToWide(key);
    }
}

WideCustomMediaRecord WidenCustomMediaRecord(const CustomMediaRecord& record) {
    WideCustomMediaRecord wide;
    wide.entryName = ThreadCodePageToWide(record.entryName);
    // Only the display text uses the record's own character set; the names and keys are widened
    // with the thread's ANSI code page.
    wide.displayText = DecodeWithCodePageIndex(record.displayText, record.codePageIndex);
    wide.baseMediaType = ThreadCodePageToWide(record.baseMediaType);
    wide.codePageIndex = record.codePageIndex;
    return wide;
}

}  // namespace capsdb::device
