#pragma once
// The script and ledger of the test device library ("QDXApi64.so" built from
// test_device_library.cpp).
//
// They live in a shared library of their own (libcapsdb_test_device_script.so)
// that both the test executable and every copy of the device library use, so
// they outlive the loads and frees of the device library itself: a test
// scripts them directly, and the device library can be loaded and freed as
// the module does, with every load and free counted here.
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

// What the address entry point was last given and how often it was called.
struct DeviceAddressCall {
    std::uint32_t calls = 0;
    std::string printerName;
    std::uint32_t reserved = 0;
    std::uint32_t bufferSize = 0;
    std::uint32_t options = 0;
};

// The script of the device-management entry points and the ledger they keep.
struct DeviceLibraryState {
    // Answer of an entry point by name ("QDDevOpen", "QDDevGetInfo", ...);
    // 0 when not set. The address entry point answers as scripted below.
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

    // Answer of the address entry point: `addressResult`, after copying
    // `addressBytes` into the caller's buffer (no more than the buffer holds;
    // no terminator is added). Until set: answer 1, buffer untouched.
    std::string addressBytes;
    std::int32_t addressResult = 1;
    DeviceAddressCall addressCall;

    // Every call, the address entry point's included, in order.
    std::vector<DeviceLibraryCall> calls;
    // Handles and records handed out and not yet given back.
    std::map<const void*, DeviceLibraryHeld> outstanding;
    // Misuse seen: releases of unknown records or at another level than the
    // fetch, calls on unknown devices.
    std::vector<std::string> faults;
    // Loads and frees of the device library image, whichever copy.
    int loads = 0;
    int frees = 0;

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

DeviceLibraryState& DeviceScript();
// Back to the default script and an empty ledger (load and free counts
// kept); records the library made and were not given back are freed.
void ResetDeviceScript();

}  // namespace capsdb::test
