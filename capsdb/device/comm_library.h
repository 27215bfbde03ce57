#pragma once
// The communication library beside the module ("capsdbcb.so") for one device
// update: its entry points, and the four ways into one printer that it offers
// (the bidi port, the device-management functions, MIB requests and an SNMP
// session), each opened on demand, once, for one printer name and community.
//
// Channel operations answer device status numbers (DeviceStatus). The library
// is loaded only by its full path in the module's folder, never through a
// search path. Destruction closes every channel and frees the library.
#include <cstdint>
#include <memory>

#include "capsdb/device/comm_library_interface.h"
#include "capsdb/device/snmp_session.h"
#include "capsdb/device/stream_buffer.h"
#include "capsdb/platform/library_loader.h"
#include "capsdb/platform/module.h"

namespace capsdb {

// Device status numbers, as every channel operation answers them.
enum DeviceStatus : std::uint32_t {
    kDeviceDone = 0,
    kDeviceRetryLater = 1,
    kDeviceFailed = 2,
    kDeviceNoAddress = 3,
    kDeviceBidiNotOpen = 4,
    kDeviceNotOpen = 5,
    kDeviceMibNotOpen = 6,
};

// A device-management answer of a library as a device status: 0 done; 1053
// and 1223 (and, for the information calls, 12 and 1237 as well) worth
// retrying; anything else failed.
std::uint32_t MapManagementAnswer(std::uint32_t answer);
std::uint32_t MapInfoAnswer(std::uint32_t answer);

// The most units of one bidi item that the module allocates, whatever size
// the device reports: 1024 values, and for bytes and texts 1024 values of 256
// bytes. A larger item is read only that far.
template <typename Unit>
inline constexpr std::uint32_t kMaxBidiItemUnits = sizeof(Unit) == 1 ? 1024 * 256 : 1024;

// Appends the texts that a bidi answer packs one after another, each ended by
// a zero byte, in the first size bytes of data: at most count texts (none for
// a count of 0 or less), never reading past those bytes; a last text without
// its zero ends at the end of the data.
void AppendPackedTexts(const std::uint8_t* data, std::uint32_t size, std::int32_t count,
                       StringList& out);

// The loaded communication library and its entry points.
struct CommEntryTable {
    platform::LoadedLibrary library;
    QDGetWinPrnAddrFunction getWinPrnAddr = nullptr;
    QDDevOpenFunction devOpen = nullptr;
    QDDevOpenExFunction devOpenEx = nullptr;
    QDDevCloseFunction devClose = nullptr;
    QDDevConnectInfoFunction devConnectInfo = nullptr;
    QDDevGetMediaTypeListFunction devGetMediaTypeList = nullptr;
    QDDevFreeMediaTypeListFunction devFreeMediaTypeList = nullptr;
    QDDevGetCategoryFunction devGetCategory = nullptr;
    QDDevGetInfoFunction devGetInfo = nullptr;
    QDDevFreeInfoFunction devFreeInfo = nullptr;
    QDDevGetFuncCategoryFunction devGetFuncCategory = nullptr;
    QDDevGetFuncInfoFunction devGetFuncInfo = nullptr;
    QDDevFreeFuncInfoFunction devFreeFuncInfo = nullptr;
    MIBEndCommunicationFunction mibEndCommunication = nullptr;
    MIBSetupCommunicationFunction mibSetupCommunication = nullptr;
    MIBRequestValueFunction mibRequestValue = nullptr;
    MIBRequestdwValueFunction mibRequestdwValue = nullptr;
    MIBLoadModuleFunction mibLoadModule = nullptr;
    MIBUnloadModuleFunction mibUnloadModule = nullptr;
    GetValueNumFunction getValueNum = nullptr;
    MIBRequestValueEXFunction mibRequestValueEx = nullptr;
    MIBRequestdwValueEXFunction mibRequestdwValueEx = nullptr;
    KelvoInitializeBidiApiV2WFunction initializeBidiApi = nullptr;
    KelvoOpenPort2ExWFunction openPort = nullptr;
    KSnmpStartupFunction snmpStartup = nullptr;
    KSnmpCleanupFunction snmpCleanup = nullptr;
    // KSnmpStartup ran and accepted, so KSnmpCleanup is owed.
    bool snmpStarted = false;
};

class CommLibrary {
public:
    CommLibrary();
    CommLibrary(const CommLibrary&) = delete;
    CommLibrary& operator=(const CommLibrary&) = delete;
    // Unloads the library (see Unload).
    virtual ~CommLibrary();

    // The narrow printer name and SNMP community (thread ANSI code page),
    // assigned by the creator before Load.
    StreamString& PrinterName() { return printerName_; }
    StreamString& Community() { return community_; }
    // The address the last open operation fetched.
    const StreamString& Address() const { return address_; }
    // The session OpenSnmpSession made; null before.
    SnmpSession* Snmp() { return snmp_.get(); }

    // Opens the bidi port and reads the model name; 0, 1 or 2. The port kind
    // (0 or 1) is written to portKind when given.
    virtual std::uint32_t OpenBidiPort(std::uint32_t* portKind);
    // Reads the model name from the bidi port and keeps it; false (and the
    // kept name cleared) when it cannot be read.
    virtual bool RefreshModelText();
    // Opens the device-management channel; 0, 1, 2 or 3.
    virtual std::uint32_t OpenDevice();
    // Opens the MIB channel and checks that the device answers; 0, 2 or 3.
    virtual std::uint32_t OpenMib();
    // Reads sysName through the MIB channel; true when it was read.
    virtual bool CheckMibAccess();
    // Makes the SNMP session for the printer's address; 0, or 2 when it
    // cannot be made or already exists.
    virtual std::uint32_t OpenSnmpSession();
    // The printer's device address, in a zero-filled buffer of 1025 bytes;
    // 0, 2 (no library or no buffer) or 3 (no address).
    virtual std::uint32_t GetDeviceAddress(ByteStream* out);
    // Opens a bidi request context; 0, 1, 2 or 4.
    virtual std::uint32_t OpenBidiRequest(void** context, std::uint32_t key);
    // One bidi information item, as bytes, 32-bit values, texts or one text;
    // 0, 2 or 4. An item of size 0 leaves out untouched.
    virtual std::uint32_t GetBidiData(void* context, std::uint32_t item, ByteStream* out);
    virtual std::uint32_t GetBidiIntegers(void* context, std::uint32_t item, WordStream* out);
    virtual std::uint32_t GetBidiStrings(void* context, std::uint32_t item, StringList* out);
    virtual std::uint32_t GetBidiString(void* context, std::uint32_t item, StreamString* out);
    // The model name read from the bidi port as UTF-8; 0, 1, 2 or 4.
    virtual std::uint32_t GetModelText(StreamString* out);

    // Device-management family: 5 when the device channel is not open, 2
    // without a device handle or library; otherwise the library's answer
    // mapped (0 success, 1 worth retrying, 2 failed). The free operations
    // act only while the channel is open.
    virtual std::uint32_t GetFunctionCategory(std::uint32_t flags, std::uint32_t* categories);
    virtual std::uint32_t GetFunctionInfo(std::uint32_t categories, std::uint32_t flags,
                                          std::uint32_t level, std::uint32_t options,
                                          void** record);
    virtual void FreeFunctionInfo(void* record, std::uint32_t level);
    virtual std::uint32_t GetMediaTypeList(std::uint32_t kind, std::uint32_t flags, void** list);
    virtual void FreeMediaTypeList(void* list);
    virtual std::uint32_t GetCategory(std::uint32_t kind, std::uint32_t* categories);
    virtual std::uint32_t GetInfo(std::uint32_t categories, std::uint32_t flags,
                                  std::uint32_t level, std::uint32_t options, void** record);
    virtual void FreeInfo(void* record, std::uint32_t level);

    // MIB family: false (GetMibValueCount: 6 when the channel is not open, 0
    // without a MIB module or library) unless the MIB channel is open.
    virtual bool EndMibCommunication();
    virtual bool StartMibCommunication(const char* oid);
    virtual bool RequestMibValue(char* buffer, std::uint32_t size);
    virtual bool RequestMibInteger(std::uint32_t* value);
    virtual std::uint32_t GetMibValueCount(std::uint32_t maxRepetitions, std::uint32_t retries);
    virtual bool RequestMibValues(char*** buffers, std::uint32_t valueSize, std::uint32_t count);
    virtual bool RequestMibIntegers(std::uint32_t* values, std::uint32_t count,
                                    std::uint32_t reserved);

    // Loads the communication library beside the module; true when it is
    // loaded with every required entry point and its SNMP start-up (when it
    // has one) accepted.
    virtual bool Load(platform::InstanceHandle module);
    // Closes the bidi port, the device channel and the MIB channel and ends
    // the SNMP session (each only when open), then runs the SNMP clean-up
    // owed and frees the library and the entry table. Afterwards every
    // channel reads as closed and no operation calls into the library until
    // the next Load. Load starts with this.
    virtual void Unload();
    virtual void CloseBidiPort();
    virtual void CloseDevice();
    virtual void CloseMib();

private:
    // The entry table when the library is loaded; null otherwise.
    const CommEntryTable* Entries() const;
    // Fetches the device address into the address field; a status.
    std::uint32_t FetchAddress();
    // Asks bidi entry 7 for an item: its size in units, then, when that is
    // not 0, the answer into buffer's storage, reserved for that many units
    // (at most kMaxBidiItemUnits of them) and zero-filled (buffer's length is
    // left alone). allocated is that
    // size (0: the item is empty and buffer untouched), answer and reported
    // are what the filling call answered and wrote as the size. Answers 0,
    // or 2 when the table has no such entry or the library answered -1.
    template <typename Unit>
    std::uint32_t ReadBidiItem(void* context, std::uint32_t item, StreamBuffer<Unit>& buffer,
                               std::uint32_t& allocated, std::int32_t& answer,
                               std::uint32_t& reported);
    // For the readers that copy out of a scratch buffer: the bidi port must be
    // open and out given; reads the item into a new scratch buffer of Unit and,
    // when the device answered something, hands take the buffer, the units
    // allocated and the filling call's answer. The read's status.
    template <typename Unit, typename Out, typename Take>
    std::uint32_t ReadBidiScratch(void* context, std::uint32_t item, Out* out, Take take);

    std::unique_ptr<CommEntryTable> entries_;
    std::unique_ptr<SnmpSession> snmp_;
    void* device_ = nullptr;
    void* mibModule_ = nullptr;
    StreamString address_;
    StreamString printerName_;
    StreamString community_;
    StreamString modelText_;
    BidiFunctionTable bidi_{};
    void* port_ = nullptr;
    bool bidiOpen_ = false;
    std::uint32_t portKind_ = 0;
    bool deviceOpen_ = false;
    bool mibOpen_ = false;
};

}  // namespace capsdb
