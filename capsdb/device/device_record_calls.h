#pragma once
// The device-management calls that hand back information records, as both
// the communication library and the printer-name device library offer them,
// and the queries answered the same way through either: a category call with
// the word preset (the library may rewrite it), an information call with the
// word as the category call left it, the fields read, and the record released
// at the level it was fetched with.
#include <cstdint>
#include <string>
#include <vector>

#include "capsdb/common/text_operations.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/device/device_answers.h"
#include "capsdb/device/device_info_records.h"

namespace capsdb::device {

// Statuses as DeviceStatus: 0 success, 1 worth retrying, 2 failed.
class DeviceRecordCalls {
public:
    virtual ~DeviceRecordCalls() = default;
    virtual std::uint32_t GetCategory(std::uint32_t kind, std::uint32_t* word) = 0;
    virtual std::uint32_t GetInfo(std::uint32_t word, std::uint32_t flags, std::uint32_t level,
                                  std::uint32_t options, void** record) = 0;
    virtual void FreeInfo(void* record, std::uint32_t level) = 0;
    virtual std::uint32_t GetFunctionCategory(std::uint32_t kind, std::uint32_t* word) = 0;
    virtual std::uint32_t GetFunctionInfo(std::uint32_t word, std::uint32_t flags,
                                          std::uint32_t level, std::uint32_t options,
                                          void** record) = 0;
    virtual void FreeFunctionInfo(void* record, std::uint32_t level) = 0;
};

// The level of every information call except the ones named.
inline constexpr std::uint32_t kRecordLevel = 4;
inline constexpr std::uint32_t kFunctionFlagLevel = 1;
inline constexpr std::uint32_t kInterpreterLevel = 3;

// One fetched record, released when the holder ends.
class FetchedRecord {
public:
    enum class Kind { kInfo, kFunction };
    // Makes the category call with word preset, then the information call.
    FetchedRecord(DeviceRecordCalls& calls, Kind kind, std::uint32_t word, std::uint32_t level);
    ~FetchedRecord();
    FetchedRecord(const FetchedRecord&) = delete;
    FetchedRecord& operator=(const FetchedRecord&) = delete;

    // The status of the call that failed, or 0 when both succeeded.
    std::uint32_t CategoryStatus() const { return categoryStatus_; }
    std::uint32_t InfoStatus() const { return infoStatus_; }
    bool Fetched() const { return categoryStatus_ == 0 && infoStatus_ == 0; }
    // The word as the category call left it.
    std::uint32_t Word() const { return word_; }
    // The record; may be null even when fetched.
    const void* Record() const { return record_; }

private:
    DeviceRecordCalls& calls_;
    Kind kind_;
    std::uint32_t level_;
    std::uint32_t word_;
    std::uint32_t categoryStatus_ = 0;
    std::uint32_t infoStatus_ = 2;
    void* record_ = nullptr;
};

// Appends one entry per tray key of every tray (category 2) of the given
// layout; media types from both bitmaps, or without the custom types when the
// layout has no second bitmap.
bool QueryTrays(DeviceRecordCalls& calls, const TrayElementLayout& layout,
                std::vector<DeviceTrayEntry>* entries);
// Appends the codes of the option-code list of a category (64 or 128).
bool QueryOptionCodes(DeviceRecordCalls& calls, std::uint32_t word, std::size_t offset,
                      std::vector<std::uint32_t>* codes);
TextList QueryEnabledNames(DeviceRecordCalls& calls);
bool QueryFunctionFlag(DeviceRecordCalls& calls);

}  // namespace capsdb::device
