// Port configuration records, printer data values and device identities of
// any bytes: the address and community are read within their fields and
// buffers, the community is never empty and a port-monitor address never
// exceeds its field.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "capsdb/device/printer_address.h"
#include "capsdb/device/printer_queue.h"
#include "capsdb/platform/device_discovery.h"
#include "capsdb/platform/print_spooler.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The next part of the input: a two-byte length, then that many bytes (cut to
// what is left).
Bytes TakePart(const std::uint8_t*& data, std::size_t& size) {
    if (size < 2) {
        data += size;
        size = 0;
        return {};
    }
    std::size_t length = data[0] | data[1] << 8;
    data += 2;
    size -= 2;
    if (length > size) length = size;
    Bytes part(data, data + length);
    data += length;
    size -= length;
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace platform = capsdb::platform;
    constexpr char16_t kQueue[] = u"Queue";
    constexpr char16_t kPort[] = u"Port";
    platform::ResetSpoolerForTesting();
    platform::ResetDeviceDiscoveryForTesting();

    const Bytes config = TakePart(data, size);
    const Bytes addressData = TakePart(data, size);
    const Bytes communityData = TakePart(data, size);
    const Bytes deviceId(data, data + size);

    platform::SetPrintQueueForTesting(kQueue, kPort, std::nullopt);
    platform::SetPortForTesting(u"", kPort, config, deviceId);
    platform::SetPrinterDataForTesting(kQueue, capsdb::kPrinterDataAddressAndPort,
                                       platform::kPrinterDataString, addressData);
    platform::SetPrinterDataForTesting(kQueue, capsdb::kPrinterDataCommunityName,
                                       platform::kPrinterDataString, communityData);
    // A device whose identity is the port's, so that the match is reached.
    platform::SetDiscoveredDevicesForTesting({platform::MakeDiscoveredDevice(
        capsdb::Utf16TextInBuffer(deviceId.data(), deviceId.size()), u"svc", u"10.0.0.1")});

    if (capsdb::AddressFromPortMonitor(kQueue).size() > platform::kPortHostAddressChars) {
        std::abort();
    }
    if (capsdb::CommunityFromPortMonitor(kQueue).size() > platform::kPortSnmpCommunityChars) {
        std::abort();
    }
    capsdb::ResolvePrinterAddress(kQueue);
    if (capsdb::ResolveSnmpCommunity(kQueue).empty()) std::abort();
    if (platform::OpenPrinterHandleCountForTesting() != 0) std::abort();
    return 0;
}
