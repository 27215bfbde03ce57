#pragma once
// The scripting functions of the test device library. A test finds them in
// the loaded library by name (each name is given beside its type) and keeps
// the library loaded while it scripts it, so that the module's own loads of
// the same file share the script.
#include <cstdint>

extern "C" {

// Answer of the address entry point: `result`, and before that the first
// `length` bytes of `bytes` copied into the caller's buffer (no more than the
// buffer holds; no terminator is added). Until set: answer 1, buffer untouched.
// "TestDeviceLibrary_SetAddress"
using TestDeviceLibrary_SetAddressFunction = void (*)(const char* bytes, std::uint32_t length,
                                                      std::int32_t result);

// What the address entry point was last given and how often it was called.
struct TestDeviceLibraryAddressCall {
    std::uint32_t calls;
    char printerName[256];  // cut to 255 bytes, NUL-terminated
    std::uint32_t reserved;
    std::uint32_t bufferSize;
    std::uint32_t options;
};
// "TestDeviceLibrary_GetAddressCall"
using TestDeviceLibrary_GetAddressCallFunction = void (*)(TestDeviceLibraryAddressCall* call);

// Back to the state of a fresh load. "TestDeviceLibrary_Reset"
using TestDeviceLibrary_ResetFunction = void (*)();

}  // extern "C"
