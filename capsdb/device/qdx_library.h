#pragma once
// The vendor's device library ("QDXApi64.so", see device_library.h) as a
// source of device-management records: it finds the printer from its print
// queue's name alone and offers the same category, information and release
// calls as the communication library. One QdxLibrary holds one load of the
// library, its entry points and at most one device connection, and calls the
// entry points with fixed arguments, mapping their answers to device statuses
// (0 done, 1 worth retrying, 2 failed).
//
// Used by the one thread that runs a device update. Nothing here throws
// except allocation failures.
#include <cstdint>
#include <memory>
#include <string>

#include "capsdb/device/comm_library_interface.h"
#include "capsdb/device/device_library.h"
#include "capsdb/device/device_record_calls.h"
#include "capsdb/platform/library_loader.h"

namespace capsdb::device {

// (address text, timeout, 0, device handle out) -> 0 when open. The device
// library's open takes no community.
using QdxDevOpenFunction = std::uint32_t (*)(const char* address, std::uint32_t timeout,
                                             std::uint32_t flags, void** device);

// QDGetWinPrnAddr's answer for a printer without a device address.
inline constexpr std::int32_t kQdxNoAddressAnswer = 50;
// The address buffer size given to QDGetWinPrnAddr; the module's buffer holds
// one byte more, which stays zero, so the address always ends inside it.
inline constexpr std::uint32_t kQdxAddressBufferSize = 1024;

class QdxLibrary final : public DeviceRecordCalls {
public:
    // A loaded library with all ten entry points; null when it cannot be
    // loaded from the module's folder or lacks one of them.
    static std::unique_ptr<QdxLibrary> Create();

    QdxLibrary(const QdxLibrary&) = delete;
    QdxLibrary& operator=(const QdxLibrary&) = delete;
    // Unloads the library; it does not close the device (Close does).
    ~QdxLibrary() override;

    // Finds the printer's address and opens the device there: 0 open, 1 worth
    // retrying (the device did not answer yet), 2 failed, 3 the printer has no
    // device address. A failure after the device opened leaves it open for
    // Close.
    std::uint32_t Open(const std::string& printerName);
    // Closes the device when one is open.
    void Close();
    // The printer's device address text (up to its first zero byte): 0, 2
    // without a loaded library, 3 when the library finds none.
    std::uint32_t GetDeviceAddress(const std::string& printerName, std::string* address);

    // 2 without a device; kind and flags are fixed by the device library's
    // calling convention, so the values given are not passed on.
    std::uint32_t GetCategory(std::uint32_t kind, std::uint32_t* word) override;
    std::uint32_t GetInfo(std::uint32_t word, std::uint32_t flags, std::uint32_t level,
                          std::uint32_t options, void** record) override;
    void FreeInfo(void* record, std::uint32_t level) override;
    std::uint32_t GetFunctionCategory(std::uint32_t kind, std::uint32_t* word) override;
    std::uint32_t GetFunctionInfo(std::uint32_t word, std::uint32_t flags, std::uint32_t level,
                                  std::uint32_t options, void** record) override;
    void FreeFunctionInfo(void* record, std::uint32_t level) override;

private:
    struct EntryTable {
        platform::LoadedLibrary library;
        GetPrinterAddressFunction getWinPrnAddr = nullptr;
        QdxDevOpenFunction devOpen = nullptr;
        QDDevCloseFunction devClose = nullptr;
        QDDevConnectInfoFunction devConnectInfo = nullptr;
        QDDevGetCategoryFunction devGetCategory = nullptr;
        QDDevGetInfoFunction devGetInfo = nullptr;
        QDDevFreeInfoFunction devFreeInfo = nullptr;
        QDDevGetFuncInfoFunction devGetFuncInfo = nullptr;
        QDDevFreeFuncInfoFunction devFreeFuncInfo = nullptr;
        QDDevGetFuncCategoryFunction devGetFuncCategory = nullptr;
    };

    QdxLibrary() = default;
    bool Load();
    void Unload();
    // The entry table while a device is open; null otherwise.
    const EntryTable* Device() const;

    std::unique_ptr<EntryTable> entries_;
    void* device_ = nullptr;
};

}  // namespace capsdb::device
