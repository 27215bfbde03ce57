/*
 * Simulates a print spooler in process. Tests define queues, each with a port, a server and named
 * data values, and ports, each with an optional configuration record and device id. The functions
 * open handles to these objects, read queue info and data, and send port commands. All state lives
 * in one Spooler whose mutex every function holds for its whole body. Reads follow a two-call size
 * protocol: once a value is found, neededSize is set, and a null or short buffer gets a more-data
 * or insufficient-buffer status.
 */
#include "capsdb/platform/print_spooler.h"

#include <cstring>
#include <map>
#include <mutex>
#include <utility>

namespace capsdb::platform {
namespace {

struct Queue {
    // An unset field is answered as nullopt by GetPrinterQueueInfo.
    std::optional<std::u16string> portName;
    std::optional<std::u16string> serverName;
    // Maps a value name to the type and the raw bytes stored for it; GetPrinterData hands the type
    // back exactly as stored.
    std::map<std::u16string, std::pair<std::uint32_t, std::vector<std::uint8_t>>> data;
};

// An absent optional makes the matching port command answer kNotSupported.
struct Port {
    std::optional<std::vector<std::uint8_t>> configRecord;
    std::optional<std::vector<std::uint8_t>> deviceId;
};

using PortKey = std::pair<std::u16string, std::u16string>;  // server name, port name

// What an open handle refers to: a queue by name or a port by key.
struct OpenObject {
    // isPort selects which of queueName and port is meaningful.
    bool isPort = false;
    std::u16string queueName;
    PortKey port;
};

struct Spooler {
    std::mutex mutex;
    std::map<std::u16string, Queue> queues;
    std::map<PortKey, Port> ports;
    std::map<PrinterHandle, OpenObject> handles;
    // Handles count up from here and are not reused; reset leaves this counter alone. Zero is
    // never issued, so a handle of 0 marks a failed open.
    PrinterHandle nextHandle = 0x1000;
    // One entry per OpenPrinter call, whether or not the name was known.
    std::vector<OpenedPrinterName> log;
};

Spooler& TheSpooler() {
    static Spooler spooler;
    return spooler;
}

// Splits a port monitor name into server and port; nullopt for any other name.
std::optional<PortKey> ParsePortMonitorName(std::u16string_view name) {
    // The first occurrence of the prefix anywhere in the name splits it. For example, "S\" +
    // prefix + "X" gives server "S" and port "X", while prefix + "X" gives an empty server.
    const std::size_t prefix = name.find(kXcvPortPrefix);
    if (prefix == std::u16string_view::npos) return std::nullopt;
    std::u16string_view server = name.substr(0, prefix);
    if (!server.empty()) {
        // Text before the prefix without a trailing backslash makes this no port name, so
        // OpenPrinter treats the whole name as a queue name.
        if (server.back() != u'\\') return std::nullopt;
        server.remove_suffix(1);
    }
    const std::u16string_view port =
        name.substr(prefix + std::char_traits<char16_t>::length(kXcvPortPrefix));
    return PortKey{std::u16string(server), std::u16string(port)};
}

// Writes each unit low byte first and adds no terminator. The vector must already have 2 × size
// bytes from offset onward.
void WriteUtf16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::u16string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        bytes[offset + 2 * i] = static_cast<std::uint8_t>(text[i] & 0xFF);
        bytes[offset + 2 * i + 1] = static_cast<std::uint8_t>(text[i] >> 8);
    }
}

}  // namespace

bool OpenPrinter(std::u16string_view name, PrinterHandle& handle, std::uint32_t desiredAccess) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // Cleared first, so that every failed open leaves 0 in handle.
    handle = 0;
    OpenObject object;
    bool known = false;
    if (const std::optional<PortKey> port = ParsePortMonitorName(name)) {
        // A port is known only after SetPortForTesting registers it; a queue name must match
        // stored units exactly.
        known = spooler.ports.count(*port) != 0;
        object.isPort = true;
        object.port = *port;
    } else {
        object.queueName = std::u16string(name);
        known = spooler.queues.count(object.queueName) != 0;
    }
    // Logged before the known check, so failed opens also appear, with known set to false.
    spooler.log.push_back({std::u16string(name), desiredAccess, known});
    if (!known) return false;
    handle = spooler.nextHandle++;
    // The handle stores a name or key rather than an object, so later test-setter changes are seen
    // by every later call.
    spooler.handles.emplace(handle, std::move(object));
    return true;
}

bool ClosePrinter(PrinterHandle handle) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // An unknown or already closed handle answers false.
    return spooler.handles.erase(handle) != 0;
}

bool GetPrinterQueueInfo(PrinterHandle handle, PrinterQueueInfo& info) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    const auto open = spooler.handles.find(handle);
    // Port handles carry no queue info.
    if (open == spooler.handles.end() || open->second.isPort) return false;
    const auto queue = spooler.queues.find(open->second.queueName);
    if (queue == spooler.queues.end()) return false;
    info.portName = queue->second.portName;
    info.serverName = queue->second.serverName;
    return true;
}

std::uint32_t GetPrinterData(PrinterHandle handle, std::u16string_view valueName,
                             std::uint32_t* type, void* buffer, std::uint32_t bufferSize,
                             std::uint32_t& neededSize) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // Zeroed so that every failure before a value is found reports 0.
    neededSize = 0;
    const auto open = spooler.handles.find(handle);
    if (open == spooler.handles.end() || open->second.isPort) return kSpoolerInvalidHandle;
    const auto queue = spooler.queues.find(open->second.queueName);
    if (queue == spooler.queues.end()) return kSpoolerInvalidHandle;
    const auto value = queue->second.data.find(std::u16string(valueName));
    if (value == queue->second.data.end()) return kSpoolerNotFound;
    const std::vector<std::uint8_t>& bytes = value->second.second;
    neededSize = static_cast<std::uint32_t>(bytes.size());
    if (type != nullptr) *type = value->second.first;
    // Type and neededSize are already set here, so a caller can size its buffer and call again;
    // for example, a 12-byte value with bufferSize 8 gives kSpoolerMoreData and neededSize 12.
    if (buffer == nullptr || bufferSize < bytes.size()) return kSpoolerMoreData;
    if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
    return kSpoolerSuccess;
}

bool XcvData(PrinterHandle handle, std::u16string_view command, const void* input,
             std::uint32_t inputSize, void* output, std::uint32_t outputSize,
             std::uint32_t& neededSize, std::uint32_t& status) {
    constexpr std::uint32_t kInsufficientBuffer = 122;
    constexpr std::uint32_t kInvalidParameter = 87;
    constexpr std::uint32_t kNotSupported = 50;
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    neededSize = 0;
    // Status 0 stands for success; every failure sets it.
    status = 0;
    const auto open = spooler.handles.find(handle);
    // A queue handle cannot take port commands.
    if (open == spooler.handles.end() || !open->second.isPort) {
        status = kSpoolerInvalidHandle;
        return false;
    }
    const auto port = spooler.ports.find(open->second.port);
    if (port == spooler.ports.end()) {
        status = kSpoolerInvalidHandle;
        return false;
    }
    const std::optional<std::vector<std::uint8_t>>* answer = nullptr;
    if (command == kXcvGetConfigInfo) {
        std::uint8_t version[4] = {};
        // The request must be at least kConfigInfoRequestSize bytes long; its version is read low
        // byte first at kConfigInfoVersionOffset, whatever the host byte order, so bytes 01 00 00
        // 00 give 1.
        if (input == nullptr || inputSize < kConfigInfoRequestSize) {
            status = kInvalidParameter;
            return false;
        }
        std::memcpy(version, static_cast<const std::uint8_t*>(input) + kConfigInfoVersionOffset, 4);
        if ((version[0] | version[1] << 8 | version[2] << 16 |
             static_cast<std::uint32_t>(version[3]) << 24) != kConfigInfoVersion) {
            status = kInvalidParameter;
            return false;
        }
        answer = &port->second.configRecord;
    } else if (command == kXcvDeviceId) {
        answer = &port->second.deviceId;
    }
    if (answer == nullptr || !answer->has_value()) {
        status = kNotSupported;
        return false;
    }
    const std::vector<std::uint8_t>& bytes = **answer;
    neededSize = static_cast<std::uint32_t>(bytes.size());
    // Same size protocol as GetPrinterData: neededSize is set before the buffer is checked.
    if (output == nullptr || outputSize < bytes.size()) {
        status = kInsufficientBuffer;
        return false;
    }
    if (!bytes.empty()) std::memcpy(output, bytes.data(), bytes.size());
    return true;
}

void SetPrintQueueForTesting(std::u16string_view name, std::optional<std::u16string> portName,
                             std::optional<std::u16string> serverName) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // operator[] creates a missing queue; only port and server are replaced, and existing data
    // values stay.
    Queue& queue = spooler.queues[std::u16string(name)];
    queue.portName = std::move(portName);
    queue.serverName = std::move(serverName);
}

void SetPortForTesting(std::u16string_view serverName, std::u16string_view portName,
                       std::optional<std::vector<std::uint8_t>> configRecord,
                       std::optional<std::vector<std::uint8_t>> deviceId) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // Creates the port if needed and replaces both of its values.
    Port& port = spooler.ports[PortKey{std::u16string(serverName), std::u16string(portName)}];
    port.configRecord = std::move(configRecord);
    port.deviceId = std::move(deviceId);
}

std::vector<std::uint8_t> MakePortConfigRecord(std::u16string_view hostAddress,
                                               std::u16string_view snmpCommunity) {
    // Zero-filled record of fixed size. Each text is cut to its field's unit count and written at
    // its offset, and the units after it stay zero; for example, an 8-unit host fills 16 bytes
    // from kPortHostAddressOffset.
    std::vector<std::uint8_t> record(kPortConfigRecordSize, 0);
    WriteUtf16(record, kPortHostAddressOffset, hostAddress.substr(0, kPortHostAddressChars));
    WriteUtf16(record, kPortSnmpCommunityOffset, snmpCommunity.substr(0, kPortSnmpCommunityChars));
    return record;
}

std::vector<std::uint8_t> Utf16Bytes(std::u16string_view text, bool terminate) {
    // terminate adds one zero unit, so "ab" gives 61 00 62 00 00 00.
    std::vector<std::uint8_t> bytes((text.size() + (terminate ? 1 : 0)) * 2, 0);
    WriteUtf16(bytes, 0, text);
    return bytes;
}

void SetPrinterDataForTesting(std::u16string_view queueName, std::u16string_view valueName,
                              std::uint32_t type, std::vector<std::uint8_t> bytes) {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // Creates the queue if needed, with no port or server, and replaces any value of the same
    // name.
    spooler.queues[std::u16string(queueName)].data[std::u16string(valueName)] = {type,
                                                                                 std::move(bytes)};
}

std::vector<OpenedPrinterName> OpenedPrinterNamesForTesting() {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // Answers a copy, so the caller's list does not change with later opens.
    return spooler.log;
}

std::size_t OpenPrinterHandleCountForTesting() {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    return spooler.handles.size();
}

void ResetSpoolerForTesting() {
    Spooler& spooler = TheSpooler();
    std::lock_guard<std::mutex> lock(spooler.mutex);
    // Clears queues, ports, handles and log, but not nextHandle, so handles from before the reset
    // are never issued again.
    spooler.queues.clear();
    spooler.ports.clear();
    spooler.handles.clear();
    spooler.log.clear();
}

}  // namespace capsdb::platform
