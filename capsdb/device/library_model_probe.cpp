/*
 * Answers the model probe's questions for a printer known by its queue name by forwarding them to
 * a QdxDeviceInfo opened at creation, and answers two of them with fixed values. The MibModelProbe
 * base gets no session, so none of its MIB reads take part. Create is the only way to build one,
 * and it returns null rather than a probe without device info, so each forwarding method may
 * dereference deviceInfo_ without a check.
 */
#include "capsdb/device/library_model_probe.h"

#include <utility>

#include "capsdb/common/text_conversions.h"
#include "capsdb/device/comm_library.h"

namespace capsdb::device {

std::unique_ptr<LibraryModelProbe> LibraryModelProbe::Create(const std::u16string& printerName,
                                                             std::uint32_t* status) {
    std::unique_ptr<QdxDeviceInfo> deviceInfo =
        QdxDeviceInfo::Create(WideToThreadCodePage(printerName), status);
    // QdxDeviceInfo::Create has already written the status, so it is passed on untouched.
    if (deviceInfo == nullptr) return nullptr;
    return std::unique_ptr<LibraryModelProbe>(new LibraryModelProbe(std::move(deviceInfo)));
}

LibraryModelProbe::LibraryModelProbe(std::unique_ptr<QdxDeviceInfo> deviceInfo)
    : MibModelProbe(nullptr), deviceInfo_(std::move(deviceInfo)) {}

LibraryModelProbe::~LibraryModelProbe() = default;

std::u16string LibraryModelProbe::GetModelName(std::uint32_t* status) {
    return deviceInfo_->GetModelName(status);
}

bool LibraryModelProbe::SupportsPclXl(std::uint32_t* status) {
    return deviceInfo_->SupportsPclXl(status);
}

bool LibraryModelProbe::IsMakerDevice(std::uint32_t* status) {
    // Set without asking the device: whatever the library reaches counts as the maker's.
    if (status != nullptr) *status = kDeviceDone;
    return true;
}

std::u16string LibraryModelProbe::GetColorType(std::uint32_t* status) {
    return deviceInfo_->GetColorType(status);
}

std::u16string LibraryModelProbe::GetMaxPaperSize(std::uint32_t* status) {
    if (status != nullptr) *status = kDeviceDone;
    // A fixed answer; GetMaxPaperSize of the base would read the media path, which this probe has
    // no session for.
    return u"a3";
}

bool LibraryModelProbe::GetPostScriptType(std::u16string* type) {
    return deviceInfo_->GetPostScriptType(type);
}

}  // namespace capsdb::device
