// The scripted device library. It keeps its script in fixed storage, so that
// nothing it allocates outlives an unload.
#include "tests/support/test_device_library/test_device_library.h"

#include <cstring>
#include <type_traits>

#include "capsdb/device/device_library.h"

namespace {

constexpr std::uint32_t kMaxScriptedAddress = 4096;

struct AddressScript {
    char bytes[kMaxScriptedAddress];
    std::uint32_t length;
    std::int32_t result;
};

AddressScript addressScript{{}, 0, 1};
TestDeviceLibraryAddressCall addressCall{};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t QDGetWinPrnAddr(const char* printerName,
                                                                    std::uint32_t reserved,
                                                                    std::uint32_t bufferSize,
                                                                    char* buffer,
                                                                    std::uint32_t options) {
    ++addressCall.calls;
    std::memset(addressCall.printerName, 0, sizeof addressCall.printerName);
    if (printerName != nullptr) {
        std::strncpy(addressCall.printerName, printerName, sizeof addressCall.printerName - 1);
    }
    addressCall.reserved = reserved;
    addressCall.bufferSize = bufferSize;
    addressCall.options = options;
    if (buffer != nullptr) {
        const std::uint32_t length =
            addressScript.length < bufferSize ? addressScript.length : bufferSize;
        std::memcpy(buffer, addressScript.bytes, length);
    }
    return addressScript.result;
}

__attribute__((visibility("default"))) void TestDeviceLibrary_SetAddress(const char* bytes,
                                                                         std::uint32_t length,
                                                                         std::int32_t result) {
    if (length > kMaxScriptedAddress) length = kMaxScriptedAddress;
    if (bytes == nullptr) length = 0;
    if (length != 0) std::memcpy(addressScript.bytes, bytes, length);
    addressScript.length = length;
    addressScript.result = result;
}

__attribute__((visibility("default"))) void TestDeviceLibrary_GetAddressCall(
    TestDeviceLibraryAddressCall* call) {
    if (call != nullptr) *call = addressCall;
}

__attribute__((visibility("default"))) void TestDeviceLibrary_Reset() {
    addressScript = AddressScript{{}, 0, 1};
    addressCall = TestDeviceLibraryAddressCall{};
}

}  // extern "C"

// The entry point has the type the module calls it with.
static_assert(std::is_same_v<decltype(&QDGetWinPrnAddr), capsdb::GetPrinterAddressFunction>);
static_assert(
    std::is_same_v<decltype(&TestDeviceLibrary_SetAddress), TestDeviceLibrary_SetAddressFunction>);
static_assert(std::is_same_v<decltype(&TestDeviceLibrary_GetAddressCall),
                             TestDeviceLibrary_GetAddressCallFunction>);
static_assert(std::is_same_v<decltype(&TestDeviceLibrary_Reset), TestDeviceLibrary_ResetFunction>);
