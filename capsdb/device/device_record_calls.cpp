/*
 * Wraps the fetch-and-release cycle of one device-management record and builds the shared queries
 * on it. FetchedRecord makes the category call, then the information call with the word the
 * category call left. It releases the record through the matching free call when it goes out of
 * scope. Each query fetches its record, reads its fields and turns them into entries, codes, names
 * or a flag.
 */
#include "capsdb/device/device_record_calls.h"

#include "capsdb/device/media_type_tables.h"
#include "capsdb/device/paper_tables.h"
#include "capsdb/device/tray_tables.h"

namespace capsdb::device {

FetchedRecord::FetchedRecord(DeviceRecordCalls& calls, Kind kind, std::uint32_t word,
                             std::uint32_t level)
    : calls_(calls), kind_(kind), level_(level), word_(word) {
    categoryStatus_ = kind_ == Kind::kInfo ? calls_.GetCategory(0, &word_)
                                           : calls_.GetFunctionCategory(0, &word_);
    // A refused category call skips the information call; infoStatus_ then keeps its initial 2, so
    // Fetched is false and the destructor releases nothing.
    if (categoryStatus_ != 0) return;
    infoStatus_ = kind_ == Kind::kInfo ? calls_.GetInfo(word_, 0, level_, 0, &record_)
                                       : calls_.GetFunctionInfo(word_, 0, level_, 0, &record_);
    // A refused call hands nothing back to release.
    if (infoStatus_ != 0) record_ = nullptr;
}

FetchedRecord::~FetchedRecord() {
    if (record_ == nullptr) return;
    // Released through the same kind of call and at the same level as the fetch.
    if (kind_ == Kind::kInfo) {
        calls_.FreeInfo(record_, level_);
    } else {
        calls_.FreeFunctionInfo(record_, level_);
    }
}

bool QueryTrays(DeviceRecordCalls& calls, const TrayElementLayout& layout,
                std::vector<DeviceTrayEntry>* entries) {
    if (entries == nullptr) return false;
    FetchedRecord fetched(calls, FetchedRecord::Kind::kInfo, kCategoryTrays, kRecordLevel);
    if (!fetched.Fetched()) return false;
    for (const TrayRecord& tray : ReadTrayRecords(fetched.Record(), layout)) {
        const std::vector<std::string_view> keys = LookupTrayKeysByName(tray.displayName);
        const PaperNameAndFeed paper = LookupPaperSize(tray.flags, tray.length, tray.width);
        const std::string_view media =
            layout.bitmap2 != 0 ? LookupMediaTypeByBits(tray.mediaBits, tray.bitmap1, tray.bitmap2)
                                : LookupMediaTypeByBitsNoCustom(tray.mediaBits, tray.bitmap1);
        // Bit 0 of the tray flags goes in as its own argument. A fetched record with no trays
        // still answers true.
        AppendDeviceTrayEntries(keys, paper, media, (tray.flags & 1u) != 0, *entries);
    }
    return true;
}

bool QueryOptionCodes(DeviceRecordCalls& calls, std::uint32_t word, std::size_t offset,
                      std::vector<std::uint32_t>* codes) {
    if (codes == nullptr) return false;
    FetchedRecord fetched(calls, FetchedRecord::Kind::kInfo, word, kRecordLevel);
    if (!fetched.Fetched()) return false;
    const std::vector<std::uint32_t> read = ReadOptionCodes(fetched.Record(), offset);
    codes->insert(codes->end(), read.begin(), read.end());
    return true;
}

TextList QueryEnabledNames(DeviceRecordCalls& calls) {
    TextList names;
    FetchedRecord fetched(calls, FetchedRecord::Kind::kInfo, kCategoryNamedFlags, kRecordLevel);
    if (!fetched.Fetched()) return names;
    for (const std::string& name : ReadEnabledFlagNames(fetched.Record())) {
        // Each name is widened with the calling thread's code page; a failed fetch gives an empty
        // list, the same as a device with no enabled names.
        names.push_back(ThreadCodePageToWide(name));
    }
    return names;
}

bool QueryFunctionFlag(DeviceRecordCalls& calls) {
    FetchedRecord fetched(calls, FetchedRecord::Kind::kFunction, kFunctionFlag, kFunctionFlagLevel);
    std::uint32_t value = 0;
    // True only when the record was fetched, its value was read and that value is not 1; a value
    // of 0 gives true, 1 gives false.
    return fetched.Fetched() && ReadFunctionFlagValue(fetched.Record(), value) && value != 1;
}

}  // namespace capsdb::device
