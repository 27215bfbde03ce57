#pragma once
// The SNMP community used when neither the port monitor nor the printer data
// names one: a setting of the module, read from the device settings file in
// the module's folder at every use, "gravel" when the file, the section or the
// key is missing or the value is empty. The community is a password of sorts:
// it is never logged.
#include <optional>
#include <string>

namespace capsdb {

// The settings file beside the module, its section and key.
inline constexpr char16_t kDeviceSettingsFileName[] = u"pexa_core_device.ini";
inline constexpr char16_t kSnmpSettingsSection[] = u"snmp";
inline constexpr char16_t kDefaultSnmpCommunityKey[] = u"defaultcommunity";

// The community when the setting is not given.
inline constexpr char16_t kShippedSnmpCommunity[] = u"gravel";

// The default community; never empty.
std::u16string DefaultSnmpCommunity();

// Replaces the setting in process (tests); nullopt or an empty text reads the
// file again.
void SetDefaultSnmpCommunityForTesting(std::optional<std::u16string> community);

}  // namespace capsdb
