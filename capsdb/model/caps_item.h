#pragma once
// CapsItem: the base of every capability item (feature, option or attribute)
// of a printer model. The model, the loaders, the filters and the exported
// interface work on any item through its virtual operations without knowing
// its kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/model/constraint_rule.h"

#include "capsdb/common/binary_archive.h"
#include "capsdb/common/item_keys.h"
#include "capsdb/model/item_records.h"
#include "capsdb/model/model_storage.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class FeatureLock;
class LoginNameSource;

// An item's data-info entries; kept in the model's storage for an item read
// from a model archive, on the heap otherwise.
using DataInfoList = std::vector<DataInfoEntry, StorageAllocator<DataInfoEntry>>;

// Items that the model archive reader makes live in the model's storage
// (see ModelStoredObject); every other item lives on the heap.
class CapsItem : public ModelStoredObject {
public:
    // Builds the common part of an item. The raw default text is expanded as
    // a value macro without a model; its first element becomes the current
    // and the default value, and an expansion without elements throws
    // std::out_of_range. The kind follows from the category: "plugin" gives
    // kind "plugin" and the category "option", "option" gives kind "device",
    // anything else gives kind "nooption" (exact comparisons). The item takes
    // the rules over.
    CapsItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
             bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
             RuleList rules);
    CapsItem(const CapsItem&) = delete;
    CapsItem& operator=(const CapsItem&) = delete;

    // Deletes the rules in order, then the lock, then the rest.
    virtual ~CapsItem();

    // The innermost item under any filters; the item itself here.
    virtual CapsItem* GetBaseItem();
    // The item a filter wraps directly; the item itself here.
    virtual CapsItem* GetInnerItem();
    virtual const std::u16string& GetName();
    virtual const std::u16string& GetCategory();
    virtual std::u16string GetDisplayName();
    // The display text of a value; empty here.
    virtual std::u16string GetValueDisplayName(const std::u16string& value);
    virtual std::int32_t GetReservedNumber();
    virtual std::int32_t GetPriority();
    // The value in force (an item whose value is held outside computes it).
    virtual const std::u16string& GetCurrentValue();
    // The value that conditions compare; a copy of the current value here.
    virtual std::u16string GetEffectiveCurrentValue();
    // Whether GetEffectiveCurrentValue() would answer exactly this text,
    // compared in place where the item holds its value (counted by what the
    // comparison reads). A kind that computes its effective value answers
    // from it.
    virtual bool EffectiveValueEquals(std::u16string_view value);
    // The effective value where the item holds it: what
    // GetEffectiveCurrentValue() would copy, unchanged until the item's
    // value version changes. Null for an item that computes it at each call
    // (a value held outside, a pick-one item's entry name).
    virtual const std::u16string* HeldEffectiveValue();
    // True exactly when the item took the value. Force 1 skips the kind's
    // availability tests and its re-evaluation of rules; the exact meaning of
    // force is the kind's. A read-only flag or a lock may still refuse.
    virtual bool SetCurrentValue(std::u16string value, std::int32_t force) = 0;
    // One record per data-info entry: {-1, type, size, GetDataValue(id)}.
    virtual std::vector<DataItemRecord> GetDataItemList();
    // A new snapshot listing the rules that held at their last evaluation.
    virtual std::shared_ptr<ItemInfo> GetItemInfo();
    // A new snapshot listing every rule.
    virtual std::shared_ptr<ItemInfo> GetFullItemInfo();
    // Re-establishes a valid value after other items changed; here only the
    // constraint rules are evaluated.
    virtual bool Revalidate();
    // Starts from the loaded hidden state and evaluates every rule in order:
    // the first holding rule may fix the value, every holding rule may set or
    // clear the hidden flag. True when a fixed value was applied.
    virtual bool EvaluateConstraints();
    virtual bool SetDefaultValue(std::u16string value);
    // Sets the hidden flag and the hidden state every evaluation starts from.
    virtual bool SetHidden(bool hidden);
    // Forces the lock's fixed value (when the lock has one) or the default
    // value; true without a set when the current value already equals it.
    virtual bool ResetValue();
    virtual StaticInfo& GetStaticInfo(StaticInfo& out);
    virtual void ApplyDeviceCodes(const std::u16string& source,
                                  const std::vector<std::int32_t>& codes);
    virtual void ApplyPluginOptions(std::vector<std::u16string> texts);
    virtual bool LinkCustomEntry(const std::u16string& entryName,
                                 const std::u16string& baseEntryName,
                                 const std::u16string& displayText);
    // Takes the lock over and answers true, unless a lock is already
    // attached: then the answer is false and `lock` is left untouched.
    virtual bool AttachLock(std::unique_ptr<FeatureLock>&& lock);
    // Narrows a lock's values to what the item offers; here both are emptied
    // and the answer is false.
    virtual bool FilterLockValues(std::u16string& fixedValue,
                                  std::vector<std::u16string>& allowedValues);
    // One fixed text per kind: "pickone", "range", "string", "table", ...
    virtual std::u16string GetTypeName() = 0;
    // SetCurrentValue(value, 1).
    virtual bool ForceCurrentValue(std::u16string value);
    virtual std::u16string GetBaseEntryName(const std::u16string& value);
    // The current value becomes the first of the rule's fixed values; false
    // and no change for an empty list.
    virtual bool ApplyFixedValue(ConstraintRule& rule);
    virtual bool IsHidden();
    virtual bool HasDataInfo();
    virtual DataInfoList& SetDataInfoList(const std::vector<DataInfoEntry>& entries);
    virtual bool HasPriority();
    virtual void SetPriority(std::int32_t priority);
    virtual bool HasEntryData();
    virtual bool IsValidValue(const std::u16string& value);
    virtual bool SetRequired(bool required);
    // Forces the default value while the lock is still attached, then
    // deletes the lock. Nothing without a lock.
    virtual void RemoveLock();
    virtual bool IsExternalValue();
    virtual bool IsConversionSynced();
    virtual bool MarkConversionSynced();
    // Appends the item's part of the archive form, without a type tag; true.
    virtual bool Serialize(BinaryArchive& archive);
    virtual std::u16string GetKind();
    // Remembers the current value as the saved value.
    virtual void SaveCurrentValue();
    // Sets the read-only flag for the item's life.
    virtual void SetReadOnly();
    // The entries' static records of a pick-one item; null here.
    virtual std::unique_ptr<EntryStaticInfoList> GetEntryInfoList();
    // The text of one data item for a data-info id.
    virtual std::u16string GetDataValue(std::int32_t dataId) = 0;

    // Read access to the common state.
    const std::u16string& GetDefaultValue() const { return defaultValue_; }
    const std::u16string& GetSavedValue() const { return savedValue_; }
    const std::u16string& GetRawDefaultText() const { return rawDefaultText_; }
    bool IsReadOnly() const { return readOnly_; }
    bool IsRuleActive() const { return ruleActive_; }
    bool IsValueFixed() const { return valueFixed_; }
    bool IsHiddenAsLoaded() const { return hiddenAsLoaded_; }
    FeatureLock* GetLock() const { return lock_.get(); }
    // Changes whenever something that the item's own revalidation reads or
    // writes may have changed (value, default, hidden state, lock, rule
    // results); equal numbers mean an untouched item.
    std::uint64_t GetStateVersion() const { return stateVersion_; }
    // Changes with the state version, except at a revalidation that only
    // evaluates the rules (their results are no part of the value): equal
    // numbers mean an unchanged value.
    std::uint64_t GetValueVersion() const { return valueVersion_; }
    const RuleList& GetRules() const { return rules_; }
    const DataInfoList& GetDataInfoList() const { return dataInfo_; }

protected:
    // Every text empty, every flag 0, priority 0, nothing attached; the
    // archive readers of the kinds fill it with ReadCapsItemBase.
    CapsItem();

    // Bodies that several kinds outside this file share.
    static std::vector<DataItemRecord> NoDataItems() { return {}; }
    static StaticInfo& EmptyStaticInfo(StaticInfo& out);
    static std::u16string StringTypeName() { return std::u16string(keys::kTypeString); }
    const std::u16string& DefaultValueRef() const { return defaultValue_; }
    // Kinds call it whenever they change the item's state (see
    // GetStateVersion).
    void NoteStateChange() {
        ++stateVersion_;
        ++valueVersion_;
    }
    std::u16string DefaultValueCopy() const { return defaultValue_; }
    // What ResetValue brings the item to: the lock's fixed value when the
    // attached lock has one, otherwise the default value.
    const std::u16string& ResetTarget() const;

    // What a revalidation reads comes first, so that it touches as few cache
    // lines of an item as it can.
    RuleList rules_;
    std::u16string currentValue_;
    std::int32_t priority_ = 0;
    bool ruleActive_ = false;
    bool valueFixed_ = false;
    bool hidden_ = false;
    bool hiddenAsLoaded_ = false;
    bool readOnly_ = false;
    // The value is held outside the item (plug-in items).
    bool externalValue_ = false;
    std::uint64_t stateVersion_ = 0;
    std::uint64_t valueVersion_ = 0;
    std::u16string name_;
    std::u16string defaultValue_;
    std::u16string savedValue_;
    std::u16string displayName_;
    std::u16string rawDefaultText_;
    DataInfoList dataInfo_;
    std::unique_ptr<FeatureLock> lock_;
    // The kind: one of the three known texts (not copied), or otherKind_ for
    // any other text an archive holds.
    std::u16string_view kind_;
    std::u16string otherKind_;
    std::u16string category_;
    std::int32_t reservedNumber_ = 0;

private:
    friend bool ReadCapsItemBase(BinaryArchive& archive, CapsItem& item, CapsModel* model,
                                 const LoginNameSource* loginNames);
    void FillInfo(ItemInfo& info) const;
};

// Guards for the counts that archive readers read. The first
// kShortArchiveTail elements of a stored count are always made (from what
// remains, or default-made when the archive is cut short); further elements
// only while the archive can still hold a complete one (`minElementBytes`
// being the smallest complete form of one element), so the rest of a
// damaged count is dropped. A negative count reads as 0.
inline constexpr std::int32_t kShortArchiveTail = 16;
// (Both inline: the readers ask them for every list and every element.)
// Room to reserve for `count` elements: never more than the remaining bytes
// could hold, plus the short tail.
inline std::size_t BoundedReserve(const BinaryArchive& archive, std::int32_t count,
                                  std::uint32_t minElementBytes) {
    if (count <= 0) {
        return 0;
    }
    const std::size_t couldHold =
        archive.Remaining() / (minElementBytes == 0 ? 1 : minElementBytes) + kShortArchiveTail;
    return std::min<std::size_t>(static_cast<std::size_t>(count), couldHold);
}
// Whether element `index` of a stored count is still read.
inline bool ContinueCountedRead(const BinaryArchive& archive, std::int32_t index,
                                std::uint32_t minElementBytes) {
    // While a complete element still fits, the count is followed; after
    // that only the first elements of a count are still made (from the
    // bytes left, or default-made).
    return index < kShortArchiveTail ||
           (archive.Remaining() > 0 && archive.Remaining() >= minElementBytes);
}

// Reads the item's part of the archive form into a default-constructed item
// and recomputes the default value (std::out_of_range when the raw default
// expands to nothing). The model and the login-name source are handed to every
// rule read. Fields that do not fit keep their default-constructed values;
// always true.
bool ReadCapsItemBase(BinaryArchive& archive, CapsItem& item, CapsModel* model,
                      const LoginNameSource* loginNames);

}  // namespace capsdb
