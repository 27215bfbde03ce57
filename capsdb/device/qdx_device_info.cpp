/*
 * Answers device questions through the vendor's device library. Each Query function opens a
 * FetchedRecord of one category or function at a fixed level and reads one value from it.
 * QdxDeviceInfo owns a QdxLibrary opened on a printer name and forwards each method to these
 * functions. Outside Create, the optional status outputs are written only when a step fails, so a
 * caller must preset them to tell success.
 */
#include "capsdb/device/qdx_device_info.h"

#include <utility>

#include "capsdb/common/text_conversions.h"
#include "capsdb/device/comm_library.h"
#include "capsdb/device/device_setting_tables.h"
#include "capsdb/device/mib_model_probe.h"

namespace capsdb::device {

namespace {

// More process colorants than this make a colour device.
constexpr std::uint32_t kMonochromeColorants = 3;

// A null status pointer is ignored, so callers may pass none.
void SetStatus(std::uint32_t* status, std::uint32_t value) {
    if (status != nullptr) *status = value;
}

}  // namespace

// The two failure paths differ: a category status other than kDeviceDone clears the name, while a
// refused fetch or an unreadable size leaves it as it was.
bool QueryMemoryRecordSize(DeviceRecordCalls& calls, std::u16string* name) {
    if (name == nullptr) return false;
    FetchedRecord fetched(calls, FetchedRecord::Kind::kInfo, kCategoryMemory, kRecordLevel);
    if (fetched.CategoryStatus() != kDeviceDone) {
        name->clear();
        return false;
    }
    std::uint64_t bytes = 0;
    // The byte count becomes megabytes, then the table's size name, converted from the thread code
    // page.
    if (!fetched.Fetched() || !ReadMemoryBytes(fetched.Record(), false, bytes)) return false;
    *name = ThreadCodePageToWide(LookupMemorySize(MemoryMegabytes(bytes)));
    return true;
}

std::u16string QueryModelText(DeviceRecordCalls& calls, std::uint32_t* status) {
    // The model is read from the memory category's information record.
    FetchedRecord fetched(calls, FetchedRecord::Kind::kInfo, kCategoryMemory, kRecordLevel);
    std::string text;
    // A refused information call, or a record without the model, is no
    // answer either: the caller must not take the empty name for one.
    if (!fetched.Fetched() || !ReadModelText(fetched.Record(), text)) {
        SetStatus(status, kDeviceFailed);
        return {};
    }
    // On success the status is left untouched.
    return ThreadCodePageToWide(text);
}

std::u16string QueryColorType(DeviceRecordCalls& calls, std::uint32_t* status) {
    FetchedRecord fetched(calls, FetchedRecord::Kind::kInfo, kCategoryColorants, kRecordLevel);
    std::uint32_t colorants = 0;
    // "monochrome" stays the answer when the device gave none, but with a
    // failure status, so that it is not taken for the device's.
    if (!fetched.Fetched() || !ReadColorantCount(fetched.Record(), colorants)) {
        SetStatus(status, kDeviceFailed);
        return u"monochrome";
    }
    // More than three colorants make "color": 4 gives "color", while 3 or 1 gives "monochrome".
    return colorants > kMonochromeColorants ? u"color" : u"monochrome";
}

bool QueryPostScriptType(DeviceRecordCalls& calls, std::u16string* name) {
    FetchedRecord fetched(calls, FetchedRecord::Kind::kFunction, kFunctionInterpreters,
                          kInterpreterLevel);
    // A fetched record counts as success even when no type is taken; the name is optional and
    // filled only when given.
    if (!fetched.Fetched()) return false;
    if (name != nullptr) TakePostScriptType(ReadInterpreterDescriptions(fetched.Record()), *name);
    return true;
}

bool QueryPclXl(DeviceRecordCalls& calls, std::uint32_t* status) {
    FetchedRecord fetched(calls, FetchedRecord::Kind::kFunction, kFunctionInterpreters,
                          kInterpreterLevel);
    // A category status other than kDeviceDone is reported, yet a record that was fetched is still
    // examined.
    if (fetched.CategoryStatus() != kDeviceDone) SetStatus(status, kDeviceFailed);
    if (!fetched.Fetched()) return false;
    return HasPclXlInterpreter(ReadInterpreterDescriptions(fetched.Record()));
}

std::unique_ptr<QdxDeviceInfo> QdxDeviceInfo::Create(const std::string& printerName,
                                                     std::uint32_t* status) {
    // A library that cannot be loaded reports kDeviceFailed.
    std::unique_ptr<QdxLibrary> library = QdxLibrary::Create();
    if (library == nullptr) {
        SetStatus(status, kDeviceFailed);
        return nullptr;
    }
    const std::uint32_t opened = library->Open(printerName);
    // Open's own result becomes the status, success included.
    SetStatus(status, opened);
    if (opened != kDeviceDone) {
        // After a failed open the library is closed here, since no QdxDeviceInfo will exist to
        // close it.
        library->Close();
        return nullptr;
    }
    return std::unique_ptr<QdxDeviceInfo>(new QdxDeviceInfo(std::move(library)));
}

QdxDeviceInfo::QdxDeviceInfo(std::unique_ptr<QdxLibrary> library) : library_(std::move(library)) {}

// Each created object closes its library once, here.
QdxDeviceInfo::~QdxDeviceInfo() { library_->Close(); }

bool QdxDeviceInfo::GetDeviceAddress(const std::u16string& printerName, std::u16string* address) {
    if (address == nullptr) return false;
    std::string bytes;
    // The address comes back in the thread's code page and is converted; on failure the output is
    // left unchanged.
    if (library_->GetDeviceAddress(WideToThreadCodePage(printerName), &bytes) != kDeviceDone) {
        return false;
    }
    *address = ThreadCodePageToWide(bytes);
    return true;
}

bool QdxDeviceInfo::GetTrays(std::vector<DeviceTrayEntry>* entries) {
    // Trays are read with the layout for devices opened by printer name.
    return QueryTrays(*library_, kPrinterNameTrayLayout, entries);
}

bool QdxDeviceInfo::GetOptionCodes(std::vector<std::uint32_t>* codes) {
    // The two option-code methods differ only in category and offset.
    return QueryOptionCodes(*library_, kCategoryOptionCodes, kOptionCodesOffset, codes);
}

bool QdxDeviceInfo::GetGenericModelOptionCodes(std::vector<std::uint32_t>* codes) {
    return QueryOptionCodes(*library_, kCategoryGenericModelOptionCodes,
                            kGenericModelOptionCodesOffset, codes);
}

TextList QdxDeviceInfo::GetEnabledNames() { return QueryEnabledNames(*library_); }

bool QdxDeviceInfo::QueryFunctionFlag() { return device::QueryFunctionFlag(*library_); }

bool QdxDeviceInfo::GetMemorySize(std::u16string* name) {
    return QueryMemoryRecordSize(*library_, name);
}

bool QdxDeviceInfo::GetPostScriptType(std::u16string* name) {
    return QueryPostScriptType(*library_, name);
}

std::u16string QdxDeviceInfo::GetModelName(std::uint32_t* status) {
    return QueryModelText(*library_, status);
}

std::u16string QdxDeviceInfo::GetColorType(std::uint32_t* status) {
    return QueryColorType(*library_, status);
}

bool QdxDeviceInfo::SupportsPclXl(std::uint32_t* status) { return QueryPclXl(*library_, status); }

}  // namespace capsdb::device
