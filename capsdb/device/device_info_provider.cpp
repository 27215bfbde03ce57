/*
 * Answers configuration queries about the printer through one link to the communication library:
 * each query asks for a category record, a function-category record or the media-type list, reads
 * it with the readers of device_info_records.h, maps the codes through the device-code tables and
 * widens the names with the thread's code page. Create opens the device before any provider
 * exists. The address, custom-media and memory queries call the link directly. The tray,
 * option-code, named-flag and function-record queries go through calls_, a DeviceRecordCalls
 * adapter over the same link. Every query checks for a missing link or adapter first and gives its
 * failure value.
 */
#include "capsdb/device/device_info_provider.h"

#include <utility>

#include "capsdb/device/custom_media_code_page.h"
#include "capsdb/device/device_setting_tables.h"
#include "capsdb/device/media_type_tables.h"

namespace capsdb::device {

namespace {

// The record calls of the communication library, through a link.
class LinkRecordCalls final : public DeviceRecordCalls {
public:
    // Only a reference is kept, so the link must outlive this object; the provider declares link_
    // before calls_, so calls_ is destroyed first.
    explicit LinkRecordCalls(DeviceLinkProxy& link) : link_(link) {}
    std::uint32_t GetCategory(std::uint32_t kind, std::uint32_t* word) override {
        return link_.GetCategory(kind, word);
    }
    std::uint32_t GetInfo(std::uint32_t word, std::uint32_t flags, std::uint32_t level,
                          std::uint32_t options, void** record) override {
        return link_.GetInfo(word, flags, level, options, record);
    }
    void FreeInfo(void* record, std::uint32_t level) override { link_.FreeInfo(record, level); }
    std::uint32_t GetFunctionCategory(std::uint32_t kind, std::uint32_t* word) override {
        return link_.GetFunctionCategory(kind, word);
    }
    std::uint32_t GetFunctionInfo(std::uint32_t word, std::uint32_t flags, std::uint32_t level,
                                  std::uint32_t options, void** record) override {
        return link_.GetFunctionInfo(word, flags, level, options, record);
    }
    void FreeFunctionInfo(void* record, std::uint32_t level) override {
        link_.FreeFunctionInfo(record, level);
    }

private:
    DeviceLinkProxy& link_;
};

// Lets every caller of Create pass a null status.
void SetStatus(std::uint32_t* status, std::uint32_t value) {
    if (status != nullptr) *status = value;
}

}  // namespace

std::unique_ptr<DeviceInfoProvider> DeviceInfoProvider::Create(CommLibrary* library,
                                                               std::uint32_t* status) {
    // The failure status is set first, so a null library or a failed proxy allocation returns null
    // with the status still failed.
    SetStatus(status, kDeviceFailed);
    std::unique_ptr<DeviceLinkProxy> link = DeviceLinkProxy::Create(library);
    if (link == nullptr) return nullptr;
    const std::uint32_t opened = link->OpenDevice();
    // From here the caller sees the open call's own code, including a refusal.
    SetStatus(status, opened);
    if (opened != kDeviceDone) return nullptr;
    // The constructor is protected, so std::make_unique cannot reach it.
    return std::unique_ptr<DeviceInfoProvider>(new DeviceInfoProvider(std::move(link)));
}

DeviceInfoProvider::DeviceInfoProvider(std::unique_ptr<DeviceLinkProxy> link)
    : link_(std::move(link)) {
    // Without a link there is no adapter, and every calls_-based query answers as for a refused
    // call.
    if (link_ != nullptr) calls_ = std::make_unique<LinkRecordCalls>(*link_);
}

DeviceInfoProvider::~DeviceInfoProvider() = default;

bool DeviceInfoProvider::GetDeviceAddress(std::u16string* address) {
    return link_ != nullptr && ReadDeviceAddressText(*link_, address);
}

std::uint32_t DeviceInfoProvider::GetCustomMediaTypes(std::vector<CustomMediaRecord>* records) {
    if (records == nullptr || link_ == nullptr) return 0;
    void* list = nullptr;
    // A refused list call gives 0; an accepted call that hands back a null list gives 1 with no
    // records.
    if (link_->GetMediaTypeList(0, 0, &list) != kDeviceDone) return 0;
    std::vector<MediaTypeElement> elements;
    std::vector<std::string> names;
    // The names are looked up before the list is freed, because the element bitmaps are views into
    // the library's memory. After the free, only owned text and plain numbers are used.
    if (list != nullptr) {
        elements = ReadMediaTypeElements(list);
        names.reserve(elements.size());
        for (const MediaTypeElement& element : elements) {
            // Absent elements get an empty name so that names[i] stays aligned with list position
            // i, which the base indexes count.
            names.emplace_back(
                element.present
                    ? LookupMediaTypeByBits(element.mediaBits, element.bitmap1, element.bitmap2)
                    : std::string_view());
        }
        link_->FreeMediaTypeList(list);
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Only elements whose name contains "+custom" anywhere become records.
        if (names[i].find("+custom") == std::string::npos) continue;
        // A base index outside the list names no base.
        const std::int32_t base = elements[i].baseIndex;
        // Base indexes are 1-based. With 5 elements, base 3 names names[2], while base 0 or 6
        // gives an empty base name.
        const bool hasBase = base >= 1 && static_cast<std::size_t>(base) <= elements.size();
        // The element's text can be moved out because elements is not read again; names[i] is
        // copied because it may also serve as another element's base.
        records->push_back(CustomMediaRecord{names[i], std::move(elements[i].text),
                                             hasBase ? names[base - 1] : std::string(),
                                             LookupCodePageIndex(elements[i].characterSet)});
    }
    return 1;
}

bool DeviceInfoProvider::GetTrays(std::vector<DeviceTrayEntry>* entries) {
    return calls_ != nullptr && QueryTrays(*calls_, kCommTrayLayout, entries);
}

bool DeviceInfoProvider::GetOptionCodes(std::vector<std::uint32_t>* codes) {
    return calls_ != nullptr &&
           QueryOptionCodes(*calls_, kCategoryOptionCodes, kOptionCodesOffset, codes);
}

bool DeviceInfoProvider::GetGenericModelOptionCodes(std::vector<std::uint32_t>* codes) {
    return calls_ != nullptr && QueryOptionCodes(*calls_, kCategoryGenericModelOptionCodes,
                                                 kGenericModelOptionCodesOffset, codes);
}

TextList DeviceInfoProvider::GetEnabledNames() {
    return calls_ != nullptr ? QueryEnabledNames(*calls_) : TextList();
}

bool DeviceInfoProvider::QueryFunctionFlag() {
    return calls_ != nullptr && device::QueryFunctionFlag(*calls_);
}

bool DeviceInfoProvider::GetMemorySize(std::u16string* name) {
    if (name == nullptr || link_ == nullptr) return false;
    // The combined memory and geometry word is tried first. If it is refused, memory alone is
    // tried. The reader is chosen from word as the call leaves it.
    std::uint32_t word = kCategoryMemory | kCategoryMemoryGeometry;
    if (link_->GetCategory(0, &word) != kDeviceDone) {
        word = kCategoryMemory;
        if (link_->GetCategory(0, &word) != kDeviceDone) {
            name->clear();
            return false;
        }
    }
    void* record = nullptr;
    // A refused information call returns false and leaves name untouched.
    if (link_->GetInfo(word, 0, kRecordLevel, 0, &record) != kDeviceDone) return false;
    std::uint64_t bytes = 0;
    // The record is freed before the result is used, because bytes already holds a copy.
    const bool read = ReadMemoryBytes(record, (word & kCategoryMemoryGeometry) != 0, bytes);
    if (record != nullptr) link_->FreeInfo(record, kRecordLevel);
    // A record without the memory it was asked for says nothing of the size.
    if (!read) return false;
    *name = ThreadCodePageToWide(LookupMemorySize(MemoryMegabytes(bytes)));
    return true;
}

bool DeviceInfoProvider::GetFourValues(std::array<std::u16string, 4>* values) {
    if (values == nullptr || calls_ == nullptr) return false;
    FetchedRecord fetched(*calls_, FetchedRecord::Kind::kFunction, kFunctionFourTexts,
                          kRecordLevel);
    std::string texts[4];
    bool present[4] = {};
    // Fewer than four texts fails and leaves values untouched.
    if (!fetched.Fetched() || !ReadFourTexts(fetched.Record(), texts, present)) return false;
    for (std::size_t k = 0; k < 4; ++k) {
        // A slot whose element has no text keeps whatever the caller put there.
        if (present[k]) (*values)[k] = ThreadCodePageToWide(texts[k]);
    }
    return true;
}

bool DeviceInfoProvider::GetCopyControl(CopyControlInfo* info) {
    if (info == nullptr || calls_ == nullptr) return false;
    FetchedRecord fetched(*calls_, FetchedRecord::Kind::kFunction, kFunctionCopyControl,
                          kRecordLevel);
    CopyControlCodes codes;
    if (!fetched.Fetched() || !ReadCopyControlCodes(fetched.Record(), codes)) return false;
    // Any nonzero enabled code counts as enabled.
    info->enabled = codes.enabled != 0;
    // The signed codes are reinterpreted as unsigned for the lookup, so -1 is looked up as
    // 0xFFFFFFFF.
    info->mode =
        ThreadCodePageToWide(LookupCopyControlMode(static_cast<std::uint32_t>(codes.mode)));
    info->type =
        ThreadCodePageToWide(LookupCopyControlType(static_cast<std::uint32_t>(codes.type)));
    return true;
}

TextList DeviceInfoProvider::GetGenericFunctionTypes() {
    TextList names;
    if (calls_ == nullptr) return names;
    FetchedRecord fetched(*calls_, FetchedRecord::Kind::kFunction, kFunctionGenericTypes,
                          kRecordLevel);
    if (!fetched.Fetched()) return names;
    for (const std::int32_t code : ReadGenericFunctionCodes(fetched.Record())) {
        // One name per code, so an unknown code adds an empty name and positions stay matched to
        // codes.
        names.push_back(
            ThreadCodePageToWide(LookupGenericFunctionType(static_cast<std::uint32_t>(code))));
    }
    return names;
}

}  // namespace capsdb::device
