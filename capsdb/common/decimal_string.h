#pragma once
// Decimal position counters for the 1-based element positions that the PSD
// and action readers put into XPath expressions ("constraint[3]").
#include <string>
#include <string_view>

namespace capsdb {

// The whole text read as a decimal integer (an optional sign, then digits
// only, no blanks), plus one, written back in decimal without leading zeros:
// "1" gives "2", "9" gives "10", "-1" gives "0". A text that is no such
// number, or one beyond the signed 32-bit range, gives the empty text.
// Never throws.
std::u16string IncrementDecimalString(std::u16string_view text);

}  // namespace capsdb
