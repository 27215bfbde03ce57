#pragma once
// Group policy in the current user's registry: the module's own policy key,
// with its Settings, CustomType and ModifyString subkeys, and the emulated
// print policy, whose DWORD values are translated into this model's items.
// Everything is read afresh at every call and nothing is ever written; a
// key or value that is missing, cannot be opened or has the wrong type
// counts as absent.
//
// The operations that apply the policy to a model are
// FeatureLockApplier::ApplyPolicy (and its two halves) and
// ModelCustomizer::ApplyPolicyDefaults / ApplyPolicyStringLimits.
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

namespace policy {
inline constexpr std::u16string_view kOwnKey = u"Software\\Policies\\Kelvo\\KELVO_DRV";
inline constexpr std::u16string_view kEmulatedKey =
    u"Software\\Policies\\Hewlett-Packard\\HP Print Settings\\ADSPrintPolicy";
inline constexpr std::u16string_view kEmulation = u"gpoemulation";
inline constexpr std::u16string_view kSettings = u"Settings";
inline constexpr std::u16string_view kCustomType = u"CustomType";
inline constexpr std::u16string_view kModifyString = u"ModifyString";
inline constexpr std::u16string_view kKindDefault = u"default";
inline constexpr std::u16string_view kKindHalfLock = u"halflock";
inline constexpr std::u16string_view kLimitSeparator = u"::";
}  // namespace policy

// "gpoemulation" of the own key is the DWORD 1.
bool IsPolicyEmulationOn();

// The own policy's switch: "Settings" of the own key is the DWORD 1. Any
// other type or number, or a missing key or value, leaves it off.
bool IsOwnPolicyOn();

// One value of the own policy's Settings subkey: the item key, its value
// (REG_SZ data) and its kind (the REG_SZ data of the same name in
// CustomType); each text empty when absent or not REG_SZ.
struct PolicySetting {
    std::u16string itemName;
    std::u16string value;
    std::u16string kind;
};

// Every value of the Settings subkey, in enumeration order.
std::vector<PolicySetting> ReadPolicySettings();

// One value of the ModifyString subkey: its name (item key + "::" + limit
// key) and its REG_SZ data.
struct PolicyStringLimit {
    std::u16string name;
    std::u16string value;
};

// Every value of the ModifyString subkey, in enumeration order.
std::vector<PolicyStringLimit> ReadPolicyStringLimits();

// One item value of the emulated policy, and whether it is a lock (a number
// above 100, or "Color" without "GrayscaleDefault") or a default.
struct EmulatedPolicyValue {
    std::u16string itemName;
    std::u16string value;
    bool lock = false;
};

// The emulated policy translated into item values, in the order they are
// applied: colorbw, duplex, jobtype, then tonersaving and economycolormode.
std::vector<EmulatedPolicyValue> ReadEmulatedPolicy();

}  // namespace capsdb
