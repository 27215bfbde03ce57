/*
 * DeviceLinkProxy passes each call on unchanged to the CommLibrary it was made with, except the
 * reading calls. Those fill the library's stream types, so they read into a scratch object and
 * move its contents into standard containers through Convert and MoveInto. SNMP requests go
 * through the library's session object and answer false when there is none. ReadDeviceAddressText
 * joins the address read with widening by the thread's code page. The proxy keeps the library
 * pointer but never deletes it.
 */
#include "capsdb/device/device_link_proxy.h"

#include <algorithm>
#include <new>

#include "capsdb/common/text_conversions.h"

namespace capsdb {

namespace {

// The scratch buffer's contents moved into a standard container: vectors are
// appended to, a text is assigned up to its first zero byte.
template <typename Value, typename Unit>
void MoveInto(std::vector<Value>& out, const StreamBuffer<Unit>& scratch) {
    // Vectors are appended to, so elements already in out are kept ahead of the new ones.
    out.reserve(out.size() + scratch.Length());
    for (std::uint32_t i = 0; i < scratch.Length(); ++i) out.push_back(scratch[i]);
}
void MoveInto(std::vector<std::string>& out, const StringList& scratch) {
    out.reserve(out.size() + scratch.Length());
    for (std::uint32_t i = 0; i < scratch.Length(); ++i) out.emplace_back(scratch[i].Text());
}
void MoveInto(std::string& out, const StreamString& scratch) { out.assign(scratch.Text()); }

// A converting operation: 2 at once for a null container; otherwise the
// library's status, with the scratch moved into out whatever it was.
template <typename Scratch, typename Out, typename Read>
std::uint32_t Convert(Out* out, Read read) {
    // A null container fails before the library is called, so no read takes place.
    if (out == nullptr) return kDeviceFailed;
    Scratch scratch;
    const std::uint32_t status = read(&scratch);
    // The scratch is moved even when the status is a failure, so out can receive partial data.
    // Callers must check the returned status.
    MoveInto(*out, scratch);
    return status;
}

}  // namespace

std::unique_ptr<DeviceLinkProxy> DeviceLinkProxy::Create(CommLibrary* library) {
    if (library == nullptr) return nullptr;
    // With nothrow, an allocation failure gives null instead of an exception, and the provider's
    // Create then returns null with its status left failed.
    return std::unique_ptr<DeviceLinkProxy>(new (std::nothrow) DeviceLinkProxy(library));
}

std::uint32_t DeviceLinkProxy::OpenBidiPort(std::uint32_t* portKind) {
    return library_->OpenBidiPort(portKind);
}
// The open calls return the library's status unchanged.
std::uint32_t DeviceLinkProxy::OpenDevice() { return library_->OpenDevice(); }
std::uint32_t DeviceLinkProxy::OpenMib() { return library_->OpenMib(); }
std::uint32_t DeviceLinkProxy::OpenSnmpSession() { return library_->OpenSnmpSession(); }

std::uint32_t DeviceLinkProxy::GetDeviceAddress(std::vector<std::uint8_t>* out) {
    return Convert<ByteStream>(
        out, [&](ByteStream* scratch) { return library_->GetDeviceAddress(scratch); });
}

std::uint32_t DeviceLinkProxy::OpenBidiRequest(void** context, std::uint32_t key) {
    return library_->OpenBidiRequest(context, key);
}

std::uint32_t DeviceLinkProxy::GetBidiData(void* context, std::uint32_t item,
                                           std::vector<std::uint8_t>* out) {
    return Convert<ByteStream>(
        out, [&](ByteStream* scratch) { return library_->GetBidiData(context, item, scratch); });
}

std::uint32_t DeviceLinkProxy::GetBidiIntegers(void* context, std::uint32_t item,
                                               std::vector<std::uint32_t>* out) {
    return Convert<WordStream>(out, [&](WordStream* scratch) {
        return library_->GetBidiIntegers(context, item, scratch);
    });
}

std::uint32_t DeviceLinkProxy::GetBidiStrings(void* context, std::uint32_t item,
                                              std::vector<std::string>* out) {
    return Convert<StringList>(
        out, [&](StringList* scratch) { return library_->GetBidiStrings(context, item, scratch); });
}

std::uint32_t DeviceLinkProxy::GetBidiString(void* context, std::uint32_t item, std::string* out) {
    return Convert<StreamString>(out, [&](StreamString* scratch) {
        return library_->GetBidiString(context, item, scratch);
    });
}

std::uint32_t DeviceLinkProxy::GetModelText(std::string* out) {
    return Convert<StreamString>(
        out, [&](StreamString* scratch) { return library_->GetModelText(scratch); });
}

std::uint32_t DeviceLinkProxy::GetFunctionCategory(std::uint32_t flags, std::uint32_t* categories) {
    return library_->GetFunctionCategory(flags, categories);
}
std::uint32_t DeviceLinkProxy::GetFunctionInfo(std::uint32_t categories, std::uint32_t flags,
                                               std::uint32_t level, std::uint32_t options,
                                               void** record) {
    return library_->GetFunctionInfo(categories, flags, level, options, record);
}
void DeviceLinkProxy::FreeFunctionInfo(void* record, std::uint32_t level) {
    library_->FreeFunctionInfo(record, level);
}
std::uint32_t DeviceLinkProxy::GetMediaTypeList(std::uint32_t kind, std::uint32_t flags,
                                                void** list) {
    return library_->GetMediaTypeList(kind, flags, list);
}
void DeviceLinkProxy::FreeMediaTypeList(void* list) { library_->FreeMediaTypeList(list); }
std::uint32_t DeviceLinkProxy::GetCategory(std::uint32_t kind, std::uint32_t* categories) {
    return library_->GetCategory(kind, categories);
}
std::uint32_t DeviceLinkProxy::GetInfo(std::uint32_t categories, std::uint32_t flags,
                                       std::uint32_t level, std::uint32_t options, void** record) {
    return library_->GetInfo(categories, flags, level, options, record);
}
void DeviceLinkProxy::FreeInfo(void* record, std::uint32_t level) {
    library_->FreeInfo(record, level);
}

bool DeviceLinkProxy::EndMibCommunication() { return library_->EndMibCommunication(); }
bool DeviceLinkProxy::StartMibCommunication(const char* oid) {
    return library_->StartMibCommunication(oid);
}
bool DeviceLinkProxy::RequestMibValue(char* buffer, std::uint32_t size) {
    return library_->RequestMibValue(buffer, size);
}
bool DeviceLinkProxy::RequestMibInteger(std::uint32_t* value) {
    return library_->RequestMibInteger(value);
}
std::uint32_t DeviceLinkProxy::GetMibValueCount(std::uint32_t maxRepetitions,
                                                std::uint32_t retries) {
    return library_->GetMibValueCount(maxRepetitions, retries);
}
bool DeviceLinkProxy::RequestMibValues(char*** buffers, std::uint32_t valueSize,
                                       std::uint32_t count) {
    return library_->RequestMibValues(buffers, valueSize, count);
}
bool DeviceLinkProxy::RequestMibIntegers(std::uint32_t* values, std::uint32_t count,
                                         std::uint32_t reserved) {
    return library_->RequestMibIntegers(values, count, reserved);
}

bool DeviceLinkProxy::RequestSnmpStrings(std::uint32_t pduType, const StringList& oids,
                                         StringList* results, std::uint32_t valueSize,
                                         std::uint32_t nonRepeaters, std::uint32_t maxRepetitions) {
    // The library may have no SNMP session. In that case the request is never made and the answer
    // is false.
    SnmpSession* session = library_->Snmp();
    return session != nullptr &&
           session->RequestStrings(pduType, oids, results, valueSize, nonRepeaters, maxRepetitions);
}
bool DeviceLinkProxy::RequestSnmpIntegers(std::uint32_t pduType, const StringList& oids,
                                          WordStream* results, std::uint32_t nonRepeaters,
                                          std::uint32_t maxRepetitions) {
    SnmpSession* session = library_->Snmp();
    return session != nullptr &&
           session->RequestIntegers(pduType, oids, results, nonRepeaters, maxRepetitions);
}
bool DeviceLinkProxy::RequestSnmpLongIntegers(std::uint32_t pduType, const StringList& oids,
                                              LongWordStream* results, std::uint32_t nonRepeaters,
                                              std::uint32_t maxRepetitions) {
    SnmpSession* session = library_->Snmp();
    return session != nullptr &&
           session->RequestLongIntegers(pduType, oids, results, nonRepeaters, maxRepetitions);
}

bool ReadDeviceAddressText(DeviceLinkProxy& link, std::u16string* address) {
    if (address == nullptr) return false;
    std::vector<std::uint8_t> bytes;
    // A refused read returns false and leaves address untouched.
    if (link.GetDeviceAddress(&bytes) != kDeviceDone) return false;
    // The text ends at the first zero byte, or at the end when there is none, so the bytes of
    // "ab", 0, "cd" give "ab".
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    *address = ThreadCodePageToWide(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), end - bytes.begin()));
    return true;
}

}  // namespace capsdb
