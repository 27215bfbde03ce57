#pragma once
// The network address of a print queue's printer and the SNMP community to
// use with it. Nothing is kept between calls: every call asks its sources
// afresh, in a fixed order, and each source answers the empty text when it
// has nothing or fails. Nothing here is logged.
#include <string>
#include <string_view>

namespace capsdb {

// The printer data values that another print service stores with a queue.
inline constexpr char16_t kPrinterDataAddressAndPort[] = u"NovellSNMPAddressAndPort";
inline constexpr char16_t kPrinterDataCommunityName[] = u"NovellSNMPCommunityName";

// The first address that the port monitor, the printer data, the device
// library and device discovery give, asked in this order; empty when none
// gives one. Only an allocation failure throws.
std::u16string ResolvePrinterAddress(std::u16string_view printerName);

// The community that the port monitor or the printer data give, in this
// order, else the default community; never empty. Only an allocation failure
// throws.
std::u16string ResolveSnmpCommunity(std::u16string_view printerName);

// The sources.
// The host address of the queue's port in the port monitor's configuration.
std::u16string AddressFromPortMonitor(std::u16string_view printerName);
// The address-and-port printer data value without the part from its last ":".
std::u16string AddressFromPrinterData(std::u16string_view printerName);
// What the device library answers for the queue's name.
std::u16string QueryAddressFromLibrary(std::u16string_view printerName);
// The IP address of the discovered device that the queue's port names.
std::u16string AddressFromWsd(std::u16string_view printerName);
// The SNMP community of the queue's port in the port monitor's configuration.
std::u16string CommunityFromPortMonitor(std::u16string_view printerName);
// The community-name printer data value.
std::u16string CommunityFromPrinterData(std::u16string_view printerName);

}  // namespace capsdb
