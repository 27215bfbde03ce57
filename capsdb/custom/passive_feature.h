#pragma once
// PassiveFeature: a feature whose value the user cannot change and that takes
// part in no revalidation: setting, resetting or forcing it changes nothing
// and answers success, it offers no data and no static description, and it
// evaluates none of its rules on its own. Two kinds:
// - PrinterAddressFeature ("wdpportname"): the printer's network address,
//   resolved from the printer's queue on the first read of its value;
// - ButtonFeature ("btn_webdevicepage"): a button whose rules only mark it
//   (the constraint-active flag of its item information).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/model/caps_item.h"

namespace capsdb {

class CapsModel;
class FeatureLock;
class HostServices;

class PassiveFeature : public CapsItem {
public:
    ~PassiveFeature() override;

    // True; nothing changes.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    std::vector<DataItemRecord> GetDataItemList() override;
    bool Revalidate() override;
    bool EvaluateConstraints() override;
    bool SetDefaultValue(std::u16string value) override;
    bool ResetValue() override;
    StaticInfo& GetStaticInfo(StaticInfo& out) override;
    // Takes the lock over and keeps it until the item is deleted; the lock is
    // never applied, so the value stays what it is. True.
    bool AttachLock(std::unique_ptr<FeatureLock>&& lock) override;
    // Leaves both unchanged; true.
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    // "string".
    std::u16string GetTypeName() override;
    bool ForceCurrentValue(std::u16string value) override;
    bool ApplyFixedValue(ConstraintRule& rule) override;
    void RemoveLock() override;
    // The default value ("") for every id.
    std::u16string GetDataValue(std::int32_t dataId) override;

    // The locks offered so far (owned, never applied).
    std::size_t OfferedLockCount() const { return offeredLocks_.size(); }

protected:
    // Category "feature", default "", not hidden, no data-info entries.
    PassiveFeature(std::u16string name, std::int32_t priority, RuleList rules);

    // An item information with only the name, the given current value, the
    // constraint-active flag and the hidden flag filled.
    std::shared_ptr<ItemInfo> MakeItemInfo(const std::u16string& currentValue) const;

private:
    std::vector<std::unique_ptr<FeatureLock>> offeredLocks_;
};

class PrinterAddressFeature : public PassiveFeature {
public:
    // The feature "wdpportname" (priority 300), its address not read yet.
    // `hostServices` names the printer and must outlive the item.
    explicit PrinterAddressFeature(const HostServices& hostServices);
    ~PrinterAddressFeature() override;

    // The printer's address without a zone suffix (the text from the last
    // "%" on is dropped), or "" when none is found. Resolved on the first
    // call only; an exception during the resolution leaves it pending.
    const std::u16string& GetCurrentValue() override;
    std::u16string GetEffectiveCurrentValue() override;
    // Compared with the address as GetCurrentValue() resolves it; not held
    // (the address may be resolved at any read).
    bool EffectiveValueEquals(std::u16string_view value) override;
    const std::u16string* HeldEffectiveValue() override;
    std::shared_ptr<ItemInfo> GetItemInfo() override;

    bool IsResolutionPending() const { return resolutionPending_; }

private:
    const HostServices& hostServices_;
    bool resolutionPending_ = true;
};

class ButtonFeature : public PassiveFeature {
public:
    // A button named `name` (priority 800) with these rules, taken over.
    ButtonFeature(std::u16string name, RuleList rules);
    ~ButtonFeature() override;

    // Evaluates the rules first, so that the constraint-active flag tells
    // whether one holds now.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
};

// The button "btn_webdevicepage", marked while the model's "wdpportname" is
// empty.
std::unique_ptr<ButtonFeature> CreateWebPageButtonFeature(CapsModel* model);

}  // namespace capsdb
