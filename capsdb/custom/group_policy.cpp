/*
 * Reads group policy from the current user's registry and applies it to a CapsModel. The own
 * policy pairs each Settings value with the CustomType value of the same name. FeatureLockApplier
 * turns those pairs into locks or defaults, and ModelCustomizer::ApplyPolicyDefaults takes the
 * "default" ones. The emulated policy's DWORDs are translated by ReadEmulatedPolicy into item and
 * value pairs, where a number above 100 marks a lock. IsPolicyEmulationOn is checked on every
 * call: it picks which policy FeatureLockApplier applies, and while it is on the own-policy
 * defaults and string limits are skipped.
 */
#include "capsdb/custom/group_policy.h"

#include <cstdint>
#include <optional>

#include "capsdb/common/item_keys.h"
#include "capsdb/common/registry_reader.h"
#include "capsdb/common/text_operations.h"
#include "capsdb/custom/application_locking.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/custom/string_limit_field.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/caps_model.h"
#include "capsdb/model/string_item.h"

namespace capsdb {
namespace {

constexpr platform::RegistryRoot kUser = platform::RegistryRoot::kCurrentUser;

// A number above this is a lock of the number less this.
constexpr std::uint32_t kLockOffset = 100;

// Values of the emulated policy and the items and values they give.
constexpr std::u16string_view kGrayscaleDefault = u"GrayscaleDefault";
constexpr std::u16string_view kColorValue = u"Color";
constexpr std::u16string_view kDuplexDefault = u"DuplexDefault";
constexpr std::u16string_view kPrivatePrintDefault = u"PrivatePrintDefault";
constexpr std::u16string_view kEconomodeDefault = u"EconomodeDefault";

constexpr std::u16string_view kJobType = u"jobtype";
constexpr std::u16string_view kTonerSaving = u"tonersaving";
constexpr std::u16string_view kEconomyColorMode = u"economycolormode";
constexpr std::u16string_view kLongEdge = u"longedgeleftortop";
constexpr std::u16string_view kShortEdge = u"shortedgetoporleft";
constexpr std::u16string_view kSamplePrint = u"sampleprint";
constexpr std::u16string_view kLockedPrint = u"lockedprint";
constexpr std::u16string_view kStoreAndPrint = u"storeandprint";
constexpr std::u16string_view kDocumentServer = u"documentserver";

// For example, "Settings" gives the own key, a backslash, then "Settings"; the result is relative
// to the current-user root.
std::u16string SubkeyPath(std::u16string_view subkey) {
    std::u16string path(policy::kOwnKey);
    path += u'\\';
    path += subkey;
    return path;
}

// REG_SZ data, or the empty text.
std::u16string ReadSubkeyText(std::u16string_view subkey, std::u16string_view name) {
    std::u16string text;
    // A failed read clears the text, so whatever the reader may have left in it is never returned.
    if (!ReadUserRegistryString(kUser, SubkeyPath(subkey), name, text)) text.clear();
    return text;
}

// Every value of the subkey, in enumeration order: its name and its REG_SZ
// data.
std::vector<PolicyStringLimit> ReadSubkeyValues(std::u16string_view subkey) {
    std::vector<std::u16string> names;
    ListUserRegistryValueNames(kUser, SubkeyPath(subkey), names);
    std::vector<PolicyStringLimit> values;
    for (std::u16string& name : names) {
        // Each listed name is read again by name; a value that is not REG_SZ still gives an entry,
        // with empty text.
        std::u16string text = ReadSubkeyText(subkey, name);
        values.push_back({std::move(name), std::move(text)});
    }
    return values;
}

std::optional<std::uint32_t> ReadEmulatedNumber(std::u16string_view name) {
    std::uint32_t number = 0;
    // Reads from the emulated key, not the own key; a missing value or a failed read gives
    // nullopt.
    if (!ReadUserRegistryDword(kUser, policy::kEmulatedKey, name, &number)) return std::nullopt;
    return number;
}

// A value read with the lock reduction: present or not, whether it is a
// lock, and the number left.
struct EmulatedNumber {
    bool present = false;
    bool lock = false;
    std::uint32_t number = 0;
};

EmulatedNumber ReadReducedNumber(std::u16string_view name) {
    EmulatedNumber result;
    const std::optional<std::uint32_t> number = ReadEmulatedNumber(name);
    // An absent value leaves present and lock false and number 0.
    if (!number) return result;
    result.present = true;
    result.number = *number;
    // Worked example: 101 becomes a lock of 1 and 102 a lock of 2. Exactly 100 is not above the
    // offset, so it stays an unlocked 100, which no mapping below accepts.
    if (result.number > kLockOffset) {
        result.lock = true;
        result.number -= kLockOffset;
    }
    return result;
}

// Only 1 and 2 map; any other number gives the empty view, which `add` drops, so no duplex entry
// results.
std::u16string_view DuplexValue(std::uint32_t number) {
    switch (number) {
        case 1:
            return kLongEdge;
        case 2:
            return kShortEdge;
        default:
            return {};
    }
}

// Several numbers share a value. The numbers 0, 4 and 7, and any above 9, give the empty view and
// so no jobtype entry.
std::u16string_view JobTypeValue(std::uint32_t number) {
    switch (number) {
        case 1:
            return kSamplePrint;
        case 2:
        case 6:
        case 8:
            return kLockedPrint;
        case 3:
            return kStoreAndPrint;
        case 5:
        case 9:
            return kDocumentServer;
        default:
            return {};
    }
}

}  // namespace

bool IsPolicyEmulationOn() {
    std::uint32_t emulation = 0;
    return ReadUserRegistryDword(kUser, policy::kOwnKey, policy::kEmulation, &emulation) &&
           emulation == 1;
}

bool IsOwnPolicyOn() {
    std::uint32_t settings = 0;
    return ReadUserRegistryDword(kUser, policy::kOwnKey, policy::kSettings, &settings) &&
           settings == 1;
}

std::vector<PolicySetting> ReadPolicySettings() {
    std::vector<PolicySetting> settings;
    for (PolicyStringLimit& value : ReadSubkeyValues(policy::kSettings)) {
        // The kind comes from CustomType under the same value name. A missing kind is empty, which
        // is neither "default" nor "halflock", so ApplyOwnPolicy locks that setting.
        std::u16string kind = ReadSubkeyText(policy::kCustomType, value.name);
        settings.push_back({std::move(value.name), std::move(value.value), std::move(kind)});
    }
    return settings;
}

std::vector<PolicyStringLimit> ReadPolicyStringLimits() {
    return ReadSubkeyValues(policy::kModifyString);
}

std::vector<EmulatedPolicyValue> ReadEmulatedPolicy() {
    std::vector<EmulatedPolicyValue> values;
    auto add = [&values](std::u16string_view item, std::u16string_view value, bool lock) {
        // Dropping empty values here lets every translation return the empty view for a number it
        // does not know.
        if (!value.empty()) values.push_back({std::u16string(item), std::u16string(value), lock});
    };

    // Colour: "GrayscaleDefault" first; "Color" only when it gave nothing.
    // "Color" is read without the reduction and takes the mode that
    // "GrayscaleDefault" set, or is a lock when that was absent.
    const EmulatedNumber grayscale = ReadReducedNumber(kGrayscaleDefault);
    // Traces: GrayscaleDefault 101 gives a locked black-and-white and Color is not read.
    // GrayscaleDefault 0 leaves color empty, so Color decides, unlocked. With GrayscaleDefault
    // absent, Color 0 gives a locked colour.
    std::u16string_view color =
        grayscale.present && grayscale.number == 1 ? keys::kBlackAndWhite : std::u16string_view{};
    bool colorLock = grayscale.lock;
    if (color.empty()) {
        if (const std::optional<std::uint32_t> number = ReadEmulatedNumber(kColorValue)) {
            if (*number == 0) color = keys::kColor;
            if (*number == 1) color = keys::kBlackAndWhite;
        }
        // The lock is set even when Color is absent or unknown; color is then empty and `add`
        // drops the entry.
        if (!grayscale.present) colorLock = true;
    }
    add(keys::kColorBw, color, colorLock);

    const EmulatedNumber duplex = ReadReducedNumber(kDuplexDefault);
    if (duplex.present) add(keys::kDuplex, DuplexValue(duplex.number), duplex.lock);

    const EmulatedNumber jobType = ReadReducedNumber(kPrivatePrintDefault);
    if (jobType.present) add(kJobType, JobTypeValue(jobType.number), jobType.lock);

    const EmulatedNumber economy = ReadReducedNumber(kEconomodeDefault);
    // Only 1 (or 101) adds anything; 0 does not add an "off" value, so the model keeps its own
    // toner settings.
    if (economy.present && economy.number == 1) {
        add(kTonerSaving, keys::kOn, economy.lock);
        add(kEconomyColorMode, keys::kOn, economy.lock);
    }
    return values;
}

// ---- FeatureLockApplier: the policy locks ------------------------------------

bool FeatureLockApplier::ApplyPolicy(CapsModel* model, const HostServices* hostServices) {
    // Exactly one of the two policies is applied per call, chosen by reading the registry afresh.
    if (model == nullptr) return false;
    return IsPolicyEmulationOn() ? ApplyEmulatedPolicy(model, hostServices)
                                 : ApplyOwnPolicy(model, hostServices);
}

bool FeatureLockApplier::ApplyOwnPolicy(CapsModel* model, const HostServices* hostServices) {
    if (model == nullptr) return false;
    const std::vector<PolicySetting> settings = ReadPolicySettings();
    // With no Settings values, application locking is never queried.
    if (settings.empty()) return false;
    const bool applicationLocking = ApplicationLockingHolds(hostServices);
    bool changed = false;
    for (const PolicySetting& setting : settings) {
        // "default" kinds are left to ModelCustomizer::ApplyPolicyDefaults; an empty value would
        // set nothing.
        if (setting.value.empty() || setting.kind == policy::kKindDefault) continue;
        // A halflock becomes a plain default unless application locking holds; then it is locked
        // like every other kind.
        if (setting.kind == policy::kKindHalfLock && !applicationLocking) {
            // The call comes before `|| changed`, so every setting is applied even after one has
            // changed the model.
            changed = SetPolicyDefault(setting.itemName, setting.value, model) || changed;
        } else {
            changed = LockItem(setting.itemName, setting.value, model) || changed;
        }
    }
    return changed;
}

bool FeatureLockApplier::ApplyEmulatedPolicy(CapsModel* model, const HostServices* hostServices) {
    if (model == nullptr) return false;
    const bool applicationLocking = ApplicationLockingHolds(hostServices);
    bool changed = false;
    for (const EmulatedPolicyValue& value : ReadEmulatedPolicy()) {
        // Application locking turns every emulated default into a lock.
        if (value.lock || applicationLocking) {
            changed = LockItem(value.itemName, value.value, model) || changed;
        } else {
            changed = SetPolicyDefault(value.itemName, value.value, model) || changed;
        }
    }
    return changed;
}

// ---- ModelCustomizer: policy defaults and string limits ----------------------

bool ModelCustomizer::ApplyPolicyDefaults(CapsModel* model) {
    // While emulation is on, the emulated policy alone governs the model, so own-policy defaults
    // are ignored.
    if (model == nullptr || IsPolicyEmulationOn()) return false;
    bool changed = false;
    for (const PolicySetting& setting : ReadPolicySettings()) {
        if (setting.kind != policy::kKindDefault || setting.value.empty()) continue;
        if (CapsItem* item = model->FindItem(setting.itemName)) {
            // Items the model lacks are skipped; only a default the item accepts counts as a
            // change.
            changed = item->SetDefaultValue(setting.value) || changed;
        }
    }
    return changed;
}

bool ModelCustomizer::ApplyPolicyStringLimits(CapsModel* model) {
    if (model == nullptr || IsPolicyEmulationOn()) return false;
    bool changed = false;
    for (const PolicyStringLimit& limit : ReadPolicyStringLimits()) {
        if (limit.value.empty()) continue;
        // For example, "itemkey::max" gives item "itemkey" and limit key "max"; a name that does
        // not split into exactly two parts is skipped.
        const TextList parts = SplitText(limit.name, policy::kLimitSeparator, true);
        if (parts.size() != 2) continue;
        // A missing item, or one for which OwnStringItem gives null, is skipped.
        StringItem* stringItem = OwnStringItem(model->FindItem(parts[0]));
        if (stringItem == nullptr) continue;
        const std::vector<StringLimit*> records = stringItem->CopyStringLimitRecords();
        for (StringLimit* record : records) {
            // Each record's info is copied out, has the one field changed and is written back, so
            // every limit of the item gets the same value.
            StringLimitInfo info = record->GetLimitInfo();
            ChangeStringLimitField(info, parts[1], limit.value);
            record->SetLimitInfo(info);
        }
        // A change is reported whenever the item had records, even if the new value equals the old
        // one.
        if (!records.empty()) changed = true;
    }
    return changed;
}

}  // namespace capsdb
