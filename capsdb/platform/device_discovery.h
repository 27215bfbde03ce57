#pragma once
// Discovery of network devices (the layered device category of the system's
// function discovery), one session at a time.
//
// Linux has no such service, so this is an in-process table that starts empty
// and that tests fill with the setters at the end of this header. Each device
// found is a list of properties; a property has a key (a property set and a
// number within it) and a typed value. Starting a session stands for setting
// up the discovery service on the calling thread; it ends when the session
// object goes. Sessions started are counted, so that a test can tell whether
// discovery was tried at all.
//
// Any thread may call any function; the table is guarded by one lock.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb::platform {

// The property set of network device properties, and the numbers of the three
// properties that identify a device and tell where it is reached.
inline constexpr std::uint32_t kNetworkDevicePropertySet = 1;
inline constexpr std::uint32_t kDeviceGlobalIdentityId = 4096;
inline constexpr std::uint32_t kDeviceServiceAddressId = 16384;
inline constexpr std::uint32_t kDeviceIpAddressId = 12297;

struct DevicePropertyKey {
    std::uint32_t propertySet = 0;
    std::uint32_t id = 0;
    bool operator==(const DevicePropertyKey&) const = default;
};

// The type of a property value: one text, a list of texts, or something else
// (a number, say), whose texts are empty.
enum class DevicePropertyType { kText, kTextList, kOther };

struct DeviceProperty {
    DevicePropertyKey key;
    DevicePropertyType type = DevicePropertyType::kOther;
    // kText: one text; kTextList: the list, possibly empty; kOther: empty.
    std::vector<std::u16string> texts;
};

using DiscoveredDevice = std::vector<DeviceProperty>;

class DeviceDiscoverySession {
public:
    // Starts a session (counted whether or not it works).
    DeviceDiscoverySession();
    ~DeviceDiscoverySession();
    DeviceDiscoverySession(const DeviceDiscoverySession&) = delete;
    DeviceDiscoverySession& operator=(const DeviceDiscoverySession&) = delete;

    // Lists the devices found now; false when the service fails (count 0).
    bool QueryDevices(std::uint32_t& count);

    // The number of properties of the device at index; false for an index
    // past the last device of the query.
    bool GetPropertyCount(std::uint32_t device, std::uint32_t& count) const;

    // The property at index of the device; false for an index past either end.
    bool GetProperty(std::uint32_t device, std::uint32_t index, DeviceProperty& property) const;

private:
    std::vector<DiscoveredDevice> devices_;
};

// ---- Setting up discovery (tests, and nothing at run time) -----------------

// A device with the three identifying properties: the identity as one text,
// the service address and the IP address each as a list of one text (an
// empty text gives an empty list).
DiscoveredDevice MakeDiscoveredDevice(std::u16string_view identity,
                                      std::u16string_view serviceAddress,
                                      std::u16string_view ipAddress);

// The devices that every later query finds.
void SetDiscoveredDevicesForTesting(std::vector<DiscoveredDevice> devices);

// Makes every later query fail (or work again).
void SetDeviceDiscoveryFailsForTesting(bool fails);

// Sessions started since the last reset.
std::uint32_t DiscoverySessionCountForTesting();

// No devices, queries work, the session count back to 0.
void ResetDeviceDiscoveryForTesting();

}  // namespace capsdb::platform
