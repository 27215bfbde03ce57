#pragma once
// FeatureLock: the lock of one item (a fixed value and the values the item
// may take while locked). Once CapsItem::AttachLock has taken it, the item
// owns it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace capsdb {

class CapsItem;
struct ItemInfo;

class FeatureLock {
public:
    // Copies all three.
    FeatureLock(bool hasFixedValue, std::u16string fixedValue,
                std::vector<std::u16string> allowedValues);
    FeatureLock(const FeatureLock&) = default;
    FeatureLock& operator=(const FeatureLock&) = default;
    virtual ~FeatureLock();

    // True when the value equals the fixed value (whether or not the lock
    // has one) or one of the allowed values; exact UTF-16 comparison.
    bool Allows(const std::u16string& value) const;

    // Brings the item to a value the lock permits; true when a value was
    // set. A pick-one item keeps an allowed current value, else takes the
    // fixed value, else the first allowed value it accepts (each with force
    // 0). A string item is forced to the fixed value and the answer is
    // false. Other kinds and a null item: false, nothing set.
    bool ApplyToItem(CapsItem* item) const;

    // Sets a value on the innermost item under any filters on behalf of the
    // lock, for pick-one and string items; false for other kinds.
    bool SetItemValue(CapsItem* item, std::u16string value, std::int32_t force) const;

    // Marks in a snapshot what the lock bars: for a pick-one snapshot the
    // read-only mark is cleared and every entry that is neither an allowed
    // value, the fixed value nor the current value is marked locked; a
    // string snapshot gets the read-only mark. Snapshots without type data
    // are left alone. False only for a null snapshot.
    bool MarkItemInfo(const std::shared_ptr<ItemInfo>& info) const;

    bool HasFixedValue() const { return hasFixedValue_; }
    const std::u16string& GetFixedValue() const { return fixedValue_; }
    const std::vector<std::u16string>& GetAllowedValues() const { return allowedValues_; }

private:
    bool hasFixedValue_;
    std::u16string fixedValue_;
    std::vector<std::u16string> allowedValues_;
};

}  // namespace capsdb
