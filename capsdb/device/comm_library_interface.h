#pragma once
// The interface of the communication library ("capsdbcb.so" beside the
// module): the entry points it exports, by name and signature, and the bidi
// function table it fills. A communication library for this platform exports
// these functions with C linkage; the module looks each up by name.
//
// Texts are narrow (the printer's address, the SNMP community, OIDs) unless
// declared char16_t (the wide printer name and community given to the bidi
// port, and the model name it answers). Handles are opaque pointers owned by
// the library. Device-management statuses: 0 success, anything else a
// library error code; MIB functions answer 1 for success.
#include <cstddef>
#include <cstdint>

namespace capsdb {

extern "C" {

// ---- Device management -----------------------------------------------------

// Writes the device address of the printer queue (zero-terminated, at most
// bufferSize bytes) into buffer. 0 success.
using QDGetWinPrnAddrFunction = std::uint32_t (*)(const char* printerName, std::uint32_t flags,
                                                  std::uint32_t bufferSize, char* buffer,
                                                  void* reserved);
// Opens a device connection without a community (exported, not used).
using QDDevOpenFunction = std::uint32_t (*)(const char* address, std::uint32_t timeout,
                                            void** device);
// Opens a device connection: timeout -1 waits as long as the library likes;
// mode 1 uses the community. 0 success and *device is the handle.
using QDDevOpenExFunction = std::uint32_t (*)(const char* address, std::int32_t timeout,
                                              std::uint32_t flags, void** device,
                                              std::uint32_t mode, const char* community);
using QDDevCloseFunction = std::uint32_t (*)(void* device, std::uint32_t flags);
// Checks that the device answers; 0 connected.
using QDDevConnectInfoFunction = std::uint32_t (*)(void* device, std::uint32_t level,
                                                   void* reserved, std::uint32_t* state);
// Lists the device's media types; *list is released with QDDevFreeMediaTypeList.
using QDDevGetMediaTypeListFunction = std::uint32_t (*)(void* device, std::uint32_t kind,
                                                        std::uint32_t flags, void* reserved,
                                                        void** list);
using QDDevFreeMediaTypeListFunction = void (*)(void* list, void* reserved);
// Which information the device offers: *categories is a bit set, read in and
// written out.
using QDDevGetCategoryFunction = std::uint32_t (*)(void* device, std::uint32_t kind, void* reserved,
                                                   std::uint32_t* categories);
// The information record for a category word at a level; *record is released
// with QDDevFreeInfo at the same level.
using QDDevGetInfoFunction = std::uint32_t (*)(void* device, std::uint32_t categories,
                                               std::uint32_t flags, std::uint32_t level,
                                               std::uint32_t options, void* reserved,
                                               void** record);
using QDDevFreeInfoFunction = void (*)(void* record, std::uint32_t level, void* reserved);
// The function-information counterparts; kind is always 1.
using QDDevGetFuncCategoryFunction = std::uint32_t (*)(void* device, std::uint32_t kind,
                                                       std::uint32_t flags, void* reserved,
                                                       std::uint32_t* categories);
using QDDevGetFuncInfoFunction = std::uint32_t (*)(void* device, std::uint32_t kind,
                                                   std::uint32_t categories, std::uint32_t flags,
                                                   std::uint32_t level, std::uint32_t options,
                                                   void* reserved, void** record);
using QDDevFreeFuncInfoFunction = void (*)(std::uint32_t kind, void* record, std::uint32_t level,
                                           void* reserved);

// ---- MIB -------------------------------------------------------------------

// Every MIB function answers 1 for success unless said otherwise.
using MIBEndCommunicationFunction = std::int32_t (*)(void* module);
// Starts an exchange with the device at address for one OID.
using MIBSetupCommunicationFunction = std::int32_t (*)(void* module, const char* address,
                                                       const char* community, const char* oid,
                                                       std::uint32_t flags, std::uint32_t reserved);
// Reads the OID's value as text into buffer (at most bufferSize bytes).
using MIBRequestValueFunction = std::int32_t (*)(void* module, std::uint32_t pduType, char* buffer,
                                                 std::uint32_t bufferSize, std::uint32_t reserved);
using MIBRequestdwValueFunction = std::int32_t (*)(void* module, std::uint32_t pduType,
                                                   std::uint32_t* value, std::uint32_t reserved);
// Makes *module; 0 failure.
using MIBLoadModuleFunction = std::int32_t (*)(void** module);
using MIBUnloadModuleFunction = std::int32_t (*)(void* module);
// The number of values of the OID's column.
using GetValueNumFunction = std::uint32_t (*)(void* module, std::uint32_t maxRepetitions,
                                              std::uint32_t retries);
// Reads the column's values as texts: *buffers points to the first of count
// buffer pointers, each of valueSize bytes.
using MIBRequestValueEXFunction = std::int32_t (*)(void* module, char*** buffers,
                                                   std::uint32_t valueSize, std::uint32_t count);
// Reads the column's values as 32-bit numbers into count values.
using MIBRequestdwValueEXFunction = std::int32_t (*)(void* module, std::uint32_t* values,
                                                     std::uint32_t count, std::uint32_t reserved);

// ---- Bidi port -------------------------------------------------------------

// The bidi interface's function table; KelvoInitializeBidiApiV2W fills it.
struct BidiFunctionTable {
    void* reserved0;
    void* reserved1;
    // Closes the port.
    std::int32_t (*closePort)(void* port);
    // Opens a request context for the port; key is kBidiRequestKey. Non-zero
    // success.
    std::int32_t (*openRequest)(void* port, void** context, std::uint32_t key,
                                std::uint32_t* scratch);
    void* reserved4;
    // Writes the model name (zero-terminated, at most bufferSize units).
    // Non-zero success.
    std::int32_t (*getModelName)(void* port, std::uint32_t flags, char16_t* buffer,
                                 std::uint32_t bufferSize);
    void* reserved6;
    // One information item: with a null buffer only *size is written (the
    // units the answer needs); with a buffer of bufferSize units the answer
    // is written, *size updated, and the number of values returned. -1
    // failure.
    std::int32_t (*getItem)(void* context, std::uint32_t item, void* buffer,
                            std::uint32_t bufferSize, std::uint32_t* size);
    void* reserved8;
    void* reserved9;
    void* reserved10;
    void* reserved11;
    // The error code of the last failed call.
    std::uint32_t (*lastError)();
    void* reserved13;
};

// Fills the table with the bidi interface's functions.
using KelvoInitializeBidiApiV2WFunction = std::int32_t (*)(BidiFunctionTable* table);
// Opens the bidi port of a printer queue; 1 success, and *state says which
// kind of port it is (see the module for the states known).
using KelvoOpenPort2ExWFunction = std::int32_t (*)(const char16_t* printerName, void** port,
                                                   std::uint32_t* state, std::uint32_t mode,
                                                   const char16_t* community);

// ---- SNMP ------------------------------------------------------------------

// Library-wide start-up (0 refused) and clean-up; both optional.
using KSnmpStartupFunction = std::int32_t (*)();
using KSnmpCleanupFunction = void (*)();
// One session to the device; null when refused.
using KSnmpCreateSessionFunction = void* (*)(const char* address, const char* community,
                                             std::uint32_t retries, std::uint32_t flags);
using KSnmpCloseSessionFunction = void (*)(void* session);
// Requests the OIDs with a PDU type and writes one value per variable binding
// into valueCount values; errorIndex receives the failing binding. Non-zero
// success.
using KSnmpRequestszValueFunction = std::int32_t (*)(
    void* session, std::uint32_t pduType, const char* const* oids, std::uint32_t oidCount,
    char* const* values, std::uint32_t valueSize, std::uint32_t valueCount,
    std::uint32_t* errorIndex, std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);
using KSnmpRequestdwValueFunction = std::int32_t (*)(
    void* session, std::uint32_t pduType, const char* const* oids, std::uint32_t oidCount,
    std::uint32_t* values, std::uint32_t valueCount, std::uint32_t* errorIndex,
    std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);
using KSnmpRequestqwValueFunction = std::int32_t (*)(
    void* session, std::uint32_t pduType, const char* const* oids, std::uint32_t oidCount,
    std::uint64_t* values, std::uint32_t valueCount, std::uint32_t* errorIndex,
    std::uint32_t nonRepeaters, std::uint32_t maxRepetitions);

}  // extern "C"

static_assert(sizeof(void*) == 8, "the communication library's records are laid out for 64 bits");
static_assert(sizeof(BidiFunctionTable) == 112);
static_assert(offsetof(BidiFunctionTable, closePort) == 16);
static_assert(offsetof(BidiFunctionTable, openRequest) == 24);
static_assert(offsetof(BidiFunctionTable, getModelName) == 40);
static_assert(offsetof(BidiFunctionTable, getItem) == 56);
static_assert(offsetof(BidiFunctionTable, lastError) == 96);

// The key that the bidi interface expects with every opening of a request
// context.
inline constexpr std::uint32_t kBidiRequestKey = 0x4B424944;

// SNMP PDU tags used with the MIB and SNMP functions.
inline constexpr std::uint32_t kSnmpGetRequest = 160;
inline constexpr std::uint32_t kSnmpGetBulkRequest = 165;

// The size of the address buffer given to QDGetWinPrnAddr and its zero.
inline constexpr std::uint32_t kDeviceAddressSize = 1024;

// The exported names, in the communication library's entry table order.
namespace comm_entry {
inline constexpr const char* kQDGetWinPrnAddr = "QDGetWinPrnAddr";
inline constexpr const char* kQDDevOpen = "QDDevOpen";
inline constexpr const char* kQDDevOpenEx = "QDDevOpenEx";
inline constexpr const char* kQDDevClose = "QDDevClose";
inline constexpr const char* kQDDevConnectInfo = "QDDevConnectInfo";
inline constexpr const char* kQDDevGetMediaTypeList = "QDDevGetMediaTypeList";
inline constexpr const char* kQDDevFreeMediaTypeList = "QDDevFreeMediaTypeList";
inline constexpr const char* kQDDevGetCategory = "QDDevGetCategory";
inline constexpr const char* kQDDevGetInfo = "QDDevGetInfo";
inline constexpr const char* kQDDevFreeInfo = "QDDevFreeInfo";
inline constexpr const char* kQDDevGetFuncCategory = "QDDevGetFuncCategory";
inline constexpr const char* kQDDevGetFuncInfo = "QDDevGetFuncInfo";
inline constexpr const char* kQDDevFreeFuncInfo = "QDDevFreeFuncInfo";
inline constexpr const char* kMIBEndCommunication = "MIBEndCommunication";
inline constexpr const char* kMIBSetupCommunication = "MIBSetupCommunication";
inline constexpr const char* kMIBRequestValue = "MIBRequestValue";
inline constexpr const char* kMIBRequestdwValue = "MIBRequestdwValue";
inline constexpr const char* kMIBLoadModule = "MIBLoadModule";
inline constexpr const char* kMIBUnloadModule = "MIBUnloadModule";
inline constexpr const char* kGetValueNum = "GetValueNum";
inline constexpr const char* kMIBRequestValueEX = "MIBRequestValueEX";
inline constexpr const char* kMIBRequestdwValueEX = "MIBRequestdwValueEX";
inline constexpr const char* kKelvoInitializeBidiApiV2W = "KelvoInitializeBidiApiV2W";
inline constexpr const char* kKelvoOpenPort2ExW = "KelvoOpenPort2ExW";
inline constexpr const char* kKSnmpStartup = "KSnmpStartup";
inline constexpr const char* kKSnmpCleanup = "KSnmpCleanup";
inline constexpr const char* kKSnmpCreateSession = "KSnmpCreateSession";
inline constexpr const char* kKSnmpCloseSession = "KSnmpCloseSession";
inline constexpr const char* kKSnmpRequestszValue = "KSnmpRequestszValue";
inline constexpr const char* kKSnmpRequestdwValue = "KSnmpRequestdwValue";
inline constexpr const char* kKSnmpRequestqwValue = "KSnmpRequestqwValue";
}  // namespace comm_entry

}  // namespace capsdb
