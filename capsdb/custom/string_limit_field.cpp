/*
 * Applies one customization key and text to a string limit, and finds the string item whose limits
 * a customization may change. The two free functions share no state.
 */
#include "capsdb/custom/string_limit_field.h"

#include <optional>

#include "capsdb/custom/customization_file.h"

#include "capsdb/model/range_item.h"
#include "capsdb/model/string_item.h"

namespace capsdb {

bool ChangeStringLimitField(StringLimitInfo& info, std::u16string_view key,
                            std::u16string_view text) {
    if (key == limit_keys::kMin || key == limit_keys::kMax) {
        const std::optional<std::int32_t> number = ReadRangeNumber(text);
        // The conditional yields the chosen member as an lvalue, so one assignment serves both
        // keys.
        if (number) (key == limit_keys::kMin ? info.minimum : info.maximum) = *number;
        return true;
    }
    if (key == limit_keys::kCharType) {
        info.chartype = text;
        return true;
    }
    if (key == limit_keys::kRequired) {
        // Any other text, the empty text included, stores 0, and the flag is kept as the integer 1
        // or 0.
        info.required = text == customization::kYes ? 1 : 0;
        return true;
    }
    if (key == limit_keys::kAsPossible) {
        info.asPossible = text == customization::kYes ? 1 : 0;
        return true;
    }
    return false;
}

StringItem* OwnStringItem(CapsItem* item) {
    if (item == nullptr || item->GetTypeName() != u"string" || item->IsExternalValue()) {
        return nullptr;
    }
    // dynamic_cast gives null when the base item is not a StringItem, so that case also answers
    // null.
    return dynamic_cast<StringItem*>(item->GetBaseItem());
}

}  // namespace capsdb
