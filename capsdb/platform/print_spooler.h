#pragma once
// The print spooler: print queues, the printer data stored with them and the
// data channel of the standard TCP/IP port monitor.
//
// Linux has no such spooler, so this is an in-process table that starts empty
// and that tests fill with the setters at the end of this header:
// - a print queue has a name, and optionally a port name and a server name
//   (the server name carries its own two leading backslashes; a queue of this
//   computer has none);
// - a port, known by its server name (empty for this computer) and port name,
//   may hold the port monitor's configuration record ("GetConfigInfo") and the
//   identity of the device behind it ("DeviceID"), both as raw bytes;
// - printer data values belong to a queue: a type number and raw bytes.
//
// Names are compared exactly. Opening a name gives a handle that is neither 0
// nor kInvalidPrinterHandle; every name asked for, opened or not, is logged.
// Any thread may call any function; the table is guarded by one lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::platform {

// An open printer or port monitor; 0 is no handle.
using PrinterHandle = std::uintptr_t;
// The value callers keep for "not open".
inline constexpr PrinterHandle kInvalidPrinterHandle = ~PrinterHandle{0};

// The access right a caller may ask for when it opens a name (READ_CONTROL).
inline constexpr std::uint32_t kReadControlAccess = 0x20000;

// The prefix of a port monitor's name: ",XcvPort " followed by the port name,
// behind "\\server\" for a port on another server.
inline constexpr char16_t kXcvPortPrefix[] = u",XcvPort ";

// Port monitor commands.
inline constexpr char16_t kXcvGetConfigInfo[] = u"GetConfigInfo";
inline constexpr char16_t kXcvDeviceId[] = u"DeviceID";

// The port monitor's configuration records. The request record: 128 reserved
// bytes, then a 32-bit little-endian version, which is 1. The answer record
// holds, among other fields, the host address and the SNMP community as
// UTF-16LE texts in fields of fixed size; a text fills its field or ends at
// a NUL.
inline constexpr std::size_t kConfigInfoRequestSize = 132;
inline constexpr std::size_t kConfigInfoVersionOffset = 128;
inline constexpr std::uint32_t kConfigInfoVersion = 1;
inline constexpr std::size_t kPortConfigRecordSize = 964;
inline constexpr std::size_t kPortHostAddressOffset = 144;
inline constexpr std::size_t kPortHostAddressChars = 49;
inline constexpr std::size_t kPortSnmpCommunityOffset = 242;
inline constexpr std::size_t kPortSnmpCommunityChars = 33;

// Printer data value types (the registry's numbers).
inline constexpr std::uint32_t kPrinterDataString = 1;

// Status numbers of the printer data query.
inline constexpr std::uint32_t kSpoolerSuccess = 0;
inline constexpr std::uint32_t kSpoolerNotFound = 2;
inline constexpr std::uint32_t kSpoolerInvalidHandle = 6;
inline constexpr std::uint32_t kSpoolerMoreData = 234;

// What the queue's record holds: its port and server names, each when set.
struct PrinterQueueInfo {
    std::optional<std::u16string> portName;
    std::optional<std::u16string> serverName;
};

// Opens a print queue by its name, or a port monitor by its name
// (optionally "\\server\" + kXcvPortPrefix + port name). False, with
// handle 0, when no such queue or port is known. desiredAccess is logged.
bool OpenPrinter(std::u16string_view name, PrinterHandle& handle, std::uint32_t desiredAccess = 0);

// Closes a handle from OpenPrinter; false for an unknown handle.
bool ClosePrinter(PrinterHandle handle);

// The queue's record; false for a handle that is not an open queue.
bool GetPrinterQueueInfo(PrinterHandle handle, PrinterQueueInfo& info);

// A printer data value of the open queue. neededSize receives the value's
// size in bytes (0 when it is missing), type (may be null) its type. The
// bytes are copied when they fit in bufferSize; otherwise kSpoolerMoreData.
// kSpoolerNotFound for a missing value, kSpoolerInvalidHandle for a handle
// that is not an open queue.
std::uint32_t GetPrinterData(PrinterHandle handle, std::u16string_view valueName,
                             std::uint32_t* type, void* buffer, std::uint32_t bufferSize,
                             std::uint32_t& neededSize);

// A command to the open port monitor. kXcvGetConfigInfo takes the request
// record (at least kConfigInfoRequestSize bytes, version 1) and answers the
// port's configuration record; kXcvDeviceId takes no input and answers the
// port's device identity. neededSize receives the answer's size. False when
// the handle is not a port monitor, the port has no such answer, the input is
// wrong or the output does not fit; status then holds a system error number
// (0 on success).
bool XcvData(PrinterHandle handle, std::u16string_view command, const void* input,
             std::uint32_t inputSize, void* output, std::uint32_t outputSize,
             std::uint32_t& neededSize, std::uint32_t& status);

// ---- Setting up the spooler (tests, and nothing at run time) ----------------

// Adds or replaces a print queue.
void SetPrintQueueForTesting(std::u16string_view name, std::optional<std::u16string> portName,
                             std::optional<std::u16string> serverName);

// Makes a port known on a server (empty for this computer) with its answers;
// nullopt for an answer makes that command fail.
void SetPortForTesting(std::u16string_view serverName, std::u16string_view portName,
                       std::optional<std::vector<std::uint8_t>> configRecord,
                       std::optional<std::vector<std::uint8_t>> deviceId);

// A configuration record of kPortConfigRecordSize bytes, zero but for the two
// texts, each written as UTF-16LE and cut to its field (a text that fills its
// field has no NUL).
std::vector<std::uint8_t> MakePortConfigRecord(std::u16string_view hostAddress,
                                               std::u16string_view snmpCommunity);

// UTF-16LE bytes of the text, with a terminating NUL when terminate is set.
std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text, bool terminate = true);

// Sets a printer data value of a queue; a queue not known yet is added
// without port or server name.
void SetPrinterDataForTesting(std::u16string_view queueName, std::u16string_view valueName,
                              std::uint32_t type, std::vector<std::uint8_t> bytes);

// One OpenPrinter call: the name asked for and the access asked.
struct OpenedPrinterName {
    std::u16string name;
    std::uint32_t desiredAccess = 0;
    bool opened = false;
};

// Every OpenPrinter call since the last reset, in order.
std::vector<OpenedPrinterName> OpenedPrinterNamesForTesting();

// Handles opened and not closed yet.
std::size_t OpenPrinterHandleCountForTesting();

// Removes every queue, port, value, handle and log entry.
void ResetSpoolerForTesting();

}  // namespace capsdb::platform
