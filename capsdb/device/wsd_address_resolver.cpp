/*
 * Finds the network addresses of a print queue's device. Resolve reads the queue's port, asks that
 * port's monitor through an Xcv connection for the device identity, then walks the devices of one
 * discovery session until one reports that identity along with a service address and an IP
 * address. deviceId_ is kept as soon as it is read, but the two addresses are written only on a
 * match, so after a failed Resolve GetIpAddress answers empty. MakeWsdAddressResolver runs Resolve
 * once and turns a false answer or any exception into a null pointer.
 */
#include "capsdb/device/wsd_address_resolver.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "capsdb/device/printer_queue.h"
#include "capsdb/platform/print_spooler.h"

namespace capsdb {
namespace {

// 1024 bytes hold at most 512 UTF-16 code units.
constexpr std::uint32_t kDeviceIdBufferSize = 1024;

// An id counts only inside the network device property set, so a property with the same id from
// another set is skipped.
bool IsNetworkDeviceProperty(const platform::DeviceProperty& property, std::uint32_t id) {
    return property.key.propertySet == platform::kNetworkDevicePropertySet && property.key.id == id;
}

// The text of a one-text value, or the first text of a text-list value;
// values of another type give nothing.
void TakeText(const platform::DeviceProperty& property, platform::DevicePropertyType type,
              std::u16string& out) {
    // On a type mismatch or an empty list, out keeps what it held, so a value already found is not
    // cleared by a later duplicate.
    if (property.type != type || property.texts.empty()) return;
    out = property.texts.front();
}

}  // namespace

WsdAddressResolver::WsdAddressResolver(std::u16string_view printerName)
    : printerName_(printerName) {}

WsdAddressResolver::~WsdAddressResolver() = default;

bool WsdAddressResolver::Resolve() {
    std::u16string portName;
    std::u16string serverName;
    if (!ReadPrinterPortAndServer(printerName_, portName, serverName)) return false;
    deviceId_ = ReadDeviceId(portName);
    if (deviceId_.empty()) return false;
    return EnumerateDevices(deviceId_);
}

std::u16string WsdAddressResolver::ReadDeviceId(std::u16string_view portName) {
    std::u16string name = platform::kXcvPortPrefix;
    name += portName;
    platform::PrinterHandle handle = 0;
    if (!platform::OpenPrinter(name, handle)) return {};
    std::u16string deviceId;
    // Allocating the buffer can throw. The catch closes the handle before passing the exception
    // on, and the normal path closes it after the call.
    try {
        std::vector<std::uint8_t> buffer(kDeviceIdBufferSize, 0);
        std::uint32_t needed = 0;
        std::uint32_t status = 0;
        if (platform::XcvData(handle, platform::kXcvDeviceId, nullptr, 0, buffer.data(),
                              kDeviceIdBufferSize, needed, status)) {
            deviceId = Utf16TextInBuffer(buffer.data(), buffer.size());
        }
    } catch (...) {
        platform::ClosePrinter(handle);
        throw;
    }
    platform::ClosePrinter(handle);
    return deviceId;
}

bool WsdAddressResolver::EnumerateDevices(std::u16string_view deviceId) {
    platform::DeviceDiscoverySession session;
    std::uint32_t count = 0;
    if (!session.QueryDevices(count)) return false;
    for (std::uint32_t device = 0; device < count; ++device) {
        if (MatchDevice(session, device, deviceId)) return true;
    }
    return false;
}

bool WsdAddressResolver::MatchDevice(const platform::DeviceDiscoverySession& session,
                                     std::uint32_t device, std::u16string_view deviceId) {
    std::uint32_t count = 0;
    if (!session.GetPropertyCount(device, count)) return false;
    std::u16string identity;
    std::u16string serviceAddress;
    std::u16string ipAddress;
    platform::DeviceProperty property;
    for (std::uint32_t index = 0; index < count; ++index) {
        // A failed read ends the walk, and the values gathered so far still go through the check
        // below.
        if (!session.GetProperty(device, index, property)) break;
        if (IsNetworkDeviceProperty(property, platform::kDeviceGlobalIdentityId)) {
            TakeText(property, platform::DevicePropertyType::kText, identity);
        } else if (IsNetworkDeviceProperty(property, platform::kDeviceServiceAddressId)) {
            TakeText(property, platform::DevicePropertyType::kTextList, serviceAddress);
        } else if (IsNetworkDeviceProperty(property, platform::kDeviceIpAddressId)) {
            TakeText(property, platform::DevicePropertyType::kTextList, ipAddress);
        }
        // The walk stops once all three are known. Before that, a repeated property overwrites the
        // earlier value, since TakeText assigns.
        if (!identity.empty() && !serviceAddress.empty() && !ipAddress.empty()) break;
    }
    // The addresses live in locals, so a device that fails here leaves the members untouched.
    if (identity != deviceId || serviceAddress.empty() || ipAddress.empty()) return false;
    ipAddress_ = std::move(ipAddress);
    serviceAddress_ = std::move(serviceAddress);
    return true;
}

std::shared_ptr<WsdAddressResolver> MakeWsdAddressResolver(std::u16string_view printerName) {
    std::shared_ptr<WsdAddressResolver> resolver;
    try {
        resolver = std::make_shared<WsdAddressResolver>(printerName);
        if (!resolver->Resolve()) resolver.reset();
    } catch (...) {
    }
    return resolver;
}

}  // namespace capsdb
