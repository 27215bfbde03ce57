#pragma once
// The questions of a device update asked through the vendor's device library
// (qdx_library.h) for a printer known only by its print queue's name: device
// address, trays, option codes, named flags, memory, and the model-level
// answers (model name, colour, PostScript type, PCL XL).
//
// The records follow the communication library's layouts (see
// device_info_records.h) except for the tray element
// (kPrinterNameTrayLayout, one media bitmap). Every record fetched is released
// at the level it was fetched with; a refused call gives the query's failure
// value. Texts are widened with the thread's ANSI code page.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_operations.h"
#include "capsdb/device/device_answers.h"
#include "capsdb/device/device_record_calls.h"
#include "capsdb/device/qdx_library.h"

namespace capsdb::device {

// The model-level queries over any source of records, as QdxDeviceInfo asks
// them. A status out is written only when given.
//
// Memory (category 1 only): "" and false when the category is refused; false
// (name untouched) when the information call is refused or brings no memory
// record.
bool QueryMemoryRecordSize(DeviceRecordCalls& calls, std::u16string* name);
// The memory record's model text; "" with status 2 when either call is
// refused or the record has no memory record. The status is not written
// otherwise.
std::u16string QueryModelText(DeviceRecordCalls& calls, std::uint32_t* status);
// "color" when the colorant record (category 0x100) counts more than 3
// colorants, else "monochrome"; status 2 when either call is refused or the
// record has no colorant record, not written otherwise.
std::u16string QueryColorType(DeviceRecordCalls& calls, std::uint32_t* status);
// The first interpreter (function category 4, level 3) that is "Adobe
// PostScript 3" or "PS 3 Emulation" sets the name ("adobepostscript",
// "emulationpostscript"); none leaves it alone. False only when a call is
// refused.
bool QueryPostScriptType(DeviceRecordCalls& calls, std::u16string* name);
// True when an interpreter is exactly "PCL XL Emulation"; a refused category
// call also sets status 2.
bool QueryPclXl(DeviceRecordCalls& calls, std::uint32_t* status);

class QdxDeviceInfo {
public:
    // Loads the device library and opens the printer's device. status (when
    // given): 0 with an object; otherwise null and 1 (worth retrying), 2
    // (failed, or the library cannot be loaded or lacks an entry point) or 3
    // (the printer has no device address).
    static std::unique_ptr<QdxDeviceInfo> Create(const std::string& printerName,
                                                 std::uint32_t* status);

    QdxDeviceInfo(const QdxDeviceInfo&) = delete;
    QdxDeviceInfo& operator=(const QdxDeviceInfo&) = delete;
    // Closes the device and unloads the library.
    ~QdxDeviceInfo();

    // The printer's device address; false for a null output or no address.
    bool GetDeviceAddress(const std::u16string& printerName, std::u16string* address);
    bool GetTrays(std::vector<DeviceTrayEntry>* entries);
    bool GetOptionCodes(std::vector<std::uint32_t>* codes);
    bool GetGenericModelOptionCodes(std::vector<std::uint32_t>* codes);
    TextList GetEnabledNames();
    bool QueryFunctionFlag();
    bool GetMemorySize(std::u16string* name);
    bool GetPostScriptType(std::u16string* name);
    std::u16string GetModelName(std::uint32_t* status);
    std::u16string GetColorType(std::uint32_t* status);
    bool SupportsPclXl(std::uint32_t* status);

private:
    explicit QdxDeviceInfo(std::unique_ptr<QdxLibrary> library);

    std::unique_ptr<QdxLibrary> library_;
};

}  // namespace capsdb::device
