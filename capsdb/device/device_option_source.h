#pragma once
// The one object through which a device update asks the printer anything. At
// opening it picks its back ends, in a fixed order of preference: the bidi
// channel of the communication library; the library's device-management
// functions with a MIB probe; or, by the print queue's name alone, the
// maker's device library. Every question afterwards goes to the back end that
// can answer it.
//
// It also keeps the device's model name for the update and hands the
// printer's custom media types to the host as two stored values,
// "CDB_CUSTOM_MEDIA_TYPE" (wide lines) and "CDB_CUSTOM_MEDIA_TYPE_MULTI"
// (the device's bytes).
//
// Used by the one thread that runs the device update.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/text_operations.h"
#include "capsdb/device/bidi_info_provider.h"
#include "capsdb/device/device_answers.h"
#include "capsdb/device/device_info_provider.h"
#include "capsdb/device/mib_model_probe.h"

namespace capsdb {
class HostStorage;
}

namespace capsdb::device {

// Names of the two host values.
inline constexpr char16_t kCustomMediaTypeValue[] = u"CDB_CUSTOM_MEDIA_TYPE";
inline constexpr char kCustomMediaTypeMultiValue[] = "CDB_CUSTOM_MEDIA_TYPE_MULTI";

// Status of Open and RefreshModelName.
enum SourceStatus : std::uint32_t {
    kSourceDone = 0,
    kSourceOtherModel = 1,
    kSourceError = 4,
    kSourceRetryLater = 5,
    kSourceFailed = 6,
};

class DeviceOptionSource {
public:
    DeviceOptionSource();
    DeviceOptionSource(const DeviceOptionSource&) = delete;
    DeviceOptionSource& operator=(const DeviceOptionSource&) = delete;
    // Deletes the device information provider, the model probe and the bidi
    // provider; the library is borrowed and stays.
    virtual ~DeviceOptionSource();

    // Appends the printer's custom media types (wide form) and stores both
    // host values; 1 when a back end read them, otherwise its answer (0 for
    // none) and nothing is stored.
    virtual std::uint32_t GetCustomMediaTypes(std::vector<WideCustomMediaRecord>* records,
                                              const HostStorage* storage);
    // Chooses the back ends: 0 (opened), 5 (a path asked to retry later) or
    // 6 (nothing reached the printer, or a null library).
    virtual std::uint32_t Open(CommLibrary* library, const std::u16string& printerName);
    // Installed-option codes and the device-code key their entries carry:
    // "localoption" from the bidi channel, "option" otherwise.
    virtual bool GetInstalledOptions(std::u16string* key, std::vector<std::uint32_t>* codes);
    // The generic model's option codes, always through the device-management
    // functions (opened on first use on the bidi path); key "option".
    virtual bool GetGenericModelOptions(std::u16string* key, std::vector<std::uint32_t>* codes);
    virtual bool GetEnabledNames(TextList* names);
    virtual bool QueryFunctionFlag(bool* flag);
    // The model name as last read by RefreshModelName.
    virtual std::u16string GetModelName();
    // Reads the device's model name again: 0 when it equals name (whole text,
    // case-sensitive), 1 when it differs, 5 or 6 when the read failed (the
    // model name is then empty), 4 when the back end raised an error, 6 when
    // there is nothing to ask.
    virtual std::uint32_t RefreshModelName(const std::u16string& name);
    virtual bool GetTrays(std::vector<DeviceTrayEntry>* entries);
    // Colour type ("color"/"monochrome") and largest paper ("a3"/"a4"), both
    // from the MIB probe (made on first use on the bidi path).
    virtual bool GetColorAndMaxPaper(std::u16string* colorType, std::u16string* maxPaper);
    virtual bool GetMemorySize(std::u16string* name);
    virtual bool GetPostScriptType(std::u16string* name);
    virtual bool GetFourValues(std::array<std::u16string, 4>* values);
    virtual bool GetCopyControl(CopyControlInfo* info);
    // True when the list is not empty afterwards.
    virtual bool GetGenericFunctionTypes(TextList* names);

private:
    std::unique_ptr<MibModelProbe> modelProbe_;
    std::unique_ptr<DeviceInfoProvider> infoProvider_;
    std::unique_ptr<BidiInfoProvider> bidiProvider_;
    std::u16string modelName_;
    CommLibrary* library_ = nullptr;
};

// The two host values for a list of custom media types, as stored: the wide
// text of four lines per record, and the bytes (final zero included).
std::u16string CustomMediaTypeText(const std::vector<WideCustomMediaRecord>& records);
std::string CustomMediaTypeMulti(const std::vector<CustomMediaRecord>& records);

}  // namespace capsdb::device
