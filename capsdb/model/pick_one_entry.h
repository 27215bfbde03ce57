#pragma once
// Entries of pick-one items: PickOneEntry (one selectable option: name,
// display text, the rules under which it is unavailable, data values, device
// codes, plug-in function ids and free attributes) and CustomPickOneEntry (a
// custom media type or custom paper size that is switched on later and may
// borrow the behaviour of an ordinary base entry). Also the data value record
// and WrapShared, with which records are handed out as shared records.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;
class ModelStorage;

// The shared owner of a newly allocated record; the record is deleted through
// its virtual destructor when the last owner goes. A null record throws a
// std::runtime_error with the message "Bad Allocation".
template <class T>
std::shared_ptr<T> WrapShared(T* record) {
    if (record == nullptr) {
        throw std::runtime_error("Bad Allocation");
    }
    return std::shared_ptr<T>(record);
}

class EntryDataValue;
// The archive reader of entries and data values (in pick_one_entry.cpp).
class EntryArchiveReader;
// Reads a data value (an id, then a text); the value is made in `storage`
// when it is given, else on the heap.
std::unique_ptr<EntryDataValue> ReadEntryDataValue(BinaryArchive& archive,
                                                   ModelStorage* storage = nullptr);

// One data value of an entry: the text that the item's data item with this
// data-info id takes while the entry is selected. Final, with the destructor
// inline, so that an entry deletes its values without a virtual call.
class EntryDataValue final : public ModelStoredObject {
public:
    EntryDataValue(std::int32_t id, std::u16string text);
    EntryDataValue(const EntryDataValue&) = delete;
    EntryDataValue& operator=(const EntryDataValue&) = delete;
    virtual ~EntryDataValue() = default;

    virtual const std::u16string& GetText() const;
    virtual std::int32_t GetId() const;
    // Appends the id (integer), then the text (string); true.
    virtual bool Serialize(BinaryArchive& archive) const;

private:
    friend class EntryArchiveReader;
    // An empty text, filled by the reader.
    explicit EntryDataValue(std::int32_t id) : id_(id) {}

    std::int32_t id_;
    std::u16string text_;
};

using EntryDataValueList =
    std::vector<std::unique_ptr<EntryDataValue>, StorageAllocator<std::unique_ptr<EntryDataValue>>>;
// A free name/value attribute of an entry (PSD "optionattribute").
using OptionAttribute = std::pair<std::u16string, std::u16string>;

class PickOneEntry : public ModelStoredObject {
public:
    // Takes every list over; the display text starts empty.
    PickOneEntry(std::u16string name, std::vector<std::int32_t> optionCodes,
                 std::vector<std::int32_t> localOptionCodes,
                 std::vector<std::u16string> pluginFunctionIds,
                 std::vector<OptionAttribute> optionAttributes, EntryDataValueList dataValues,
                 RuleList rules);
    PickOneEntry(const PickOneEntry&) = delete;
    PickOneEntry& operator=(const PickOneEntry&) = delete;
    // Deletes the rules and the data values.
    virtual ~PickOneEntry();

    // Name, display text, data value texts, and the rules that held at their
    // last evaluation (the entry is then marked unavailable). Evaluates
    // nothing. A custom entry may answer null: it is then not listed.
    virtual std::shared_ptr<EntryInfo> GetHeldInfo();
    // Name, display text and one record per rule, held or not, each with
    // all its conditions as declared (item name, right-hand side and
    // operator as written); no data value texts and the entry's flags
    // false. Evaluates nothing.
    virtual std::shared_ptr<EntryInfo> GetFullInfo();
    // The display text becomes the record's display text; nothing else of
    // the record is taken.
    virtual void SetDisplayTextFromInfo(const EntryInfo& info);
    // The text of the first data value with that id; empty when none.
    virtual std::u16string GetDataValue(std::int32_t dataId);
    // Evaluates every rule (without stopping at the first that holds, so
    // that each rule's last result is fresh); true when any held.
    virtual bool IsUnavailable();
    virtual const std::u16string& GetName();
    virtual const std::u16string& GetDisplayText();
    virtual std::shared_ptr<EntryStaticInfo> GetStaticInfo();
    virtual const std::vector<std::int32_t>& GetOptionCodes();
    virtual const std::vector<std::int32_t>& GetLocalOptionCodes();
    virtual const std::vector<std::u16string>& GetPluginFunctionIds();
    // The name that conditions see while this entry is selected: its own.
    virtual std::u16string GetBaseEntryName();
    // Whether GetBaseEntryName() would answer exactly this text.
    virtual bool BaseEntryNameEquals(std::u16string_view value);
    virtual bool HasDataValues();
    // The old data values are deleted; the given ones take their place.
    virtual void SetDataValues(EntryDataValueList dataValues);
    virtual std::vector<OptionAttribute> GetOptionAttributes();
    // Appends and owns a rule; null is ignored.
    virtual void AddRule(std::unique_ptr<ConstraintRule> rule);
    // Appends the archive form with the tag "poe".
    virtual bool Serialize(BinaryArchive& archive);

    const RuleList& GetRules() const { return rules_; }
    const EntryDataValueList& GetDataValues() const { return dataValues_; }

protected:
    // An empty entry, filled by the archive readers; its lists take their
    // memory from `storage` (from the heap when it is null).
    explicit PickOneEntry(ModelStorage* storage)
        : rules_(RuleList::allocator_type(storage)),
          dataValues_(EntryDataValueList::allocator_type(storage)) {}

    // Fields 2 to 15 of the archive form (everything after the tag).
    void SerializeBody(BinaryArchive& archive) const;
    // The record GetHeldInfo starts from.
    std::shared_ptr<EntryInfo> MakeHeldInfo();
    bool AnyRuleHolds();

    std::u16string name_;
    RuleList rules_;
    EntryDataValueList dataValues_;
    std::u16string displayText_;

private:
    // The lists that few entries have, kept apart so that the usual entry
    // stays small and cheap to make and delete.
    struct Extras : ModelStoredObject {
        std::vector<std::int32_t> optionCodes;
        std::vector<std::int32_t> localOptionCodes;
        std::vector<std::u16string> pluginFunctionIds;
        std::vector<OptionAttribute> optionAttributes;

        bool Empty() const {
            return optionCodes.empty() && localOptionCodes.empty() && pluginFunctionIds.empty() &&
                   optionAttributes.empty();
        }
    };
    // Null while all four lists are empty.
    std::unique_ptr<Extras> extras_;

    friend class EntryArchiveReader;
};

// An entry that stands for something defined later: a custom media type
// (names beginning with "+") or a custom paper size (names containing
// "custompapersize").
class CustomPickOneEntry final : public PickOneEntry {
public:
    // As PickOneEntry; custom text "1", no mark, number 10, no base entry.
    CustomPickOneEntry(std::u16string name, std::vector<std::int32_t> optionCodes,
                       std::vector<std::int32_t> localOptionCodes,
                       std::vector<std::u16string> pluginFunctionIds,
                       std::vector<OptionAttribute> optionAttributes, EntryDataValueList dataValues,
                       RuleList rules);
    ~CustomPickOneEntry() override;

    // As the plain entry, then: an entry that is neither switched on by its
    // custom text nor marked shows a condition on "available_custommedia" +
    // the name without its first seven units; a linked custom media entry
    // carries its base entry's held rules; a custom paper size entry whose
    // number (after "custompapersize") exceeds this entry's number answers
    // null.
    std::shared_ptr<EntryInfo> GetHeldInfo() override;
    // Unavailable when one of its own rules holds, when it is neither
    // switched on by its custom text "1" nor marked, or when its base entry
    // is unavailable. All three are evaluated.
    bool IsUnavailable() override;
    // Its own name for a custom paper size, else the base entry's name, else
    // an empty text.
    std::u16string GetBaseEntryName() override;
    bool BaseEntryNameEquals(std::u16string_view value) override;
    // Appends the archive form with the tag "ariaspoe": the plain fields,
    // the custom text and the number (not the mark or the base entry).
    bool Serialize(BinaryArchive& archive) override;

    // The base entry is not owned; it belongs to the same item.
    virtual void LinkBaseEntry(PickOneEntry* baseEntry);
    virtual void SetDisplayText(std::u16string displayText);
    virtual void SetCustomText(std::u16string customText);
    virtual void SetCustomMark(bool mark);
    virtual void SetNumber(std::int32_t number);

    const std::u16string& GetCustomText() const { return customText_; }
    bool GetCustomMark() const { return customMark_; }
    std::int32_t GetNumber() const { return number_; }
    PickOneEntry* GetBaseEntry() const { return baseEntry_; }

private:
    friend class EntryArchiveReader;

    // The empty entry of the archive reader: number 0.
    explicit CustomPickOneEntry(ModelStorage* storage);

    bool IsSwitchedOff() const;

    std::u16string customText_;
    bool customMark_ = false;
    std::int32_t number_ = 10;
    PickOneEntry* baseEntry_ = nullptr;
    // Set while the base entry is being asked, so that entries linked in a
    // cycle (or to themselves) do not recurse without end.
    bool askingBase_ = false;
};

// Readers of the archive forms; each starts after the entry's tag. Fields
// that do not fit before the read limit stay empty or 0, and damaged counts
// never read or reserve beyond what the remaining bytes could hold.
std::unique_ptr<PickOneEntry> ReadPickOneEntry(BinaryArchive& archive, CapsModel* model,
                                               const LoginNameSource* loginNames);
// The number is read only when `format` says "apoe" version 1; otherwise it
// is 0.
std::unique_ptr<CustomPickOneEntry> ReadCustomPickOneEntry(BinaryArchive& archive, CapsModel* model,
                                                           const LoginNameSource* loginNames,
                                                           const ItemFormatRecord* format);

// Enters the format name "apoe" with version 1 into the map of format names
// that heads every model archive.
void RegisterCustomEntryFormat(std::map<std::u16string, std::int32_t>& formats);

}  // namespace capsdb
