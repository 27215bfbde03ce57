/*
 * Adapts QdxDeviceInfo to the DeviceInfoProvider interface for a printer known by its queue name.
 * Create converts the name to the thread's code page and opens the device, and builds the provider
 * only when that succeeds. Every method can therefore use deviceInfo_ without a null check.
 * Supported questions are forwarded unchanged, and the rest answer not available without calling
 * the library.
 */
#include "capsdb/device/printer_name_info_provider.h"

#include <utility>

#include "capsdb/common/text_conversions.h"

namespace capsdb::device {

std::unique_ptr<PrinterNameInfoProvider> PrinterNameInfoProvider::Create(
    const std::u16string& printerName, std::uint32_t* status) {
    // The status is passed straight through, so a caller sees the library's own failure code.
    std::unique_ptr<QdxDeviceInfo> deviceInfo =
        QdxDeviceInfo::Create(WideToThreadCodePage(printerName), status);
    if (deviceInfo == nullptr) return nullptr;
    return std::unique_ptr<PrinterNameInfoProvider>(
        new PrinterNameInfoProvider(std::move(deviceInfo), printerName));
}

// The base is given null, and all answers come from deviceInfo_.
PrinterNameInfoProvider::PrinterNameInfoProvider(std::unique_ptr<QdxDeviceInfo> deviceInfo,
                                                 std::u16string printerName)
    : DeviceInfoProvider(nullptr),
      deviceInfo_(std::move(deviceInfo)),
      printerName_(std::move(printerName)) {}

PrinterNameInfoProvider::~PrinterNameInfoProvider() = default;

bool PrinterNameInfoProvider::GetDeviceAddress(std::u16string* address) {
    // The library is asked about the UTF-16 name kept at creation; QdxDeviceInfo converts it to
    // the thread's code page.
    return deviceInfo_->GetDeviceAddress(printerName_, address);
}

std::uint32_t PrinterNameInfoProvider::GetCustomMediaTypes(std::vector<CustomMediaRecord>*) {
    return 0;
}

bool PrinterNameInfoProvider::GetTrays(std::vector<DeviceTrayEntry>* entries) {
    return deviceInfo_->GetTrays(entries);
}

bool PrinterNameInfoProvider::GetOptionCodes(std::vector<std::uint32_t>* codes) {
    return deviceInfo_->GetOptionCodes(codes);
}

bool PrinterNameInfoProvider::GetGenericModelOptionCodes(std::vector<std::uint32_t>* codes) {
    return deviceInfo_->GetGenericModelOptionCodes(codes);
}

// The enabled names come straight from the device; nothing is added or filtered.
TextList PrinterNameInfoProvider::GetEnabledNames() { return deviceInfo_->GetEnabledNames(); }

bool PrinterNameInfoProvider::QueryFunctionFlag() { return deviceInfo_->QueryFunctionFlag(); }

bool PrinterNameInfoProvider::GetMemorySize(std::u16string* name) {
    return deviceInfo_->GetMemorySize(name);
}

bool PrinterNameInfoProvider::GetFourValues(std::array<std::u16string, 4>*) { return false; }

bool PrinterNameInfoProvider::GetCopyControl(CopyControlInfo*) { return false; }

TextList PrinterNameInfoProvider::GetGenericFunctionTypes() { return {}; }

}  // namespace capsdb::device
