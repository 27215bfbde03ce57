#include "capsdb/common/decimal_string.h"

#include "capsdb/common/text_conversions.h"

namespace capsdb {

std::u16string IncrementDecimalString(std::u16string_view text) {
    // The number texts already read exactly this form; they answer the empty
    // text for anything else and never throw.
    try {
        return IncrementNumberText(std::u16string(text));
    } catch (...) {
        return {};
    }
}

}  // namespace capsdb
