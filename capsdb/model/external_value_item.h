#pragma once
// ExternalValueItem: what an item whose value is held outside the model
// (CapsItem::IsExternalValue) offers beyond CapsItem: a way to hand a value
// to the value's keeper past the item's own read-only and lock tests. The
// feature locks reach such an item through it without knowing its class.
#include <cstdint>
#include <string>

namespace capsdb {

class ExternalValueItem {
public:
    ExternalValueItem() = default;
    ExternalValueItem(const ExternalValueItem&) = delete;
    ExternalValueItem& operator=(const ExternalValueItem&) = delete;
    virtual ~ExternalValueItem();

    // Checks the value against what the keeper allows now (mode 0 also
    // against what it lets be set now; the kind may know further modes)
    // and hands it over; true when the keeper took it.
    virtual bool ApplyValue(const std::u16string& value, std::int32_t mode) = 0;
};

}  // namespace capsdb
