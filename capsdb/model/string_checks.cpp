/*
 * Free string-limit checks. The character checks build a CharacterFilter from the filter text on
 * every call. The length checks compare the value's ANSI byte length as unsigned numbers, and
 * CheckStringLimit runs the length check before the character check.
 */
#include "capsdb/model/string_checks.h"

#include "capsdb/common/text_conversions.h"

namespace capsdb {

bool CheckStringChars(std::u16string_view filter, std::u16string_view value) {
    return CharacterFilter(filter).Check(value);
}

std::u16string TrimToValidChars(std::u16string_view filter, std::u16string_view value) {
    return CharacterFilter(filter).Trim(value);
}

bool CheckStringLength(std::u16string_view value, const StringLimitInfo& info, bool strict) {
    // Anything thrown while measuring or comparing becomes a refusal, so none of these checks
    // throws.
    try {
        const auto length = static_cast<std::uint32_t>(AnsiLength(value));
        const bool inRange = static_cast<std::uint32_t>(info.minimum) <= length &&
                             length <= static_cast<std::uint32_t>(info.maximum);
        if (inRange) {
            return true;
        }
        // Out of range, only an empty value can still pass: with minimum 1, a required info
        // refuses "" when strict but accepts it when not strict.
        return length == 0 && !(info.required && strict);
    } catch (...) {
        return false;
    }
}

bool TruncateToLimit(std::u16string& value, const StringLimitInfo& info) {
    try {
        const auto length = static_cast<std::uint32_t>(AnsiLength(value));
        const auto maximum = static_cast<std::uint32_t>(info.maximum);
        // The minimum test matters only when the minimum exceeds the maximum: with minimum 8 and
        // maximum 5, a 6-byte value is left uncut and the answer is false.
        if (static_cast<std::uint32_t>(info.minimum) <= length && length > maximum) {
            TrimToAnsiLength(value, maximum);
            return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool CheckStringLimit(std::u16string_view value, StringLimitInfo info, bool strict) {
    return CheckStringLength(value, info, strict) && CheckStringChars(info.chartype, value);
}

bool CheckStringLimit(std::u16string_view value, const StringLimitInfo& info,
                      const CharacterFilter& chars, bool strict) {
    return CheckStringLength(value, info, strict) && chars.Check(value);
}

}  // namespace capsdb
