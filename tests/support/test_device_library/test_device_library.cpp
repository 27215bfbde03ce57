// The scripted device library: its entry points answer from the device
// script (test_device_library.h) and keep its ledger, and every load and free
// of the library is counted there. What the module does not give back stays
// outstanding in the ledger (and shows to the leak checker).
#include "tests/support/test_device_library/test_device_library.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "capsdb/device/device_library.h"
#include "capsdb/device/qdx_library.h"
#include "tests/support/held_item_ledger.h"

// Default visibility puts each entry point in the image's dynamic symbol table, so a lookup by
// name after loading finds it; library_without_entry_points.cpp exports none of these names, so
// the same lookup fails there.
#define DEVICE_EXPORT __attribute__((visibility("default")))

using capsdb::test::DeviceLibraryCall;
using capsdb::test::DeviceLibraryHeld;
using capsdb::test::DeviceLibraryState;

namespace {

// Large enough for every field of an information record.
constexpr std::size_t kLibraryRecordSize = 0x80;

// Every read and write of the script goes through DeviceScript in the separate script library, so
// what a test scripted before a load, and the counts of earlier copies of this image, are seen
// here; this image keeps no script state of its own.
DeviceLibraryState& State() { return capsdb::test::DeviceScript(); }

// Runs when this image is mapped, and OnFree when it is unmapped, so loads and frees count images,
// not calls; ResetDeviceScript keeps both counts.
__attribute__((constructor)) void OnLoad() { ++State().loads; }
__attribute__((destructor)) void OnFree() { ++State().frees; }

// Appends one entry to the ordered call log: numbers as given, pointers as their address, and a
// null text as an empty string, so a null name and an empty one look alike in the log.
DeviceLibraryCall& RecordCall(const char* entry, std::vector<std::uint64_t> numbers = {},
                              const char* text = nullptr) {
    return State().calls.emplace_back(
        DeviceLibraryCall{entry, std::move(numbers), text != nullptr ? text : ""});
}

// A queued one-shot answer comes first and is consumed; only when the entry has no queue, or its
// queue is empty, does the standing answer apply, and an entry with neither answers 0. Example:
// nextAnswers {5} and answers 7 for QDDevOpen give 5, then 7 on every later call.
std::uint32_t Answer(const char* entry) {
    const auto next = State().nextAnswers.find(entry);
    if (next != State().nextAnswers.end() && !next->second.empty()) {
        const std::int64_t answer = next->second.front();
        next->second.pop_front();
        // The script stores 64-bit values but the entry points return 32 bits, so a scripted -1
        // reaches the caller as 0xFFFFFFFF.
        return static_cast<std::uint32_t>(answer);
    }
    const auto it = State().answers.find(entry);
    return it != State().answers.end() ? static_cast<std::uint32_t>(it->second) : 0;
}

// A fresh handle or zero-filled record of the library's own, held until given
// back.
void* Hand(const char* kind, std::uint32_t level = 0) {
    // The trailing () zero-fills all kLibraryRecordSize bytes; marking the block as owned by the
    // library is what lets ResetDeviceScript delete[] it when it is never given back.
    void* handle = new std::uint8_t[kLibraryRecordSize]();
    State().outstanding[handle] = DeviceLibraryHeld{kind, level, true};
    return handle;
}

// Hands out the record the test scripted for word, or one of the library's.
void* HandRecord(const std::map<std::uint32_t, void*>& records, std::uint32_t word,
                 const char* kind, std::uint32_t level) {
    const auto it = records.find(word);
    // A word with no scripted record, or one scripted as null, gets a fresh library record, so a
    // test scripts only the words whose contents it checks.
    if (it == records.end() || it->second == nullptr) return Hand(kind, level);
    // The test's record is entered as not owned by the library, so a reset never deletes it;
    // handing the same record out twice overwrites its one ledger entry, with the later level,
    // instead of adding a second.
    State().outstanding[it->second] = DeviceLibraryHeld{kind, level, false};
    return it->second;
}

// Takes back something handed out (see TakeBackHeld).
void TakeBack(const void* handle, const char* kind, std::optional<std::uint32_t> level = {}) {
    capsdb::test::TakeBackHeld(State().outstanding, State().faults, handle, kind, level);
}

// A device is known only while the ledger holds it under the kind "device": a closed handle, a
// null one or a record passed as a device each add a fault naming the entry, and the call still
// goes on to its scripted answer.
void CheckDevice(const void* device, const char* entry) {
    const auto it = State().outstanding.find(device);
    if (it == State().outstanding.end() || it->second.kind != "device") {
        State().faults.push_back(std::string(entry) + " on an unknown device");
    }
}

}  // namespace

extern "C" {

// Ignores answers and nextAnswers: logs the call, keeps the latest arguments and a call count in
// addressCall, fills the buffer and returns addressResult, 1 until a test sets it.
DEVICE_EXPORT std::int32_t QDGetWinPrnAddr(const char* printerName, std::uint32_t reserved,
                                           std::uint32_t bufferSize, char* buffer,
                                           std::uint32_t options) {
    RecordCall("QDGetWinPrnAddr", {reserved, bufferSize, options}, printerName);
    capsdb::test::DeviceAddressCall& call = State().addressCall;
    ++call.calls;
    call.printerName = printerName != nullptr ? printerName : "";
    call.reserved = reserved;
    call.bufferSize = bufferSize;
    call.options = options;
    if (buffer != nullptr) {
        const std::string& bytes = State().addressBytes;
        // At most bufferSize bytes are copied and no terminator is written: with six bytes
        // scripted and bufferSize 4, the first four land in the buffer and the rest of it keeps
        // what the caller put there.
        std::memcpy(buffer, bytes.data(), bytes.size() < bufferSize ? bytes.size() : bufferSize);
    }
    return State().addressResult;
}

DEVICE_EXPORT std::uint32_t QDDevOpen(const char* address, std::uint32_t timeout,
                                      std::uint32_t flags, void** device) {
    RecordCall("QDDevOpen", {timeout, flags}, address);
    const std::uint32_t answer = Answer("QDDevOpen");
    // A handle is made only on a zero answer and a non-null out-parameter, so a scripted failure
    // leaves *device untouched and adds nothing to the ledger.
    if (answer == 0 && device != nullptr) *device = Hand("device");
    return answer;
}

DEVICE_EXPORT std::uint32_t QDDevClose(void* device, std::uint32_t flags) {
    RecordCall("QDDevClose", {flags});
    // TakeBack runs before the answer is looked up and whatever that answer is, so a close
    // scripted to fail still hands the device back; no level is passed for a device.
    TakeBack(device, "device");
    return Answer("QDDevClose");
}

DEVICE_EXPORT std::uint32_t QDDevConnectInfo(void* device, std::uint32_t level, void* reserved,
                                             std::uint32_t* state) {
    // The reserved pointer is logged as its address, so null reads as 0; a null state pointer is
    // logged as 0xFFFFFFFF to tell it apart from a state of 0 passed in.
    RecordCall("QDDevConnectInfo", {level, reinterpret_cast<std::uintptr_t>(reserved),
                                    state != nullptr ? *state : 0xFFFFFFFFu});
    CheckDevice(device, "QDDevConnectInfo");
    return Answer("QDDevConnectInfo");
}

DEVICE_EXPORT std::uint32_t QDDevGetCategory(void* device, std::uint32_t kind, void* reserved,
                                             std::uint32_t* word) {
    RecordCall("QDDevGetCategory",
               {kind, reinterpret_cast<std::uintptr_t>(reserved), word != nullptr ? *word : 0});
    CheckDevice(device, "QDDevGetCategory");
    const std::uint32_t answer = Answer("QDDevGetCategory");
    // The word is written only on success and only when the test scripted one; otherwise the
    // caller's word keeps the value that was logged on entry (a null word logs as 0).
    if (answer == 0 && word != nullptr && State().categoryWord.has_value()) {
        *word = *State().categoryWord;
    }
    return answer;
}

DEVICE_EXPORT std::uint32_t QDDevGetInfo(void* device, std::uint32_t word, std::uint32_t flags,
                                         std::uint32_t level, std::uint32_t options, void* reserved,
                                         void** record) {
    RecordCall("QDDevGetInfo",
               {word, flags, level, options, reinterpret_cast<std::uintptr_t>(reserved)});
    CheckDevice(device, "QDDevGetInfo");
    const std::uint32_t answer = Answer("QDDevGetInfo");
    // The level is kept with the record in the ledger, so the free, which passes its own level,
    // can be checked against the fetch.
    if (answer == 0 && record != nullptr) {
        *record = HandRecord(State().infoRecords, word, "info", level);
    }
    return answer;
}

DEVICE_EXPORT void QDDevFreeInfo(void* record, std::uint32_t level, void* reserved) {
    RecordCall("QDDevFreeInfo", {level, reinterpret_cast<std::uintptr_t>(reserved)});
    // The free entry points return nothing, so misuse shows only in the ledger's faults, never in
    // a result.
    TakeBack(record, "info", level);
}

DEVICE_EXPORT std::uint32_t QDDevGetFuncCategory(void* device, std::uint32_t kind,
                                                 std::uint32_t flags, void* reserved,
                                                 std::uint32_t* word) {
    RecordCall("QDDevGetFuncCategory", {kind, flags, reinterpret_cast<std::uintptr_t>(reserved),
                                        word != nullptr ? *word : 0});
    CheckDevice(device, "QDDevGetFuncCategory");
    const std::uint32_t answer = Answer("QDDevGetFuncCategory");
    if (answer == 0 && word != nullptr && State().functionCategoryWord.has_value()) {
        *word = *State().functionCategoryWord;
    }
    return answer;
}

DEVICE_EXPORT std::uint32_t QDDevGetFuncInfo(void* device, std::uint32_t kind, std::uint32_t word,
                                             std::uint32_t flags, std::uint32_t level,
                                             std::uint32_t options, void* reserved, void** record) {
    RecordCall("QDDevGetFuncInfo",
               {kind, word, flags, level, options, reinterpret_cast<std::uintptr_t>(reserved)});
    CheckDevice(device, "QDDevGetFuncInfo");
    const std::uint32_t answer = Answer("QDDevGetFuncInfo");
    // Function records come from their own map, keyed by word apart from infoRecords, and are held
    // under the kind "function info", not the "info" that QDDevFreeInfo gives back.
    if (answer == 0 && record != nullptr) {
        *record = HandRecord(State().functionRecords, word, "function info", level);
    }
    return answer;
}

DEVICE_EXPORT void QDDevFreeFuncInfo(std::uint32_t kind, void* record, std::uint32_t level,
                                     void* reserved) {
    // The kind argument is only logged; the record is given back by its pointer and level.
    RecordCall("QDDevFreeFuncInfo", {kind, level, reinterpret_cast<std::uintptr_t>(reserved)});
    TakeBack(record, "function info", level);
}

}  // extern "C"

// The entry point has the type the module calls it with.
static_assert(std::is_same_v<decltype(&QDGetWinPrnAddr), capsdb::GetPrinterAddressFunction>);
// A mismatch stops the build here, before the module could call an entry point through a pointer
// of another type.
static_assert(std::is_same_v<decltype(&QDDevOpen), capsdb::device::QdxDevOpenFunction>);
static_assert(std::is_same_v<decltype(&QDDevClose), capsdb::QDDevCloseFunction>);
static_assert(std::is_same_v<decltype(&QDDevConnectInfo), capsdb::QDDevConnectInfoFunction>);
static_assert(std::is_same_v<decltype(&QDDevGetCategory), capsdb::QDDevGetCategoryFunction>);
static_assert(std::is_same_v<decltype(&QDDevGetInfo), capsdb::QDDevGetInfoFunction>);
static_assert(std::is_same_v<decltype(&QDDevFreeInfo), capsdb::QDDevFreeInfoFunction>);
static_assert(
    std::is_same_v<decltype(&QDDevGetFuncCategory), capsdb::QDDevGetFuncCategoryFunction>);
static_assert(std::is_same_v<decltype(&QDDevGetFuncInfo), capsdb::QDDevGetFuncInfoFunction>);
static_assert(std::is_same_v<decltype(&QDDevFreeFuncInfo), capsdb::QDDevFreeFuncInfoFunction>);
