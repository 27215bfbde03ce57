#pragma once
// The scripting functions of the test device library. A test finds them in
// the loaded library by name (each name is given beside its type) and keeps
// the library loaded while it scripts it, so that the module's own loads of
// the same file share the script.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::test {

// One call a device-management entry point received: its number arguments
// and its text argument, in order.
struct DeviceLibraryCall {
    std::string entry;
    std::vector<std::uint64_t> numbers;
    std::string text;
};

// Something handed out that the module has to give back: "device", "info"
// or "function info", with the level it was fetched at.
struct DeviceLibraryHeld {
    std::string kind;
    std::uint32_t level = 0;
    bool ownedByLibrary = false;
};

// The script of the device-management entry points and the ledger they keep.
struct DeviceLibraryState {
    // Answer of an entry point by name ("QDDevOpen", "QDDevGetInfo", ...);
    // 0 when not set. The address entry point answers from its own script.
    std::map<std::string, std::int64_t> answers;
    // Answers of the next calls of an entry point, one per call, taken before
    // those of `answers`.
    std::map<std::string, std::deque<std::int64_t>> nextAnswers;
    // Records the information calls hand out, by category word (the test owns
    // them); a word without one gets a zero-filled record the library owns.
    // The category calls write the scripted word when set.
    std::map<std::uint32_t, void*> infoRecords;
    std::map<std::uint32_t, void*> functionRecords;
    std::optional<std::uint32_t> categoryWord;
    std::optional<std::uint32_t> functionCategoryWord;

    // Every call, the address entry point's included, in order.
    std::vector<DeviceLibraryCall> calls;
    // Handles and records handed out and not yet given back.
    std::map<const void*, DeviceLibraryHeld> outstanding;
    // Misuse seen: releases of unknown records or at another level than the
    // fetch, calls on unknown devices.
    std::vector<std::string> faults;

    std::size_t Count(std::string_view entry) const {
        std::size_t count = 0;
        for (const DeviceLibraryCall& call : calls) count += call.entry == entry ? 1 : 0;
        return count;
    }
    // The last call of the entry point; null when there was none.
    const DeviceLibraryCall* Last(std::string_view entry) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->entry == entry) return &*it;
        }
        return nullptr;
    }
};

}  // namespace capsdb::test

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

// The script and ledger of the device-management entry points, which the test
// reads and changes in place. "TestDeviceLibrary_State"
using TestDeviceLibrary_StateFunction = capsdb::test::DeviceLibraryState* (*)();

// Back to the state of a fresh load. "TestDeviceLibrary_Reset"
using TestDeviceLibrary_ResetFunction = void (*)();

}  // extern "C"
