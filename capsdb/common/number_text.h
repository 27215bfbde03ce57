#pragma once
// Numbers as wide text: decimal counters, plain unsigned digits, and the
// fixed-point values shown and read with the user's decimal separator.
#include <cstdint>
#include <string>
#include <string_view>

namespace capsdb {

// The whole text read as a signed 32-bit decimal number (optional sign, digits,
// nothing else), plus one, in decimal ("2147483647" gives "2147483648"). Empty
// when the text is not such a number. Never throws.
std::u16string IncrementNumberText(std::u16string text);

// The counter of the 1-based element positions that the PSD and action
// readers put into XPath expressions ("constraint[3]"): the whole text read
// as a decimal integer (an optional sign, then digits
// only, no blanks), plus one, written back in decimal without leading zeros:
// "1" gives "2", "9" gives "10", "-1" gives "0". A text that is no such
// number, or one beyond the signed 32-bit range, gives the empty text.
// Never throws.
std::u16string IncrementDecimalString(std::u16string_view text);

// The plain decimal digits of the number.
std::u16string UnsignedToText(std::uint32_t value);

// The first unit of the current user's decimal separator, asked at every call;
// '.' when the query fails. Never throws.
char16_t GetLocaleDecimalSeparator();

// value / 10^decimals in fixed notation with exactly that many decimals, the
// first '.' replaced by the user's decimal separator; 0 decimals give the plain
// signed decimal text. Never throws; empty on failure.
std::u16string FormatFixedPoint(std::int32_t value, std::uint32_t decimals);

// The text read as a floating-point number (the user's decimal separator in
// place of '.'; leading blanks, sign, digits, fraction, exponent; reading stops
// at the first character that does not fit; no number reads as 0), times
// 10^decimals, rounded half away from zero, saturated at the signed 32-bit
// limits. Never throws; 0 on failure.
std::int32_t ParseFixedPoint(std::u16string_view text, std::uint32_t decimals);

}  // namespace capsdb
