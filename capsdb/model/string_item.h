#pragma once
// String items: capability items whose value is free text (a job name, a
// user code, a document title). What text an item accepts is described by
// its string limits: a byte length range in the process ANSI code page, a
// character filter, a required flag, an as-possible flag that lets a value be
// fitted instead of refused, and rules that switch a limit off while they
// hold. The checks themselves are free functions (string_checks.h).
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/character_filter.h"
#include "capsdb/model/constraint_rule.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;

// The value form of a string limit. It is also the type data of the item
// info of string items (type name "string") and of table items (type name
// "table": the row bounds, the column names as one record, the table flag as
// the reserved flag).
struct StringLimitInfo : ItemTypeData {
    StringLimitInfo() = default;
    StringLimitInfo(std::int32_t minimum, std::int32_t maximum, std::u16string chartype,
                    std::uint8_t reserved, std::uint8_t required, std::uint8_t asPossible)
        : minimum(minimum),
          maximum(maximum),
          chartype(std::move(chartype)),
          reserved(reserved),
          required(required),
          asPossible(asPossible) {}
    StringLimitInfo(const StringLimitInfo&) = default;
    StringLimitInfo& operator=(const StringLimitInfo&) = default;
    StringLimitInfo(StringLimitInfo&&) = default;
    StringLimitInfo& operator=(StringLimitInfo&&) = default;
    ~StringLimitInfo() override;

    bool operator==(const StringLimitInfo& other) const {
        return minimum == other.minimum && maximum == other.maximum && chartype == other.chartype &&
               reserved == other.reserved && required == other.required &&
               asPossible == other.asPossible;
    }

    // Byte lengths, compared as unsigned 32-bit numbers.
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    // The character filter: a chartype name, optionally ";" and a list of
    // codes ("0x.." allowed, "^0x.." forbidden) separated by ",".
    std::u16string chartype;
    std::uint8_t reserved = 0;
    std::uint8_t required = 0;
    std::uint8_t asPossible = 0;
};

class StringLimit {
public:
    // The flag after chartype is not stored: the reserved flag of a limit
    // built in memory is always 0. The limit takes the rules over.
    StringLimit(std::int32_t minimum, std::int32_t maximum, std::u16string chartype, bool unused,
                bool required, bool asPossible, RuleList rules);
    StringLimit(const StringLimit&) = delete;
    StringLimit& operator=(const StringLimit&) = delete;
    // Deletes every rule, then the chartype.
    virtual ~StringLimit();

    // Copies minimum, maximum, chartype and the three flags into `out`.
    virtual StringLimitInfo& GetLimitInfo(StringLimitInfo& out);
    // Takes minimum, maximum, chartype, required and as-possible; the
    // reserved flag stays as it is.
    virtual void SetLimitInfo(const StringLimitInfo& info);
    // Evaluates the rules in order and answers true at the first that holds;
    // false when none holds or there are none.
    virtual bool AnyRuleHolds();
    virtual void SetRequired(bool required);
    // Appends minimum, maximum, chartype, reserved, required, as-possible,
    // the rule count and each rule; true.
    virtual bool Serialize(BinaryArchive& archive);

    // The limit's fields as a new info record, through the slot above.
    StringLimitInfo GetLimitInfo();
    const RuleList& GetRules() const { return rules_; }

    // Whether the value passes the limit's length range and its character
    // filter (CheckStringLimit). The filter is read when the chartype is set, not
    // at each check, so a long list of codes costs once per limit.
    bool Accepts(std::u16string_view value, bool strict) const;
    // The value cut to its valid leading units (TrimToValidChars) under the
    // limit's filter.
    std::u16string TrimToValidChars(std::u16string_view value) const;
    bool CharsPass(std::u16string_view value) const;
    // The limit's fields without the chartype text, for the length checks.
    StringLimitInfo LengthInfo() const;

private:
    friend std::unique_ptr<StringLimit> ReadStringLimit(BinaryArchive& archive, CapsModel* model,
                                                        const LoginNameSource* loginNames,
                                                        const ItemFormatRecord* format);
    StringLimit() = default;

    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 0;
    std::u16string chartype_;
    // chartype_ as read by CharacterFilter; set together with it.
    CharacterFilter chars_;
    std::uint8_t reserved_ = 0;
    bool required_ = false;
    bool asPossible_ = false;
    RuleList rules_;
};

using StringLimitList = std::vector<std::unique_ptr<StringLimit>>;

class StringItem : public CapsItem {
public:
    // The common part from the first seven arguments, then the limits (taken
    // over). The default value is not tested against the limits.
    StringItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
               bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
               RuleList rules, StringLimitList limits);
    // Deletes every limit, then the common part.
    ~StringItem() override;

    // Refused when read-only, and (unless force is 1 or 2) while a rule of
    // the item is active or a lock is attached; otherwise
    // SetCheckedValue(value, force).
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // The common info with type name "string" and, as type data, the first
    // limit whose rules do not hold (none when every limit's rules hold). An
    // attached lock marks the info read-only.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // The first limit must accept the value (not strict); then default and
    // current value both become it.
    bool SetDefaultValue(std::u16string value) override;
    // True, both unchanged, when some limit (rules not looked at) accepts the
    // fixed value strictly; otherwise the allowed values are emptied and the
    // answer is false.
    bool FilterLockValues(std::u16string& fixedValue,
                          std::vector<std::u16string>& allowedValues) override;
    std::u16string GetTypeName() override;
    // The first limit whose rules do not hold and that accepts the value
    // (not strict) makes it the current value; read-only and lock are not
    // looked at.
    bool ForceCurrentValue(std::u16string value) override;
    // Tries the rule's fixed values in order in the fitting mode; true at the
    // first that is taken.
    bool ApplyFixedValue(ConstraintRule& rule) override;
    // Sets the required flag of every limit; true.
    bool SetRequired(bool required) override;
    // The tag "string", the common part, the limit count and each limit.
    bool Serialize(BinaryArchive& archive) override;
    // A copy of the current value, whatever the id.
    std::u16string GetDataValue(std::int32_t dataId) override;

    // Sets the value through the limits. Mode 0: the first limit whose rules
    // do not hold and that accepts the value strictly. Mode 1: the first
    // limit alone, not strict. Mode 2 (fitting): the first limit alone; with
    // its as-possible flag the value is cut to its valid leading characters
    // and to the maximum length, without it only cut to the maximum length.
    // Any other mode is refused. A refusal leaves the value unchanged.
    virtual bool SetCheckedValue(std::u16string value, std::int32_t mode);

    // The limits in order; they stay owned by the item.
    std::vector<StringLimit*> CopyStringLimitRecords() const;
    const StringLimitList& GetLimits() const { return limits_; }

private:
    friend std::unique_ptr<StringItem> ReadStringItem(BinaryArchive& archive, CapsModel* model,
                                                      const LoginNameSource* loginNames,
                                                      const ItemFormatRecord* format);
    StringItem() = default;

    StringLimitList limits_;
};

// Reads a string item after its tag: the common part, then the limits. The
// as-possible byte of each limit is read only when `format` is given, its
// size is at least 8 and its "sle" version is 1. Fields that do not fit keep
// their initial values; a damaged count never reserves more than the
// remaining bytes could hold.
std::unique_ptr<StringItem> ReadStringItem(BinaryArchive& archive, CapsModel* model,
                                           const LoginNameSource* loginNames,
                                           const ItemFormatRecord* format);
std::unique_ptr<StringLimit> ReadStringLimit(BinaryArchive& archive, CapsModel* model,
                                             const LoginNameSource* loginNames,
                                             const ItemFormatRecord* format);

// The format map of the model archive writer: format name to version.
using ItemFormatMap = std::map<std::u16string, std::int32_t>;
// Enters "sle" with version 1 (the as-possible byte of string limits).
void RegisterStringLimitFormat(ItemFormatMap& formats);

}  // namespace capsdb
