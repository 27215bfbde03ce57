/*
 * Chooses, when opened, which printer back ends answer device questions, then routes each question
 * to one of them. Open tries the bidi channel, then the device-management provider with a MIB
 * model probe, then the printer-name provider with the library model probe. It keeps the first
 * path that comes up and remembers the library for back ends made later. Most questions go to the
 * bidi provider when it is held, otherwise to the information provider or the model probe, and two
 * of them create a missing back end on first use. Custom media types read here are also turned
 * into the two host values by the free functions below.
 */
#include "capsdb/device/device_option_source.h"

#include <algorithm>
#include <string_view>

#include "capsdb/common/caps_db_error.h"
#include "capsdb/device/comm_library.h"
#include "capsdb/device/library_model_probe.h"
#include "capsdb/device/printer_name_info_provider.h"
#include "capsdb/host/host_storage.h"

namespace capsdb::device {

namespace {

// The key for installed options read over the bidi channel; kOptionKey below is the key for every
// other back end.
constexpr char16_t kLocalOptionKey[] = u"localoption";
constexpr char16_t kOptionKey[] = u"option";

// A device-supplied text in one line of the line form: a line feed or a
// carriage return inside it would start another line and shift every record
// after it, so each becomes a space.
void AppendLine(std::u16string& out, std::u16string_view text) {
    // Only the characters appended from here on are scanned, so the line feeds already in out,
    // which end earlier records, stay.
    const std::size_t start = out.size();
    out.append(text);
    std::replace_if(
        out.begin() + static_cast<std::ptrdiff_t>(start), out.end(),
        [](char16_t c) { return c == u'\n' || c == u'\r'; }, u' ');
    out.push_back(u'\n');
}

// Writes the decimal digits of value, each ASCII character widened; for example -12 gives u"-12".
void AppendDecimal(std::u16string& out, std::int64_t value) {
    for (char c : std::to_string(value)) out.push_back(static_cast<char16_t>(c));
}

}  // namespace

// Four lines per record: base media type, entry name, display text, code page index. A record
// {"plain", "m1", "My paper", 3} gives "plain\nm1\nMy paper\n3\n", and an empty list gives empty
// text.
std::u16string CustomMediaTypeText(const std::vector<WideCustomMediaRecord>& records) {
    std::u16string text;
    for (const WideCustomMediaRecord& record : records) {
        AppendLine(text, record.baseMediaType);
        AppendLine(text, record.entryName);
        AppendLine(text, record.displayText);
        AppendDecimal(text, record.codePageIndex);
        text.push_back(u'\n');
    }
    return text;
}

std::string CustomMediaTypeMulti(const std::vector<CustomMediaRecord>& records) {
    // A header of tab-separated fields between two "v2" markers comes first, then every display
    // text run together; the lengths in the header are what split that tail. One record {"plain",
    // "m1", 3, "Abc"} gives "\nv2\tplain\tm1\t3\t3\tv2\nAbc" plus a zero byte.
    std::string bytes = "\nv2\t";
    for (const CustomMediaRecord& record : records) {
        bytes += record.baseMediaType;
        bytes += '\t';
        bytes += record.entryName;
        bytes += '\t';
        bytes += std::to_string(record.codePageIndex);
        bytes += '\t';
        bytes += std::to_string(record.displayText.size());
        bytes += '\t';
    }
    bytes += "v2\n";
    for (const CustomMediaRecord& record : records) bytes += record.displayText;
    // The final zero is part of the returned bytes, so their size counts it and SetBinary stores
    // it.
    bytes.push_back('\0');
    return bytes;
}

DeviceOptionSource::DeviceOptionSource() = default;

DeviceOptionSource::~DeviceOptionSource() {
    // Deletes the back ends in this order before member destruction, which would otherwise run in
    // reverse declaration order: bidi provider, information provider, model probe.
    infoProvider_.reset();
    modelProbe_.reset();
    bidiProvider_.reset();
}

std::uint32_t DeviceOptionSource::Open(CommLibrary* library, const std::u16string& printerName) {
    if (library == nullptr) return kSourceFailed;
    // Kept for the back ends that GetGenericModelOptions and GetColorAndMaxPaper create later on
    // the bidi path.
    library_ = library;

    // Every status starts as failed, so a path that is never tried cannot make the final loop
    // answer retry later.
    std::uint32_t bidiStatus = kDeviceFailed;
    std::uint32_t deviceStatus = kDeviceFailed;
    std::uint32_t probeStatus = kDeviceFailed;
    std::uint32_t portKind = 0;

    bidiProvider_ = BidiInfoProvider::Create(library, &portKind, &bidiStatus);
    if (bidiStatus == kDeviceDone && bidiProvider_ != nullptr) return kSourceDone;
    // Drops a provider that came back with a status other than done, so only a working bidi
    // provider sends later questions down the bidi branches.
    bidiProvider_.reset();

    infoProvider_ = DeviceInfoProvider::Create(library, &deviceStatus);
    if (deviceStatus == kDeviceDone && infoProvider_ != nullptr) {
        // The probe's success is judged by a non-null result alone; its status only feeds the
        // final loop.
        modelProbe_ = MibModelProbe::Create(library, &probeStatus);
        if (modelProbe_ != nullptr) return kSourceDone;
    }
    // Reached when the information provider or its probe failed; the provider is dropped so the
    // printer-name path can take its place.
    infoProvider_.reset();

    // The print queue's name alone, through the vendor's device library.
    std::uint32_t printerNameStatus = kDeviceFailed;
    infoProvider_ = PrinterNameInfoProvider::Create(printerName, &printerNameStatus);
    if (printerNameStatus == kDeviceDone && infoProvider_ != nullptr) {
        // The probe's status replaces the provider's.
        modelProbe_ = LibraryModelProbe::Create(printerName, &printerNameStatus);
        if (modelProbe_ != nullptr) return kSourceDone;
    }
    infoProvider_.reset();

    // Retry later wins over failure when any tried path asked for it; for example, a failed bidi
    // channel plus a device-management path asking to retry gives kSourceRetryLater.
    for (std::uint32_t status : {bidiStatus, deviceStatus, probeStatus, printerNameStatus}) {
        if (status == kDeviceRetryLater) return kSourceRetryLater;
    }
    return kSourceFailed;
}

std::uint32_t DeviceOptionSource::GetCustomMediaTypes(std::vector<WideCustomMediaRecord>* records,
                                                      const HostStorage* storage) {
    // A null output gives 0, the same answer as having no back end.
    if (records == nullptr) return 0;
    std::vector<CustomMediaRecord> narrow;
    std::uint32_t result = 0;
    if (bidiProvider_ != nullptr) {
        result = bidiProvider_->GetCustomMediaTypes(&narrow);
    } else if (infoProvider_ != nullptr) {
        result = infoProvider_->GetCustomMediaTypes(&narrow);
    }
    // Any answer but 1 leaves records untouched and stores nothing.
    if (result != 1) return result;

    std::vector<WideCustomMediaRecord> wide;
    wide.reserve(narrow.size());
    // Widened into a local list first, so records gains entries only once every record has been
    // converted.
    for (const CustomMediaRecord& record : narrow) wide.push_back(WidenCustomMediaRecord(record));
    records->insert(records->end(), wide.begin(), wide.end());

    // Without storage the records are still returned. The text value is built from the widened
    // records, the binary value from the device's original bytes.
    if (storage != nullptr) {
        storage->SetString(kCustomMediaTypeValue, CustomMediaTypeText(wide));
        const std::string multi = CustomMediaTypeMulti(narrow);
        storage->SetBinary(kCustomMediaTypeMultiValue, multi.data(),
                           static_cast<std::uint32_t>(multi.size()));
    }
    return 1;
}

bool DeviceOptionSource::GetInstalledOptions(std::u16string* key,
                                             std::vector<std::uint32_t>* codes) {
    if (key == nullptr || codes == nullptr) return false;
    if (bidiProvider_ != nullptr) {
        *key = kLocalOptionKey;
        return bidiProvider_->GetInstalledOptions(codes);
    }
    if (infoProvider_ != nullptr) {
        *key = kOptionKey;
        return infoProvider_->GetOptionCodes(codes);
    }
    return false;
}

bool DeviceOptionSource::GetGenericModelOptions(std::u16string* key,
                                                std::vector<std::uint32_t>* codes) {
    if (key == nullptr || codes == nullptr) return false;
    // On the bidi path the information provider is created on first use from the library kept by
    // Open, and then kept. A failed creation is dropped, so the next call tries again.
    if (bidiProvider_ != nullptr && infoProvider_ == nullptr) {
        std::uint32_t status = kDeviceFailed;
        infoProvider_ = DeviceInfoProvider::Create(library_, &status);
        if (status != kDeviceDone) infoProvider_.reset();
    }
    if (infoProvider_ == nullptr) {
        // With no provider the key is left empty and the answer is false.
        key->clear();
        return false;
    }
    *key = kOptionKey;
    return infoProvider_->GetGenericModelOptionCodes(codes);
}

bool DeviceOptionSource::GetEnabledNames(TextList* names) {
    if (names == nullptr) return false;
    // True whenever a back end exists, even if the list it hands back is empty; names is replaced,
    // not appended to.
    if (bidiProvider_ != nullptr) {
        *names = bidiProvider_->GetEnabledNames();
        return true;
    }
    if (infoProvider_ != nullptr) {
        *names = infoProvider_->GetEnabledNames();
        return true;
    }
    return false;
}

bool DeviceOptionSource::QueryFunctionFlag(bool* flag) {
    if (flag == nullptr) return false;
    if (bidiProvider_ != nullptr) {
        *flag = bidiProvider_->QueryFunctionFlag();
        return true;
    }
    if (infoProvider_ != nullptr) {
        *flag = infoProvider_->QueryFunctionFlag();
        return true;
    }
    return false;
}

std::u16string DeviceOptionSource::GetModelName() { return modelName_; }

std::uint32_t DeviceOptionSource::RefreshModelName(const std::u16string& name) {
    std::uint32_t status = kDeviceDone;
    try {
        if (bidiProvider_ != nullptr) {
            modelName_ = bidiProvider_->GetModelName(&status);
        } else if (modelProbe_ != nullptr) {
            modelName_ = modelProbe_->GetModelName(&status);
        } else {
            return kSourceFailed;
        }
    } catch (const CapsDBError&) {
        // An error raised while status is still done becomes 4; one raised after the back end set
        // a failure status is passed on. Either way modelName_ keeps its earlier value, since the
        // assignment never happened.
        if (status != kDeviceDone) throw;
        return kSourceError;
    }
    // A failed read has still replaced modelName_ with what the back end returned; retry later
    // maps to 5, every other failure to 6.
    if (status != kDeviceDone) {
        return status == kDeviceRetryLater ? kSourceRetryLater : kSourceFailed;
    }
    // The whole text is compared exactly: "ABC" against "abc" gives kSourceOtherModel.
    return name == modelName_ ? kSourceDone : kSourceOtherModel;
}

bool DeviceOptionSource::GetTrays(std::vector<DeviceTrayEntry>* entries) {
    if (entries == nullptr) return false;
    if (bidiProvider_ != nullptr) return bidiProvider_->GetTrays(entries);
    if (infoProvider_ != nullptr) return infoProvider_->GetTrays(entries);
    return false;
}

bool DeviceOptionSource::GetColorAndMaxPaper(std::u16string* colorType, std::u16string* maxPaper) {
    if (colorType == nullptr || maxPaper == nullptr) return false;
    // The MIB probe is created on first use on the bidi path. Its status is ignored and only a
    // non-null probe is kept, so a failed creation is tried again on the next call.
    if (bidiProvider_ != nullptr && modelProbe_ == nullptr) {
        std::uint32_t status = kDeviceFailed;
        modelProbe_ = MibModelProbe::Create(library_, &status);
    }
    if (modelProbe_ == nullptr) return false;
    std::uint32_t status = kDeviceDone;
    *colorType = modelProbe_->GetColorType(&status);
    // colorType has already been written when the paper-size read fails, yet the answer is false.
    if (status != kDeviceDone) return false;
    *maxPaper = modelProbe_->GetMaxPaperSize(&status);
    return status == kDeviceDone;
}

bool DeviceOptionSource::GetMemorySize(std::u16string* name) {
    if (name == nullptr) return false;
    // The bidi provider answers a status, compared with done; the information provider answers a
    // bool directly.
    if (bidiProvider_ != nullptr) return bidiProvider_->GetMemorySize(name) == kDeviceDone;
    if (infoProvider_ != nullptr) return infoProvider_->GetMemorySize(name);
    return false;
}

bool DeviceOptionSource::GetPostScriptType(std::u16string* name) {
    if (name == nullptr) return false;
    if (bidiProvider_ != nullptr) return bidiProvider_->GetPostScriptType(name) == kDeviceDone;
    // Without the bidi channel this is asked of the model probe, not the information provider.
    if (modelProbe_ != nullptr) return modelProbe_->GetPostScriptType(name);
    return false;
}

bool DeviceOptionSource::GetFourValues(std::array<std::u16string, 4>* values) {
    if (values == nullptr) return false;
    if (bidiProvider_ != nullptr) return bidiProvider_->GetFourValues(values);
    if (infoProvider_ != nullptr) return infoProvider_->GetFourValues(values);
    return false;
}

bool DeviceOptionSource::GetCopyControl(CopyControlInfo* info) {
    if (info == nullptr) return false;
    if (bidiProvider_ != nullptr) return bidiProvider_->GetCopyControl(info);
    if (infoProvider_ != nullptr) return infoProvider_->GetCopyControl(info);
    return false;
}

bool DeviceOptionSource::GetGenericFunctionTypes(TextList* names) {
    if (names == nullptr) return false;
    if (bidiProvider_ != nullptr) {
        *names = bidiProvider_->GetGenericFunctionTypes();
    } else if (infoProvider_ != nullptr) {
        *names = infoProvider_->GetGenericFunctionTypes();
    }
    // With no back end the list is left as it came in, so the answer then depends only on what the
    // caller passed.
    return !names->empty();
}

}  // namespace capsdb::device
