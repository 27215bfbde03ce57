#pragma once
// The printer's IP address found by network device discovery: the device
// whose identity is the one that the queue's port reports.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "capsdb/platform/device_discovery.h"

namespace capsdb {

class WsdAddressResolver {
public:
    explicit WsdAddressResolver(std::u16string_view printerName);
    virtual ~WsdAddressResolver();

    // Reads the queue's port, the identity its port monitor reports and looks
    // for the device with that identity; false when any step finds nothing.
    // Discovery is not started for an empty identity.
    virtual bool Resolve();

    // The identity ("DeviceID") that the port monitor of the port reports;
    // empty when it cannot be opened or does not answer.
    virtual std::u16string ReadDeviceId(std::u16string_view portName);

    // Runs one discovery session and looks for the device with the identity;
    // true, with the addresses kept, when one matches.
    virtual bool EnumerateDevices(std::u16string_view deviceId);

    // Whether the device at index of the session has exactly this identity
    // (case counts), a service address and an IP address; on a match the
    // addresses are kept.
    virtual bool MatchDevice(const platform::DeviceDiscoverySession& session, std::uint32_t device,
                             std::u16string_view deviceId);

    std::u16string GetIpAddress() const { return ipAddress_; }

private:
    std::u16string printerName_;
    std::u16string deviceId_;
    std::u16string serviceAddress_;
    std::u16string ipAddress_;
};

// A resolver for the queue that has found its device; empty when it has not.
// Never throws.
std::shared_ptr<WsdAddressResolver> MakeWsdAddressResolver(std::u16string_view printerName);

}  // namespace capsdb
