/*
 * Wraps a device link opened by Create and answers configuration queries by reading numbered bidi
 * items and mapping their codes through the device tables. A query's first item read lazily opens
 * one request context, and contextTried_ and contextOpen_ cache that attempt for every later read.
 * GetDeviceAddress and GetModelName go to the link directly and never need the context. Multi-item
 * queries generally fail as a whole when any read fails, and pair parallel lists only up to the
 * shortest.
 */
#include "capsdb/device/bidi_info_provider.h"

#include <algorithm>
#include <new>
#include <utility>

#include "capsdb/common/number_text.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/device/custom_media_code_page.h"
#include "capsdb/device/device_setting_tables.h"
#include "capsdb/device/media_type_tables.h"
#include "capsdb/device/paper_tables.h"
#include "capsdb/device/tray_tables.h"

namespace capsdb::device {

namespace {

// The value at index i of a device answer; a value the answer does not hold
// reads as 0.
std::uint32_t ValueAt(const std::vector<std::uint32_t>& values, std::size_t i) {
    return i < values.size() ? values[i] : 0;
}

// Status outputs are optional throughout; a null pointer just drops the value.
void SetStatus(std::uint32_t* status, std::uint32_t value) {
    if (status != nullptr) *status = value;
}

}  // namespace

std::unique_ptr<BidiInfoProvider> BidiInfoProvider::Create(CommLibrary* library,
                                                           std::uint32_t* portKind,
                                                           std::uint32_t* status) {
    // kDeviceFailed is written first, so the status already reports failure if
    // DeviceLinkProxy::Create gives no link.
    SetStatus(status, kDeviceFailed);
    std::unique_ptr<DeviceLinkProxy> link = DeviceLinkProxy::Create(library);
    if (link == nullptr) return nullptr;
    const std::uint32_t opened = link->OpenBidiPort(portKind);
    SetStatus(status, opened);
    // Any other answer destroys the local link, so no provider ever exists over an unopened port.
    if (opened != kDeviceDone) return nullptr;
    // new is called directly because the constructor is protected, out of make_unique's reach.
    return std::unique_ptr<BidiInfoProvider>(new BidiInfoProvider(std::move(link)));
}

BidiInfoProvider::BidiInfoProvider(std::unique_ptr<DeviceLinkProxy> link)
    : link_(std::move(link)) {}

BidiInfoProvider::~BidiInfoProvider() = default;

bool BidiInfoProvider::OpenRequestContext() {
    // After the first attempt, every call returns the cached outcome, so a failed open is never
    // retried for this provider.
    if (contextTried_) return contextOpen_;
    contextTried_ = true;
    // A null link still marks the attempt as made and is cached as a failure.
    if (link_ == nullptr) return false;
    contextOpen_ = link_->OpenBidiRequest(&context_, kBidiRequestKey) == kDeviceDone;
    return contextOpen_;
}

std::uint32_t BidiInfoProvider::ReadIntegers(std::uint32_t item, std::vector<std::uint32_t>& out) {
    // When the context cannot open, the link is not asked for the item and out is left as it was.
    if (!OpenRequestContext()) return kDeviceFailed;
    return link_->GetBidiIntegers(context_, item, &out);
}

std::uint32_t BidiInfoProvider::ReadBytes(std::uint32_t item, std::vector<std::uint8_t>& out) {
    if (!OpenRequestContext()) return kDeviceFailed;
    return link_->GetBidiData(context_, item, &out);
}

std::uint32_t BidiInfoProvider::ReadTexts(std::uint32_t item, std::vector<std::string>& out) {
    if (!OpenRequestContext()) return kDeviceFailed;
    return link_->GetBidiStrings(context_, item, &out);
}

bool BidiInfoProvider::GetDeviceAddress(std::u16string* address) {
    // Reading around the request context, this still works when the context failed to open.
    return link_ != nullptr && ReadDeviceAddressText(*link_, address);
}

bool BidiInfoProvider::GetInstalledOptions(std::vector<std::uint32_t>* codes) {
    if (codes == nullptr) return false;
    std::vector<std::uint32_t> options;
    if (ReadIntegers(kBidiInstalledOptions, options) != kDeviceDone) return false;
    // Existing codes stay ahead of the device's. On failure the vector is untouched.
    codes->insert(codes->end(), options.begin(), options.end());
    return true;
}

std::u16string BidiInfoProvider::GetModelName(std::uint32_t* status) {
    if (link_ == nullptr) {
        SetStatus(status, kDeviceFailed);
        return {};
    }
    std::string text;
    const std::uint32_t answer = link_->GetModelText(&text);
    SetStatus(status, answer);
    // The port reports the name as UTF-8, whatever the thread's code page.
    return answer == kDeviceDone ? Utf8ToWide(text) : std::u16string();
}

std::uint32_t BidiInfoProvider::GetCustomMediaTypes(std::vector<CustomMediaRecord>* records) {
    if (records == nullptr) return 0;
    std::vector<std::string> texts;
    std::vector<std::uint32_t> entryCodes, baseCodes, charsets;
    // One failing read discards the others and appends nothing.
    if (ReadTexts(kBidiCustomMediaTexts, texts) != kDeviceDone ||
        ReadIntegers(kBidiCustomMediaCodes, entryCodes) != kDeviceDone ||
        ReadIntegers(kBidiCustomMediaBaseCodes, baseCodes) != kDeviceDone ||
        ReadIntegers(kBidiCustomMediaCharsets, charsets) != kDeviceDone) {
        return 0;
    }
    // Lists of different lengths are cut to the shortest: 5 texts, 4 entry codes, 5 base codes and
    // 5 charsets give 4 records.
    const std::size_t n =
        std::min({texts.size(), entryCodes.size(), baseCodes.size(), charsets.size()});
    records->reserve(records->size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        CustomMediaRecord& record = records->emplace_back();
        record.entryName = LookupMediaTypeByCode(entryCodes[i]);
        // The texts are local, so each is moved rather than copied into its record.
        record.displayText = std::move(texts[i]);
        record.baseMediaType = LookupMediaTypeByCode(baseCodes[i]);
        record.codePageIndex = LookupCodePageIndex(static_cast<std::int32_t>(charsets[i]));
    }
    return 1;
}

bool BidiInfoProvider::HasLanguageCode17(std::uint32_t* status) {
    std::vector<std::uint32_t> languages;
    // The status reports the read, not the search: kDeviceDone with false means the device
    // answered without listing 17.
    const std::uint32_t read = ReadIntegers(kBidiLanguageCodes, languages);
    SetStatus(status, read);
    if (read != kDeviceDone) return false;
    return std::find(languages.begin(), languages.end(), kLanguageCode17) != languages.end();
}

std::uint32_t BidiInfoProvider::GetMemorySize(std::u16string* name) {
    // Checking the context here turns a null output or unopened context into kDeviceFailed before
    // any read. The cached result makes the repeat call in ReadIntegers cheap.
    if (name == nullptr || !OpenRequestContext()) return kDeviceFailed;
    std::vector<std::uint32_t> memory;
    const std::uint32_t read = ReadIntegers(kBidiMemory, memory);
    if (read != kDeviceDone) return read;
    // Shifting by 10 divides the kilobytes by 1024 and drops the remainder: 524288 gives 512, 1500
    // gives 1. An empty answer gives 0.
    const std::uint32_t megabytes = ValueAt(memory, 0) >> 10;
    *name = ThreadCodePageToWide(LookupMemorySize(megabytes));
    return kDeviceDone;
}

std::uint32_t BidiInfoProvider::GetPostScriptType(std::u16string* name) {
    if (name == nullptr || !OpenRequestContext()) return kDeviceFailed;
    std::vector<std::uint32_t> languages;
    const std::uint32_t read = ReadIntegers(kBidiLanguageCodes, languages);
    if (read != kDeviceDone) return read;
    // The first matching code decides: languages {20, 2} give emulationpostscript. kDeviceDone is
    // returned even when neither code appears.
    for (const std::uint32_t code : languages) {
        if (code != kLanguageAdobePostScript && code != kLanguagePostScriptEmulation) continue;
        *name = code == kLanguageAdobePostScript ? u"adobepostscript" : u"emulationpostscript";
        break;
    }
    return kDeviceDone;
}

bool BidiInfoProvider::GetTrays(std::vector<DeviceTrayEntry>* entries) {
    if (entries == nullptr) return false;
    std::vector<std::uint32_t> trays, papers, media, flags;
    // All four items must read before any entry is appended.
    if (ReadIntegers(kBidiTrayCodes, trays) != kDeviceDone ||
        ReadIntegers(kBidiTrayPaperCodes, papers) != kDeviceDone ||
        ReadIntegers(kBidiTrayMediaCodes, media) != kDeviceDone ||
        ReadIntegers(kBidiTrayFlags, flags) != kDeviceDone) {
        return false;
    }
    // Item 1 alone sets the tray count; the other items are indexed by the same position.
    for (std::size_t i = 0; i < trays.size(); ++i) {
        const std::vector<std::string_view> keys = LookupTrayKeysByCode(trays[i]);
        // A tray the device left out of items 20, 21 or 23 has nothing loaded
        // that the tables could name.
        const PaperNameAndFeed paper =
            i < papers.size() ? LookupPaperByCode(papers[i]) : PaperNameAndFeed{};
        const std::string_view mediaType =
            i < media.size() ? LookupMediaTypeByCode(media[i]) : std::string_view();
        // Only bit 0 counts: 3 and 1 are true, 2 is false, and a missing value reads 0 and so
        // false.
        const bool flag = (ValueAt(flags, i) & 1u) != 0;
        AppendDeviceTrayEntries(keys, paper, mediaType, flag, *entries);
    }
    return true;
}

bool BidiInfoProvider::GetFourValues(std::array<std::u16string, 4>* values) {
    if (values == nullptr) return false;
    std::vector<std::uint32_t> answer;
    // Fewer than four values fails before anything is written, so the array never mixes old and
    // new texts.
    if (ReadIntegers(kBidiFourValues, answer) != kDeviceDone || answer.size() < values->size()) {
        return false;
    }
    // Each value is reinterpreted as signed 32-bit first, so 0xFFFFFFFF is formatted as -1.
    for (std::size_t k = 0; k < values->size(); ++k) {
        (*values)[k] = FormatFixedPoint(static_cast<std::int32_t>(answer[k]), 0);
    }
    return true;
}

bool BidiInfoProvider::GetCopyControl(CopyControlInfo* info) {
    if (info == nullptr) return false;
    std::vector<std::uint32_t> enabled;
    if (ReadIntegers(kBidiCopyControlEnabled, enabled) != kDeviceDone) return false;
    // A field changes only when its item answered a value. A later failed read returns false with
    // earlier fields already changed.
    if (!enabled.empty()) info->enabled = enabled.front() != 0;
    std::vector<std::uint32_t> mode;
    if (ReadIntegers(kBidiCopyControlMode, mode) != kDeviceDone) return false;
    if (!mode.empty()) info->mode = ThreadCodePageToWide(LookupCopyControlMode(mode.front()));
    std::vector<std::uint32_t> type;
    if (ReadIntegers(kBidiCopyControlType, type) != kDeviceDone) return false;
    if (!type.empty()) info->type = ThreadCodePageToWide(LookupCopyControlType(type.front()));
    return true;
}

TextList BidiInfoProvider::GetGenericFunctionTypes() {
    TextList names;
    std::vector<std::uint32_t> codes;
    if (ReadIntegers(kBidiGenericFunctionTypes, codes) != kDeviceDone) return names;
    names.reserve(codes.size());
    for (const std::uint32_t code : codes) {
        // One name per code keeps the list in the device's code order.
        names.push_back(ThreadCodePageToWide(LookupGenericFunctionType(code)));
    }
    return names;
}

TextList BidiInfoProvider::GetEnabledNames() {
    TextList names;
    std::vector<std::string> texts;
    std::vector<std::uint8_t> enables;
    // Both items must read; otherwise the list stays empty.
    if (ReadTexts(kBidiFunctionNames, texts) != kDeviceDone ||
        ReadBytes(kBidiFunctionNameEnables, enables) != kDeviceDone) {
        return names;
    }
    // Names and enable bytes pair by position, up to the shorter list.
    const std::size_t n = std::min(texts.size(), enables.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Only a byte of exactly 1 enables a name, so 2 leaves it out, unlike QueryFunctionFlag,
        // which takes any nonzero byte.
        if (enables[i] == 1) names.push_back(ThreadCodePageToWide(texts[i]));
    }
    return names;
}

bool BidiInfoProvider::QueryFunctionFlag() {
    std::vector<std::uint8_t> flag;
    // Short-circuiting reads front() only after a successful, non-empty answer.
    return ReadBytes(kBidiFunctionFlag, flag) == kDeviceDone && !flag.empty() && flag.front() != 0;
}

}  // namespace capsdb::device
