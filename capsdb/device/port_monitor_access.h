#pragma once
// The standard TCP/IP port monitor's configuration of one port: the printer's
// host address and the SNMP community kept for it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/platform/print_spooler.h"

namespace capsdb {

class PortMonitorAccess {
public:
    // A port of this computer has an empty server name; a port on another
    // server has the server name with its two leading backslashes.
    PortMonitorAccess(std::u16string_view portName, std::u16string_view serverName);
    ~PortMonitorAccess();
    PortMonitorAccess(const PortMonitorAccess&) = delete;
    PortMonitorAccess& operator=(const PortMonitorAccess&) = delete;

    // Opens the port monitor for reading; nothing when it is open already.
    // Throws std::runtime_error "Error in OpenPrinter." when it cannot be
    // opened.
    void Open();

    // The port's configuration record (platform::kPortConfigRecordSize
    // bytes). Throws std::runtime_error "Error in XcvData(GetConfigInfo)."
    // when the port monitor does not answer.
    std::vector<std::uint8_t> GetConfigInfo();

    // The host address or the SNMP community of the port's configuration,
    // each read within its field; empty when the port monitor cannot be
    // opened or does not answer. The port monitor is closed again.
    std::u16string GetHostAddress();
    std::u16string GetSnmpCommunity();

    // Closes the port monitor; nothing when it is not open.
    void Close();

private:
    std::u16string ReadField(std::size_t offset, std::size_t chars);

    platform::PrinterHandle handle_ = platform::kInvalidPrinterHandle;
    std::u16string portName_;
    std::u16string serverName_;
};

}  // namespace capsdb
