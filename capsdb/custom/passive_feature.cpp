/*
 * Feature items that hold a value nobody sets: every setter, reset and lock hook of PassiveFeature
 * answers success and leaves the item as it is, and locks offered to it are only kept.
 * PrinterAddressFeature fills its value on demand from the printer name that the host services
 * give, caches the first completed resolution and answers every value query through that read.
 * ButtonFeature calls the base item's rule evaluation by name each time its item info is asked
 * for. CreateWebPageButtonFeature gives it one rule that holds while the printer address is empty.
 */
#include "capsdb/custom/passive_feature.h"

#include <utility>

#include "capsdb/common/item_keys.h"
#include "capsdb/device/printer_address.h"
#include "capsdb/host/host_services.h"
#include "capsdb/model/feature_lock.h"
#include "capsdb/xml/xml_document.h"

namespace capsdb {
namespace {

constexpr std::int32_t kPrinterAddressPriority = 300;
constexpr std::int32_t kButtonPriority = 800;

}  // namespace

PassiveFeature::PassiveFeature(std::u16string name, std::int32_t priority, RuleList rules)
    : CapsItem(std::move(name), std::u16string(keys::kCategoryFeature), u"", false, priority, {},
               std::move(rules)) {}

PassiveFeature::~PassiveFeature() = default;

bool PassiveFeature::SetCurrentValue(std::u16string, std::int32_t) { return true; }
std::vector<DataItemRecord> PassiveFeature::GetDataItemList() { return NoDataItems(); }
bool PassiveFeature::Revalidate() { return true; }
bool PassiveFeature::EvaluateConstraints() { return true; }
bool PassiveFeature::SetDefaultValue(std::u16string) { return true; }
bool PassiveFeature::ResetValue() { return true; }
StaticInfo& PassiveFeature::GetStaticInfo(StaticInfo& out) { return EmptyStaticInfo(out); }

// A null lock is dropped; the answer is true either way.
bool PassiveFeature::AttachLock(std::unique_ptr<FeatureLock>&& lock) {
    if (lock) {
        offeredLocks_.push_back(std::move(lock));
    }
    return true;
}

bool PassiveFeature::FilterLockValues(std::u16string&, std::vector<std::u16string>&) {
    return true;
}

std::u16string PassiveFeature::GetTypeName() { return StringTypeName(); }
bool PassiveFeature::ForceCurrentValue(std::u16string) { return true; }
bool PassiveFeature::ApplyFixedValue(ConstraintRule&) { return true; }
void PassiveFeature::RemoveLock() {}
std::u16string PassiveFeature::GetDataValue(std::int32_t) { return DefaultValueCopy(); }

// Every other field keeps the value a newly made ItemInfo has.
std::shared_ptr<ItemInfo> PassiveFeature::MakeItemInfo(const std::u16string& currentValue) const {
    auto info = std::make_shared<ItemInfo>();
    info->name = name_;
    info->currentValue = currentValue;
    info->ruleActive = ruleActive_;
    info->hidden = hidden_;
    return info;
}

PrinterAddressFeature::PrinterAddressFeature(const HostServices& hostServices)
    : PassiveFeature(std::u16string(keys::kWdpPortName), kPrinterAddressPriority, {}),
      hostServices_(hostServices) {}

PrinterAddressFeature::~PrinterAddressFeature() = default;

const std::u16string& PrinterAddressFeature::GetCurrentValue() {
    if (!resolutionPending_) {
        return currentValue_;
    }
    // Reached only while pending; later reads return the cached value without asking the host
    // again.
    std::u16string address = ResolvePrinterAddress(hostServices_.GetPrinterName());
    if (address.empty()) {
        currentValue_ = DefaultValueRef();
    } else {
        // An IPv6 address may carry its zone ("fe80::1%eth0"); the web page
        // is reached without it.
        const auto percent = address.rfind(u'%');
        if (percent != std::u16string::npos) {
            address.resize(percent);
        }
        currentValue_ = std::move(address);
    }
    // Cleared only after the value is stored, so a resolution that throws leaves the flag set and
    // the next read tries again.
    resolutionPending_ = false;
    return currentValue_;
}

// Both go through GetCurrentValue, so copying or comparing the value also triggers the first
// resolution.
std::u16string PrinterAddressFeature::GetEffectiveCurrentValue() { return GetCurrentValue(); }

bool PrinterAddressFeature::EffectiveValueEquals(std::u16string_view value) {
    return GetCurrentValue() == value;
}

const std::u16string* PrinterAddressFeature::HeldEffectiveValue() { return nullptr; }

std::shared_ptr<ItemInfo> PrinterAddressFeature::GetItemInfo() {
    return MakeItemInfo(GetCurrentValue());
}

ButtonFeature::ButtonFeature(std::u16string name, RuleList rules)
    : PassiveFeature(std::move(name), kButtonPriority, std::move(rules)) {}

ButtonFeature::~ButtonFeature() = default;

std::shared_ptr<ItemInfo> ButtonFeature::GetItemInfo() {
    // The PassiveFeature override evaluates nothing, so the base's evaluation is called by name;
    // the value shown is likewise the base item's own.
    CapsItem::EvaluateConstraints();
    return MakeItemInfo(CapsItem::GetCurrentValue());
}

std::unique_ptr<ButtonFeature> CreateWebPageButtonFeature(CapsModel* model) {
    ConditionList conditions;
    // The single condition: "wdpportname" equals the empty text, read through the model the rule
    // is built for.
    conditions.push_back(std::make_unique<ConstraintCondition>(
        model, std::u16string(keys::kWdpPortName), u"==", u""));
    RuleList rules;
    rules.push_back(std::make_unique<ConstraintRule>(model, nullptr, XmlAttributeValue(),
                                                     XmlAttributeValue(), std::move(conditions)));
    return std::make_unique<ButtonFeature>(std::u16string(keys::kBtnWebDevicePage),
                                           std::move(rules));
}

}  // namespace capsdb
