#pragma once
// PickOneItem: a capability item whose value is one of a closed list of named
// entries (paper sizes, trays, media types, ...). PickOneNoResetItem is the
// same item except that resetting leaves its value alone.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/pick_one_entry.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;

using PickOneEntryList =
    std::vector<std::unique_ptr<PickOneEntry>, StorageAllocator<std::unique_ptr<PickOneEntry>>>;

class PickOneItem : public CapsItem {
public:
    // Builds the item part as CapsItem does and takes the entries over. The
    // current entry is the first entry named by the expanded default (null
    // when none). A default that expands to nothing throws std::out_of_range.
    PickOneItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
                bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
                RuleList rules, PickOneEntryList entries);
    ~PickOneItem() override;

    // The display text of the first entry of that name; empty when none.
    std::u16string GetValueDisplayName(const std::u16string& value) override;
    // The base entry name of the current entry: its own name, or for a linked
    // custom entry its base entry's name; empty without a current entry.
    std::u16string GetEffectiveCurrentValue() override;
    bool EffectiveValueEquals(std::u16string_view value) override;
    // Null: the effective value is the current entry's base entry name.
    const std::u16string* HeldEffectiveValue() override;
    // Refused (false) while read-only or when an attached lock does not allow
    // the value; otherwise SelectEntry(value, force).
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // The base info with the type name, the number of entries and the held
    // info of every listed entry; marked by the lock when one is attached.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // The same with every item rule and every entry's full info.
    std::shared_ptr<ItemInfo> GetFullItemInfo() override;
    // Evaluates the item's rules; when none held, tries in turn the lock,
    // the current value, the default value and the first other selectable
    // entry (each as a set with force 0). Then every entry's availability is
    // evaluated so that its rules' last results are fresh.
    bool Revalidate() override;
    // When an entry has that name: default value, current value and current
    // entry become it; true. Otherwise false and nothing changes.
    bool SetDefaultValue(std::u16string value) override;
    // For an item of kind "device": selects (force 1) every entry whose codes
    // for the source ("option" or "localoption") meet the device's codes,
    // the last one winning, else the last entry without codes.
    void ApplyDeviceCodes(const std::u16string& source,
                          const std::vector<std::int32_t>& codes) override;
    // For an item of kind "plugin": selects (force 1) every entry for which
    // the number of (id, text) pairs where the text begins with the id
    // equals its number of function ids, the last one winning, else the last
    // entry without ids.
    void ApplyPluginOptions(std::vector<std::u16string> texts) override;
    // Marks the custom entry of that name, gives it the display text and
    // links it to the first entry named by the base entry name (or none).
    // False when a text is empty or the entry is missing or not custom.
    bool LinkCustomEntry(const std::u16string& entryName, const std::u16string& baseEntryName,
                         const std::u16string& displayText) override;
    // Narrows a lock's values to the item's entries, in entry order; a fixed
    // value that survives empties the allowed values. False when both end
    // empty.
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    // "pickone", also for PickOneNoResetItem.
    std::u16string GetTypeName() override;
    // The base entry name of the first entry of that name; empty when none.
    std::u16string GetBaseEntryName(const std::u16string& value) override;
    // Takes the first of the rule's fixed values that names an entry,
    // without testing availability; false when none does (the current value
    // text is then the last fixed value and the current entry stays).
    bool ApplyFixedValue(ConstraintRule& rule) override;
    // Whether the first entry has data values; false without entries.
    bool HasEntryData() override;
    // True when an entry has that name.
    bool IsValidValue(const std::u16string& value) override;
    // Writes "pickone", the item part, the entry count and every entry.
    bool Serialize(BinaryArchive& archive) override;
    // One static record per entry, in entry order.
    std::unique_ptr<EntryStaticInfoList> GetEntryInfoList() override;
    // The data value of that id of the first entry named by the current
    // value text; empty when none.
    std::u16string GetDataValue(std::int32_t dataId) override;

    // A copy of the entry pointers; the item keeps owning the entries.
    virtual std::vector<PickOneEntry*> GetEntries();
    // The first entry of that name, or null.
    virtual PickOneEntry* FindEntry(const std::u16string& name);
    // Clears the mark of every custom entry whose name begins with "+".
    virtual void ResetCustomEntries();
    // Stores the entry as the current entry; nothing else.
    virtual void SetCurrentEntry(PickOneEntry* entry);
    // Makes the first entry of that name current. Force 0 tests its
    // availability and then evaluates the item's rules (false when a rule
    // fixed a value, which stays); force 1 does neither; any other force
    // tests availability only. False, with nothing changed, when no entry
    // has the name or the entry is unavailable.
    virtual bool SelectEntry(std::u16string value, std::int32_t force);
    // With flag 0 and a text that reads as a number other than 0, every
    // custom paper size entry gets that number. Always false.
    virtual bool ApplyCustomPaperSizeValue(std::int32_t flag, const std::u16string& text);
    // Tries SelectEntry(name, 0) on every entry other than the current value
    // and the default, in order, until one succeeds; the last answer.
    virtual bool SelectFirstOtherEntry();

    PickOneEntry* GetCurrentEntry() const { return currentEntry_; }
    // The entries themselves, in entry order (GetEntries copies the list).
    const PickOneEntryList& GetEntryList() const { return entries_; }
    // What a revalidation leaves behind apart from the state it settles: the
    // entries' rule results are worked out again when next read. The model
    // calls it for an item whose revalidation it passes over.
    void NoteRevalidationPassedOver() { entryResultsStale_ = true; }
    // What the info readers do first: the entries' rule results made current.
    void RefreshHeldResults() { RefreshEntryResults(); }

protected:
    // An empty item, filled by the archive readers.
    PickOneItem();

    // Writes the tag, the item part, the entry count and the entries.
    bool SerializeTagged(BinaryArchive& archive, std::u16string_view tag);
    // Fills the entry index from the entry list (first of each name wins).
    void IndexEntries();
    // Links every custom entry beginning with "+" to the first "plain"
    // entry, in an item whose name contains "_mediatype".
    void LinkMediaTypeEntries();

    PickOneEntry* currentEntry_ = nullptr;
    PickOneEntryList entries_;
    // The entries' places by name. An item of few entries (the usual case)
    // keeps them in entry order and is searched from the front; a larger one
    // keeps them ordered by the key, then the name, then the place. Either
    // way the first entry of a name is the one found. The names are the
    // entries' own (an entry's name does not change once it is listed).
    struct IndexedEntry {
        // The name's first four units as one number (0 for units past its
        // end): equal names have equal keys, and most comparisons of
        // different names end at the keys.
        std::uint64_t key;
        // The entry's place in the entry list.
        std::uint32_t place;
    };
    // Kept where the entry list is kept (the model's storage for an item
    // read from a model archive).
    std::vector<IndexedEntry, StorageAllocator<IndexedEntry>> entryIndex_;

private:
    // Evaluates every entry's rules when a revalidation has run since they
    // were last evaluated, so that what they held is current where it is read.
    void RefreshEntryResults();

    bool entryResultsStale_ = false;

    friend std::unique_ptr<PickOneItem> ReadPickOneItem(BinaryArchive& archive, CapsModel* model,
                                                        const LoginNameSource* loginNames,
                                                        const ItemFormatRecord* format);
    friend void ReadPickOneItemBody(BinaryArchive& archive, PickOneItem& item, CapsModel* model,
                                    const LoginNameSource* loginNames,
                                    const ItemFormatRecord* format);
};

class PickOneNoResetItem : public PickOneItem {
public:
    // As PickOneItem, not hidden and with priority 0.
    PickOneNoResetItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
                       std::vector<DataInfoEntry> dataInfo, RuleList rules,
                       PickOneEntryList entries);
    ~PickOneNoResetItem() override;

    // True; the value is not touched.
    bool ResetValue() override;
    // As PickOneItem with the tag "pickonenoreset".
    bool Serialize(BinaryArchive& archive) override;

private:
    friend std::unique_ptr<PickOneNoResetItem> ReadPickOneNoResetItem(
        BinaryArchive& archive, CapsModel* model, const LoginNameSource* loginNames,
        const ItemFormatRecord* format);
    PickOneNoResetItem();
};

// Read what follows the type tag "pickone" or "pickonenoreset". The model and
// the login-name source go to the rules; the format record (may be null) to
// the custom entries. The current entry is the default's; in an item whose
// name contains "_mediatype", the custom entries are linked to "plain".
// Fields that do not fit stay empty; damaged counts never read or reserve
// beyond what the remaining bytes could hold. A raw default that expands to
// nothing throws std::out_of_range.
std::unique_ptr<PickOneItem> ReadPickOneItem(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames,
                                             const ItemFormatRecord* format);
std::unique_ptr<PickOneNoResetItem> ReadPickOneNoResetItem(BinaryArchive& archive, CapsModel* model,
                                                           const LoginNameSource* loginNames,
                                                           const ItemFormatRecord* format);

}  // namespace capsdb
