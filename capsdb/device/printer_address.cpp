/*
 * Resolves a print queue's printer address and SNMP community by asking sources in turn and taking
 * the first non-empty answer. The port monitor sources first get the queue's port and server names
 * from the spooler, then read through PortMonitorAccess. The printer data sources read named
 * values stored with the queue. The device library and device discovery are asked for the address
 * only, and a failing source answers empty, which moves the resolver on.
 */
#include "capsdb/device/printer_address.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "capsdb/common/text_conversions.h"
#include "capsdb/device/default_snmp_community.h"
#include "capsdb/device/device_library.h"
#include "capsdb/device/port_monitor_access.h"
#include "capsdb/device/printer_queue.h"
#include "capsdb/device/wsd_address_resolver.h"
#include "capsdb/platform/library_loader.h"

namespace capsdb {
namespace {

// Size of the narrow-character buffer that the library's address call fills.
constexpr std::uint32_t kLibraryAddressBufferSize = 512;

// One field of the port monitor's configuration of the queue's port.
std::u16string FromPortMonitor(std::u16string_view printerName,
                               std::u16string (PortMonitorAccess::*readField)()) {
    // Without the queue's port and server names there is nothing to ask the port monitor.
    std::u16string portName;
    std::u16string serverName;
    if (!ReadPrinterPortAndServer(printerName, portName, serverName)) return {};
    // The access object lives only for this call, and its destructor closes the port monitor if a
    // read left it open.
    PortMonitorAccess access(portName, serverName);
    return (access.*readField)();
}

}  // namespace

std::u16string ResolvePrinterAddress(std::u16string_view printerName) {
    std::u16string address = AddressFromPortMonitor(printerName);
    // Each later source is asked only when every earlier one gave the empty text.
    if (address.empty()) address = AddressFromPrinterData(printerName);
    if (address.empty()) address = QueryAddressFromLibrary(printerName);
    if (address.empty()) address = AddressFromWsd(printerName);
    return address;
}

std::u16string ResolveSnmpCommunity(std::u16string_view printerName) {
    std::u16string community = CommunityFromPortMonitor(printerName);
    if (community.empty()) community = CommunityFromPrinterData(printerName);
    if (community.empty()) community = DefaultSnmpCommunity();
    return community;
}

std::u16string AddressFromPortMonitor(std::u16string_view printerName) {
    return FromPortMonitor(printerName, &PortMonitorAccess::GetHostAddress);
}

std::u16string AddressFromPrinterData(std::u16string_view printerName) {
    std::u16string text = ReadPrinterDataString(printerName, kPrinterDataAddressAndPort);
    // The last colon separates the port, so "host:port" gives "host"; a value without a colon is
    // returned whole.
    const std::size_t colon = text.rfind(u':');
    if (colon != std::u16string::npos) text.erase(colon);
    return text;
}

std::u16string QueryAddressFromLibrary(std::u16string_view printerName) {
    platform::LoadedLibrary library;
    // A missing library or a missing entry point gives no address.
    if (!LoadDeviceLibrary(library)) return {};
    const auto getAddress = library.Find<GetPrinterAddressFunction>(kGetPrinterAddressEntryPoint);
    if (getAddress == nullptr) return {};
    char buffer[kLibraryAddressBufferSize] = {};
    const std::string narrowName = WideToAnsi(printerName);
    // The queue name goes to the library in the ANSI code page, and any non-zero result counts as
    // failure.
    if (getAddress(narrowName.c_str(), 0, kLibraryAddressBufferSize, buffer, 0) != 0) return {};
    // The library may fill the whole buffer without a terminating NUL.
    return AnsiToWide(std::string_view(buffer, strnlen(buffer, sizeof buffer)));
}

std::u16string AddressFromWsd(std::u16string_view printerName) {
    const std::shared_ptr<WsdAddressResolver> resolver = MakeWsdAddressResolver(printerName);
    // Without a resolver there is no address from discovery.
    if (!resolver) return {};
    return resolver->GetIpAddress();
}

std::u16string CommunityFromPortMonitor(std::u16string_view printerName) {
    return FromPortMonitor(printerName, &PortMonitorAccess::GetSnmpCommunity);
}

std::u16string CommunityFromPrinterData(std::u16string_view printerName) {
    return ReadPrinterDataString(printerName, kPrinterDataCommunityName);
}

}  // namespace capsdb
