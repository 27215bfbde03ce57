#pragma once
// Item filters: capability items that wrap another item and take its place in
// the model, passing nearly every operation on to it and adding behaviour of
// their own. A correction filter sets its item to the value of every
// correction that holds before the item revalidates; a chain filter, after a
// normal set of its item, revalidates the model and sets the items its chain
// entries name. The conversion chain filter (conversion_chain_filter.h) shares
// the base and the cached form defined here.
//
// A filter owns the item it wraps and its records. Filters nest: a filter may
// wrap another filter; GetInnerItem goes one level down, GetBaseItem to the
// innermost real item.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/common/set_aside.h"
#include "capsdb/xml/xml_document.h"
#include "capsdb/model/caps_item.h"
#include "capsdb/model/constraint_rule.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;

// The tags that open each filter's cached form.
inline constexpr char16_t kCorrectionFilterTag[] = u"correctfileter";
inline constexpr char16_t kChainFilterTag[] = u"chainfilter";
inline constexpr char16_t kConversionChainFilterTag[] = u"conversionchainfilter";

// The common base of the filters; not used alone.
class ItemFilter : public CapsItem {
public:
    // Takes `wrapped` over (usually the item the model holds under the name:
    // CapsModel::ReplaceItem then hands the model's hold to the filter, so
    // the filter must be put in place right after it is made). The filter's
    // own item part has the name, an empty category and default, the hidden
    // flag set, priority 0, no data info and no rules (kind "nooption").
    ItemFilter(std::u16string name, CapsItem* wrapped, CapsModel* model);
    // The derived records go first, then the wrapped item, then the own part.
    ~ItemFilter() override;

    // ---- Answered by the filter itself ----
    // The wrapped item's base item: the innermost item that is no filter.
    CapsItem* GetBaseItem() override;
    // The wrapped item, one level down.
    CapsItem* GetInnerItem() override;
    // Refused while the filter's own read-only flag is set, without reaching
    // the wrapped item; otherwise the wrapped item's answer.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // Sets the filter's own read-only flag; the wrapped item's stays as it
    // is, so only sets that go through the filter are refused.
    void SetReadOnly() override;
    // A plain filter always accepts converted values.
    bool IsConversionSynced() override;
    bool MarkConversionSynced() override;
    // The filter's own item part; each kind writes its cached form instead.
    bool Serialize(BinaryArchive& archive) override;

    // Replaces the wrapped item, which the filter then owns; the previous one
    // is released, not deleted (whoever holds it owns it).
    virtual void SetInnerItem(CapsItem* item);
    // The filter's own name, under which the model places it.
    virtual const std::u16string& GetOwnName();

    // ---- Passed to the wrapped item ----
    const std::u16string& GetName() override;
    const std::u16string& GetCategory() override;
    std::u16string GetDisplayName() override;
    std::u16string GetValueDisplayName(const std::u16string& value) override;
    std::int32_t GetReservedNumber() override;
    std::int32_t GetPriority() override;
    const std::u16string& GetCurrentValue() override;
    std::u16string GetEffectiveCurrentValue() override;
    bool EffectiveValueEquals(std::u16string_view value) override;
    const std::u16string* HeldEffectiveValue() override;
    std::vector<DataItemRecord> GetDataItemList() override;
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    std::shared_ptr<ItemInfo> GetFullItemInfo() override;
    bool Revalidate() override;
    bool EvaluateConstraints() override;
    bool SetDefaultValue(std::u16string value) override;
    bool SetHidden(bool hidden) override;
    bool ResetValue() override;
    StaticInfo& GetStaticInfo(StaticInfo& out) override;
    void ApplyDeviceCodes(const std::u16string& source,
                          const std::vector<std::int32_t>& codes) override;
    void ApplyPluginOptions(std::vector<std::u16string> texts) override;
    bool LinkCustomEntry(const std::u16string& entryName, const std::u16string& baseEntryName,
                         const std::u16string& displayText) override;
    bool AttachLock(std::unique_ptr<FeatureLock>&& lock) override;
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    std::u16string GetTypeName() override;
    bool ForceCurrentValue(std::u16string value) override;
    std::u16string GetBaseEntryName(const std::u16string& value) override;
    bool ApplyFixedValue(ConstraintRule& rule) override;
    bool IsHidden() override;
    bool HasDataInfo() override;
    DataInfoList& SetDataInfoList(const std::vector<DataInfoEntry>& entries) override;
    bool HasPriority() override;
    void SetPriority(std::int32_t priority) override;
    bool HasEntryData() override;
    bool IsValidValue(const std::u16string& value) override;
    bool SetRequired(bool required) override;
    void RemoveLock() override;
    bool IsExternalValue() override;
    std::u16string GetKind() override;
    void SaveCurrentValue() override;
    std::unique_ptr<EntryStaticInfoList> GetEntryInfoList() override;
    std::u16string GetDataValue(std::int32_t dataId) override;

    CapsModel* GetModel() const { return model_; }

    // While one lives, the calling thread runs no correction and is inside
    // no chain step, as at the start of a call of its own: a call made from
    // a host's callback during a walk or a chain step of another call
    // applies its corrections and nests its chain steps as it would alone.
    // What the thread was running is put back when it ends.
    class OwnCall {
    public:
        OwnCall() noexcept;

    private:
        SetAside<bool> correctionsRunning_;
        SetAside<int> chainStepDepth_;
    };

protected:
    // An empty filter for the cache readers, which fill the own part and
    // the records, and then wrap the item with SetInnerItem.
    ItemFilter();

    // What one filter of a set through nested filters keeps until the
    // wrapped item has answered.
    struct SetLayer {
        ItemFilter* filter;
        const std::u16string* trigger = nullptr;  // a chain filter's
        std::u16string number;                    // a conversion filter's
    };
    // A set through this filter and the filters nested in it, each behind
    // its read-only test: each filter's BeforeSet from the outermost in, the
    // innermost item's SetCurrentValue, then each filter's AfterSet from the
    // innermost out, as if each filter called the next. The filters are
    // stepped through in a loop, so that a set through as many filters as
    // the passes put around an item (768) takes no stack for each.
    bool SetThroughFilters(std::u16string value, std::int32_t force);
    // Before the wrapped item is set, and after it answered `result`.
    virtual void BeforeSet(SetLayer& layer, const std::u16string& value, std::int32_t force);
    virtual bool AfterSet(SetLayer& layer, bool result, std::int32_t force);

    std::unique_ptr<CapsItem> wrapped_;
    CapsModel* model_ = nullptr;
};

// One correction: a value the item is set to whenever the conditions hold.
class CorrectionEntry {
public:
    CorrectionEntry(CapsModel* model, XmlAttributeValue value, ConditionList conditions);
    CorrectionEntry(const CorrectionEntry&) = delete;
    CorrectionEntry& operator=(const CorrectionEntry&) = delete;
    virtual ~CorrectionEntry();

    // Every condition holds (evaluation stops at the first that does not)
    // and the value is present.
    virtual bool Holds();
    // The first element of the value's macro expansion against the model
    // (no login-name source); empty when the expansion is empty.
    virtual std::u16string GetValue();
    // Present byte, value text, condition count, conditions.
    virtual bool Serialize(BinaryArchive& archive);

    const XmlAttributeValue& GetValueAttribute() const { return value_; }
    const ConditionList& GetConditions() const { return conditions_; }

private:
    friend std::unique_ptr<CorrectionEntry> ReadCorrectionEntry(BinaryArchive& archive,
                                                                CapsModel* model);

    XmlAttributeValue value_;
    ConditionList conditions_;
    CapsModel* model_;
};

// One chain entry: when the item takes the trigger value and the conditions
// hold, the target item is set to the value expression.
class ChainEntry {
public:
    ChainEntry(std::u16string trigger, std::u16string target, std::u16string valueExpression,
               ConditionList conditions);
    ChainEntry(const ChainEntry&) = delete;
    ChainEntry& operator=(const ChainEntry&) = delete;
    virtual ~ChainEntry();

    // Trigger, target, value expression, condition count, conditions.
    virtual bool Serialize(BinaryArchive& archive);

    const std::u16string& GetTrigger() const { return trigger_; }
    const std::u16string& GetTarget() const { return target_; }
    const std::u16string& GetValueExpression() const { return valueExpression_; }
    const ConditionList& GetConditions() const { return conditions_; }

private:
    friend std::unique_ptr<ChainEntry> ReadChainEntry(BinaryArchive& archive, CapsModel* model);

    std::u16string trigger_;
    std::u16string target_;
    std::u16string valueExpression_;
    ConditionList conditions_;
};

using CorrectionList = std::vector<std::unique_ptr<CorrectionEntry>>;
using ChainEntryList = std::vector<std::unique_ptr<ChainEntry>>;

class CorrectionFilter : public ItemFilter {
public:
    CorrectionFilter(std::u16string name, CapsItem* wrapped, CapsModel* model,
                     CorrectionList corrections);
    ~CorrectionFilter() override;

    // Sets the wrapped item (force 0) to the value of every correction that
    // holds, in order, then answers the wrapped item's Revalidate. A
    // revalidation that reaches a correction filter while corrections are
    // being applied (the set went through a chain filter, which revalidated
    // the model) applies no corrections and only revalidates the item.
    bool Revalidate() override;
    // Tag, own part, correction count, corrections.
    bool Serialize(BinaryArchive& archive) override;

    const CorrectionList& GetCorrections() const { return corrections_; }

private:
    friend std::unique_ptr<CorrectionFilter> ReadCorrectionFilter(
        BinaryArchive& archive, CapsModel* model, const LoginNameSource* loginNames);
    CorrectionFilter() = default;

    CorrectionList corrections_;
};

class ChainFilter : public ItemFilter {
public:
    ChainFilter(std::u16string name, CapsItem* wrapped, CapsModel* model, ChainEntryList entries);
    ~ChainFilter() override;

    // After a normal set (force 0) that the wrapped item accepted: revalidates
    // the whole model, then applies every chain entry for the new value, at
    // every such set. A refused or forced set stops after the wrapped item.
    // The step belongs to the run of the call (chain_run_scope.h): a set that
    // comes back to this filter while its own step runs (from its walk or
    // its entries), one made while too many steps are already nested, or one
    // after the run's allowance or steps are spent is a plain set; a step
    // whose walk or earlier entries spent the allowance applies no more.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // Tag, own part, entry count, entries.
    bool Serialize(BinaryArchive& archive) override;

    const ChainEntryList& GetEntries() const { return entries_; }

    // How many chain steps (a whole-model revalidation and the entries that
    // follow it) may be nested inside one another on one thread.
    static constexpr int kMaxNestedChainSteps = 8;

protected:
    void BeforeSet(SetLayer& layer, const std::u16string& value, std::int32_t force) override;
    bool AfterSet(SetLayer& layer, bool result, std::int32_t force) override;

private:
    void Step(const std::u16string* trigger);
    friend std::unique_ptr<ChainFilter> ReadChainFilter(BinaryArchive& archive, CapsModel* model,
                                                        const LoginNameSource* loginNames);
    ChainFilter() = default;

    ChainEntryList entries_;
    // Set while this filter's own step (walk and entries) runs.
    bool chaining_ = false;
};

// Creators: a new filter that takes the wrapped item and the records over
// (see the ItemFilter constructor for the wrapped item's ownership). Null
// when the wrapped item or the model is null; the records then stay with
// the caller untouched.
std::unique_ptr<CorrectionFilter> CreateCorrectionFilter(std::u16string name, CapsItem* wrapped,
                                                         CapsModel* model,
                                                         CorrectionList& corrections);
std::unique_ptr<ChainFilter> CreateChainFilter(std::u16string name, CapsItem* wrapped,
                                               CapsModel* model, ChainEntryList& entries);

// Applies one chain entry for the item's new value: when the value equals
// the trigger exactly and every condition holds, the target item (as the
// model holds it, filters included) is set (force 0) to the first element
// of the value expression's expansion. False when nothing was set.
bool ApplyChainEntry(ChainEntry& entry, CapsModel* model, std::u16string_view newValue);

// Readers of the cached form, each after its tag. The filter wraps what the
// model holds under the filter's own name at this moment and must be put in
// place with CapsModel::ReplaceItem right away. A filter whose own name the
// model does not hold is dropped with its records (null answer).
std::unique_ptr<CorrectionFilter> ReadCorrectionFilter(BinaryArchive& archive, CapsModel* model,
                                                       const LoginNameSource* loginNames);
std::unique_ptr<ChainFilter> ReadChainFilter(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames);
// Records; fields that do not fit keep their initial (empty) values. A
// correction whose present byte is missing or not 1 is absent.
std::unique_ptr<CorrectionEntry> ReadCorrectionEntry(BinaryArchive& archive, CapsModel* model);
std::unique_ptr<ChainEntry> ReadChainEntry(BinaryArchive& archive, CapsModel* model);

// The parts of the readers that every filter kind shares. ReadFilterOwnPart
// reads the filter's own item part and answers the item that the model holds
// under the filter's own name now (null when none); the reader attaches it
// with SetInnerItem only after the records are read. ReadRecordCount reads
// a stored count: 0 when fewer than 4 bytes remain or the count is negative.
CapsItem* ReadFilterOwnPart(BinaryArchive& archive, ItemFilter& filter, CapsModel* model,
                            const LoginNameSource* loginNames);
std::int32_t ReadRecordCount(BinaryArchive& archive);

// Reads a condition count and that many conditions (a negative count reads
// as 0; a damaged count never reads past the data or reserves more than it
// could hold). Shared by the record readers of every filter.
ConditionList ReadFilterConditions(BinaryArchive& archive, CapsModel* model);
// Writes a condition count and the conditions.
void WriteFilterConditions(BinaryArchive& archive, const ConditionList& conditions);

}  // namespace capsdb
