#pragma once
// Plug-in items: the model's stand-ins for the features that plug-ins offer.
// A plug-in item is listed, ordered, revalidated, locked and described like
// any other item, but its value lives in the plug-in: every read asks the
// plug-in, every change is sent to it and counts only when it accepts, and
// what is allowed is judged from what the plug-in reports at that moment.
// Nothing the plug-in reports is kept between calls.
//
// A plug-in that reports no format record, a format of another type than
// the item's or no information at all allows no value for the item.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/api/plugin_host.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/external_value_item.h"

namespace capsdb {

class CapsModel;

class PluginItem : public CapsItem, public ExternalValueItem {
public:
    // An item of category "feature" named after the feature, with its
    // default value, hidden flag and priority, without rules or data items.
    // The record is borrowed; it outlives the item.
    PluginItem(const PluginFeature& feature, PluginRecord* record);
    ~PluginItem() override;

    // The plug-in supplies no display text: always empty.
    std::u16string GetDisplayName() override;
    // Asks the plug-in; the answer is also kept as the item's current value.
    const std::u16string& GetCurrentValue() override;
    std::u16string GetEffectiveCurrentValue() override;
    // False when read-only; otherwise ApplyValue(value, force).
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    std::vector<DataItemRecord> GetDataItemList() override;
    // The plug-in's description with the item's saved value (or default),
    // marked by an attached lock.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // Asks the plug-in to revalidate the feature; the item has no rules.
    bool Revalidate() override;
    // A value the plug-in lets be set becomes the default and is sent to the
    // plug-in; true whatever the plug-in answers.
    bool SetDefaultValue(std::u16string value) override;
    // Sends the default value when the feature is resettable and the
    // plug-in allows it; a lock's fixed value plays no part.
    bool ResetValue() override;
    // An empty record: plug-in items have no static description.
    StaticInfo& GetStaticInfo(StaticInfo& out) override;
    std::u16string GetTypeName() override;
    // Writes nothing: plug-in items are made anew at every initialisation.
    bool Serialize(BinaryArchive& archive) override;
    std::u16string GetDataValue(std::int32_t dataId) override;

    // Mode 0 needs IsValueSettable, any other mode IsValueAllowed; then the
    // value is sent and the answer is whether the plug-in accepted it. The
    // item keeps no value of its own; read-only is not consulted.
    bool ApplyValue(const std::u16string& value, std::int32_t mode) override;
    // Whether the value fits the format the plug-in reports now.
    virtual bool IsValueAllowed(const std::u16string& value);
    // As IsValueAllowed, and false while the plug-in reports the feature
    // fixed.
    virtual bool IsValueSettable(const std::u16string& value);

    bool IsResettable() const { return resettable_; }

protected:
    // The plug-in's description, fetched anew.
    std::shared_ptr<ItemInfo> FetchInfo() const;
    // Whether the value fits the description's type data, which is of this
    // item's type. `forSetting` asks whether it may be chosen now.
    virtual bool Fits(const ItemInfo& info, const std::u16string& value, bool forSetting) = 0;
    // Sends the value; true when the plug-in accepted it.
    bool Send(const std::u16string& value) const;

    std::u16string typeName_;
    PluginRecord* record_;
    bool resettable_;

private:
    bool Check(const std::u16string& value, bool forSetting);
};

class PluginPickOneItem : public PluginItem {
public:
    using PluginItem::PluginItem;

    // The display text of the first option of that name; empty when none.
    std::u16string GetValueDisplayName(const std::u16string& value) override;
    // Also refused while an attached lock does not allow the value.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // Applies an attached lock unless the plug-in handled the revalidation.
    bool Revalidate() override;
    // Keeps the fixed value and the allowed values that name an option; a
    // fixed value that remains empties the allowed values. True while
    // anything remains.
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    bool IsValidValue(const std::u16string& value) override;

protected:
    // Allowed: an option of that name; settable: one not marked
    // unavailable.
    bool Fits(const ItemInfo& info, const std::u16string& value, bool forSetting) override;
};

class PluginRangeItem : public PluginItem {
public:
    using PluginItem::PluginItem;

protected:
    // The value, read as a range number, lies within minimum and maximum.
    bool Fits(const ItemInfo& info, const std::u16string& value, bool forSetting) override;
};

class PluginStringItem : public PluginItem {
public:
    using PluginItem::PluginItem;

    // Refused while any lock is attached.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // The allowed values are emptied; true when the fixed value is allowed.
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    // Modes 0 and 1 as for every plug-in item; mode 2 fits a value that
    // cannot be set as it is by cutting it to the maximum length; other
    // modes refuse.
    bool ApplyValue(const std::u16string& value, std::int32_t mode) override;

protected:
    // The value passes the string limit strictly.
    bool Fits(const ItemInfo& info, const std::u16string& value, bool forSetting) override;
};

class PluginTableItem : public PluginItem {
public:
    using PluginItem::PluginItem;

protected:
    // The value has the column count in every row and a row count within
    // the bounds.
    bool Fits(const ItemInfo& info, const std::u16string& value, bool forSetting) override;
};

// Adds one item per feature of the plug-in whose type name is exactly
// "pickone", "range", "string" or "table", in the plug-in's order; features
// of other types make none. Nothing for a null model or record.
void CreatePluginItems(CapsModel* model, PluginRecord* record);

}  // namespace capsdb
