// Opens arbitrary bytes as a customization document and runs the
// customization steps, the feature locks, the group-policy steps and the
// popup settings over a small model.
//
// An input that starts with "#" begins with a policy script, ended by an
// empty line; the rest is the document. Each script line is
// "<kind>|<name>|<value>": kind S, T or M puts a REG_SZ value into the own
// policy's Settings, CustomType or ModifyString subkey; E a REG_DWORD (the
// value read as a decimal number) into the emulated policy; O one into the
// own key ("gpoemulation"); H sets the host mode to the value's first digit.
// Whatever the input, nothing crashes, hangs or reads out of bounds, and
// every lock left on a pick-one item allows only what the item offers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/host/host_services.h"
#include "capsdb/common/text_conversions.h"
#include "capsdb/custom/customization_file.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/custom/feature_lock_applier.h"
#include "capsdb/custom/group_policy.h"
#include "capsdb/custom/model_customizer.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/pick_one_entry.h"
#include "capsdb/model/pick_one_item.h"
#include "capsdb/platform/registry.h"
#include "tests/support/customization_model.h"

namespace {

using namespace capsdb;

// Applies the script and answers the host mode it asks for (1 by default).
int RunScript(std::string_view script) {
    int hostMode = 1;
    const std::u16string own(policy::kOwnKey);
    while (!script.empty()) {
        const std::size_t end = script.find('\n');
        const std::string_view line = script.substr(0, end);
        script = end == std::string_view::npos ? std::string_view{} : script.substr(end + 1);
        const std::size_t first = line.find('|');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find('|', first + 1);
        if (first != 1 || second == std::string_view::npos) continue;
        const std::u16string name = Utf8ToWide(std::string(line.substr(2, second - 2)));
        const std::string valueText(line.substr(second + 1));
        const std::u16string value = Utf8ToWide(valueText);
        std::uint32_t number = 0;
        for (char c : valueText) {
            if (c < '0' || c > '9') break;
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        switch (line[0]) {
            case 'S':
                platform::SetRegistryString(own + u"\\Settings", name, value);
                break;
            case 'T':
                platform::SetRegistryString(own + u"\\CustomType", name, value);
                break;
            case 'M':
                platform::SetRegistryString(own + u"\\ModifyString", name, value);
                break;
            case 'E':
                platform::SetRegistryDword(policy::kEmulatedKey, name, number);
                break;
            case 'O':
                platform::SetRegistryDword(own, name, number);
                break;
            case 'H':
                hostMode = static_cast<int>(number % 3);
                break;
            default:
                break;
        }
    }
    return hostMode;
}

void CheckLocks(CapsModel& model) {
    for (CapsItem* item : model.GetItems()) {
        const FeatureLock* lock = item->GetLock();
        auto* pickOne = dynamic_cast<PickOneItem*>(item);
        if (lock == nullptr || pickOne == nullptr) continue;
        for (const std::u16string& allowed : lock->GetAllowedValues()) {
            bool offered = false;
            for (PickOneEntry* entry : pickOne->GetEntries()) {
                offered = offered || entry->GetName() == allowed;
            }
            if (!offered) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    platform::ResetRegistry();
    int hostMode = 1;
    if (!input.empty() && input[0] == '#') {
        const std::size_t end = input.find("\n\n");
        hostMode =
            RunScript(input.substr(1, end == std::string_view::npos ? input.size() : end - 1));
        input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 2);
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(input.data()),
                                              input.size());

    test::HostModeServices host;
    const HostServices services = host.Make(hostMode, u"fuzz");

    // The steps in the order of an object's initialisation.
    auto model = test::MakeCustomizationModel();
    test::AddPopupItems(*model);
    ModelCustomizer customizer;
    FeatureLockApplier applier(u"fuzz");
    // One parse for every step, as an object's initialisation does.
    const std::unique_ptr<CustomizationFile> file = OpenCustomizationFile(bytes);
    const CustomizationFile* document = file.get();
    const bool loads = document != nullptr;
    bool changed = customizer.ApplyItemModifications(model.get(), document);
    customizer.ApplyPolicyStringLimits(model.get());
    changed = customizer.AddCustomerId(model.get(), document) || changed;
    changed =
        customizer.ApplyDeviceSettings(model.get(), document, u"Fuzz Driver", hostMode == 2) ||
        changed;
    customizer.ApplyPolicyDefaults(model.get());
    changed = applier.ApplyCustomizationLocks(model.get(), document, u"fuzz", &services) || changed;
    if (changed && !loads) __builtin_trap();
    applier.ApplyPolicy(model.get(), &services);
    CheckLocks(*model);
    changed = customizer.AddUpdateWithBidiFeatures(model.get(), document) || changed;
    const bool anyPopup =
        customizer.ApplyPopupSettings(model.get(), document, u"fuzz", (input.size() & 1) != 0);
    if ((changed || anyPopup) && !loads) __builtin_trap();
    // A document that loads always adds the five popup switches.
    if (loads && model->FindItem(u"popup_usercode") == nullptr) __builtin_trap();

    model->RevalidateAll();
    for (CapsItem* item : model->GetItems()) {
        item->GetItemInfo();
        item->SetCurrentValue(u"letter", 0);
    }
    platform::ResetRegistry();
    return 0;
}
