#pragma once
// The printer's configuration as the device-management functions of the
// communication library report it: category and information calls that hand
// back records (read by device_info_records.h), turned into capability-model
// keys through the device-code tables.
//
// One provider lives inside one device option source and is used by the
// thread that runs the device update. It owns its link to the communication
// library, never the library or its device connection. No exception leaves a
// query: a refused call gives the query's failure value, and every record
// fetched is released at the level it was fetched with. Allocation failures
// pass to the caller.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_operations.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/device/device_answers.h"
#include "capsdb/device/device_link_proxy.h"
#include "capsdb/device/device_record_calls.h"

namespace capsdb::device {

class DeviceInfoProvider {
public:
    // Opens the device connection of the library and makes a provider over
    // it. status (when given): the connection's (0 with a provider, else 1,
    // 2 or 3 and null); 2 for a null library.
    static std::unique_ptr<DeviceInfoProvider> Create(CommLibrary* library, std::uint32_t* status);

    DeviceInfoProvider(const DeviceInfoProvider&) = delete;
    DeviceInfoProvider& operator=(const DeviceInfoProvider&) = delete;
    // Deletes the link only; the connection stays with the library.
    virtual ~DeviceInfoProvider();

    // The printer's device address up to its first zero byte, widened with
    // the thread's ANSI code page; false for a null output or no address.
    virtual bool GetDeviceAddress(std::u16string* address);
    // Appends one record per "+custom" media type of the media-type list,
    // with the name of the type it is based on; 1 when the list was read
    // (also with no custom type), 0 otherwise.
    virtual std::uint32_t GetCustomMediaTypes(std::vector<CustomMediaRecord>* records);
    // Appends one entry per tray key of every tray (category 2).
    virtual bool GetTrays(std::vector<DeviceTrayEntry>* entries);
    // Append the option codes (category 64) or the generic-model option codes
    // (category 128) in the device's order.
    virtual bool GetOptionCodes(std::vector<std::uint32_t>* codes);
    virtual bool GetGenericModelOptionCodes(std::vector<std::uint32_t>* codes);
    // The names of the named-flag list (category 0x800) whose flag is 1.
    virtual TextList GetEnabledNames();
    // True when the function flag record (function category 0x400) holds a
    // value other than 1.
    virtual bool QueryFunctionFlag();
    // The installed memory's key (categories 0x4001, else 1); "" and false
    // when both category calls are refused, false (name untouched) when the
    // information call is.
    virtual bool GetMemorySize(std::u16string* name);
    // The first four texts of function category 0x200; false (texts
    // untouched) when the device answered fewer than four.
    virtual bool GetFourValues(std::array<std::u16string, 4>* values);
    // The copy-control record of function category 0x800.
    virtual bool GetCopyControl(CopyControlInfo* info);
    // The generic-function type of every code of function category 0x1000,
    // in order, empty names included; an empty list on failure.
    virtual TextList GetGenericFunctionTypes();

protected:
    // link may be null for a provider that answers by other means; the
    // queries of this class then answer as for refused calls.
    explicit DeviceInfoProvider(std::unique_ptr<DeviceLinkProxy> link);

private:
    std::unique_ptr<DeviceLinkProxy> link_;
    // The link's record calls; null without a link.
    std::unique_ptr<DeviceRecordCalls> calls_;
};

}  // namespace capsdb::device
