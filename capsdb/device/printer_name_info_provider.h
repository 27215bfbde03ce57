#pragma once
// The device information provider of a printer known only by its print
// queue's name: the same questions as DeviceInfoProvider, answered through the
// vendor's device library (QdxDeviceInfo). That library offers no custom media
// types, four values, copy control or generic function types; those answer as
// not available without asking it.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/device/device_info_provider.h"
#include "capsdb/device/qdx_device_info.h"

namespace capsdb::device {

class PrinterNameInfoProvider final : public DeviceInfoProvider {
public:
    // Opens the printer's device through its own load of the device library;
    // null with the status QdxDeviceInfo::Create gave (1, 2 or 3).
    static std::unique_ptr<PrinterNameInfoProvider> Create(const std::u16string& printerName,
                                                           std::uint32_t* status);

    // Closes the device and unloads the library.
    ~PrinterNameInfoProvider() override;

    bool GetDeviceAddress(std::u16string* address) override;
    // 0 ("not available") and no record: a device update through this
    // provider keeps the custom media types the host has stored.
    std::uint32_t GetCustomMediaTypes(std::vector<CustomMediaRecord>* records) override;
    bool GetTrays(std::vector<DeviceTrayEntry>* entries) override;
    bool GetOptionCodes(std::vector<std::uint32_t>* codes) override;
    bool GetGenericModelOptionCodes(std::vector<std::uint32_t>* codes) override;
    TextList GetEnabledNames() override;
    bool QueryFunctionFlag() override;
    bool GetMemorySize(std::u16string* name) override;
    // Not available: false, the output untouched.
    bool GetFourValues(std::array<std::u16string, 4>* values) override;
    bool GetCopyControl(CopyControlInfo* info) override;
    // Not available: an empty list.
    TextList GetGenericFunctionTypes() override;

private:
    PrinterNameInfoProvider(std::unique_ptr<QdxDeviceInfo> deviceInfo, std::u16string printerName);

    std::unique_ptr<QdxDeviceInfo> deviceInfo_;
    std::u16string printerName_;
};

}  // namespace capsdb::device
