/*
 * Reads one port's configuration record from the spooler's port monitor through its transceive
 * interface. Open builds the name from the optional server and backslash, the xcv port prefix and
 * the port name, and keeps the handle in handle_. GetConfigInfo needs that open handle, and Close
 * or the destructor releases it. ReadField runs the three in order for a single field.
 */
#include "capsdb/device/port_monitor_access.h"

#include <stdexcept>

#include "capsdb/device/printer_queue.h"

namespace capsdb {

// Each field is read as two-byte UTF-16 units, so these checks keep both fields inside the record
// that GetConfigInfo returns.
static_assert(platform::kPortHostAddressOffset + 2 * platform::kPortHostAddressChars <=
              platform::kPortConfigRecordSize);
static_assert(platform::kPortSnmpCommunityOffset + 2 * platform::kPortSnmpCommunityChars <=
              platform::kPortConfigRecordSize);

PortMonitorAccess::PortMonitorAccess(std::u16string_view portName, std::u16string_view serverName)
    : portName_(portName), serverName_(serverName) {}

PortMonitorAccess::~PortMonitorAccess() { Close(); }

void PortMonitorAccess::Open() {
    // Both the invalid handle and 0 count as not open.
    if (handle_ != platform::kInvalidPrinterHandle && handle_ != 0) return;
    std::u16string name;
    if (!serverName_.empty()) {
        name = serverName_;
        name.push_back(u'\\');
    }
    name += platform::kXcvPortPrefix;
    name += portName_;
    // On failure the handle is reset, so a later Open tries again and Close does nothing.
    if (!platform::OpenPrinter(name, handle_, platform::kReadControlAccess)) {
        handle_ = platform::kInvalidPrinterHandle;
        throw std::runtime_error("Error in OpenPrinter.");
    }
}

std::vector<std::uint8_t> PortMonitorAccess::GetConfigInfo() {
    // The request is all zeros apart from its version byte.
    std::uint8_t request[platform::kConfigInfoRequestSize] = {};
    request[platform::kConfigInfoVersionOffset] =
        static_cast<std::uint8_t>(platform::kConfigInfoVersion);
    std::vector<std::uint8_t> record(platform::kPortConfigRecordSize, 0);
    std::uint32_t needed = 0;
    std::uint32_t status = 0;
    // Only the call's own result decides failure; needed and status are not examined.
    if (!platform::XcvData(handle_, platform::kXcvGetConfigInfo, request, sizeof request,
                           record.data(), static_cast<std::uint32_t>(record.size()), needed,
                           status)) {
        throw std::runtime_error("Error in XcvData(GetConfigInfo).");
    }
    return record;
}

// Any exception from Open or GetConfigInfo becomes an empty answer. Close is reached only on
// success, so after a failure an opened handle is released by Close or the destructor.
std::u16string PortMonitorAccess::ReadField(std::size_t offset, std::size_t chars) {
    try {
        Open();
        const std::vector<std::uint8_t> record = GetConfigInfo();
        // The text stops at the field's first NUL unit or at its width, whichever comes first.
        std::u16string text = Utf16TextInBuffer(record.data() + offset, chars * 2);
        Close();
        return text;
    } catch (const std::exception&) {
        return {};
    }
}

std::u16string PortMonitorAccess::GetHostAddress() {
    return ReadField(platform::kPortHostAddressOffset, platform::kPortHostAddressChars);
}

std::u16string PortMonitorAccess::GetSnmpCommunity() {
    return ReadField(platform::kPortSnmpCommunityOffset, platform::kPortSnmpCommunityChars);
}

void PortMonitorAccess::Close() {
    if (handle_ != platform::kInvalidPrinterHandle && handle_ != 0) {
        platform::ClosePrinter(handle_);
        handle_ = platform::kInvalidPrinterHandle;
    }
}

}  // namespace capsdb
