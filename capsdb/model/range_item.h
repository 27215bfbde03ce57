#pragma once
// Range items: a whole number within a minimum and a maximum, with a step
// and a magnification that callers read from the item info.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capsdb/model/caps_item.h"
#include "capsdb/model/item_records.h"

namespace capsdb {

class BinaryArchive;
class CapsModel;
class LoginNameSource;

// The type data of the item info of a range item (type name "range").
struct RangeInfo : ItemTypeData {
    RangeInfo() = default;
    RangeInfo(std::int32_t minimum, std::int32_t maximum, std::int32_t step,
              std::int32_t magnification)
        : minimum(minimum), maximum(maximum), step(step), magnification(magnification) {}
    RangeInfo(const RangeInfo&) = default;
    RangeInfo& operator=(const RangeInfo&) = default;
    ~RangeInfo() override;

    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t step = 0;
    std::int32_t magnification = 0;
};

// Reads a decimal integer at the start of a text: leading white space is
// skipped, an optional "+" or "-" taken, then digits up to the first other
// character; a text without digits reads as 0. A number outside the signed
// 32-bit range gives no value.
std::optional<std::int32_t> ReadRangeNumber(std::u16string_view text);

class RangeItem : public CapsItem {
public:
    RangeItem(std::u16string name, std::u16string category, std::u16string rawDefaultText,
              bool hidden, std::int32_t priority, std::vector<DataInfoEntry> dataInfo,
              RuleList rules, std::int32_t minimum, std::int32_t maximum, std::int32_t step,
              std::int32_t magnification);
    ~RangeItem() override;

    // Refused when read-only or out of range; otherwise the value is stored
    // as given (not normalised). Force, lock and rules are not consulted.
    bool SetCurrentValue(std::u16string value, std::int32_t force) override;
    // The common info with type name "range" and the four numbers.
    std::shared_ptr<ItemInfo> GetItemInfo() override;
    // When in range, default and current value become the value (read-only
    // is not consulted).
    bool SetDefaultValue(std::u16string value) override;
    std::u16string GetTypeName() override;
    // The tag "range", the common part, then minimum, maximum, step and
    // magnification.
    bool Serialize(BinaryArchive& archive) override;
    // A copy of the current value, whatever the id.
    std::u16string GetDataValue(std::int32_t dataId) override;

    // Whether the value, read with ReadRangeNumber, lies within minimum and
    // maximum (signed). Step and magnification take no part.
    virtual bool IsInRange(const std::u16string& value);

    std::int32_t GetMinimum() const { return minimum_; }
    std::int32_t GetMaximum() const { return maximum_; }
    std::int32_t GetStep() const { return step_; }
    std::int32_t GetMagnification() const { return magnification_; }

private:
    friend std::unique_ptr<RangeItem> ReadRangeItem(BinaryArchive& archive, CapsModel* model,
                                                    const LoginNameSource* loginNames);
    RangeItem() = default;

    std::int32_t minimum_ = 0;
    std::int32_t maximum_ = 0;
    std::int32_t step_ = 0;
    std::int32_t magnification_ = 0;
};

// Reads a range item after its tag: the common part, then each of the four
// numbers when four bytes remain (0 otherwise). The stored current value is
// taken as it is.
std::unique_ptr<RangeItem> ReadRangeItem(BinaryArchive& archive, CapsModel* model,
                                         const LoginNameSource* loginNames);

}  // namespace capsdb
