/*
 * Loads the communication library that sits beside the module, resolves its entry points into a
 * CommEntryTable, and wraps four channels to one printer: the bidi port, device management, MIB
 * requests and an SNMP session. The bidi, device and MIB open calls answer done at once when their
 * channel is already open. The device, MIB and SNMP opens first fetch the printer's device address
 * into address_. Each channel keeps its handle and open flag in CommLibrary fields, and every
 * later operation checks them before calling the library. A channel can open only after Load
 * succeeds, and Unload closes every channel before freeing the library.
 */
#include "capsdb/device/comm_library.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "capsdb/common/module_path.h"
#include "capsdb/common/text_conversions.h"

namespace capsdb {

namespace {

// Size in UTF-16 units of the stack buffer that receives the bidi model name.
constexpr std::uint32_t kModelNameUnits = 256;
// Size in bytes of the buffer that CheckMibAccess reads the sysName value into; the value itself
// is thrown away.
constexpr std::uint32_t kMibValueSize = 256;
constexpr const char* kSysNameOid = ".1.3.6.1.2.1.1.5.0";

// The text of a zero-filled byte buffer, up to its first zero byte and never
// past its end.
std::string_view BufferText(const void* data, std::uint32_t size) {
    // A null buffer reads as empty text rather than being scanned.
    if (data == nullptr) return {};
    const auto* bytes = static_cast<const char*>(data);
    const void* end = std::memchr(bytes, '\0', size);
    // Without a zero byte in the first size bytes, the whole buffer is the text, so a read never
    // runs past size.
    return std::string_view(bytes, end != nullptr ? static_cast<const char*>(end) - bytes : size);
}

// A count the library answered, within the units the module allocated.
std::uint32_t ClampCount(std::int32_t count, std::uint32_t allocated) {
    // Zero and negative answers both mean no items; for example, -1 gives 0 and 5000 against 1024
    // allocated gives 1024.
    if (count <= 0) return 0;
    return std::min(static_cast<std::uint32_t>(count), allocated);
}

// Library answers worth retrying later.
constexpr std::uint32_t kErrorOutOfMemory = 12;
// Only these two codes count as worth retrying for device-management calls; the information calls
// also accept the other two.
constexpr std::uint32_t kErrorServiceNotRunning = 1053;
constexpr std::uint32_t kErrorCancelled = 1223;
constexpr std::uint32_t kErrorConnectionAborted = 1237;

bool IsRetryable(std::uint32_t answer) {
    return answer == kErrorServiceNotRunning || answer == kErrorCancelled;
}
// For example, 12 is retryable here but a failure for MapManagementAnswer.
bool IsRetryableInfo(std::uint32_t answer) {
    return IsRetryable(answer) || answer == kErrorOutOfMemory || answer == kErrorConnectionAborted;
}

}  // namespace

std::uint32_t MapManagementAnswer(std::uint32_t answer) {
    if (answer == 0) return kDeviceDone;
    return IsRetryable(answer) ? kDeviceRetryLater : kDeviceFailed;
}
std::uint32_t MapInfoAnswer(std::uint32_t answer) {
    if (answer == 0) return kDeviceDone;
    return IsRetryableInfo(answer) ? kDeviceRetryLater : kDeviceFailed;
}

void AppendPackedTexts(const std::uint8_t* data, std::uint32_t size, std::int32_t count,
                       StringList& out) {
    // Each text takes at least its one zero byte, so size bounds the count. For example, "ab\0c\0"
    // with size 5 and count 3 appends "ab" (offset 0 to 3) and "c" (offset 3 to 5), and then stops
    // because offset reaches size.
    const std::uint32_t texts = ClampCount(count, size);
    std::uint32_t offset = 0;
    for (std::uint32_t i = 0; i < texts && offset < size; ++i) {
        const std::string_view text = BufferText(data + offset, size - offset);
        out.Append(StreamString(text));
        // Skips the text and its zero byte. For a last text without a zero, offset passes size and
        // the loop ends.
        offset += static_cast<std::uint32_t>(text.size()) + 1;
    }
}

CommLibrary::CommLibrary() = default;

CommLibrary::~CommLibrary() { Unload(); }

const CommEntryTable* CommLibrary::Entries() const {
    // The table counts only while its library is open, so a table whose library failed to open
    // gives null and every caller answers as unloaded.
    return entries_ != nullptr && entries_->library.IsOpen() ? entries_.get() : nullptr;
}

// ---- Loading ------------------------------------------------------------------

bool CommLibrary::Load(platform::InstanceHandle module) {
    // Reloading first drops every channel and the previous library.
    Unload();
    // Made before the path check, so an early false leaves a table whose library is not open,
    // which Entries() treats as absent.
    entries_ = std::make_unique<CommEntryTable>();
    // Builds the library's full path next to the module from the given name part and extension;
    // empty when that path cannot be formed.
    const std::u16string path = GetSiblingModulePath(module, u"cb", u"so");
    if (path.empty()) return false;
    // Only the full path in the module's folder: a bare name would go
    // through the loader's search path.
    if (!entries_->library.Open(path)) return false;

    CommEntryTable& e = *entries_;
    const platform::LoadedLibrary& lib = e.library;
    e.getWinPrnAddr = lib.Find<QDGetWinPrnAddrFunction>(comm_entry::kQDGetWinPrnAddr);
    e.devOpen = lib.Find<QDDevOpenFunction>(comm_entry::kQDDevOpen);
    e.devOpenEx = lib.Find<QDDevOpenExFunction>(comm_entry::kQDDevOpenEx);
    e.devClose = lib.Find<QDDevCloseFunction>(comm_entry::kQDDevClose);
    e.devConnectInfo = lib.Find<QDDevConnectInfoFunction>(comm_entry::kQDDevConnectInfo);
    e.devGetMediaTypeList =
        lib.Find<QDDevGetMediaTypeListFunction>(comm_entry::kQDDevGetMediaTypeList);
    e.devFreeMediaTypeList =
        lib.Find<QDDevFreeMediaTypeListFunction>(comm_entry::kQDDevFreeMediaTypeList);
    e.devGetCategory = lib.Find<QDDevGetCategoryFunction>(comm_entry::kQDDevGetCategory);
    e.devGetInfo = lib.Find<QDDevGetInfoFunction>(comm_entry::kQDDevGetInfo);
    e.devFreeInfo = lib.Find<QDDevFreeInfoFunction>(comm_entry::kQDDevFreeInfo);
    e.devGetFuncCategory =
        lib.Find<QDDevGetFuncCategoryFunction>(comm_entry::kQDDevGetFuncCategory);
    e.devGetFuncInfo = lib.Find<QDDevGetFuncInfoFunction>(comm_entry::kQDDevGetFuncInfo);
    e.devFreeFuncInfo = lib.Find<QDDevFreeFuncInfoFunction>(comm_entry::kQDDevFreeFuncInfo);
    e.mibEndCommunication = lib.Find<MIBEndCommunicationFunction>(comm_entry::kMIBEndCommunication);
    e.mibSetupCommunication =
        lib.Find<MIBSetupCommunicationFunction>(comm_entry::kMIBSetupCommunication);
    e.mibRequestValue = lib.Find<MIBRequestValueFunction>(comm_entry::kMIBRequestValue);
    e.mibRequestdwValue = lib.Find<MIBRequestdwValueFunction>(comm_entry::kMIBRequestdwValue);
    e.mibLoadModule = lib.Find<MIBLoadModuleFunction>(comm_entry::kMIBLoadModule);
    e.mibUnloadModule = lib.Find<MIBUnloadModuleFunction>(comm_entry::kMIBUnloadModule);
    e.getValueNum = lib.Find<GetValueNumFunction>(comm_entry::kGetValueNum);
    e.mibRequestValueEx = lib.Find<MIBRequestValueEXFunction>(comm_entry::kMIBRequestValueEX);
    e.mibRequestdwValueEx = lib.Find<MIBRequestdwValueEXFunction>(comm_entry::kMIBRequestdwValueEX);
    e.initializeBidiApi =
        lib.Find<KelvoInitializeBidiApiV2WFunction>(comm_entry::kKelvoInitializeBidiApiV2W);
    e.openPort = lib.Find<KelvoOpenPort2ExWFunction>(comm_entry::kKelvoOpenPort2ExW);
    e.snmpStartup = lib.Find<KSnmpStartupFunction>(comm_entry::kKSnmpStartup);
    e.snmpCleanup = lib.Find<KSnmpCleanupFunction>(comm_entry::kKSnmpCleanup);

    // Every entry here must be exported; the two SNMP start-up and clean-up entries are optional
    // and are left out of this check.
    const void* required[] = {
        reinterpret_cast<void*>(e.getWinPrnAddr),
        reinterpret_cast<void*>(e.devOpen),
        reinterpret_cast<void*>(e.devOpenEx),
        reinterpret_cast<void*>(e.devClose),
        reinterpret_cast<void*>(e.devConnectInfo),
        reinterpret_cast<void*>(e.devGetMediaTypeList),
        reinterpret_cast<void*>(e.devFreeMediaTypeList),
        reinterpret_cast<void*>(e.devGetCategory),
        reinterpret_cast<void*>(e.devGetInfo),
        reinterpret_cast<void*>(e.devFreeInfo),
        reinterpret_cast<void*>(e.devGetFuncCategory),
        reinterpret_cast<void*>(e.devGetFuncInfo),
        reinterpret_cast<void*>(e.devFreeFuncInfo),
        reinterpret_cast<void*>(e.mibEndCommunication),
        reinterpret_cast<void*>(e.mibSetupCommunication),
        reinterpret_cast<void*>(e.mibRequestValue),
        reinterpret_cast<void*>(e.mibRequestdwValue),
        reinterpret_cast<void*>(e.mibLoadModule),
        reinterpret_cast<void*>(e.mibUnloadModule),
        reinterpret_cast<void*>(e.getValueNum),
        reinterpret_cast<void*>(e.mibRequestValueEx),
        reinterpret_cast<void*>(e.mibRequestdwValueEx),
        reinterpret_cast<void*>(e.initializeBidiApi),
        reinterpret_cast<void*>(e.openPort),
    };
    const bool complete = std::none_of(std::begin(required), std::end(required),
                                       [](const void* entry) { return entry == nullptr; });
    if (!complete) {
        // A partial table is reset to defaults so no stale entry pointer survives a failed load.
        e = CommEntryTable();
        return false;
    }
    // The start-up runs only when both halves exist, so each accepted start-up has a clean-up to
    // pair with it.
    if (e.snmpStartup != nullptr && e.snmpCleanup != nullptr) {
        // An answer of 0 is taken as refusal and fails the whole load.
        if (e.snmpStartup() == 0) {
            e = CommEntryTable();
            return false;
        }
        // Marks the clean-up as owed; Unload runs it only when this flag is set.
        e.snmpStarted = true;
    }
    return true;
}

void CommLibrary::Unload() {
    // Every channel is the library's: close them while its code is still
    // loaded, in the order the library expects (SNMP clean-up last).
    CloseBidiPort();
    // The device and MIB closes call through Entries(), so they must run before the table is freed
    // below.
    CloseDevice();
    CloseMib();
    // The session was created with a pointer to the loaded library, so it ends before the clean-up
    // and before the library closes.
    snmp_.reset();
    if (entries_ != nullptr) {
        // The clean-up runs only if this table's start-up was accepted and the library is still
        // open.
        if (entries_->library.IsOpen() && entries_->snmpStarted &&
            entries_->snmpCleanup != nullptr) {
            entries_->snmpCleanup();
        }
        entries_->snmpStarted = false;
        entries_->library.Close();
        entries_.reset();
    }
    // Nothing may point into the freed library: a channel operation from now
    // on answers as for a closed channel without calling it.
    bidi_ = BidiFunctionTable{};
    port_ = nullptr;
    bidiOpen_ = false;
    device_ = nullptr;
    deviceOpen_ = false;
    mibModule_ = nullptr;
    mibOpen_ = false;
}

// ---- Address --------------------------------------------------------------------

std::uint32_t CommLibrary::GetDeviceAddress(ByteStream* out) {
    const CommEntryTable* e = Entries();
    if (e == nullptr || out == nullptr) return kDeviceFailed;
    // The buffer is one byte longer than the size the library is told, and it is zero-filled so
    // that any text shorter than the buffer ends in a zero.
    out->Reserve(kDeviceAddressSize + 1);
    out->SetLength(kDeviceAddressSize + 1);
    std::memset(out->Data(), 0, kDeviceAddressSize + 1);
    // The library is told kDeviceAddressSize bytes of room, so the extra byte is only the guard
    // terminator written below.
    const std::uint32_t answer = e->getWinPrnAddr(printerName_.CString(), 0, kDeviceAddressSize,
                                                  reinterpret_cast<char*>(out->Data()), nullptr);
    // The last byte stays the terminator whatever the library wrote.
    (*out)[kDeviceAddressSize] = 0;
    // Any non-zero library answer means no address, distinct from the kDeviceFailed given for a
    // missing library or buffer.
    return answer == 0 ? kDeviceDone : kDeviceNoAddress;
}

std::uint32_t CommLibrary::FetchAddress() {
    // A local buffer means a failed fetch leaves address_ holding the previous address.
    ByteStream scratch;
    scratch.Reserve(kDeviceAddressSize + 1);
    const std::uint32_t status = GetDeviceAddress(&scratch);
    if (status != kDeviceDone) return status;
    // Keeps only the text up to the first zero, which the device, MIB and SNMP opens pass to the
    // library.
    address_.Assign(BufferText(scratch.Data(), scratch.Length()));
    return kDeviceDone;
}

// ---- Bidi port ------------------------------------------------------------------

std::uint32_t CommLibrary::OpenBidiPort(std::uint32_t* portKind) {
    // A port already open answers done with the port kind kept from the open that succeeded.
    if (bidiOpen_) {
        if (portKind != nullptr) *portKind = portKind_;
        return kDeviceDone;
    }
    const CommEntryTable* e = Entries();
    if (e == nullptr) return kDeviceFailed;
    // The table is cleared and then filled by the library, so no entry from an earlier port is
    // kept.
    bidi_ = BidiFunctionTable{};
    e->initializeBidiApi(&bidi_);
    // The port entry takes wide strings, so the narrow name and community are converted with the
    // thread code page.
    const std::u16string printer = ThreadCodePageToWide(printerName_.Text());
    const std::u16string community = ThreadCodePageToWide(community_.Text());
    std::uint32_t state = 0;
    port_ = nullptr;
    const std::int32_t answer = e->openPort(printer.c_str(), &port_, &state, 1, community.c_str());
    // Only an answer of 1 is an open port; any other answer closes whatever handle was left and
    // fails.
    if (answer == 1) {
        std::uint32_t kind = 0;
        // Sorts the state the library wrote into port kind 0 or 1, for example state 3 gives kind
        // 0 and state 5 gives kind 1.
        switch (state) {
            case 0:
            case 3:
            case 8:
                kind = 0;
                break;
            case 1:
            case 2:
            case 4:
            case 5:
            case 6:
                kind = 1;
                break;
            default:
                // A state the module does not know: the port is not used,
                // and the handle it left is closed at once.
                if (port_ != nullptr && bidi_.closePort != nullptr) bidi_.closePort(port_);
                port_ = nullptr;
                return kDeviceRetryLater;
        }
        if (portKind != nullptr) *portKind = kind;
        // The flag is set before the model read because GetModelText refuses to work while the
        // port reads as closed.
        bidiOpen_ = true;
        portKind_ = kind;
        // A port whose model name cannot be read is closed again and counts as failed.
        if (!RefreshModelText()) {
            CloseBidiPort();
            return kDeviceFailed;
        }
        return kDeviceDone;
    }
    if (port_ != nullptr && bidi_.closePort != nullptr) bidi_.closePort(port_);
    port_ = nullptr;
    return kDeviceFailed;
}

void CommLibrary::CloseBidiPort() {
    // Closing an unopened port is a no-op, so Unload can call this unconditionally.
    if (!bidiOpen_) return;
    if (bidi_.closePort != nullptr) bidi_.closePort(port_);
    port_ = nullptr;
    bidiOpen_ = false;
}

bool CommLibrary::RefreshModelText() {
    // When modelText_ is already non-empty, GetModelText reuses it without asking the port again.
    if (GetModelText(&modelText_) == kDeviceDone) return true;
    modelText_.Assign({});
    return false;
}

std::uint32_t CommLibrary::GetModelText(StreamString* out) {
    if (!bidiOpen_) return kDeviceBidiNotOpen;
    if (out == nullptr) return kDeviceFailed;
    if (!modelText_.Empty()) {
        // RefreshModelText passes modelText_ itself, so copying is skipped when out is that field.
        if (out != &modelText_) out->CopyFrom(modelText_);
        return kDeviceDone;
    }
    if (bidi_.getModelName == nullptr) return kDeviceFailed;
    char16_t buffer[kModelNameUnits] = {};
    // A non-zero answer is success; the name is read up to its first zero within the 256 units and
    // stored as UTF-8.
    if (bidi_.getModelName(port_, 0, buffer, kModelNameUnits) != 0) {
        const auto* end = std::find(buffer, buffer + kModelNameUnits, u'\0');
        out->Assign(WideToUtf8(std::u16string_view(buffer, end - buffer)));
        return kDeviceDone;
    }
    // Without a lastError entry the code reads as 0, which falls to failed.
    const std::uint32_t error = bidi_.lastError != nullptr ? bidi_.lastError() : 0;
    // These four error codes mean retry later; every other code means failed.
    switch (error) {
        case 14:
        case 55:
        case 56:
        case 57:
            return kDeviceRetryLater;
        default:
            return kDeviceFailed;
    }
}

std::uint32_t CommLibrary::OpenBidiRequest(void** context, std::uint32_t key) {
    if (!bidiOpen_) return kDeviceBidiNotOpen;
    if (bidi_.openRequest == nullptr) return kDeviceFailed;
    std::uint32_t scratch = 0;
    // A non-zero answer opens the context; the value the library writes into scratch is not used.
    if (bidi_.openRequest(port_, context, key, &scratch) != 0) return kDeviceDone;
    const std::uint32_t error = bidi_.lastError != nullptr ? bidi_.lastError() : 0;
    // This list adds 10, 101 and 102 to the codes GetModelText retries on.
    switch (error) {
        case 10:
        case 14:
        case 55:
        case 56:
        case 57:
        case 101:
        case 102:
            return kDeviceRetryLater;
        default:
            return kDeviceFailed;
    }
}

template <typename Unit>
std::uint32_t CommLibrary::ReadBidiItem(void* context, std::uint32_t item,
                                        StreamBuffer<Unit>& buffer, std::uint32_t& allocated,
                                        std::int32_t& answer, std::uint32_t& reported) {
    // The outputs are zeroed first, so early returns report an empty item.
    allocated = 0;
    answer = 0;
    reported = 0;
    if (bidi_.getItem == nullptr) return kDeviceFailed;
    std::uint32_t size = 0;
    // The first call passes no buffer and asks only for the item's size in units.
    bidi_.getItem(context, item, nullptr, 0, &size);
    // An empty item is done without touching buffer, so callers keep their previous contents.
    if (size == 0) return kDeviceDone;
    // The device's size sizes the allocation.
    size = std::min(size, kMaxBidiItemUnits<Unit>);
    buffer.Reserve(size);
    std::fill_n(buffer.Data(), size, Unit{});
    allocated = size;
    reported = size;
    // reported starts at the allocated size, and the library may rewrite it with the size it
    // actually filled.
    answer = bidi_.getItem(context, item, buffer.Data(), allocated, &reported);
    // Only an answer of -1 fails; every other answer, including 0, is passed back for the caller
    // to read.
    return answer == -1 ? kDeviceFailed : kDeviceDone;
}

std::uint32_t CommLibrary::GetBidiData(void* context, std::uint32_t item, ByteStream* out) {
    if (!bidiOpen_) return kDeviceBidiNotOpen;
    if (out == nullptr) return kDeviceFailed;
    std::uint32_t allocated = 0, reported = 0;
    std::int32_t answer = 0;
    const std::uint32_t status = ReadBidiItem(context, item, *out, allocated, answer, reported);
    // The length is never set past what was allocated; for example, reported 40 of 64 allocated
    // sets 40.
    if (status == kDeviceDone && allocated != 0) out->SetLength(std::min(reported, allocated));
    return status;
}

template <typename Unit, typename Out, typename Take>
std::uint32_t CommLibrary::ReadBidiScratch(void* context, std::uint32_t item, Out* out, Take take) {
    if (!bidiOpen_) return kDeviceBidiNotOpen;
    if (out == nullptr) return kDeviceFailed;
    StreamBuffer<Unit> scratch;
    std::uint32_t allocated = 0, reported = 0;
    std::int32_t answer = 0;
    const std::uint32_t status = ReadBidiItem(context, item, scratch, allocated, answer, reported);
    if (status == kDeviceDone && allocated != 0) take(scratch, allocated, answer);
    return status;
}

std::uint32_t CommLibrary::GetBidiIntegers(void* context, std::uint32_t item, WordStream* out) {
    return ReadBidiScratch<std::uint32_t>(
        context, item, out,
        [out](const WordStream& scratch, std::uint32_t allocated, std::int32_t answer) {
            // The filling call's answer is the number of integers, clamped to the units allocated,
            // so a negative answer adds nothing.
            const std::uint32_t count = ClampCount(answer, allocated);
            for (std::uint32_t i = 0; i < count; ++i) out->Append(scratch.Data()[i]);
        });
}

std::uint32_t CommLibrary::GetBidiStrings(void* context, std::uint32_t item, StringList* out) {
    return ReadBidiScratch<std::uint8_t>(
        context, item, out,
        [out](const ByteStream& scratch, std::uint32_t allocated, std::int32_t answer) {
            // The answer is the text count and the allocated bytes bound the scan; texts are
            // appended after whatever out already holds.
            AppendPackedTexts(scratch.Data(), allocated, answer, *out);
        });
}

std::uint32_t CommLibrary::GetBidiString(void* context, std::uint32_t item, StreamString* out) {
    return ReadBidiScratch<std::uint8_t>(
        context, item, out,
        [out](const ByteStream& scratch, std::uint32_t allocated, std::int32_t) {
            // The answer is ignored; the single text ends at its first zero or at the allocated
            // size.
            out->Assign(BufferText(scratch.Data(), allocated));
        });
}

// ---- Device management ------------------------------------------------------------

std::uint32_t CommLibrary::OpenDevice() {
    if (deviceOpen_) return kDeviceDone;
    // A successful fetch also proves the library is loaded, so e below is not null.
    const std::uint32_t status = FetchAddress();
    if (status != kDeviceDone) return status;
    const CommEntryTable* e = Entries();
    device_ = nullptr;
    // A zero answer opens the device; any other answer fails with no retry.
    if (e->devOpenEx(address_.CString(), -1, 0, &device_, 1, community_.CString()) != 0) {
        device_ = nullptr;
        return kDeviceFailed;
    }
    std::uint32_t state = 0;
    // The connection is checked once before the channel counts as open; its answer is mapped like
    // a management answer.
    const std::uint32_t answer = e->devConnectInfo(device_, 0, nullptr, &state);
    if (answer == 0) {
        deviceOpen_ = true;
        return kDeviceDone;
    }
    // The connection that does not answer is closed at once.
    if (device_ != nullptr) e->devClose(device_, 0);
    device_ = nullptr;
    return IsRetryable(answer) ? kDeviceRetryLater : kDeviceFailed;
}

void CommLibrary::CloseDevice() {
    const CommEntryTable* e = Entries();
    // The handle must be open and set, and the close call is made only while the library is
    // loaded.
    if (!deviceOpen_ || device_ == nullptr) return;
    if (e != nullptr) e->devClose(device_, 0);
    device_ = nullptr;
    deviceOpen_ = false;
}

std::uint32_t CommLibrary::GetFunctionCategory(std::uint32_t flags, std::uint32_t* categories) {
    if (!deviceOpen_) return kDeviceNotOpen;
    const CommEntryTable* e = Entries();
    if (device_ == nullptr || e == nullptr) return kDeviceFailed;
    // The library's answer is mapped with the short retry list.
    return MapManagementAnswer(e->devGetFuncCategory(device_, 1, flags, nullptr, categories));
}

std::uint32_t CommLibrary::GetFunctionInfo(std::uint32_t categories, std::uint32_t flags,
                                           std::uint32_t level, std::uint32_t options,
                                           void** record) {
    if (!deviceOpen_) return kDeviceNotOpen;
    const CommEntryTable* e = Entries();
    if (device_ == nullptr || e == nullptr) return kDeviceFailed;
    // Information calls use the wider retry list.
    return MapInfoAnswer(
        e->devGetFuncInfo(device_, 1, categories, flags, level, options, nullptr, record));
}

void CommLibrary::FreeFunctionInfo(void* record, std::uint32_t level) {
    const CommEntryTable* e = Entries();
    // A record is freed only while the device channel is open, so records that outlive Unload are
    // not passed to the library.
    if (deviceOpen_ && e != nullptr) e->devFreeFuncInfo(1, record, level, nullptr);
}

std::uint32_t CommLibrary::GetMediaTypeList(std::uint32_t kind, std::uint32_t flags, void** list) {
    if (!deviceOpen_) return kDeviceNotOpen;
    const CommEntryTable* e = Entries();
    if (device_ == nullptr || e == nullptr) return kDeviceFailed;
    // This call's answer is not mapped: any non-zero answer fails with no retry.
    return e->devGetMediaTypeList(device_, kind, flags, nullptr, list) == 0 ? kDeviceDone
                                                                            : kDeviceFailed;
}

void CommLibrary::FreeMediaTypeList(void* list) {
    const CommEntryTable* e = Entries();
    // Does nothing once the device channel has closed.
    if (deviceOpen_ && e != nullptr) e->devFreeMediaTypeList(list, nullptr);
}

std::uint32_t CommLibrary::GetCategory(std::uint32_t kind, std::uint32_t* categories) {
    if (!deviceOpen_) return kDeviceNotOpen;
    const CommEntryTable* e = Entries();
    if (device_ == nullptr || e == nullptr) return kDeviceFailed;
    // The library's answer is mapped with the short retry list, as for GetFunctionCategory.
    return MapManagementAnswer(e->devGetCategory(device_, kind, nullptr, categories));
}

std::uint32_t CommLibrary::GetInfo(std::uint32_t categories, std::uint32_t flags,
                                   std::uint32_t level, std::uint32_t options, void** record) {
    if (!deviceOpen_) return kDeviceNotOpen;
    const CommEntryTable* e = Entries();
    if (device_ == nullptr || e == nullptr) return kDeviceFailed;
    // The library's answer is mapped with the wider retry list, as for GetFunctionInfo.
    return MapInfoAnswer(
        e->devGetInfo(device_, categories, flags, level, options, nullptr, record));
}

void CommLibrary::FreeInfo(void* record, std::uint32_t level) {
    const CommEntryTable* e = Entries();
    // Does nothing once the device channel has closed.
    if (deviceOpen_ && e != nullptr) e->devFreeInfo(record, level, nullptr);
}

// ---- MIB ------------------------------------------------------------------------

std::uint32_t CommLibrary::OpenMib() {
    if (mibOpen_) return kDeviceDone;
    const std::uint32_t status = FetchAddress();
    if (status != kDeviceDone) return status;
    const CommEntryTable* e = Entries();
    // A zero answer means the MIB module did not load.
    if (e->mibLoadModule(&mibModule_) == 0) {
        mibModule_ = nullptr;
        return kDeviceFailed;
    }
    // Set before the check because every MIB request refuses while the channel reads as closed.
    mibOpen_ = true;
    if (CheckMibAccess()) return kDeviceDone;
    // A device that does not answer the sysName read leaves no module loaded.
    CloseMib();
    return kDeviceFailed;
}

void CommLibrary::CloseMib() {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || e == nullptr || mibModule_ == nullptr) return;
    e->mibUnloadModule(mibModule_);
    mibModule_ = nullptr;
    mibOpen_ = false;
}

bool CommLibrary::CheckMibAccess() {
    bool read = false;
    // Reads the sysName object once only to prove the device answers; the value read is discarded.
    if (StartMibCommunication(kSysNameOid)) {
        char value[kMibValueSize] = {};
        read = RequestMibValue(value, kMibValueSize);
    }
    // Runs even when the setup failed, so any started exchange is ended.
    EndMibCommunication();
    return read;
}

bool CommLibrary::EndMibCommunication() {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || mibModule_ == nullptr || e == nullptr) return false;
    // The MIB entries answer 1 for success; any other answer is false.
    return e->mibEndCommunication(mibModule_) == 1;
}

bool CommLibrary::StartMibCommunication(const char* oid) {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || mibModule_ == nullptr || e == nullptr) return false;
    // Sets up the exchange for one OID against the address fetched at open, using the stored
    // community.
    return e->mibSetupCommunication(mibModule_, address_.CString(), community_.CString(), oid, 0,
                                    0) == 1;
}

bool CommLibrary::RequestMibValue(char* buffer, std::uint32_t size) {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || mibModule_ == nullptr || e == nullptr) return false;
    // A single get request whose result goes into the caller's buffer of size bytes.
    return e->mibRequestValue(mibModule_, kSnmpGetRequest, buffer, size, 0) == 1;
}

bool CommLibrary::RequestMibInteger(std::uint32_t* value) {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || mibModule_ == nullptr || e == nullptr) return false;
    return e->mibRequestdwValue(mibModule_, kSnmpGetRequest, value, 0) == 1;
}

std::uint32_t CommLibrary::GetMibValueCount(std::uint32_t maxRepetitions, std::uint32_t retries) {
    if (!mibOpen_) return kDeviceMibNotOpen;
    const CommEntryTable* e = Entries();
    if (mibModule_ == nullptr || e == nullptr) return 0;
    // The library's count is returned unchanged, so 0 means either no values or no MIB module.
    return e->getValueNum(mibModule_, maxRepetitions, retries);
}

bool CommLibrary::RequestMibValues(char*** buffers, std::uint32_t valueSize, std::uint32_t count) {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || mibModule_ == nullptr || e == nullptr) return false;
    // Fills the caller's prepared buffers; true only when the library answers 1.
    return e->mibRequestValueEx(mibModule_, buffers, valueSize, count) == 1;
}

bool CommLibrary::RequestMibIntegers(std::uint32_t* values, std::uint32_t count,
                                     std::uint32_t reserved) {
    const CommEntryTable* e = Entries();
    if (!mibOpen_ || mibModule_ == nullptr || e == nullptr) return false;
    // Reads count integers into values; true only when the library answers 1.
    return e->mibRequestdwValueEx(mibModule_, values, count, reserved) == 1;
}

// ---- SNMP -----------------------------------------------------------------------

std::uint32_t CommLibrary::OpenSnmpSession() {
    // Only one session is made per load; a second call fails rather than replacing it.
    if (snmp_ != nullptr) return kDeviceFailed;
    if (FetchAddress() != kDeviceDone) return kDeviceFailed;
    const CommEntryTable* e = Entries();
    // The session holds a pointer to the loaded library, which Unload ends before closing the
    // library.
    snmp_ = SnmpSession::Create(&e->library, address_.CString(), community_.CString());
    return snmp_ != nullptr ? kDeviceDone : kDeviceFailed;
}

}  // namespace capsdb
