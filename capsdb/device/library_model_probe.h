#pragma once
// The model probe of a printer known only by its print queue's name: the
// questions of MibModelProbe answered through the vendor's device library
// (QdxDeviceInfo) instead of the MIB. Any printer that library reaches is one
// of the maker's devices and takes A3.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/device/mib_model_probe.h"
#include "capsdb/device/qdx_device_info.h"

namespace capsdb::device {

class LibraryModelProbe final : public MibModelProbe {
public:
    // Opens the printer's device through its own load of the device library;
    // null with the status QdxDeviceInfo::Create gave (1, 2 or 3).
    static std::unique_ptr<LibraryModelProbe> Create(const std::u16string& printerName,
                                                     std::uint32_t* status);

    // Closes the device and unloads the library.
    ~LibraryModelProbe() override;

    // The device's model text; "" and status 2 when it cannot be read, the
    // status untouched otherwise.
    std::u16string GetModelName(std::uint32_t* status) override;
    // Status 2 when the interpreter category is refused.
    bool SupportsPclXl(std::uint32_t* status) override;
    // Status 0, true.
    bool IsMakerDevice(std::uint32_t* status) override;
    // "color" for more than 3 colorants; "monochrome" otherwise, with status 2
    // when the device did not answer.
    std::u16string GetColorType(std::uint32_t* status) override;
    // Status 0, "a3".
    std::u16string GetMaxPaperSize(std::uint32_t* status) override;
    bool GetPostScriptType(std::u16string* type) override;

private:
    explicit LibraryModelProbe(std::unique_ptr<QdxDeviceInfo> deviceInfo);

    std::unique_ptr<QdxDeviceInfo> deviceInfo_;
};

}  // namespace capsdb::device
