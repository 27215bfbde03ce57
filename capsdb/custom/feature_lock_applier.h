#pragma once
// FeatureLockApplier: turns the featurelock elements of the customization
// document and the group-policy values into item locks and defaults. The
// object's initialisation builds one for a pass and drops it at the end.
//
// Nothing here reports an error: a missing item, an item of the wrong kind,
// a value the item cannot take or an item that is already locked is skipped
// and the next element or value is processed.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace capsdb {

class CapsModel;
class CustomizationElement;
class CustomizationFile;
class HostServices;

class FeatureLockApplier {
public:
    // The login name is what "@loginname" in a fixed value stands for; it is
    // known from the start, so a policy lock expands it even in a pass that
    // has no customization document.
    explicit FeatureLockApplier(std::u16string loginName);
    FeatureLockApplier(const FeatureLockApplier&) = delete;
    FeatureLockApplier& operator=(const FeatureLockApplier&) = delete;
    virtual ~FeatureLockApplier();

    // Locks the items of every /qmt/featurelock/item element (those with
    // except="application" only while application locking holds). The login
    // name given here replaces the one held. True when the document has at
    // least one such element, whether or not a lock was attached; false for
    // a null model or bytes that do not load.
    virtual bool ApplyCustomizationLocks(CapsModel* model, std::span<const std::uint8_t> bytes,
                                         const std::u16string& loginName,
                                         const HostServices* hostServices);
    // The same over an opened document; a null document answers as bytes
    // that do not load.
    bool ApplyCustomizationLocks(CapsModel* model, const CustomizationFile* document,
                                 const std::u16string& loginName, const HostServices* hostServices);

    // The group-policy locks: the emulated policy when "gpoemulation" is 1,
    // else the module's own policy. False for a null model.
    virtual bool ApplyPolicy(CapsModel* model, const HostServices* hostServices);
    // The locks and half-locks of the own policy's Settings values; true when
    // a lock or default was taken.
    virtual bool ApplyOwnPolicy(CapsModel* model, const HostServices* hostServices);
    // The emulated policy's values; true when a lock or default was taken.
    virtual bool ApplyEmulatedPolicy(CapsModel* model, const HostServices* hostServices);

    // Builds and attaches the lock of one featurelock item element, for the
    // item named `itemName`: the element's fixvalue attribute and the allowed
    // values that ReadAllowedValues reads at `itemXPath` (which selects every
    // featurelock item of that name). An item that already has a lock keeps
    // it; an item that takes no lock of those values gets none. A passive
    // feature, which keeps every lock offered to it without applying it, is
    // offered the fixed value alone.
    virtual void LockFromElement(const CustomizationFile& document, const std::u16string& itemName,
                                 const CustomizationElement& element,
                                 const std::u16string& itemXPath, CapsModel* model);
    // Locks the named item to the value, replacing any lock it had (which
    // first returns the item to its default value). True when a lock was
    // attached.
    virtual bool LockItem(const std::u16string& itemName, std::u16string value, CapsModel* model);
    // Removes the named item's lock and makes the value its default; the
    // answer of the item's SetDefaultValue. False for a null model or a
    // missing item.
    virtual bool SetPolicyDefault(const std::u16string& itemName, std::u16string value,
                                  CapsModel* model);
    // The name attribute of every pickone child of the elements `itemXPath`
    // selects, in document order; the empty text for a child without one.
    virtual std::vector<std::u16string> ReadAllowedValues(const CustomizationFile& document,
                                                          const std::u16string& itemXPath);

    // The login name held when the text contains "@loginname"; otherwise
    // the empty text.
    std::u16string ExpandLoginName(std::u16string_view text) const;

    const std::u16string& GetLoginName() const { return loginName_; }

private:
    // Replaces a fixed value that holds "@" by ExpandLoginName of it.
    std::u16string ExpandFixedValue(std::u16string value) const;

    std::u16string loginName_;
};

}  // namespace capsdb
