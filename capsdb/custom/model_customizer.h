#pragma once
// ModelCustomizer: carries out the customization and policy steps of an
// object's initialisation on a freshly built model: the customer id, the
// per-driver device settings, the item modifications, the update-with-bidi
// features, the policy defaults and string limits, and the popups before
// printing. The initialisation builds one for a pass and drops it at the
// end.
//
// Every step answers whether it changed the model (the initialisation then
// marks the model as customized); none reports an error: a missing item, an
// item of the wrong kind or a refused value is skipped and the step goes on.
// The steps of the customization document read an opened CustomizationFile
// (null for a value that does not load); each also has a form that opens one
// over the bytes of the host value.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/custom/customization_file.h"
#include "capsdb/model/pick_one_entry.h"

namespace capsdb {

class CapsItem;
class CapsModel;
class CustomizationElement;
class CustomizationFile;
class PickOneItem;
class StringItem;

// One item asked for by a popup.
struct PopupItemRecord {
    std::u16string itemKey;
    // How the field is prefilled unless the document says otherwise:
    // always "default".
    std::u16string displayDefault;
    // Whether the typed value is stored unless the document says otherwise:
    // "yes" or "no".
    std::u16string storeDefault;
    // "yes": the item's lock and that of item key + "_type" are lifted when
    // the popup asks to lift locks; "no": never.
    std::u16string lockable;
};

// Switch name ("popup_" + type) to the items the popup asks for, ordered by
// switch name.
using PopupItemTable = std::map<std::u16string, std::vector<PopupItemRecord>>;

class ModelCustomizer {
public:
    ModelCustomizer();
    ModelCustomizer(const ModelCustomizer&) = delete;
    ModelCustomizer& operator=(const ModelCustomizer&) = delete;
    virtual ~ModelCustomizer();

    // ---- Customization steps (each false for a null model or bytes that
    // do not load) ----

    // Adds the feature "customerid" with the id of the first customer
    // element; true when there is one.
    virtual bool AddCustomerId(CapsModel* model, std::span<const std::uint8_t> bytes);
    // Applies every devicesettings element whose independent attribute is
    // "yes", or "no" with a drivername equal to the driver name: its items
    // take their default values (and become read-only when `readOnly`) and
    // hidden flags. True when an element applied.
    virtual bool ApplyDeviceSettings(CapsModel* model, std::span<const std::uint8_t> bytes,
                                     const std::u16string& driverName, bool readOnly);
    // Changes the string limits of string items and the data values of
    // pick-one entries named by /qmt/modifyitem/item elements; true when
    // there is such an element.
    virtual bool ApplyItemModifications(CapsModel* model, std::span<const std::uint8_t> bytes);
    // Adds a feature element name + "_" + timing with the value of each
    // updatewithbidi element that has all three; true when one was added.
    virtual bool AddUpdateWithBidiFeatures(CapsModel* model, std::span<const std::uint8_t> bytes);
    // The popup steps in one: keeps the login name, builds the switch table,
    // applies the popupbeforeprint elements and, without the popup flag,
    // clears the required flags of the asked items. True when the document
    // has a popupbeforeprint element.
    virtual bool ApplyPopupSettings(CapsModel* model, std::span<const std::uint8_t> bytes,
                                    const std::u16string& loginName, bool popupFlag);

    // The same steps over an opened document; a null document answers as
    // bytes that do not load.
    bool AddCustomerId(CapsModel* model, const CustomizationFile* document);
    bool ApplyDeviceSettings(CapsModel* model, const CustomizationFile* document,
                             const std::u16string& driverName, bool readOnly);
    bool ApplyItemModifications(CapsModel* model, const CustomizationFile* document);
    bool AddUpdateWithBidiFeatures(CapsModel* model, const CustomizationFile* document);
    bool ApplyPopupSettings(CapsModel* model, const CustomizationFile* document,
                            const std::u16string& loginName, bool popupFlag);

    // ---- Group policy (see group_policy.h) ----

    // The "default" values of the own policy's Settings subkey become the
    // default values of their items (no lock is removed). False for a null
    // model or while the emulated policy is selected; otherwise whether an
    // item took a default.
    virtual bool ApplyPolicyDefaults(CapsModel* model);
    // The own policy's ModifyString values (item key + "::" + limit key)
    // change every string limit of their string items. False for a null
    // model or while the emulated policy is selected; otherwise whether a
    // named item had a limit to change.
    virtual bool ApplyPolicyStringLimits(CapsModel* model);

    // ---- Popup operations ----

    // Adds the attributes "popup_" + key + "_display" and "popup_" + key +
    // "_store" with these values.
    virtual void AddPopupItemAttributes(CapsModel* model, std::u16string_view itemKey,
                                        const std::u16string& display, const std::u16string& store);
    // Sets the item to the value (forced) when it is "yes" or "no". False
    // for another value, a null model or a missing item.
    virtual bool SetYesNoValue(const std::u16string& value, CapsModel* model,
                               const std::u16string& itemName);
    // Sets the display and store settings that the item children of the
    // popups of this type give, then the table's defaults and the one-time
    // settings of the type. Reads the item children from the document on
    // every call.
    virtual bool ApplyPopupItems(const CustomizationFile& document, CapsModel* model,
                                 const std::u16string& type, const std::u16string& oneTime);
    // Sets the item to the value (forced) when it is "default", "loginname"
    // or "blank". False otherwise, also for a null model or a missing item.
    virtual bool SetDisplayMode(const std::u16string& value, CapsModel* model,
                                const std::u16string& itemName);
    // Removes the item's lock (which returns it to its default value). False
    // for a null model or a missing item.
    virtual bool RemoveItemLock(CapsModel* model, const std::u16string& itemName);

    // Fills the popup switch table; switches already present keep their
    // lists.
    void BuildPopupItemTable();
    // The main popup step; `any` tells whether the document has a
    // popupbeforeprint element. Always true.
    bool ApplyPopupBeforePrint(const CustomizationFile& document, CapsModel* model, bool& any,
                               bool popupFlag);
    // Clears the required flag of every item that the popups of the
    // document ask for.
    void ClearPopupItemsRequired(const CustomizationFile& document, CapsModel* model);
    void AddPopupSwitches(CapsModel* model);
    void AddOneTimeSwitch(const std::u16string& switchName, CapsModel* model);
    void AddPopupItemAttributesFor(const std::u16string& switchName, CapsModel* model);
    // Turns the switch on (when the model has it) and, with `lift`, lifts
    // the locks of its lockable items and their "_type" companions.
    void SwitchPopupOn(const std::u16string& switchName, CapsModel* model, bool lift);
    // Applies the display attribute's mode to the item: "loginname" sets
    // the login name on it. False when the model lacks either item, the
    // mode is unknown or the item refuses the login name.
    bool ResolveDisplayMode(CapsModel* model, const std::u16string& displayItem,
                            const std::u16string& itemKey);

    // ---- Item modifications ----

    // Modifies the item `itemKey` from the /qmt/modifyitem/item elements
    // that `itemXPath` selects (every element of that name): the limits of a
    // string item, the data values of a pick-one item's entries. Other items,
    // and items that hold their value outside them, are left alone.
    void ModifyItemFromElement(const CustomizationFile& document, const std::u16string& itemKey,
                               const CustomizationElement& element, const std::u16string& itemXPath,
                               CapsModel* model);
    // The attributes of the first string child of the elements `itemXPath`
    // selects change every limit.
    void ModifyStringLimits(const CustomizationFile& document, const std::u16string& itemXPath,
                            StringItem* item);
    // The data values of each named pickone child of the elements
    // `itemXPath` selects replace those of the first entry of that name.
    void ModifyPickOneDataValues(const CustomizationFile& document, const std::u16string& itemXPath,
                                 PickOneItem* item);
    // The data values of the datavalue elements at any depth below the
    // elements `entryXPath` selects (those without an id or a value are
    // skipped); empty as soon as one id is not an unsigned 32-bit decimal
    // number.
    EntryDataValueList ReadDataValues(const CustomizationFile& document,
                                      const std::u16string& entryXPath);

    void SetLoginName(std::u16string loginName) { loginName_ = std::move(loginName); }
    const std::u16string& GetLoginName() const { return loginName_; }
    const PopupItemTable& GetPopupItemTable() const { return popupItems_; }

protected:
    // Adds a storage item whose default and current value is `value`, taken
    // as it is (see the definition for texts beginning with "@").
    static void AddStorageItem(CapsModel& model, std::u16string name, std::u16string category,
                               std::u16string value);

    std::u16string loginName_;
    PopupItemTable popupItems_;

private:
    // What the main popup step has read of a document (see
    // popup_settings.cpp).
    struct PopupPass;
    // ApplyPopupItems over the document of the pass, reading the item
    // children of the popups of a type once per pass.
    bool ApplyPopupItemsInPass(PopupPass& pass, CapsModel* model, const std::u16string& type,
                               const std::u16string& oneTime);
};

// The unsigned 32-bit number that the text spells in decimal digits alone;
// nullopt for an empty text, a sign, blanks or any other character, and a
// number beyond 32 bits.
std::optional<std::uint32_t> ReadDataValueId(std::u16string_view text);

}  // namespace capsdb
