#pragma once
// The device side of a device update: a DeviceInfoUpdater reaches the printer
// behind one print queue (through the communication library beside the
// module), tells its caller the device's model name and, on request, writes
// the device's answers into a model: installed options, memory, PostScript
// type, custom media types, colour type, largest paper and input trays, and
// the device information of the support features.
//
// An updater lives for one device update and is used by the caller's thread
// only; it has no lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/device/device_option_source.h"

namespace capsdb {

class CapsModel;
class CommLibrary;
class HostStorage;

// The printer name under which the generic model's installed options are
// asked for.
inline constexpr char16_t kGenericPrinterName[] = u"Kelvo Printer";

class DeviceInfoUpdater {
public:
    DeviceInfoUpdater() = default;
    DeviceInfoUpdater(const DeviceInfoUpdater&) = delete;
    DeviceInfoUpdater& operator=(const DeviceInfoUpdater&) = delete;
    virtual ~DeviceInfoUpdater() = default;

    // Reads the device's model name again and compares it with `name`: 0 the
    // same model, 1 another model, 4 the device side raised an error, 5 try
    // again later, 6 the device did not answer.
    virtual std::uint32_t RefreshModelName(const std::u16string& name) = 0;
    // The model name the last refresh read (empty after a failed one).
    virtual std::u16string GetModelName() = 0;
    // Writes the device's answers into `model`. Mode 0 and 1: a model of the
    // printer's own type; mode 2: the generic model; any other mode does
    // nothing. Never throws: a failing step ends the update, the steps done
    // stay applied and the model is then not revalidated.
    virtual void Update(CapsModel* model, const HostStorage* storage, std::int32_t mode) = 0;
};

class DeviceInfoUpdaterImpl : public DeviceInfoUpdater {
public:
    DeviceInfoUpdaterImpl(std::shared_ptr<device::DeviceOptionSource> source,
                          std::shared_ptr<CommLibrary> library);
    // Lets go of the library, then of the source; neither the source nor its
    // back ends call into the library while they are destroyed.
    ~DeviceInfoUpdaterImpl() override;

    std::uint32_t RefreshModelName(const std::u16string& name) override;
    std::u16string GetModelName() override;
    void Update(CapsModel* model, const HostStorage* storage, std::int32_t mode) override;

    device::DeviceOptionSource* Source() const { return source_.get(); }

private:
    std::shared_ptr<device::DeviceOptionSource> source_;
    std::shared_ptr<CommLibrary> library_;
};

// An updater with an open source for the printer of the print queue
// `printerName`: the communication library is loaded beside this module with
// the queue's narrow printer name and SNMP community. Null when the library
// cannot be loaded, the source does not open (retry later or failed), or
// anything throws; the caller cannot tell these apart.
std::unique_ptr<DeviceInfoUpdater> CreateDeviceInfoUpdater(const std::u16string& printerName);

// ---- The steps of an update ----------------------------------------------------
// Each does nothing when the source or the model is null. Every value is set
// with force 0; a value the item refuses is not taken and not reported.

// The names of the model's items of category "option", in priority order.
std::vector<std::u16string> ListOptionItemNames(CapsModel* model);

// The installed options (the generic model's when `printerName` is the
// generic printer name) as device codes, handed to every option item of kind
// "device" except "postscript_type".
void ApplyInstalledOptions(device::DeviceOptionSource* source, CapsModel* model,
                           const std::u16string& printerName);
// "memory" takes the device's memory size.
void ApplyMemorySize(device::DeviceOptionSource* source, CapsModel* model);
// "postscript_type", when the model has it, takes a non-empty PostScript type.
void ApplyPostScriptType(device::DeviceOptionSource* source, CapsModel* model);
// Reads the device's custom media types (which also stores them in the
// host's values) and links them into the model. The source's answer: 1 when
// a back end read them.
std::uint32_t ApplyCustomMediaTypes(device::DeviceOptionSource* source, CapsModel* model,
                                    const HostStorage* storage);
// "geneinneritem_modelcolortype" takes the colour type and, only when that
// item exists, "geneinneritem_maxpapersize" the largest paper size.
void ApplyColorAndMaxPaper(device::DeviceOptionSource* source, CapsModel* model);
// Every item whose name contains "geneinneritem_inputtray_" becomes "on" when
// the device reports the tray named after the name's last "_", else "off".
void ApplyInputTrays(device::DeviceOptionSource* source, CapsModel* model);

}  // namespace capsdb
