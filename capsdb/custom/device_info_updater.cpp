/*
 * Drives a device update for one print queue. CreateDeviceInfoUpdater loads the communication
 * library, opens a DeviceOptionSource over it and wraps both in DeviceInfoUpdaterImpl. The updater
 * passes model-name queries to the source and, in Update, runs the apply steps against a model,
 * then hands the model to ApplyDeviceInformation and revalidates. Each step reads one answer from
 * the source and writes it, with force 0, into items the model already holds. A missing item or a
 * failed read skips that step's writes.
 */
#include "capsdb/custom/device_info_updater.h"

#include <string_view>
#include <utility>

#include "capsdb/common/item_keys.h"
#include "capsdb/common/log_settings.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/device_information.h"
#include "capsdb/device/comm_library.h"
#include "capsdb/device/custom_media_types.h"
#include "capsdb/device/printer_address.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"

namespace capsdb {
namespace {

// The kind of an option item that takes device codes.
constexpr std::u16string_view kKindDevice = u"device";

// Sets the model's item `name`, when it has one; false when it has none.
bool SetWhenPresent(CapsModel& model, std::u16string_view name, const std::u16string& value) {
    CapsItem* item = model.FindItem(name);
    if (item == nullptr) return false;
    // The item's own answer is not checked, so true means only that the item exists, not that it
    // took the value.
    item->SetCurrentValue(value, 0);
    return true;
}

}  // namespace

// ---- The updater ---------------------------------------------------------------

DeviceInfoUpdaterImpl::DeviceInfoUpdaterImpl(std::shared_ptr<device::DeviceOptionSource> source,
                                             std::shared_ptr<CommLibrary> library)
    : source_(std::move(source)), library_(std::move(library)) {}

DeviceInfoUpdaterImpl::~DeviceInfoUpdaterImpl() {
    library_.reset();
    source_.reset();
}

std::uint32_t DeviceInfoUpdaterImpl::RefreshModelName(const std::u16string& name) {
    if (!source_) return device::kSourceFailed;
    return source_->RefreshModelName(name);
}

std::u16string DeviceInfoUpdaterImpl::GetModelName() {
    if (!source_) return {};
    return source_->GetModelName();
}

void DeviceInfoUpdaterImpl::Update(CapsModel* model, const HostStorage* storage,
                                   std::int32_t mode) {
    if (mode < 0 || mode > 2) return;
    // A null source is not rejected here: every step then returns at once, and the model is still
    // revalidated.
    device::DeviceOptionSource* source = source_.get();
    try {
        if (mode == 2) {
            // The generic model reads its options under the generic printer name and gets colour,
            // largest paper and trays; it skips memory, custom media types and the PostScript
            // type.
            ApplyInstalledOptions(source, model, kGenericPrinterName);
            ApplyColorAndMaxPaper(source, model);
            ApplyInputTrays(source, model);
        } else {
            ApplyInstalledOptions(source, model, std::u16string());
            ApplyMemorySize(source, model);
            // `storage` is used only on this path, so in mode 2 it is never read.
            ApplyCustomMediaTypes(source, model, storage);
        }
        // Paper settings from the trays, copy control and generic functions;
        // their answer does not end the update.
        ApplyDeviceInformation(model, source);
        if (mode != 2) ApplyPostScriptType(source, model);
        if (model != nullptr) model->RevalidateAll();
    } catch (...) {
        // The update ends here; what was applied stays.
    }
}

std::unique_ptr<DeviceInfoUpdater> CreateDeviceInfoUpdater(const std::u16string& printerName) {
    try {
        // Both texts are converted to the thread's code page for the library's narrow fields. A
        // conversion that throws ends in null through the catch.
        const std::string community = WideToThreadCodePage(ResolveSnmpCommunity(printerName));
        const std::string narrowPrinter = WideToThreadCodePage(printerName);

        auto library = std::make_unique<CommLibrary>();
        library->PrinterName().Assign(narrowPrinter);
        library->Community().Assign(community);
        if (!library->Load(ModuleHandle.load())) return nullptr;

        std::shared_ptr<CommLibrary> sharedLibrary(std::move(library));
        auto source = std::make_shared<device::DeviceOptionSource>();
        // The updater is built before Open so that, once the locals go away on return, its shared
        // pointers are what keep the library and the source alive. Open receives only a raw
        // library pointer.
        auto updater = std::make_unique<DeviceInfoUpdaterImpl>(source, sharedLibrary);
        // Any answer other than kSourceDone drops everything built so far.
        if (source->Open(sharedLibrary.get(), printerName) != device::kSourceDone) {
            return nullptr;
        }
        return updater;
    } catch (...) {
        return nullptr;
    }
}

// ---- The steps -------------------------------------------------------------------

std::vector<std::u16string> ListOptionItemNames(CapsModel* model) {
    std::vector<std::u16string> names;
    if (model == nullptr) return names;
    // Null entries are skipped. The names keep the model's priority order, which is the order in
    // which device codes are handed out below.
    for (CapsItem* item : model->GetItemsInPriorityOrder()) {
        if (item != nullptr && item->GetCategory() == keys::kCategoryOption) {
            names.push_back(item->GetName());
        }
    }
    return names;
}

void ApplyInstalledOptions(device::DeviceOptionSource* source, CapsModel* model,
                           const std::u16string& printerName) {
    if (source == nullptr || model == nullptr) return;
    std::u16string key;
    std::vector<std::uint32_t> codes;
    const bool found = printerName == kGenericPrinterName
                           ? source->GetGenericModelOptions(&key, &codes)
                           : source->GetInstalledOptions(&key, &codes);
    if (!found) return;
    // The items compare codes as signed 32-bit numbers; the bits stay as read.
    const std::vector<std::int32_t> signedCodes(codes.begin(), codes.end());
    for (const std::u16string& name : ListOptionItemNames(model)) {
        // The PostScript type item is left to ApplyPostScriptType, which Update runs only outside
        // mode 2.
        if (name == keys::kPostScriptType) continue;
        CapsItem* item = model->FindItem(name);
        if (item != nullptr && item->GetKind() == kKindDevice) {
            item->ApplyDeviceCodes(key, signedCodes);
        }
    }
}

void ApplyMemorySize(device::DeviceOptionSource* source, CapsModel* model) {
    if (source == nullptr || model == nullptr) return;
    std::u16string name;
    if (source->GetMemorySize(&name)) SetWhenPresent(*model, keys::kMemory, name);
}

void ApplyPostScriptType(device::DeviceOptionSource* source, CapsModel* model) {
    if (source == nullptr || model == nullptr) return;
    CapsItem* item = model->FindItem(keys::kPostScriptType);
    // The item is found before the device is asked, so a model without it makes no query.
    if (item == nullptr) return;
    std::u16string type;
    if (source->GetPostScriptType(&type) && !type.empty()) item->SetCurrentValue(type, 0);
}

std::uint32_t ApplyCustomMediaTypes(device::DeviceOptionSource* source, CapsModel* model,
                                    const HostStorage* storage) {
    if (source == nullptr || model == nullptr) return 0;
    std::vector<device::WideCustomMediaRecord> records;
    const std::uint32_t result = source->GetCustomMediaTypes(&records, storage);
    // Only the answer 1 links records. Any other answer is returned as is and leaves the model
    // untouched.
    if (result != 1) return result;
    device::LinkCustomMediaTypes(model, records);
    return result;
}

void ApplyColorAndMaxPaper(device::DeviceOptionSource* source, CapsModel* model) {
    if (source == nullptr || model == nullptr) return;
    std::u16string colorType;
    std::u16string maxPaper;
    if (!source->GetColorAndMaxPaper(&colorType, &maxPaper)) return;
    // When the colour item is missing, the largest paper is not written either, even if its own
    // item exists.
    if (!SetWhenPresent(*model, keys::kGeneInnerItemModelColorType, colorType)) return;
    SetWhenPresent(*model, keys::kGeneInnerItemMaxPaperSize, maxPaper);
}

void ApplyInputTrays(device::DeviceOptionSource* source, CapsModel* model) {
    if (source == nullptr || model == nullptr) return;
    std::vector<device::DeviceTrayEntry> entries;
    // A failed read leaves every tray item as it was. A successful read with no entries turns
    // every tray item off.
    if (!source->GetTrays(&entries)) return;
    for (CapsItem* item : model->GetItemsInPriorityOrder()) {
        if (item == nullptr) continue;
        const std::u16string& name = item->GetName();
        // The prefix may sit anywhere in the name, not only at its start.
        if (name.find(keys::kGeneInnerItemInputTrayPrefix) == std::u16string::npos) continue;
        // When the name has no separator, rfind gives npos and npos + 1 wraps to 0, so the whole
        // name is compared with the tray keys.
        const std::u16string tray = name.substr(name.rfind(keys::kSeparator) + 1);
        bool reported = false;
        for (const device::DeviceTrayEntry& entry : entries) {
            if (entry.trayKey == tray) {
                reported = true;
                break;
            }
        }
        item->SetCurrentValue(std::u16string(reported ? keys::kOn : keys::kOff), 0);
    }
}

}  // namespace capsdb
