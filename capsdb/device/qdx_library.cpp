/*
 * Implements QdxLibrary: Create makes an object and loads the device library with its ten entry
 * points into a fresh entry table, and the whole load fails if any one is missing. Open asks the
 * library for the printer's address, opens the device there and checks the connection, keeping the
 * handle in device_. The category and information calls go through Device(), so they answer
 * kDeviceFailed until a device is open. The release calls need only a loaded table. Destruction
 * drops the table and with it the loaded library, but does not close the device.
 */
#include "capsdb/device/qdx_library.h"

#include <array>
#include <cstring>
#include <new>

#include "capsdb/device/comm_library.h"

namespace capsdb::device {

namespace {

using namespace comm_entry;

// The device library's open waits as long as the library likes.
constexpr std::uint32_t kWaitAsLongAsNeeded = 0xFFFFFFFF;
// The function-information calls of the device library take kind 1.
constexpr std::uint32_t kFunctionKind = 1;

// Looks up one entry point by name into entry. It answers true only when the entry point is found,
// so the && chain in Load stops at the first one that is missing.
template <typename F>
bool Take(const platform::LoadedLibrary& library, const char* name, F& entry) {
    entry = library.Find<F>(name);
    return entry != nullptr;
}

// Asks the library for the printer's address into a zero-filled buffer one
// byte longer than the library is told, so that the text ends inside it
// however much the library writes.
std::int32_t FetchAddress(GetPrinterAddressFunction fetch, const std::string& printerName,
                          std::array<char, kQdxAddressBufferSize + 1>& buffer) {
    buffer.fill('\0');
    return fetch(printerName.c_str(), 0, kQdxAddressBufferSize, buffer.data(), 0);
}

}  // namespace

// Uses plain new because the constructor is private, which std::make_unique cannot reach.
std::unique_ptr<QdxLibrary> QdxLibrary::Create() {
    std::unique_ptr<QdxLibrary> library(new QdxLibrary());
    if (!library->Load()) return nullptr;
    return library;
}

QdxLibrary::~QdxLibrary() { Unload(); }

bool QdxLibrary::Load() {
    // Dropping any earlier table first means a reload never keeps a stale library. The nothrow new
    // turns an allocation failure into a false answer instead of a throw.
    Unload();
    entries_.reset(new (std::nothrow) EntryTable());
    if (entries_ == nullptr) return false;
    EntryTable& e = *entries_;
    const bool found = LoadDeviceLibrary(e.library) &&
                       Take(e.library, kGetPrinterAddressEntryPoint, e.getWinPrnAddr) &&
                       Take(e.library, kQDDevOpen, e.devOpen) &&
                       Take(e.library, kQDDevClose, e.devClose) &&
                       Take(e.library, kQDDevConnectInfo, e.devConnectInfo) &&
                       Take(e.library, kQDDevGetCategory, e.devGetCategory) &&
                       Take(e.library, kQDDevGetInfo, e.devGetInfo) &&
                       Take(e.library, kQDDevFreeInfo, e.devFreeInfo) &&
                       Take(e.library, kQDDevGetFuncInfo, e.devGetFuncInfo) &&
                       Take(e.library, kQDDevFreeFuncInfo, e.devFreeFuncInfo) &&
                       Take(e.library, kQDDevGetFuncCategory, e.devGetFuncCategory);
    // A partial table is discarded, so entries_ is either null or holds every entry point.
    if (!found) Unload();
    return found;
}

void QdxLibrary::Unload() { entries_.reset(); }

const QdxLibrary::EntryTable* QdxLibrary::Device() const {
    return device_ != nullptr ? entries_.get() : nullptr;
}

std::uint32_t QdxLibrary::Open(const std::string& printerName) {
    if (entries_ == nullptr) return kDeviceFailed;
    std::array<char, kQdxAddressBufferSize + 1> address;
    const std::int32_t found = FetchAddress(entries_->getWinPrnAddr, printerName, address);
    // Only answer 50 means the printer has no device address (status 3); any other non-zero answer
    // is a plain failure.
    if (found == kQdxNoAddressAnswer) return kDeviceNoAddress;
    if (found != 0) return kDeviceFailed;
    // Closes an earlier connection before device_ is overwritten by the new open.
    Close();
    if (entries_->devOpen(address.data(), kWaitAsLongAsNeeded, 0, &device_) != 0) {
        return kDeviceFailed;
    }
    std::uint32_t state = 0;
    // The open counts as done only if the connection-information answer maps to 0. Status 1 or 2
    // still leaves the device open for Close.
    return MapManagementAnswer(entries_->devConnectInfo(device_, 0, nullptr, &state));
}

void QdxLibrary::Close() {
    if (device_ == nullptr || entries_ == nullptr) return;
    entries_->devClose(device_, 0);
    device_ = nullptr;
}

std::uint32_t QdxLibrary::GetDeviceAddress(const std::string& printerName, std::string* address) {
    if (entries_ == nullptr || address == nullptr) return kDeviceFailed;
    std::array<char, kQdxAddressBufferSize + 1> buffer;
    // Unlike Open, any non-zero answer is reported as "no address" here.
    if (FetchAddress(entries_->getWinPrnAddr, printerName, buffer) != 0) return kDeviceNoAddress;
    // Takes the text up to its first zero byte. The spare zero byte at the end of the buffer
    // guarantees there is one.
    address->assign(buffer.data());
    return kDeviceDone;
}

std::uint32_t QdxLibrary::GetCategory(std::uint32_t, std::uint32_t* word) {
    const EntryTable* e = Device();
    if (e == nullptr) return kDeviceFailed;
    return MapManagementAnswer(e->devGetCategory(device_, 0, nullptr, word));
}

std::uint32_t QdxLibrary::GetInfo(std::uint32_t word, std::uint32_t, std::uint32_t level,
                                  std::uint32_t, void** record) {
    const EntryTable* e = Device();
    if (e == nullptr) return kDeviceFailed;
    return MapInfoAnswer(e->devGetInfo(device_, word, 0, level, 0, nullptr, record));
}

void QdxLibrary::FreeInfo(void* record, std::uint32_t level) {
    // Needs a loaded library but no open device, so records fetched before Close can still be
    // released afterwards.
    if (entries_ != nullptr) entries_->devFreeInfo(record, level, nullptr);
}

std::uint32_t QdxLibrary::GetFunctionCategory(std::uint32_t, std::uint32_t* word) {
    const EntryTable* e = Device();
    if (e == nullptr) return kDeviceFailed;
    // The kind given by the caller is dropped; the device library always gets kind 1.
    return MapManagementAnswer(e->devGetFuncCategory(device_, kFunctionKind, 0, nullptr, word));
}

std::uint32_t QdxLibrary::GetFunctionInfo(std::uint32_t word, std::uint32_t, std::uint32_t level,
                                          std::uint32_t, void** record) {
    const EntryTable* e = Device();
    if (e == nullptr) return kDeviceFailed;
    return MapInfoAnswer(
        e->devGetFuncInfo(device_, kFunctionKind, word, 0, level, 0, nullptr, record));
}

void QdxLibrary::FreeFunctionInfo(void* record, std::uint32_t level) {
    if (entries_ != nullptr) entries_->devFreeFuncInfo(kFunctionKind, record, level, nullptr);
}

}  // namespace capsdb::device
