/*
 * Keeps the process-wide discovery table behind one mutex. Each session adds to a count when it is
 * constructed, and QueryDevices copies the table into the session. The getters then read that copy
 * without locking, so changes made to the table appear only after the next query.
 */
#include "capsdb/platform/device_discovery.h"

#include <mutex>
#include <utility>

namespace capsdb::platform {
namespace {

struct Discovery {
    std::mutex mutex;
    std::vector<DiscoveredDevice> devices;
    bool fails = false;
    std::uint32_t sessions = 0;
};

Discovery& TheDiscovery() {
    static Discovery discovery;
    return discovery;
}

DeviceProperty TextListProperty(std::uint32_t id, std::u16string_view text) {
    // An empty text leaves the list empty instead of holding one empty text.
    DeviceProperty property{{kNetworkDevicePropertySet, id}, DevicePropertyType::kTextList, {}};
    if (!text.empty()) property.texts.emplace_back(text);
    return property;
}

}  // namespace

DeviceDiscoverySession::DeviceDiscoverySession() {
    Discovery& discovery = TheDiscovery();
    std::lock_guard<std::mutex> lock(discovery.mutex);
    ++discovery.sessions;
}

DeviceDiscoverySession::~DeviceDiscoverySession() = default;

bool DeviceDiscoverySession::QueryDevices(std::uint32_t& count) {
    Discovery& discovery = TheDiscovery();
    std::lock_guard<std::mutex> lock(discovery.mutex);
    count = 0;
    // Clearing first means a failed query leaves the session with no devices, so the getters
    // answer false.
    devices_.clear();
    if (discovery.fails) return false;
    devices_ = discovery.devices;
    count = static_cast<std::uint32_t>(devices_.size());
    return true;
}

bool DeviceDiscoverySession::GetPropertyCount(std::uint32_t device, std::uint32_t& count) const {
    count = 0;
    // The index is checked against the last query's copy, not against the current table.
    if (device >= devices_.size()) return false;
    count = static_cast<std::uint32_t>(devices_[device].size());
    return true;
}

bool DeviceDiscoverySession::GetProperty(std::uint32_t device, std::uint32_t index,
                                         DeviceProperty& property) const {
    if (device >= devices_.size() || index >= devices_[device].size()) return false;
    property = devices_[device][index];
    return true;
}

DiscoveredDevice MakeDiscoveredDevice(std::u16string_view identity,
                                      std::u16string_view serviceAddress,
                                      std::u16string_view ipAddress) {
    DiscoveredDevice device;
    // The identity is always one text of type kText, even when that text is empty.
    device.push_back({{kNetworkDevicePropertySet, kDeviceGlobalIdentityId},
                      DevicePropertyType::kText,
                      {std::u16string(identity)}});
    device.push_back(TextListProperty(kDeviceServiceAddressId, serviceAddress));
    device.push_back(TextListProperty(kDeviceIpAddressId, ipAddress));
    return device;
}

void SetDiscoveredDevicesForTesting(std::vector<DiscoveredDevice> devices) {
    Discovery& discovery = TheDiscovery();
    std::lock_guard<std::mutex> lock(discovery.mutex);
    discovery.devices = std::move(devices);
}

void SetDeviceDiscoveryFailsForTesting(bool fails) {
    Discovery& discovery = TheDiscovery();
    std::lock_guard<std::mutex> lock(discovery.mutex);
    discovery.fails = fails;
}

std::uint32_t DiscoverySessionCountForTesting() {
    Discovery& discovery = TheDiscovery();
    std::lock_guard<std::mutex> lock(discovery.mutex);
    return discovery.sessions;
}

void ResetDeviceDiscoveryForTesting() {
    Discovery& discovery = TheDiscovery();
    std::lock_guard<std::mutex> lock(discovery.mutex);
    discovery.devices.clear();
    discovery.fails = false;
    // Resetting the count lets each test start from zero sessions.
    discovery.sessions = 0;
}

}  // namespace capsdb::platform
